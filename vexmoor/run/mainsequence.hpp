// The main sequence of a simulator run and the small routines that only it calls.
#pragma once

#include "vexmoor/core/state.hpp"

namespace vx::run {

// The banner.
void titles();
// Recreates "Chromosomes/Chromosome<c>/", "SimulatedData/" and "Selection/" in the current
// directory; a step that fails prints its failure line and the set-up goes on.
void make_directories(const core::Settings& settings);
// Removes the temporaries of atomic rewrites that a killed or crashed earlier run left in the
// current directory and in its "Chromosomes/", "SimulatedData/" and "Selection/".
void remove_stale_temporaries();
// What a run ended by a signal or a kill left in the current directory is put right, as the next
// run would put it right when it starts: a continued run's changes are undone by its ledger (with
// the NOTE naming them), and the temporaries, set-aside folders and a merge's staging folder go.
void put_right_what_an_ended_run_left();
// A whole run in the current directory: stale temporaries removed, banner, seed, specification, merge dispatch, folders, the
// phases of the generation window, and the processor-time line.
void vexmoor(core::Run& run);

}  // namespace vx::run
