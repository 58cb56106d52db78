// The shared generator at both widths. The simulator's 64-bit state and the analysis programs'
// 32-bit one must give the same values for every seed both can hold, the most negative 32-bit
// seed included: its magnitude 2^31 is 1 modulo 2^31 - 1, which the 64-bit state reaches by
// arithmetic and the 32-bit one by rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/shuffledstream.hpp"

namespace {

TEST(ShuffledStream, BothWidthsGiveTheSameValuesForEvery32BitSeed) {
  for (std::int32_t seed : {-1, -2, -12345, -2147483646, -2147483647, std::numeric_limits<std::int32_t>::min(), 0,
                            5, 2147483647}) {
    vx::ShuffledStream<std::int32_t> narrow;
    vx::ShuffledStream<std::int64_t> wide;
    std::int32_t n = seed;
    std::int64_t w = seed;
    std::vector<std::int32_t> on(7);
    std::vector<std::int64_t> ow(7);
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(narrow.ran1(n), wide.ran1(w)) << seed << " draw " << i;
      ASSERT_EQ(narrow.gasdev(n), wide.gasdev(w)) << seed << " draw " << i;
      narrow.randomorder(n, on);
      wide.randomorder(w, ow);
      for (std::size_t k = 0; k < on.size(); ++k) ASSERT_EQ(on[k], ow[k]) << seed << " draw " << i;
      ASSERT_EQ(n, w) << seed << " draw " << i;
    }
  }
}

// The textbook generator, Schrage's decomposition for every step, as the reference: the streams
// and states of both widths follow it draw for draw, from seeds in range, at its ends, and (64
// bits) far beyond the modulus; and every state in range moves to 16807 times itself modulo
// 2^31 - 1, computed in 128 bits.
template <class Int>
struct Reference {
  Int iv[33] = {}, iy = 0;
  static void step(Int& x) {
    const Int k = x / 127773;
    x = 16807 * (x - k * 127773) - 2836 * k;
    if (x < 0) x += 2147483647;
  }
  double ran1(Int& idum) {
    if (idum <= 0 || iy == 0) {
      idum = (idum == std::numeric_limits<Int>::min() || -idum <= 0) ? 1 : -idum;
      for (int j = 40; j >= 1; --j) {
        step(idum);
        if (j <= 32) iv[j] = idum;
      }
      iy = iv[1];
    }
    step(idum);
    const Int j = 1 + iy / (1 + (2147483647 - 1) / 32);
    iy = iv[j];
    iv[j] = idum;
    const double u = static_cast<double>(1.0f / 2147483647.0f) * static_cast<double>(iy);
    const double top = 1.0 - static_cast<double>(1.2e-7f);
    return u < top ? u : top;
  }
};

template <class Int>
void follows_reference(Int seed) {
  SCOPED_TRACE(static_cast<long long>(seed));
  vx::ShuffledStream<Int> s;
  Reference<Int> r;
  Int a = seed, b = seed;
  for (int i = 0; i < 100000; ++i) {
    const Int before = a;
    ASSERT_EQ(s.ran1(a), r.ran1(b)) << "draw " << i;
    ASSERT_EQ(a, b) << "draw " << i;
    if (before > 0 && before < 2147483647 && i > 0) {
      ASSERT_EQ(static_cast<__int128>(a), static_cast<__int128>(before) * 16807 % 2147483647) << "draw " << i;
    }
  }
}

TEST(ShuffledStream, StatesAndUniformsFollowTheTextbookGenerator) {
  for (std::int32_t seed : {-1, -2, -16807, -127773, -2147483646, -2147483647, std::numeric_limits<std::int32_t>::min(),
                            0, 1, 2147483646, 2147483647})
    follows_reference<std::int32_t>(seed);
  for (std::int64_t seed : {std::int64_t{-1}, std::int64_t{-2147483647}, std::int64_t{-2147483648}, std::int64_t{-4294967294},
                            std::int64_t{-4294967296}, std::int64_t{-9007199254740993}, std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::min() + 1, std::numeric_limits<std::int64_t>::max(), std::int64_t{0},
                            std::int64_t{2147483648}})
    follows_reference<std::int64_t>(seed);
}

TEST(ShuffledStream, MostNegativeSeedRunsLikeMinusOneAtBothWidths) {
  vx::ShuffledStream<std::int32_t> a, b;
  std::int32_t ia = std::numeric_limits<std::int32_t>::min(), ib = -1;
  vx::ShuffledStream<std::int64_t> c, d;
  std::int64_t ic = std::numeric_limits<std::int64_t>::min(), id = -1;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(a.ran1(ia), b.ran1(ib)) << i;
    ASSERT_EQ(c.ran1(ic), d.ran1(id)) << i;
  }
  EXPECT_EQ(ia, ib);
  EXPECT_EQ(ic, id);
}

TEST(ShuffledStream, UniformsStayInsideTheOpenInterval) {
  // 1/IM and 1 - 1.2e-7, both rounded to single precision: 2^-31 and 1 - 8444249 * 2^-46.
  vx::ShuffledStream<std::int32_t> g;
  std::int32_t idum = -3;
  double lo = 1.0, hi = 0.0;
  for (int i = 0; i < 200000; ++i) {
    const double u = g.ran1(idum);
    ASSERT_EQ(std::ldexp(u, 31), std::floor(std::ldexp(u, 31))) << "a multiple of 2^-31: " << u;
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  EXPECT_GE(lo, std::ldexp(1.0, -31));
  EXPECT_LE(hi, 1.0 - 8444249.0 * std::ldexp(1.0, -46));
  EXPECT_GT(hi, 0.9999);
  EXPECT_LT(lo, 1e-4);
}

// The batched Bernoulli walk against ran1 called in the loop it replaces: the same index, the same
// state and the same later draws, from a state that rebuilds the table and from one mid-stream, at
// both widths, with probabilities of 0, 1, not a number, and long runs of small ones.
template <class Int>
void walks_like_ran1(Int seed) {
  SCOPED_TRACE(static_cast<long long>(seed));
  std::vector<double> p(5000, 0.002);
  p[7] = 0.0;
  p[8] = 1.0;
  p[9] = std::nan("");
  p[4000] = 0.0;
  vx::ShuffledStream<Int> batched, single;
  Int a = seed, b = seed;
  int found = 0;
  for (int pass = 0; pass < 40; ++pass) {
    for (std::size_t k = pass % 2 == 0 ? 0 : 3000;; ++k) {
      std::size_t want = k;
      while (want < p.size() && single.ran1(b) > p[want]) ++want;
      const std::size_t got = batched.first_not_above(a, p, k);
      ASSERT_EQ(got, want) << "pass " << pass << " from " << k;
      ASSERT_EQ(a, b) << "pass " << pass << " from " << k;
      if (got == p.size()) break;
      ++found;
      k = got;
    }
    ASSERT_EQ(batched.ran1(a), single.ran1(b)) << "pass " << pass;
    // Every other pass starts from a state that rebuilds the table.
    if (pass % 2 == 1) a = b = static_cast<Int>(-(pass + 2));
  }
  // Blocks 8 and 9 in the 20 passes from block 0, and some ten blocks of 0.002 in every pass.
  EXPECT_GT(found, 40 * 3);
  EXPECT_EQ(batched.first_not_above(a, p, p.size()), p.size());
  EXPECT_EQ(a, b);  // past the end: nothing drawn
}

TEST(ShuffledStream, FirstNotAboveDrawsAsRan1InItsLoop) {
  walks_like_ran1<std::int32_t>(-1);
  walks_like_ran1<std::int32_t>(0);
  walks_like_ran1<std::int64_t>(-987654321);
  walks_like_ran1<std::int64_t>(std::numeric_limits<std::int64_t>::max());
}

TEST(SwitchingGamma, RefusesShapesBelowTheSpacingOfDoublesAboveOne) {
  static_assert(vx::SwitchingGamma::kEps52 == std::numeric_limits<double>::epsilon());
  vx::SwitchingGamma k;
  EXPECT_TRUE(k.setup(0.5));
  const double c = k.c, uf = k.uf, d = k.d;
  EXPECT_EQ(c, 2.0);
  EXPECT_DOUBLE_EQ(d, 0.5 * std::log(0.5));
  EXPECT_DOUBLE_EQ(k.p, 0.5 / (0.5 + 0.5 * std::exp(-0.5)));

  EXPECT_FALSE(k.setup(1e-17));
  // The shape's a and p are taken, the rest is left as it was.
  EXPECT_EQ(k.a, 1.0 - 1e-17);
  EXPECT_EQ(k.c, c);
  EXPECT_EQ(k.uf, uf);
  EXPECT_EQ(k.d, d);

  EXPECT_TRUE(k.setup(std::numeric_limits<double>::epsilon()));
  EXPECT_TRUE(std::isfinite(k.uf));
  EXPECT_GT(k.uf, 0.0);
}

TEST(SwitchingGamma, UniformsAtOrBelowTheFloorGiveZeroWithoutASecondDraw) {
  vx::SwitchingGamma k;
  ASSERT_TRUE(k.setup(0.01));
  int draws = 0;
  const double x = k.draw([&] {
    ++draws;
    return k.uf;
  });
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(draws, 1);
}

}  // namespace
