#include "common/fdio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "common/stop.hpp"

namespace vx {

int write_fully(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return 0;
}

void write_all(int fd, const void* data, std::size_t n, const std::filesystem::path& path) {
  if (const int err = write_fully(fd, data, n); err != 0)
    fail("cannot write " + path.string() + ": " + std::strerror(err));
}

std::string stream_name(int fd, std::string_view stream) {
  std::string name(stream);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) return name;
  std::error_code ec;
  const auto file = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (!ec && file.is_absolute()) name += " (" + file.string() + ")";
  return name;
}

namespace {
std::mutex unreported_mutex;
std::string unreported;
}  // namespace

void note_unreported_failure(std::string message) {
  // As the stop would have printed it: a whole "ERROR: " line.
  if (!message.starts_with("ERROR: ")) message.insert(0, "ERROR: ");
  if (!message.ends_with('\n')) message += '\n';
  const std::lock_guard lock(unreported_mutex);
  if (unreported.empty()) unreported = std::move(message);
}

std::string take_unreported_failure() {
  const std::lock_guard lock(unreported_mutex);
  return std::exchange(unreported, std::string());
}

std::size_t read_some(int fd, void* data, std::size_t n, const std::filesystem::path& path) {
  for (;;) {
    const ssize_t k = ::read(fd, data, n);
    if (k >= 0) return static_cast<std::size_t>(k);
    if (errno != EINTR) fail("cannot read " + path.string() + ": " + std::strerror(errno));
  }
}

bool unlink_if_linked(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISLNK(st.st_mode) && !(S_ISREG(st.st_mode) && st.st_nlink > 1)) return true;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

int open_output(const std::filesystem::path& path, OutputOpen how) {
  // O_NOFOLLOW: a link planted between the look below and the open fails the open instead of
  // being followed. O_CREAT | O_EXCL never follows a link.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  switch (how) {
    case OutputOpen::New: flags |= O_EXCL; break;
    case OutputOpen::Append: flags |= O_APPEND; break;
    case OutputOpen::Replace:
      flags |= O_TRUNC;
      if (!unlink_if_linked(path)) return -1;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void fail_output_open(const std::filesystem::path& path, int err) {
  if (err == ELOOP)
    fail("cannot open " + path.string() + " for writing: it is a symbolic link, which is never written through");
  if (err == EEXIST) fail("file already exists, not overwritten: " + path.string());
  fail("cannot open " + path.string() + " for writing: " + std::strerror(err));
}

void close_written(int fd, const std::filesystem::path& path, const std::filesystem::path& temp) {
  if (::close(fd) != 0) {
    const int err = errno;
    std::error_code ec;
    if (!temp.empty()) std::filesystem::remove(temp, ec);
    fail("cannot write " + path.string() + ": " + std::strerror(err));
  }
  if (!temp.empty()) {
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
      const std::string why = ec.message();  // before the clean-up sets ec again
      std::filesystem::remove(temp, ec);
      fail("cannot replace " + path.string() + ": " + why);
    }
  }
}

std::int64_t page_bytes() {
  static const std::int64_t page = std::max<long>(::sysconf(_SC_PAGESIZE), 1);
  return page;
}

std::size_t up_to_page(std::uint64_t at, std::size_t held) {
  const auto page = static_cast<std::uint64_t>(page_bytes());
  const std::uint64_t boundary = (at + held) / page * page;
  return boundary > at ? static_cast<std::size_t>(boundary - at) : 0;
}

PageSplit split_at_pages(std::uint64_t at, std::size_t held, std::size_t n) {
  const auto page = static_cast<std::uint64_t>(page_bytes());
  const std::uint64_t end = at + held;
  PageSplit s;
  s.head = static_cast<std::size_t>(std::min<std::uint64_t>(n, (page - end % page) % page));
  s.whole = static_cast<std::size_t>((n - s.head) / page * page);
  return s;
}

void WriteBehind::written(int fd, bool last) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end < 0) return;
  if (sent_ < 0) sent_ = dropped_ = end;  // a continued file: its earlier bytes are not ours to drop
  // Until the file is whole, the page being filled stays: sent out half full, it would be written
  // out twice, and the write that goes on filling it would have to wait for the first write-out to
  // end (on a disk of the host, about as long as the writing itself).
  const off_t page = page_bytes();
  const off_t upto = last ? end : end / page * page;
  constexpr off_t window = kCacheWindow;
  if ((!last || !sending_) && upto - sent_ < window) return;
  sending_ = true;
  if (sent_ > dropped_) {
    ::sync_file_range(fd, dropped_, sent_ - dropped_,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    if (!keep_) ::posix_fadvise(fd, dropped_, sent_ - dropped_, POSIX_FADV_DONTNEED);
    dropped_ = sent_;
  }
  if (upto > sent_) ::sync_file_range(fd, sent_, upto - sent_, SYNC_FILE_RANGE_WRITE);
  sent_ = std::max(sent_, upto);
}

void ReadBehind::read_to(int fd, std::int64_t offset) {
  if (offset - from_ < kCacheWindow) return;
  ::posix_fadvise(fd, from_, offset - from_, POSIX_FADV_DONTNEED);
  from_ = offset;
}

namespace {

// What a file that is not a regular file is, in words a user knows; empty for a regular file.
std::string not_regular(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "it is a folder";
  const std::string_view kind = file_kind(mode);
  if (kind.empty()) return "it is not a regular file";
  return "it is " + std::string(kind) + ", not a regular file";
}

}  // namespace

FdCloser::~FdCloser() {
  if (fd >= 0) ::close(fd);
}

std::string_view file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "a file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO (a named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return {};
}

int open_input(const std::filesystem::path& path, std::string& why, std::string_view where) {
  const std::string name = where.empty() ? path.string() : std::string(where);
  why.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = "cannot open " + name + ": " + std::strerror(errno);
    return -1;
  }
  if (const std::string what = not_regular(st.st_mode); !what.empty()) {
    why = "cannot read " + name + ": " + what;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = "cannot open " + name + ": " + std::strerror(errno);
    return -1;
  }
  std::string what;
  if (::fstat(fd, &st) != 0)
    what = std::strerror(errno);
  else
    what = not_regular(st.st_mode);
  // Reads of a regular file never wait anyway; the flag is cleared so that nothing depends on it.
  if (what.empty()) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) what = std::strerror(errno);
  }
  if (!what.empty()) {
    ::close(fd);
    why = "cannot read " + name + ": " + what;
    return -1;
  }
  return fd;
}

int open_input(const std::filesystem::path& path, std::string_view where) {
  std::string why;
  const int fd = open_input(path, why, where);
  if (fd < 0) fail(why);
  return fd;
}

// Advice only: a name that is not a regular file is left alone (opening a FIFO would wait).
void send_to_disk(const std::filesystem::path& path) {
  std::string why;
  const int fd = open_input(path, why);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

void drop_from_cache(const std::filesystem::path& path) {
  std::string why;
  const int fd = open_input(path, why);
  if (fd < 0) return;
  // The kernel lets go of clean pages only; dirty ones are sent to the disk by the same call.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

}  // namespace vx
