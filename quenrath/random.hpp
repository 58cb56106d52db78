// Quenrath's own random numbers and moments.
//
// The generator is the minimal-standard multiplicative congruential generator (multiplier 16807,
// modulus 2^31 - 1, Schrage's factorisation) behind a 32-entry shuffle table, with a 32-bit state:
// the one all three programs share (common/shuffledstream.hpp). Its uniforms, and the normal and
// gamma deviates built on them, are computed in double precision; the moments of the phenotypes
// are single precision. The whole stream state (seed, shuffle table, the spare normal deviate and
// the gamma constants) lives in one `Rng` object, so that one seed reproduces a run draw for draw.
#pragma once

#include <cstdint>
#include <span>

#include "common/shuffledstream.hpp"
#include "common/variates.hpp"

namespace vx::quenrath {

class Rng {
 public:
  Rng() = default;
  explicit Rng(std::int32_t seed) : idum(seed) {}

  // Uniform deviate in (0, 1): at least 2^-31, at most 1 - 1.2e-7. A state <= 0 (or the first
  // call) rebuilds the shuffle table from the magnitude of the state (from 1 for a state of 0, and
  // for -2^31, whose magnitude 2^31 is 1 modulo 2^31 - 1).
  double ran1();
  // Standard normal deviate by the polar method; the second deviate of each pair is kept for the
  // next call unless the state is negative on entry.
  double gasdev();
  // Gamma deviate with shape `s` and the given scale: Best's method for s > 1, a switching
  // method for s < 1. `first` recomputes the constants of the shape. A shape <= 0, exactly 1,
  // or below 2^-52 ends the run with a message.
  double random_gamma(double s, double scale, bool first);
  // order[0..n-1] = a random permutation of 1..n; exactly n - 1 uniforms (none for n < 2).
  void random_order(std::span<std::int32_t> order);

  // The seed and state of the stream.
  std::int32_t idum = 0;

 private:
  // The shuffle table and the spare normal deviate.
  ShuffledStream<std::int32_t> stream_;
  // Constants of the gamma generator for the last shape seen with first = true.
  BestGamma large_;       // shape above 1
  SwitchingGamma small_;  // shape below 1
};

struct Moments {
  float ave = 0, adev = 0, sdev = 0, var = 0, skew = 0, curt = 0;
};

// Mean, mean absolute deviation, standard deviation, variance (denominator n - 1), skewness and
// kurtosis, all in single precision. Fewer than two values end the run with a message.
Moments moment_r4(std::span<const float> data);

}  // namespace vx::quenrath
