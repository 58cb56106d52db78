#include "common/ledger.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"

namespace vx {

namespace fs = std::filesystem;

namespace {

ContinuationLedger* open_ledger = nullptr;
// Files are opened on more than one thread (a generation's genome file is written in the
// background while the next one is formed): the notes and the open ledger are taken under this.
std::mutex ledger_mutex;

// Where a replaced file waits until the run ends: a temporary, so that nothing is left of it should
// the ledger itself be gone.
fs::path aside(const fs::path& file) {
  fs::path p = file;
  p += ".vx-before";
  return fsx::temporary_for(p);
}

// Where the bytes a continued table held past the `keep` it is continued after wait until the run
// ends: named by that keep, so that a note and its tail always go together.
fs::path tail(const fs::path& file, std::uintmax_t keep) {
  fs::path p = file;
  p += ".vx-tail-" + std::to_string(keep);
  return fsx::temporary_for(p);
}

// Appends the bytes of `from` to `to`.
void append_file(const fs::path& from, const fs::path& to, std::error_code& ec) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::app);
  out << in.rdbuf();
  out.flush();
  if (!in || !out) ec = std::make_error_code(std::errc::io_error);
}

struct Notes {
  std::map<fs::path, std::uintmax_t> continued;  // each with the fewest bytes noted for it
  std::vector<std::pair<char, fs::path>> written;  // 'C'reated or 'R'eplaced files and folders, in the order noted
};

// A last line without its end of line is a note that a kill cut while it was written: its file
// was not changed yet.
Notes read_ledger(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path.string() + ": " + std::strerror(errno));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Notes notes;
  std::int64_t line_no = 0;
  for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    ++line_no;
    std::string_view line = std::string_view(text).substr(from, end - from);
    auto bad = [&] {
      fail(path.string() + ", line " + std::to_string(line_no) +
           ": not a note of a continued run (remove the file if no run is working in this folder)");
    };
    if (line.size() < 3 || line[1] != ' ') bad();
    const char kind = line[0];
    line.remove_prefix(2);
    if (kind == 'K') {
      const auto blank = line.find(' ');
      const auto keep = blank == std::string_view::npos ? std::nullopt : parse_i64(line.substr(0, blank));
      if (!keep || *keep < 0 || blank + 1 == line.size()) bad();
      const fs::path file(std::string(line.substr(blank + 1)));
      const auto bytes = static_cast<std::uintmax_t>(*keep);
      const auto [at, added] = notes.continued.emplace(file, bytes);
      if (!added && bytes < at->second) at->second = bytes;
    } else if (kind == 'C' || kind == 'R') {
      notes.written.emplace_back(kind, fs::path(std::string(line)));
    } else {
      bad();
    }
  }
  return notes;
}

// Undoes the noted changes: continued tables cut back first (a file replaced and then continued
// comes back whole from where it was put aside), then the files written, the last first. Returns
// what could not be undone, or an empty text.
std::string undo(const Notes& notes) {
  std::error_code ec;
  for (const auto& [file, keep] : notes.continued) {
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec == std::errc::no_such_file_or_directory) continue;
    if (!ec && size > keep) fs::resize_file(file, keep, ec);
    if (ec) return "cannot cut " + file.string() + " back to " + std::to_string(keep) + " bytes: " + ec.message();
    // The rows the earlier run held past the kept ones come back after them.
    const fs::path rest = tail(file, keep);
    if (fs::exists(rest, ec)) {
      append_file(rest, file, ec);
      if (ec) return "cannot put the rows of " + rest.string() + " back at the end of " + file.string();
    }
  }
  for (auto it = notes.written.rbegin(); it != notes.written.rend(); ++it) {
    const auto& [kind, file] = *it;
    if (kind == 'C') {
      // A folder made by the run goes with what the run put in it.
      fs::remove_all(file, ec);
      if (ec) return "cannot remove " + file.string() + ": " + ec.message();
    } else if (fs::exists(aside(file), ec)) {
      // A folder cannot be renamed over the one made in its place: that one goes first. Nothing may
      // have been made in its place (a file or folder the run only put aside): that is no error.
      std::error_code probe;
      const bool folders = fs::is_directory(fs::symlink_status(aside(file), probe)) &&
                           fs::is_directory(fs::symlink_status(file, probe));
      if (folders) fs::remove_all(file, ec);
      if (ec) return "cannot remove " + file.string() + ": " + ec.message();
      fs::rename(aside(file), file, ec);
      if (ec) return "cannot put " + aside(file).string() + " back as " + file.string() + ": " + ec.message();
    }
  }
  return {};
}

// Removes the ledger, then what it put aside: while the ledger is there, what it names must be.
// Whatever is left once the ledger is gone is a temporary that the next run removes.
void remove_ledger(const fs::path& path, const Notes& notes) {
  std::error_code ec;
  if (!fs::remove(path, ec) && ec) fail("cannot remove " + path.string() + ": " + ec.message());
  for (const auto& [kind, file] : notes.written)
    if (kind == 'R') fs::remove_all(aside(file), ec);
  for (const auto& [file, keep] : notes.continued) fs::remove(tail(file, keep), ec);
}

}  // namespace

void ContinuationLedger::carry_out(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  const Notes notes = read_ledger(path);
  const std::string failed = undo(notes);
  if (!failed.empty()) fail(failed + " (as " + path.string() + " asks, left by an interrupted run)");
  remove_ledger(path, notes);
}

void ContinuationLedger::remove_stale_asides(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_symlink(dir, ec) || !fs::is_directory(dir, ec)) return;
  const std::string ending = aside("x").filename().string().substr(1);
  std::vector<fs::path> stale;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_symlink(type_ec) || !it->is_directory(type_ec) || !it->path().filename().string().ends_with(ending))
      continue;
    stale.push_back(it->path());
    it.disable_recursion_pending();
  }
  if (ec) fail("cannot look through " + dir.string() + " for folders left by an interrupted run: " + ec.message());
  for (const fs::path& p : stale) {
    fs::remove_all(p, ec);
    if (ec) fail("cannot remove " + p.string() + ", left by an interrupted run: " + ec.message());
  }
}

ContinuationLedger::ContinuationLedger(fs::path path) : path_(std::move(path)) {
  carry_out(path_);
  const std::lock_guard lock(ledger_mutex);
  open_ledger = this;
}

ContinuationLedger::~ContinuationLedger() {
  {
    const std::lock_guard lock(ledger_mutex);
    if (open_ledger == this) open_ledger = nullptr;
  }
  if (settled_) return;
  try {
    std::error_code ec;
    if (!fs::exists(path_, ec)) return;
    const Notes notes = read_ledger(path_);
    if (undo(notes).empty()) remove_ledger(path_, notes);
  } catch (...) {
    // Nothing can be reported from a destructor: the ledger stays for the next run.
  }
}

void ContinuationLedger::settle() {
  {
    const std::lock_guard lock(ledger_mutex);
    if (open_ledger == this) open_ledger = nullptr;
  }
  settled_ = true;
  std::error_code ec;
  if (fs::exists(path_, ec)) remove_ledger(path_, read_ledger(path_));
  // Once the ledger is gone: a kill before this leaves what the run meant to remove, never less.
  for (const auto& p : removed_) {
    fs::remove_all(p, ec);
    if (ec) fail("cannot remove " + p.string() + ": " + ec.message());
  }
}

bool ContinuationLedger::remove_when_settled(const fs::path& path) {
  const std::lock_guard lock(ledger_mutex);
  if (open_ledger == nullptr || !open_ledger->tracking_) return false;
  open_ledger->removed_.push_back(path);
  return true;
}

void ContinuationLedger::append(const std::string& line) {
  const int fd = open_output(path_, OutputOpen::Append);
  if (fd < 0) fail_output_open(path_, errno);
  write_all(fd, line.data(), line.size(), path_);
  close_written(fd, path_, {});
}

void ContinuationLedger::note_continued(const fs::path& file, std::uintmax_t keep) {
  const std::lock_guard lock(ledger_mutex);
  if (open_ledger == nullptr || open_ledger->keep_continued_) return;
  // What the table holds past `keep` was there before the run (the rows of generations that an
  // earlier run made and this one makes anew) unless this run wrote it after an earlier note: it is
  // copied aside, whole, before the note that would cut it.
  auto& noted = open_ledger->continued_;
  const auto earlier = noted.find(file);
  std::error_code size_ec;
  const std::uintmax_t before = earlier != noted.end() ? earlier->second : fs::file_size(file, size_ec);
  if (size_ec) fail("cannot read the size of " + file.string() + ": " + size_ec.message());
  if (earlier != noted.end() && keep >= earlier->second) return;
  if (before > keep) {
    // Streamed: the rows can be many.
    const fs::path rest = tail(file, keep), part = fsx::temporary_for(rest);
    {
      std::ifstream in(file, std::ios::binary);
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      in.seekg(static_cast<std::streamoff>(keep));
      std::vector<char> buf(std::size_t{1} << 20);
      for (std::uintmax_t left = before - keep; left > 0 && in && out;) {
        const auto n = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, buf.size()));
        if (!in.read(buf.data(), n)) break;
        out.write(buf.data(), n);
        left -= static_cast<std::uintmax_t>(n);
      }
      if (earlier != noted.end()) {
        std::ifstream old(tail(file, earlier->second), std::ios::binary);
        if (old) out << old.rdbuf();
      }
      out.flush();
      if (!in || !out) fail("cannot put the rows of " + file.string() + " past its first " + std::to_string(keep) +
                            " bytes aside in " + rest.string());
    }
    std::error_code ec;
    fs::rename(part, rest, ec);
    if (ec) fail("cannot put the rows of " + file.string() + " aside in " + rest.string() + ": " + ec.message());
  }
  noted[file] = keep;
  open_ledger->append("K " + std::to_string(keep) + " " + file.string() + "\n");
}

void ContinuationLedger::note_written(const fs::path& file) {
  const std::lock_guard lock(ledger_mutex);
  if (open_ledger == nullptr || !open_ledger->tracking_ || !open_ledger->written_.insert(file).second) return;
  std::error_code ec;
  const bool there = fs::exists(fs::symlink_status(file, ec));
  // Noted before the change: a kill between the two leaves a note that undoes nothing.
  open_ledger->append(std::string(there ? "R " : "C ") + file.string() + "\n");
  if (!there) return;
  fs::rename(file, aside(file), ec);
  if (ec) fail("cannot put " + file.string() + " aside as " + aside(file).string() + ": " + ec.message());
}

}  // namespace vx
