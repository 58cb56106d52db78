/*
 * Finds where the kept lines of a growing table end and builds the header lines of the value
 * tables. A continuation works in two steps: construction fixes the byte offset, and open() later
 * passes it to continue_file, so a caller can construct several continuations before it writes
 * through the first. The header builders return padded text without a line end; the write
 * functions add it.
 */
#include "vexmoor/values/tables.hpp"

#include "common/continuefile.hpp"
#include "vexmoor/core/coderows.hpp"

namespace vx::values {

TableContinuation::TableContinuation(std::filesystem::path path, std::int64_t keep) : path_(std::move(path)) {
  // The header line counts in `keep`: for a table with a header whose generation starts at id 101,
  // the caller passes 1 + 100 = 101.
  if (keep > 0) offset_ = core::offset_after_rows(path_, 0, keep, core::kMeasuredWidth, -1, "its lines of the earlier generations");
}

// Started anew, a table appears whole when closed; continued, a failure cuts it back to its kept lines.
TextOut TableContinuation::open() { return continue_file(path_, offset_, TextOut::Mode::Atomic); }

void write_recomb_header(TextOut& out) {
  out.a("Generation      Indiv   Father    Mother          TbvRecombZ  RecombPerIndPerChr   "
        "RecombCountFather   RecombCountMother      TotRecombCount",
        140)
      .nl();
}

namespace {

// The result is a view into the caller's characters, so it must be used while that string lives.
std::string_view strip(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// Labels run by trait, then by model within the trait, the order in which compute_tpv writes the
// values; change both together. Two models and two traits give TBVNormUnres1, TBVNormRestr1,
// TBVNormUnres2, TBVNormRestr2, then the TDV and TPV groups alike.
std::string true_value_title(std::int64_t nqtnmodels, std::int64_t ntraits) {
  static constexpr std::string_view kModels[] = {"NormUnres", "NormRestr", "GammUnres", "GammaRestr"};
  std::string tbv, tdv, tpv;
  for (std::int64_t j = 1; j <= ntraits; ++j)
    for (std::int64_t m = 0; m < (nqtnmodels > 2 ? 4 : 2); ++m) {
      const std::string label = std::string(kModels[m]) + std::to_string(j);
      tbv += "       TBV" + label;
      tdv += "       TDV" + label;
      tpv += "       TPV" + label;
    }
  std::string joined = "  Generation     Indiv    Father    Mother       ";
  joined += strip(tbv);
  joined += "       ";
  joined += strip(tdv);
  joined += "       ";
  joined += strip(tpv);
  std::string title;
  fmt::put_a_atleast(title, strip(joined), 1000);
  return title;
}

void write_true_value_header(TextOut& out, std::int64_t nqtnmodels, std::int64_t ntraits) {
  out.a(true_value_title(nqtnmodels, ntraits)).nl();
}

std::string variance_table_header(std::int64_t ntraits) {
  static constexpr std::string_view kWords[] = {"TotalAdditGenicVar", "TotalDominGenicVar", "TotalAdditGeneticVar",
                                                "TotalDominGeneticVar"};
  std::string header = "Generation  QtnModel     ";
  for (std::size_t w = 0; w < 4; ++w) {
    std::string labels;
    for (std::int64_t t = 1; t <= ntraits; ++t) labels += " " + std::string(kWords[w]) + std::to_string(t);
    // Each label brings its own leading blank, which strip removes from the group's first, so
    // groups are parted by exactly one blank.
    if (w > 0) header += ' ';
    header += strip(labels);
  }
  std::string line;
  fmt::put_a_atleast(line, header, 1500);
  return line;
}

}  // namespace vx::values
