// The hot-spot file of the coalescent simulator, made from a chromosome's recombination regions.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vx::founders {

// Reads "RecombinationSpecifications/Chromosome<c>.txt" under `root` (one region per non-blank line:
// start, stop as fractions of the chromosome, and the region's share of the crossovers), rescales
// the shares to a sum of 1 with a warning when they do not sum to exactly 1, and writes
// "Chromosomes/Chromosome<c>/Hotspots.txt" under `root`: per region its start, stop and relative
// recombination rate share / (stop - start).
//
// Starts and stops must each increase from region to region, and every region must end after it
// starts (stop code 110031); shares that sum to 0 cannot be rescaled (110031 too). A line with fewer
// than three numbers is an error naming the file and line.
void readrecombspecformacs(std::int64_t chrom, const std::filesystem::path& root);

}  // namespace vx::founders
