// The built-in population histories, and the settings they fill when the specification leaves them
// "Internal": the coalescent simulator's effective size, chromosome length in bases, mutation rate
// and map length, and the map length of one chromosome in the simulator's own meiosis.
//
// They are settled once, when the settings are checked; the founder simulation and every reader of
// the map length take the settled values. The settings checks and the founder simulation both read
// the table, so it lives beside the settings, below either of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vexmoor/core/settings.hpp"

namespace vx::core {

// One built-in history. Map lengths and mutation factors are single-precision constants, kept as
// they widen, so a run gives the same crossovers and options whichever way a value was set.
struct BuiltinHistory {
  std::string_view word;  // the setting's word, in lower case
  std::int64_t ne;        // effective size of the population at time 0
  std::int64_t bases;     // chromosome length in bases
  float morgans;          // map length of one chromosome
  float factor;           // mutation rate per base times the chromosome length
  // The past sizes as triples "-eN time size" (time in units of 4·N0 generations, size relative
  // to N0); none for a species whose past sizes are not known yet, which has only a map length.
  std::optional<std::string_view> history;

  // The species a word "internal<species>" stands for.
  std::string_view species() const { return word.substr(8); }
};

// The built-in history that a population-history setting names (its first word, in any case), or
// null when the setting names a history file.
const BuiltinHistory* builtin_history(std::string_view pophistorymacs);

// The settings a population history fills, each a number given in the specification or "Internal".
struct HistorySettings {
  double morgans = 0.0;       // map length of one chromosome for the simulator's own meiosis
  double morgansmacs = 0.0;   // map length given to the coalescent simulator
  double mutationratemacs = 0.0;
  std::int64_t chrlengthbasesmacs = 0;
  std::int64_t effecpopsize = 0;
  bool internalmorgans = false, internalmorgansmacs = false, internalmutationratemacs = false,
       internalchrlenbasesmacs = false, internaleffecpopsize = false;
};

// The run's population-history settings, as they stand.
HistorySettings history_settings(const Settings& s);

// `given` with its "Internal" values taken from the built-in history `h`: the map length from any
// history, the coalescent simulator's settings only from one with past sizes. The mutation rate per
// base is the factor over the chromosome length (the given one or the history's), each step in
// single precision.
HistorySettings settle_history_settings(const BuiltinHistory& h, HistorySettings given);

}  // namespace vx::core
