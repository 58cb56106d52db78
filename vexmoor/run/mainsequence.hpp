// The main sequence of a simulator run and the small routines that only it calls.
#pragma once

#include "vexmoor/core/state.hpp"

namespace vx::run {

// The banner.
void titles();
// Recreates "Chromosomes/Chromosome<c>/", "SimulatedData/" and "Selection/" in the current
// directory; a step that fails prints its failure line and the set-up goes on.
void make_directories(const core::Settings& settings);
// Removes what a killed or crashed earlier run left in the current directory once its ledger has
// been carried out: the temporaries of atomic rewrites there and in its "Chromosomes/",
// "SimulatedData/" and "Selection/", the folders put aside by a run killed as it ended, and a
// merge's staging folder (with the earlier data set put back from it, should it hold one).
void remove_stale_temporaries();
// A whole run in the current directory: banner, seed, specification, merge dispatch, folders, the
// phases of the generation window, and the processor-time line. The program runs it in the frame
// that makes it all or nothing (run_whole): the folder's ledger open, what a killed earlier run
// left put right first.
void vexmoor(core::Run& run);

}  // namespace vx::run
