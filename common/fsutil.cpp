#include "common/fsutil.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "common/fdio.hpp"
#include "common/filehash.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"

namespace vx::fsx {

bool exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

fs::path normal_path(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec).lexically_normal();
  if (a.filename().empty() && a.has_parent_path()) a = a.parent_path();
  return a;
}

bool is_within(const fs::path& p, const fs::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), p.begin(), p.end()).first == folder.end();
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
  std::string why;
  return copy_file_over(from, to, why);
}

bool copy_file_over(const fs::path& from, const fs::path& to, std::string& why) {
  return copy_file_over(from, to, why, {});
}

bool copy_file_over(const fs::path& from, const fs::path& to, std::string& why, const CopyLook& look) {
  why.clear();
  auto failed = [&](const std::string& what, const fs::path& file, int err) {
    why = "cannot " + what + " " + file.string() + ": " + std::strerror(err);
    return false;
  };
  const int in = open_input(from, why);
  if (in < 0) {
    // A copy names each failure by what it does to the file: the source is read.
    if (why.starts_with("cannot open ")) why.replace(0, 11, "cannot read");
    return false;
  }
  const FdCloser in_closer(in);
  struct stat st {};
  if (::fstat(in, &st) != 0) return failed("read", from, errno);
  const int out = open_output(to, OutputOpen::Replace);
  if (out < 0) return failed("write", to, errno);
  FdCloser out_closer(out);
  // Only a file of our own making is removed, never a device that `to` names.
  struct stat out_st {};
  const bool regular = ::fstat(out, &out_st) == 0 && S_ISREG(out_st.st_mode);
  auto remove_copy = [&] {
    ::close(out);
    out_closer.fd = -1;
    if (regular) ::unlink(to.c_str());
  };
  auto cut = [&](const std::string& what, const fs::path& file, int err) {
    remove_copy();
    return failed(what, file, err);
  };
  // Left unset and no larger than the file (plus room to see its end): the small result files
  // copied every cycle would otherwise each have a mebibyte cleared first.
  const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  const std::size_t bufsize = std::min<std::size_t>(std::size_t{1} << 20, size + 4096);
  const std::unique_ptr<char[]> buffer(new char[bufsize]);
  const std::span<char> buf(buffer.get(), bufsize);
  FileHash hash;
  for (;;) {
    const ssize_t k = ::read(in, buf.data(), buf.size());
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return cut("read", from, errno);
    if (k == 0) break;
    if (look && !look(std::string_view(buf.data(), static_cast<std::size_t>(k)), why)) {
      remove_copy();
      return false;
    }
    for (ssize_t done = 0; done < k;) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(k - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return cut("write", to, errno);
      done += w;
    }
    hash.add(buf.data(), static_cast<std::size_t>(k));
  }
  // The permissions of the original, whatever the mask of new files took away.
  if (regular && ::fchmod(out, st.st_mode & 07777) != 0) return cut("write", to, errno);
  if (regular) known_files::note(out, to, hash);
  out_closer.fd = -1;
  if (::close(out) != 0) {
    const int err = errno;
    if (regular) ::unlink(to.c_str());
    return failed("write", to, err);
  }
  return true;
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
    // A link at such a name goes as a file does (the link alone, never what it leads to); the
    // sweep never follows one into a folder.
    std::error_code type_ec;
    if (!is_temporary(it->path()) || !(it->is_symlink(type_ec) || it->is_regular_file(type_ec))) continue;
    std::error_code rm_ec;
    if (!fs::remove(it->path(), rm_ec) || rm_ec)
      fail("cannot remove " + it->path().string() + ", left by an interrupted run: " + rm_ec.message());
    ++n;
  }
  if (ec) fail("cannot look through " + dir.string() + " for files left by an interrupted run: " + ec.message());
  return n;
}
}  // namespace

void lock_working_folder() {
  // Kept open, not inherited by the programs a run starts: they work in folders of their own.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    std::error_code ec;
    fail_busy("another run is working in this folder (" + fs::current_path(ec).string() +
         "): wait for it to end, or run in another folder");
  }
}

std::size_t remove_stale_temporaries(const fs::path& dir, bool recursive) {
  // A folder that is a link leads elsewhere: nothing there was left by a run of this folder.
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return 0;
  return recursive ? remove_temporaries<fs::recursive_directory_iterator>(dir)
                   : remove_temporaries<fs::directory_iterator>(dir);
}

bool truncate_file(const fs::path& p, std::uintmax_t size, std::string& why) {
  // Opened without following a link, and without waiting should the name be a FIFO.
  int fd;
  do {
    fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  int err = 0;
  if (fd < 0) {
    err = errno;
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      err = errno;
    } else if (!S_ISREG(st.st_mode)) {
      err = EINVAL;
    } else {
      int r;
      do {
        r = ::ftruncate(fd, static_cast<off_t>(size));
      } while (r != 0 && errno == EINTR);
      if (r != 0) err = errno;
    }
    ::close(fd);
  }
  if (err == 0) return true;
  why = "cannot shorten " + p.string() + ": " +
        (err == ELOOP ? std::string("it is a symbolic link, which is never written through")
                      : err == EINVAL ? std::string("it is not a regular file") : std::string(std::strerror(err)));
  return false;
}

void truncate_file(const fs::path& p, std::uintmax_t size) {
  if (std::string why; !truncate_file(p, size, why)) fail(why);
}

bool own_file(const fs::path& p, std::string& why) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return true;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    why = "cannot change " + p.string() + " in place: it is a symbolic link (to " + fs::read_symlink(p, ec).string() +
          "), which is never written through";
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_nlink < 2) return true;
  // Copied beside it and renamed over it: a kill in between leaves the name with the shared file
  // and a temporary that the next run removes.
  const fs::path copy = temporary_for(p);
  if (!copy_file_over(p, copy, why)) return false;
  std::error_code ec;
  fs::rename(copy, p, ec);
  if (ec) {
    why = "cannot replace " + p.string() + " with a copy of its own (it has other names, hard links): " + ec.message();
    fs::remove(copy, ec);
    return false;
  }
  return true;
}

void own_file(const fs::path& p) {
  if (std::string why; !own_file(p, why)) fail(why);
}

std::optional<FolderLink> find_folder_link(const fs::path& dir) {
  std::error_code ec;
  const auto top = fs::symlink_status(dir, ec);
  if (fs::is_symlink(top)) return FolderLink{dir, fs::read_symlink(dir, ec)};
  if (!fs::is_directory(top)) return std::nullopt;
  // The iterator does not follow links into folders; an entry that is one is looked at for where it
  // leads.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_symlink(type_ec) && fs::is_directory(fs::status(it->path(), type_ec)))
      return FolderLink{it->path(), fs::read_symlink(it->path(), type_ec)};
  }
  return std::nullopt;
}

FileStamp FileStamp::of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace vx::fsx
