// The SNP models where SNPs outnumber records, 200 animals x 2,000 SNP with a few SNPs of effect and
// an overall mean, run as the built program: every sampler gives one posterior on allele counts
// 0, 1, 2 (OrderedAlleleFormatA) and on counts less one (OrderedAlleleFormatB), and matches a
// sampler of its model written for the tests (widesnp.hpp), from the program's own start; SnpBlup's
// effects equal the exact solve from its first round on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "gibbsrun.hpp"
#include "widesnp.hpp"
#include "tests/support/batchmeans.hpp"

using qptest::Params;
using qptest::TempDir;
using qptest::WideModel;

namespace {

Params wide_run(const std::string& solver, const qptest::WideData& d, const std::string& format) {
  Params p;
  p.analysis = " VarCompSnp";
  p.files = "Data.txt,Geno.txt,OrderedAlleleFormat" + format;
  p.fixedeffects = "Mean";
  p.solver = solver;
  p.numbersnp = std::to_string(d.p);
  p.tgv = "0.4";
  p.snpvar = "0.4";
  p.vara = "0.0";
  p.vare = "0.6";
  p.polygenicfixed = "Yes";
  p.output = "1";
  return p;
}

// The last number of each line of a result file: the posterior mean in posterior-mean mode.
std::vector<double> means(const TempDir& dir, const std::string& file) {
  std::vector<double> v;
  for (const auto& row : qptest::table(dir.path / file)) v.push_back(row.empty() ? 0.0 : row.back());
  return v;
}

double sum(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s;
}

// Monte Carlo error of the mean of a trace after `burn`, from the means of eight batches.
double batch_error(const std::vector<double>& trace, int burn) {
  return vxtest::batch_mean_error(trace, burn, 8).error;
}

struct WideCase {
  const char* solver;
  WideModel model;
  double pi;
  int n, p, nqtl;
  double varg;
  // Beyond the Monte Carlo error of the residual variance: where SNPs outnumber records the
  // lasso's lambda^2 and residual variance trade against each other over thousands of rounds (its
  // model's own sampler, from different seeds, puts the residual's mean anywhere in 0.6-0.9 over
  // a thousand rounds), so that only its other figures and the formats are compared closely.
  double slack = 0.0;
};

std::ostream& operator<<(std::ostream& os, const WideCase& c) {
  return os << c.solver << ", " << c.n << " x " << c.p;
}

class WideSamplers : public testing::TestWithParam<WideCase> {};

}  // namespace

TEST_P(WideSamplers, OnePosteriorOnEitherFormatAndTheModelsOwn) {
  const WideCase c = GetParam();
  qptest::WideSim sim;
  sim.n = c.n;
  sim.p = c.p;
  sim.nqtl = c.nqtl;
  sim.varg = c.varg;
  sim.vare = 1.0 - c.varg;
  const auto d = qptest::simulate_wide(sim);
  const int rounds = 1000, burn = 200;

  struct Outcome {
    double vare, snpvar, sumg;
    std::vector<double> effect;
  };
  auto program = [&](const std::string& format) {
    Params p = wide_run(c.solver, d, format);
    p.niterations = std::to_string(rounds);
    p.nburnin = std::to_string(burn);
    p.posteriormeanonly = "Yes";
    TempDir dir;
    qptest::setup(dir, p, d.data, "-3", d.geno);
    const auto r = qptest::run_qp(dir);
    EXPECT_TRUE(r.res.ok()) << r.res.describe() << r.err;
    const auto v = means(dir, "ResultAverageEstimatedVariances.txt");
    const auto g = means(dir, "ResultAverageEstimatedSnpEffects.txt");
    EXPECT_EQ(g.size(), static_cast<std::size_t>(d.p));
    return Outcome{v.at(0), v.at(2), sum(g), g};
  };
  const Outcome a = program("A"), b = program("B");

  qptest::WidePrior prior;
  prior.pi = c.pi;
  qptest::WideSampler own(d, c.model, prior, 11);
  const qptest::WidePosterior ref = own.run(rounds, burn);
  // The Monte Carlo errors of the means, from the model's own sampler; the sum of the effects is
  // taken on its trace too.
  const double evare = batch_error(ref.vare_trace, burn), esum = batch_error(ref.sum_trace, burn);
  // Two chains' means differ by sqrt(2) errors; four of those, and the rounding of the written
  // effects (six decimals) on the sum.
  const double tvare = 4.0 * std::sqrt(2.0) * evare, tsum = 4.0 * std::sqrt(2.0) * esum + 2e-3;
  SCOPED_TRACE(testing::Message() << c.solver << ": residual A " << a.vare << " B " << b.vare << " model " << ref.vare
                                  << " (error " << evare << "); sum of effects A " << a.sumg << " B " << b.sumg
                                  << " model " << sum(ref.effect) << " (error " << esum << "); SNP variance A "
                                  << a.snpvar << " B " << b.snpvar << " model " << ref.snpvar);
  EXPECT_NEAR(a.vare, b.vare, tvare);
  EXPECT_NEAR(a.sumg, b.sumg, tsum);
  EXPECT_NEAR(a.vare, ref.vare, tvare + c.slack);
  EXPECT_NEAR(a.sumg, sum(ref.effect), tsum);
  // Each record's SNP value from the mean effects, centred (format B moves them by the sum of the
  // effects), against the model's: the same predictions.
  auto centred_values = [&](const std::vector<double>& g) {
    const auto n = static_cast<std::size_t>(d.n);
    std::vector<double> v(n, 0.0);
    for (std::size_t j = 0; j < g.size(); ++j) {
      for (std::size_t i = 0; i < n; ++i) v[i] += d.x[j * n + i] * g[j];
    }
    const double m = sum(v) / static_cast<double>(n);
    for (auto& x : v) x -= m;
    return v;
  };
  const auto va = centred_values(a.effect), vr = centred_values(ref.effect);
  double aa = 0.0, rr = 0.0, ar = 0.0;
  for (std::size_t i = 0; i < va.size(); ++i) {
    aa += va[i] * va[i];
    rr += vr[i] * vr[i];
    ar += va[i] * vr[i];
  }
  EXPECT_GT(ar / std::sqrt(aa * rr), 0.98);
}

// Each sampler where SNPs outnumber records ten to one, on data where its posterior settles within
// the rounds (BayesCPi, whose Pi and common variance trade against each other, with fewer SNPs of
// larger effect), and where records outnumber SNPs.
INSTANTIATE_TEST_SUITE_P(
    Solvers, WideSamplers,
    testing::Values(WideCase{"BayesA", WideModel::BayesA, 0.95, 200, 2000, 20, 0.4},
                    WideCase{"BayesB,0.95", WideModel::BayesB, 0.95, 200, 2000, 20, 0.4},
                    WideCase{"BayesBFast,0.95", WideModel::BayesBFast, 0.95, 200, 2000, 20, 0.4},
                    WideCase{"BayesCPi,0.95", WideModel::BayesCPi, 0.95, 200, 2000, 10, 0.6},
                    WideCase{"BayesLasso", WideModel::BayesLasso, 0.95, 200, 2000, 20, 0.4, 0.25},
                    WideCase{"BayesA", WideModel::BayesA, 0.95, 300, 40, 4, 0.4},
                    WideCase{"BayesB,0.8", WideModel::BayesB, 0.8, 300, 40, 4, 0.4},
                    WideCase{"BayesBFast,0.8", WideModel::BayesBFast, 0.8, 300, 40, 4, 0.4},
                    WideCase{"BayesCPi,0.8", WideModel::BayesCPi, 0.8, 300, 40, 4, 0.4},
                    WideCase{"BayesLasso", WideModel::BayesLasso, 0.95, 300, 40, 4, 0.4}),
    [](const testing::TestParamInfo<WideCase>& i) {
      std::string s = i.param.solver;
      return s.substr(0, s.find(',')) + (i.param.p > i.param.n ? "_WideData" : "_TallData");
    });

TEST(WideSnpBlup, EffectsEqualTheExactSolveFromTheFirstRoundOnEitherFormat) {
  // With the variances held, the effects of every round are the SNP-BLUP solution, and the mean,
  // drawn each round given the effects of the round before, is centred on the solution's mean from
  // the second round on.
  const auto d = qptest::simulate_wide(qptest::WideSim{});
  const double vare = 0.6 + static_cast<double>(1.0e-10f);
  const auto exact = qptest::snp_blup_solution(d, 0.4 / static_cast<double>(static_cast<float>(d.p)), vare);
  double size = 0.0;
  for (double g : exact.effect) size = std::max(size, std::fabs(g));
  const int rounds = 30;
  for (const std::string format : {"A", "B"}) {
    SCOPED_TRACE("format " + format);
    Params p = wide_run("SnpBlup,0.4", d, format);
    p.residualfixed = "Yes";
    p.niterations = std::to_string(rounds);
    p.nburnin = "0";
    TempDir dir;
    qptest::setup(dir, p, d.data, "-3", d.geno);
    const auto r = qptest::run_qp(dir);
    ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
    EXPECT_NE(r.out.find("SnpBlup solves: " + std::to_string(rounds) + " rounds"), std::string::npos) << r.out;
    const auto samples = qptest::table(dir.path / "SolutionsEstimatedSnpEffects.txt");
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(rounds));
    for (const std::size_t t : {std::size_t{0}, samples.size() - 1}) {
      ASSERT_EQ(samples[t].size(), exact.effect.size());
      for (std::size_t j = 0; j < exact.effect.size(); ++j) {
        ASSERT_NEAR(samples[t][j], exact.effect[j], 1e-5 * size) << "round " << t + 1 << ", SNP " << j + 1;
      }
    }
    // Format B's covariates are the counts less one: its mean is the mean of A plus the sum of the
    // effects.
    const double want = exact.mean + (format == "B" ? sum(exact.effect) : 0.0);
    const auto fixed = qptest::table(dir.path / "SolutionsFixedEffectSolutions.txt");
    ASSERT_EQ(fixed.size(), static_cast<std::size_t>(rounds));
    double m = 0.0;
    for (std::size_t t = 1; t < fixed.size(); ++t) m += fixed[t].at(0) / (rounds - 1);
    EXPECT_NEAR(m, want, 4.0 * std::sqrt(vare / d.n / (rounds - 1)));
  }
}
