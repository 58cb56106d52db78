// The founder simulation runs: the coalescent simulator "macs" and its converter "Pellick", once
// per chromosome, in the chromosome's folder "Chromosomes/Chromosome<c>/".
//
// Both programs are looked for in the working directory first, then beside the running simulator,
// copied into every chromosome folder and started there with an argument vector (no command
// interpreter), the simulator's standard output going to "output.txt" and its standard error to
// "debug.txt". A program that cannot be found, copied or started, that ends with a failure, or a
// converter that leaves any of its three files missing, stops the run with a message naming the
// program and the folder, and for the simulator the last error line of its "debug.txt" (such as an
// outside program that is not installed): the extraction never reads the results of a failed or
// earlier run.
//
// The simulator is seeded from the run's random stream without drawing from it, so the same
// "Seed.txt" gives the same founders; "MaCSParametersUsed.txt" records the haplotype count, the
// options and that seed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vexmoor/core/rng.hpp"
#include "vexmoor/core/settings.hpp"

namespace vx::founders {

// The simulator's seed for chromosome `chrom` of a run whose generator state is `idum`: a hash of
// both, in 0..2^53-1 (the seeds that a double holds exactly). Different chromosomes get unrelated
// seeds; nothing is drawn from the run's stream.
std::int64_t macs_seed(std::int64_t idum, std::int64_t chrom);

// Copies both programs into every chromosome folder, then simulates the chromosomes in order.
// `done(c)`, when given, runs on the calling thread for c = 1..nchrom in order, as soon as
// chromosome c's converter has finished, while later chromosomes may still be simulated (on one
// CPU each before the next is simulated). It may change anything in the run but the settings the
// simulators read (the history and its settled values, the haplotype count, the hot-spot switch);
// its lines should be held until the simulators' own are out, and a failure of
// it ends the whole as a failure of chromosome c would.
// The seeds come from `rng`'s state; nothing is drawn from it.
void run_macs(const core::Settings& settings, const core::Ran1& rng, const std::function<void(std::int64_t)>& done = {});

}  // namespace vx::founders
