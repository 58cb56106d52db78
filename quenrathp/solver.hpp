// Solving the mixed-model equations by conjugate gradients without forming the coefficient matrix:
// its product with a vector takes one forward and one backward pass over the recoded pedigree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/farray.hpp"
#include "quenrathp/state.hpp"

namespace vx::quenrathp {

// What a product works on besides its input and output, kept by the caller so that a solve of k
// products allocates and packs it once rather than k times: the pedigree packed entry by entry
// (parents, record class and the prior's diagonal in one record, so that a pass reads one stream
// where it would read four) and the two passes' values of each entry side by side. The packed
// pedigree is that of the last State the product was given, made again when another one (or one
// of another size) comes.
struct ProductWork {
  struct Node {
    std::int32_t sire = 0, dam = 0, kcg = 0;
    double dms4 = 0.0;
  };
  // v: breeding value of the input; w: fitted value of the record, then the sums passed back up.
  struct Pass {
    double v = 0.0, w = 0.0;
  };
  std::vector<Node> nodes;
  std::vector<Pass> pass;
  // Whether the forward pass goes without a branch on each entry's record, chosen when packing:
  // with records scattered among the entries that branch would often be mispredicted, while runs
  // of recorded and unrecorded entries cost it nothing and the branch-free pass more. The two
  // give the same bits.
  bool masked = false;
  const void* packed_from = nullptr;
};

// A = animal part and B = fixed part of C * (u, b); element 0 of both inputs is set to 0.
void mixed_model_multiply(const State& st, Array1<double>& a_out, Array1<double>& b_out, Array1<double>& u, Array1<double>& b,
         ProductWork& work);

struct SolveReport {
  std::int32_t iterations = 0;  // updates made, one product each
  bool converged = false;
  bool finite = true;  // false: the equations held a number that is not finite (no solution)
  // The residual, once within rounding of the right-hand side's size, grew by orders of magnitude:
  // a singular system whose right-hand side rounding has left inconsistent, on which the iterate
  // runs off along the direction the equations do not fix. The iterate is then no solution.
  bool diverged = false;
};

inline constexpr std::int32_t kMaxIterations = 100000;

// The vectors of a solve, kept by a caller that solves many times so that no solve allocates them:
// for each animal unknown its solution, residual and direction side by side (an iteration visits
// all three of an unknown at once; its product is kept in the product's pass record), the fixed
// part's as separate vectors, and the product's own.
struct SolveWork {
  struct Unknown {
    double x = 0.0, r = 0.0, p = 0.0;
  };
  std::vector<Unknown> animal;
  Array1<double> rb, pb, qb;
  Array1<double> check;  // the product of the true-residual check, made every 1000 iterations
  ProductWork product;
};

// Solves C * (animal, fixed) = (arhs, brhs) from a zero start, stopping when the squared residual
// falls below 1e-10. Animal unknowns 1..`frozen` are held at 0 (entries whose variance is zero).
// A residual or a curvature that is not finite ends the solve with `finite` false. `keep`, when
// given, holds the vectors from one solve to the next.
SolveReport solve_mme(State& st, Array1<double>& fixed, Array1<double>& animal, std::int32_t frozen = 0,
                SolveWork* keep = nullptr);

// The stop for a solve that ran off (SolveReport::diverged): `what` names the equations ("the BLUP
// equations", "round 7: the equations"), `note` follows the cause ("; no result file is written").
[[noreturn]] void fail_diverged(const State& st, const std::string& what, std::string_view note = {});

}  // namespace vx::quenrathp
