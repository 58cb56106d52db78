/*
 * Checks the in-place ascending sorts: hpsort for integers, hpsort_real for doubles and qsort for
 * group records, which pair a float key with an order number. Each takes the number of leading
 * elements to sort and leaves the rest alone. The group tests number the records from 1 in input
 * order, so after sorting, the order fields tell where each record came from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "vexmoor/core/sort.hpp"

using namespace vx::core;

namespace {

TEST(HeapSort, SmallTables) {
  struct Case {
    std::vector<std::int64_t> in, out;
  };
  const Case cases[] = {
      {{}, {}},
      {{7}, {7}},
      {{2, 1}, {1, 2}},
      {{1, 2}, {1, 2}},
      {{5, 3, 9, 3, 1}, {1, 3, 3, 5, 9}},
      {{4, 4, 4}, {4, 4, 4}},
      {{INT64_MAX, -1, INT64_MIN, 0}, {INT64_MIN, -1, 0, INT64_MAX}},
  };
  for (const auto& c : cases) {
    auto v = c.in;
    hpsort(static_cast<std::int64_t>(v.size()), v);
    EXPECT_EQ(v, c.out);
  }
}

TEST(HeapSort, SortsOnlyTheFirstNElements) {
  std::vector<std::int64_t> v{9, 8, 7, 3, 2, 1};
  // Only 9, 8, 7 are reordered; the tail 3, 2, 1 stays behind them although its values are
  // smaller.
  hpsort(3, v);
  EXPECT_EQ(v, (std::vector<std::int64_t>{7, 8, 9, 3, 2, 1}));
  std::vector<double> r{2.5, -1.0, 0.5, -7.0};
  hpsort_real(1, r);
  EXPECT_EQ(r, (std::vector<double>{2.5, -1.0, 0.5, -7.0}));
}

TEST(HeapSort, AgreesWithStandardSortOnRandomArrays) {
  std::mt19937_64 gen(7);
  for (std::size_t n : {2u, 3u, 10u, 101u, 1000u}) {
    std::vector<std::int64_t> v(n);
    std::vector<double> r(n);
    for (std::size_t i = 0; i < n; ++i) {
      v[i] = static_cast<std::int64_t>(gen() % 50) - 25;  // many ties, negatives
      // The cast to signed comes before the subtraction, because an unsigned remainder below 20
      // would wrap around. The keys run from -5 to 5 in steps of 0.25.
      r[i] = static_cast<double>(static_cast<std::int64_t>(gen() % 41) - 20) / 4.0;
      if (i % 7 == 0) r[i] = (i % 14 == 0) ? 0.0 : -0.0;
    }
    auto v_want = v;
    auto r_want = r;
    std::sort(v_want.begin(), v_want.end());
    std::sort(r_want.begin(), r_want.end());
    hpsort(static_cast<std::int64_t>(n), v);
    hpsort_real(static_cast<std::int64_t>(n), r);
    EXPECT_EQ(v, v_want) << n;
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(r[i] == r_want[i]) << n << " " << i;  // -0 == +0
  }
}

std::vector<std::int64_t> orders(const std::vector<group>& a) {
  std::vector<std::int64_t> o;
  for (const auto& g : a) o.push_back(g.order);
  return o;
}

TEST(GroupSort, OrdersGiveTheSortedPermutation) {
  std::vector<group> a{{1, 0.5f}, {2, 0.1f}, {3, 0.3f}};
  // This resolves to the sort in vx::core; the C library function of the same name takes four
  // arguments.
  qsort(a, 3);
  EXPECT_EQ(orders(a), (std::vector<std::int64_t>{2, 3, 1}));
  EXPECT_EQ(a[0].value, 0.1f);
  EXPECT_EQ(a[2].value, 0.5f);

  std::vector<group> two{{1, 2.0f}, {2, -2.0f}};
  qsort(two, 2);
  EXPECT_EQ(orders(two), (std::vector<std::int64_t>{2, 1}));

  std::vector<group> one{{4, 1.0f}, {3, 0.0f}};
  qsort(one, 1);
  EXPECT_EQ(orders(one), (std::vector<std::int64_t>{4, 3}));
}

TEST(GroupSort, RandomKeysStayWithTheirOrderNumbers) {
  std::mt19937 gen(11);
  std::vector<group> a(5000);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The keys are multiples of 0.25 from -30 to 44.75, which a float holds exactly; 5000 records
    // over 300 possible keys guarantee ties.
    a[i] = {static_cast<std::int64_t>(i + 1), static_cast<float>(gen() % 300) * 0.25f - 30.0f};
  }
  const auto input = a;
  qsort(a, static_cast<std::int64_t>(a.size()));
  for (std::size_t i = 1; i < a.size(); ++i) ASSERT_LE(a[i - 1].value, a[i].value);
  // The order number leads back to the input record, so a key separated from its number is caught
  // here.
  for (const auto& g : a) ASSERT_EQ(g.value, input[static_cast<std::size_t>(g.order - 1)].value);
  auto o = orders(a);
  std::sort(o.begin(), o.end());
  // Finding each number from 1 to n once rules out lost or duplicated records, which the two
  // checks above could miss.
  for (std::size_t i = 0; i < o.size(); ++i) ASSERT_EQ(o[i], static_cast<std::int64_t>(i + 1));
}

TEST(GroupSort, TiesKeepInputOrderAndManyEqualKeysAreFine) {
  std::vector<group> a(200000);
  // One key repeated 200000 times is the worst case for a simple quicksort, in depth or in time.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = {static_cast<std::int64_t>(i + 1), 1.5f};
  qsort(a, static_cast<std::int64_t>(a.size()));
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i].order, static_cast<std::int64_t>(i + 1));

  std::vector<group> b{{1, 2.0f}, {2, 1.0f}, {3, 2.0f}, {4, 1.0f}};
  qsort(b, 4);
  // Both records with key 1 come first, as 2 then 4, followed by those with key 2, as 1 then 3.
  EXPECT_EQ(orders(b), (std::vector<std::int64_t>{2, 4, 1, 3}));
}

TEST(GroupSort, NanKeysGoLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<group> a{{1, nan}, {2, 3.0f}, {3, -1.0f}, {4, nan}, {5, 0.0f}};
  qsort(a, 5);
  // NaN compares false with everything, so a plain less-than gives it no place; here both go to
  // the end and keep their input order, 1 before 4.
  EXPECT_EQ(orders(a), (std::vector<std::int64_t>{3, 5, 2, 1, 4}));
}

}  // namespace
