#include "common/fdio.hpp"

#include <unistd.h>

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

}  // namespace vx
