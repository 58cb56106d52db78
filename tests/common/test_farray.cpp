#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/bigalloc.hpp"
#include "common/farray.hpp"

namespace {

// Storage is by columns: the first index varies fastest, then the second, then the third, which is
// the order in which the binary files hold whole arrays.
TEST(Array3, FirstIndexVariesFastestFromItsLowerBounds) {
  vx::Array3<int> a(1, 4, 0, 2, 1, 2, -1);
  EXPECT_EQ(a.size(), 4u * 3u * 2u);
  int n = 0;
  for (std::int64_t k = 1; k <= 2; ++k)
    for (std::int64_t j = 0; j <= 2; ++j)
      for (std::int64_t i = 1; i <= 4; ++i) a(i, j, k) = n++;
  for (std::size_t p = 0; p < a.size(); ++p) EXPECT_EQ(a.data()[p], static_cast<int>(p));
  EXPECT_EQ(a(4, 2, 2), 23);
  EXPECT_EQ(a.lo2(), 0);
  EXPECT_EQ(a.hi3(), 2);
  a.clear();
  EXPECT_FALSE(a.allocated());
}

TEST(Array3, ReservedStorageIsTheStorageThatAssignFills) {
  vx::Array3<int> a;
  a.reserve(24);
  ASSERT_GE(a.capacity(), 24u);
  EXPECT_FALSE(a.allocated());
  const int* storage = a.data();
  a.assign(1, 4, 1, 3, 1, 2, 7);
  EXPECT_EQ(a.data(), storage);
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(a(4, 3, 2), 7);
  a.clear();
  a.assign(1, 2, 1, 3, 1, 2, 5);  // smaller: still the same storage
  EXPECT_EQ(a.data(), storage);
  EXPECT_EQ(a(2, 3, 2), 5);
}

TEST(Array3, UpperBoundBelowLowerGivesAnEmptyArray) {
  vx::Array3<double> a(1, 0, 1, 5, 1, 2);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_FALSE(a.allocated());
  EXPECT_EQ(a.hi1(), 0);
}

}  // namespace

// A matrix in the big allocator's storage: a block of 2 MiB or more starts on a 2 MiB boundary
// (where huge pages can back it), a smaller one on a cache line; either way a column of a whole
// number of lines starts on a line, and a fill reaches every element.
TEST(BigAllocator, AlignsBlocksForHugePagesAndColumnsToLines) {
  struct Case {
    std::int64_t rows, cols;
    std::uintptr_t align;
  };
  const Case cases[] = {{8, 1, 64}, {2000, 10, 64}, {2000, 131, 64}, {2000, 132, std::uintptr_t{2} << 20},
                        {16, 40000, std::uintptr_t{2} << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    // 2000 x 131 doubles is just under 2 MiB, 2000 x 132 just over.
    vx::Array2<double, vx::BigAllocator<double>> m(1, c.rows, 1, c.cols, 2.5);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.data()) % c.align, 0u);
    for (std::int64_t j = 1; j <= c.cols; ++j)
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.column(j).data()) % 64, 0u) << "column " << j;
    std::size_t filled = 0;
    for (std::size_t k = 0; k < m.size(); ++k) filled += m.data()[k] == 2.5;
    EXPECT_EQ(filled, m.size());
    m.assign_for_overwrite(1, c.rows, 1, c.cols);
    m(c.rows, c.cols) = -1.0;
    EXPECT_EQ(m.data()[m.size() - 1], -1.0);
  }
}

// A matrix formed over another one's storage: the storage is taken when it holds the new shape
// (larger, equal or smaller), otherwise the new matrix gets storage of its own; the other is left
// empty either way, and the new one has its own bounds and indexing.
TEST(Array2, AssignForOverwriteFromTakesTheOthersStorageWhenItIsLargeEnough) {
  struct Case {
    std::int64_t rows, cols;
    bool taken;
  };
  const Case cases[] = {{30, 40, true}, {40, 30, true}, {7, 5, true}, {41, 30, false}, {1, 1201, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    vx::Array2<float, vx::BigAllocator<float>> from(1, 30, 1, 40, 1.5F), to;
    const float* storage = from.data();
    to.assign_for_overwrite_from(std::move(from), 1, c.rows, 1, c.cols);
    EXPECT_FALSE(from.allocated());
    EXPECT_EQ(from.hi1(), 0);
    // Storage of its own may come back at the freed storage's address (the allocator keeps freed
    // blocks for reuse), so only a taken storage can be told by its address.
    if (c.taken) {
      EXPECT_EQ(to.data(), storage);
    }
    ASSERT_EQ(to.size(), static_cast<std::size_t>(c.rows * c.cols));
    EXPECT_EQ(to.hi1(), c.rows);
    EXPECT_EQ(to.hi2(), c.cols);
    for (std::int64_t j = 1; j <= c.cols; ++j)
      for (std::int64_t i = 1; i <= c.rows; ++i) to(i, j) = static_cast<float>(i + 1000 * j);
    EXPECT_EQ(to.data()[to.size() - 1], static_cast<float>(c.rows + 1000 * c.cols));
    EXPECT_EQ(to.column(2)[0], 2001.0F);
  }
}

// An array reshaped for overwriting keeps its storage while it fits, takes storage of exactly the
// new size when it does not, and indexes by the new bounds; what it held stays where it lay
// (nothing is written over it).
TEST(Array3, AssignForOverwriteKeepsTheStorageAndTakesTheNewBounds) {
  vx::Array3<std::int64_t> a;
  a.reserve(1000);
  a.assign(1, 10, 1, 20, 1, 2, 7);
  const std::int64_t* storage = a.data();
  struct Case {
    std::int64_t n1, n2;
  };
  for (const Case c : {Case{12, 18}, Case{5, 3}, Case{10, 50}}) {
    SCOPED_TRACE(std::to_string(c.n1) + " x " + std::to_string(c.n2));
    a.assign_for_overwrite(1, c.n1, 1, c.n2, 1, 2);
    EXPECT_EQ(a.data(), storage);
    EXPECT_EQ(a.data()[0], 7);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(c.n1 * c.n2 * 2));
    EXPECT_EQ(a.hi1(), c.n1);
    EXPECT_EQ(a.hi2(), c.n2);
    a(c.n1, c.n2, 2) = -3;
    EXPECT_EQ(a.data()[a.size() - 1], -3);
    a(2, 1, 1) = 11;
    EXPECT_EQ(a.data()[1], 11);
    a.data()[1] = 7;
  }
  a.assign_for_overwrite(1, 40, 1, 20, 1, 2);  // past the storage
  EXPECT_EQ(a.size(), 1600U);
  EXPECT_EQ(a.capacity(), 1600U);
  a(40, 20, 2) = 5;
  EXPECT_EQ(a.data()[1599], 5);
  // A fill still reaches every element.
  a.assign(1, 40, 1, 20, 1, 2, 9);
  EXPECT_EQ(std::count(a.data(), a.data() + a.size(), 9), 1600);
}

// After keep_freed_memory, a block of up to 32 MiB comes from the heap rather than a mapping of
// its own, and freeing it leaves the heap as large (the next such block takes that memory again);
// a larger block is still mapped on its own. Under the sanitizers the allocator is theirs.
TEST(KeepFreedMemory, BlocksUpTo32MiBComeFromTheHeapAndStayThere) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  vx::keep_freed_memory();
  const std::size_t mapped_before = mallinfo2().hblkhd;
  const std::size_t block = std::size_t{24} << 20;
  auto* p = static_cast<char*>(std::malloc(block));
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, block);
  EXPECT_EQ(mallinfo2().hblkhd, mapped_before);
  const std::size_t heap = mallinfo2().arena;
  std::free(p);
  EXPECT_EQ(mallinfo2().arena, heap);
  // Far beyond any free space earlier tests of this process may have left in the heap, which the
  // allocator would hand out without a mapping; never touched, so it costs no memory.
  auto* q = static_cast<char*>(std::malloc(std::size_t{1} << 30));
  ASSERT_NE(q, nullptr);
  EXPECT_GT(mallinfo2().hblkhd, mapped_before);
  std::free(q);
#else
  GTEST_SKIP() << "not the system's allocator";
#endif
}

// A mapped block is a mapping of its own, filled with zeros, whatever keep_freed_memory says of
// the heap, and freeing it gives its pages back: the address is no longer mapped.
TEST(MappedAllocator, BlocksAreMappingsOfTheirOwnAndGoBackWhenFreed) {
  vx::keep_freed_memory();
  const long page = ::sysconf(_SC_PAGESIZE);
  std::uintptr_t at = 0;
  {
    std::vector<std::uint64_t, vx::MappedAllocator<std::uint64_t>> v(300000);
    at = reinterpret_cast<std::uintptr_t>(v.data());
    EXPECT_EQ(at % static_cast<std::uintptr_t>(page), 0u);
    EXPECT_EQ(std::count(v.begin(), v.end(), 0u), 300000);
    unsigned char in = 0;
    EXPECT_EQ(::mincore(v.data(), static_cast<std::size_t>(page), &in), 0);
  }
  unsigned char in = 0;
  EXPECT_EQ(::mincore(reinterpret_cast<void*>(at), static_cast<std::size_t>(page), &in), -1);
  EXPECT_EQ(errno, ENOMEM);
}

namespace {
// The flags the system holds for the mapping that contains `p` ("VmFlags" of /proc/self/smaps),
// or an empty string where it names none.
[[maybe_unused]] std::string mapping_flags(const void* p) {
  std::FILE* f = std::fopen("/proc/self/smaps", "r");
  if (f == nullptr) return "";
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  std::string flags;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line, "%lx-%lx ", &lo, &hi) == 2) {
      inside = at >= lo && at < hi;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      flags = line + 8;
      break;
    }
  }
  std::fclose(f);
  return flags;
}
}  // namespace

// Blocks of 2 MiB or more are advised for huge pages ("hg" among the mapping's flags) unless a
// program has said otherwise; advice taken back holds for the blocks taken after it. Each block
// is larger than any the heap hands out, so it is a mapping of its own, and never touched.
TEST(BigAllocator, HugePagesAreAdvisedUnlessAProgramSaysOtherwise) {
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
  const std::size_t n = std::size_t{64} << 20;
  {
    // A system without huge pages refuses the advice, and marks nothing.
    void* probe = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const int refused = ::madvise(probe, n, MADV_HUGEPAGE);
    ::munmap(probe, n);
    if (refused != 0) GTEST_SKIP() << "the system takes no advice for huge pages";
  }
  vx::BigAllocator<char> alloc;
  for (const bool advised : {true, false, true}) {
    vx::advise_huge_pages(advised);
    char* p = alloc.allocate(n);
    const std::string flags = mapping_flags(p);
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.find(" hg") != std::string::npos, advised) << flags;
    alloc.deallocate(p, n);
  }
#else
  GTEST_SKIP() << "no /proc/self/smaps, or not the system's allocator";
#endif
}
