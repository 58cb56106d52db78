// The SNP samplers' column loops against a scalar recomputation in the test: the moved residuals
// element by element, and x'e in four lanes (element i in lane i mod 4, the elements after the last
// whole group of four in lane 0, added as (lane 0 + lane 1) + (lane 2 + lane 3)), bit for bit, on
// record counts around the vector widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "quenrathp/snpcolumns.hpp"

namespace qp = vx::quenrathp;

namespace {

double lane_sum(const std::vector<double>& x, const std::vector<double>& e, std::int32_t n) {
  double lane[4] = {0.0, 0.0, 0.0, 0.0};
  const std::int32_t whole = n / 4 * 4;
  for (std::int32_t i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    lane[i < whole ? i % 4 : 0] += x[u] * e[u];
  }
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SnpColumns, LoopsMatchAScalarRecomputationBitForBit) {
  std::mt19937_64 gen(17);
  std::normal_distribution<double> z(0.0, 1.0);
  for (const std::int32_t n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 2000, 2003}) {
    SCOPED_TRACE("records " + std::to_string(n));
    const auto un = static_cast<std::size_t>(n);
    std::vector<double> x(un), xn(un), e(un);
    // Covariates 0, 1, 2 as the samplers hold them; residuals and the change of an effect with
    // digits enough that any other order of the sums would round differently somewhere.
    for (std::size_t i = 0; i < un; ++i) {
      x[i] = static_cast<double>(gen() % 3);
      xn[i] = static_cast<double>(gen() % 3) - 1.0 / 3.0;
      e[i] = z(gen) * 1e3 + z(gen);
    }
    const double delta = 0.1234567890123 * z(gen);

    EXPECT_TRUE(same_bits(qp::dot_column(x.data(), e.data(), n), lane_sum(x, e, n)));
    if (n == 2000) {
      // The data tell the orders of summation apart: one running sum rounds otherwise.
      double one = 0.0;
      for (std::size_t i = 0; i < un; ++i) one += x[i] * e[i];
      EXPECT_FALSE(same_bits(one, lane_sum(x, e, n)));
    }

    std::vector<double> moved = e;
    for (std::size_t i = 0; i < un; ++i) moved[i] -= delta * x[i];
    std::vector<double> got = e;
    const double r = qp::move_column(got.data(), x.data(), delta, xn.data(), n);
    EXPECT_TRUE(same_bits(r, lane_sum(xn, moved, n)));
    for (std::size_t i = 0; i < un; ++i) ASSERT_TRUE(same_bits(got[i], moved[i])) << "record " << i;

    std::vector<double> alone = e;
    EXPECT_EQ(qp::move_column(alone.data(), x.data(), delta, nullptr, n), 0.0);
    for (std::size_t i = 0; i < un; ++i) ASSERT_TRUE(same_bits(alone[i], moved[i])) << "record " << i;
  }
}

}  // namespace
