// The numerical routines beside the analysis: eigen-decomposition against the defining equations,
// the eigen files, the index sort and its companion against ordered input, and the frequency table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "quenrathp/numerics.hpp"

namespace qp = vx::quenrathp;

TEST(Numerics, JacobiOfADiagonalMatrixReturnsAtOnce) {
  std::vector<double> a = {3.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 2.0};
  const auto e = qp::jacobi(a, 3);
  EXPECT_EQ(e.d, (std::vector<double>{3.0, -1.0, 2.0}));
  EXPECT_EQ(e.v, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(e.rotations, 0);
  EXPECT_TRUE(e.converged);
}

TEST(Numerics, JacobiSatisfiesTheEigenEquations) {
  const std::size_t n = 6;
  std::mt19937_64 rng(4);
  std::normal_distribution<double> z;
  std::vector<double> a(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) a[i + j * n] = a[j + i * n] = z(rng);
  }
  const std::vector<double> orig = a;
  const auto e = qp::jacobi(a, static_cast<std::int32_t>(n));
  ASSERT_TRUE(e.converged);
  double trace = 0.0, sum = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    trace += orig[j + j * n];
    sum += e.d[j];
    for (std::size_t i = 0; i < n; ++i) {
      double av = 0.0;
      for (std::size_t k = 0; k < n; ++k) av += orig[i + k * n] * e.v[k + j * n];
      EXPECT_NEAR(av, e.d[j] * e.v[i + j * n], 1e-10);
    }
    for (std::size_t l = 0; l < n; ++l) {
      double dot = 0.0;
      for (std::size_t k = 0; k < n; ++k) dot += e.v[k + j * n] * e.v[k + l * n];
      EXPECT_NEAR(dot, j == l ? 1.0 : 0.0, 1e-12);
    }
  }
  EXPECT_NEAR(trace, sum, 1e-12);
  // Two by two: eigenvalues 1 and 3.
  std::vector<double> b = {2.0, 1.0, 1.0, 2.0};
  auto f = qp::jacobi(b, 2);
  std::sort(f.d.begin(), f.d.end());
  EXPECT_NEAR(f.d[0], 1.0, 1e-15);
  EXPECT_NEAR(f.d[1], 3.0, 1e-15);
}

TEST(Numerics, JacobiGivesUpAfterFiftySweepsWithAWarning) {
  // An off-diagonal element that is not a number never falls below a threshold nor is rotated
  // away: the sweeps must end, not block, and say that they did.
  const double nan = std::nan("");
  std::vector<double> a = {1.0, nan, nan, 2.0};
  testing::internal::CaptureStdout();
  const auto e = qp::jacobi(a, 2);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(e.converged);
  EXPECT_EQ(e.rotations, 0);
  EXPECT_EQ(e.d, (std::vector<double>{1.0, 2.0}));
  EXPECT_NE(said.find("WARNING: 50 iterations"), std::string::npos) << said;
}

TEST(Numerics, ControlEigenWritesScaledEigenvectors) {
  qptest::TempDir dir;
  qp::write_eigen_decomposition(std::vector<double>{4.0}, 1, dir.path);
  EXPECT_EQ(dir.read("GenomicRelationshipMatrixEigenValues.txt"), "   4.00000\n");
  EXPECT_EQ(dir.read("GenomicRelationshipMatrixEigenVectors.txt"), "  1.000000\n");
  qp::write_eigen_decomposition(std::vector<double>{2.0, 1.0, 1.0, 2.0}, 2, dir.path);
  const std::string v = dir.read("GenomicRelationshipMatrixEigenVectors.txt");
  // (1, 1) and (1, -1) up to sign, each scaled so that its largest component is exactly 1.
  EXPECT_TRUE(v == "  1.000000  1.000000\n -1.000000  1.000000\n" || v == "  1.000000 -1.000000\n  1.000000  1.000000\n" ||
              v == "  1.000000  1.000000\n  1.000000 -1.000000\n" || v == "  1.000000 -1.000000\n -1.000000  1.000000\n" ||
              v == " -1.000000  1.000000\n  1.000000  1.000000\n")
      << v;
}

TEST(Numerics, IndexSortOrdersAndKeepsEqualsInOrderWhenShort) {
  struct Case {
    std::vector<double> values;
    std::vector<std::int32_t> want;
  };
  const std::vector<Case> cases = {
      {{3.0, 1.0, 2.0, 1.0, 3.0}, {2, 4, 3, 1, 5}},
      {{5.0}, {1}},
      {{}, {}},
      {{2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0}, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(qp::index_sort(c.values), c.want);
  std::mt19937_64 rng(9);
  std::uniform_int_distribution<int> d(0, 50);
  for (std::size_t n : {8u, 9u, 100u, 5000u}) {
    std::vector<double> v(n);
    for (auto& x : v) x = d(rng);
    const auto idx = qp::index_sort(v);
    ASSERT_EQ(idx.size(), n);
    std::vector<std::int32_t> seen(idx);
    std::sort(seen.begin(), seen.end());
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], static_cast<std::int32_t>(i + 1));
    for (std::size_t i = 1; i < n; ++i) {
      EXPECT_LE(v[static_cast<std::size_t>(idx[i - 1] - 1)], v[static_cast<std::size_t>(idx[i] - 1)]);
    }
  }
}

TEST(Numerics, Sort3CarriesTheSecondArray) {
  std::vector<double> ra = {0.3, -1.0, 7.0, 2.0, 0.0, 5.5, 1.0, -2.0, 4.0, 3.0};
  std::vector<double> rb;
  for (double x : ra) rb.push_back(10.0 * x);
  qp::sort3(ra, rb);
  EXPECT_TRUE(std::is_sorted(ra.begin(), ra.end()));
  for (std::size_t i = 0; i < ra.size(); ++i) EXPECT_EQ(rb[i], 10.0 * ra[i]);
}

TEST(Numerics, HistogramClasses) {
  qptest::TempDir dir;
  {
    vx::TextOut out(dir.path / "h.txt");
    // Classes of width (4 - (0 - 0.0001)) / 2 from -0.0001: the inner bound 1.99995 closes the
    // first class below 2; the minimum 0 is in the first class and printed as its start.
    qp::histogram(std::vector<double>{0.0, 1.0, 2.0, 3.0, 4.0}, 2, out);
    qp::histogram(std::vector<double>{1.5, 2.5, 9.0}, 1, out);
    // A value exactly on the inner bound counts in the class the bound closes, the next double
    // above it in the next class.
    const double lo = 0.0 - static_cast<double>(1.0e-4f);
    const double inner = lo + (4.0 - lo) / 2.0;
    qp::histogram(std::vector<double>{inner, 0.0, std::nextafter(inner, 5.0), 4.0, inner}, 2, out);
    out.close();
  }
  const std::string head = "  \n  \nHistogram of Inverse Scale of Exponential Prior on the Variances\n  \n"
                           "Start Point  End Point  Frequency\n";
  EXPECT_EQ(dir.read("h.txt"), head + "    0.00       2.00         2\n    2.00       4.00         3\n" + head +
                                   "    1.50       9.00         3\n" + head +
                                   "    0.00       2.00         3\n    2.00       4.00         2\n");
}
