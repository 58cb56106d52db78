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

TEST(Array3, UpperBoundBelowLowerGivesAnEmptyArray) {
  vx::Array3<double> a(1, 0, 1, 5, 1, 2);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_FALSE(a.allocated());
  EXPECT_EQ(a.hi1(), 0);
}

}  // namespace
