// Solving the mixed-model equations by conjugate gradients without forming the coefficient matrix:
// its product with a vector takes one forward and one backward pass over the recoded pedigree.
#pragma once

#include <cstdint>

#include "common/farray.hpp"
#include "quenrathp/state.hpp"

namespace vx::quenrathp {

// The two passes' vectors of a product (0..nanis each), kept by the caller so that a solve of k
// products allocates them once rather than k times.
struct ProductWork {
  Array1<double> v, w;
};

// A = animal part and B = fixed part of C * (u, b); element 0 of both inputs is set to 0.
void mmm(const State& st, Array1<double>& a_out, Array1<double>& b_out, Array1<double>& u, Array1<double>& b,
         ProductWork& work);

struct SolveReport {
  std::int32_t iterations = 0;  // updates made, one product each
  bool converged = false;
  bool finite = true;  // false: the equations held a number that is not finite (no solution)
};

inline constexpr std::int32_t kMaxIterations = 100000;

// The vectors of a solve (residual, direction and product, each in an animal and a fixed part, and
// the product's own), kept by a caller that solves many times so that no solve allocates them.
struct SolveWork {
  Array1<double> ra, rb, pa, pb, qa, qb;
  ProductWork product;
};

// Solves C * (animal, fixed) = (arhs, brhs) from a zero start, stopping when the squared residual
// falls below 1e-10. Animal unknowns 1..`frozen` are held at 0 (entries whose variance is zero).
// A residual or a curvature that is not finite ends the solve with `finite` false. `keep`, when
// given, holds the vectors from one solve to the next.
SolveReport pms(State& st, Array1<double>& fixed, Array1<double>& animal, std::int32_t frozen = 0,
                SolveWork* keep = nullptr);

}  // namespace vx::quenrathp
