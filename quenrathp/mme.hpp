// The mixed-model equations: the arrays of the analysis, the per-entry pedigree and record arrays,
// inbreeding, Mendelian-sampling factors and right-hand sides, and for SNP analyses the SNP
// covariates with their allele frequencies and the prior constants of the SNP samplers.
#pragma once

#include <cstdint>
#include <span>

#include "quenrathp/state.hpp"

namespace vx::quenrathp {

inline constexpr std::string_view kAlleleFrequencyFile = "ResultAlleleFrequency.txt";

// Creates the arrays that the parameter and data steps have not created; values are set by the
// steps that own them.
void allocate_arrays(State& st);

// Gamma shapes of the three variance draws of the sampler: (records - 2) / 2, (entries that are no
// group) / 2 - 1 and (groups) / 2 - 1, the last two in single precision. Each draw divides a sum of
// squares by twice a Gamma deviate of its shape: a chi-square with 2 * shape degrees of freedom,
// the full conditional under a flat prior on the variance.
struct Shapes {
  double residual, polygenic, group;
};
Shapes variance_draw_shapes(const Globalgibbs& gg);

// From the covariate matrix (and parbreed): allele frequencies, written to
// "ResultAlleleFrequency.txt", column sums of squares, start values of the SNP effects and
// variances, and the prior constants of the chosen SNP sampler.
void set_up_snp_priors(State& st);

// Prepares everything that stays fixed while the equations are solved or sampled.
void set_up_equations(State& st);

// Inbreeding coefficients of a pedigree whose parents (0 = unknown) are numbered below their
// offspring: f[1..n] receives them (f[0] is used as -1 during the computation). The arrays are
// indexed 1..n; element 0 is ignored.
void inbreeding_coefficients(std::span<const std::int32_t> sires, std::span<const std::int32_t> dams, std::span<double> f,
                 std::int32_t n);

}  // namespace vx::quenrathp
