// quenrath's BayesA where SNPs outnumber records ten to one, against a sampler of its model written
// here: seconds of rounds, too long for the sanitizer build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "helpers.hpp"
#include "quenrath/solvers.hpp"
#include "tests/support/batchmeans.hpp"

namespace qn = vx::quenrath;

namespace {

// BayesA as the guide states it, sampled here on the same training data: the mean (flat prior), the
// residual variance (the sum of squares over a chi-square of n - 4 degrees of freedom), each SNP's
// variance (its squared effect plus the prior scale VarA x 2.012 / sum 2pq, over a chi-square of
// 4.012) and each effect from its full conditional. Returns per round the residual variance and the
// sum of squared effects.
struct Trace {
  std::vector<double> vare, ssg;
};
Trace own_bayes_a(const qn::Globalzarn& z, int rounds, std::uint64_t seed) {
  const auto n = static_cast<std::size_t>(z.nanistr), m = static_cast<std::size_t>(z.nsnp);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  auto chisq = [&](double df) { return std::gamma_distribution<double>(0.5 * df, 2.0)(rng); };
  std::vector<double> x(n * m), xpx(m, 0.0), g(m, 0.0), v(m, 0.0), e(n);
  for (std::size_t k = 0; k < m; ++k)
    for (std::size_t i = 0; i < n; ++i) {
      x[k * n + i] = double(z.genostr(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(k + 1)));
      xpx[k] += x[k * n + i] * x[k * n + i];
    }
  for (std::size_t i = 0; i < n; ++i) e[i] = double(z.phen(static_cast<std::int64_t>(i + 1)));
  const double scale = double(z.vara) * 2.012 / double(z.sum2pq);
  double mu = 0.0, vare = 0.5;
  Trace t;
  for (int r = 0; r < rounds; ++r) {
    double ee = 0.0;
    for (double v0 : e) ee += v0 * v0;
    vare = ee / chisq(static_cast<double>(n) - 4.0);
    for (std::size_t k = 0; k < m; ++k) v[k] = (g[k] * g[k] + scale) / chisq(4.012);
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += e[i] + mu;
    const double mu1 = s / static_cast<double>(n) + std::sqrt(vare / static_cast<double>(n)) * normal(rng);
    for (auto& v0 : e) v0 -= mu1 - mu;
    mu = mu1;
    double ssg = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
      double rhs = g[k] * xpx[k];
      for (std::size_t i = 0; i < n; ++i) rhs += x[k * n + i] * e[i];
      const double lhs = xpx[k] + vare / v[k];
      const double g1 = rhs / lhs + std::sqrt(vare / lhs) * normal(rng);
      for (std::size_t i = 0; i < n; ++i) e[i] -= (g1 - g[k]) * x[k * n + i];
      g[k] = g1;
      ssg += g1 * g1;
    }
    t.vare.push_back(vare);
    t.ssg.push_back(ssg);
  }
  return t;
}

// The mean of a trace after `burn` and its Monte Carlo error from the means of five batches.
vxtest::MeanError mean_and_error(const std::vector<double>& t, int burn) {
  return vxtest::batch_mean_error(t, burn, 5);
}

}  // namespace

TEST(QuenrathWide, BayesAMatchesASamplerOfItsModelAndLeavesItsStartAtOnce) {
  // The residual variance and the sum of squared effects of the program's rounds against the
  // model's own sampler, within four Monte Carlo errors of their difference; and from the start
  // (every effect 0.1) the sum of squared effects reaches the posterior's within six rounds: the
  // mean, orthogonal to the centred genotypes, does not hold the effects back.
  const int rounds = 1500, burn = 300;
  auto z = qn_test::wide(rounds, burn);
  qn::MarkerSolver s(z, qn::MarkerSolver::Kind::BayesA, false);
  std::vector<double> vare, ssg;
  for (int r = 1; r <= rounds; ++r) {
    s.round(r);
    double ss = 0.0;
    for (float g : z.g) ss += double(g) * double(g);
    vare.push_back(double(z.vare));
    ssg.push_back(ss);
  }
  const Trace own = own_bayes_a(z, rounds, 5);
  const auto [pv, ev] = mean_and_error(vare, burn);
  const auto [ov, eov] = mean_and_error(own.vare, burn);
  const auto [ps, es] = mean_and_error(ssg, burn);
  const auto [os, eos] = mean_and_error(own.ssg, burn);
  EXPECT_NEAR(pv, ov, 4.0 * std::hypot(ev, eov));
  EXPECT_NEAR(ps, os, 4.0 * std::hypot(es, eos));
  EXPECT_LT(ssg[5], 1.5 * os) << "from " << 0.01 * z.nsnp;
}
