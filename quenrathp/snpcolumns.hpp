// The column loops of the SNP samplers, shared with their benchmark. A column holds one SNP's
// covariates of the n records; e is the residual vector.
#pragma once
#include <cstdint>

namespace vx::quenrathp {

// The lines [at, end) of a column still to be fetched into the cache: a loop asks for one line per
// eight records it reads, from `at` on, until none is left. Fetching is no part of the arithmetic.
struct Fetch {  // done once `at` reaches `end`
  const char* at = nullptr;
  const char* end = nullptr;
};

// x'e over n records, summed in four lanes (element i in lane i mod 4, the elements after the last
// whole group of four in lane 0) added as (lane 0 + lane 1) + (lane 2 + lane 3).
double dotcolumn(const double* x, const double* e, Fetch& ahead, std::int32_t n);

// e -= delta x over n records; with a next column xn, returns xn'e of the moved residuals, summed as
// dotcolumn sums (else 0).
double movecolumn(double* e, const double* x, double delta, const double* xn, Fetch& ahead, std::int32_t n);

}  // namespace vx::quenrathp
