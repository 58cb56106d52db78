// Stand-ins for the cycle-file steps that the evaluation and selection-chip subsystems do not
// provide yet: each names itself, and stops the run when it is called all the same.
#include <string>

#include "common/stop.hpp"
#include "vexmoor/selection/cyclefiles.hpp"

namespace vx::selection::cyclefiles {

namespace {

constexpr std::string_view kDatasets = "determinetrainandtestdatasetsforselection";
constexpr std::string_view kChipFiles = "selectmpchipsfiles";
constexpr std::string_view kPhaseFiles = "chromsnpchipsandqtnfiles";
constexpr std::string_view kRows = "determineselectmpchips";

[[noreturn]] void notavailable(std::string_view step) {
  fail("NumberGenerationsSelection: the cycle files of a selection generation (" + std::string(step) +
       ") are not available yet");
}

}  // namespace

std::vector<std::string_view> unconnected() { return {kDatasets, kChipFiles, kPhaseFiles, kRows}; }

void determinetrainandtestdatasetsforselection(core::Run&, std::int64_t, std::int64_t) { notavailable(kDatasets); }
void selectmpchipsfiles(core::Run&, std::int64_t, std::string_view) { notavailable(kChipFiles); }
void chromsnpchipsandqtnfiles(core::Run&, std::string_view, std::int64_t) { notavailable(kPhaseFiles); }
void determineselectmpchips(core::Run&, std::int64_t, std::string_view, std::int64_t, std::int64_t) {
  notavailable(kRows);
}

}  // namespace vx::selection::cyclefiles
