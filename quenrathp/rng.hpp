// QuenrathP's random numbers: the minimal-standard congruential generator with a 32-entry shuffle
// table in 32-bit integers, its normal deviates, and the seed step of a Gibbs analysis.
//
// The state `idum` lives in the program-wide settings and is passed by reference; the shuffle
// table, the last output and the spare normal deviate live here, one instance per run, so that all
// draws of a run form one sequence whatever routine makes them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace vx::quenrathp {

class Generator {
 public:
  // Uniform deviate in (0, 1). A state <= 0, or the first draw of a run, rebuilds the shuffle table
  // from the magnitude of the state (0 and positive states from 1).
  double ran1(std::int32_t& idum);
  // Standard normal deviate by the polar method; the spare of a pair is returned by the next call
  // only while the state is >= 0.
  double gasdev(std::int32_t& idum);

 private:
  std::array<std::int32_t, 33> iv_{};  // 1..32 used
  std::int32_t iy_ = 0;
  std::int32_t iset_ = 0;
  double gset_ = 0.0;
};

inline constexpr const char* kSeedFile = "Seed.txt";

// The seed step of a Gibbs analysis: reads the seed from "Seed.txt" in `dir`, draws one normal
// deviate, and leaves the negated magnitude of the state reached both in `idum` and, for the next
// run, in "Seed.txt". Returns the deviate drawn.
double initiateseed(Generator& gen, std::int32_t& idum, const std::filesystem::path& dir);

}  // namespace vx::quenrathp
