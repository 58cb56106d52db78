// A chromosome's recombination regions, "RecombinationSpecifications/Chromosome<c>.txt": one
// region per non-blank line, start and stop on the chromosome's 0..1 scale and the region's share
// of the crossovers. The coalescent simulator takes them as hot spots, the gene drop as its map.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx::founders {

struct RecombRegion {
  double start = 0.0, stop = 0.0, share = 0.0;
  std::int64_t line = 0;  // the line of the file that gave the region
};

// The regions of a file, in the file's order; a line without three numbers is an error naming the
// file and line. Checks nothing else: each user of the regions has its own checks and codes.
std::vector<RecombRegion> read_recomb_regions(const std::filesystem::path& file);

// What the coalescent simulator needs of the regions: starts and stops each increasing, every
// region ending after it starts, and shares that can be rescaled to a sum of 1 (stop code 110031,
// naming the file and the line).
void check_regions_for_macs(const std::vector<RecombRegion>& regions, const std::filesystem::path& file);

// The hot-spot file of `regions` (which must pass check_regions_for_macs): per region one line of
// its start, stop and relative recombination rate share / (stop - start), the shares rescaled to a
// sum of 1 when they do not sum to exactly 1.
std::string hotspots_text(const std::vector<RecombRegion>& regions);

// Reads "RecombinationSpecifications/Chromosome<c>.txt" under `root` (one region per non-blank line:
// start, stop as fractions of the chromosome, and the region's share of the crossovers), rescales
// the shares to a sum of 1 with a warning when they do not sum to exactly 1, and writes
// "Chromosomes/Chromosome<c>/Hotspots.txt" under `root`: per region its start, stop and relative
// recombination rate share / (stop - start).
//
// The regions must pass check_regions_for_macs.
void read_recomb_spec_for_macs(std::int64_t chrom, const std::filesystem::path& root);

// The founders' "Chromosomes/Chromosome<c>/Hotspots.txt" under `root` when the regions file of the
// chromosome would now give another one: the generations a continued run adds then follow a map
// the founders were not made with. Nothing when the founders were made without hot spots.
std::optional<std::filesystem::path> changed_hotspots(std::int64_t chrom, const std::filesystem::path& root);

}  // namespace vx::founders
