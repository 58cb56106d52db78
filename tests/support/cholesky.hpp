// The solution of a small dense positive-definite system by Cholesky factorisation and two
// triangular solves, in double precision: independent truth for the tests of the iterative solvers.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace vxtest {

// a: the n x n matrix row by row (only its lower triangle is read); b: the right-hand side.
inline std::vector<double> cholesky_solve(std::vector<double> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t j = 0; j < n; ++j) {  // a = L L', L kept in the lower triangle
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
  return b;
}

// The ridge solution of a problem with more covariates than records by the n x n system of the
// push-through identity: g = X' (X X' + lambda I)^-1 r, X the covariates column by column (x holds
// column j at j * n, n records each, already centred) and r the records less their mean.
inline std::vector<double> dual_ridge(const std::vector<double>& x, std::size_t n, double lambda,
                                      std::vector<double> r) {
  const std::size_t m = n == 0 ? 0 : x.size() / n;
  std::vector<double> a(n * n, 0.0);
  for (std::size_t j = 0; j < m; ++j) {
    const double* c = &x[j * n];
    for (std::size_t i = 0; i < n; ++i) {
      const double ci = c[i];
      for (std::size_t k = 0; k <= i; ++k) a[i * n + k] += ci * c[k];
    }
  }
  for (std::size_t i = 0; i < n; ++i) a[i * n + i] += lambda;
  r = cholesky_solve(std::move(a), std::move(r));
  std::vector<double> g(m, 0.0);
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < n; ++i) g[j] += x[j * n + i] * r[i];
  }
  return g;
}

}  // namespace vxtest
