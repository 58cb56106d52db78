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

void truncate_file(const fs::path& p, std::uintmax_t size) {
  std::error_code ec;
  fs::resize_file(p, size, ec);
  if (ec) fail("cannot shorten " + p.string() + ": " + ec.message());
}

}  // namespace vx::fsx
