// The run's single random stream: the minimal-standard congruential generator with a 32-entry
// shuffle table, its normal deviates and random permutations, and the seed file that starts it.
// The generator is the one all three programs share (common/shuffledstream.hpp), here with a 64-bit
// state, so that any 64-bit seed can be written to the seed file.
//
// Every random decision of a run draws from one `Ran1` object in a fixed order, so that a seed and
// a specification reproduce a run bit for bit; one draw more or less anywhere shifts every later
// value. The object owns the whole state: the seed `idum`, the shuffle table, and the spare normal
// deviate, which crosses phases (a phase that draws an odd number of normals leaves the spare to
// whichever phase draws next).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/shuffledstream.hpp"
#include "common/variates.hpp"

namespace vx::core {

// Set-up values of the gamma and beta generators, computed by a call with `first` true and reused
// by later calls with `first` false. They belong to the stream, like the spare normal deviate: all
// zero at the start of a program.
struct VariateSetup {
  BestGamma gammalarge;       // shapes above 1
  SwitchingGamma gammasmall;  // shapes below 1
  ChengBeta beta;
};

class Ran1 {
 public:
  Ran1() = default;
  explicit Ran1(std::int64_t seed) : idum(seed) {}

  // Uniform deviate in [2^-31, 1 - 1.2e-7]: never 0, never 1.
  double ran1();
  // Standard normal deviate (polar method; the second deviate of a pair is kept as the spare).
  double gasdev();
  // order[0..n-1] = a random permutation of 1..n; exactly n - 1 draws (none for n < 2).
  void randomorder(std::span<std::int64_t> order);
  // The first k >= from whose uniform, drawn for from, from + 1, ... in turn, is not above p[k]
  // (p.size() when none is): the same draws as ran1 called in that loop.
  std::size_t first_not_above(std::span<const double> p, std::size_t from);

  // The seed and state of the stream. A value <= 0 makes the next draw rebuild the shuffle table
  // from its magnitude; a negative value also drops the spare normal deviate.
  std::int64_t idum = 0;
  // Kept set-up values of the gamma and beta deviates drawn from this stream.
  VariateSetup setup;

 private:
  // The shuffle table and the spare normal deviate.
  ShuffledStream<std::int64_t> stream_;
};

// Starts the stream of a run from "Seed.txt" in `dir`: reads its first value, writes it to
// "SeedOld.txt", draws and discards one deviate, and rewrites "Seed.txt" with the non-positive seed
// of the next run; the stream is left at that seed, so the run's first draw rebuilds the table.
void initiate_seed(Ran1& rng, const std::filesystem::path& dir = ".");

}  // namespace vx::core
