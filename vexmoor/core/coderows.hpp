// Rows of allele and genotype codes, the layout of every per-generation chip and QTN file, of the
// QTN genotype tables, of the selection-chip files of a selection cycle and of the whole-run data
// sets: the individual's id right-aligned in 20 columns, then a blank and one digit per locus.
// Reading and writing them is one hot path of the simulator, so rows are parsed and formatted a
// block of codes at a time, and a file of such rows is continued after a kept prefix whose size is
// computed from the fixed row width.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/textin.hpp"

namespace vx::core {

// The byte offset just after the first `header_lines` lines and the next `nrows` rows of `file`,
// for a file continued in a later generation window. The rows are of one width, so the offset is
// normally computed and checked at the boundary (the row before it ends there with an end of line,
// holds none inside, and its first item is `last_first_item` when that is not negative), and a long
// table costs the same to continue in every generation; a file whose rows are not of that width is
// counted line by line by `offset_after_records`. The width is `rowbytes`, end of line included,
// or, with kMeasuredWidth, that of the second row: the first row may be wider or narrower (a
// table's title line), and nothing at all to skip gives 0 without reading the file. A missing file
// (saying so when an earlier run compressed it), or one that holds fewer rows, is an error naming
// the file and what was needed.
inline constexpr std::uintmax_t kMeasuredWidth = 0;
std::uintmax_t offset_after_rows(const std::filesystem::path& file, std::int64_t header_lines, std::int64_t nrows,
                                 std::uintmax_t rowbytes, std::int64_t last_first_item, std::string_view what);

// Moves to the next line that holds something; the end of the file is an error naming `what`.
void next_row(LineReader& in, std::string_view what);

// True when `line` is a row in the writers' layout (20 + 2n bytes, an integer id first, then a
// blank and a digit 0..maxcode per code, n = out.size()); its codes are then in out[0..n-1], read a
// block at a time. When false, out holds nothing of use and the row is for a reader that names
// its faults.
bool parse_code_row_in_layout(std::string_view line, std::span<std::int8_t> out, int maxcode);

// True when `fields` (the text after a row's id) is a blank and a digit 0..maxcode per code, the
// writers' layout: checked a block of codes at a time.
bool fields_in_layout(std::string_view fields, int maxcode);

// The codes of one row "id c1 c2 ... cn" into out[0..n-1] (n = out.size()); every code must lie in
// 0..maxcode and the row must hold exactly n codes. The id is read and not used.
void parse_code_row(std::string_view line, std::span<std::int8_t> out, int maxcode, const std::string& file,
                    std::int64_t line_no);

// The n codes of one row "id c1 c2 ... cn" as the text " c1 c2 ... cn" of the layout every writer
// uses (a blank and a digit per code), checked as parse_code_row checks them: the row's own bytes
// when it is in that layout, else the codes parsed and written in it into `scratch`. A row is
// thereby taken a word of codes at a time, and its codes copied, never converted one by one.
std::string_view code_row_text(std::string_view line, std::size_t n, int maxcode, std::string& scratch,
                               const std::string& file, std::int64_t line_no);

// True when `line` is a row in the writers' layout (a row of 20 + 2n bytes, the id first, no line
// feed in it, then a blank and a digit 0..maxcode per code); its codes " c1 ... cn" are then in
// out[0..2n-1], checked and copied in one pass. When false, out[0..2n-1] holds nothing of use.
bool copy_code_row(std::string_view line, std::size_t n, int maxcode, char* out);

// code_row_text written to out[0..2n-1]: a row in the writers' layout through copy_code_row; any
// other row goes through code_row_text (and stops as it does).
void put_code_row_text(std::string_view line, std::size_t n, int maxcode, std::string& scratch, const std::string& file,
                       std::int64_t line_no, char* out);

// A haplotype row of alleles 0 and 1 held a bit per locus: locus k (from 0) in bit k % 64 of word
// k / 64, the bits past the last locus clear. Such rows are formed and packed 32 loci at a time
// in 512-bit vectors where the processor has them, else eight at a time through a table; `Table`
// asks for the table whatever the processor. Both give the same bytes.
enum class BitWay { Best, Table };
inline std::size_t allele_words(std::size_t n) { return (n + 63) / 64; }
// The n fields " 0" and " 1" at `fields`, as the writers lay them out, into allele_words(n) words.
void pack_allele_fields(const char* fields, std::size_t n, std::uint64_t* bits, BitWay way = BitWay::Best);
// The n fields of such a row, exactly 2n bytes at `out`.
void put_allele_fields(const std::uint64_t* bits, std::size_t n, char* out, BitWay way = BitWay::Best);
// The n genotype fields " c" of two such rows, c the sum of their alleles: exactly 2n bytes.
void put_genotype_fields(const std::uint64_t* a, const std::uint64_t* b, std::size_t n, char* out,
                         BitWay way = BitWay::Best);

// The genotype text of two haplotypes' texts of `bytes` bytes (" a" and " b" fields): " c" with
// c = a + b in every field, which must stay a digit. 64 bytes at a time in 512-bit vectors where
// the processor has them (`Table`: eight at a time whatever the processor); the same bytes.
void add_code_text(const char* a, const char* b, std::size_t bytes, char* out, BitWay way = BitWay::Best);

// One output row of n codes: the id right-aligned in 20 columns, then " c" per code.
class CodeRow {
 public:
  explicit CodeRow(std::int64_t n);
  // The number of codes of a row.
  std::int64_t size() const { return static_cast<std::int64_t>((buf_.size() - 20) / 2); }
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

}  // namespace vx::core
