// QuenrathP's random numbers: the minimal-standard congruential generator with a 32-entry shuffle
// table in 32-bit integers, its normal deviates, and the seed step of a Gibbs analysis. The
// generator is the one all three programs share (common/shuffledstream.hpp), with a 32-bit state.
//
// The state `idum` lives in the program-wide settings and is passed by reference; the shuffle
// table, the last output and the spare normal deviate live in the generator, one instance per run,
// so that all draws of a run form one sequence whatever routine makes them.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/shuffledstream.hpp"

namespace vx::quenrathp {

// ran1(idum): uniform deviate in (0, 1). A state <= 0, or the first draw of a run, rebuilds the
// shuffle table from the magnitude of the state (0 and positive states from 1).
// gasdev(idum): standard normal deviate by the polar method; the spare of a pair is returned by the
// next call only while the state is >= 0.
using Generator = ShuffledStream<std::int32_t>;

inline constexpr const char* kSeedFile = "Seed.txt";

// The seed step of a Gibbs analysis: reads the seed from "Seed.txt" in `dir`, draws one normal
// deviate, and leaves the negated magnitude of the state reached both in `idum` and, for the next
// run, in "Seed.txt". Returns the deviate drawn.
double initiateseed(Generator& gen, std::int32_t& idum, const std::filesystem::path& dir);

}  // namespace vx::quenrathp
