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

}  // namespace vx
