// Checks of the whole settings file for stops that the run would otherwise raise only once it
// simulates: what the settings alone decide is stopped before anything changes, with the code the
// run would have stopped with and the lines of the keys to change.
#pragma once

#include "vexmoor/run/specreader.hpp"

namespace vx::run::detail {

// Every generation holds at least the two individuals its variances are taken over (110003).
void check_generation_sizes(SpecReader& r);

// The RandomPhenotypes pool against the training set and against the first selection cycle of the
// window, where it binds the most (110004, 110005, 110006).
void check_training_pool(SpecReader& r);

// The settings of the effect draw of a run that makes its founders, against the tables the draw
// leads to (core::field_range_fault), naming the line of the key. What the draws cannot take at all
// (a gamma shape of 1, correlations without a factor) the draw's own check stops on before the seed.
void check_draw_settings(SpecReader& r);

}  // namespace vx::run::detail
