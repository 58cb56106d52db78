// Storage for the genotype matrices. The solvers visit the SNP columns in a random order, so
// nearly every column starts on a page the address translation has not seen lately; with
// ordinary 4 KiB pages those misses cost as much as the column itself. Large blocks are therefore
// aligned to 2 MiB and marked for transparent huge pages. Columns also start on cache-line
// boundaries whenever the column length allows.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace vx::quenrath {

template <class T>
struct BigAllocator {
  using value_type = T;
  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) {}

  T* allocate(std::size_t n) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t bytes = n * sizeof(T);
    const std::size_t align = bytes >= kHuge ? kHuge : 64;
    const std::size_t size = (bytes + align - 1) / align * align;
    void* p = std::aligned_alloc(align, size == 0 ? align : size);
    if (p == nullptr) throw std::bad_alloc();
    // Advice only: without huge pages the matrix works the same, a little slower.
    if (align == kHuge) ::madvise(p, size, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }

  template <class U>
  bool operator==(const BigAllocator<U>&) const {
    return true;
  }
};

}  // namespace vx::quenrath
