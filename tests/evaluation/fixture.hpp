// A selection cycle by hand for the evaluation tests: three generations of 2, 3 and 4 individuals
// (one burn-in generation, two selection generations), the candidates of cycle 1 being generation
// 2 (ids 3..5), with true values, phenotypes and criteria set per test. Model 1 holds values far
// from model 2's, the model selected on, so that reading the wrong model shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/scratch.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"

namespace evaltest {

// What the steps of a selection cycle take: the settings, the individuals, the genome's site and
// SNP counts, the state of the selection generation, and the random stream.
struct CycleState {
  vx::core::Settings settings;
  vx::core::Population pop;
  vx::core::GenomeLayout layout;
  vx::core::GlobalSelection sel;
  vx::core::Ran1 rng;
};

struct Cycle {
  evaltest::CycleState run;
  vxtest::TempDir dir{"eval"};

  explicit Cycle(std::int64_t ntraits = 1) {
    auto& g = run.settings;
    auto& pop = run.pop;
    auto& layout = run.layout;
    vxtest::SmallRun({2, 3, 4}).burnin(1).fill(g, pop, layout);
    g.ntraits = ntraits;
    g.nqtnmodels = 2;
    g.qtnmodel = 2;
    pop.tbv.assign(1, pop.nindivp, 1, 2, 1, ntraits, 1000.0);
    pop.tpv.assign(1, pop.nindivp, 1, 2, 1, ntraits, 1000.0);
    pop.tbvrecombz.assign(1, pop.nindivp, 0.0);
    g.indexwt.assign(1, ntraits, 1.0 / static_cast<double>(ntraits));
    candidates(3, 5);
    vxtest::fs::create_directories(vx::core::files::selection_folder(1, dir.path()));
    vxtest::fs::create_directories(vx::core::files::selection_folder(2, dir.path()));
  }

  // The test set is ids first..last; the criterion arrays are sized to it and hold -7 until set.
  void candidates(std::int64_t first, std::int64_t last) {
    auto& sel = run.sel;
    sel.starttestindiv = first;
    sel.endtestindiv = last;
    sel.ntestindiv = last - first + 1;
    sel.estimatedbvtrait.assign(1, last - first + 1, 1, run.settings.ntraits, -7.0);
    sel.estimatedbvrecomb.assign(1, last - first + 1, -7.0);
    sel.selectionvaratr.assign(1, run.settings.ntraits, -1.0);
    sel.selectionvarate.assign(1, run.settings.ntraits, -1.0);
  }

  // Values of trait t of ids first, first+1, ... under the selection model.
  void tbv(std::int64_t first, std::int64_t t, const std::vector<double>& v) {
    for (std::size_t k = 0; k < v.size(); ++k) run.pop.tbv(first + static_cast<std::int64_t>(k), 2, t) = v[k];
  }
  void tpv(std::int64_t first, std::int64_t t, const std::vector<double>& v) {
    for (std::size_t k = 0; k < v.size(); ++k) run.pop.tpv(first + static_cast<std::int64_t>(k), 2, t) = v[k];
  }
  // The criterion of trait t of the candidates, row by row.
  void criterion(std::int64_t t, const std::vector<double>& v) {
    for (std::size_t k = 0; k < v.size(); ++k)
      run.sel.estimatedbvtrait(static_cast<std::int64_t>(k) + 1, t) = v[k];
  }
  void recombcriterion(const std::vector<double>& v) {
    for (std::size_t k = 0; k < v.size(); ++k) run.sel.estimatedbvrecomb(static_cast<std::int64_t>(k) + 1) = v[k];
  }
  std::vector<double> column(std::int64_t t) const {
    const auto& a = run.sel.estimatedbvtrait;
    std::vector<double> out;
    for (std::int64_t k = a.lo1(); k <= a.hi1(); ++k) out.push_back(a(k, t));
    return out;
  }
};

// Fields formatted by the C library, independently of the program's own formatter.
inline std::string fixed(double v, int w, int d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  return buf;
}
inline std::string integer(std::int64_t v, int w) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*lld", w, static_cast<long long>(v));
  return buf;
}

// Words each preceded by the given number of blanks, as the table headers are described.
inline std::string header(const std::vector<std::pair<int, std::string>>& words, bool blankend = false) {
  std::string s;
  for (const auto& [blanks, word] : words) s += std::string(static_cast<std::size_t>(blanks), ' ') + word;
  if (blankend) s += ' ';
  return s;
}

}  // namespace evaltest
