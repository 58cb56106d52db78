// What a run writes at its end, given its generation window.
#pragma once

#include <cstdint>

#include "vexmoor/core/settings.hpp"

namespace vx::run {

// The last generation whose outputs this run writes: the end of the window, or the generation
// before the import generation when the run stops at the first import stage.
std::int64_t last_output_gen(const core::Settings& settings);
// Whether the run, having written its outputs up to `lastgen`, removes "Chromosomes/": only when it
// produced the last generation of the whole run and the specification asks not to keep them.
bool remove_chromosomes(const core::Settings& settings, std::int64_t lastgen);

}  // namespace vx::run
