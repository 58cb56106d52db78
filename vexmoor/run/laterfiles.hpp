// A continued window and the generations that the data set in its folder already holds.
//
// A window continues the data set in the folder: it keeps the generations before its first one and
// makes its own anew. When it ends before the last generation that the folder holds, the later
// generations' files (per generation in the chromosome folders, per selection cycle in
// "Selection/") no longer belong to the data set, whose tables the window cut after its own
// generations: they go too, so that the folder holds one run's generations in every file.
#pragma once

#include <cstdint>

#include "vexmoor/core/settings.hpp"

namespace vx::run {

// The last generation that the data set in the working folder holds: the generation rows of
// "SimulatedData/NbOfIndivInEachGen.txt". A continued window starting after the generation that
// follows it has nothing to continue from: it stops, before anything changes, naming
// StartStopGeneration and the generations to start from.
std::int64_t check_window_continues(const core::Settings& settings);

// Before a continued window makes its generations, given the last generation whose outputs it
// writes: the files and folders of later generations (and of the selection cycles that made or
// evaluated them) go, through the run's ledger, so that a failed or killed run puts them
// back, and a NOTE names the generations that go. `held` is the last generation that the folder
// held before the window.
void remove_later_generations(const core::Settings& settings, std::int64_t lastgen, std::int64_t held);

}  // namespace vx::run
