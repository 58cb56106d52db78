// The column loops of the SNP samplers, shared with their benchmark. A column holds one SNP's
// covariates of the n records; e is the residual vector.
#pragma once
#include <cstdint>

namespace vx::quenrathp {

// x'e over n records, summed in four lanes (element i in lane i mod 4, the elements after the last
// whole group of four in lane 0) added as (lane 0 + lane 1) + (lane 2 + lane 3).
double dot_column(const double* x, const double* e, std::int32_t n);

// e -= delta x over n records; with a next column xn, returns xn'e of the moved residuals, summed as
// dot_column sums (else 0).
double move_column(double* e, const double* x, double delta, const double* xn, std::int32_t n);

}  // namespace vx::quenrathp
