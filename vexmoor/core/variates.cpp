#include "vexmoor/core/variates.hpp"

#include <cmath>

#include "common/stop.hpp"
#include "common/textout.hpp"

namespace vx::core {

namespace {

double gamma_large(Ran1& rng, double s, bool first) {
  auto& k = rng.setup.gammalarge;
  if (first) k.setup(s);
  return k.draw([&rng] { return rng.ran1(); }, BestGamma::Bound::SquareFirst);
}

// Switching rejection method; shape below 1. The method and its set-up are the ones Quenrath
// uses too; only the stop for a shape too small is the simulator's own.
double gamma_small(Ran1& rng, double s, bool first) {
  auto& k = rng.setup.gammasmall;
  if (first && !k.setup(s)) {
    std::string value;
    fmt::put_ld_r(value, s);
    stop_code(120003, {"SHAPE PARAMETER VALUE TOO SMALL", value});
  }
  return k.draw([&rng] { return rng.ran1(); });
}

// The Stirling series coefficients B(2k) / (2k (2k - 1)), k = 1..12.
constexpr double STIRLING[12] = {0.0833333333333333,   -0.00277777777777778, 0.000793650793650794,
                                 -0.000595238095238095, 0.000841750841750842, -0.00191752691752692,
                                 0.00641025641025641,  -0.0295506535947712,  0.179644372368831,
                                 -1.3924322169059,     13.4028640441684,     -156.848284626002};
constexpr double PI = 3.14159265358979;
constexpr double TWOPI = 6.28318530717959;
constexpr double LNPI = 1.1447298858494;
constexpr double HALF_LN_TWOPI = 0.918938533204673;

}  // namespace

double random_gamma(Ran1& rng, double s, double b, bool first) {
  // A NaN shape is refused like a non-positive one: no method yields a deviate for it.
  if (!(s > 0.0)) stop_code(120001, {"SHAPE PARAMETER VALUE MUST BE POSITIVE"});
  double g;
  if (s > 1.0) {
    g = gamma_large(rng, s, first);
  } else if (s == 1.0) {
    g = -std::log(rng.ran1());
  } else {
    g = gamma_small(rng, s, first);
  }
  return b * g;
}

double random_chisq(Ran1& rng, double ndf, bool first) { return random_gamma(rng, 0.5 * ndf, 2.0, first); }

double random_beta(Ran1& rng, double aa, double bb, bool first) {
  if (!(aa > 0.0) || !(bb > 0.0)) stop_code(130001, {"IMPERMISSIBLE SHAPE PARAMETER VALUE(S)"});
  auto& k = rng.setup.beta;
  if (first) k.setup(aa, bb);
  return k.draw([&rng] { return rng.ran1(); });
}

double rexp(double x) {
  if (std::fabs(x) <= 0.15) {
    return x * ((0.0238082361044469 * x + 9.14041914819518e-10) * x + 1.0) /
           ((((0.000595130811860248 * x - 0.0119041179760821) * x + 0.107141568980644) * x -
             0.499999999085958) *
                x +
            1.0);
  }
  if (x > 0.15) {
    const double e = std::exp(x);
    return e * ((0.5 - 1.0 / e) + 0.5);
  }
  if (x >= -37.0) return (std::exp(x) - 0.5) - 0.5;
  return -1.0;
}

std::complex<double> cgamma(std::int64_t mo, std::complex<double> z) {
  using cd = std::complex<double>;
  const cd zero(0.0, 0.0);
  double x = z.real();
  double y = z.imag();

  // Left half plane: Gamma(z) = pi / (sin(pi z) Gamma(1 - z)). With t = pi |y|,
  // sin(pi z) = e^t [sin(pi x) (1 - a1) + i sign(y) cos(pi x) a1], a1 = (1 - e^(-2t)) / 2,
  // so that e^t, which overflows first, is taken out as e^(-t) or as -t in the logarithm.
  const bool reflect = x < 0.0;
  cd refl;
  if (reflect) {
    if (std::fabs(x) >= 4503599627370496.0) return zero;
    const double whole = std::trunc(x);
    const double frac = x - whole;
    const double parity = std::fmod(whole, 2.0) == 0.0 ? 1.0 : -1.0;
    const double sinpx = parity * std::sin(PI * frac);
    const double cospx = parity * std::cos(PI * frac);
    const double t = PI * std::fabs(y);
    const double a1 = -0.5 * rexp(-2.0 * t);
    const double sr = sinpx * (1.0 - a1);
    const double si = (y < 0.0 ? -cospx : cospx) * a1;
    if (sr == 0.0 && si == 0.0) return zero;
    if (mo == 0) {
      refl = cd(PI * std::exp(-t), 0.0) / cd(sr, si);
    } else {
      refl = cd(LNPI - t - std::log(std::hypot(sr, si)), -std::atan2(si, sr));
    }
    x = 1.0 - x;
    y = -y;
    z = cd(x, y);
  }

  // Raise the argument to |z + n| >= 6, where the asymptotic series is accurate, and keep the
  // product of (z + j) / (z + n), j < n, to undo the raise.
  double t = x;
  double a = t * t + y * y;
  if (a == 0.0) return zero;
  std::int64_t n = 0;
  while (a < 36.0) {
    t += 1.0;
    ++n;
    a = t * t + y * y;
  }
  const cd zn = z + static_cast<double>(n);
  cd prod(1.0, 0.0);
  for (std::int64_t j = 0; j < n; ++j) prod *= (z + static_cast<double>(j)) / zn;

  // Stirling's series for ln Gamma(z + n) with the factor (z + n)^n of the product folded in.
  const cd eta = 1.0 / zn;
  const cd eta2 = eta * eta;
  const int nterms = a >= 289.0 ? 6 : 12;
  cd sum(STIRLING[nterms - 1], 0.0);
  for (int k = nterms - 2; k >= 0; --k) sum = sum * eta2 + STIRLING[k];
  const cd lng = (z - 0.5) * std::log(zn) - zn + HALF_LN_TWOPI + sum * eta;

  if (mo == 0) {
    cd w = std::exp(lng) / prod;
    if (reflect) w = refl / w;
    return w;
  }
  cd w = lng - std::log(prod);
  if (reflect) w = refl - w;
  double im = w.imag() - TWOPI * std::round(w.imag() / TWOPI);
  if (im <= -PI) im += TWOPI;
  return {w.real(), im};
}

}  // namespace vx::core
