/*
 * Checks the random deviates built on the run's stream, and the complex gamma function and rexp.
 * The deviates are tested by their sample moments and, more strictly, with a twin stream of the
 * same seed or a copied stream: if both give the same next value afterwards, the call used exactly
 * the expected draws. The set-up of a deviate is kept in the stream object, so the order of calls
 * with first true and false matters. The gamma function is held against the standard library,
 * closed forms and identities.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/core/rng.hpp"
#include "vexmoor/core/variates.hpp"

using namespace vx::core;
using cd = std::complex<double>;

namespace {

// Sample mean and variance of n draws, checked against the theory within 4 standard errors. The
// standard error of the sample variance is sigma^2 sqrt((excess kurtosis + 2) / n).
struct Theory {
  double mean, var, excess_kurtosis;
};

// The draws are stored so that a second pass can sum squares about the finished mean. For ran1,
// with variance 1/12, the mean may be off by 4 sqrt(1/12 / 100000), about 0.0037, and the variance
// by about 0.00094.
void expect_moments(const std::function<double()>& draw, const Theory& t, const std::string& what) {
  constexpr int n = 100000;
  std::vector<double> x(n);
  double sum = 0.0;
  for (auto& v : x) {
    v = draw();
    sum += v;
  }
  const double mean = sum / n;
  double ss = 0.0;
  for (double v : x) ss += (v - mean) * (v - mean);
  // Dividing by n - 1 makes up for measuring the deviations from the sample's own mean.
  const double var = ss / (n - 1);
  EXPECT_NEAR(mean, t.mean, 4.0 * std::sqrt(t.var / n)) << what;
  EXPECT_NEAR(var, t.var, 4.0 * t.var * std::sqrt((t.excess_kurtosis + 2.0) / n)) << what;
}

// s is the shape and b the scale: 2.5 and 1.5 give mean 3.75, variance 5.625 and excess kurtosis
// 2.4.
Theory gamma_theory(double s, double b) { return {s * b, s * b * b, 6.0 / s}; }

// For shapes 2 and 5, ab is 7: the mean is 2/7, the variance 10 / (49 * 8), about 0.0255, and the
// excess kurtosis -0.12.
Theory beta_theory(double a, double b) {
  const double ab = a + b;
  return {a / ab, a * b / (ab * ab * (ab + 1.0)),
          6.0 * ((a - b) * (a - b) * (ab + 1.0) - a * b * (ab + 2.0)) / (a * b * (ab + 2.0) * (ab + 3.0))};
}

TEST(Variates, GammaMeanAndVarianceMatchTheory) {
  // The fixed seed makes the sample the same on each run, so the limit of 4 standard errors cannot
  // fail by chance from one run to the next.
  Ran1 rng(-12345);
  struct Case {
    double s, b;
  };
  for (const Case c : {Case{0.05, 4.0}, Case{0.3, 2.0}, Case{1.0, 3.0}, Case{2.5, 1.5}, Case{12.0, 0.5}}) {
    expect_moments([&] { return random_gamma(rng, c.s, c.b, true); }, gamma_theory(c.s, c.b),
                   "gamma shape " + std::to_string(c.s));
  }
}

TEST(Variates, ChiSquareMeanAndVarianceMatchTheory) {
  Ran1 rng(-777);
  // Chi-square with k degrees of freedom is a gamma deviate of shape k/2 and scale 2, so these
  // values cover shapes 0.5, 1 and 2.5.
  for (double k : {1.0, 2.0, 5.0}) {
    expect_moments([&] { return random_chisq(rng, k, true); }, {k, 2.0 * k, 12.0 / k},
                   "chi-square df " + std::to_string(k));
  }
}

TEST(Variates, BetaMeanAndVarianceMatchTheory) {
  Ran1 rng(-4242);
  struct Case {
    double a, b;
  };
  for (const Case c : {Case{2.0, 5.0}, Case{0.5, 0.5}, Case{3.0, 1.2}, Case{0.3, 4.0}, Case{7.0, 0.8}}) {
    expect_moments([&] { return random_beta(rng, c.a, c.b, true); }, beta_theory(c.a, c.b),
                   "beta " + std::to_string(c.a) + "," + std::to_string(c.b));
  }
}

TEST(Variates, UniformAndNormalStreamMoments) {
  Ran1 rng(-99);
  expect_moments([&] { return rng.ran1(); }, {0.5, 1.0 / 12.0, -1.2}, "ran1");
  expect_moments([&] { return rng.gasdev(); }, {0.0, 1.0, 0.0}, "gasdev");
}

TEST(Variates, ShapeOneIsOneExponentialDraw) {
  Ran1 rng(-31), twin(-31);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(random_gamma(rng, 1.0, 3.0, true), 3.0 * -std::log(twin.ran1()));
  // Two degrees of freedom mean shape 1 and scale 2, hence again a single exponential draw.
  EXPECT_EQ(random_chisq(rng, 2.0, true), 2.0 * -std::log(twin.ran1()));
  EXPECT_EQ(random_gamma(rng, 1.0, 3.0, false), 3.0 * -std::log(twin.ran1()));
  // Both streams have now given seven uniforms; an extra or missing draw in one of the calls would
  // put them out of step.
  EXPECT_EQ(rng.ran1(), twin.ran1());
}

// The chi-square call reports the gamma code and text. NaN has to stop as well, although a plain
// test for s <= 0 would let it through.
TEST(Variates, NonPositiveShapesStopBeforeDrawing) {
  struct Case {
    const char* what;
    std::function<void(Ran1&)> call;
    std::int64_t code;
    const char* text;
  };
  const char* gamma_text = " SHAPE PARAMETER VALUE MUST BE POSITIVE\n";
  const char* beta_text = " IMPERMISSIBLE SHAPE PARAMETER VALUE(S)\n";
  const Case cases[] = {
      {"gamma 0", [](Ran1& r) { random_gamma(r, 0.0, 1.0, true); }, 120001, gamma_text},
      {"gamma -1", [](Ran1& r) { random_gamma(r, -1.0, 1.0, false); }, 120001, gamma_text},
      {"chisq 0", [](Ran1& r) { random_chisq(r, 0.0, true); }, 120001, gamma_text},
      {"beta a 0", [](Ran1& r) { random_beta(r, 0.0, 1.0, true); }, 130001, beta_text},
      {"beta b -2", [](Ran1& r) { random_beta(r, 2.0, -2.0, true); }, 130001, beta_text},
      {"gamma NaN", [](Ran1& r) { random_gamma(r, std::nan(""), 1.0, true); }, 120001, gamma_text},
      {"beta NaN", [](Ran1& r) { random_beta(r, 1.0, std::nan(""), true); }, 130001, beta_text},
  };
  for (const auto& c : cases) {
    Ran1 rng(-5), twin(-5);
    const auto s = vxtest::expect_stop([&] { c.call(rng); });
    EXPECT_EQ(s.kind(), vx::StopKind::Code) << c.what;
    EXPECT_EQ(s.code(), c.code) << c.what;
    EXPECT_EQ(s.text(), c.text) << c.what;
    // The twin has drawn nothing, so equal values show that the stop came before the stream was
    // touched.
    EXPECT_EQ(rng.ran1(), twin.ran1()) << c.what;
  }
}

TEST(Variates, TinyShapeStopsWithItsValue) {
  Ran1 rng(-5), twin(-5);
  const auto s = vxtest::expect_stop([&] { random_gamma(rng, 1e-17, 1.0, true); }, {.code = 120003});
  const std::string head = " SHAPE PARAMETER VALUE TOO SMALL\n";
  // This has to be fatal, because taking the rest of a text shorter than the heading would throw.
  ASSERT_EQ(s.text().substr(0, head.size()), head);
  const std::string value_line = s.text().substr(head.size());
  ASSERT_FALSE(value_line.empty());
  EXPECT_EQ(value_line.back(), '\n');
  EXPECT_EQ(value_line.find('\n'), value_line.size() - 1);
  // The printed value must carry enough digits to read back as exactly 1e-17.
  EXPECT_EQ(vx::parse_f64(vx::trim(value_line.substr(0, value_line.size() - 1))), 1e-17);
  EXPECT_EQ(rng.ran1(), twin.ran1());

  // 2^-52, about 2.2e-16, is still accepted. Such a tiny shape may give 0, but not a negative or
  // infinite value.
  const double eps = std::ldexp(1.0, -52);
  for (int i = 0; i < 100; ++i) {
    const double g = random_gamma(rng, eps, 1.0, true);
    EXPECT_TRUE(g >= 0.0 && std::isfinite(g));
  }
}

TEST(Variates, SmallShapeZeroTakesOneUniform) {
  // For shape s < 1 the deviate is 0 when an attempt's first uniform does not exceed
  // uf = p (2^-52 / a)^s, with a = 1 - s and p = a / (a + s e^-a); that attempt draws nothing else.
  const double s = 0.02, a = 1.0 - s;
  const double p = a / (a + s * std::exp(-a));
  // With s = 0.02, p is about 0.992 and uf about 0.48, so close to half of the calls end at once
  // with 0.
  const double uf = p * std::pow(std::ldexp(1.0, -52) / a, s);
  Ran1 rng(-2718);
  int zeros = 0, nonzeros = 0;
  for (int i = 0; i < 400; ++i) {
    // Copying the stream lets the test see the coming uniform without using it up in rng.
    Ran1 twin = rng;
    const double u = twin.ran1();
    const double g = random_gamma(rng, s, 1.0, true);
    if (u <= uf) {
      ++zeros;
      ASSERT_EQ(g, 0.0);
      Ran1 next = rng;
      ASSERT_EQ(next.ran1(), twin.ran1());
    } else if (g > 0.0) {
      // A zero on this side is not an error: a first attempt may be rejected and a later one may
      // end at 0, so only positive values are counted.
      ++nonzeros;
    }
  }
  // Both branches must have been reached often enough, or the assertions above would prove little.
  EXPECT_GT(zeros, 50);
  EXPECT_GT(nonzeros, 50);
}

TEST(Variates, FirstFalseReusesTheKeptSetUp) {
  // The set-up of each method stays in the stream until the next call of that method with first
  // true; the two gamma methods keep theirs apart.
  Ran1 rng(-606), twin(-606);
  random_gamma(rng, 2.5, 1.0, true);
  random_gamma(twin, 2.5, 1.0, true);
  random_gamma(rng, 0.4, 1.0, true);
  random_gamma(twin, 0.4, 1.0, true);
  random_beta(rng, 0.7, 3.0, true);
  random_beta(twin, 0.7, 3.0, true);
  // With first false, the 9.0 only selects the method for large shapes, which still holds its
  // set-up for 2.5; the scale 2.0 is taken from this call.
  EXPECT_EQ(random_gamma(rng, 9.0, 2.0, false), random_gamma(twin, 2.5, 2.0, true));
  // Likewise 0.9 selects the method for small shapes and runs with the set-up kept for 0.4.
  EXPECT_EQ(random_gamma(rng, 0.9, 2.0, false), random_gamma(twin, 0.4, 2.0, true));
  EXPECT_EQ(random_beta(rng, 5.0, 5.0, false), random_beta(twin, 0.7, 3.0, true));
  EXPECT_EQ(rng.ran1(), twin.ran1());
}

TEST(Variates, BetaOfSwappedShapesMirrors) {
  Ran1 rng(-8080), twin(-8080);
  for (int i = 0; i < 200; ++i) {
    const double lo = random_beta(rng, 2.0, 5.0, true);
    const double hi = random_beta(twin, 5.0, 2.0, true);
    // Swapped shapes must use the same uniforms in the same way, so the mirror image is exact and
    // needs no tolerance.
    ASSERT_EQ(lo, 1.0 - hi);
    ASSERT_TRUE(lo >= 0.0 && lo <= 1.0);
  }
  // The same with both shapes below 1, after the loop above had both above 1.
  for (int i = 0; i < 200; ++i) {
    const double lo = random_beta(rng, 0.3, 0.9, true);
    const double hi = random_beta(twin, 0.9, 0.3, true);
    ASSERT_EQ(lo, 1.0 - hi);
  }
}

// The error is measured relative to the size of want, so an expected value of zero would demand an
// exact match.
void expect_close(cd got, cd want, double rel, const std::string& what) {
  EXPECT_LE(std::abs(got - want), rel * std::abs(want)) << what << ": got " << got << " want " << want;
}

TEST(ComplexGamma, RealArgumentsMatchTheLibrary) {
  for (double x : {0.1, 0.5, 1.0, 2.0, 2.5, 5.0, 10.3, 17.0, 30.0, 100.5, -0.5, -1.5, -2.5, -10.7, -0.001}) {
    // Mode 0 returns the gamma function and mode 1 its logarithm.
    const cd w = cgamma(0, cd(x, 0.0));
    expect_close(w, cd(std::tgamma(x), 0.0), 1e-13, "gamma " + std::to_string(x));
    const cd lw = cgamma(1, cd(x, 0.0));
    // lgamma is 0 at 1 and 2, where a purely relative tolerance would leave no room for rounding;
    // hence the floor of 1. It gives the logarithm of the absolute value, so it can only check the
    // real part.
    EXPECT_NEAR(lw.real(), std::lgamma(x), 1e-13 * std::max(1.0, std::fabs(std::lgamma(x)))) << x;
    // The logarithm of a negative value has imaginary part pi.
    EXPECT_NEAR(lw.imag(), std::tgamma(x) < 0 ? M_PI : 0.0, 1e-13) << x;
  }
}

TEST(ComplexGamma, PolesGiveZero) {
  // From 2^52 upwards each double is a whole number, so -1e300 is a pole just like -1.
  for (double x : {0.0, -1.0, -2.0, -3.0, -40.0, -4503599627370496.0, -1e300}) {
    for (std::int64_t mo : {0, 1}) {
      const cd w = cgamma(mo, cd(x, 0.0));
      EXPECT_EQ(w.real(), 0.0) << x << " mode " << mo;
      EXPECT_EQ(w.imag(), 0.0) << x << " mode " << mo;
    }
  }
}

TEST(ComplexGamma, ComplexValuesMatchClosedForms) {
  for (double y : {0.25, 0.5, 1.0, 2.0, 4.5}) {
    // |Gamma(iy)|^2 = pi / (y sinh(pi y)) and |Gamma(1/2 + iy)|^2 = pi / cosh(pi y).
    const cd g1 = cgamma(0, cd(0.0, y));
    // std::norm is the squared magnitude, so it compares directly with the formula. The phase is
    // not covered here but by the identities in the next test.
    EXPECT_NEAR(std::norm(g1), M_PI / (y * std::sinh(M_PI * y)), 1e-13 * std::norm(g1)) << y;
    const cd g2 = cgamma(0, cd(0.5, y));
    EXPECT_NEAR(std::norm(g2), M_PI / std::cosh(M_PI * y), 1e-13 * std::norm(g2)) << y;
    // Reflection: |Gamma(-1/2 + iy)|^2 = pi / ((1/4 + y^2) cosh(pi y)).
    const cd g3 = cgamma(0, cd(-0.5, y));
    // Follows from Gamma(1/2 + iy) = (-1/2 + iy) Gamma(-1/2 + iy), where the factor has squared
    // magnitude 1/4 + y^2.
    EXPECT_NEAR(std::norm(g3), M_PI / ((0.25 + y * y) * std::cosh(M_PI * y)), 1e-13 * std::norm(g3)) << y;
  }
}

TEST(ComplexGamma, RecurrenceConjugationAndLogarithm) {
  for (const cd z : {cd(-0.4, 0.7), cd(-3.3, -1.2), cd(0.3, 2.0), cd(2.5, -0.8), cd(7.0, 5.0), cd(-0.2, -9.0)}) {
    const cd g = cgamma(0, z);
    // Gamma(z + 1) = z Gamma(z); for -0.4 and -0.2 the step crosses from a negative to a positive
    // real part.
    expect_close(cgamma(0, z + 1.0), z * g, 1e-12, "recurrence");
    expect_close(cgamma(0, std::conj(z)), std::conj(g), 1e-14, "conjugate");
    const cd lg = cgamma(1, z);
    // The exponential below cannot tell logarithms apart that differ by 2 pi i, so the range of
    // the imaginary part is checked on its own.
    EXPECT_GT(lg.imag(), -M_PI) << z;
    EXPECT_LE(lg.imag(), M_PI + 1e-12) << z;
    expect_close(std::exp(lg), g, 1e-12, "exp of log");
  }
}

TEST(ComplexGamma, ExpMinusOne) {
  for (double x : {-50.0, -37.0, -36.9, -1.0, -0.15, -0.1, -1e-9, 0.0, 1e-12, 0.05, 0.15, 0.16, 2.0, 30.0}) {
    const double want = std::expm1(x);
    // Near 0, subtracting 1 from exp(x) would lose most digits: at 1e-12 only about four would
    // remain, far from the 1e-14 asked for here.
    EXPECT_NEAR(rexp(x), want, 1e-14 * std::max(1e-300, std::fabs(want))) << x;
  }
}

}  // namespace
