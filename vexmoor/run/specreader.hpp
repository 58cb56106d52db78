// Working state of one reading of "VexmoorSpec.txt", shared by the line loop with its key handlers
// and by the checks that run once the whole file has been read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/core/state.hpp"
#include "vexmoor/run/readinparameters.hpp"

namespace vx::run::detail {

// One item read in free form from a value field: the field holds no blank and no comma, so it is
// one value, optionally quoted, optionally in the repeat form r*v, and ends at a slash.
struct Item {
  enum Kind { Value, Null, Error } kind = Null;
  std::string text;
  std::int64_t repeat = 1;
  bool quoted = false;
};
Item free_item(std::string_view field);

struct KeyDef;

struct SpecReader {
  explicit SpecReader(core::Global& global) : g(global) {}

  core::Global& g;

  // The line being handled.
  std::string text;  // as in the file, trailing blanks removed
  std::string path;
  std::int64_t line_no = 0;
  SplitLine split;
  const KeyDef* key = nullptr;

  // Box numbering and the two matrix row counters.
  std::int64_t box = 0;
  std::int64_t incora = 0;
  std::int64_t incore = 0;

  // Tables made so far (each group once).
  bool gentables = false;
  bool dhtables = false;
  bool chiptable = false;
  bool traittables = false;

  // The reader's own values.
  bool b6 = false;        // chips are off: the chip keys that follow are passed over
  bool editskip = false;  // gene editing is off: the editing counts that follow are passed over
  std::optional<std::int64_t> nqtnperchrom, nqtnperchromgamma;
  core::Text selectionbasedonqtn, qtneffectdistribution, selmeth, tmpaddqtntosnpchip,
      tmpselphenstrat, tmpfixtraindataonoff, tmpcomputeavercoancestry;
  std::int64_t fixedtraingen = 0;

  // Lines whose meaning depends on keys that may come later; taken once the file is read.
  std::optional<std::vector<std::string>> startstopgeneration;
  std::optional<std::vector<std::string>> shapeandscaleofgammadist;
  bool individualsgiven = false;
  bool indexweightsgiven = false;

  // --- Helpers for the key handlers (they refer to the key of the current line) ---------------
  [[noreturn]] void fail() const;
  bool has_value() const { return !split.second.empty(); }
  std::size_t nvalues() const { return split.second.size(); }
  void need_value() const;
  void need_values(std::size_t n) const;
  // Value field k (from 1) read in free form as a number; missing, empty or unreadable fails.
  std::int64_t int_at(std::size_t k) const;
  std::int64_t count_at(std::size_t k) const;  // the same, refusing negative numbers
  double real_at(std::size_t k) const;
  // Value field k read in free form as a text; nothing when the field is empty.
  std::optional<std::string> text_at(std::size_t k) const;
  // Value field k as it stands (blanks removed, case kept).
  const std::string& field(std::size_t k) const { return split.second[k - 1]; }
  // The lower-cased first word of value field k; empty when the field is missing.
  std::string word_at(std::size_t k) const;
};

// Named failure of a key outside its own handler (the checks after the loop).
[[noreturn]] void fail_key(std::string_view key);
// Makes `values` the value fields of the current line, read as those of `key`, so that a line kept
// for later can be read with the helpers above once the whole file is known.
void as_key(SpecReader& r, std::string_view key, const std::vector<std::string>& values);

// The checks, derived values and late tables that need the whole file.
void crosschecks(SpecReader& r);

}  // namespace vx::run::detail
