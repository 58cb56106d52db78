// Quenrath, genomic prediction by SNP effects: one run in a folder.
#pragma once

#include <filesystem>
#include <span>

#include "common/stoptable.hpp"
#include "quenrath/globalzarn.hpp"

namespace vx::quenrath {

// The whole run in `dir`: seed, specification, data, solver, result files.
void run(Globalzarn& z);

// The stops the program raises, with their causes (the code shared by the programs has its own).
std::span<const StopEntry> stop_table();

}  // namespace vx::quenrath
