#include <string>

#include "common/stop.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/run/phases.hpp"

namespace vx::phases {

void startmerge(core::Run& run) {
  const auto& g = run.global;
  // An unset MergeTypes (no line in the file) matches no word, not even the empty one.
  if (!g.mergetypes.is_set()) stop_plain({"", "MergeTypes is incorrectly set, please check your specfile", ""});
  const std::string word = core::parsestringwindows(g.mergetypes.view());
  if (word == "ids") {
    mergeruns(run, std::string(g.mergefiles.view()), g.numberofmergeruns, g.nchrom, g.nchip,
              g.nsnpperchipperchrom, g.nchrom > 0 ? g.nqtn / g.nchrom : 0);
    stop_success({"", "Merge has been successful! Please re-run Vexmoor from generation two."});
  }
  if (word == "directories") {
    mergedirectories(run);
    stop_success({"", "Merge has been successful! Please run Vexmoor from the next generation."});
  }
  if (word == "none" || word.empty()) {
    say("");
    return;
  }
  stop_plain({"", "MergeTypes is incorrectly set, please check your specfile", g.mergetypes.view()});
}

}  // namespace vx::phases
