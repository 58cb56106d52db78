// The record of the settings a data set was made with, "SimulatedData/SettingsUsed.txt".
//
// A run that continues an earlier one works on the founders, QTN effects, chips and generations the
// earlier run left: the settings they embody cannot change between the two, or the later
// generations would be drawn from other settings than the data set shows, without a word. The
// record holds their values as the earlier run used them, so that a continued run compares them
// rather than guessing them back from the tables.
//
// One line per setting: the key as the settings file writes it, then its values, each after a
// comma. Whole numbers as written, reals in their shortest form that reads back to the same number,
// words in lower case, switches On or Off, file names byte for byte as the settings give them. A
// setting that the file gives as "Internal" is recorded with the value the run settled on. A
// per-generation list has one value per generation of the run (the parent lists one per generation
// that gives parents); a correlation matrix its rows one after the other. The list of the doubled
// haploids' generations, empty in a run without them, is then the key alone.
//
// Which keys the record holds, and how, is a property of each key's row in the reader's table
// (`RecordRule`): a key of the settings file is listed once, with how it is read and how it is
// recorded side by side.
//
// The record is read whole before it is compared: a record that exists but cannot be read whole
// (empty, cut short, a line that is not a key and its values, a key twice, a key without its
// values, bytes that are not text outside a file name, a setting missing) stops a continued run
// naming the record and the line, since what the earlier generations were made with is then not
// known; so does a record that is a symbolic link, which a run never writes. Numbers are compared
// as the numbers the run keeps: whole numbers and reals exactly, and the reals the run keeps in
// single precision once both are rounded to it; words in any letter case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/farray.hpp"
#include "vexmoor/core/population.hpp"
#include "vexmoor/core/settings.hpp"

namespace vx::run {

// One recorded setting.
struct UsedSetting {
  // What the earlier generations of a data set hold of the setting: all of it, or the values of
  // the generations before a continued window (of the parents taken from them; of the doubled
  // haploids among them).
  enum class Part { Whole, PerGeneration, PerParentGeneration, DoubledHaploidGenerations };
  // How a value compares with the record's: a whole number exactly; a real exactly as a double, or
  // (Single) once both are rounded to single precision, for the map lengths and the mutation rate,
  // which the built-in histories give in single precision; a word in any letter case; a file name
  // exactly (a built-in word in its place in any letter case).
  enum class Kind { Whole, Real, Single, Word, Name };
  std::string key;
  std::vector<std::string> values;
  Part part = Part::Whole;
  Kind kind = Kind::Word;
};

// How the record holds a key of "VexmoorSpec.txt", as the key's row in the reader's table gives
// it. A key without `values` is not recorded: it shapes nothing that the earlier generations of a
// data set hold (the window, selection, editing, merging and output settings), or it is held
// through a recorded setting (the doubled haploids' count by their generations). A recorded key's
// line is written in the runs `when` picks (every run, when none): the parent counts of the
// breeding scheme the run follows, the settings of a switch while it is on.
struct RecordRule {
  UsedSetting::Part part = UsedSetting::Part::Whole;
  UsedSetting::Kind kind = UsedSetting::Kind::Word;
  std::vector<std::string> (*values)(const core::Settings&, const core::Population&) = nullptr;
  bool (*when)(const core::Settings&) = nullptr;
};

// The record's forms of a setting's values, for the rules of the reader's table.
namespace recorded {
std::string whole(std::int64_t v);
// The shortest form that reads back to the same double.
std::string real(double v);
std::string on_off(bool on);
// A choice word, in lower case: the reader takes it in any letter case.
std::string word(const core::Text& t);
// One value per generation of the run (the individuals' table starts at generation 0, which holds
// none); nothing for a table that is not made.
std::vector<std::string> per_generation(const Array1<std::int64_t>& a);
std::vector<std::string> per_trait(const Array1<double>& a, std::int64_t ntraits);
// The rows one after the other.
std::vector<std::string> matrix(const Array2<double>& m, std::int64_t ntraits);
}  // namespace recorded

// A setting the record may hold: its key, what of it the earlier generations hold and how its
// values compare.
struct RecordKey {
  std::string_view key;
  UsedSetting::Part part;
  UsedSetting::Kind kind;
};
// Every setting the record may hold, in the record's order (that of the reader's table).
std::vector<RecordKey> record_keys();

// Whether `now` and `earlier`, values of a setting of kind `kind`, are the same value.
bool same_value(UsedSetting::Kind kind, std::string_view now, std::string_view earlier);

// A line of the record read back: its key, its values as written (blanks around them left out) and
// its line number.
struct RecordedSetting {
  std::string key;
  std::vector<std::string> values;
  std::int64_t line = 0;
};
// Reads the record `file` whole. A record that is a symbolic link, is empty or cut short, or a line
// that holds bytes that are not text (outside a file name, which may hold any byte but NUL and the
// ends of a line), is blank, is not a key of the record and its values, gives a key a second time,
// holds an empty value or gives a key without the values it always has, stops the run naming the
// file and the line.
std::vector<RecordedSetting> read_settings_record(const std::filesystem::path& file);

// The settings of `g` that a data set embodies, in the record's order.
std::vector<UsedSetting> settings_used(const core::Settings& g, const core::Population& population);
// The record's text for `g`.
std::string settings_used_text(const core::Settings& g, const core::Population& population);

// For a run that continues the data set in the current folder, before anything changes: the record
// is read whole, and each setting of `g` is compared with the record's, over the generations
// before the window for a per-generation setting. A difference stops the run naming the key, both
// values and the record's line. A record that cannot be read whole, lacks a setting that a run with
// its settings records or holds one that such a run does not, stops the run naming the record and
// the line. A data set without the record (made by a merge, or before the record existed) prints a
// NOTE naming the keys that could not be compared; a record that is a symbolic link (to anything,
// or to nothing) is no record a run wrote, and stops the run.
void check_settings_used(const core::Settings& g, const core::Population& population);

// Writes the record for `g`: whole in a fresh run's new folder. A continued run changes only the
// entries of its own generations in the per-generation lists (the earlier ones, and every other
// line, stay as the record gives them), and only when they change, through an atomic rewrite that
// the run's ledger notes. A continued data set without the record is left without one: its
// earlier generations' values are not known.
void write_settings_used(const core::Settings& g, const core::Population& population);

}  // namespace vx::run
