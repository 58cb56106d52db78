#include "common/fsutil.hpp"

#include "common/stop.hpp"
#include "common/textout.hpp"

namespace vx::fsx {

bool exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  return !ec;
}

bool remove_file(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
  return !ec;
}

bool make_dir(const fs::path& p) {
  std::error_code ec;
  return fs::create_directory(p, ec) && !ec;
}

bool copy_file_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

bool copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  return !ec;
}

bool move_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

bool make_executable(const fs::path& p) {
  std::error_code ec;
  fs::permissions(p, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  return !ec;
}

void write_file_atomic(const fs::path& p, std::string_view content) {
  TextOut out(p, TextOut::Mode::Atomic);
  out.a(content);
  out.close();
}

fs::path temporary_for(const fs::path& p) {
  fs::path t = p;
  t += temporary_suffix;
  return t;
}

bool is_temporary(const fs::path& p) {
  const std::string name = p.filename().string();
  return name.size() > temporary_suffix.size() && name.ends_with(temporary_suffix);
}

namespace {
template <class Iterator>
std::size_t remove_temporaries(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (Iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!is_temporary(it->path()) || !it->is_regular_file(type_ec)) continue;
    std::error_code rm_ec;
    if (!fs::remove(it->path(), rm_ec) || rm_ec)
      fail("cannot remove " + it->path().string() + ", left by an interrupted run: " + rm_ec.message());
    ++n;
  }
  if (ec) fail("cannot look through " + dir.string() + " for files left by an interrupted run: " + ec.message());
  return n;
}
}  // namespace

std::size_t remove_stale_temporaries(const fs::path& dir, bool recursive) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  return recursive ? remove_temporaries<fs::recursive_directory_iterator>(dir)
                   : remove_temporaries<fs::directory_iterator>(dir);
}

void truncate_file(const fs::path& p, std::uintmax_t size) {
  std::error_code ec;
  fs::resize_file(p, size, ec);
  if (ec) fail("cannot shorten " + p.string() + ": " + ec.message());
}

}  // namespace vx::fsx
