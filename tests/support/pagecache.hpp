// What of a file the page cache holds, read without going through the code under test.
#pragma once

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <vector>

namespace vxtest {

// Bytes of `path` held in the page cache, counted page by page (mincore on a mapping of the file,
// which brings no page in by itself).
inline std::size_t cachedbytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const std::size_t size = std::filesystem::file_size(path);
  std::size_t held = 0;
  if (size > 0) {
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      std::vector<unsigned char> in((size + page - 1) / page);
      if (::mincore(map, size, in.data()) == 0)
        for (const unsigned char c : in) held += (c & 1) * page;
      ::munmap(map, size);
    }
  }
  ::close(fd);
  return held;
}

// Whether the file system of `path` lets pages go from its cache: a memory file system holds a
// file's only copy there.
inline bool cachecanshrink(const std::filesystem::path& path) {
  struct statfs s {};
  return ::statfs(path.parent_path().c_str(), &s) == 0 && s.f_type != TMPFS_MAGIC;
}

}  // namespace vxtest
