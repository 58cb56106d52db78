/*
 * Turns the candidates' estimated breeding values into the one criterion per candidate that
 * selection ranks on. For each trait, the variance of the criterion among the candidates is
 * measured and stored in the shared selection state, then read back to bring criteria of different
 * scales to unit standard deviation before they are weighted and summed. The variance of a trait
 * must therefore be stored before its term of the index is formed.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace vx::evaluation {

namespace {

// Sample variance (divisor n-1) in two passes, summed in row order. Fewer than two values have no
// spread to measure: 0.
double sample_variance(const std::vector<double>& v) {
  const auto n = static_cast<std::int64_t>(v.size());
  if (n < 2) return 0.0;
  double sum = 0.0;
  for (const double x : v) sum += x;
  const double mean = sum / static_cast<double>(n);
  double ss = 0.0;
  for (const double x : v) ss += (x - mean) * (x - mean);
  // The values 1, 2, 3 have mean 2 and squared deviations adding to 2, so the variance is 2 / 2 =
  // 1.
  return ss / static_cast<double>(n - 1);
}

// Below 1e-25, as the single-precision constant, a variance is rounding noise of a criterion that
// does not vary.
const double kVarianceFloor = static_cast<double>(1e-25f);

// criterion / its standard deviation, or 0 for a criterion without spread, whose division would
// carry NaN or an infinity into the index and the ranking.
double standardised(double criterion, double variance) {
  // A criterion of 3 with variance 4 gives 3 / 2 = 1.5. The mean is not subtracted, which shifts
  // all candidates alike and leaves their order unchanged.
  return variance > 0.0 ? criterion / std::sqrt(variance) : 0.0;
}

void warn_no_spread(std::string_view what, std::int64_t cycle) {
  say("WARNING: the selection criterion of " + std::string(what) +
      " does not vary among the candidates of selection cycle " + std::to_string(cycle) +
      "; it adds 0 to the selection index");
}

}  // namespace

// Training takes true values from the population by individual id; any other dataset takes
// estimates by position 1..n, so there the ids only set the count.
void compute_selection_vara(const core::Settings& g, const core::Population& pop, core::GlobalSelection& sel, std::int64_t selectedtrait,
                          std::string_view dataset, std::int64_t firstid, std::int64_t lastid) {
  // A range that ends before it starts counts as empty, so the vector sizes below cannot go
  // negative.
  const std::int64_t n = std::max<std::int64_t>(lastid - firstid + 1, 0);
  const std::string word = core::parse_string_windows(dataset);
  const bool training = word == "training";
  std::vector<double> bv(static_cast<std::size_t>(n));
  std::vector<double> bvrecomb(g.recombselonoff ? static_cast<std::size_t>(n) : 0);
  for (std::int64_t i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    // The criterion rows are the candidates' from the first on, whatever ids were given.
    bv[k] = training ? pop.tbv(firstid + i - 1, g.qtnmodel, selectedtrait) : sel.estimatedbvtrait(i, selectedtrait);
    if (g.recombselonoff) bvrecomb[k] = training ? pop.tbvrecombz(firstid + i - 1) : sel.estimatedbvrecomb(i);
  }

  double v = sample_variance(bv);
  // The exact 0 stored here is what later makes the trait add nothing to the index.
  if (v <= kVarianceFloor) {
    v = 0.0;
    say("WARNING: SelectionVarA smaller than 1E-25, set to 0.0");
  }
  if (training) sel.selectionvaratr(selectedtrait) = v;
  if (word == "test") sel.selectionvarate(selectedtrait) = v;

  if (g.recombselonoff) {
    const double vr = sample_variance(bvrecomb);
    if (training) sel.selectionvararecombtr = vr;
    if (word == "test") sel.selectionvararecombte = vr;
  }
}

void compute_selection_index(const core::Settings& g, const core::Population& pop, core::GlobalSelection& sel, AccuracyFile& accuracy,
                           std::int64_t selectioncycle, std::int64_t currentgen, const std::filesystem::path& root) {
  const std::int64_t ntest = sel.ntestindiv;
  // The terms of several traits are added onto these entries, so they must start from 0.
  sel.estimatedbvindex.assign(1, ntest, 0.0);
  sel.estimatedbv.assign(1, ntest, 0.0);

  for (std::int64_t t = 1; t <= g.ntraits; ++t) {
    compute_selection_vara(g, pop, sel, t, "Test", sel.starttestindiv, sel.endtestindiv);
    if (g.recombselonoff) {
      const double w = core::recomb_index_weight(g, currentgen);
      if (sel.selectionvarate(1) <= 0.0) warn_no_spread("trait 1", selectioncycle);
      if (sel.selectionvararecombte <= 0.0) warn_no_spread("the recombination trait", selectioncycle);
      for (std::int64_t k = 1; k <= ntest; ++k)
        sel.estimatedbvindex(k) = standardised(sel.estimatedbvtrait(k, 1), sel.selectionvarate(1)) * (1.0 - w) +
                                  standardised(sel.estimatedbvrecomb(k), sel.selectionvararecombte) * w;
    }
    if (g.ntraits > 1) {
      if (sel.selectionvarate(t) <= 0.0) warn_no_spread("trait " + std::to_string(t), selectioncycle);
      // Without recombination selection, standardised values 1.5 and -0.5 under weights 0.6 and
      // 0.4 give 0.9 - 0.2 = 0.7.
      for (std::int64_t k = 1; k <= ntest; ++k)
        sel.estimatedbvindex(k) += standardised(sel.estimatedbvtrait(k, t), sel.selectionvarate(t)) * g.indexwt(t);
    }
  }

  // A single criterion needs no common scale: it is passed on unscaled, the index stays 0 and no
  // index file is written.
  if (!g.recombselonoff && g.ntraits < 2) {
    for (std::int64_t k = 1; k <= ntest; ++k) sel.estimatedbv(k) = sel.estimatedbvtrait(k, 1);
  } else {
    TextOut out(core::files::selection_folder(selectioncycle, root) / "SelectionIndex.txt", TextOut::Mode::Atomic);
    for (std::int64_t k = 1; k <= ntest; ++k) {
      sel.estimatedbv(k) = sel.estimatedbvindex(k);
      // Position k maps back to an id: with first candidate 101, k = 3 is written as 103.
      out.i(sel.starttestindiv + k - 1, 20).f(sel.estimatedbvindex(k), 20, 10).nl();
    }
    out.close();
  }
  // Reached on both paths, so the caller gets its accuracy file back closed.
  accuracy.close();
}

}  // namespace vx::evaluation
