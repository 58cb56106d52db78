// Quenrath, genomic prediction by SNP effects: one run in a folder.
#pragma once

#include <filesystem>

#include "quenrath/globalzarn.hpp"

namespace vx::quenrath {

// The whole run in `dir`: seed, specification, data, solver, result files.
void run(Globalzarn& z);

}  // namespace vx::quenrath
