// Working state of one reading of "VexmoorSpec.txt", shared by the line loop with its key handlers
// and by the checks that run once the whole file has been read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/textin.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/run/readinparameters.hpp"

namespace vx::run::detail {

struct KeyDef;

// The rows of one correlation matrix as they are read: the line of each row and the values that
// each row gave above the diagonal (none for a row written as its lower triangle only), so that
// every pair of entries across the diagonal can be compared when the later of the two is read.
struct MatrixRows {
  std::vector<std::int64_t> line;          // [row - 1]
  std::vector<std::vector<double>> upper;  // [row - 1]: columns row+1..ntraits, or empty
};

struct SpecReader {
  explicit SpecReader(core::Global& global) : g(global) {}

  core::Global& g;

  // The line being handled.
  std::string text;  // as in the file, trailing blanks removed
  std::string file;  // the name of the file, as the stops give it
  std::string path;
  std::int64_t line_no = 0;
  SplitLine split;
  const KeyDef* key = nullptr;

  // How many values the current line's key takes, as its handler reads it: the highest value field
  // it looked at, or a count it declared (with what the values are, for the stop). A handler that
  // passes over its line (its switch is off) reads none of its values, and they are not counted.
  mutable std::size_t taken = 0;
  std::string taken_as;
  bool passed_over = false;

  // The last line that gave each key, by the key's name in lower case.
  std::map<std::string, std::int64_t, std::less<>> lines;
  // The lines passed over unread, their key's switch being off where they stood: read once the
  // whole file is, if the file turns the switch on after them.
  struct Unread {
    const KeyDef* key;
    std::int64_t line_no;
    std::string text;
  };
  std::vector<Unread> unread;

  // Box numbering and the two matrix row counters.
  std::int64_t box = 0;
  std::int64_t incora = 0;
  std::int64_t incore = 0;
  MatrixRows corarows, corerows;

  // Tables made so far (each group once).
  bool gentables = false;
  bool dhtables = false;
  bool chiptable = false;
  bool traittables = false;

  // The reader's own values.
  bool b6 = false;  // chips are off: the chip keys that follow are passed over
  std::optional<std::int64_t> nqtnperchrom, nqtnperchromgamma;
  core::Text selectionbasedonqtn, qtneffectdistribution, selmeth, tmpaddqtntosnpchip,
      tmpselphenstrat, tmpfixtraindataonoff, tmpcomputeavercoancestry;
  std::int64_t fixedtraingen = 0;

  // Lines whose meaning depends on keys that may come later; taken once the file is read.
  std::optional<SplitLine> startstopgeneration;
  std::optional<SplitLine> shapeandscaleofgammadist;
  std::optional<SplitLine> importextped, importstage;  // taken with selection flexibility on
  bool individualsgiven = false;
  bool indexweightsgiven = false;

  // --- Helpers for the key handlers (they refer to the key of the current line) ---------------
  // "VexmoorSpec.txt, line N" for the current line.
  std::string where() const;
  // The key's message and code, with the line and, when given, what is wrong on it.
  [[noreturn]] void fail() const;
  [[noreturn]] void fail(std::string_view why) const;
  bool has_value() const { return !split.second.empty(); }
  std::size_t n_values() const { return split.second.size(); }
  // The values the line holds, as the splitter counts them: its value fields up to the last that
  // is not empty, so that the trailing commas of a line written by a spreadsheet add no value.
  std::size_t n_held() const { return split.held; }
  void need_value() const;
  // Exactly n values: fewer fail, and so do more.
  void need_values(std::size_t n) const;
  // The key takes n values here; `as` says what they are (a word and a number, one per trait ...).
  void takes(std::size_t n, std::string as = {});
  // The line is not read: the key's switch is off, so its values mean nothing.
  void pass_over() { passed_over = true; }
  // Stops when the line holds more values than its key takes.
  void check_extra_values() const;
  // Stops when value field k, as written, is not one value of its kind (a '/' or an inner blank
  // in a number or a word).
  void check_written(std::size_t k, ValueKind kind) const;
  // Value field k (from 1) as the text of a number: a missing, empty or quoted field fails.
  std::string number_text(std::size_t k) const;
  // Value field k (from 1) read in free form as a number; missing, empty or unreadable fails.
  std::int64_t int_at(std::size_t k) const;
  std::int64_t count_at(std::size_t k) const;  // the same, refusing negative numbers
  // A count of at most `most` (a ceiling of vx::run::ceiling); `what` names what it counts.
  std::int64_t count_at(std::size_t k, std::int64_t most, std::string_view what) const;
  // The text of a number as a whole number, and a whole number as a count (0 or more, and at most
  // `most` when given), for a number the key finds within a value (the v of r*v).
  std::int64_t whole_number(std::string_view text) const;
  std::int64_t count_of(std::int64_t v, std::optional<std::int64_t> most = std::nullopt,
                        std::string_view what = {}) const;
  double real_at(std::size_t k) const;  // refuses NaN and infinities
  // Value field k as it stands (blanks removed, case kept).
  const std::string& field(std::size_t k) const {
    taken = std::max(taken, k);
    return split.second[k - 1];
  }
  // Value field k as a file name (blanks and slashes are part of it); an empty field fails.
  const std::string& path_at(std::size_t k) const;
  // The lower-cased word of value field k; empty when the field is missing.
  std::string word_at(std::size_t k) const;
};

// The name of a key as the file writes it, from its name in lower case.
std::string_view key_name(std::string_view key);
// The name of a key in lower case, as the reader's table is looked up by, from its name as the file
// writes it.
std::string lowered_key(std::string_view key);
// Where a key was given, for a stop that involves it: "VexmoorSpec.txt, line N", or
// "VexmoorSpec.txt: no line gives Key, a key of box N" when the file lacks it.
std::string key_where(const SpecReader& r, std::string_view key);
// The same for a stop that involves several keys: "VexmoorSpec.txt, line N gives Key", or
// "VexmoorSpec.txt: no line gives Key, a key of box N".
std::string key_gives(const SpecReader& r, std::string_view key);
// Named failure of a key outside its own handler (the checks after the loop), naming the last line
// that gave the key, or that no line gives it; `why` says what is wrong.
[[noreturn]] void fail_key(const SpecReader& r, std::string_view key, std::string_view why = {});
// Reads the lines passed over while their switch was off that the final settings turn on (a key
// given before its switch, which the boxes' order keeps from happening).
void read_switched_on_later(SpecReader& r);
// Stops on the first key that the run reads, given the final settings, and that no line gives.
void check_missing_keys(const SpecReader& r);
// Makes `line` (as split) the line that gave `key`, read as that of `key`, so that a line kept for
// later can be read with the helpers above once the whole file is known.
void as_key(SpecReader& r, std::string_view key, const SplitLine& line);

// Text of a number for the lines that say what is wrong.
std::string num(std::int64_t v);
std::string num(double v);

// The checks, derived values and late tables that need the whole file.
void cross_checks(SpecReader& r);

}  // namespace vx::run::detail
