/*
 * Checks the sample moments, the Pearson correlation and the Cholesky factorisation against values
 * worked out by hand. Moments and correlation take the number of values as an argument beside the
 * data, and too small a count stops the run in the former but gives 0 in the latter. The
 * factorisation works in place, so its tests look at what was overwritten as well as at what must
 * stay, after success and after failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "common/stop.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/core/numerics.hpp"

using namespace vx::core;

namespace {

// The deviations are -1.5, -0.5, 0.5 and 1.5. Their absolute values sum to 4, giving 4/4 = 1 for
// adev, and their squares sum to 5, giving 5/3 for var, which divides by n - 1. The fourth powers
// sum to 10.25, so curt is 10.25 / (4 * 25/9) - 3 = -2.0775.
TEST(Moments, OneToFour) {
  const std::vector<double> d{1, 2, 3, 4};
  const auto m = moment(d, 4);
  EXPECT_EQ(m.ave, 2.5);
  EXPECT_EQ(m.adev, 1.0);
  EXPECT_EQ(m.var, 1.6666666666666667);
  EXPECT_EQ(m.sdev, 1.2909944487358056);
  EXPECT_EQ(m.skew, 0.0);
  EXPECT_DOUBLE_EQ(m.curt, -2.0775);

  const std::vector<float> f{1, 2, 3, 4};
  const auto r = momentr4(f, 4);
  EXPECT_EQ(r.ave, 2.5f);
  EXPECT_EQ(r.adev, 1.0f);
  EXPECT_FLOAT_EQ(r.var, 5.0f / 3.0f);
  EXPECT_FLOAT_EQ(r.sdev, std::sqrt(5.0f / 3.0f));
  EXPECT_EQ(r.skew, 0.0f);
  EXPECT_FLOAT_EQ(r.curt, -2.0775f);
}

TEST(Moments, SkewedSampleAgainstHandValues) {
  // 0, 0, 0, 4: mean 1, deviations -1,-1,-1,3; |dev| sum 6; squares 12; cubes 24; fourth powers 84.
  const std::vector<double> d{0, 0, 0, 4, 99};
  // The count is 4 although the vector holds five values; reading the 99 would upset every result
  // below.
  const auto m = moment(d, 4);
  EXPECT_EQ(m.ave, 1.0);
  EXPECT_EQ(m.adev, 1.5);
  EXPECT_EQ(m.var, 4.0);
  EXPECT_EQ(m.sdev, 2.0);
  EXPECT_DOUBLE_EQ(m.skew, 24.0 / (4.0 * 8.0));
  EXPECT_DOUBLE_EQ(m.curt, 84.0 / (4.0 * 16.0) - 3.0);
}

// With zero variance, skew and curt would be 0/0. They are expected to stay at their plain sums of
// 0, without the 3 being subtracted from curt.
TEST(Moments, ConstantSampleKeepsPlainSums) {
  const std::vector<double> d(6, 3.25);
  const auto m = moment(d, 6);
  EXPECT_EQ(m.ave, 3.25);
  EXPECT_EQ(m.var, 0.0);
  EXPECT_EQ(m.sdev, 0.0);
  EXPECT_EQ(m.skew, 0.0);
  EXPECT_EQ(m.curt, 0.0);
}

// The count argument decides, not the vector's size, and a negative count stops like 0 or 1. The
// two precisions stop with different codes and no text.
TEST(Moments, FewerThanTwoValuesStop) {
  const std::vector<double> d{1.0};
  const std::vector<float> f{1.0f};
  struct Case {
    std::function<void()> call;
    std::int64_t code;
  };
  const Case cases[] = {
      {[&] { moment(d, 1); }, 110003},
      {[&] { moment(d, 0); }, 110003},
      {[&] { momentr4(f, 1); }, 140001},
      {[&] { momentr4(f, -3); }, 140001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(vxtest::expect_stop(c.call, {.code = c.code}).text(), "");
  }
}

// In the first row the deviations are -2..2 and -2, 0, 1, 0, 1, with cross products summing to 6
// and squares to 10 and 6, hence 6/sqrt(60). A constant, single or empty sample has no spread to
// divide by and gives 0 rather than NaN.
TEST(Pearson, Table) {
  struct Case {
    std::vector<double> x, y;
    double r;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, {2, 4, 5, 4, 5}, 6.0 / std::sqrt(60.0)},
      {{1, 2, 3, 4}, {4, 7, 10, 13}, 1.0},
      {{1, 2, 3, 4}, {-2, -4, -6, -8}, -1.0},
      {{1, 2, 3, 4}, {5, 5, 5, 5}, 0.0},
      {{7}, {3}, 0.0},
      {{}, {}, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(pearsn(c.x, c.y, static_cast<std::int64_t>(c.x.size())), c.r, 1e-15) << c.x.size();
  }
}

TEST(Cholesky, TwoByTwo) {
  std::vector<double> a{4, 2, 2, 3};  // by columns
  std::vector<double> p(2);
  // False means success. The first pivot is sqrt(4) = 2, the element below it 2/2 = 1, and the
  // second pivot sqrt(3 - 1*1) = sqrt(2).
  EXPECT_FALSE(choldc(a, 2, 2, p));
  EXPECT_EQ(p[0], 2.0);
  EXPECT_EQ(p[1], std::sqrt(2.0));
  EXPECT_EQ(a[0], 2.0);              // (1,1)
  EXPECT_EQ(a[1], 1.0);              // (2,1)
  EXPECT_EQ(a[2], 2.0);              // (1,2) keeps the input
  EXPECT_EQ(a[3], std::sqrt(2.0));   // (2,2)
}

TEST(Cholesky, FactorReproducesTheMatrixWithLeadingDimension) {
  // A = M M^T for a lower-triangular M with positive diagonal; stored 3x3 inside leading dimension 4.
  const double M[3][3] = {{2, 0, 0}, {-1, 3, 0}, {0.5, 1.5, 1}};
  double A[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      A[i][j] = 0;
      for (int k = 0; k < 3; ++k) A[i][j] += M[i][k] * M[j][k];
    }
  const std::int64_t np = 4;
  // Columns start np = 4 elements apart while the matrix has 3 rows, so the fourth element of each
  // column is padding. The -77 there would reveal code that steps by n or writes past row n.
  std::vector<double> a(static_cast<std::size_t>(np * 3), -77.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[static_cast<std::size_t>(j * np + i)] = A[i][j];
  std::vector<double> p(3);
  ASSERT_FALSE(choldc(a, 3, np, p));
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(p[static_cast<std::size_t>(i)], M[i][i]);
    for (int j = 0; j <= i; ++j) EXPECT_NEAR(a[static_cast<std::size_t>(j * np + i)], M[i][j], 1e-14) << i << j;
    for (int j = i + 1; j < 3; ++j) EXPECT_EQ(a[static_cast<std::size_t>(j * np + i)], A[i][j]);
    EXPECT_EQ(a[static_cast<std::size_t>(i * np + 3)], -77.0);  // padding row untouched
  }

  // The same matrix goes through the overload for arrays indexed from 1, which is given no sizes
  // or leading dimension.
  vx::Array2<double> b(1, 3, 1, 3);
  vx::Array1<double> q(1, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b(i + 1, j + 1) = A[i][j];
  ASSERT_FALSE(choldc(b, q));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j) EXPECT_NEAR(b(i + 1, j + 1), M[i][j], 1e-14);
}

TEST(Cholesky, NotPositiveDefiniteStopsAtTheFailingPivot) {
  for (double d11 : {0.0, -1.0}) {
    std::vector<double> a{d11, 1, 1, 5};
    const auto before = a;
    std::vector<double> p{-9, -9};
    EXPECT_TRUE(choldc(a, 2, 2, p));
    // A first pivot that is not positive is refused before anything is written, so both the matrix
    // and p come back unchanged.
    EXPECT_EQ(a, before);
    EXPECT_EQ(p[0], -9.0);
  }
  // First pivot 4 passes, second 1 - 2*2 < 0 fails: column 1 of L written, diagonal untouched.
  std::vector<double> a{4, 4, 4, 1};
  std::vector<double> p{-9, -9};
  EXPECT_TRUE(choldc(a, 2, 2, p));
  EXPECT_EQ(p[0], 2.0);
  EXPECT_EQ(p[1], -9.0);
  // Element (2,1) became 4/2 = 2 before the failure, yet (1,1) still holds the input 4. The
  // diagonal of the factor reaches the matrix only on success, so a failed call leaves it partly
  // overwritten.
  EXPECT_EQ(a, (std::vector<double>{4, 2, 4, 1}));
}

// The lower factor exists for a positive-definite matrix, [[4, 2], [2, 10]] = [[2, 0], [1, 3]] times
// its transpose; not for a matrix with a pivot that is not positive, nor for one whose factor would
// hold a NaN (which passes the positivity test) or an infinity.
TEST(Cholesky, LowerFactorExistsOnlyWhenItIsAllFiniteNumbers) {
  const double nan = std::nan("");
  const double inf = INFINITY;
  struct Case {
    const char* name;
    double a11, a21, a22;
    bool exists;
  };
  const Case cases[] = {
      {"positive definite", 4, 2, 10, true},   {"singular", 1, 1, 1, false},      {"negative pivot", -1, 0, 1, false},
      {"NaN pivot", nan, 0, 1, false},          {"NaN off the diagonal", 4, nan, 10, false},
      {"infinite pivot", inf, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vx::Array2<double> a(1, 2, 1, 2);
    a(1, 1) = c.a11;
    a(1, 2) = a(2, 1) = c.a21;
    a(2, 2) = c.a22;
    // The result has the opposite sense to choldc: true means that the factor exists. What the
    // matrix holds after false is not checked, so callers should not rely on it.
    EXPECT_EQ(lower_factor(a), c.exists);
    if (!c.exists) continue;
    EXPECT_EQ(a(1, 1), 2.0);
    EXPECT_EQ(a(2, 1), 1.0);
    EXPECT_EQ(a(2, 2), 3.0);
  }
}

}  // namespace
