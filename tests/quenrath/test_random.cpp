/*
 * Checks Rng's draws and the statistics moment_r4 and pearson_r4 against known values, theory and
 * sums worked by hand. The generator's state is the public idum: a negative value makes the next
 * draw rebuild the stream, and the draws leave it positive so that later calls run on. Two tests
 * start a pair of generators from one seed and compare them, to see whether old state leaks
 * through a restart and how many uniforms a permutation uses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "quenrath/random.hpp"
#include "quenrath/results.hpp"
#include "tests/support/expect_stop.hpp"

using vx::quenrath::Rng;

namespace {

TEST(QuenrathRng, UniformsFromAFreshStreamMatchTheGeneratorsKnownValues) {
  for (std::int32_t seed : {-1, 0, 1, 12345}) {
    // A non-negative state on the first call seeds the table from 1, like -1.
    Rng r(seed);
    EXPECT_NEAR(r.ran1(), 0.4159993567, 5e-11) << seed;
    EXPECT_NEAR(r.ran1(), 0.0919648907, 5e-11) << seed;
    EXPECT_NEAR(r.ran1(), 0.7564104856, 5e-11) << seed;
    EXPECT_GT(r.idum, 0);
  }
}

TEST(QuenrathRng, NormalsAndPermutationsFromMinusOneMatchKnownValues) {
  Rng r(-1);
  // Normals are made in pairs: the second and fourth values are the spares kept by the calls
  // before them.
  for (double w : {-0.8368538020720964, -0.17227992434524328, 0.18711744718164502, 1.615439850944983})
    EXPECT_DOUBLE_EQ(r.gasdev(), w);
  Rng s(-1);
  std::vector<std::int32_t> order(10);
  s.random_order(order);
  EXPECT_EQ(order, (std::vector<std::int32_t>{8, 10, 9, 3, 2, 6, 4, 7, 1, 5}));
}

TEST(QuenrathRng, NegativeStateDropsTheSpareNormalAndRestartsTheStream) {
  Rng a(-7);
  a.gasdev();  // leaves a spare
  a.idum = -7;
  Rng b(-7);
  // Had the spare survived, a would return the second normal of its old pair while b returns the
  // first of a new one.
  EXPECT_EQ(a.gasdev(), b.gasdev());
}

TEST(QuenrathRng, PermutationOfTwoSwapsExactlyWhenTheUniformIsBelowOneHalf) {
  for (std::int32_t seed = -1; seed >= -40; --seed) {
    Rng u(seed), r(seed);
    const double x = u.ran1();
    std::vector<std::int32_t> order(2);
    r.random_order(order);
    EXPECT_EQ(order[0] == 2, x < 0.5) << seed;
    EXPECT_EQ(r.ran1(), u.ran1()) << "one uniform per permutation of two";
  }
}

TEST(QuenrathRng, GammaMomentsMatchTheDistribution) {
  struct Case {
    double shape, scale;
  };
  for (const Case c : {Case{2.006, 2.0}, Case{48.0, 2.0}, Case{0.4, 3.0}}) {
    Rng r(-99);
    const int n = 40000;
    double s = 0.0, ss = 0.0;
    for (int i = 0; i < n; ++i) {
      const double x = r.random_gamma(c.shape, c.scale, true);
      ASSERT_GE(x, 0.0);
      s += x;
      ss += x * x;
    }
    const double mean = s / n, var = ss / n - mean * mean;
    const double want_mean = c.shape * c.scale, want_var = c.shape * c.scale * c.scale;
    // Four standard errors are allowed: shape 2.006 and scale 2 give a variance of 8.024, so the
    // mean may miss 4.012 by 4 * sqrt(8.024 / 40000), about 0.057.
    EXPECT_NEAR(mean, want_mean, 4.0 * std::sqrt(want_var / n)) << c.shape;
    // The sampling error of a variance grows with the excess kurtosis, 6 / shape.
    EXPECT_NEAR(var, want_var, 4.0 * std::sqrt((6.0 / c.shape + 2.0) / n) * want_var) << c.shape;
  }
}

TEST(QuenrathRng, GammaShapesItCannotDrawEndTheRunWithItsMessage) {
  struct Case {
    double shape;
    const char* message;
  };
  for (const Case c :
       {Case{0.0, "SHAPE PARAMETER VALUE MUST BE POSITIVE"},
        Case{-1.0, "SHAPE PARAMETER VALUE MUST BE POSITIVE"},
        Case{1.0, "IMPERMISSIBLE SHAPE PARAMETER VALUE"}, Case{1e-17, "SHAPE PARAMETER VALUE TOO SMALL"}}) {
    Rng r(-1);
    SCOPED_TRACE(testing::Message() << "shape " << c.shape);
    const auto s = vxtest::expect_stop([&] { r.random_gamma(c.shape, 2.0, true); }, {.text_contains = {c.message}});
    EXPECT_NE(s.exit_status(), 0);
  }
}

TEST(QuenrathMoments, FourValues) {
  const std::vector<float> v = {1, 2, 3, 4};
  const auto m = vx::quenrath::moment_r4(v);
  EXPECT_FLOAT_EQ(m.ave, 2.5f);
  EXPECT_FLOAT_EQ(m.adev, 1.0f);
  // The deviations are 1.5 and 0.5 on either side of the mean; their squares sum to 5, divided by
  // n - 1 = 3.
  EXPECT_FLOAT_EQ(m.var, 5.0f / 3.0f);
  EXPECT_FLOAT_EQ(m.sdev, std::sqrt(5.0f / 3.0f));
  EXPECT_FLOAT_EQ(m.skew, 0.0f);
  // The fourth powers sum to 10.25, and 10.25 / (4 * (5/3)^2) - 3 = -2.0775.
  EXPECT_NEAR(m.curt, -2.0775f, 1e-4f);
  // A single value leaves n - 1 at zero, so the call must stop.
  const std::vector<float> one = {3};
  EXPECT_THROW(vx::quenrath::moment_r4(one), vx::Stop);
}

TEST(QuenrathCorrelation, AgreesWithTheDefinition) {
  const std::vector<float> x = {1, 2, 3, 4, 5}, y = {2, 1, 4, 3, 6}, flat = {3, 3, 3, 3, 3};
  // By hand: sxy = 10, sxx = 10, syy = 14.8.
  EXPECT_NEAR(vx::quenrath::pearson_r4(x, y), 10.0 / std::sqrt(10.0 * 14.8), 1e-6);
  EXPECT_NEAR(vx::quenrath::pearson_r4(x, x), 1.0, 1e-6);
  // Without spread the quotient would be 0 / 0; the answer expected is 0.
  EXPECT_EQ(vx::quenrath::pearson_r4(flat, y), 0.0f);
  EXPECT_EQ(vx::quenrath::pearson_r4({}, {}), 0.0f);
}

}  // namespace
