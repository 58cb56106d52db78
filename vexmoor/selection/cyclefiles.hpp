// The files of the selection cycles that the selection phase asks the evaluation and selection-chip
// subsystems for, at the places of a cycle where they belong. The phase keeps in memory, for every
// individual up to the last candidate, the true values (tbv, tdv, tpv) and with the recombination
// trait the standardised values, map lengths and crossover counts, each as the tables write them;
// these steps write their files from there and read no table back. The map lengths the gene drop
// uses, and the zero crossover counts the new generation starts from, are the phase's own.
//
// Which program provides them is settled when it is linked: the simulator links the steps of the
// evaluation and selection-chip subsystems; a test program links steps that only make each
// cycle's folder, so that the phase's own work can be looked at alone.
#pragma once

#include <cstdint>
#include <span>

#include "vexmoor/chips/chipspool.hpp"
#include "vexmoor/chips/recentphase.hpp"
#include "vexmoor/core/state.hpp"

namespace vx::selection {

// A generation a trait's pass over the selection-chip files reads, with whether it gives training
// rows and test rows.
struct PassGeneration {
  std::int64_t gen;
  bool train, test;
};

// The cycles' files for the whole selection phase: made where the phase starts, with the chip rows
// the gene drop keeps in memory and sets aside, which a pass forms its rows from rather than read
// them back from the phase files, and gone when the phase ends. A pass's files are open only
// within the pass: a stop part-way leaves no file open behind it.
class CycleFiles {
 public:
  CycleFiles(const chips::RecentPhase& recent, chips::ChipSpool& spool) : recent_(&recent), spool_(&spool) {}
  CycleFiles(const CycleFiles&) = delete;
  CycleFiles& operator=(const CycleFiles&) = delete;

  // Trait `selectedtrait` of cycle `selectioncycle`: for trait 1 the cycle's folder
  // "Selection/SelectionFolder<s>/" made anew, then the trait's training and testing data files
  // (the candidates' true values, and phenotypes where they select) and, with the recombination
  // trait, its files.
  void write_datasets(const core::Settings& g, core::Population& pop, core::GlobalSelection& sel, core::Ran1& rng,
                      std::int64_t selectioncycle, std::int64_t selectedtrait);

  // One trait's pass over the selection-chip files of cycle `selectioncycle`: the cycle's training
  // phase and genotype files (estimated values) and its candidates' genotype file started anew,
  // then for each generation of `gens` in order its phase files read for the training and test
  // rows it gives, and what the files hold written out before the next generation is opened.
  void write_chip_rows(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop,
                       core::GlobalSelection& sel, std::int64_t selectioncycle, std::span<const PassGeneration> gens);

  // The genotype files stay in the page cache for the cycle's programs until released, once the
  // cycle is over.
  void release_chip_rows(const core::Settings& g, std::int64_t selectioncycle);

 private:
  const chips::RecentPhase* recent_;
  chips::ChipSpool* spool_;
};

}  // namespace vx::selection
