// QuenrathP's random numbers: the minimal-standard congruential generator with a 32-entry shuffle
// table in 32-bit integers, the normal, gamma, chi-square, beta and inverse-Gaussian deviates and
// random permutations drawn from it, and the seed step of a Gibbs analysis. The generator and the
// gamma and beta methods are the ones all three programs share (common/shuffledstream.hpp,
// common/variates.hpp); the inverse-Gaussian deviates are QuenrathP's own.
//
// The state `idum` lives in the program-wide settings and is passed by reference; the shuffle
// table, the last output, the spare normal deviate and the set-up values of the gamma and beta
// methods live in the generator, one instance per run, so that all draws of a run form one
// sequence whatever routine makes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/shuffledstream.hpp"
#include "common/variates.hpp"

namespace vx::quenrathp {

// ran1(idum): uniform deviate in (0, 1). A state <= 0, or the first draw of a run, rebuilds the
// shuffle table from the magnitude of the state (0 and positive states from 1).
// gasdev(idum): standard normal deviate by the polar method; the spare of a pair is returned by the
// next call only while the state is >= 0.
class Generator : public ShuffledStream<std::int32_t> {
 public:
  BestGamma gammalarge;       // shapes above 1
  SwitchingGamma gammasmall;  // shapes below 1
  ChengBeta beta;
};

inline constexpr const char* kSeedFile = "Seed.txt";

// order[0..n-1] = a random permutation of 1..n; exactly n - 1 uniforms (none for n < 2).
void random_order(Generator& gen, std::int32_t& idum, std::span<std::int32_t> order);
// b times a Gamma(s, 1) deviate. A shape <= 0 (or not a number), exactly 1, or below 2^-52 ends the
// run with a message: the shape-1 case is refused like the others of the method's original, and
// every caller checks its shapes before the first draw.
double random_gamma(Generator& gen, std::int32_t& idum, double s, double b, bool first);
// Chi-square deviate with `ndf` degrees of freedom: shape ndf/2, scale 2.
double random_chisq(Generator& gen, std::int32_t& idum, double ndf, bool first);
// Beta(aa, bb) deviate; a shape that is not positive ends the run with a message.
double random_beta(Generator& gen, std::int32_t& idum, double aa, double bb, bool first);
// Inverse-Gaussian deviate with mean `mu` and shape `lambda` by transformation (Michael, Schucany
// and Haas). A candidate that overflows to infinity divides the caller's `mu` by 10 and draws
// again; a candidate that is not positive is drawn again. Parameters that are not finite and
// positive, or a thousand candidates without a number, end the run with a message.
double random_inv_gauss_gentle(Generator& gen, std::int32_t& idum, double& mu, double lambda);
// Inverse-Gaussian deviate by a second method: one uniform, then a chi-square deviate with one
// degree of freedom. No retry and no infinity test.
double random_inv_gauss(Generator& gen, std::int32_t& idum, double mu, double lambda);

// Reads the seed from "Seed.txt" in `dir` without drawing or writing: the check a Gibbs analysis
// makes before it changes any file. A missing file, or one without an integer seed, ends the run
// with a message naming it.
std::int32_t read_seed(const std::filesystem::path& dir);

// The seed step of a Gibbs analysis: reads the seed from "Seed.txt" in `dir`, draws one normal
// deviate, and leaves the negated magnitude of the state reached both in `idum` and, for the next
// run, in "Seed.txt". Returns the deviate drawn.
double initiate_seed(Generator& gen, std::int32_t& idum, const std::filesystem::path& dir);

}  // namespace vx::quenrathp
