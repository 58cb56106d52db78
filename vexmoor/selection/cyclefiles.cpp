// The cycle files of a selection generation, from the evaluation and selection-chip subsystems.
#include <optional>

#include "vexmoor/evaluation/evaluation.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/mating/mating.hpp"
#include "vexmoor/selection/cyclefiles.hpp"

namespace vx::selection::cyclefiles {

namespace {
// The open files of the trait's selection-chip pass, from "Open_" to "Close" of the cycle's chip
// files: the steps of one pass hand them on to each other, and nothing outside a pass sees them.
std::optional<mating::SelChipFiles> chipfiles;

mating::SelChipFiles& openfiles(core::Run& run) {
  if (!chipfiles) chipfiles.emplace();
  chipfiles->recent = &run.globalgenome.recentchipphase;
  chipfiles->spool = &run.globalgenome.chipspool;
  return *chipfiles;
}
}  // namespace

void determinetrainandtestdatasetsforselection(core::Run& run, std::int64_t selectioncycle,
                                               std::int64_t selectedtrait) {
  evaluation::determinetrainandtestdatasetsforselection(run.global, run.globalselection, run.rng, selectioncycle,
                                                        selectedtrait);
}

void selectmpchipsfiles(core::Run& run, std::int64_t selectioncycle, std::string_view action) {
  mating::selectmpchipsfiles(run.global, openfiles(run), selectioncycle, action);
  if (core::word_is(action, "close")) chipfiles.reset();
}

void releaseselectmpchipsfiles(core::Run& run, std::int64_t selectioncycle) {
  mating::releaseselectmpchipsfiles(run.global, selectioncycle);
}

void chromsnpchipsandqtnfiles(core::Run& run, std::string_view action, std::int64_t gen) {
  mating::chromsnpchipsandqtnfiles(run.global, openfiles(run), action, gen);
}

void determineselectmpchips(core::Run& run, std::int64_t gen, std::string_view dataset, std::int64_t startindiv,
                            std::int64_t endindiv) {
  mating::determineselectmpchips(run.global, run.globalselection, openfiles(run), gen, dataset, startindiv, endindiv);
}

}  // namespace vx::selection::cyclefiles
