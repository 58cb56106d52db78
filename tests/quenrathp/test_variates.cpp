// QuenrathP's deviates against theory: the permutation against the published generator's values,
// each distribution's mean and variance over 10^5 draws within four standard errors (the error of
// a variance taken from the distribution's kurtosis), the stops of impossible shapes, and the bit
// tests for infinities and not-a-number values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "quenrathp/infnan.hpp"
#include "quenrathp/rng.hpp"
#include "tests/support/expect_stop.hpp"

namespace qp = vx::quenrathp;

TEST(Variates, RandomOrderFromStateMinusOne) {
  qp::Generator g;
  std::int32_t idum = -1;
  std::vector<std::int32_t> order(10);
  qp::random_order(g, idum, order);
  EXPECT_EQ(order, (std::vector<std::int32_t>{8, 10, 9, 3, 2, 6, 4, 7, 1, 5}));
  // One element: set to 1, and the state does not move.
  const std::int32_t before = idum;
  std::vector<std::int32_t> one(1, 0);
  qp::random_order(g, idum, one);
  EXPECT_EQ(one[0], 1);
  EXPECT_EQ(idum, before);
}

namespace {

struct Theory {
  const char* what;
  double mean, var, excess_kurtosis;
  std::function<double(qp::Generator&, std::int32_t&)> draw;
};

double beta_kurtosis(double a, double b) {
  return 6.0 * ((a - b) * (a - b) * (a + b + 1.0) - a * b * (a + b + 2.0)) / (a * b * (a + b + 2.0) * (a + b + 3.0));
}

}  // namespace

TEST(Variates, MomentsMatchTheDistributions) {
  auto gamma = [](double s, double b) {
    return Theory{"gamma", s * b, s * b * b, 6.0 / s,
                  [s, b](qp::Generator& g, std::int32_t& i) { return qp::random_gamma(g, i, s, b, true); }};
  };
  auto beta = [](double a, double b) {
    const double n = a + b;
    return Theory{"beta", a / n, a * b / (n * n * (n + 1.0)), beta_kurtosis(a, b),
                  [a, b](qp::Generator& g, std::int32_t& i) { return qp::random_beta(g, i, a, b, true); }};
  };
  // Inverse Gaussian (mean mu, shape lambda): variance mu^3 / lambda, excess kurtosis 15 mu / lambda.
  auto gentle = [](double mu, double lambda) {
    return Theory{"random_inv_gauss_gentle", mu, mu * mu * mu / lambda, 15.0 * mu / lambda,
                  [mu, lambda](qp::Generator& g, std::int32_t& i) {
                    double m = mu;
                    const double x = qp::random_inv_gauss_gentle(g, i, m, lambda);
                    EXPECT_EQ(m, mu);
                    return x;
                  }};
  };
  auto second = [](double mu, double lambda) {
    return Theory{"random_inv_gauss", mu, mu * mu * mu / lambda, 15.0 * mu / lambda,
                  [mu, lambda](qp::Generator& g, std::int32_t& i) { return qp::random_inv_gauss(g, i, mu, lambda); }};
  };
  // Its reciprocal, where the mean is far above the shape (the lasso's variances of tiny effects are
  // these reciprocals): mean 1/mu + 1/lambda, variance 1/(mu lambda) + 2/lambda^2, and as mu/lambda
  // grows, the excess kurtosis 12 of the chi-square with one degree of freedom over lambda.
  auto reciprocal = [](double mu, double lambda) {
    return Theory{"1 / random_inv_gauss_gentle", 1.0 / mu + 1.0 / lambda, 1.0 / (mu * lambda) + 2.0 / (lambda * lambda),
                  12.0, [mu, lambda](qp::Generator& g, std::int32_t& i) {
                    double m = mu;
                    return 1.0 / qp::random_inv_gauss_gentle(g, i, m, lambda);
                  }};
  };
  Theory chisq{"chi-square 5", 5.0, 10.0, 12.0 / 5.0,
               [](qp::Generator& g, std::int32_t& i) { return qp::random_chisq(g, i, 5.0, true); }};
  const std::vector<Theory> cases = {gamma(0.5, 1.0), gamma(1.5, 1.0), gamma(2.006, 2.0), gamma(0.999, 1.0),
                                     gamma(1.001, 1.0), chisq,         beta(1.0, 500.0),  beta(480.0, 21.0),
                                     gentle(2.0, 3.0),  gentle(0.3, 40.0), second(2.0, 3.0), second(0.3, 40.0),
                                     reciprocal(1e10, 100.0), reciprocal(1e14, 1e4)};
  const int n = 100000;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " mean " << c.mean << " var " << c.var);
    qp::Generator g;
    std::int32_t idum = -17;
    double s = 0.0, ss = 0.0;
    for (int i = 0; i < n; ++i) {
      const double x = c.draw(g, idum);
      ASSERT_TRUE(std::isfinite(x));
      s += x;
      ss += x * x;
    }
    const double mean = s / n, var = (ss - s * s / n) / (n - 1);
    EXPECT_NEAR(mean, c.mean, 4.0 * std::sqrt(c.var / n));
    EXPECT_NEAR(var, c.var, 4.0 * c.var * std::sqrt((2.0 + c.excess_kurtosis) / n));
  }
}

TEST(Variates, AnInfiniteInverseGaussianCandidateReducesTheMean) {
  // With a mean whose square overflows, a candidate mapped to mu^2 / x is infinite: the deviate
  // then comes from a mean ten times smaller, which the caller sees. Some seeds take that path,
  // some keep the first finite candidate; every deviate is finite and positive.
  const double mu0 = 2e154, lambda = 1e154;
  int reduced = 0;
  for (std::int32_t seed = -1; seed >= -40; --seed) {
    qp::Generator g;
    std::int32_t idum = seed;
    double mu = mu0;
    const double x = qp::random_inv_gauss_gentle(g, idum, mu, lambda);
    EXPECT_TRUE(std::isfinite(x) && x > 0.0) << seed;
    EXPECT_TRUE(mu == mu0 || mu == mu0 / 10.0 || mu == mu0 / 100.0) << seed << " " << mu;
    if (mu < mu0) ++reduced;
  }
  EXPECT_GT(reduced, 0);
  EXPECT_LT(reduced, 40);
}

TEST(Variates, ImpossibleParametersEndTheRunWithTheirMessage) {
  struct Case {
    const char* what;
    std::function<void(qp::Generator&, std::int32_t&)> call;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"gamma shape 0", [](auto& g, auto& i) { qp::random_gamma(g, i, 0.0, 2.0, true); },
       "SHAPE PARAMETER VALUE MUST BE POSITIVE"},
      {"gamma shape -1", [](auto& g, auto& i) { qp::random_gamma(g, i, -1.0, 2.0, true); },
       "SHAPE PARAMETER VALUE MUST BE POSITIVE"},
      {"gamma shape NaN",
       [](auto& g, auto& i) { qp::random_gamma(g, i, std::numeric_limits<double>::quiet_NaN(), 2.0, true); },
       "SHAPE PARAMETER VALUE MUST BE POSITIVE"},
      {"gamma shape 1", [](auto& g, auto& i) { qp::random_gamma(g, i, 1.0, 2.0, true); },
       "IMPERMISSIBLE SHAPE PARAMETER VALUE"},
      {"gamma shape 1e-17", [](auto& g, auto& i) { qp::random_gamma(g, i, 1e-17, 2.0, true); },
       "SHAPE PARAMETER VALUE TOO SMALL"},
      {"beta shape 0", [](auto& g, auto& i) { qp::random_beta(g, i, 0.0, 2.0, true); },
       "IMPERMISSIBLE SHAPE PARAMETER VALUE(S)"},
      {"inverse Gaussian mean infinite",
       [](auto& g, auto& i) {
         double mu = std::numeric_limits<double>::infinity();
         qp::random_inv_gauss_gentle(g, i, mu, 1.0);
       },
       "INVERSE GAUSSIAN PARAMETERS MUST BE FINITE AND POSITIVE"},
  };
  for (const auto& c : cases) {
    qp::Generator g;
    std::int32_t idum = -1;
    SCOPED_TRACE(c.what);
    const auto s = vxtest::expect_stop([&] { c.call(g, idum); }, {.text_contains = {c.message}});
    EXPECT_NE(s.exit_status(), 0);
  }
}

TEST(Variates, BitTestsForInfinityAndNotANumber) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr float finf = std::numeric_limits<float>::infinity();
  const double qnan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000u});
  const double negqnan = std::bit_cast<double>(std::uint64_t{0xFFF8000000000000u});
  const double payload = std::bit_cast<double>(std::uint64_t{0x7FF8000000000001u});
  const float fqnan = std::bit_cast<float>(std::uint32_t{0x7FC00000u});
  const float fpayload = std::bit_cast<float>(std::uint32_t{0x7FC00001u});
  EXPECT_TRUE(qp::d_is_inf(inf));
  EXPECT_TRUE(qp::d_is_inf(-inf));
  EXPECT_FALSE(qp::d_is_inf(std::numeric_limits<double>::max()));
  EXPECT_FALSE(qp::d_is_inf(qnan));
  EXPECT_TRUE(qp::d_is_pos_inf(inf));
  EXPECT_FALSE(qp::d_is_pos_inf(-inf));
  EXPECT_TRUE(qp::d_is_neg_inf(-inf));
  EXPECT_FALSE(qp::d_is_neg_inf(inf));
  EXPECT_TRUE(qp::d_is_nan(qnan));
  EXPECT_TRUE(qp::d_is_nan(negqnan));
  EXPECT_FALSE(qp::d_is_nan(payload));
  EXPECT_FALSE(qp::d_is_nan(1.0));
  EXPECT_TRUE(qp::s_is_inf(finf));
  EXPECT_TRUE(qp::s_is_inf(-finf));
  EXPECT_FALSE(qp::s_is_inf(std::numeric_limits<float>::max()));
  EXPECT_TRUE(qp::s_is_pos_inf(finf));
  EXPECT_FALSE(qp::s_is_pos_inf(-finf));
  EXPECT_TRUE(qp::s_is_neg_inf(-finf));
  EXPECT_TRUE(qp::s_is_nan(fqnan));
  EXPECT_TRUE(qp::s_is_nan(-fqnan));
  EXPECT_FALSE(qp::s_is_nan(fpayload));
}
