// Start of a Quenrath run: the seed file, the specification file "QuenrathSpec.txt" with its
// SNP mask, and the thread count of the linear-algebra library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "common/settingwords.hpp"

#include "quenrath/globalzarn.hpp"

namespace vx::quenrath {

// The largest magnitude taken for a real input (variances, phenotypes, true breeding values). The
// arithmetic is single precision: with values up to 1e15, a square stays below 4e30 after
// centring, so sums of squares over up to 85 million individuals stay finite.
inline constexpr float kMaxMagnitude = 1e15f;
// The most threads NumberOfProcessors may ask for. The linear-algebra library reserves memory for
// every thread it is told about, so an absurd count costs gigabytes before any work is done.
inline constexpr std::int32_t kMaxProcessors = 1024;

// A file named in the specification: taken as it is when absolute, else inside the run's folder.
std::filesystem::path in_dir(const Globalzarn& z, std::string_view name);

// Reads the seed from "Seed.txt" without drawing or writing (warning of a seed that is not
// negative): a file without an integer seed stops the run before any file changes.
std::int32_t read_seed(const Globalzarn& z);

// Starts the stream from `seed` (as read_seed found it) with one normal deviate, and rewrites
// "Seed.txt" with the negated state, so that the next run draws a stream of its own. A run calls
// it once its settings and all four data files have been read and checked, so that a run stopped
// on a slip leaves the seed file as the user wrote it.
void initiate_seed(Globalzarn& z, std::int32_t seed);

// A record of "QuenrathSpec.txt" as a user's guide lists it: its label, in the order of the file,
// and the words it takes when its value is a choice (empty otherwise).
struct SettingWords {
  std::string_view key;
  std::span<const std::string_view> words;
};
std::vector<SettingWords> settings();

// Reads the 16 records of "QuenrathSpec.txt" (label and value per line; only the order gives a
// record its meaning), the SNP mask, and sets the BLAS thread count. Values that cannot serve
// end the run with a message naming the file and line: a count below what the run needs (no SNP,
// fewer than 2 training individuals, fewer than 8 for BayesA, no round, no BayesA round after the
// burn-in), a variance that is not positive where the solver divides by it, a real beyond
// kMaxMagnitude, a thread count outside 1 to kMaxProcessors, a scaling option outside 0 to 5, an
// unknown solver, a value or record more than the file's layout gives (naming both counts), a mask entry other than 0 or 1, a mask of another length than the SNP
// count or one that keeps no SNP. nSnp must also be the number of genotype values on the first
// line of the training genotype file: it is checked there before anything is sized by it.
// A line that holds the label of another record, a label given twice, or a label missing while
// the others are in place ends the run naming the lines; the marker solver takes Ridge or BayesA
// in any letter case. Before the first data file is opened, every file the run needs (the
// specification, the files that records 1 to 5 name, and the files of `also`) is checked, and
// those missing, or folders, are named together. The file names of records 1 to 5 may hold
// folders (a slash is part of a name, quoted or not) and be absolute.
void read_param(Globalzarn& z, std::span<const NeededFile> also = {});

}  // namespace vx::quenrath
