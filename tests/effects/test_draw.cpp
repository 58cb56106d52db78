// The effect draws against their distributions, the random stream order, the covariance factors
// and the settings that cannot be simulated.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures.hpp"
#include "vexmoor/core/variates.hpp"
#include "vexmoor/effects/effects.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = vx::effects;
// The population of the draws only receives the residual variances the genetic check leaves alone.
using Draws = vxtest::EffectParts;
using vxtest::catch_stop;
using vxtest::stats;

// A run holding n QTN in each set, none of them a mutation site, all in the gamma subset when
// `ngamma` > 0, with the genetic factor of its traits built.
void prepare(Draws& run, std::int64_t n, std::int64_t ntraits, double rho, std::int64_t ngamma = 0) {
  auto& g = run.g;
  vxtest::set_traits(g, ntraits, rho);
  run.layout.ntotqtn = n;
  g.nqtngamma = ngamma;
  run.layout.ntotqtngamma = ngamma > 0 ? n : 0;
  g.nqtnmodels = ngamma > 0 ? 4 : 2;
  g.shapeparam = 0.4;
  g.scaleparam = 1.0;
  fx::acquire_effects(g, run.layout, run.e);
  for (std::int64_t q = 1; q <= n; ++q) run.e.qtngamma(q) = ngamma > 0 ? 1 : 0;
  vx::run::settle_genetic_covariance(g);
  fx::work_out_cov_variances(g, run.pop, "Additive");
  run.rng.idum = -20211;
}

std::vector<double> column(const vx::Array2<double>& a, std::int64_t t) {
  const auto c = a.column(t);
  return {c.begin(), c.end()};
}

struct CovCase {
  double rho, v1, v2;
};
class NormalEffects : public ::testing::TestWithParam<CovCase> {};

TEST_P(NormalEffects, FollowTheGeneticVariancesAndCorrelation) {
  const auto [rho, v1, v2] = GetParam();
  Draws run;
  constexpr std::int64_t n = 20000;
  prepare(run, n, 2, rho);
  run.g.varaspec(1) = v1;
  run.g.varaspec(2) = v2;
  vx::run::settle_genetic_covariance(run.g);
  auto& e = run.e;
  fx::simul_additive_effects(run.g, run.layout, run.rng, e, vx::core::kUnres);
  const auto a1 = column(e.addeff[1], 1), a2 = column(e.addeff[1], 2);
  // Each QTN carries 1/n of the genetic variance of each trait.
  EXPECT_NEAR(stats(a1).var * n / v1, 1.0, 0.05);
  EXPECT_NEAR(stats(a2).var * n / v2, 1.0, 0.05);
  EXPECT_NEAR(stats(a1).mean * std::sqrt(n / v1), 0.0, 0.05 * std::sqrt(n));
  EXPECT_NEAR(vxtest::correlation(a1, a2), rho, 0.03);
  // Without gamma QTN every gamma effect is zero.
  for (double v : e.addeff[3].column(1)) ASSERT_EQ(v, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalEffects,
                         ::testing::Values(CovCase{0.6, 1.0, 4.0}, CovCase{-0.3, 2.0, 0.5}, CovCase{0.0, 1.0, 1.0}));

struct GammaCase {
  double shape, scale;
};
class GammaEffects : public ::testing::TestWithParam<GammaCase> {};

TEST_P(GammaEffects, HaveTheGivenShapeAndScaleAndARandomSign) {
  const auto [shape, scale] = GetParam();
  Draws run;
  constexpr std::int64_t n = 20000;
  prepare(run, n, 1, 0.0, 1);
  run.g.shapeparam = shape;
  run.g.scaleparam = scale;
  auto& e = run.e;
  // Every fourth QTN lies outside the gamma subset.
  for (std::int64_t q = 4; q <= n; q += 4) e.qtngamma(q) = 0;
  fx::simul_additive_effects(run.g, run.layout, run.rng, e, vx::core::kUnres);
  const double s = std::sqrt(1.0 / n);
  std::vector<double> size;
  std::int64_t negative = 0;
  for (std::int64_t q = 1; q <= n; ++q) {
    const double a = e.addeff[3](q, 1);
    if (e.qtngamma(q) == 0) {
      ASSERT_EQ(a, 0.0) << q;
      continue;
    }
    size.push_back(std::abs(a) / s);
    if (a < 0.0) ++negative;
  }
  const auto st = stats(size);
  EXPECT_NEAR(st.mean / (shape * scale), 1.0, 0.04);
  EXPECT_NEAR(st.var / (shape * scale * scale), 1.0, 0.08);
  EXPECT_NEAR(static_cast<double>(negative) / static_cast<double>(size.size()), 0.5, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Cases, GammaEffects, ::testing::Values(GammaCase{0.4, 1.5}, GammaCase{2.5, 0.8}));

// The effects of each QTN are L z with the deviates drawn trait by trait in the order normal,
// gamma (with gamma QTN), sign; a mutation QTN is scaled by the mutation share.
TEST(AdditiveEffects, TakeTheirDeviatesInStreamOrder) {
  for (const std::int64_t ngamma : {0, 3}) {
    SCOPED_TRACE(ngamma);
    Draws run;
    constexpr std::int64_t n = 6;
    prepare(run, n, 2, 0.5, ngamma);
    auto& g = run.g;
    g.varaspec(2) = 2.0;
    g.shapeparam = 2.5;
    g.scaleparam = 0.7;
    g.nchrom = 2;
    g.ndenovomutperchr = 5;
    g.varamutprop = 0.1;
    vx::run::settle_genetic_covariance(g);
    auto& e = run.e;
    e.sites[vx::core::kUnres].mutind(3) = 1;
    if (ngamma > 0) e.qtngamma(2) = 0;
    vx::core::Ran1 copy = run.rng;
    fx::simul_additive_effects(run.g, run.layout, run.rng, e, vx::core::kUnres);

    // Lower factor of [[1, 0.5 sqrt 2], [0.5 sqrt 2, 2]].
    const double c21 = 0.5 * std::sqrt(2.0);
    const double l11 = 1.0, l21 = c21, l22 = std::sqrt(2.0 - c21 * c21);
    for (std::int64_t q = 1; q <= n; ++q) {
      const double s = q == 3 ? std::sqrt(0.1 / 10.0) : std::sqrt(1.0 / n);
      const double sg = q == 3 ? s : std::sqrt(1.0 / n);
      double z[3], y[3];
      for (int j = 1; j <= 2; ++j) {
        z[j] = copy.gasdev() * s;
        y[j] = ngamma > 0 ? vx::core::random_gamma(copy, 2.5, 0.7, true) * sg : 0.0;
        if (copy.gasdev() < 0.0) y[j] = -y[j];
      }
      EXPECT_NEAR(e.addeff[1](q, 1), l11 * z[1], 1e-6) << q;
      EXPECT_NEAR(e.addeff[1](q, 2), l21 * z[1] + l22 * z[2], 1e-6) << q;
      const bool in_subset = ngamma > 0 && q != 2;
      EXPECT_NEAR(e.addeff[3](q, 1), in_subset ? l11 * y[1] : 0.0, 1e-6) << q;
      EXPECT_NEAR(e.addeff[3](q, 2), in_subset ? l21 * y[1] + l22 * y[2] : 0.0, 1e-6) << q;
    }
    // Both streams stand at the same place.
    EXPECT_EQ(run.rng.ran1(), copy.ran1());
  }
}

TEST(DominanceEffects, AreDegreeTimesAbsoluteAdditiveEffect) {
  Draws run;
  constexpr std::int64_t n = 20000;
  prepare(run, n, 1, 0.0, 1);
  auto& g = run.g;
  g.dominonoff = true;
  g.domdegmean = 0.3;
  g.domdegvar = 0.04;
  fx::acquire_effects(run.g, run.layout, run.e);
  auto& e = run.e;
  for (std::int64_t q = 1; q <= n; ++q) e.qtngamma(q) = q % 2;
  fx::simul_additive_effects(run.g, run.layout, run.rng, e, vx::core::kUnres);
  fx::simul_dominance_effects(g, n, run.rng, e, vx::core::kUnres);
  std::vector<double> degn, degg;
  for (std::int64_t q = 1; q <= n; ++q) {
    ASSERT_EQ(e.domeff[1](q, 1), e.domdeg[1](q, 1) * std::abs(e.addeff[1](q, 1)));
    ASSERT_EQ(e.domeff[3](q, 1), e.domdeg[3](q, 1) * std::abs(e.addeff[3](q, 1)));
    // Outside the gamma subset the degree is drawn but the effect is zero.
    if (e.qtngamma(q) == 0) {
      ASSERT_EQ(e.domeff[3](q, 1), 0.0);
    }
    degn.push_back(e.domdeg[1](q, 1));
    degg.push_back(e.domdeg[3](q, 1));
  }
  for (const auto& d : {degn, degg}) {
    EXPECT_NEAR(stats(d).mean, 0.3, 0.005);
    EXPECT_NEAR(stats(d).var / 0.04, 1.0, 0.05);
  }
  EXPECT_NEAR(vxtest::correlation(degn, degg), 0.0, 0.03);
}

TEST(DominanceEffects, ZeroVarianceGivesTheMeanAndDrawsAsMany) {
  Draws a, b;
  for (Draws* r : {&a, &b}) {
    prepare(*r, 50, 2, 0.2, 2);
    r->g.dominonoff = true;
    r->g.domdegmean = -0.25;
    r->g.domdegvar = r == &a ? 0.0 : 0.3;
    fx::acquire_effects(r->g, r->layout, r->e);
    auto& e = r->e;
    fx::simul_dominance_effects(r->g, 50, r->rng, e, vx::core::kUnres);
  }
  for (double d : a.e.domdeg[1].column(2)) ASSERT_EQ(d, -0.25);
  for (double d : a.e.domdeg[3].column(1)) ASSERT_EQ(d, -0.25);
  EXPECT_EQ(a.rng.ran1(), b.rng.ran1());
}

struct SubstCase {
  double a, d, p, alpha;
};

TEST(SubstitutionEffects, EqualAPlusDTimesOneMinusTwoP) {
  // Hand values of a + d (1 - 2p).
  const std::vector<SubstCase> cases = {{1.0, 0.5, 0.5, 1.0},  {1.0, 0.5, 0.0, 1.5},   {1.0, 0.5, 1.0, 0.5},
                                        {-0.2, 0.4, 0.1, 0.12}, {0.3, -0.6, 0.75, 0.6}, {0.0, 0.7, 0.2, 0.42}};
  for (const std::int64_t ngamma : {0, 1}) {
    SCOPED_TRACE(ngamma);
    vx::core::Settings g;
    g.ntraits = 1;
    g.nqtngamma = ngamma;
    const auto n = static_cast<std::int64_t>(cases.size());
    // The restricted set: its normal model 2 and gamma model 4.
    vx::core::QtnModel e;
    vx::Array1<double>& p = e.sites[vx::core::kRestr].freq;
    vx::Array2<double>&a = e.addeff[2], &d = e.domeff[2], &ag = e.addeff[4], &dg = e.domeff[4];
    vx::Array2<double>&alpha = e.alpha[2], &alphag = e.alpha[4];
    p.assign(1, n);
    for (auto* x : {&a, &d, &ag, &dg}) x->assign(1, n, 1, 1);
    for (auto* x : {&alpha, &alphag}) x->assign(1, n, 1, 1, 99.0);
    // The unrestricted set's models stay untouched.
    e.alpha[1].assign(1, n, 1, 1, 99.0);
    for (std::int64_t q = 1; q <= n; ++q) {
      const auto& c = cases[static_cast<std::size_t>(q - 1)];
      p(q) = c.p;
      a(q, 1) = c.a;
      d(q, 1) = c.d;
      ag(q, 1) = 2.0 * c.a;
      dg(q, 1) = 2.0 * c.d;
    }
    fx::compute_average_allele_subst_effects(g, n, e, vx::core::kRestr);
    for (std::int64_t q = 1; q <= n; ++q) {
      const auto& c = cases[static_cast<std::size_t>(q - 1)];
      EXPECT_NEAR(alpha(q, 1), c.alpha, 1e-15) << q;
      EXPECT_NEAR(alphag(q, 1), ngamma > 0 ? 2.0 * c.alpha : 0.0, 1e-15) << q;
      EXPECT_EQ(e.alpha[1](q, 1), 99.0) << q;
    }
  }
}

TEST(RecombinationEffects, NormalAndSignedGammaScaledByTheNumberOfQtn) {
  constexpr std::int64_t n = 20000;
  for (const char* dist : {"Normal", "GAMMA"}) {
    SCOPED_TRACE(dist);
    Draws run;
    auto& g = run.g;
    g.recombselonoff = true;
    run.layout.ntotqtnrecomb = n;
    g.recombdistrib.set(dist);
    g.shaperecomb = 2.5;
    g.scalerecomb = 0.5;
    fx::acquire_effects(run.g, run.layout, run.e);
    run.rng.idum = -77;
    vx::core::Ran1 copy = run.rng;
    fx::simul_effects_for_recombination(run.g, run.layout.ntotqtnrecomb, run.rng, run.e.addeffrecomb);
    const bool normal = dist[0] == 'N';
    std::vector<double> v;
    for (std::int64_t q = 1; q <= n; ++q) v.push_back(run.e.addeffrecomb(q) * std::sqrt(n));
    if (normal) {
      EXPECT_NEAR(stats(v).var, 1.0, 0.05);
      // One normal deviate per QTN.
      for (std::int64_t q = 1; q <= n; ++q) copy.gasdev();
    } else {
      std::vector<double> size;
      for (double x : v) size.push_back(std::abs(x));
      EXPECT_NEAR(stats(size).mean / 1.25, 1.0, 0.03);
      EXPECT_NEAR(stats(size).var / (2.5 * 0.25), 1.0, 0.08);
      for (std::int64_t q = 1; q <= n; ++q) {
        vx::core::random_gamma(copy, 2.5, 0.5, true);
        copy.gasdev();
      }
    }
    EXPECT_EQ(run.rng.ran1(), copy.ran1());
  }
}

TEST(CovarianceFactors, GeneticFactorReproducesTheCovariance) {
  vx::core::Settings g;
  vx::core::Population pop;
  vxtest::set_traits(g, 3);
  const double var[] = {0, 1.5, 0.4, 3.0};
  const double cor[4][4] = {{}, {0, 1, 0.3, -0.2}, {0, 0.3, 1, 0.5}, {0, -0.2, 0.5, 1}};
  for (int i = 1; i <= 3; ++i) {
    g.varaspec(i) = var[i];
    // Entries below the diagonal take no part.
    for (int j = i; j <= 3; ++j) g.coraspec(i, j) = cor[i][j];
  }
  vx::run::settle_genetic_covariance(g);
  // The variance type is read as a word in any case: this is the genetic check, which writes no
  // residual factor file and finds the factor there.
  const auto seen = catch_stop([&] { fx::work_out_cov_variances(g, pop, "ADDITIVE and more words"); });
  EXPECT_FALSE(seen.stopped) << seen.text;
  EXPECT_FALSE(pop.cove.allocated());
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double llt = 0.0;
      for (int k = 1; k <= std::min(i, j); ++k) llt += g.cholcovaspec(i, k) * g.cholcovaspec(j, k);
      EXPECT_NEAR(llt, cor[std::min(i, j)][std::max(i, j)] * std::sqrt(var[i] * var[j]), 1e-14) << i << j;
    }
}

TEST(CovarianceFactors, GeneticMatrixNotPositiveDefiniteStops11000) {
  const std::vector<std::vector<double>> cases = {
      {1, 1, 1, 1},                          // two traits with a correlation of 1
      {1, -1, -1, 1},                        // and of -1
      {1, 0.9, 0.9, 0.9, 1, -0.9, 0.9, -0.9, 1}};  // three correlations that no population can have
  for (const auto& m : cases) {
    const auto nt = static_cast<std::int64_t>(std::lround(std::sqrt(static_cast<double>(m.size()))));
    vx::core::Settings g;
    vx::core::Population pop;
    vxtest::set_traits(g, nt);
    for (std::int64_t i = 1; i <= nt; ++i)
      for (std::int64_t j = 1; j <= nt; ++j) g.coraspec(i, j) = m[static_cast<std::size_t>((i - 1) * nt + j - 1)];
    // Settling the matrix does not stop: it leaves no factor, which the draw then stops on.
    const auto settled = catch_stop([&] { vx::run::settle_genetic_covariance(g); });
    EXPECT_FALSE(settled.stopped) << settled.text;
    EXPECT_FALSE(g.cholcovaspec.allocated());
    EXPECT_EQ(g.covaspec(nt, 1), m[static_cast<std::size_t>((nt - 1) * nt)]);
    const auto seen = catch_stop([&] { fx::work_out_cov_variances(g, pop, "Additive"); });
    EXPECT_EQ(seen.code, 11000);
    EXPECT_NE(seen.text.find("Cholesky Decomposition failed: Genetic correlation matrix specified is not positive "
                             "definite. Please check specfile."),
              std::string::npos)
        << seen.text;
  }
}

// Valid correlations with variances whose products leave the range of 64-bit reals: the stop
// names the variance and why, beside the factor's own message. Each genetic case makes a product
// of two variances overflow (past 1.8e308) or underflow (under 2.2e-308, where the subnormal
// numbers keep too few digits); the bounds of the range pass.
TEST(CovarianceFactors, VariancesWhoseProductsLeaveTheRangeOfRealsAreNamed) {
  struct Case {
    std::vector<double> var;
    const char* said;  // empty: factorised
  };
  const Case cases[] = {
      {{1e300, 1.0}, "TraitGeneticVariance of trait 1 is 1e+300: the covariances are square roots of products of two "
                     "variances, and 1e+300 times 1e+300 overflows"},
      {{1.0, 1e-300}, "TraitGeneticVariance of trait 2 is 1e-300: the covariances are square roots of products of two "
                      "variances, and 1e-300 times 1e-300 underflows"},
      {{1e-160, 1.0}, "1e-160 times 1e-160 underflows"},
      {{1e150, 1e160}, "TraitGeneticVariance of trait 1 and of trait 2 are 1e+150 and 1e+160: the covariances are square "
                       "roots of products of two variances, and 1e+150 times 1e+160 overflows"},
      {{1e150, 1e-150}, ""},
      {{1e-150, 1e-150}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.var[0]) + " " + std::to_string(c.var[1]));
    vx::core::Settings g;
    vx::core::Population pop;
    vxtest::set_traits(g, 2);
    g.coraspec(1, 2) = g.coraspec(2, 1) = 0.5;
    for (int t = 1; t <= 2; ++t) g.varaspec(t) = c.var[static_cast<std::size_t>(t - 1)];
    vx::run::settle_genetic_covariance(g);
    const auto seen = catch_stop([&] { fx::work_out_cov_variances(g, pop, "Additive"); });
    if (*c.said == '\0') {
      EXPECT_FALSE(seen.stopped) << seen.text;
      EXPECT_NEAR(g.cholcovaspec(2, 1) * g.cholcovaspec(1, 1) / g.covaspec(1, 2), 1.0, 1e-12);
      continue;
    }
    EXPECT_EQ(seen.code, 11000);
    EXPECT_NE(seen.text.find(c.said), std::string::npos) << seen.text;
    EXPECT_NE(seen.text.find("Cholesky Decomposition failed: Genetic correlation matrix specified is not positive "
                             "definite. Please check specfile."),
              std::string::npos)
        << seen.text;
  }
}

class ResidualFactors : public vxtest::ScratchDir {};

TEST_F(ResidualFactors, WrittenPerModelAndReadBackExactly) {
  for (const std::int64_t models : {2, 4}) {
    SCOPED_TRACE(models);
    fs::remove_all(vx::core::files::simulateddata);
    fs::create_directory(vx::core::files::simulateddata);
    vx::core::Settings g;
    vx::core::Population pop;
    vxtest::set_traits(g, 3);
    g.nqtnmodels = models;
    g.core(1, 2) = g.core(2, 1) = 0.25;
    g.core(2, 3) = g.core(3, 2) = -0.4;
    pop.vare.assign(1, models, 1, 3);
    for (std::int64_t p = 1; p <= models; ++p)
      for (std::int64_t t = 1; t <= 3; ++t)
        pop.vare(p, t) = 0.7 * static_cast<double>(p) + 0.13 * static_cast<double>(t);
    fx::work_out_cov_variances(g, pop, "Residual");
    std::int64_t files = 0;
    for (const auto& entry : fs::directory_iterator(vx::core::files::simulateddata)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, models);

    vx::core::Settings back;
    vx::core::Population backpop;
    back.ntraits = 3;
    back.nqtnmodels = models;
    fx::read_residual_factors(back, backpop);
    for (std::int64_t p = 1; p <= models; ++p) {
      // Rows of 1, 2 and 3 values.
      const auto lines = vxtest::lines(fx::residual_factor_file(p));
      ASSERT_EQ(lines.size(), 3u);
      for (std::int64_t i = 1; i <= 3; ++i)
        for (std::int64_t k = 1; k <= i; ++k) EXPECT_EQ(backpop.cholcove(p, i, k), pop.cholcove(p, i, k));
      // L L' is the residual covariance of the model.
      for (std::int64_t i = 1; i <= 3; ++i)
        for (std::int64_t j = 1; j <= i; ++j) {
          double llt = 0.0;
          for (std::int64_t k = 1; k <= j; ++k) llt += backpop.cholcove(p, i, k) * backpop.cholcove(p, j, k);
          EXPECT_NEAR(llt, g.core(i, j) * std::sqrt(pop.vare(p, i) * pop.vare(p, j)), 1e-13);
        }
    }
  }
}

TEST_F(ResidualFactors, ARowMayContinueOnTheNextLine) {
  vxtest::write_text(fx::residual_factor_file(1), " 1.5\n 0.25 2\n 0.125\n -1 3.5\n");
  vxtest::write_text(fx::residual_factor_file(2), " 1\n 0 1\n 0 0 1\n");
  vx::core::Settings g;
  vx::core::Population pop;
  g.ntraits = 3;
  g.nqtnmodels = 2;
  fx::read_residual_factors(g, pop);
  EXPECT_EQ(pop.cholcove(1, 3, 1), 0.125);
  EXPECT_EQ(pop.cholcove(1, 3, 2), -1.0);
  EXPECT_EQ(pop.cholcove(1, 3, 3), 3.5);
  EXPECT_EQ(pop.cholcove(2, 3, 3), 1.0);
  // A file that ends inside a row names the file.
  vxtest::write_text(fx::residual_factor_file(2), " 1\n 0 1\n 0 0\n");
  const auto seen = catch_stop([&] { fx::read_residual_factors(g, pop); });
  EXPECT_TRUE(seen.stopped);
  EXPECT_NE(seen.text.find("TraitVarianceComponentsResidualCholQtnModel2.txt"), std::string::npos) << seen.text;
}

// A heritability near 0 makes the residual variance the genetic one times (1 - h) / h: the stop
// names the model, the trait, the variance and the heritability it came from.
TEST_F(ResidualFactors, ResidualVarianceWhoseProductLeavesTheRangeOfRealsIsNamed) {
  vx::core::Settings g;
  vx::core::Population pop;
  vxtest::set_traits(g, 2);
  g.nqtnmodels = 2;
  g.herit.assign(1, 2, 0.3);
  g.herit(1) = 1e-300;
  pop.vare.assign(1, 2, 1, 2, 1.0);
  pop.vare(2, 1) = 1e300;  // (1 - h) / h
  const auto seen = catch_stop([&] { fx::work_out_cov_variances(g, pop, "Residual"); });
  EXPECT_EQ(seen.code, 11000);
  EXPECT_NE(seen.text.find("Residual variance of QTN model 2, trait 1 is 1e+300 (from TraitHeritability 1e-300): the "
                           "covariances are square roots of products of two variances, and 1e+300 times 1e+300 overflows"),
            std::string::npos)
      << seen.text;
  EXPECT_NE(seen.text.find("Residual correlation matrix specified is not positive definite"), std::string::npos);
  EXPECT_TRUE(fs::exists(fx::residual_factor_file(1)));
  EXPECT_FALSE(fs::exists(fx::residual_factor_file(2)));
}

TEST_F(ResidualFactors, ResidualVarianceThatIsNotPositiveStopsNamingModelAndTrait) {
  vx::core::Settings g;
  vx::core::Population pop;
  vxtest::set_traits(g, 2);
  g.nqtnmodels = 2;
  pop.vare.assign(1, 2, 1, 2, 1.0);
  pop.vare(2, 2) = 0.0;
  const auto seen = catch_stop([&] { fx::work_out_cov_variances(g, pop, "Residual"); });
  EXPECT_EQ(seen.code, 11000);
  EXPECT_NE(seen.text.find("QTN model 2, trait 2"), std::string::npos) << seen.text;
  EXPECT_NE(seen.text.find("Residual correlation matrix specified is not positive definite"), std::string::npos);
  EXPECT_TRUE(fs::exists(fx::residual_factor_file(1)));
  EXPECT_FALSE(fs::exists(fx::residual_factor_file(2)));
}

// Settings that no draw could honour, each with the code it stops with.
struct BadSetting {
  const char* name;
  void (*apply)(vx::core::Settings&, vx::core::GenomeLayout&);
  std::int64_t code;
  const char* message;
};

TEST(EffectSettings, ThoseThatCannotBeSimulatedStop) {
  const std::vector<BadSetting> cases = {
      {"zero genetic variance", [](vx::core::Settings& g, vx::core::GenomeLayout&) { g.varaspec(2) = 0.0; }, 124,
       "TraitGeneticVariance"},
      {"negative genetic variance", [](vx::core::Settings& g, vx::core::GenomeLayout&) { g.varaspec(1) = -1.0; }, 124,
       "TraitGeneticVariance"},
      {"genetic variance not a number",
       [](vx::core::Settings& g, vx::core::GenomeLayout&) { g.varaspec(1) = std::nan(""); }, 124,
       "TraitGeneticVariance"},
      {"heritability 0", [](vx::core::Settings& g, vx::core::GenomeLayout&) { g.herit(1) = 0.0; }, 123,
       "TraitHeritability"},
      {"heritability 1", [](vx::core::Settings& g, vx::core::GenomeLayout&) { g.herit(2) = 1.0; }, 123,
       "TraitHeritability"},
      {"negative dominance variance",
       [](vx::core::Settings& g, vx::core::GenomeLayout&) {
         g.dominonoff = true;
         g.domdegvar = -0.1;
       },
       78, "DominanceDegreeMeanAndVariance"},
      {"gamma shape 1",
       [](vx::core::Settings& g, vx::core::GenomeLayout&) {
         g.nqtngamma = 2;
         g.shapeparam = 1.0;
       },
       120001, "IMPERMISSIBLE SHAPE PARAMETER VALUE"},
      {"gamma shape 1, named by its key",
       [](vx::core::Settings& g, vx::core::GenomeLayout&) {
         g.nqtngamma = 2;
         g.shapeparam = 1.0;
       },
       120001, "shapeandscaleofgammadistformodel3and4 gives the gamma shape 1; the gamma draws take a shape above 0 other than 1"},
      {"gamma shape 0",
       [](vx::core::Settings& g, vx::core::GenomeLayout&) {
         g.nqtngamma = 2;
         g.shapeparam = 0.0;
       },
       120001, "SHAPE PARAMETER VALUE MUST BE POSITIVE"},
      {"tiny gamma shape",
       [](vx::core::Settings& g, vx::core::GenomeLayout&) {
         g.nqtngamma = 2;
         g.shapeparam = 1e-17;
       },
       120003, "SHAPE PARAMETER VALUE TOO SMALL"},
      {"recombination gamma shape left at 0",
       [](vx::core::Settings& g, vx::core::GenomeLayout& layout) {
         g.recombselonoff = true;
         layout.ntotqtnrecomb = 4;
         g.recombdistrib.set("Gamma");
       },
       120001, "SHAPE PARAMETER VALUE MUST BE POSITIVE"},
      {"recombination gamma shape 1, named by its key",
       [](vx::core::Settings& g, vx::core::GenomeLayout& layout) {
         g.recombselonoff = true;
         layout.ntotqtnrecomb = 4;
         g.recombdistrib.set("Gamma");
         g.shaperecomb = 1.0;
       },
       120001, "ShapeAndScaleOfGammaDist gives the gamma shape 1"},
      {"negative mutation share",
       [](vx::core::Settings& g, vx::core::GenomeLayout&) {
         g.ndenovomutperchr = 2;
         g.varamutprop = -0.5;
       },
       74, "mutationalvarianceproportion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vx::core::Settings g;
    vx::core::GenomeLayout layout;
    vxtest::set_traits(g, 2);
    g.shapeparam = 0.4;
    EXPECT_FALSE(catch_stop([&] { fx::check_effect_settings(g, layout); }).stopped);
    c.apply(g, layout);
    const auto seen = catch_stop([&] { fx::check_effect_settings(g, layout); });
    EXPECT_EQ(seen.code, c.code);
    EXPECT_NE(seen.text.find(c.message), std::string::npos) << seen.text;
  }
}

// The ranges that keep every effect and variance the draw leads to within its field, at the limits
// worked out by hand: one trait of genetic variance 1 and heritability 0.3 (residual factor 7/3),
// two gamma QTN of shape 0.4. A variance field of 12 columns with 4 decimals after another number
// holds up to 999999.9999, a negative covariance down to -99999.9999; one trait's variance stands
// alone at the start of its line, up to 9999999.9999.
//   gamma scale s: the variance bound 0.4 x 1.4 s^2 x 7/3 / 2 < 1e7 gives s < 3912.3;
//   a gamma shape of 1e-6: the largest deviate s (1e-6 + 12 x 0.001 + 40) < 1e7 gives s < 249925.0;
//   a dominance mean m (no gamma QTN): (1 + 1.5 m^2) x 7/6 < 1e7 gives m < 2390.5;
//   the recombination trait's scale r at shape 0.5 and heritability 0.1: 0.5 x 1.5 r^2 x 9 / 2 < 1e7
//   gives r < 1721.3;
//   two traits without gamma QTN, genetic variance V each and a genetic correlation of -0.5: the
//   variance bound V x 7/3 / 2 and the covariance 0.5 x 7/6 V > -1e5 gives V < 171428.6.
// And from below, selecting on estimated values, whose cycles read the residual variance of the
// selected model back from a file of 10 decimals (0.5e-10 and more):
//   model 1, genetic variance V: V x 7/3 / 2 >= 0.5e-10 gives V >= 4.2857e-11;
//   model 3, gamma scale s: 0.4 x 1.4 s^2 x 7/3 / 2 >= 0.5e-10 gives s >= 8.7482e-6.
TEST(Draw, RangesKeepEveryDrawnValueWithinItsField) {
  const struct {
    const char* name;
    void (*apply)(vx::core::Settings&, vx::core::GenomeLayout&, double);
    double within, beyond;
    std::int64_t code;
    const char* message;
  } cases[] = {
      {"gamma scale: the variances",
       [](vx::core::Settings& g, vx::core::GenomeLayout&, double v) { g.scaleparam = v; }, 3912, 3913, 76,
       "the variances of the QTN models reach some"},
      {"gamma scale at a tiny shape: the effects",
       [](vx::core::Settings& g, vx::core::GenomeLayout&, double v) {
         g.shapeparam = 1e-6;
         g.scaleparam = v;
       },
       249900, 249950, 76, "QTN effects reach some"},
      {"dominance mean",
       [](vx::core::Settings& g, vx::core::GenomeLayout&, double v) {
         g.nqtngamma = 0;
         g.dominonoff = true;
         g.domdegmean = v;
         g.domdegvar = 0.0;
       },
       2390, 2391, 78, "DominanceDegreeMeanAndVariance not set properly"},
      {"recombination trait's gamma scale",
       [](vx::core::Settings& g, vx::core::GenomeLayout& layout, double v) {
         g.recombselonoff = true;
         layout.ntotqtnrecomb = 4;
         g.recombdistrib.set("Gamma");
         g.shaperecomb = 0.5;
         g.scalerecomb = v;
         g.heritrecomb = 0.1;
       },
       1721, 1722, 88, "ShapeAndScaleOfGammaDist not set properly"},
      {"a negative genetic correlation: the covariances",
       [](vx::core::Settings& g, vx::core::GenomeLayout&, double v) {
         vxtest::set_traits(g, 2, -0.5);
         for (const std::int64_t t : {1, 2}) g.varaspec(t) = v;
         vx::run::settle_genetic_covariance(g);
       },
       171428, 171429, 131, "error, Genetic Correlation Matrix has not been set correctly"},
      {"estimated values of model 1: the genetic variance, from below",
       [](vx::core::Settings& g, vx::core::GenomeLayout&, double v) {
         g.ngensel = 1;
         g.selectionvalues = vx::core::SelectionValues::EstimatedValues;
         g.qtnmodel = 1;
         g.varaspec(1) = v;
       },
       4.29e-11, 4.28e-11, 124, "which the 10 decimals of that file hold as 0 (they hold 5e-11 and more): give the trait in larger numbers"},
      {"estimated values of model 3: the gamma scale, from below",
       [](vx::core::Settings& g, vx::core::GenomeLayout&, double v) {
         g.ngensel = 1;
         g.selectionvalues = vx::core::SelectionValues::EstimatedValues;
         g.qtnmodel = 3;
         g.scaleparam = v;
       },
       8.75e-6, 8.74e-6, 76, "give a larger shape or scale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool beyond : {false, true}) {
      vx::core::Settings g;
      vx::core::GenomeLayout layout;
      vxtest::set_traits(g, 1);
      g.nqtngamma = 2;
      g.shapeparam = 0.4;
      g.scaleparam = 1.0;
      c.apply(g, layout, beyond ? c.beyond : c.within);
      const auto seen = catch_stop([&] { fx::check_effect_settings(g, layout); });
      EXPECT_EQ(seen.stopped, beyond) << seen.text;
      if (beyond) {
        EXPECT_EQ(seen.code, c.code) << seen.text;
        EXPECT_NE(seen.text.find(c.message), std::string::npos) << seen.text;
      }
    }
  }
}

}  // namespace
