// The run state of one selection cycle with the whole-run tables it reads, for the tests of a
// cycle's data files and selection-chip files.
//
// Four generations of 4 individuals, two of them burn-in: cycle 1 produces generation 3, its
// candidates are generation 2 (ids 5..8), and AllPhenotypes trains on ids 1..8; cycle 2's
// candidates are ids 9..12. Odd ids are males.
// The tables under "SimulatedData/" are written here with the C library's formatting, from values
// with more decimals than the tables keep, so a value read back from a table shows as the table's
// 10-decimal rounding. Individual 2 has the phenotype -99.0 (model 2, trait 1), which counts as
// none; the crossovers of id are (id+1) % 4 from the sire and id % 3 from the dam, so id 2 has 3
// and 2, id 3 none.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "tests/evaluation/fixture.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace cycletest {

namespace fs = std::filesystem;
using evaltest::fixed;
using evaltest::integer;

inline double tbvof(std::int64_t id, std::int64_t m, std::int64_t t) {
  return static_cast<double>(id) + 0.1 * static_cast<double>(m) + 0.01 * static_cast<double>(t) + 0.000123456789012;
}
inline double tdvof(std::int64_t id, std::int64_t m, std::int64_t t) { return -tbvof(id, m, t) / 4.0; }
inline double tpvof(std::int64_t id, std::int64_t m, std::int64_t t) {
  if (id == 2 && m == 2 && t == 1) return -99.0;
  return 10.0 * static_cast<double>(id) - static_cast<double>(m) - 0.5 * static_cast<double>(t) + 0.987654321098;
}
inline std::int64_t fromsire(std::int64_t id) { return (id + 1) % 4; }
inline std::int64_t fromdam(std::int64_t id) { return id % 3; }
inline double recombzof(std::int64_t id) { return 0.25 * static_cast<double>(id) - 2.0 + 1e-12; }
inline double maplengthof(std::int64_t id) { return 1.0 + 0.01 * static_cast<double>(id) + 1e-12; }

// A value as the tables hold it: rounded to 10 decimals.
inline double tabled(double v) { return std::stod(fixed(v, 20, 10)); }

struct CycleRun {
  evaltest::CycleState run;
  vxtest::TempDir dir{"cycle"};
  static constexpr double morgans = 1.25;

  // Other runs: `ngenerations` generations of 4, `burnin` of them burn-in, with table rows for ids
  // 1..tablerows.
  explicit CycleRun(std::int64_t ntraits = 1, bool recomb = false, std::int64_t ngenerations = 4,
                    std::int64_t burnin = 2, std::int64_t tablerows = 8) {
    auto& g = run.settings;
    auto& pop = run.pop;
    auto& layout = run.layout;
    vxtest::SmallRun(std::vector<std::int64_t>(static_cast<std::size_t>(ngenerations), 4))
        .burnin(burnin)
        .randomparents(5)
        .fill(g, pop, layout);
    g.ntraits = ntraits;
    g.nqtnmodels = 2;
    g.qtnmodel = 2;
    g.morgans = morgans;
    g.recombselonoff = recomb;
    g.selectionmethod = vx::core::SelectionMethod::GenomicOrTrueValues;
    g.selectionvalues = vx::core::SelectionValues::EstimatedValues;
    g.selphenstrat = 1;
    pop.globalgender.assign(1, pop.nindivp);
    for (std::int64_t id = 1; id <= pop.nindivp; ++id) pop.globalgender(id) = id % 2 == 1 ? 1 : 2;
    pop.nmalinthisgen.assign(1, ngenerations, 2);
    pop.nfeminthisgen.assign(1, ngenerations, 2);
    // What the arrays hold before the cycle reads the tables: nothing a table says.
    for (auto* v : {&pop.tbv, &pop.tdv, &pop.tpv}) v->assign(1, pop.nindivp, 1, 2, 1, ntraits, 1000.0);
    pop.tbvrecombz.assign(1, pop.nindivp, 77.0);
    pop.recombperindperchr.assign(1, pop.nindivp, 77.0);
    pop.recombcount.assign(1, pop.nindivp, 1, 2, 77);
    writetables(tablerows);
  }

  fs::path data(const std::string& name) const { return dir.path() / vx::core::files::simulateddata / name; }
  fs::path folder(std::int64_t cycle = 1) const { return vx::core::files::selection_folder(cycle, dir.path()); }

  // The whole-run tables with the rows of ids 1..last.
  void writetables(std::int64_t last) const {
    const auto& g = run.settings;
    const auto& pop = run.pop;
    std::string values = "  Generation  Id  Sire  Dam  Values\n", recombtable = "  Generation  Id  Recombination\n";
    std::string counts;
    for (std::int64_t id = 1; id <= last; ++id) {
      const auto& p = pop.ped(id);
      std::string front = integer(p.generation, 10) + integer(id, 10) + integer(p.newsire, 10) + integer(p.newdam, 10);
      values += front;
      for (auto* f : {&tbvof, &tdvof, &tpvof})
        for (std::int64_t t = 1; t <= g.ntraits; ++t)
          for (std::int64_t m = 1; m <= 2; ++m) values += fixed((*f)(id, m, t), 20, 10);
      values += "\n";
      recombtable += front + fixed(recombzof(id), 20, 10) + fixed(maplengthof(id), 20, 10) +
                     integer(fromsire(id), 20) + integer(fromdam(id), 20) +
                     integer(fromsire(id) + fromdam(id), 20) + "\n";
      counts += " " + integer(id, 11) + " " + integer(fromsire(id), 11) + " " + integer(fromdam(id), 11) + "\n";
    }
    vxtest::write_text(data("PedigreeTbvTdvTpv.txt"), values);
    vxtest::write_text(data("PedigreeTbvRecombination.txt"), recombtable);
    vxtest::write_text(data("RecombinationCount.txt"), counts);
  }

  // The cycle's sets, as the landed set-up defines them (its screen line swallowed).
  void setup(std::int64_t cycle = 1) {
    testing::internal::CaptureStdout();
    vx::evaluation::compute_descript_variables_for_selection(run.settings, run.pop, run.sel, cycle,
                                                             run.settings.ngen + cycle, dir.path());
    testing::internal::GetCapturedStdout();
  }

  void datafiles(std::int64_t trait, std::int64_t cycle = 1) {
    vx::evaluation::determine_train_and_test_datasets_for_selection(run.settings, run.pop, run.sel, run.rng, cycle, trait,
                                                              dir.path());
  }
};

// The ids (first field) of a file's rows.
inline std::vector<std::int64_t> ids(const fs::path& file) {
  std::vector<std::int64_t> out;
  for (const std::string& l : vxtest::lines(file)) out.push_back(std::stoll(vxtest::words(l).at(0)));
  return out;
}

}  // namespace cycletest
