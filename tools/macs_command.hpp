// The command line of the coalescent-simulator stand-in `macs`, translated into a run of the
// platform's coalescent simulator scrm.
//
// `macs` is called as
//   macs NHAPS LENGTH -t T -r R [population-history options] [-R FILE] [-h WINDOW] [-s SEED]
// with T and R the mutation and recombination rates per base scaled by 4·Ne, and the population
// history in the usual coalescent units (times in 4·N0 generations, sizes relative to N0). scrm
// takes whole-locus rates instead: theta = T·LENGTH, and rho = R·(LENGTH - 1), because scrm spreads
// rho over the LENGTH - 1 gaps between bases. A hot-spot file becomes rate changes along the
// sequence (-sr), the window of the sequentially Markov approximation is scrm's -l (0: SMC'), and
// the seed is scrm's -seed (without -s, scrm picks a seed of its own and the run cannot be
// repeated). Every option is translated or refused: nothing is ignored. The options are read by
// the parser the simulator checks a population-history file with before anything changes
// (common/coalescentoptions.hpp), which gives each option's values with their kinds and ranges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vx::tools {

// One line of a hot-spot file: the region [start, stop) as fractions of the sequence, and its
// recombination rate relative to the rest of the sequence.
struct HotspotRegion {
  double start = 0.0;
  double stop = 0.0;
  double ratio = 1.0;
};

// Reads a hot-spot file: one region per non-blank line, three numbers separated by blanks, or
// three fixed columns of 12 characters each when the numbers touch. A region must lie inside
// [0, 1], have stop > start and a ratio of 0 or more; every error names the file and line.
std::vector<HotspotRegion> read_hotspots(const std::filesystem::path& file);

// The relative recombination rate along the sequence as a step function: pairs (position, ratio),
// positions ascending from 0, each ratio holding up to the next position. Positions that no region
// covers keep the ratio 1; where regions overlap, the later one in the file holds. Vexmoor writes
// the hot spots from the same regions that make the gene drop's map, and that map gives a block two
// regions share the later region's share, so the founders and the later generations recombine
// alike there (multiplying the two rates would make the overlap hotter than either region asked).
std::vector<std::pair<double, double>> recombination_profile(const std::vector<HotspotRegion>& regions);

// The arguments of scrm (program name excluded) for the arguments of `macs` (its name excluded).
// A hot-spot file named with -R is read relative to the current folder. Every error names the
// option at fault.
std::vector<std::string> scrm_arguments(const std::vector<std::string>& macs_args);

// The first executable file `name` in the folders of the PATH variable, or empty.
std::filesystem::path find_on_path(const std::string& name);

// The settings scrm starts with in place of this process's own, given this process's
// GLIBC_TUNABLES (null when unset): the C library is told to back scrm's heap with transparent
// huge pages, unless the setting already says how. scrm takes its memory from the heap a page at a
// time, and on a virtual machine each first touch of a page costs an exit to the host: some 30,000
// of them for a chromosome of 1e8 bases and 2,000 haplotypes, about 7 % of scrm's time, against a
// thousand with huge pages. Its results do not change; C libraries that do not know the setting
// pass it by.
std::vector<std::string> scrm_environment(const char* tunables);

}  // namespace vx::tools
