#include <cblas.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "helpers.hpp"
#include "quenrath/blas.hpp"
#include "quenrath/codecolumns.hpp"
#include "quenrath/data.hpp"
#include "quenrath/results.hpp"
#include "quenrath/solvers.hpp"

namespace qn = vx::quenrath;

namespace {

// A run prepared in memory from simulated data: phenotypes standardised, genotypes scaled.
qn::Globalzarn prepared(const qn_test::SimData& d, float vara, float vare, int nround, int nburn) {
  qn::Globalzarn z;
  qn_test::load(z, d);
  z.vara = vara;
  z.vare = vare;
  z.nround = nround;
  z.nburn = nburn;
  z.scalingopt = 2;
  z.rng.idum = -4242;
  qn::standardise_phenotypes(z);
  qn::scale_genotypes(z);
  return z;
}

// (X'X + lambda I)^-1 X'y in double precision by Cholesky factorisation and two triangular solves.
std::vector<double> closed_form_ridge(const qn::Globalzarn& z, double lambda) {
  const int n = z.nanistr, m = z.nsnp;
  std::vector<double> a(static_cast<std::size_t>(m * m)), b(static_cast<std::size_t>(m));
  for (int j = 1; j <= m; ++j) {
    for (int k = 1; k <= j; ++k) {
      double s = 0.0;
      for (int i = 1; i <= n; ++i) s += double(z.genostr(i, j)) * double(z.genostr(i, k));
      a[static_cast<std::size_t>((j - 1) * m + (k - 1))] = a[static_cast<std::size_t>((k - 1) * m + (j - 1))] =
          s + (j == k ? lambda : 0.0);
    }
    double s = 0.0;
    for (int i = 1; i <= n; ++i) s += double(z.genostr(i, j)) * double(z.phen(i));
    b[static_cast<std::size_t>(j - 1)] = s;
  }
  const auto um = static_cast<std::size_t>(m);
  for (std::size_t j = 0; j < um; ++j) {  // a = L L', L stored in the lower triangle
    for (std::size_t k = 0; k < j; ++k) a[j * um + j] -= a[j * um + k] * a[j * um + k];
    a[j * um + j] = std::sqrt(a[j * um + j]);
    for (std::size_t i = j + 1; i < um; ++i) {
      for (std::size_t k = 0; k < j; ++k) a[i * um + j] -= a[i * um + k] * a[j * um + k];
      a[i * um + j] /= a[j * um + j];
    }
  }
  for (std::size_t i = 0; i < um; ++i) {
    for (std::size_t k = 0; k < i; ++k) b[i] -= a[i * um + k] * b[k];
    b[i] /= a[i * um + i];
  }
  for (std::size_t i = um; i-- > 0;) {
    for (std::size_t k = i + 1; k < um; ++k) b[i] -= a[k * um + i] * b[k];
    b[i] /= a[i * um + i];
  }
  return b;
}

struct RidgeCase {
  int n, m;
  float vara, vare;
};
// Shrinkage lambda = VarE / (VarA / m): strong (4m = 160) and weak (m / 9, about 6.7).
const RidgeCase kRidgeCases[] = {{120, 40, 0.2f, 0.8f}, {150, 60, 0.9f, 0.1f}};

double largest(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s = std::max(s, std::fabs(x));
  return s;
}

TEST(QuenrathRidge, SweepsConvergeToTheClosedFormSolvedDirectly) {
  // Enough sweeps for the iterate to settle to single precision, whatever the stopping rule says.
  for (const RidgeCase c : kRidgeCases) {
    const auto d = qn_test::simulate(c.n, 0, c.m, c.vara, c.vare, 11);
    auto z = prepared(d, c.vara, c.vare, 150, 0);
    qn::MarkerSolver s(z, qn::MarkerSolver::Kind::Ridge, false);
    for (int r = 1; r <= 150; ++r) s.round(r);
    const auto want = closed_form_ridge(z, c.vare / (c.vara / static_cast<float>(c.m)));
    const double tol = 1e-5 * largest(want);
    for (int j = 1; j <= c.m; ++j)
      EXPECT_NEAR(z.g(j), want[static_cast<std::size_t>(j - 1)], tol) << "SNP " << j << ", m " << c.m;
    EXPECT_NEAR(z.mu, 0.0, 1e-6);
  }
}

TEST(QuenrathRidge, StopsWhenTheChangesFallBelowTheThresholdCloseToTheSolution) {
  for (const RidgeCase c : kRidgeCases) {
    const auto d = qn_test::simulate(c.n, 0, c.m, c.vara, c.vare, 11);
    auto z = prepared(d, c.vara, c.vare, 1000, 0);
    const auto rounds = qn::ridge_regression(z);
    EXPECT_GT(rounds, 1);
    EXPECT_LT(rounds, 1000);
    // The last round changed the effects by less than 1e-4 in norm; the remaining error is of that
    // order, larger by the slowness of the sweeps under weak shrinkage.
    const auto want = closed_form_ridge(z, c.vare / (c.vara / static_cast<float>(c.m)));
    for (int j = 1; j <= c.m; ++j)
      EXPECT_NEAR(z.g(j), want[static_cast<std::size_t>(j - 1)], 5e-4) << "SNP " << j << ", m " << c.m;
  }
}

TEST(QuenrathRidge, NoRoundLeavesTheStartingEffects) {
  const auto d = qn_test::simulate(20, 0, 5, 0.5, 0.5, 3);
  auto z = prepared(d, 0.5f, 0.5f, 0, 0);
  EXPECT_EQ(qn::ridge_regression(z), 0);
  for (float v : z.g) EXPECT_EQ(v, 1e-6f);
}

TEST(QuenrathRidge, RunningResidualsStayEqualToPhenotypesMinusFit) {
  // Single-site updates keep the residuals current without a full product for 199 rounds.
  const auto d = qn_test::simulate(60, 0, 20, 0.5, 0.5, 5);
  auto z = prepared(d, 0.5f, 0.5f, 200, 0);
  qn::MarkerSolver s(z, qn::MarkerSolver::Kind::Ridge, false);
  for (int r = 1; r <= 199; ++r) s.round(r);
  for (int i = 1; i <= z.nanistr; ++i) {
    double xg = 0.0;
    for (int j = 1; j <= z.nsnp; ++j) xg += double(z.genostr(i, j)) * double(z.g(j));
    EXPECT_NEAR(z.e(i), double(z.phen(i) - z.mu) - xg, 1e-5) << i;
  }
}

double correlation_of_ebv(qn::Globalzarn& z) {
  z.ebv.assign(1, z.naniste);
  for (int i = 1; i <= z.naniste; ++i) {
    double s = 0.0;
    for (int j = 1; j <= z.nsnp; ++j) s += double(z.genoste(i, j)) * double(z.g(j));
    z.ebv(i) = static_cast<float>(s);
  }
  return qn::pearson_r4(z.tbv.span(), z.ebv.span());
}

TEST(QuenrathBayesA, ReproducibleAndAsAccurateAsRidgeUnderManySmallEffects) {
  const auto d = qn_test::simulate(300, 200, 120, 0.5, 0.5, 21);
  auto ridge = prepared(d, 0.5f, 0.5f, 1000, 0);
  qn::ridge_regression(ridge);
  const double r_ridge = correlation_of_ebv(ridge);

  auto a = prepared(d, 0.5f, 0.5f, 300, 50);
  auto b = prepared(d, 0.5f, 0.5f, 300, 50);
  qn::bayes_a(a);
  qn::bayes_a(b);
  for (int j = 1; j <= a.nsnp; ++j) ASSERT_EQ(a.g(j), b.g(j)) << "same seed, same samples";
  const double r_bayes = correlation_of_ebv(a);
  EXPECT_GT(r_ridge, 0.5);
  EXPECT_NEAR(r_bayes, r_ridge, 0.02);

  auto other = prepared(d, 0.5f, 0.5f, 300, 50);
  other.rng.idum = -77;
  qn::bayes_a(other);
  EXPECT_NE(other.g(1), a.g(1)) << "another seed, another chain";
}

TEST(QuenrathBayesA, BurnInCoveringAllRoundsLeavesNoPosteriorMean) {
  const auto d = qn_test::simulate(30, 0, 8, 0.5, 0.5, 8);
  auto z = prepared(d, 0.5f, 0.5f, 10, 10);
  qn::bayes_a(z);
  for (float v : z.g) EXPECT_EQ(v, 0.0f);
}

// The same run with its training matrix held as codes (a byte per entry, see CodeMatrix) where
// `z` holds the numbers: each SNP's table gives the scaled value of each code seen.
qn::Globalzarn as_codes(const qn::Globalzarn& z, const qn_test::SimData& d) {
  qn::Globalzarn c = z;
  qn::CodeMatrix& m = c.codestr;
  m.rows = z.nanistr;
  m.cols = z.nsnp;
  m.ld = (m.rows + 63) / 64 * 64;
  m.codes.assign(static_cast<std::size_t>(m.ld * m.cols), 0);
  m.tables.assign(static_cast<std::size_t>(4 * m.cols), 0.0f);
  for (int k = 1; k <= z.nsnp; ++k)
    for (int i = 1; i <= z.nanistr; ++i) {
      const int code = d.geno[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(k - 1)];
      m.codes[static_cast<std::size_t>((k - 1) * m.ld + (i - 1))] = static_cast<std::uint8_t>(code);
      m.tables[static_cast<std::size_t>(4 * (k - 1) + code)] = z.genostr(i, k);
    }
  c.genostr = qn::GenoMatrix();
  for (int k = 1; k <= z.nsnp; ++k)
    for (int i = 1; i <= z.nanistr; ++i) EXPECT_EQ(c.training(i, k), z.genostr(i, k));
  return c;
}

bool same_bits(const vx::Array1<float>& a, const vx::Array1<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(float)) == 0;
}

TEST(QuenrathCodes, RidgeAndBayesAOnCodesGiveTheBitsOfTheNumbers) {
  // 283 individuals: whole groups of 16 and a rest; 40 SNP.
  const auto d = qn_test::simulate(283, 0, 40, 0.5, 0.5, 31);
  for (const bool ridge : {true, false}) {
    auto numbers = prepared(d, 0.5f, 0.5f, 250, 20);
    auto codes = as_codes(numbers, d);
    // Past a refresh of the residuals from the whole product (every 200 rounds).
    if (ridge) {
      qn::MarkerSolver a(numbers, qn::MarkerSolver::Kind::Ridge, false), b(codes, qn::MarkerSolver::Kind::Ridge, false);
      for (int r = 1; r <= 250; ++r) ASSERT_EQ(a.round(r), b.round(r)) << "round " << r;
    } else {
      qn::bayes_a(numbers);
      qn::bayes_a(codes);
    }
    EXPECT_TRUE(same_bits(numbers.g, codes.g)) << (ridge ? "ridge" : "BayesA");
    EXPECT_TRUE(same_bits(numbers.e, codes.e)) << (ridge ? "ridge" : "BayesA");
    EXPECT_EQ(numbers.mu, codes.mu);
    EXPECT_EQ(numbers.vare, codes.vare);
  }
}

TEST(QuenrathCodes, EveryInstructionSetFollowsTheLanesOfTheSweep) {
  // Independent of the kernels: element i's product is added in lane i mod 16 and the lanes are
  // added in order; e moves element by element. Every length around the groups of 16 and 8.
  namespace cc = qn::codecolumns;
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> unif(-1.7f, 1.3f);
  for (const cc::Isa isa : {cc::Isa::Plain, cc::Isa::Avx2, cc::Isa::Avx512}) {
    if (!cc::runs(isa)) continue;
    for (const std::int64_t n : {1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 47, 64, 100, 283}) {
      const auto un = static_cast<std::size_t>(n);
      std::vector<std::uint8_t> c(un), cn(un);
      for (auto& v : c) v = static_cast<std::uint8_t>(gen() % 4);
      for (auto& v : cn) v = static_cast<std::uint8_t>(gen() % 4);
      const float t[4] = {unif(gen), unif(gen), unif(gen), 0.0f}, tn[4] = {unif(gen), unif(gen), unif(gen), unif(gen)};
      const float a = unif(gen), g1 = unif(gen), g0n = unif(gen);
      std::vector<float> e0(un);
      for (auto& v : e0) v = unif(gen);
      const auto lanes = [](const std::vector<float>& prod) {
        float acc[16] = {};
        for (std::size_t i = 0; i < prod.size(); ++i) acc[i % 16] += prod[i];
        float s = 0.0f;
        for (float v : acc) s += v;
        return s;
      };
      const std::string what = "isa " + std::to_string(static_cast<int>(isa)) + ", n " + std::to_string(n);

      std::vector<float> want = e0, got = e0, prod(un);
      for (std::size_t i = 0; i < un; ++i) {
        const float x = t[c[i]];
        want[i] = want[i] + x * a;
        prod[i] = x * want[i];
      }
      const float r = cc::put_back(isa, got.data(), c.data(), t, a, n);
      EXPECT_EQ(r, lanes(prod)) << "put back, " << what;
      EXPECT_EQ(got, want) << "put back, " << what;

      for (std::size_t i = 0; i < un; ++i) want[i] = t[c[i]];
      got.assign(un, -9.0f);
      cc::values(isa, got.data(), c.data(), t, n);
      EXPECT_EQ(got, want) << "values, " << what;

      want = got = e0;
      for (std::size_t i = 0; i < un; ++i) want[i] = want[i] - t[c[i]] * a;
      cc::take_out(isa, got.data(), c.data(), t, a, n);
      EXPECT_EQ(got, want) << "take out, " << what;

      want = got = e0;
      for (std::size_t i = 0; i < un; ++i) {
        const float xn = tn[cn[i]];
        want[i] = (want[i] - t[c[i]] * g1) + xn * g0n;
        prod[i] = xn * want[i];
      }
      const float rn = cc::next_column(isa, got.data(), c.data(), t, g1, cn.data(), tn, g0n, n);
      EXPECT_EQ(rn, lanes(prod)) << "next column, " << what;
      EXPECT_EQ(got, want) << "next column, " << what;
    }
  }
}

// The threads of this process, as the kernel lists them.
long thread_count() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
}

// The library's operations run on the calling thread whatever count is set: no idle library
// workers are left behind (they would spin on every CPU of the machine, and under a memory limit
// a worker that cannot reserve its buffer hangs the run), a larger count still computes, and the
// results are the same bits with every count.
TEST(QuenrathBlas, AnyThreadCountLeavesNoWorkersAndKeepsItsResults) {
  const std::int64_t rows = 3000, cols = 64;
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> a(static_cast<std::size_t>(rows * cols)), x(static_cast<std::size_t>(cols));
  for (float& v : a) v = u(gen);
  for (float& v : x) v = u(gen);
  std::vector<double> truth(static_cast<std::size_t>(rows), 0.0);
  for (std::int64_t j = 0; j < cols; ++j)
    for (std::int64_t i = 0; i < rows; ++i)
      truth[static_cast<std::size_t>(i)] += double(a[static_cast<std::size_t>(j * rows + i)]) * double(x[static_cast<std::size_t>(j)]);

  struct Result {
    float dot;
    std::vector<float> y;
  };
  const auto compute = [&] {
    Result r{qn::blas::sdot(rows * cols, a.data(), a.data()), std::vector<float>(static_cast<std::size_t>(rows))};
    // A product the library runs on several threads when it may.
    cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, static_cast<blasint>(rows), 1, static_cast<blasint>(cols),
                1.0f, a.data(), static_cast<blasint>(rows), x.data(), static_cast<blasint>(cols), 0.0f, r.y.data(),
                static_cast<blasint>(rows));
    for (std::int64_t i = 0; i < rows; ++i)
      EXPECT_NEAR(double(r.y[static_cast<std::size_t>(i)]), truth[static_cast<std::size_t>(i)], 1e-4) << "row " << i;
    return r;
  };

  qn::blas::set_threads(1);
  EXPECT_EQ(thread_count(), 1) << "idle workers left running";
  const Result one = compute();
  qn::blas::set_threads(4);
  const Result four = compute();
  EXPECT_EQ(thread_count(), 1) << "workers started for four threads";
  EXPECT_EQ(four.dot, one.dot);
  EXPECT_EQ(four.y, one.y);
  qn::blas::set_threads(1);
  const Result again = compute();
  EXPECT_EQ(again.dot, one.dot);
  EXPECT_EQ(again.y, one.y);
}

}  // namespace

namespace {

// Where SNPs outnumber records ten to one: 100 training individuals x 1,000 SNP, every SNP with a
// small effect.
qn::Globalzarn wide(int nround, int nburn) {
  const auto d = qn_test::simulate(60, 0, 600, 0.4, 0.6, 41);
  return prepared(d, 0.4f, 0.6f, nround, nburn);
}

// The ridge solution by the n x n system: g = Z' (Z Z' + lambda I)^-1 y, Z the centred and scaled
// training genotypes and y the standardised phenotypes (of mean 0, which Z's centring leaves to
// the mean), in double precision by Cholesky.
std::vector<double> dual_ridge(const qn::Globalzarn& z, double lambda) {
  const auto n = static_cast<std::size_t>(z.nanistr), m = static_cast<std::size_t>(z.nsnp);
  std::vector<double> a(n * n, 0.0), b(n);
  for (std::size_t k = 1; k <= m; ++k)
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j <= i; ++j)
        a[i * n + j] += double(z.genostr(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(k))) *
                        double(z.genostr(static_cast<std::int64_t>(j + 1), static_cast<std::int64_t>(k)));
  double ybar = 0.0;
  for (std::size_t i = 0; i < n; ++i) ybar += double(z.phen(static_cast<std::int64_t>(i + 1))) / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i * n + i] += lambda;
    b[i] = double(z.phen(static_cast<std::int64_t>(i + 1))) - ybar;
  }
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = 0; k < j; ++k) a[j * n + j] -= a[j * n + k] * a[j * n + k];
    a[j * n + j] = std::sqrt(a[j * n + j]);
    for (std::size_t i = j + 1; i < n; ++i) {
      for (std::size_t k = 0; k < j; ++k) a[i * n + j] -= a[i * n + k] * a[j * n + k];
      a[i * n + j] /= a[j * n + j];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < i; ++k) b[i] -= a[i * n + k] * b[k];
    b[i] /= a[i * n + i];
  }
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t k = i + 1; k < n; ++k) b[i] -= a[k * n + i] * b[k];
    b[i] /= a[i * n + i];
  }
  std::vector<double> g(m, 0.0);
  for (std::size_t k = 0; k < m; ++k)
    for (std::size_t i = 0; i < n; ++i)
      g[k] += double(z.genostr(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(k + 1))) * b[i];
  return g;
}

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
std::pair<double, double> mean_and_error(const std::vector<double>& t, int burn) {
  const std::size_t nb = 5, from = static_cast<std::size_t>(burn), len = (t.size() - from) / nb;
  std::vector<double> m(nb, 0.0);
  for (std::size_t b = 0; b < nb; ++b) {
    for (std::size_t i = 0; i < len; ++i) m[b] += t[from + b * len + i] / static_cast<double>(len);
  }
  double mean = 0.0, ss = 0.0;
  for (double v : m) mean += v / static_cast<double>(nb);
  for (double v : m) ss += (v - mean) * (v - mean);
  return {mean, std::sqrt(ss / static_cast<double>((nb - 1) * nb))};
}

}  // namespace

TEST(QuenrathWide, RidgeEqualsTheExactSolve) {
  auto z = wide(1000, 0);
  const auto rounds = qn::ridge_regression(z);
  EXPECT_LT(rounds, 50);
  const auto want = dual_ridge(z, 0.6 / (0.4 / 600.0));
  // The stopping rule (squared changes below 1e-8) leaves the single-precision iterate within a
  // few 1e-4 of the largest effect.
  const double tol = 1e-3 * largest(want);
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_NEAR(double(z.g(static_cast<std::int64_t>(k + 1))), want[k], tol) << "SNP " << k + 1;
}

TEST(QuenrathWide, BayesAMatchesASamplerOfItsModelAndLeavesItsStartAtOnce) {
  // The residual variance and the sum of squared effects of the program's rounds against the
  // model's own sampler, within four Monte Carlo errors of their difference; and from the start
  // (every effect 0.1) the sum of squared effects reaches the posterior's within six rounds: the
  // mean, orthogonal to the centred genotypes, does not hold the effects back.
  const int rounds = 1500, burn = 300;
  auto z = wide(rounds, burn);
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
