// The SNP-effect samplers run as the built program on simulated unrelated animals with a few SNP
// effects: SnpBlup against a dense solve of the joint equations, the SNP values against X times
// the mean effects, every solver with one and two breeds against the ridge solution, BayesCPi's
// recovery of the share of SNPs without effect, BayesB's edge values of Pi, and reproducibility.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture.hpp"
#include "gibbsrun.hpp"
#include "quenrathp/gibbs.hpp"
#include "quenrathp/program.hpp"
#include "simdata.hpp"
#include "widesnp.hpp"
#include "tests/support/cholesky.hpp"
#include "tests/support/expect_stop.hpp"

using qptest::Params;
using qptest::TempDir;

namespace {

using Matrix = std::vector<std::vector<double>>;

// Solves a small positive-definite system.
std::vector<double> solve(const Matrix& a, std::vector<double> b) {
  std::vector<double> flat;
  for (const auto& row : a) flat.insert(flat.end(), row.begin(), row.end());
  return vxtest::cholesky_solve(std::move(flat), std::move(b));
}

// Covariates as the program forms them from allele codes: per breed, the count of alleles coded 1
// that come from that breed. Rows follow the genotype file.
Matrix covariates(const std::string& geno, int nsnp, int nbreed, std::vector<double>* ids = nullptr) {
  Matrix x;
  std::istringstream in(geno);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    int id, b1 = 1, b2 = 1;
    ls >> id;
    if (nbreed > 1) ls >> b1 >> b2;
    std::vector<double> row(static_cast<std::size_t>(nsnp * nbreed), 0.0);
    for (int j = 0; j < nsnp; ++j) {
      int a1, a2;
      ls >> a1 >> a2;
      row[static_cast<std::size_t>((b1 - 1) * nsnp + j)] += a1;
      row[static_cast<std::size_t>((b2 - 1) * nsnp + j)] += a2;
    }
    x.push_back(row);
    if (ids) ids->push_back(id);
  }
  return x;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sa += a[i];
    sb += b[i];
    saa += a[i] * a[i];
    sbb += b[i] * b[i];
    sab += a[i] * b[i];
  }
  return (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
}

Params snp_run(const std::string& solver, int nsnp, int nbreed) {
  Params p;
  p.analysis = nbreed > 1 ? " VarCompSnpMultiBreed,2" : " VarCompSnp";
  p.files = "Data.txt,Geno.txt,OrderedAlleleFormatA";
  p.solver = solver;
  p.numbersnp = std::to_string(nsnp);
  p.tgv = nbreed > 1 ? "1.0 1.0" : "1.0";
  p.snpvar = nbreed > 1 ? "1.0 1.0" : "1.0";
  p.vara = "0.01";
  p.vare = "1.0";
  p.polygenicfixed = "Yes";
  p.niterations = "200";
  p.nburnin = "50";
  p.output = "1";
  return p;
}

qptest::SimData unrelated(int n, int nsnp, int nqtl, int nbreed = 1, unsigned seed = 5) {
  qptest::Sim s;
  s.nbase = n;
  s.noff = 0;
  s.vara = 0.01;
  s.vare = 1.0;
  s.nsnp = nsnp;
  s.nqtl = nqtl;
  s.varsnp = 1.0;
  s.nbreed = nbreed;
  s.seed = seed;
  return qptest::simulate(s);
}

bool finite_everywhere(const TempDir& dir) {
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("Result", 0) != 0 && name.rfind("Solutions", 0) != 0) continue;
    const std::string text = dir.read(name);
    for (const char* bad : {"nan", "inf", "NaN", "Inf", "*"}) {
      if (text.find(bad) != std::string::npos) {
        ADD_FAILURE() << name << " holds " << bad;
        return false;
      }
    }
  }
  return true;
}

// The SNP values written by the program, in genotype-file order.
std::vector<double> snp_values(const TempDir& dir) {
  std::vector<double> v;
  for (const auto& row : qptest::table(dir.path / "SolutionsEstimatedSnpBreedingValues.txt")) v.push_back(row[1]);
  return v;
}

}  // namespace

TEST(SnpSamplers, SnpBlupWithFixedVariancesMeansTheJointSolve) {
  const int n = 60, nsnp = 12;
  const auto sim = unrelated(n, nsnp, 3);
  Params p = snp_run("SnpBlup,0.8", nsnp, 1);
  p.vara = "0.5";
  p.residualfixed = "Yes";
  // The effects start away from the solution and approach it geometrically, slowly where the SNP
  // covariates go with the sex levels: the burn-in leaves that behind.
  p.niterations = "900";
  p.nburnin = "300";
  TempDir dir;
  qptest::setup(dir, p, sim.data, "-3", sim.geno);
  const auto r = qptest::run_qp(dir);
  ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
  ASSERT_TRUE(finite_everywhere(dir));

  // Unknowns: two sex levels, n breeding values (unrelated: A = I), nsnp effects.
  const Matrix x = covariates(sim.geno, nsnp, 1);
  const auto rows = qptest::table(dir.path / "Data.txt");
  const double lambda_a = 1.0 / 0.5, lambda_g = 1.0 * nsnp / 0.8;
  const std::size_t m = 2 + static_cast<std::size_t>(n + nsnp);
  Matrix c(m, std::vector<double>(m, 0.0));
  std::vector<double> rhs(m, 0.0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    std::vector<std::pair<std::size_t, double>> z = {{static_cast<std::size_t>(rows[i][3] - 1), 1.0}, {2 + i, 1.0}};
    for (std::size_t j = 0; j < static_cast<std::size_t>(nsnp); ++j) z.push_back({2 + n + j, x[i][j]});
    for (const auto& [k, v] : z) {
      rhs[k] += v * rows[i][4];
      for (const auto& [l, w] : z) c[k][l] += v * w;
    }
    c[2 + i][2 + i] += lambda_a;
  }
  for (std::size_t j = 0; j < static_cast<std::size_t>(nsnp); ++j) c[2 + n + j][2 + n + j] += lambda_g;
  const auto sol = solve(c, rhs);

  const auto fx = qptest::table(dir.path / "ResultAverageFixedEffectSolutions.txt");
  const auto ebv = qptest::table(dir.path / "ResultAverageEstimatedPolygenicBreedingValues.txt");
  const auto eff = qptest::table(dir.path / "ResultAverageEstimatedSnpEffects.txt");
  ASSERT_EQ(fx.size(), 2u);
  ASSERT_EQ(ebv.size(), static_cast<std::size_t>(n));
  ASSERT_EQ(eff.size(), static_cast<std::size_t>(nsnp));
  // Successive rounds are correlated through the SNP part; a wide Monte-Carlo margin covers that.
  auto near = [](double got, double sd, double want, const std::string& what) {
    EXPECT_NEAR(got, want, 8.0 * sd / std::sqrt(600.0) + 2e-4) << what;
  };
  for (std::size_t k = 0; k < 2; ++k) near(fx[k][1], fx[k][2], sol[k], "fixed " + std::to_string(k));
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) near(ebv[i][1], ebv[i][2], sol[2 + i], "animal");
  for (std::size_t j = 0; j < static_cast<std::size_t>(nsnp); ++j) {
    near(eff[j][2], eff[j][3], sol[2 + n + j], "SNP " + std::to_string(j + 1));
  }
}

TEST(SnpSamplers, SnpValuesAreTheCovariatesTimesTheMeanEffectsForTwoBreeds) {
  const int nsnp = 15;
  const auto sim = unrelated(50, nsnp, 3, 2);
  TempDir dir;
  Params p = snp_run("BayesA", nsnp, 2);
  p.niterations = "30";
  p.nburnin = "10";
  qptest::setup(dir, p, sim.data, "-3", sim.geno);
  const auto r = qptest::run_qp(dir);
  ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
  std::vector<double> ids;
  const Matrix x = covariates(sim.geno, nsnp, 2, &ids);
  // Full-precision means from the sample file; the result file rounds them to six decimals.
  const auto samples = qptest::table(dir.path / "SolutionsEstimatedSnpEffects.txt");
  ASSERT_EQ(samples.size(), 20u);
  std::vector<double> mean(static_cast<std::size_t>(2 * nsnp), 0.0);
  for (const auto& row : samples) {
    ASSERT_EQ(row.size(), mean.size());
    for (std::size_t k = 0; k < mean.size(); ++k) mean[k] += row[k] / 20.0;
  }
  const auto eff = qptest::table(dir.path / "ResultAverageEstimatedSnpEffects.txt");
  ASSERT_EQ(eff.size(), mean.size());
  for (std::size_t k = 0; k < mean.size(); ++k) {
    EXPECT_EQ(eff[k][0], k < static_cast<std::size_t>(nsnp) ? 1 : 2);
    EXPECT_EQ(eff[k][1], static_cast<double>(k % static_cast<std::size_t>(nsnp) + 1));
    EXPECT_NEAR(eff[k][2], mean[k], 5.1e-7);
  }
  const auto values = qptest::table(dir.path / "SolutionsEstimatedSnpBreedingValues.txt");
  ASSERT_EQ(values.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double v = 0.0;
    for (std::size_t k = 0; k < mean.size(); ++k) v += x[i][k] * mean[k];
    EXPECT_EQ(values[i][0], ids[i]);
    EXPECT_NEAR(values[i][1], v, 1e-9 * (1.0 + std::fabs(v)));
  }
  // One "Snp Variance Breed" line per breed.
  const std::string var = dir.read("ResultAverageEstimatedVariances.txt");
  EXPECT_NE(var.find("Snp Variance Breed    1"), std::string::npos) << var;
  EXPECT_NE(var.find("Snp Variance Breed    2"), std::string::npos) << var;
}

namespace {

// Every solver on one data set: no value that is not finite in any file, and an accuracy of the SNP
// values at least that of the ridge solution (SnpBlup, run first) less 0.05.
void every_solver(int nbreed) {
  const int n = 120, nsnp = 30;
  const auto sim = unrelated(n, nsnp, 4, nbreed, 11);
  double ridge = 0.0;
  for (const std::string solver : {"SnpBlup,1.0", "BayesA", "BayesB,0.8", "BayesLasso", "BayesBFast,0.8", "BayesCPi,0.5"}) {
    SCOPED_TRACE(solver + " with " + std::to_string(nbreed) + " breeds");
    std::string s = solver;
    if (nbreed > 1) {
      const auto comma = s.find(',');
      if (comma != std::string::npos) s += " " + s.substr(comma + 1);
    }
    Params p = snp_run(s, nsnp, nbreed);
    p.nblup = "3";
    p.niterations = "70";
    p.nburnin = "20";
    TempDir dir;
    qptest::setup(dir, p, sim.data, "-3", sim.geno);
    const auto r = qptest::run_qp(dir);
    ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
    EXPECT_TRUE(finite_everywhere(dir));
    const double acc = correlation(snp_values(dir), sim.truesnp);
    if (solver.rfind("SnpBlup", 0) == 0) ridge = acc;
    // Variance lines: residual, polygenic, one SNP variance per breed (BayesCPi also Pi per breed);
    // the lasso's full summary keeps its single unnumbered line with one breed only.
    const std::string var = dir.read("ResultAverageEstimatedVariances.txt");
    const bool cpi = solver.rfind("BayesCPi", 0) == 0, lasso = solver == "BayesLasso";
    EXPECT_EQ(std::count(var.begin(), var.end(), '\n'), 2 + nbreed * (cpi ? 2 : 1)) << var;
    const bool single = lasso && nbreed == 1;
    EXPECT_EQ(var.find("Snp Variance Breed    1") != std::string::npos, !single) << var;
    EXPECT_EQ(var.find("\nSnp Variance  ") != std::string::npos, single) << var;
    EXPECT_GE(acc, ridge - 0.05) << "ridge " << ridge;
    EXPECT_GT(acc, 0.5);
  }
}

}  // namespace

TEST(SnpSamplers, EverySolverWithOneBreedReachesTheRidgeAccuracy) { every_solver(1); }

TEST(SnpSamplers, EverySolverWithTwoBreedsReachesTheRidgeAccuracy) { every_solver(2); }

TEST(SnpSamplers, BayesCPiRecoversTheShareOfSnpsWithoutEffect) {
  // 4 of 100 SNPs carry effects: a share of 0.96 without.
  const auto sim = unrelated(300, 100, 4, 1, 3);
  Params p = snp_run("BayesCPi,0.5", 100, 1);
  p.niterations = "200";
  p.nburnin = "60";
  TempDir dir;
  qptest::setup(dir, p, sim.data, "-3", sim.geno);
  const auto r = qptest::run_qp(dir);
  ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
  const auto var = qptest::table(dir.path / "ResultAverageEstimatedVariances.txt");
  ASSERT_EQ(var.size(), 4u);  // residual, polygenic, SNP variance, Pi
  EXPECT_GE(var[3][1], 0.90);
  EXPECT_LE(var[3][1], 0.99);
}

// Pi 0: every candidate variance is positive, so no effect is ever exactly 0. (Pi 1 would leave
// no SNP with an effect, and is refused with the other values outside the range.)
TEST(SnpSamplers, BayesBAtTheLowEdgeOfPi) {
  const int nsnp = 20;
  const auto sim = unrelated(60, nsnp, 3);
  Params p = snp_run("BayesB,0", nsnp, 1);
  p.niterations = "60";
  p.nburnin = "0";
  TempDir dir;
  qptest::setup(dir, p, sim.data, "-3", sim.geno);
  const auto r = qptest::run_qp(dir);
  ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
  const auto rows = qptest::table(dir.path / "SolutionsEstimatedSnpEffects.txt");
  ASSERT_EQ(rows.size(), 60u);
  for (const auto& row : rows) {
    for (double g : row) EXPECT_NE(g, 0.0);
  }
}

TEST(SnpSamplers, SameSeedSameBytesAndTheSameMeansInBothModes) {
  const int nsnp = 25;
  const auto sim = unrelated(80, nsnp, 3);
  const std::vector<std::string> files = {
      "SolutionsFixedEffectSolutions.txt",       "SolutionsEstimatedVariances.txt",
      "SolutionsEstimatedSnpEffects.txt",        "SolutionsEstimatedPolygenicBreedingValues.txt",
      "SolutionsEstimatedSnpBreedingValues.txt", "ResultAverageEstimatedSnpEffects.txt",
      "ResultAverageFixedEffectSolutions.txt",   "ResultAverageEstimatedVariances.txt",
      "ResultAverageEstimatedPolygenicBreedingValues.txt"};
  Params p = snp_run("BayesCPi,0.5", nsnp, 1);
  p.niterations = "40";
  p.nburnin = "10";
  TempDir a, b, mean;
  for (const TempDir* d : {&a, &b}) {
    qptest::setup(*d, p, sim.data, "-9", sim.geno);
    ASSERT_TRUE(qptest::run_qp(*d).res.ok());
  }
  for (const auto& f : files) EXPECT_EQ(a.read(f), b.read(f)) << f;
  p.posteriormeanonly = "Yes";
  qptest::setup(mean, p, sim.data, "-9", sim.geno);
  ASSERT_TRUE(qptest::run_qp(mean).res.ok());
  for (const char* f : {"ResultAverageEstimatedSnpEffects.txt", "ResultAverageEstimatedVariances.txt",
                        "ResultAverageFixedEffectSolutions.txt"}) {
    const auto full = qptest::table(a.path / f);
    const auto means = qptest::table(mean.path / f);
    ASSERT_EQ(full.size(), means.size()) << f;
    for (std::size_t i = 0; i < full.size(); ++i) {
      ASSERT_EQ(means[i].size() + 1, full[i].size()) << f << " line " << i + 1;
      for (std::size_t k = 0; k < means[i].size(); ++k) EXPECT_EQ(means[i][k], full[i][k]) << f << " line " << i + 1;
    }
  }
  EXPECT_EQ(a.read("SolutionsEstimatedSnpBreedingValues.txt"), mean.read("SolutionsEstimatedSnpBreedingValues.txt"));
}

TEST(SnpSamplers, GuardsAgainstEffectsThatWouldNeverSettle) {
  // A lasso effect of exactly 0 (an infinite inverse-Gaussian mean) gets the variance of the floored
  // effect instead of looping; a SNP-BLUP solve whose changes are not numbers stops, naming the round.
  const int nsnp = 6;
  const auto sim = unrelated(20, nsnp, 2);
  for (const char* solver : {"BayesLasso", "SnpBlup,1.0"}) {
    SCOPED_TRACE(solver);
    TempDir dir;
    qptest::setup(dir, snp_run(solver, nsnp, 1), sim.data, "-3", sim.geno);
    vx::quenrathp::State st;
    st.dir = dir.path;
    testing::internal::CaptureStdout();
    vx::quenrathp::prepare(st);
    testing::internal::GetCapturedStdout();
    st.gg.idum = -1;
    if (std::string(solver) == "BayesLasso") {
      for (std::int64_t k = 1; k <= nsnp; ++k) st.ga.g(k, 1) = 0.0;
      vx::quenrathp::snp_update(st, vx::quenrathp::SnpSolver::BayesLasso, 1);
      for (std::int64_t k = 1; k <= nsnp; ++k) {
        EXPECT_TRUE(std::isfinite(st.ga.gvar(k, 1)) && st.ga.gvar(k, 1) > 0.0) << k;
        EXPECT_TRUE(std::isfinite(st.ga.g(k, 1))) << k;
      }
      EXPECT_TRUE(std::isfinite(st.gg.lambdasqrlasso(1)) && st.gg.lambdasqrlasso(1) > 0.0);
    } else {
      st.ga.e(3, 1) = std::numeric_limits<double>::quiet_NaN();
      vxtest::expect_stop([&] { vx::quenrathp::snp_update(st, vx::quenrathp::SnpSolver::SnpBlup, 7); },
                          {.text_contains = {"round 7: the SNP-BLUP solve gave effects that are not finite"}});
    }
  }
}

TEST(SnpSamplers, AZeroVarianceDrawsANormalInBayesBButNotInBayesBFast) {
  // With Pi next to 1 and no signal (residuals 0), every variance stays 0: the draws of a round
  // are replayed with a copy of the generator, BayesB's with one normal deviate per SNP.
  const int nsnp = 8;
  const auto sim = unrelated(20, nsnp, 2);
  for (const char* solver : {"BayesB,0.999999", "BayesBFast,0.999999"}) {
    SCOPED_TRACE(solver);
    const bool fast = std::string(solver).rfind("BayesBFast", 0) == 0;
    TempDir dir;
    qptest::setup(dir, snp_run(solver, nsnp, 1), sim.data, "-3", sim.geno);
    vx::quenrathp::State st;
    st.dir = dir.path;
    testing::internal::CaptureStdout();
    vx::quenrathp::prepare(st);
    testing::internal::GetCapturedStdout();
    for (std::int64_t k = 1; k <= nsnp; ++k) st.ga.g(k, 1) = st.ga.gvar(k, 1) = 0.0;
    for (std::int64_t r = 1; r <= st.gg.naniswithphengen; ++r) st.ga.e(r, 1) = 0.0;
    st.gg.idum = -4;
    vx::quenrathp::Generator copy = st.gen;
    std::int32_t idum = st.gg.idum;
    vx::quenrathp::snp_update(st, fast ? vx::quenrathp::SnpSolver::BayesBFast : vx::quenrathp::SnpSolver::BayesB, 1);
    std::vector<std::int32_t> order(nsnp);
    vx::quenrathp::random_order(copy, idum, order);
    for (int j = 0; j < nsnp; ++j) {
      for (int c = 0; c < 5; ++c) {
        const double u = copy.ran1(idum);
        if (fast ? u > 0.5 : u > st.ga.pi(1)) vx::quenrathp::random_gamma(copy, idum, st.gg.shapecoefficient, 2.0, true);
        copy.ran1(idum);
      }
      if (!fast) copy.gasdev(idum);
    }
    for (std::int64_t k = 1; k <= nsnp; ++k) EXPECT_EQ(st.ga.g(k, 1), 0.0);
    EXPECT_EQ(idum, st.gg.idum);
    EXPECT_EQ(copy.ran1(idum), st.gen.ran1(st.gg.idum));
  }
}

TEST(SnpSamplers, SnpBlupEqualsTheJointSolveFromItsFirstRoundOnEveryFormat) {
  // More SNPs than records, two fixed effects (sex levels and a covariate) and the variances held:
  // the effects of the first round and of the second are the solution of the joint equations of
  // the fixed and the SNP effects, on allele counts, on counts less one, and on covariates of
  // another scale and origin.
  const int n = 40, nsnp = 200;
  qptest::WideSim sim;
  sim.n = n;
  sim.p = nsnp;
  sim.nqtl = 4;
  sim.varg = 0.5;
  const auto d = qptest::simulate_wide(sim);
  const auto un = static_cast<std::size_t>(n), up = static_cast<std::size_t>(nsnp);
  std::string data;
  std::vector<double> y(un), age(un);
  for (std::size_t i = 0; i < un; ++i) {
    const int sex = 1 + static_cast<int>(i % 2);
    age[i] = 1.0 + 0.37 * static_cast<double>((i * 7) % 11);
    y[i] = d.y[i] + (sex == 2 ? 1.5 : 0.0) + 0.3 * age[i];
    data += std::to_string(i + 1) + " 0 0 " + std::to_string(sex) + " " + std::to_string(age[i]) + " " +
            std::to_string(y[i]) + "\n";
  }
  // The records as the data file holds them (six decimals).
  for (std::size_t i = 0; i < un; ++i) y[i] = std::stod(std::to_string(y[i]));
  for (std::size_t i = 0; i < un; ++i) age[i] = std::stod(std::to_string(age[i]));
  struct Format {
    const char* name;
    double scale, shift;  // covariate = scale * count + shift
  };
  for (const Format f : {Format{"OrderedAlleleFormatA", 1.0, 0.0}, Format{"OrderedAlleleFormatB", 1.0, -1.0},
                         Format{"XmatFormat", 0.5, 3.25}}) {
    SCOPED_TRACE(f.name);
    std::string geno = d.geno;
    if (std::string(f.name) == "XmatFormat") {
      geno.clear();
      for (std::size_t i = 0; i < un; ++i) {
        geno += std::to_string(i + 1);
        for (std::size_t j = 0; j < up; ++j) geno += " " + std::to_string(f.scale * d.x[j * un + i] + f.shift);
        geno += "\n";
      }
    }
    Params p = snp_run("SnpBlup,0.5", nsnp, 1);
    p.files = std::string("Data.txt,Geno.txt,") + f.name;
    p.columns = {" Animal ,!P,0,F", " Sire ,!P", " Dam ,!P", " Sex ,!I", " Age ,!R", " WWG ,!R"};
    p.fixedeffects = "Sex";
    p.fixedregression = "Age";
    p.vara = "0.0";
    p.vare = "0.6";
    p.residualfixed = "Yes";
    p.niterations = "2";
    p.nburnin = "0";
    TempDir dir;
    qptest::setup(dir, p, data, "-3", geno);
    const auto r = qptest::run_qp(dir);
    ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;

    // Unknowns: the covariate, the two sex levels, the SNP effects.
    const std::size_t m = 3 + up;
    const double lambda = (0.6 + static_cast<double>(1.0e-10f)) / (0.5 / static_cast<double>(static_cast<float>(nsnp)));
    Matrix c(m, std::vector<double>(m, 0.0));
    std::vector<double> rhs(m, 0.0);
    for (std::size_t i = 0; i < un; ++i) {
      std::vector<std::pair<std::size_t, double>> z = {{0, age[i]}, {1 + i % 2, 1.0}};
      for (std::size_t j = 0; j < up; ++j) z.push_back({3 + j, f.scale * d.x[j * un + i] + f.shift});
      for (const auto& [k, v] : z) {
        rhs[k] += v * y[i];
        for (const auto& [l, w] : z) c[k][l] += v * w;
      }
    }
    for (std::size_t j = 0; j < up; ++j) c[3 + j][3 + j] += lambda;
    const auto sol = solve(c, rhs);
    double size = 0.0;
    for (std::size_t j = 0; j < up; ++j) size = std::max(size, std::fabs(sol[3 + j]));
    const auto rounds = qptest::table(dir.path / "SolutionsEstimatedSnpEffects.txt");
    ASSERT_EQ(rounds.size(), 2u);
    for (std::size_t t = 0; t < rounds.size(); ++t) {
      ASSERT_EQ(rounds[t].size(), up);
      for (std::size_t j = 0; j < up; ++j) {
        ASSERT_NEAR(rounds[t][j], sol[3 + j], 1e-5 * size) << "round " << t + 1 << ", SNP " << j + 1;
      }
    }
  }
}

TEST(SnpSamplers, TheLassosResidualDrawTakesItsEffectsFromItsSecondRound) {
  // The residual variance of a round, replayed with a copy of the generator: the lasso's effects,
  // of prior variance residual x tau^2, add g^2 / tau^2 to the sum of squares and one degree of
  // freedom each, once the lasso has drawn its tau^2 (from the round after its first); a warm-up
  // round of SNP-BLUP and any other method draw from the records alone.
  const int nsnp = 6;
  const auto sim = unrelated(20, nsnp, 2);
  struct Case {
    const char* solver;
    vx::quenrathp::SnpSolver update;
    std::int32_t nblup, round;
    bool terms;
  };
  using S = vx::quenrathp::SnpSolver;
  for (const Case c : {Case{"BayesLasso", S::BayesLasso, 0, 1, false}, Case{"BayesLasso", S::BayesLasso, 0, 2, true},
                       Case{"BayesLasso", S::BayesLasso, 4, 4, false}, Case{"BayesLasso", S::BayesLasso, 4, 5, true},
                       Case{"BayesLasso", S::SnpBlup, 4, 3, false}, Case{"BayesA", S::BayesA, 0, 7, false}}) {
    SCOPED_TRACE(testing::Message() << c.solver << ", warm-up to round " << c.nblup << ", round " << c.round);
    TempDir dir;
    Params p = snp_run(c.solver, nsnp, 1);
    p.nblup = std::to_string(c.nblup);
    qptest::setup(dir, p, sim.data, "-3", sim.geno);
    vx::quenrathp::State st;
    st.dir = dir.path;
    testing::internal::CaptureStdout();
    vx::quenrathp::prepare(st);
    testing::internal::GetCapturedStdout();
    double terms = 0.0;
    for (std::int64_t k = 1; k <= nsnp; ++k) {
      st.ga.g(k, 1) = 0.1 * static_cast<double>(k) - 0.35;
      st.ga.gvar(k, 1) = 0.02 * static_cast<double>(k);
      terms += st.ga.g(k, 1) * st.ga.g(k, 1) / st.ga.gvar(k, 1);
    }
    st.gg.idum = -5;
    vx::quenrathp::Generator copy = st.gen;
    std::int32_t idum = st.gg.idum;
    const double sse = 7.25;
    vx::quenrathp::draw_residual_variance(st, sse, c.update, c.round);
    const double shape = 0.5 * (st.gg.naniswithphengen - 2.0) + (c.terms ? 0.5 * nsnp : 0.0);
    EXPECT_DOUBLE_EQ(st.gg.vare, (sse + (c.terms ? terms : 0.0)) / vx::quenrathp::random_gamma(copy, idum, shape, 2.0, true));
    EXPECT_EQ(idum, st.gg.idum);
  }
}

TEST(SnpSamplers, ASnpBlupSolveThatDoesNotConvergeSaysSoNamingItsRound) {
  // Two covariates nearly one (correlation about 1 - 1e-5) and almost no shrinkage: each pass
  // closes the gap to the solution by a factor of about 1 - 2e-5, so that after the last pass
  // allowed the effects still change by more than 1e-5 of their size. The round is named, the run
  // goes on with the last effects, and the summary counts it.
  std::mt19937_64 rng(3);
  std::normal_distribution<double> z(0.0, 1.0);
  std::string data, geno;
  for (int i = 1; i <= 20; ++i) {
    const double x = z(rng), y = 1.0 + 0.5 * x + 0.3 * z(rng);
    data += std::to_string(i) + " 0 0 1 " + std::to_string(y) + "\n";
    geno += std::to_string(i) + " " + std::to_string(x) + " " + std::to_string(x + 0.004 * z(rng)) + "\n";
  }
  Params p = snp_run("SnpBlup,1e6", 2, 1);
  p.files = "Data.txt,Geno.txt,XmatFormat";
  p.fixedeffects = "Mean";
  p.vara = "0.0";
  p.residualfixed = "Yes";
  p.niterations = "2";
  p.nburnin = "0";
  TempDir dir;
  qptest::setup(dir, p, data, "-3", geno);
  const auto r = qptest::run_qp(dir);
  ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
  EXPECT_NE(r.out.find("Trouble with snpblup: no convergence in round 1 after 1000 passes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("round 1: the SNP-BLUP solve stops after 10000 passes without converging"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("the SnpBlup solves of 2 rounds stopped without converging (the first in round 1)"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(finite_everywhere(dir));
}
