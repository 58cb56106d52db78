// Sample moments, the Pearson correlation and the Cholesky factorisation.
//
// The sums run in index order exactly as written, so that results are the same bytes on every
// build; `moment` uses the two-pass variance with the rounding correction of the first pass.
#pragma once

#include <cstdint>
#include <span>

#include "common/farray.hpp"

namespace vx::core {

template <class T>
struct Moments {
  T ave = 0;   // mean (divisor n)
  T adev = 0;  // mean absolute deviation (divisor n)
  T sdev = 0;  // standard deviation (divisor n - 1)
  T var = 0;   // variance (divisor n - 1)
  T skew = 0;  // skewness (divisor n); the plain sum of cubed deviations when var = 0
  T curt = 0;  // excess kurtosis (divisor n); the plain sum of fourth powers when var = 0
};

// Moments of data[0..n-1]. Stops with 110003 when n < 2.
Moments<double> moment(std::span<const double> data, std::int64_t n);
// The same in single precision throughout. Stops with 140001 when n < 2.
Moments<float> momentr4(std::span<const float> data, std::int64_t n);

// Pearson correlation of x[0..n-1] and y[0..n-1]; a tiny guard in the denominator makes it 0 when
// either sample is constant, and for n < 2.
double pearsn(std::span<const double> x, std::span<const double> y, std::int64_t n);

// Cholesky factorisation a = L L^T of the symmetric n x n matrix held by columns in `a` with
// leading dimension np (element (i, j), counted from 1, at a[(j-1)*np + i-1]); only the upper
// triangle is read. On success the lower triangle, diagonal included, holds L, the part above the
// diagonal is unchanged, p[0..n-1] holds the diagonal of L, and the result is false. When a pivot
// is not positive the result is true (not positive definite): the columns of L to the left of it
// and the entries of p before it are written, and the diagonal of `a` is untouched.
bool choldc(std::span<double> a, std::int64_t n, std::int64_t np, std::span<double> p);
// The same on a bounded matrix: rows and columns from their lower bounds, n = the row count.
bool choldc(Array2<double>& a, Array1<double>& p);

// The lower factor L of the symmetric matrix `a` (rows and columns from their lower bounds) in
// place, as choldc leaves it; true when it exists. A NaN pivot passes the positivity test of the
// factorisation, so a factor that is not all finite numbers counts as none as well.
bool lower_factor(Array2<double>& a);

}  // namespace vx::core
