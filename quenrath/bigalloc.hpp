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
#include <utility>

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
  // Elements made without a value are left unset (default-initialised), so that a matrix about to
  // be overwritten by reading is not first filled with zeros; elements made from a value get it.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const BigAllocator<U>&) const {
    return true;
  }
};

}  // namespace vx::quenrath
