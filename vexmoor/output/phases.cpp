// The output phases of a simulator run, under the names the main sequence calls them by.
#include "vexmoor/output/output.hpp"
#include "vexmoor/run/phases.hpp"

namespace vx::phases {

void writeoutsnpchips(core::Run& run, std::int64_t firstgen, std::int64_t lastgen) {
  output::writeoutsnpchips(run, firstgen, lastgen);
}
void writeoutsequence(core::Run& run, std::int64_t firstgen, std::int64_t lastgen) {
  output::writeoutsequence(run, firstgen, lastgen);
}
void zipsequenceoutputfiles(core::Run& run, std::int64_t firstgen, std::int64_t lastgen) {
  output::zipsequenceoutputfiles(run, firstgen, lastgen);
}

}  // namespace vx::phases
