// The posterior summaries of a Gibbs run: means (and, in full mode, standard deviations) of every
// sampled quantity, written to the result files of the analysis.
#pragma once

#include "quenrathp/state.hpp"

namespace vx::quenrathp {

// Posterior-mean mode: the running sums divided by the number of stored iterations.
void post_gibbs_mean(State& st);

// Full mode: means and standard deviations read back from the sample files. Each file is read
// twice (means, then deviations from them), so memory does not grow with the stored iterations;
// the sums run in the order of the stored iterations, so the means equal those of the running
// sums of posterior-mean mode bit for bit.
void post_gibbs(State& st);

}  // namespace vx::quenrathp
