#include "common/filelist.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/filehash.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"

namespace vx::filelist {

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // under the run's folder, "/" between its parts; a folder's ends with "/"
  bool folder = false;
  std::uint64_t size = 0, hash = 0;
  std::int64_t line = 0;
};

// The path of `p`, found under `root`, relative to it ("" stands for the working folder).
std::string path_under(const fs::path& p, const fs::path& root) {
  return (root.empty() ? p : p.lexically_relative(root)).generic_string();
}

// What a walk through a run's folder finds at a path, the path itself looked at (a link is neither
// a folder nor a file, and is never followed).
enum class Kind { Folder, File, Other };
// What a walk does after an entry: goes on (into it, if a folder), goes on past it, or stops.
enum class Walk { On, Past, Stop };

// Walks everything under `dir`, in the order the system gives it, telling `look` each entry's
// path, its path under `root` and its kind; returns the error that ended the walk early, if any.
template <class Look>
std::error_code walk(const fs::path& dir, const fs::path& root, Look look) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    const fs::file_status st = it->symlink_status(kind_ec);
    const Kind kind = fs::is_directory(st) ? Kind::Folder : fs::is_regular_file(st) ? Kind::File : Kind::Other;
    const Walk next = look(it->path(), path_under(it->path(), root), kind);
    if (next == Walk::Stop) break;
    if (next == Walk::Past) it.disable_recursion_pending();
  }
  return ec;
}

// The entries under the `folders` of `root` that are there, by the byte order of their paths, but
// for what `leaving` names and what is in it.
std::vector<Entry> entries_under(const fs::path& root, std::span<const std::string_view> folders,
                                 const std::vector<fs::path>& leaving = {}) {
  std::vector<fs::path> gone;
  for (const fs::path& p : leaving) gone.push_back(fsx::normal_path(p));
  // The root in normal form once: an entry's is its path under the root put after it.
  const fs::path base = gone.empty() ? fs::path() : fsx::normal_path(root.empty() ? fs::path(".") : root);
  const auto left = [&](const std::string& rel) {
    if (gone.empty()) return false;
    const fs::path at = (base / rel).lexically_normal();
    return std::any_of(gone.begin(), gone.end(), [&](const fs::path& g) { return fsx::is_within(at, g); });
  };
  std::vector<Entry> out;
  for (const std::string_view top : folders) {
    const fs::path dir = root / top;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec)) || left(std::string(top))) continue;
    out.push_back({std::string(top) + "/", true});
    ec = walk(dir, root, [&](const fs::path& p, const std::string& rel, Kind kind) {
      if (fsx::is_temporary(p) || left(rel)) return Walk::Past;
      if (kind != Kind::Other) out.push_back({kind == Kind::Folder ? rel + "/" : rel, kind == Kind::Folder});
      return Walk::On;
    });
    if (ec) fail("cannot look through " + dir.string() + " for the list of the run's files: " + ec.message());
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return out;
}

// What stands at a path where the run wrote a file or made a folder, in words a user knows.
std::string what_is(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "nothing";
  const std::string_view kind = file_kind(st.st_mode);
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    return std::string(kind) + " (to " + shown_value(fs::read_symlink(p, ec).string()) + ")";
  }
  return kind.empty() ? "something other than a file" : std::string(kind);
}

std::optional<std::uint64_t> hex64(std::string_view t) {
  if (t.size() != 16) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : t) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  return v;
}

// A path as the list writes one: relative, under one of the folders, without "." or ".." parts,
// empty parts or control characters.
bool listable(std::string_view path, std::span<const std::string_view> folders) {
  if (path.empty() || path.front() == '/') return false;
  if (first_control(path) != std::string_view::npos) return false;
  const std::string_view inner = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  for (std::size_t from = 0;;) {
    const std::size_t slash = std::min(inner.find('/', from), inner.size());
    const std::string_view part = inner.substr(from, slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == inner.size()) break;
    from = slash + 1;
  }
  const std::string_view top = inner.substr(0, inner.find('/'));
  return std::find(folders.begin(), folders.end(), top) != folders.end();
}

}  // namespace

void write_list(const fs::path& root, std::span<const std::string_view> folders, const fs::path& list,
                const std::vector<fs::path>& leaving) {
  std::vector<Entry> entries = entries_under(root, folders, leaving);
  TextOut out(root / list, TextOut::Mode::Atomic);
  out.a(kHeader).nl();
  for (const Entry& e : entries) {
    if (e.folder) {
      out.a("- - ").a(e.path).nl();
      continue;
    }
    const fs::path file = root / e.path;
    const FileHash hash = known_files::hash(file);
    out.i(static_cast<std::int64_t>(hash.bytes())).a(" ").a(hash_text(hash.value())).a(" ").a(e.path).nl();
  }
  out.close();
}

std::string check_run(const fs::path& root, std::span<const std::string_view> folders, const fs::path& list,
                      bool exact) {
  const fs::path listfile = root / list;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(listfile, ec)))
    return (fs::exists(fs::symlink_status(listfile, ec)) ? listfile.string() + " is " + what_is(listfile) + ", not "
                                                         : "there is no " + listfile.string() + ", ") +
           "the list of its files that a run writes as it ends well: the run stopped, failed or was killed before its "
           "end (or its folder was copied without the list)";
  std::vector<Entry> listed;
  {
    LineReader in(listfile);
    const auto at = [&](std::int64_t line) { return listfile.string() + ", line " + std::to_string(line) + ": "; };
    if (!in.next() || in.line() != kHeader)
      return at(1) + "the list does not begin with its header \"" + std::string(kHeader) +
             "\"; it was changed after its run wrote it";
    while (in.next()) {
      const std::string_view line = in.line();
      const std::size_t a = line.find(' '), b = a == std::string_view::npos ? a : line.find(' ', a + 1);
      Entry e;
      e.line = in.line_no();
      bool ok = b != std::string_view::npos;
      if (ok) {
        const std::string_view size = line.substr(0, a), hash = line.substr(a + 1, b - a - 1);
        e.path = std::string(line.substr(b + 1));
        e.folder = size == "-" && hash == "-" && e.path.ends_with('/');
        if (!e.folder) {
          const auto n = parse_i64(size);
          const auto h = hex64(hash);
          ok = n && *n >= 0 && h && !e.path.ends_with('/') && size.find_first_not_of("0123456789") == std::string_view::npos;
          if (ok) {
            e.size = static_cast<std::uint64_t>(*n);
            e.hash = *h;
          }
        }
        ok = ok && listable(e.path, folders);
      }
      if (!ok)
        return at(e.line) + "\"" + shown_value(line) +
               "\" is not a line of the list (the size, the hash and the path of a file of the run's folders, or "
               "\"- -\" and a folder's path); it was changed after its run wrote it";
      listed.push_back(std::move(e));
    }
  }
  std::unordered_map<std::string, const Entry*> byname;
  for (const Entry& e : listed) {
    // A folder without its "/": a link at its name is looked at, not followed.
    const fs::path p = root / (e.folder ? e.path.substr(0, e.path.size() - 1) : e.path);
    const std::string where = listfile.string() + ", line " + std::to_string(e.line) + ": ";
    if (!byname.emplace(e.path, &e).second) return where + e.path + " is listed twice; the list was changed after its run wrote it";
    struct stat st {};
    const bool there = ::lstat(p.c_str(), &st) == 0;
    const std::string made = e.folder ? "made a folder" : "wrote a file";
    if (!there) return where + p.string() + " does not exist: the run " + made + " there";
    if (e.folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
      return where + p.string() + " is " + what_is(p) + ", where the run " + made;
    if (e.folder) continue;
    if (static_cast<std::uint64_t>(st.st_size) != e.size)
      return where + p.string() + " holds " + std::to_string(st.st_size) + " bytes, where the run wrote " +
             std::to_string(e.size);
    const std::uint64_t hash = known_files::hash(p).value();
    if (hash != e.hash)
      return where + p.string() + " holds other bytes than the run wrote (their hash is " + hash_text(hash) +
             ", the run's " + hash_text(e.hash) + ")";
  }
  if (!exact) return {};
  // Nothing else: no file or folder the run did not leave, no link, FIFO or device, nothing a killed
  // writer left.
  for (const std::string_view top : folders) {
    const fs::path dir = root / top;
    if (!fs::exists(fs::symlink_status(dir, ec))) continue;
    if (!byname.contains(std::string(top) + "/")) return dir.string() + " is " + what_is(dir) + " that its run did not make (" + listfile.string() + " does not list it)";
    std::string unlisted;
    ec = walk(dir, root, [&](const fs::path& p, const std::string& rel, Kind kind) {
      const bool folder = kind == Kind::Folder;
      if (byname.contains(folder ? rel + "/" : rel)) return Walk::On;
      unlisted = fsx::is_temporary(p) ? p.string() + " is what a run killed while it wrote a file left behind (" +
                                            listfile.string() + " does not list it)"
                                      : p.string() + " is " + what_is(p) + " that its run did not " +
                                            (folder ? "make" : "write") + " (" + listfile.string() + " does not list it)";
      return Walk::Stop;
    });
    if (!unlisted.empty()) return unlisted;
    if (ec) return "cannot look through " + dir.string() + ": " + ec.message();
  }
  return {};
}

}  // namespace vx::filelist
