// Gamma deviates of shape above 1 and beta deviates, drawn from any of the programs' uniform
// streams. The shape checks and their stops are each program's own; these bodies are the methods
// alone, so that every program draws the same number of uniforms in the same order.
//
// Each method keeps the set-up values of the last shape it was given with `first` true, as part of
// the stream's memory: a call with `first` false reuses them whatever its shapes are.
#pragma once

#include <cmath>

namespace vx {

// Best's rejection method from a t distribution (his algorithm XG), for shapes above 1. The
// acceptance bound d = 64 g (v g)^2 is formed in one of two orders, which round differently at the
// edge and so accept differently: the simulator and QuenrathP square (v g) first, Quenrath
// multiplies left to right. Each program keeps its own order so that its streams stay as they are.
struct BestGamma {
  enum class Bound { SquareFirst, LeftToRight };

  double m = 0.0, h = 0.0;

  void setup(double s) {
    m = s - 1.0;
    h = std::sqrt(3.0 * s - 0.75);
  }

  // A Gamma(s, 1) deviate for the shape of the last setup.
  template <typename Uniform>
  double draw(Uniform&& uniform, Bound bound) const {
    for (;;) {
      const double u = uniform();
      const double g = u - u * u;
      if (g <= 0.0) continue;
      const double f = (u - 0.5) * h / std::sqrt(g);
      const double x = m + f;
      if (x <= 0.0) continue;
      const double v = uniform();
      const double d =
          bound == Bound::SquareFirst ? (64.0 * g) * ((v * g) * (v * g)) : 64.0 * g * (v * g) * (v * g);
      if (d <= 0.0 || d * x < x - 2.0 * f * f) return x;
      if (std::log(d) < 2.0 * (m * std::log(x / m) - f)) return x;
    }
  }
};

// Cheng's log-logistic rejection method for Beta(aa, bb), both shapes positive.
struct ChengBeta {
  bool swap = false;
  double d = 0.0, f = 0.0, h = 0.0, t = 0.0, c = 0.0;

  void setup(double aa, double bb) {
    // Largest single-precision number, widened: the constants of the single-precision original.
    constexpr double kBig = 3.4028234663852886e+38;
    swap = aa < bb;
    const double a = swap ? bb : aa;
    const double b = swap ? aa : bb;
    d = a / b;
    f = a + b;
    if (b > 1.0) {
      h = std::sqrt((2.0 * a * b - f) / (f - 2.0));
      t = 1.0;
    } else {
      h = b;
      t = 1.0 / (1.0 + std::pow(a / (kBig * b), b));
    }
    c = a + h;
  }

  template <typename Uniform>
  double draw(Uniform&& uniform) const {
    // ln 4 and the smallest normal single-precision number, widened.
    constexpr double kLn4 = 1.38629436492919921875;
    constexpr double kTiny = 1.1754943508222875e-38;
    double value;
    for (;;) {
      const double u1 = uniform();
      const double u2 = uniform();
      const double q = u1 * u1 * u2;
      if (u1 < kTiny || q <= 0.0) continue;
      if (u1 < t) {
        const double x = std::log(u1 / (1.0 - u1)) / h;
        const double y = d * std::exp(x);
        const double z = c * x + f * std::log((1.0 + d) / (1.0 + y)) - kLn4;
        if (q - 1.0 > z && (q - q * z > 1.0 || std::log(q) > z)) continue;
        value = y / (1.0 + y);
      } else {
        if (4.0 * q > std::pow(1.0 + 1.0 / d, f)) continue;
        value = 1.0;
      }
      break;
    }
    return swap ? 1.0 - value : value;
  }
};

}  // namespace vx
