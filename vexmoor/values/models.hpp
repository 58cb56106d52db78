// How many of the four QTN models carry effects: the gamma models 3 and 4 exist only when the run
// has QTN with gamma effects (see core/qtnmodel.hpp for what each model reads).
#pragma once

#include <cstdint>

#include "vexmoor/core/settings.hpp"

namespace vx::values {

// Models 1..this have effects: 4 with gamma QTN, 2 without.
inline std::int64_t models_with_effects(const core::Settings& g) { return g.nqtngamma > 0 ? 4 : 2; }

}  // namespace vx::values
