// Phases that are not built yet: each returns at once, so that a run walks the whole sequence.
#include "vexmoor/run/phases.hpp"

namespace vx::phases {

void mergeruns(core::Run&, const std::string&, std::int64_t, std::int64_t, std::int64_t,
               const Array1<std::int64_t>&, std::int64_t) {}
void mergedirectories(core::Run&) {}
void drophaploselection(core::Run&) {}

}  // namespace vx::phases
