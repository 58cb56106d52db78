// The reader of the simulator's specification file "VexmoorSpec.txt".
//
// The file holds key lines ("Key,value,value,...") grouped by box lines ("Box 1 - ...") into
// fifteen numbered boxes, with comment lines ("# ...") among them. Blanks and tabs carry no
// meaning: they are removed from a line before anything looks at it. Keys are recognised in any
// letter case; values keep their case. The two matrix keys are followed by one line per trait
// holding the lower triangle of that row.
//
// Every failure prints the key's message and ends the run with the key's code (10 x box + item);
// the checks that need the whole file end it with 100001..100033; an unexpected line with 100000.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/core/state.hpp"

namespace vx::run {

// One line split at its commas, with every blank and tab removed: `first` is the key field, and
// `second` holds one value field per comma (a line without a comma has none; a line ending in its
// only comma has one, empty).
struct SplitLine {
  std::string first;
  std::vector<std::string> second;
};
SplitLine parseline(std::string_view line);

// Reads "VexmoorSpec.txt" in `dir`, checks it and derives the coded settings into `global`.
void readinparameters(core::Global& global, const std::filesystem::path& dir = ".");

}  // namespace vx::run
