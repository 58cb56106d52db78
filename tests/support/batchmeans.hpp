// The mean of a Markov chain's trace and its Monte Carlo error by batch means: the trace after the
// burn-in cut into consecutive batches, whose means vary about the chain's mean as nearly
// independent draws once a batch is much longer than the chain's autocorrelation.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace vxtest {

struct MeanError {
  double mean = 0.0;
  double error = 0.0;  // the standard error of the mean from the spread of the batch means
};

// The trace after its first `burn` values in `nbatches` batches of equal length (the values the
// division leaves over at the end are not used).
inline MeanError batch_mean_error(const std::vector<double>& trace, int burn, std::size_t nbatches) {
  const auto from = static_cast<std::size_t>(burn);
  const std::size_t len = (trace.size() - from) / nbatches;
  std::vector<double> m(nbatches, 0.0);
  for (std::size_t b = 0; b < nbatches; ++b) {
    for (std::size_t i = 0; i < len; ++i) m[b] += trace[from + b * len + i];
    m[b] /= static_cast<double>(len);
  }
  double mean = 0.0;
  for (double v : m) mean += v;
  mean /= static_cast<double>(nbatches);
  double ss = 0.0;
  for (double v : m) ss += (v - mean) * (v - mean);
  return {mean, std::sqrt(ss / static_cast<double>((nbatches - 1) * nbatches))};
}

}  // namespace vxtest
