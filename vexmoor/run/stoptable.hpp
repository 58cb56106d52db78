// Every stop of the simulator, with its cause (see common/stoptable.hpp for the causes and for how
// a plain stop is known).
//
// A stop caused by what the user gave (a setting, or a file the settings name: a population
// history, hot spots, QTN clusters, a pedigree, training ids, training results, an edit list, a
// merge list) comes before the seed, with every file of the folder as it was, naming the settings
// file or the named file, the line and the key: the user mends the input and runs the same seed
// again. A stop caused by what the run simulated (the segregating sites the founders hold, the
// frontier of optimal contributions, a numerical failure on simulated values) may come later, and
// the table says why it cannot come sooner. What else may come after the seed is the run's own
// work: a file of its folder that is damaged, a write the system refuses, a child program that
// fails. A run that fails then puts its folder back as it found it, the seed files included.
#pragma once

#include <vector>

#include "common/stoptable.hpp"

namespace vx::run {

// The stops: those of the table beside the code, then the stop of each key of the settings file
// (its code, 10 x box + item, raised when its line is read or the file is checked whole; `what` is
// the key's name). A code may have entries of both causes: the input's part of it is stopped
// before the seed, what is left is the simulation's.
std::vector<StopEntry> stop_table();

}  // namespace vx::run
