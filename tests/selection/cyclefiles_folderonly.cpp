// Cycle files for the end-to-end runs of the selection phase while the evaluation and
// selection-chip subsystems do not provide them: each cycle gets its folder, made anew, and nothing
// else is written. Everything the phase computes is in memory, so the runs show all of it.
#include <string>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/selection/cyclefiles.hpp"

namespace vx::selection::cyclefiles {

void determinetrainandtestdatasetsforselection(core::Run&, std::int64_t selectioncycle, std::int64_t selectedtrait) {
  if (selectedtrait != 1) return;
  const auto folder = core::files::selectionfolder(selectioncycle);
  if ((fsx::exists(folder) && !fsx::remove_tree(folder)) || !fsx::make_dir(folder))
    fail("cannot make the selection folder " + folder.string());
}

void selectmpchipsfiles(core::Run&, std::int64_t, std::string_view) {}
void releaseselectmpchipsfiles(core::Run&, std::int64_t) {}
void chromsnpchipsandqtnfiles(core::Run&, std::string_view, std::int64_t) {}
void determineselectmpchips(core::Run&, std::int64_t, std::string_view, std::int64_t, std::int64_t) {}

}  // namespace vx::selection::cyclefiles
