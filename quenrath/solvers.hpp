// Marker solvers for the model  phen = mu + X g + e  (standardised phenotypes, centred and scaled
// training genotypes X, one effect per kept SNP): ridge regression by single-site updates until
// the effects stop changing, and a BayesA Gibbs sampler whose result is the posterior mean.
//
// Both keep the residuals current after every single-SNP change, so that one update costs one
// pass over that SNP's contiguous genotype column; the full product X g is formed only at the
// start and every 200 rounds, where it refreshes the residuals against accumulated rounding.
#pragma once

#include <cstdint>
#include <vector>

#include "quenrath/globalzarn.hpp"

namespace vx::quenrath {

class MarkerSolver {
 public:
  enum class Kind { Ridge, BayesA };

  // The common set-up: starting effects, column sums of squares, shrinkage and residuals.
  // With `verbose`, BayesA writes its progress record each round.
  MarkerSolver(Globalzarn& z, Kind kind, bool verbose);

  // Runs round r (from 1). For ridge regression, returns the sum of squared changes of the effects.
  float round(std::int32_t r);
  // BayesA: replaces the effects by their posterior means and frees the sampler's arrays.
  void finish();

 private:
  void refresh_residuals();
  Globalzarn& z_;
  Kind kind_;
  bool verbose_;
  std::vector<std::int32_t> order_;
  // BayesA only.
  std::vector<float> varg_;   // SNP variances
  std::vector<float> postg_;  // running posterior means
  double scale_ = 0.0;        // prior scale S of the SNP variances
  double shape_e_ = 0.0;      // shape of the residual-variance draw
  float ndraws_ = 0.0f;       // rounds that enter the posterior means
};

// y = X g over `rows` rows and the columns of g, for a genotype matrix held as numbers `x` or, when
// `codes` is not empty, as codes: summed column by column, each column's term added to every row in
// turn. The bits are the same whichever way the matrix is held, and on any number of threads.
void times_effects(const GenoMatrix& x, const CodeMatrix& codes, std::int64_t rows, const Array1<float>& g, float* y);

// Ridge regression with lambda = VarE / (VarA / nsnp); writes its stop line on standard output.
// Returns the number of rounds run.
std::int32_t ridge_regression(Globalzarn& z);
// BayesA over nround rounds, averaging those after nburn.
void bayes_a(Globalzarn& z);

}  // namespace vx::quenrath
