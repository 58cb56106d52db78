#include <gtest/gtest.h>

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
