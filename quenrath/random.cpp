#include "quenrath/random.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/stop.hpp"
#include "common/textout.hpp"

namespace vx::quenrath {

namespace {
constexpr std::int32_t IA = 16807;
constexpr std::int32_t IM = 2147483647;
constexpr std::int32_t IQ = 127773;
constexpr std::int32_t IR = 2836;
constexpr std::int32_t NTAB = 32;
constexpr std::int32_t NDIV = 1 + (IM - 1) / NTAB;
// 1 / IM rounded to single precision, which is exactly 2^-31.
constexpr double AM = static_cast<double>(1.0f / static_cast<float>(IM));
// 1 minus the single-precision value of 1.2e-7, formed in double precision.
constexpr double RNMX = 1.0 - static_cast<double>(1.2e-7f);
}  // namespace

void Rng::step() {
  const std::int32_t k = idum / IQ;
  idum = IA * (idum - k * IQ) - IR * k;
  if (idum < 0) idum += IM;
}

double Rng::ran1() {
  if (idum <= 0 || iy_ == 0) {
    idum = std::max(-idum, 1);
    for (std::int32_t j = NTAB + 8; j >= 1; --j) {
      step();
      if (j <= NTAB) iv_[static_cast<std::size_t>(j)] = idum;
    }
    iy_ = iv_[1];
  }
  step();
  const std::int32_t j = 1 + iy_ / NDIV;
  iy_ = iv_[static_cast<std::size_t>(j)];
  iv_[static_cast<std::size_t>(j)] = idum;
  return std::min(AM * iy_, RNMX);
}

double Rng::gasdev() {
  if (idum < 0) iset_ = 0;
  if (iset_ == 1) {
    iset_ = 0;
    return gset_;
  }
  double r1 = 0, r2 = 0, rsq = 0;
  do {
    const double u1 = ran1();
    r1 = (u1 - 1.0) + u1;
    const double u2 = ran1();
    r2 = (u2 - 1.0) + u2;
    rsq = r1 * r1 + r2 * r2;
  } while (rsq >= 1.0 || rsq == 0.0);
  const double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);
  gset_ = r1 * fac;
  iset_ = 1;
  return r2 * fac;
}

double Rng::random_gamma(double s, double scale, bool first) {
  if (s <= 0.0) stop_plain({"SHAPE PARAMETER VALUE MUST BE POSITIVE"});
  if (s >= 1.0) {
    if (s == 1.0) stop_plain({"IMPERMISSIBLE SHAPE PARAMETER VALUE"});
    if (first) {
      b_ = s - 1.0;
      h_ = std::sqrt(3.0 * s - 0.75);
    }
    for (;;) {
      double u = ran1();
      const double g = u - u * u;
      if (g <= 0.0) continue;
      const double f = (u - 0.5) * h_ / std::sqrt(g);
      const double x = b_ + f;
      if (x <= 0.0) continue;
      u = ran1();
      const double d = 64.0 * g * (u * g) * (u * g);
      if (d <= 0.0 || d * x < x - 2.0 * f * f || std::log(d) < 2.0 * (b_ * std::log(x / b_) - f))
        return x * scale;
    }
  }
  constexpr double vsmall = 2.220446049250313e-16;
  if (first) {
    a_ = 1.0 - s;
    p_ = a_ / (a_ + s * std::exp(-a_));
    if (s < vsmall) stop_plain({"SHAPE PARAMETER VALUE TOO SMALL", fmt::shortest(s)});
    c_ = 1.0 / s;
    uf_ = p_ * std::pow(vsmall / a_, s);
    vr_ = 1.0 - vsmall;
    d_ = a_ * std::log(a_);
  }
  for (;;) {
    double u = ran1();
    if (u >= vr_) continue;
    double x = 0, w = 0;
    if (u > p_) {
      x = a_ - std::log((1.0 - u) / (1.0 - p_));
      w = a_ * std::log(x) - d_;
    } else if (u > uf_) {
      x = a_ * std::pow(u / p_, c_);
      w = x;
    } else {
      return 0.0 * scale;
    }
    u = ran1();
    if (1.0 - u <= w && u > 0.0) {
      if (u * (w + 1.0) >= 1.0 || -std::log(u) <= w) continue;
    }
    return x * scale;
  }
}

void Rng::random_order(std::span<std::int32_t> order) {
  const auto n = static_cast<std::int32_t>(order.size());
  for (std::int32_t i = 1; i <= n; ++i) order[static_cast<std::size_t>(i - 1)] = i;
  for (std::int32_t i = n; i >= 2; --i) {
    const double u = ran1();
    const auto k = static_cast<std::int32_t>(i * u + 1.0);
    if (k < i) std::swap(order[static_cast<std::size_t>(k - 1)], order[static_cast<std::size_t>(i - 1)]);
  }
}

Moments momentr4(std::span<const float> data) {
  const auto n = static_cast<std::int32_t>(data.size());
  if (n < 2) stop_plain({"n must be at least 2 in moment"});
  const auto fn = static_cast<float>(n);
  Moments m;
  float s = 0.0f;
  for (float v : data) s += v;
  m.ave = s / fn;
  float ep = 0.0f, ss = 0.0f, s3 = 0.0f, s4 = 0.0f;
  for (float v : data) {
    const float d = v - m.ave;
    ep += d;
    m.adev += std::fabs(d);
    float p = d * d;
    ss += p;
    p *= d;
    s3 += p;
    p *= d;
    s4 += p;
  }
  m.adev /= fn;
  m.var = (ss - ep * ep / fn) / static_cast<float>(n - 1);
  m.sdev = std::sqrt(m.var);
  if (m.var != 0.0f) {
    m.skew = s3 / (fn * m.sdev * m.sdev * m.sdev);
    m.curt = s4 / (fn * m.var * m.var) - 3.0f;
  } else {
    m.skew = s3;
    m.curt = s4;
  }
  return m;
}

}  // namespace vx::quenrath
