// The files of a selection cycle that the selection phase asks the evaluation and selection-chip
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
#include <string_view>
#include <vector>

#include "vexmoor/core/state.hpp"

namespace vx::selection::cyclefiles {

// Trait `selectedtrait` of cycle `selectioncycle`: for trait 1 the cycle's folder
// "Selection/SelectionFolder<s>/" made anew, then the trait's training and testing data files (the
// candidates' true values, and phenotypes where they select) and, with the recombination trait, its
// files.
void determinetrainandtestdatasetsforselection(core::Run& run, std::int64_t selectioncycle,
                                               std::int64_t selectedtrait);

// The cycle's selection-chip files ("Open_", "Flush", "Close"): the training phase and genotype
// files when estimated values are selected on, and always the candidates' genotype file. The
// genotype files stay in the page cache for the cycle's programs until released.
void selectmpchipsfiles(core::Run& run, std::int64_t selectioncycle, std::string_view action);
void releaseselectmpchipsfiles(core::Run& run, std::int64_t selectioncycle);

// The selection chip's phase files of generation `gen` of every chromosome ("Open_", "Close"),
// with the QTN phase files when QTN are added to the chip.
void chromsnpchipsandqtnfiles(core::Run& run, std::string_view action, std::int64_t gen);

// The rows of generation `gen` (ids startindiv..endindiv): "Train" the training individuals'
// phase and genotype rows and their allele counts, "Test_" the candidates' genotype rows.
void determineselectmpchips(core::Run& run, std::int64_t gen, std::string_view dataset, std::int64_t startindiv,
                            std::int64_t endindiv);

}  // namespace vx::selection::cyclefiles
