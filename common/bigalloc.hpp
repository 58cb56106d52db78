// Storage for matrices of hundreds of megabytes that are visited out of order (a genotype matrix
// read column by column in a random order, say). With ordinary 4 KiB pages nearly every such visit
// starts on a page whose address translation has dropped out of the processor's tables, and those
// misses cost as much as the visit itself; so blocks of 2 MiB or more are aligned to 2 MiB and
// marked for transparent huge pages before anything touches them. Smaller blocks are aligned to a
// cache line, so that columns of a whole number of lines start on line boundaries. The heap of a
// program that frees and takes such arrays again and again is kept as well (keep_freed_memory).
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <climits>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstddef>
#include <cstdlib>
#include <new>

#include "common/defaultinit.hpp"

namespace vx {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// For a program that frees and takes again arrays of the same sizes, chromosome after chromosome
// and generation after generation: blocks of up to 32 MiB come from the heap, and what is freed
// stays there for the next ones instead of going back to the system. Memory the system hands out
// afresh costs on its first touch (on a virtual machine that returns freed memory to its host,
// several times the work done on it); memory taken again does not. Larger blocks are still mapped
// on their own and returned when freed. Call once, first thing; glibc only (elsewhere nothing).
inline void keep_freed_memory() {
#ifdef __GLIBC__
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

// Whether BigAllocator advises its blocks of 2 MiB or more for huge pages (it does unless told
// otherwise). Fresh huge pages are dear on a virtual machine whose host takes back the guest's
// idle memory: some 4-13 s of processor time a gigabyte on first touch, against 0.4-0.7 s for
// ordinary pages, which the system finds among memory it still holds. A program that works over
// its matrices only briefly loses more to that than address translation costs it; it says so once,
// before it takes any.
inline std::atomic<bool>& huge_page_advice() {
  static std::atomic<bool> on{true};
  return on;
}
inline void advise_huge_pages(bool on) { huge_page_advice().store(on, std::memory_order_relaxed); }

// Elements made without a value are left unset, so that a matrix about to be overwritten is not
// first filled with zeros.
template <class T>
struct BigAllocator : DefaultInitConstruct {
  using value_type = T;
  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    const std::size_t align = bytes >= kHugePage ? kHugePage : 64;
    const std::size_t size = (bytes + align - 1) / align * align;
    void* p = std::aligned_alloc(align, size == 0 ? align : size);
    if (p == nullptr) throw std::bad_alloc();
    // Advice only: where the system refuses huge pages the storage works the same, a little slower.
    if (align == kHugePage && huge_page_advice().load(std::memory_order_relaxed)) ::madvise(p, size, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }

  template <class U>
  bool operator==(const BigAllocator<U>&) const {
    return true;
  }
};

// Asks for every cache line of [p, p + bytes) at once, into the first-level cache. For a column of
// such a matrix about to be visited: the memory's own prefetch follows a column only once its
// first lines have been read, so in a random visiting order it starts cold at every column, while
// all of a column asked for before the loop that reads it comes at once. Fetching inside that
// loop, line by line, was slower than no fetching at all, and so was asking with the hint that
// keeps the lines out of the other caches. Only for columns that fit in the first-level cache
// beside those being worked on. `Locality` is the prefetch hint: 3 into the first-level cache,
// 2 into the second; the callers' comments say which ran faster for them.
//
// Always inlined, and so must be any function of the caller's that holds nothing but these calls:
// the compiler takes a function that only asks for memory for one without effects, and drops the
// calls to it that it did not inline first.
template <int Locality = 3>
[[gnu::always_inline]] inline void fetch_lines(const void* p, std::size_t bytes) {
  const char* c = static_cast<const char*>(p);
  for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(c + b, 0, Locality);
}

// Asks for one line in every 4 KiB of [p, p + bytes): for a column a few visits further ahead than
// the one fetched whole. The sweeps of both analysis programs ran faster with it than with the
// whole-column fetch alone (their comments give the figures), although the lines it asks for are
// a few of the column's.
[[gnu::always_inline]] inline void fetch_pages(const void* p, std::size_t bytes) {
  const char* c = static_cast<const char*>(p);
  for (std::size_t b = 0; b < bytes; b += 4096) __builtin_prefetch(c + b, 0, 3);
}

// Storage of its own mapping, returned to the system when freed: for arrays that live long beside
// a heap that is never trimmed (keep_freed_memory), where a block of a few megabytes kept for the
// whole run among short-lived ones would leave the space around it too small for the next large
// request, and the heap would grow past it.
template <class T>
struct MappedAllocator {
  using value_type = T;
  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_alloc();
    void* p = ::mmap(nullptr, n == 0 ? 1 : n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) { ::munmap(p, n == 0 ? 1 : n * sizeof(T)); }
  template <class U>
  bool operator==(const MappedAllocator<U>&) const {
    return true;
  }
};

}  // namespace vx
