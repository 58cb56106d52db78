// The founder phases of a simulator run, under the names the main sequence calls them by.
#include "vexmoor/founders/extract.hpp"
#include "vexmoor/founders/runmacs.hpp"
#include "vexmoor/run/phases.hpp"

namespace vx::phases {

void runmacs(core::Run& run) { founders::runmacs(run); }
void extractsegsites(core::Run& run) { founders::extractsegsites(run); }

}  // namespace vx::phases
