#include "common/ledger.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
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

RunLedger* open_ledger = nullptr;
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

// Copies the bytes of `in` (read from its offset on) into `out`: `n` of them, or all that are left.
void copy_bytes(int in, const fs::path& from, int out, const fs::path& to,
                std::uintmax_t n = std::numeric_limits<std::uintmax_t>::max()) {
  std::vector<char> buf(std::size_t{1} << 20);
  while (n > 0) {
    const std::size_t k = read_some(in, buf.data(), static_cast<std::size_t>(std::min<std::uintmax_t>(n, buf.size())), from);
    if (k == 0) break;
    write_all(out, buf.data(), k, to);
    n -= k;
  }
}

// Appends the bytes of `from` to `to`; false, saying why, when that fails.
bool append_file(const fs::path& from, const fs::path& to, std::string& why) {
  try {
    const FdCloser in(open_input(from));
    FdCloser out(open_output(to, OutputOpen::Append));
    if (out.fd < 0) fail_output_open(to, errno);
    copy_bytes(in.fd, from, out.fd, to);
    const int fd = out.fd;
    out.fd = -1;
    close_written(fd, to, {});
  } catch (const Stop& s) {
    why = error_text(s);
    return false;
  }
  return true;
}

struct Notes {
  std::map<fs::path, std::uintmax_t> continued;  // each with the fewest bytes noted for it
  std::vector<std::pair<char, fs::path>> written;  // 'C'reated or 'R'eplaced files and folders, in the order noted
};

// Why a ledger may not act on `file` (absolute, in its normal form), or an empty text: a ledger
// undoes changes inside its own folder, `folder`, only. A path that leaves it, by name or through a
// symbolic link, would have the run change (or remove) what another folder holds. `whole`: the
// note changes the file's bytes (a table cut back), so a link at the name itself would be followed
// as well; a file or folder made or replaced is only removed or renamed, the name alone.
std::string outside(const fs::path& folder, const fs::path& file, bool whole) {
  if (file == folder || !fsx::is_within(file, folder)) return "it is not inside " + folder.string();
  const fs::path rel = file.lexically_relative(folder);
  fs::path walk = folder;
  for (auto part = rel.begin(); part != rel.end(); ++part) {
    walk /= *part;
    if (!whole && std::next(part) == rel.end()) break;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(walk, ec)))
      return "it leads through the symbolic link " + shown_value(walk.string()) + " (to " +
             shown_value(fs::read_symlink(walk, ec).string()) + ")";
  }
  return {};
}

// A last line without its end of line is a note that a kill cut while it was written: its file
// was not changed yet. Every note is checked before anything is undone: a ledger that names a path
// outside its folder (a file copied from elsewhere, or made by hand) undoes nothing at all.
Notes read_ledger(const fs::path& path) {
  const std::string text = read_file(path);
  const fs::path folder = fsx::normal_path(path).parent_path();
  Notes notes;
  std::int64_t line_no = 0;
  for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    ++line_no;
    const std::string_view whole_line = std::string_view(text).substr(from, end - from);
    std::string_view line = whole_line;
    const std::string where = path.string() + ", line " + std::to_string(line_no);
    auto bad = [&] {
      fail(where + ": not a note of a continued run (remove the file if no run is working in this folder)");
    };
    const std::string undone_nothing = "a run puts back only what it changed in its own folder, so nothing was "
                                       "undone (remove " + path.string() + " if it does not come from a run of this folder)";
    // A NUL ends a path where the system reads it, so that the text checked would not be the path
    // acted on (a note "<folder>/\0x" would remove the folder); no run writes a control character
    // into a note.
    if (const std::size_t control = first_control(whole_line); control != std::string_view::npos)
      fail(where + ": the note \"" + shown_value(whole_line) + "\" holds the control character " +
           shown_value(whole_line.substr(control, 1)) + " (at its character " + std::to_string(control + 1) +
           "), which no run writes into a path; " + undone_nothing);
    // The path as the note names it, in its normal form (no "." parts, no separator at its end).
    auto named = [&](std::string_view text_of_path, bool cut) {
      const fs::path as_written{std::string(text_of_path)};
      // A path the system refuses to act on could not be put back either; one it would act on
      // otherwise than it reads (cut to its limit) must not be.
      const auto too_long = [&](const std::string& what) {
        fail(where + ": the note \"" + shown_value(whole_line) + "\" names a path " + what +
             ", longer than the system allows; " + undone_nothing);
      };
      for (const auto& part : as_written)
        if (part.native().size() > NAME_MAX)
          too_long("with a part of " + std::to_string(part.native().size()) + " characters (at most " +
                   std::to_string(NAME_MAX) + ")");
      if (text_of_path.size() >= PATH_MAX)
        too_long("of " + std::to_string(text_of_path.size()) + " characters (at most " + std::to_string(PATH_MAX - 1) +
                 ")");
      for (const auto& part : as_written)
        if (part == "..")
          fail(where + ": the note \"" + shown_value(whole_line) + "\" names a path that goes up a folder (..); " +
               undone_nothing);
      fs::path file = as_written.lexically_normal();
      if (file.filename().empty() && file.has_parent_path()) file = file.parent_path();
      const fs::path at = fsx::normal_path(as_written);
      if (at.native().size() >= PATH_MAX)
        too_long("of " + std::to_string(at.native().size()) + " characters from the root (at most " +
                 std::to_string(PATH_MAX - 1) + ")");
      if (const std::string why = outside(folder, at, cut); !why.empty())
        fail(where + ": the note \"" + shown_value(whole_line) + "\" names " + shown_value(file.string()) +
             ", outside this run's folder (" + why + "); " + undone_nothing);
      return file;
    };
    if (line.size() < 3 || line[1] != ' ') bad();
    const char kind = line[0];
    line.remove_prefix(2);
    if (kind == 'K') {
      const auto blank = line.find(' ');
      const auto keep = blank == std::string_view::npos ? std::nullopt : parse_i64(line.substr(0, blank));
      if (!keep || *keep < 0 || blank + 1 == line.size()) bad();
      const fs::path file = named(line.substr(blank + 1), true);
      const auto bytes = static_cast<std::uintmax_t>(*keep);
      const auto [at, added] = notes.continued.emplace(file, bytes);
      if (!added && bytes < at->second) at->second = bytes;
    } else if (kind == 'C' || kind == 'R') {
      notes.written.emplace_back(kind, named(line, false));
    } else {
      bad();
    }
  }
  return notes;
}

// Undoes the noted changes: continued tables cut back first (a file replaced and then continued
// comes back whole from where it was put aside), then the files written, the last first. Returns
// what could not be undone, or an empty text; what was put back and what was removed (paths the
// run had made) are added to `done` when given.
struct Undone {
  std::vector<std::string> put_back, removed;
};
std::string undo(const Notes& notes, Undone* done = nullptr) {
  std::error_code ec;
  for (const auto& [file, keep] : notes.continued) {
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec == std::errc::no_such_file_or_directory) continue;
    if (ec) return "cannot cut " + shown_value(file.string()) + " back to " + std::to_string(keep) + " bytes: " + ec.message();
    const fs::path rest = tail(file, keep);
    const bool rows_aside = fs::exists(rest, ec);
    if (size <= keep && !rows_aside) continue;
    // A table that another folder shares through a hard link (a copy of this folder made while
    // the run worked) becomes this folder's own before it is cut: the other folder keeps its bytes.
    std::string why;
    if (!fsx::own_file(file, why) || (size > keep && !fsx::truncate_file(file, keep, why)))
      return why + " (to cut it back to " + std::to_string(keep) + " bytes)";
    // The rows the earlier run held past the kept ones come back after them.
    if (rows_aside && !append_file(rest, file, why))
      return "cannot put the rows of " + shown_value(rest.string()) + " back at the end of " +
             shown_value(file.string()) + ": " + why;
    if (done != nullptr) done->put_back.push_back(file.string());
  }
  for (auto it = notes.written.rbegin(); it != notes.written.rend(); ++it) {
    const auto& [kind, file] = *it;
    if (kind == 'C') {
      // A folder made by the run goes with what the run put in it.
      const bool there = fs::exists(fs::symlink_status(file, ec));
      fs::remove_all(file, ec);
      if (ec) return "cannot remove " + shown_value(file.string()) + ": " + ec.message();
      if (there && done != nullptr) done->removed.push_back(file.string());
    } else if (fs::exists(fs::symlink_status(aside(file), ec))) {
      // A folder cannot be renamed over the one made in its place: that one goes first. Nothing may
      // have been made in its place (a file or folder the run only put aside): that is no error.
      std::error_code probe;
      const bool folders = fs::is_directory(fs::symlink_status(aside(file), probe)) &&
                           fs::is_directory(fs::symlink_status(file, probe));
      if (folders) fs::remove_all(file, ec);
      if (ec) return "cannot remove " + shown_value(file.string()) + ": " + ec.message();
      fs::rename(aside(file), file, ec);
      if (ec)
        return "cannot put " + shown_value(aside(file).string()) + " back as " + shown_value(file.string()) + ": " +
               ec.message();
      if (done != nullptr) done->put_back.push_back(file.string());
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

void RunLedger::carry_out(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  const Notes notes = read_ledger(path);
  Undone done;
  const std::string failed = undo(notes, &done);
  if (!failed.empty()) fail(failed + " (as " + path.string() + " asks, left by an interrupted run)");
  remove_ledger(path, notes);
  if (done.put_back.empty() && done.removed.empty()) return;
  auto listed = [](const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) out += (out.empty() ? "" : ", ") + shown_value(p);
    return out;
  };
  std::string note = "NOTE: a run in this folder was interrupted; as " + path.string() + " asks, ";
  if (!done.put_back.empty()) note += "its earlier files are put back as they were: " + listed(done.put_back);
  if (!done.put_back.empty() && !done.removed.empty()) note += "; and ";
  if (!done.removed.empty()) note += "what the interrupted run made is removed: " + listed(done.removed);
  say(note);
}

void RunLedger::remove_stale_asides(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> stale;
  // The folder itself, put aside beside it by a run that removed it as it ended well.
  if (const fs::path own = aside(dir.lexically_normal()); fs::is_directory(fs::symlink_status(own, ec)))
    stale.push_back(own);
  if (!fs::is_symlink(dir, ec) && fs::is_directory(dir, ec)) {
    const std::string ending = aside("x").filename().string().substr(1);
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_symlink(type_ec) || !it->is_directory(type_ec) || !it->path().filename().string().ends_with(ending))
        continue;
      stale.push_back(it->path());
      it.disable_recursion_pending();
    }
    if (ec) fail("cannot look through " + dir.string() + " for folders left by an interrupted run: " + ec.message());
  }
  for (const fs::path& p : stale) {
    fs::remove_all(p, ec);
    if (ec) fail("cannot remove " + p.string() + ", left by an interrupted run: " + ec.message());
  }
}

RunLedger::RunLedger(fs::path path) : path_(std::move(path)) {
  carry_out(path_);
  const std::lock_guard lock(ledger_mutex);
  open_ledger = this;
}

RunLedger::~RunLedger() {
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

bool RunLedger::open() {
  const std::lock_guard lock(ledger_mutex);
  return open_ledger != nullptr;
}

bool RunLedger::made_here(const fs::path& normal) const {
  for (fs::path p = normal; !p.empty(); p = p.parent_path()) {
    if (written_.contains(p)) return true;
    if (p == p.parent_path()) break;
  }
  return false;
}

void RunLedger::settle() {
  // What the run removes at its end goes while the ledger is there: a kill before the ledger is
  // gone has it put back, and one after finds it gone. What the run made itself (noted since)
  // goes at once, as the ledger takes it away anyway; what was there before is put aside under a
  // note, and the ledger's end removes it with the rest of what was put aside.
  std::error_code ec;
  for (const auto& p : removed_) {
    if (made_here(fsx::normal_path(p))) {
      fs::remove_all(p, ec);
      if (ec) fail("cannot remove " + p.string() + ": " + ec.message());
    } else {
      note_written(p);
    }
  }
  {
    const std::lock_guard lock(ledger_mutex);
    if (open_ledger == this) open_ledger = nullptr;
  }
  settled_ = true;
  if (fs::exists(path_, ec)) remove_ledger(path_, read_ledger(path_));
}

bool RunLedger::remove_when_settled(const fs::path& path) {
  const std::lock_guard lock(ledger_mutex);
  if (open_ledger == nullptr || open_ledger->made_here(fsx::normal_path(path))) return false;
  open_ledger->removed_.push_back(path);
  return true;
}

std::vector<fs::path> RunLedger::removed_when_settled() {
  const std::lock_guard lock(ledger_mutex);
  return open_ledger == nullptr ? std::vector<fs::path>{} : open_ledger->removed_;
}

void RunLedger::append(const std::string& line) {
  const int fd = open_output(path_, OutputOpen::Append);
  if (fd < 0) fail_output_open(path_, errno);
  write_all(fd, line.data(), line.size(), path_);
  close_written(fd, path_, {});
}

void RunLedger::note_continued(const fs::path& file, std::uintmax_t keep) {
  const std::lock_guard lock(ledger_mutex);
  // A table in a folder this run made goes with the folder: nothing of it is kept.
  if (open_ledger == nullptr || open_ledger->made_here(fsx::normal_path(file))) return;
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
      const FdCloser in(open_input(file));
      FdCloser out(open_output(part, OutputOpen::Replace));
      if (out.fd < 0) fail_output_open(part, errno);
      if (::lseek(in.fd, static_cast<off_t>(keep), SEEK_SET) < 0)
        fail("cannot put the rows of " + file.string() + " past its first " + std::to_string(keep) + " bytes aside: " +
             std::strerror(errno));
      copy_bytes(in.fd, file, out.fd, part, before - keep);
      if (earlier != noted.end()) {
        std::string why;
        const fs::path old = tail(file, earlier->second);
        const FdCloser old_in(open_input(old, why));
        if (old_in.fd >= 0) copy_bytes(old_in.fd, old, out.fd, part);
      }
      const int fd = out.fd;
      out.fd = -1;
      close_written(fd, part, {});
    }
    std::error_code ec;
    fs::rename(part, rest, ec);
    if (ec) fail("cannot put the rows of " + file.string() + " aside in " + rest.string() + ": " + ec.message());
  }
  noted[file] = keep;
  open_ledger->append("K " + std::to_string(keep) + " " + file.string() + "\n");
}

bool RunLedger::clear(const fs::path& path) {
  note_written(path);
  return fsx::remove_tree(path);
}

void RunLedger::note_written(const fs::path& file) {
  const std::lock_guard lock(ledger_mutex);
  // A file noted before holds what it held then; one in a folder this run made goes with the folder.
  const fs::path normal = fsx::normal_path(file);
  if (open_ledger == nullptr || open_ledger->made_here(normal)) return;
  open_ledger->written_.insert(normal);
  std::error_code ec;
  const bool there = fs::exists(fs::symlink_status(file, ec));
  // Noted before the change: a kill between the two leaves a note that undoes nothing.
  open_ledger->append(std::string(there ? "R " : "C ") + file.string() + "\n");
  if (!there) return;
  fs::rename(file, aside(file), ec);
  if (ec) fail("cannot put " + file.string() + " aside as " + aside(file).string() + ": " + ec.message());
}

}  // namespace vx
