// The pool of the RandomPhenotypes strategy against what a selection cycle can train on: one rule,
// read both before anything is drawn (from the settings, for the first selection generation of
// the window, where it binds the most) and in each cycle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexmoor/core/settings.hpp"

namespace vx::core {

// What the pool cannot give in the cycle that makes generation `currentgen`: the code and the
// program's lines, each ending in a line end, printed as they stand.
struct TrainingPoolFault {
  std::int64_t code = 0;
  std::string text;
};

// Stops the run on `fault`, its lines followed by `more` (printed list-directed) when given.
[[noreturn]] void stop_on(const TrainingPoolFault& fault, std::string_view more = {});

// The pool holds `poolsize` individuals (generations firsttraingenrp .. lasttraingenrp, a window
// within the run). A training set larger than the pool stops (110004); a pool that ends after
// generation currentgen-2 under selection on recombination (110005), or after currentgen-1 (110006),
// has not been phenotyped when the candidates are chosen. Tested in that order; nothing when the
// pool serves.
std::optional<TrainingPoolFault> training_pool_fault(const Settings& settings, std::int64_t poolsize,
                                                     std::int64_t currentgen);

// The pool's last generation too late for the cycle of `currentgen` (110005 or 110006), the test
// that comes first when the pool reaches past the run; nothing when it is not.
std::optional<TrainingPoolFault> late_pool_fault(const Settings& settings, std::int64_t currentgen);

}  // namespace vx::core
