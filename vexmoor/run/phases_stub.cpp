// Phases that are not built yet: each returns at once, so that a run walks the whole sequence.
#include "vexmoor/run/phases.hpp"

namespace vx::phases {

void mergeruns(core::Run&, const std::string&, std::int64_t, std::int64_t, std::int64_t,
               const Array1<std::int64_t>&, std::int64_t) {}
void mergedirectories(core::Run&) {}
void drophaploburninandmakearrays(core::Run&) {}
void simulateqtneffects(core::Run&) {}
void computetbvvaravareandburnintpv(core::Run&) {}
void drophaploselection(core::Run&) {}
void writeoutsnpchips(core::Run&, std::int64_t, std::int64_t) {}
void writeoutsequence(core::Run&, std::int64_t, std::int64_t) {}
void zipsequenceoutputfiles(core::Run&, std::int64_t, std::int64_t) {}

}  // namespace vx::phases
