// The sweeps' column kernels over a column of genotype codes (see CodeMatrix). They do the same
// arithmetic, element by element and lane by lane, as the kernels over single-precision columns
// in solvers.cpp, on the values the codes stand for: the residuals round exactly as there, and the
// right-hand sides are summed in 16 lanes (element i in lane i mod 16) added up in lane order. So
// a matrix of codes and the single-precision matrix it stands for give the same bits.
#pragma once

#include <cstdint>

namespace vx::quenrath {

inline constexpr std::int64_t kLanes = 16;  // also the floats of one 64-byte cache line

inline float sum_lanes(const float* acc) {
  float s = 0.0f;
  for (std::int64_t k = 0; k < kLanes; ++k) s += acc[k];
  return s;
}

namespace codecolumns {

// The instruction sets the kernels are written for; each gives the same bits.
enum class Isa { Plain, Avx2, Avx512 };
// The widest this processor runs, and whether it runs `isa`.
Isa best();
bool runs(Isa isa);

// A column: codes c with the values t[0..3] they stand for; n rows; e the residuals.
// x = the values of the codes.
void values(Isa isa, float* x, const std::uint8_t* c, const float* t, std::int64_t n);
// e = e + x a; returns x'e.
float put_back(Isa isa, float* e, const std::uint8_t* c, const float* t, float a, std::int64_t n);
// e = e - x a.
void take_out(Isa isa, float* e, const std::uint8_t* c, const float* t, float a, std::int64_t n);
// e = (e - x g1) + xn g0n for column x and the next column xn; returns xn'e.
float next_column(Isa isa, float* e, const std::uint8_t* c, const float* t, float g1, const std::uint8_t* cn,
                  const float* tn, float g0n, std::int64_t n);

}  // namespace codecolumns
}  // namespace vx::quenrath
