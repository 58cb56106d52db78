#include "vexmoor/run/startmerge.hpp"

#include <string>

#include "common/stop.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/merge/merge.hpp"

namespace vx::run {

void startmerge(core::Run& run) {
  const auto& g = run.global;
  // An unset MergeTypes (no line in the file) matches no word, not even the empty one.
  if (!g.mergetypes.is_set()) stop_plain({"", "MergeTypes is incorrectly set, please check your specfile", ""});
  const std::string word = core::parsestringwindows(g.mergetypes.view());
  if (word == "ids") {
    const std::int64_t n = merge::mergeruns(run);
    // The run that continues needs generation 1 of the merged size, else it stops with 110014.
    std::string sizes = "NumberOfIndividualsInEachGeneration,Variable," + std::to_string(n);
    for (std::int64_t gen = 2; gen <= g.ngen + g.ngensel; ++gen) sizes += "," + std::to_string(g.nindivinthisgen(gen));
    stop_success({"", "Merge has been successful! Please re-run Vexmoor from generation two.",
                  "NOTE: the run that continues from generation 2 gives generation 1 " + std::to_string(n) +
                      " individuals, for example:",
                  sizes});
  }
  // The merge of run directories is not built yet: it stops before any file changes rather than
  // report a merge that did not happen.
  if (word == "directories") fail("MergeTypes: the merge of run directories (Directories) is not available yet");
  if (word == "none" || word.empty()) {
    say("");
    return;
  }
  stop_plain({"", "MergeTypes is incorrectly set, please check your specfile", g.mergetypes.view()});
}

}  // namespace vx::run
