// Helpers shared by the whole-run writers: the rows of allele and genotype codes ("id in 20
// columns, then a blank and one digit per locus"), and the continuation of a whole-run file after
// the rows that earlier generations own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/textin.hpp"
#include "vexmoor/core/state.hpp"

namespace vx::output {

// The whole-run outputs under "SimulatedData/" that the writers make and the compression replaces:
// the chip folder and the three full-sequence files.
inline constexpr std::string_view kChipFolder = "AllIndividualsSnpChips";
inline constexpr std::string_view kSequencePhase = "FullSequencePhase.txt";
inline constexpr std::string_view kSequenceGenotype = "FullSequenceGenotype.txt";
inline constexpr std::string_view kSequenceMap = "FullSequencePhysicalMapIncluded.txt";

// Byte offset just after the first `header_lines` lines and the next `nrows` rows of `file`.
// Rows are `rowbytes` bytes long, end of line included, so the offset is normally computed and
// checked at the boundary (the row before it ends there and its first item is `last_first_item`,
// when that is not negative); a file whose rows are not of that width is counted line by line by
// `offset_after_records`. A missing file (saying so when an earlier run compressed it), or one
// that holds fewer rows, is an error naming the file and what was needed.
std::uintmax_t offset_after_rows(const std::filesystem::path& file, std::int64_t header_lines, std::int64_t nrows,
                                 std::uintmax_t rowbytes, std::int64_t last_first_item, std::string_view what);

// Stops the run when the window firsttmpgen..lasttmpgen, unless it is empty, leaves the generations
// 1..cumindivnbtogen.hi() of the run.
void checkoutputwindow(const core::Global& global, std::int64_t firsttmpgen, std::int64_t lasttmpgen);

// Moves to the next line that holds something; the end of the file is an error naming `what`.
void next_row(LineReader& in, std::string_view what);

// The codes of one row "id c1 c2 ... cn" into out[0..n-1] (n = out.size()); every code must lie in
// 0..maxcode and the row must hold exactly n codes. The id is read and not used.
void parse_code_row(std::string_view line, std::span<std::int8_t> out, int maxcode, const std::string& file,
                    std::int64_t line_no);

// One output row of n codes: the id right-aligned in 20 columns, then " c" per code.
class CodeRow {
 public:
  explicit CodeRow(std::int64_t n);
  // The row of one haplotype.
  std::string_view phase(std::int64_t id, const std::int8_t* codes);
  // The row of the genotype, the sum of the codes of the two haplotypes at each locus.
  std::string_view genotype(std::int64_t id, const std::int8_t* a, const std::int8_t* b);

 private:
  void put_id(std::int64_t id);
  std::string_view format(std::int64_t id, const std::int8_t* a, const std::int8_t* b);
  std::string buf_;
  std::vector<std::int8_t> zeros_;  // the second haplotype of a phase row: no codes to add
  std::string scratch_;
};

}  // namespace vx::output
