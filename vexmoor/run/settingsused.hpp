// The record of the settings a data set was made with, "SimulatedData/SettingsUsed.txt".
//
// A run that continues an earlier one works on the founders, QTN effects, chips and generations the
// earlier run left: the settings they embody cannot change between the two, or the later
// generations would be drawn from other settings than the data set shows, without a word. The
// record holds their values as the earlier run used them, so that a continued run compares exactly
// rather than guessing them back from the tables.
//
// One line per setting: the key as the settings file writes it, then its values, each after a
// comma. Whole numbers as written, reals in their shortest form that reads back to the same number,
// words in lower case, switches On or Off. A setting that the file gives as "Internal" is recorded
// with the value the run settled on. A per-generation list has one value per generation of the run
// (the parent lists one per generation that gives parents); a correlation matrix its rows one after
// the other.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/core/population.hpp"
#include "vexmoor/core/settings.hpp"

namespace vx::run {

// One recorded setting.
struct UsedSetting {
  // What the earlier generations of a data set hold of the setting: all of it, or the values of
  // the generations before a continued window (of the parents taken from them; of the doubled
  // haploids among them).
  enum class Part { Whole, PerGeneration, PerParentGeneration, DoubledHaploidGenerations };
  std::string key;
  std::vector<std::string> values;
  Part part = Part::Whole;
};

// The settings of `g` that a data set embodies, in the record's order.
std::vector<UsedSetting> settings_used(const core::Settings& g, const core::Population& population);
// The record's text for `g`.
std::string settings_used_text(const core::Settings& g, const core::Population& population);

// For a run that continues the data set in the current folder, before anything changes: each
// setting of `g` is compared with the record's, over the generations before the window for a
// per-generation setting. A difference stops the run naming the key and both values. A data set
// without the record (made before the record existed), or a record without some of the keys,
// prints a NOTE naming the keys that could not be compared.
void check_settings_used(const core::Settings& g, const core::Population& population);

// Writes the record for `g` when it would change: in a fresh run's new folder; in a continued run
// only over a record that holds other values (the later generations' lists), through an atomic
// rewrite that the continuation ledger notes. A continued data set without the record is left
// without one: its earlier generations' values are not known.
void write_settings_used(const core::Settings& g, const core::Population& population);

}  // namespace vx::run
