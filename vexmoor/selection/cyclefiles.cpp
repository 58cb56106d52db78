// The cycle files of a selection generation, from the evaluation and selection-chip subsystems.
#include "vexmoor/selection/cyclefiles.hpp"

#include "vexmoor/core/generations.hpp"
#include "vexmoor/evaluation/evaluation.hpp"
#include "vexmoor/mating/mating.hpp"

namespace vx::selection {

void CycleFiles::write_datasets(const core::Settings& g, core::Population& pop, core::GlobalSelection& sel,
                                core::Ran1& rng, std::int64_t selectioncycle, std::int64_t selectedtrait) {
  evaluation::determine_train_and_test_datasets_for_selection(g, pop, sel, rng, selectioncycle, selectedtrait);
}

// The selection driver zeroes sel.fixedsnp before calling this and saves it afterwards as the
// allele sums of the training rows, so a pass must start from cleared sums.
void CycleFiles::write_chip_rows(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop,
                                 core::GlobalSelection& sel, std::int64_t selectioncycle,
                                 std::span<const PassGeneration> gens) {
  mating::SelChipFiles files;
  files.recent = recent_;
  files.spool = spool_;
  mating::open_cycle_chip_files(g, files, selectioncycle);
  for (const PassGeneration& p : gens) {
    const core::IdRange ids = core::generation_ids(pop, p.gen);
    mating::open_phase_files(g, files, p.gen);
    // With candidates in generation 12 and training on 10 to 11, generation 11 gives both kinds of
    // rows from one opening of its phase files. The words "Train" and "Test_" must match those
    // chip_pass_plan uses.
    if (p.train) mating::determine_sel_tmp_chips(g, layout, sel, files, p.gen, "Train", ids.first, ids.last);
    if (p.test) mating::determine_sel_tmp_chips(g, layout, sel, files, p.gen, "Test_", ids.first, ids.last);
    mating::close_phase_files(files, p.gen);
    mating::flush_cycle_chip_files(files);
  }
  mating::close_cycle_chip_files(files);
}

// The driver calls this once per completed cycle, after the gene drop and not after each trait,
// since traits may share one pass's files.
void CycleFiles::release_chip_rows(const core::Settings& g, std::int64_t selectioncycle) {
  mating::release_sel_tmp_chips_files(g, selectioncycle);
}

}  // namespace vx::selection
