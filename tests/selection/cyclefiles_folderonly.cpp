// Cycle files for the end-to-end runs of the selection phase while the evaluation and
// selection-chip subsystems do not provide them: each cycle gets its folder, made anew, and nothing
// else is written. Everything the phase computes is in memory, so the runs show all of it.
#include <string>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/selection/cyclefiles.hpp"

namespace vx::selection {

void CycleFiles::write_datasets(const core::Settings&, core::Population&, core::GlobalSelection&, core::Ran1&,
                                std::int64_t selectioncycle, std::int64_t selectedtrait) {
  if (selectedtrait != 1) return;
  const auto folder = core::files::selection_folder(selectioncycle);
  if ((fsx::exists(folder) && !fsx::remove_tree(folder)) || !fsx::make_dir(folder))
    fail("cannot make the selection folder " + folder.string());
}

void CycleFiles::write_chip_rows(const core::Settings&, const core::GenomeLayout&, const core::Population&,
                                 core::GlobalSelection&, std::int64_t, std::span<const PassGeneration>) {}
void CycleFiles::release_chip_rows(const core::Settings&, std::int64_t) {}

}  // namespace vx::selection
