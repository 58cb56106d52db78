#include "vexmoor/run/startmerge.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "vexmoor/core/rng.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/merge/merge.hpp"

namespace vx::run {

void start_merge(core::Run& run) {
  const auto& g = run.global;
  // An unset MergeTypes (no line in the file) matches no word, not even the empty one.
  if (!g.mergetypes.is_set()) stop_plain({"", "MergeTypes is incorrectly set, please check your specfile", ""});
  const std::string word = core::parse_string_windows(g.mergetypes.view());
  if (word == "ids") {
    const std::int64_t n = merge::merge_runs(run.global, [&run] { core::initiate_seed(run.rng); });
    // The run that continues needs generation 1 of the merged size, else it stops with 110014.
    std::string sizes = "NumberOfIndividualsInEachGeneration,Variable," + std::to_string(n);
    for (std::int64_t gen = 2; gen <= g.ngen + g.ngensel; ++gen) sizes += "," + std::to_string(g.nindivinthisgen(gen));
    stop_success({"", "Merge has been successful! Please re-run Vexmoor from generation two.",
                  "NOTE: the run that continues from generation 2 gives generation 1 " + std::to_string(n) +
                      " individuals, for example:",
                  sizes});
  }
  if (word == "directories") {
    const std::vector<std::int64_t> sizes = merge::merge_directories(run.global, [&run] { core::initiate_seed(run.rng); });
    // The run that continues needs the merged generations' sizes, else it stops with 110014.
    std::string line = "NumberOfIndividualsInEachGeneration,Variable";
    const auto merged = static_cast<std::int64_t>(sizes.size());
    for (std::int64_t gen = 1; gen <= merged; ++gen) line += "," + std::to_string(sizes[static_cast<std::size_t>(gen - 1)]);
    stop_success({"", "Merge has been successful! Please run Vexmoor from the next generation.",
                  "NOTE: the run that continues from generation " + std::to_string(merged + 1) +
                      " gives generations 1.." + std::to_string(merged) +
                      " these sizes, then those of the generations it adds:",
                  line});
  }
  if (word == "none" || word.empty()) {
    say("");
    return;
  }
  stop_plain({"", "MergeTypes is incorrectly set, please check your specfile", g.mergetypes.view()});
}

}  // namespace vx::run
