// The converter `Pellick`: turns the coalescent simulator's output into the three files from which
// the simulator's founder extraction reads the segregating sites of a chromosome.
//
// Input, "output.txt" in the folder (ms format, one replicate): any header lines, a line "//", a
// line "segsites: n", when n > 0 a line "positions: p1 ... pn" (fractions of the sequence,
// ascending), then one line of n characters 0/1 per haplotype.
// Output, each file complete or absent:
//   "SegSites.txt"          n
//   "MacsHaplotypes.txt"    one line per haplotype, its n alleles 0/1 separated by single blanks
//                           (empty when n = 0: a line without alleles would not be a haplotype)
//   "PhysicalMapInput.txt"  the n positions, one per line, as the simulator printed them
#pragma once

#include <cstdint>
#include <filesystem>

namespace vx::tools {

// Converts "output.txt" of `folder`, which must hold exactly `nhaps` haplotypes. The three result
// files are removed first, so a failed conversion never leaves earlier results behind; every error
// names the file and line.
void convert_simulator_output(const std::filesystem::path& folder, std::int64_t nhaps);

}  // namespace vx::tools
