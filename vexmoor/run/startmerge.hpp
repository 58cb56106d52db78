// The merge dispatch at the start of a run.
#pragma once

#include "vexmoor/core/state.hpp"

namespace vx::run {

// Dispatch on the word of MergeTypes: "none" or the empty word return and the run goes on; "ids"
// and "directories" merge earlier runs and end the program; anything else ends it with an error.
void start_merge(core::Run& run);

}  // namespace vx::run
