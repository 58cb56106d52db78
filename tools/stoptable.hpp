// The stops of the stand-ins for the outside programs. The simulator starts them on files it wrote
// itself, and reports a stand-in that stops as a program that failed, naming it and its folder.
#pragma once

#include <span>

#include "common/stoptable.hpp"

namespace vx::tools {

std::span<const StopEntry> stop_table();

}  // namespace vx::tools
