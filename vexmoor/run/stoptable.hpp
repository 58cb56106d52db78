// Every stop of the simulator, with its cause.
//
// A stop is caused either by what the user gave (a setting, or a file the settings name: a
// population history, hot spots, QTN clusters, a pedigree, training ids, training results, an edit
// list) or by what the run simulated (the segregating sites the founders hold, the frontier of
// optimal contributions, a numerical failure on simulated values). A stop of the first kind comes
// before the seed, with every file of the folder as it was, naming the settings file or the named
// file, the line and the key: the user mends the input and runs the same seed again. Only a stop of
// the second kind may come later, and the table says why it cannot come sooner.
//
// The same holds for the plain error stops ("ERROR: ..." without a code): a fault in a file the
// settings name is found before the seed, by reading the file before the seed with the very reader
// that reads it later. What a plain error stop may still meet after the seed is the run's own
// work: a file of its folder that is damaged or cannot be written, a child program that fails, a
// continued run's data set read as it goes. A continued run that fails then puts its folder back as
// the earlier run left it, the seed files included.
#pragma once

#include <vector>

#include "common/stoptable.hpp"

namespace vx::run {

using vx::StopCause;
using vx::StopEntry;
using vx::StopSite;

// The stops: those of the table beside the code, then the stop of each key of the settings file
// (its code, 10 x box + item, raised when its line is read or the file is checked whole; `what` is
// the key's name). A code may have entries of both causes: the input's part of it is stopped
// before the seed, what is left is the simulation's.
std::vector<StopEntry> stop_table();

}  // namespace vx::run
