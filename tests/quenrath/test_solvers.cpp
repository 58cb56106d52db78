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
#include "tests/support/cholesky.hpp"

namespace qn = vx::quenrath;

namespace {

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
  return vxtest::cholesky_solve(std::move(a), std::move(b));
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
    auto z = qn_test::prepared(d, c.vara, c.vare, 150, 0);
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
    auto z = qn_test::prepared(d, c.vara, c.vare, 1000, 0);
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
  auto z = qn_test::prepared(d, 0.5f, 0.5f, 0, 0);
  EXPECT_EQ(qn::ridge_regression(z), 0);
  for (float v : z.g) EXPECT_EQ(v, 1e-6f);
}

TEST(QuenrathRidge, RunningResidualsStayEqualToPhenotypesMinusFit) {
  // Single-site updates keep the residuals current without a full product for 199 rounds.
  const auto d = qn_test::simulate(60, 0, 20, 0.5, 0.5, 5);
  auto z = qn_test::prepared(d, 0.5f, 0.5f, 200, 0);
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
  auto ridge = qn_test::prepared(d, 0.5f, 0.5f, 1000, 0);
  qn::ridge_regression(ridge);
  const double r_ridge = correlation_of_ebv(ridge);

  auto a = qn_test::prepared(d, 0.5f, 0.5f, 300, 50);
  auto b = qn_test::prepared(d, 0.5f, 0.5f, 300, 50);
  qn::bayes_a(a);
  qn::bayes_a(b);
  for (int j = 1; j <= a.nsnp; ++j) ASSERT_EQ(a.g(j), b.g(j)) << "same seed, same samples";
  const double r_bayes = correlation_of_ebv(a);
  EXPECT_GT(r_ridge, 0.5);
  EXPECT_NEAR(r_bayes, r_ridge, 0.02);

  auto other = qn_test::prepared(d, 0.5f, 0.5f, 300, 50);
  other.rng.idum = -77;
  qn::bayes_a(other);
  EXPECT_NE(other.g(1), a.g(1)) << "another seed, another chain";
}

TEST(QuenrathBayesA, BurnInCoveringAllRoundsLeavesNoPosteriorMean) {
  const auto d = qn_test::simulate(30, 0, 8, 0.5, 0.5, 8);
  auto z = qn_test::prepared(d, 0.5f, 0.5f, 10, 10);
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
    auto numbers = qn_test::prepared(d, 0.5f, 0.5f, 250, 20);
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

// The ridge solution by the n x n system: g = Z' (Z Z' + lambda I)^-1 y, Z the centred and scaled
// training genotypes and y the standardised phenotypes (of mean 0, which Z's centring leaves to
// the mean), in double precision by Cholesky.
std::vector<double> dual_ridge(const qn::Globalzarn& z, double lambda) {
  const auto n = static_cast<std::size_t>(z.nanistr), m = static_cast<std::size_t>(z.nsnp);
  std::vector<double> x(n * m), b(n);
  for (std::size_t k = 0; k < m; ++k)
    for (std::size_t i = 0; i < n; ++i)
      x[k * n + i] = double(z.genostr(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(k + 1)));
  double ybar = 0.0;
  for (std::size_t i = 0; i < n; ++i) ybar += double(z.phen(static_cast<std::int64_t>(i + 1))) / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = double(z.phen(static_cast<std::int64_t>(i + 1))) - ybar;
  return vxtest::dual_ridge(x, n, lambda, std::move(b));
}

}  // namespace

TEST(QuenrathWide, RidgeEqualsTheExactSolve) {
  auto z = qn_test::wide(1000, 0);
  const auto rounds = qn::ridge_regression(z);
  EXPECT_LT(rounds, 50);
  const auto want = dual_ridge(z, 0.6 / (0.4 / 600.0));
  // The stopping rule (squared changes below 1e-8) leaves the single-precision iterate within a
  // few 1e-4 of the largest effect.
  const double tol = 1e-3 * largest(want);
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_NEAR(double(z.g(static_cast<std::int64_t>(k + 1))), want[k], tol) << "SNP " << k + 1;
}
