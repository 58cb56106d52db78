#include "common/fdio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/stop.hpp"

namespace vx {

void write_all(int fd, const void* data, std::size_t n, const std::filesystem::path& path) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      fail("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

std::size_t read_some(int fd, void* data, std::size_t n, const std::filesystem::path& path) {
  for (;;) {
    const ssize_t k = ::read(fd, data, n);
    if (k >= 0) return static_cast<std::size_t>(k);
    if (errno != EINTR) fail("cannot read " + path.string() + ": " + std::strerror(errno));
  }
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
      std::filesystem::remove(temp, ec);
      fail("cannot replace " + path.string() + ": " + ec.message());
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
    ::posix_fadvise(fd, dropped_, sent_ - dropped_, POSIX_FADV_DONTNEED);
    dropped_ = sent_;
  }
  if (upto > sent_) ::sync_file_range(fd, sent_, upto - sent_, SYNC_FILE_RANGE_WRITE);
  sent_ = std::max(sent_, upto);
}

namespace {

// Whole pages at page boundaries satisfy every alignment that direct writes ask of the offset, the
// length and the memory on the file systems in use (512 bytes or the page).
constexpr std::size_t kDirectPage = 4096;
constexpr std::size_t kBounceBytes = std::size_t{2} << 20;
// Pieces shorter than this go through the cache: a direct write waits for the disk.
constexpr std::size_t kDirectLeast = std::size_t{64} << 10;

// Bounce buffers of the writers of this thread that have closed, for the next: fresh memory costs
// a page fault per page on its first filling.
struct BouncePool {
  static constexpr std::size_t kept = 2;
  std::vector<char*> free;
  ~BouncePool() {
    for (char* b : free) std::free(b);
  }
};
thread_local BouncePool bouncepool;

char* takebounce() {
  if (!bouncepool.free.empty()) {
    char* b = bouncepool.free.back();
    bouncepool.free.pop_back();
    return b;
  }
  return static_cast<char*>(std::aligned_alloc(kDirectPage, kBounceBytes));
}

void givebounce(char* b) {
  if (b == nullptr) return;
  if (bouncepool.free.size() < BouncePool::kept) {
    bouncepool.free.push_back(b);
  } else {
    std::free(b);
  }
}

}  // namespace

DirectWrites::DirectWrites(DirectWrites&& o) noexcept
    : on_(o.on_), refused_(o.refused_), bounce_(std::exchange(o.bounce_, nullptr)) {
  o.on_ = false;
  o.refused_ = true;
}

DirectWrites::~DirectWrites() { givebounce(bounce_); }

void DirectWrites::off(int fd) {
  if (!on_) return;
  on_ = false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_DIRECT);
}

bool DirectWrites::write(int fd, std::uint64_t at, const char* p, std::size_t n, const std::filesystem::path& path) {
  const bool fits = !refused_ && at >= static_cast<std::uint64_t>(kCacheWindow) && at % kDirectPage == 0 &&
                    n % kDirectPage == 0 && n >= kDirectLeast;
  if (!fits) {
    off(fd);
    return false;
  }
  if (!on_) {
    // Only a file on a disk: on a pipe the flag means something else (writes kept apart as packets).
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      refused_ = true;
      return false;
    }
    if (bounce_ == nullptr) bounce_ = takebounce();
    const int flags = ::fcntl(fd, F_GETFL);
    if (bounce_ == nullptr || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) {
      refused_ = true;
      return false;
    }
    on_ = true;
  }
  for (std::size_t done = 0; done < n;) {
    const std::size_t piece = std::min(kBounceBytes, n - done);
    std::memcpy(bounce_, p + done, piece);
    std::size_t sent = 0;
    while (sent < piece) {
      const ssize_t k = ::write(fd, bounce_ + sent, piece - sent);
      if (k > 0) {
        sent += static_cast<std::size_t>(k);
        continue;
      }
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && errno == EINVAL) {
        // The file system takes no direct writes after all (or not of this piece): the rest goes
        // the usual way.
        off(fd);
        refused_ = true;
        write_all(fd, bounce_ + sent, piece - sent, path);
        write_all(fd, p + done + piece, n - done - piece, path);
        return true;
      }
      fail("cannot write " + path.string() + ": " + std::strerror(k < 0 ? errno : EIO));
    }
    done += piece;
  }
  return true;
}

void ReadBehind::read_to(int fd, std::int64_t offset) {
  if (offset - from_ < kCacheWindow) return;
  ::posix_fadvise(fd, from_, offset - from_, POSIX_FADV_DONTNEED);
  from_ = offset;
}

void send_to_disk(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

void drop_from_cache(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // The kernel lets go of clean pages only; dirty ones are sent to the disk by the same call.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

}  // namespace vx
