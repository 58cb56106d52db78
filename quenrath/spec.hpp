// Start of a Quenrath run: the seed file, the specification file "QuenrathSpec.txt" with its
// SNP mask, and the thread count of the linear-algebra library.
#pragma once

#include <filesystem>
#include <string_view>

#include "quenrath/globalzarn.hpp"

namespace vx::quenrath {

// A file named in the specification: taken as it is when absolute, else inside the run's folder.
std::filesystem::path in_dir(const Globalzarn& z, std::string_view name);

// Reads the seed from "Seed.txt", draws one normal deviate to start the stream, and rewrites the
// file with the negated state, so that the next run draws a stream of its own.
void initiateseed(Globalzarn& z);

// Reads the 16 records of "QuenrathSpec.txt" (label and value per line; only the order gives a
// record its meaning), the SNP mask, and sets the BLAS thread count. Values that cannot serve
// (negative counts or variances, fewer than 2 training individuals, an unknown solver, a mask
// entry other than 0 or 1, a mask of another length than the SNP count) end the run with a
// message naming the file and line.
void readparam(Globalzarn& z);

}  // namespace vx::quenrath
