// Gamma, chi-square and beta deviates drawn from the run's stream, and the gamma function of a
// complex argument.
//
// Every uniform comes from `Ran1::ran1`, and the number and order of the uniforms drawn are part of
// a run's reproducibility, so the methods are kept exactly: Best's t-distribution rejection method
// for gamma shapes above 1, a switching rejection method for shapes below 1, an exponential by
// inversion for shape 1, and Cheng's log-logistic method for beta deviates.
//
// `first` true computes a method's set-up values from the present shapes and keeps them in the
// stream's `setup`; `first` false reuses the values of the last call of that method with `first`
// true. Pass true on the first call and whenever a shape changes.
#pragma once

#include <complex>
#include <cstdint>

#include "vexmoor/core/rng.hpp"

namespace vx::core {

// b times a Gamma(s, 1) deviate. Stops with 120001 for s <= 0 (or NaN), and with 120003 for 0 < s < 2^-52
// when `first` is true.
double random_gamma(Ran1& rng, double s, double b, bool first);
// Chi-square deviate with `ndf` degrees of freedom: a gamma deviate of shape ndf/2 and scale 2.
double random_chisq(Ran1& rng, double ndf, bool first);
// Beta(aa, bb) deviate in [0, 1]. Stops with 130001 when a shape is not positive (or NaN).
double random_beta(Ran1& rng, double aa, double bb, bool first);

// Gamma(z) when mo = 0, else ln Gamma(z) with its imaginary part in (-pi, pi]. Zero at the poles
// (0 and the negative integers) and for a negative real part of magnitude 2^52 or more.
std::complex<double> cgamma(std::int64_t mo, std::complex<double> z);
// e^x - 1, accurate also for small |x|.
double rexp(double x);

}  // namespace vx::core
