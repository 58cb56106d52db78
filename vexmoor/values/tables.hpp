// The whole-run tables of the true-value phase: how each is continued after the generations it
// keeps, and their header lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/textout.hpp"

namespace vx::values {

// A table that keeps its first `keep` lines and receives new lines after them. The constructor
// checks that the table holds those lines (an error naming the file otherwise), before the caller
// computes or draws anything; `open` then cuts the file after them and appends. With `keep` 0 the
// table is started afresh. The kept lines are found from their fixed width, not by rereading the
// table, so continuing it costs the same in every generation.
class TableContinuation {
 public:
  TableContinuation(std::filesystem::path path, std::int64_t keep);
  TextOut open();

 private:
  std::filesystem::path path_;
  std::optional<std::uintmax_t> offset_;  // where the kept lines end; empty when none are kept
};

// Header of the recombination table.
void write_recomb_header(TextOut& out);
// Title record of the true-value table: padded to 1000 characters, longer when its labels need it
// (every value column keeps its label).
std::string true_value_title(std::int64_t nqtnmodels, std::int64_t ntraits);
void write_true_value_header(TextOut& out, std::int64_t nqtnmodels, std::int64_t ntraits);
// Header record of the per-generation variance table: padded to 1500 characters, longer when its
// labels need it.
std::string variance_table_header(std::int64_t ntraits);

}  // namespace vx::values
