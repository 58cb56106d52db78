// Quenrath, genomic prediction by SNP effects: one run in a folder.
#pragma once

#include <filesystem>

#include "quenrath/globalzarn.hpp"

namespace vx::quenrath {

// Switches this thread to flush-to-zero and denormals-are-zero arithmetic: results too small to
// be normal numbers become 0 and such inputs count as 0.
void set_flush_to_zero();

// The whole run in `dir`: seed, specification, data, solver, result files.
void run(Globalzarn& z);

}  // namespace vx::quenrath
