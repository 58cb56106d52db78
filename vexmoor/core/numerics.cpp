/*
 * Computes sample moments, a correlation and a Cholesky factor with sequential loops whose
 * rounding depends on the order of operations. Both moment functions check the sample size and
 * then share one template. The matrix versions pass their storage on to a single factorisation,
 * which returns true for failure; lower_factor reverses this and returns true for success.
 */
#include "vexmoor/core/numerics.hpp"

#include <cassert>
#include <cmath>

#include "common/stop.hpp"

namespace vx::core {

namespace {

// Callers must ensure n >= 2, because the variance divides by n - 1.
template <class T>
Moments<T> moments_of(std::span<const T> data, std::int64_t n) {
  assert(n <= static_cast<std::int64_t>(data.size()));
  Moments<T> m;
  const T tn = static_cast<T>(n);
  T sum = 0;
  for (std::int64_t j = 0; j < n; ++j) sum += data[static_cast<std::size_t>(j)];
  m.ave = sum / tn;
  // In exact arithmetic these deviations add up to 0, so ep collects the rounding error of the
  // mean.
  T ep = 0;
  for (std::int64_t j = 0; j < n; ++j) {
    const T s = data[static_cast<std::size_t>(j)] - m.ave;
    ep += s;
    m.adev += std::fabs(s);
    const T sq = s * s;
    m.var += sq;
    const T cube = sq * s;
    m.skew += cube;
    m.curt += cube * s;
  }
  m.adev /= tn;
  // For 1, 2, 3, 4 the mean is 2.5, the squares add up to 5 and ep is 0, which gives 5 / 3.
  m.var = (m.var - ep * ep / tn) / (tn - 1);
  m.sdev = std::sqrt(m.var);
  if (m.var != 0) {
    m.skew /= tn * (m.sdev * m.sdev * m.sdev);
    m.curt = m.curt / ((tn * m.var) * m.var) - 3;
  }
  return m;
}

}  // namespace

Moments<double> moment(std::span<const double> data, std::int64_t n) {
  if (n < 2) stop_code(110003);
  return moments_of(data, n);
}

Moments<float> momentr4(std::span<const float> data, std::int64_t n) {
  if (n < 2) stop_code(140001);
  return moments_of(data, n);
}

double pearsn(std::span<const double> x, std::span<const double> y, std::int64_t n) {
  // 1.0e-20 rounded to single precision.
  constexpr double TINY = 9.999999682655225388967887463487205224055287544615566730499267578125e-21;
  assert(n <= static_cast<std::int64_t>(x.size()) && n <= static_cast<std::int64_t>(y.size()));
  // Leaves before the means are divided by n.
  if (n < 1) return 0.0;
  double ax = 0.0, ay = 0.0;
  for (std::int64_t j = 0; j < n; ++j) {
    ax += x[static_cast<std::size_t>(j)];
    ay += y[static_cast<std::size_t>(j)];
  }
  ax /= static_cast<double>(n);
  ay /= static_cast<double>(n);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::int64_t j = 0; j < n; ++j) {
    const double xt = x[static_cast<std::size_t>(j)] - ax;
    const double yt = y[static_cast<std::size_t>(j)] - ay;
    sxx += xt * xt;
    syy += yt * yt;
    sxy += xt * yt;
  }
  return sxy / (std::sqrt(sxx * syy) + TINY);
}

bool choldc(std::span<double> a, std::int64_t n, std::int64_t np, std::span<double> p) {
  assert(n <= np && (n == 0 || static_cast<std::int64_t>(a.size()) >= (n - 1) * np + n));
  assert(static_cast<std::int64_t>(p.size()) >= n);
  // Maps indices counted from 1 to storage by columns: with np = 3, element (2, 3) is a[7].
  auto at = [&](std::int64_t i, std::int64_t j) -> double& {
    return a[static_cast<std::size_t>((j - 1) * np + (i - 1))];
  };
  auto pp = [&](std::int64_t i) -> double& { return p[static_cast<std::size_t>(i - 1)]; };
  for (std::int64_t i = 1; i <= n; ++i) {
    for (std::int64_t j = i; j <= n; ++j) {
      double sum = at(i, j);
      // Takes off the columns of L already found. For the rows 4 2 and 2 5, p(1) is 2, L(2, 1) is
      // 2 / 2 = 1 and p(2) is sqrt(5 - 1) = 2.
      for (std::int64_t k = i - 1; k >= 1; --k) sum -= at(i, k) * at(j, k);
      if (i == j) {
        if (sum <= 0.0) return true;
        pp(i) = std::sqrt(sum);
      } else {
        at(j, i) = sum / pp(i);
      }
    }
  }
  // The diagonal is copied only after every pivot has passed, which is why a failed call leaves it
  // as it was.
  for (std::int64_t i = 1; i <= n; ++i) at(i, i) = pp(i);
  return false;
}

bool choldc(Array2<double>& a, Array1<double>& p) {
  const std::int64_t n = a.hi1() - a.lo1() + 1;
  assert(a.hi2() - a.lo2() + 1 >= n && p.size() >= n);
  // The row count is also the leading dimension, so the columns must follow one another in storage
  // without gaps.
  return choldc(std::span<double>(a.data(), a.size()), n, n, p.span());
}

bool lower_factor(Array2<double>& a) {
  const std::int64_t n = a.hi1() - a.lo1() + 1;
  Array1<double> diag(1, n);
  if (choldc(a, diag)) return false;
  // Only the lower triangle is tested, since the part above the diagonal still holds the input and
  // not the factor.
  for (std::int64_t i = a.lo1(); i <= a.hi1(); ++i)
    for (std::int64_t k = a.lo2(); k - a.lo2() <= i - a.lo1(); ++k)
      if (!std::isfinite(a(i, k))) return false;
  return true;
}

}  // namespace vx::core
