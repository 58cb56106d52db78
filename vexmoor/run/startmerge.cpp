#include "vexmoor/run/startmerge.hpp"

#include <string>

#include "common/stop.hpp"
#include "vexmoor/core/words.hpp"

namespace vx::run {

void startmerge(core::Run& run) {
  const auto& g = run.global;
  // An unset MergeTypes (no line in the file) matches no word, not even the empty one.
  if (!g.mergetypes.is_set()) stop_plain({"", "MergeTypes is incorrectly set, please check your specfile", ""});
  const std::string word = core::parsestringwindows(g.mergetypes.view());
  // The merges are not built yet: they stop before any file changes rather than report a merge
  // that did not happen.
  if (word == "ids") fail("MergeTypes: the merge of replicate runs (Ids) is not available yet");
  if (word == "directories") fail("MergeTypes: the merge of run directories (Directories) is not available yet");
  if (word == "none" || word.empty()) {
    say("");
    return;
  }
  stop_plain({"", "MergeTypes is incorrectly set, please check your specfile", g.mergetypes.view()});
}

}  // namespace vx::run
