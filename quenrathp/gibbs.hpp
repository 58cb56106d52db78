// The Gibbs sampler of the variance-component analyses: the checks a run makes before it touches
// any file, the sample files, one round (fixed effects and polygenic values drawn jointly by solving
// the equations for a perturbed right-hand side, the variances from scaled inverse chi-square
// draws, the SNP effects), the progress lines, and the SNP-effect samplers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/farray.hpp"
#include "quenrathp/mme.hpp"
#include "quenrathp/solver.hpp"
#include "quenrathp/state.hpp"

namespace vx::quenrathp {

inline constexpr std::string_view kFixedSamples = "SolutionsFixedEffectSolutions.txt";
inline constexpr std::string_view kSnpSamples = "SolutionsEstimatedSnpEffects.txt";
inline constexpr std::string_view kVarianceSamples = "SolutionsEstimatedVariances.txt";
inline constexpr std::string_view kPolygenicSamples = "SolutionsEstimatedPolygenicBreedingValues.txt";
inline constexpr std::string_view kSnpValueFile = "SolutionsEstimatedSnpBreedingValues.txt";
inline constexpr std::string_view kSnpResultFile = "ResultAverageEstimatedSnpEffects.txt";
inline constexpr std::string_view kVarianceResultFile = "ResultAverageEstimatedVariances.txt";

// 1.0e-10 held in single precision: what a variance fixed with "Yes" carries above its start.
inline constexpr double kFixedOffset = static_cast<double>(1.0e-10f);

// True when the analysis samples SNP effects (a SNP analysis whose solver is not NoSnp).
bool has_snps(const State& st);

// Everything that would stop a Gibbs run midway, checked after the data are read and before any
// result, sample or seed file changes: gamma shapes the generator refuses (0 or below, exactly 1)
// for every variance that is sampled, and a seed file without a seed.
void check_gibbs(const State& st);

// The sampler: seed step done, it empties the sample files (and the SNP files of a run without SNP
// effects), runs nIterations rounds with their progress lines, and leaves the stored samples in the
// sample files (full mode) or the running sums (posterior-mean mode) for the summary.
void gibbs_controller(State& st);

// The residual variance of round `round` from the records' sum of squares `sse`, by its setting
// (ResidualFixed): a method whose effects' prior variances scale with the residual variance (the
// lasso) adds the effects' terms when it is the round's SNP update `update`, from the round after
// its first on.
void draw_residual_variance(State& st, double sse, SnpSolver update, std::int32_t round);

// The SNP values of the records, the covariates as read times the effects g (element c - 1 the
// effect of column c), into out (one element per record).
void snp_values(const State& st, const double* g, double* out);

// What the SNP updates of a run keep from one round to the next, so that no round makes it afresh:
// for the fixed-effect block of the SNP-BLUP solve, the pedigree entry of each record (made in the
// first round that needs it) and the vectors of its solves with their packed pedigree.
struct SnpKeep {
  bool made = false;
  std::vector<std::int32_t> entry;
  Array1<double> change, animal;
  SolveWork solve;
};

// The SNP-effect update of one round by the method of `solver` (SnpBlup in the warm-up rounds), on
// the residuals ga.e; `round` names the round in messages. `keep`, when given, holds what the
// update keeps from one round of the run to the next.
void snp_update(State& st, SnpSolver solver, std::int32_t round, SnpKeep* keep = nullptr);

}  // namespace vx::quenrathp
