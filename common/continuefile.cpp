#include "common/continuefile.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

#include "common/fdio.hpp"
#include "common/filehash.hpp"
#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"

namespace vx {

namespace fs = std::filesystem;

std::uintmax_t offset_after_records(const fs::path& file, std::int64_t header_lines, std::int64_t rows,
                                    std::string_view what) {
  LineReader in(file);
  for (std::int64_t k = 1; k <= header_lines; ++k) {
    if (!in.next())
      fail(file.string() + (header_lines == 1 ? " ends before its header line"
                                              : " ends before the last of its " + std::to_string(header_lines) +
                                                    " header lines"));
  }
  for (std::int64_t k = 1; k <= rows; ++k) {
    if (!in.next())
      fail(file.string() + " holds " + std::to_string(k - 1) + " rows" + (header_lines > 0 ? " after its header" : "") +
           ", but it must hold " + std::string(what) + " (" + std::to_string(rows) + " rows)");
  }
  return in.offset();
}

TextOut continue_file(const fs::path& file, std::optional<std::uintmax_t> keep, TextOut::Mode fresh) {
  if (!keep) return TextOut(file, fresh);
  // The earlier run's table, continued in place: anything else at its name (a FIFO would have the
  // run wait for a writer, a device give bytes of its own) is named for what it is.
  std::error_code ec;
  if (const auto st = fs::status(file, ec); !ec && fs::exists(st) && !fs::is_regular_file(st)) {
    std::string why;
    const int fd = open_input(file, why);
    if (fd >= 0) ::close(fd);
    fail(why + "; a run that continues another appends to the table the earlier run wrote there: put that table back "
               "in its place, or start the run at generation 1");
  }
  // Every line this system writes ends with its end of line: a kept part without one ends inside a
  // record that a killed or failed run, or a copy, cut short. Carrying it on would join it to the
  // window's first record.
  if (*keep > 0) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(*keep - 1));
    if (in.get() != '\n') {
      in.clear();
      in.seekg(0);
      std::int64_t line = 1;
      std::uintmax_t left = *keep;
      for (char c = 0; left > 0 && in.get(c); --left) line += c == '\n' ? 1 : 0;
      fail(file.string() + ", line " + std::to_string(line) +
           ": the last line kept from the earlier generations is cut short (it has no end of line); the "
           "file was not written whole, so this run cannot continue it");
    }
  }
  // Changed in place: a file that another folder shares through a hard link becomes this folder's
  // own first, and one that is a link to elsewhere is refused.
  fsx::own_file(file);
  // The hash of the whole file goes on from that of the kept bytes: known when this process wrote
  // the file or checked it whole, read from them otherwise.
  const FileHash kept = known_files::of_first(file, *keep);
  RunLedger::note_continued(file, *keep);
  fsx::truncate_file(file, *keep);
  TextOut out(file, TextOut::Mode::Append);
  out.cut_back_unless_closed(*keep);
  out.continue_hash(kept);
  return out;
}

}  // namespace vx
