// Start of a Quenrath run: the seed file, the specification file "QuenrathSpec.txt" with its
// SNP mask, and the thread count of the linear-algebra library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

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

// Reads the seed from "Seed.txt", draws one normal deviate to start the stream, and rewrites the
// file with the negated state, so that the next run draws a stream of its own.
void initiateseed(Globalzarn& z);

// Reads the 16 records of "QuenrathSpec.txt" (label and value per line; only the order gives a
// record its meaning), the SNP mask, and sets the BLAS thread count. Values that cannot serve
// end the run with a message naming the file and line: a count below what the run needs (no SNP,
// fewer than 2 training individuals, fewer than 8 for BayesA, no round, no BayesA round after the
// burn-in), a variance that is not positive where the solver divides by it, a real beyond
// kMaxMagnitude, more threads than kMaxProcessors, an unknown solver, a value or record more than
// the file's layout gives, a mask entry other than 0 or 1, a mask of another length than the SNP
// count or one that keeps no SNP. nSnp must also be the number of genotype values on the first
// line of the training genotype file: it is checked there before anything is sized by it.
void readparam(Globalzarn& z);

}  // namespace vx::quenrath
