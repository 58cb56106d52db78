// Text output in the fixed-width and list-directed forms that all three programs write.
//
// The forms follow the classic edit descriptors:
//   Iw    integer right-aligned in w columns (w = 0: as many columns as the digits need)
//   Fw.d  fixed point rounded to d decimals; a zero before the point when it fits; negative values
//         that round to zero keep their minus sign ("-0.0000")
//   Ew.d  "0.ddd" mantissa with exponent "E+xx" (or "+xxx" for three-digit exponents)
//   Aw    text right-justified in w columns; a longer text keeps its first w characters
// and list-directed records, which begin with one blank and hold items one after another: an
// integer right-aligned in 12 columns, a real as the shortest decimal that reads back to the same
// binary value, right-aligned in 25 columns (15 for single precision), texts as they are.
//
// A value too wide for its field is an error in a data file (a field of asterisks would be misread
// later), naming the file, the line, the column, the value and, where the writer says, the settings
// it comes from; on the screen it becomes asterisks. So is a number that fills its field right after
// another number: the readers take a line's numbers as the items between blanks, and the two would
// read as one (unless the file is read by columns: read_by_columns). A file written anew (Atomic) or continued (cut_back_unless_closed) is then left as
// it was: the error ends the writing before the file is replaced or keeps a part of a line.
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/fdio.hpp"
#include "common/filehash.hpp"

namespace vx {

namespace fmt {
// Each appends the field to `out`. They return false when the value does not fit its width, in
// which case w asterisks were appended instead.
bool put_i(std::string& out, std::int64_t v, int w);
bool put_f(std::string& out, double v, int w, int d);
bool put_e(std::string& out, double v, int w, int d);
// v with d decimals, correctly rounded (halfway cases to even), into [first, last): the same bytes
// as std::to_chars(first, last, v, std::chars_format::fixed, d) for finite v, but for the values
// a table holds (|v| * 10^d below 2^64, d at most 18) without its general multi-precision path.
std::to_chars_result fixed_chars(char* first, char* last, double v, int d);
void put_a(std::string& out, std::string_view s, int w);
// The text left-justified in at least w columns: a shorter text is followed by blanks, a longer
// one stays whole. For header lines that label a variable number of columns: every label is kept.
void put_a_atleast(std::string& out, std::string_view s, std::size_t w);
// List-directed items (each carries its own leading blanks).
void put_ld_i(std::string& out, std::int64_t v);
void put_ld_r(std::string& out, double v);
void put_ld_r4(std::string& out, float v);
// Shortest decimal text that reads back to exactly v (no padding).
std::string shortest(double v);
std::string shortest(float v);
}  // namespace fmt

// A buffered text file (or standard output) written field by field, line by line.
class TextOut {
 public:
  enum class Mode {
    Replace,  // create or truncate
    Append,   // create or continue at the end
    New,      // the file must not exist yet
    Atomic,   // written beside the target (fsx::temporary_for) and renamed over it by close():
              // never a half file
  };

  explicit TextOut(const std::filesystem::path& path, Mode mode = Mode::Replace);
  static TextOut to_stdout();

  TextOut(TextOut&& other) noexcept;
  TextOut& operator=(TextOut&&) = delete;
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  // Without close(), a file is flushed on a best-effort basis; an atomic file is discarded, and a
  // file given cut_back_unless_closed() is cut back.
  ~TextOut();

  TextOut& i(std::int64_t v, int w = 0);
  TextOut& f(double v, int w, int d);
  TextOut& e(double v, int w, int d);
  TextOut& a(std::string_view s);
  // The text written to the file at once, straight from where it lies, after whatever the buffer
  // holds: for a writer that forms its own large pieces in a buffer it fills again.
  TextOut& direct(std::string_view s);
  TextOut& a(std::string_view s, int w);
  TextOut& x(int n);  // n blanks
  // List-directed record: ld() starts it with one blank; the items follow.
  TextOut& ld();
  TextOut& ldi(std::int64_t v);
  TextOut& ldr(double v);
  TextOut& ldr4(float v);
  // Ends the current line.
  TextOut& nl();
  // A whole list-directed line of text: one blank, the text, end of line.
  TextOut& ld_line(std::string_view text);
  // `count` whole lines as they stand, each with its end of line: a large piece goes to the file
  // straight from where it lies rather than through the buffer.
  TextOut& lines(std::string_view text, std::int64_t count);

  // Flushes and closes, checking that every byte reached the file; an atomic file is renamed over
  // its target here. Errors name the file.
  void close();
  void flush();
  // For a file continued after its first `size` bytes: should it be destroyed without close() (a
  // failure interrupted the writing), it is cut back to them instead of flushed, and keeps whole
  // the records it held before rather than some of the new ones.
  void cut_back_unless_closed(std::uintmax_t size);
  // For a file continued at its end: the hash of the bytes it held, which the hash of the whole file
  // goes on from. A continued file given none is not noted as known (known_files) when it closes.
  void continue_hash(const FileHash& kept) { hash_ = kept; }
  // For a file read again soon after it is written: it is handed to the disk as it grows, but it
  // stays in the page cache (WriteBehind::keep) until its reader or its owner drops it.
  void keep_in_cache() {
    if (behind_) behind_->keep();
  }
  // The settings that the numbers written from here on scale with, as the error of a value too wide
  // for its field names them (e.g. "TraitGeneticVariance in VexmoorSpec.txt"); empty: none. The
  // text is not copied: it must outlive the writer's use of it (a literal does).
  TextOut& values_from(std::string_view settings) {
    source_ = settings;
    return *this;
  }
  // For a file whose layout gives each field its columns and whose readers take the fields by them
  // (the analysis programs' result files, in the layouts other programs read): a number may fill
  // its field right after another.
  TextOut& read_by_columns() {
    by_columns_ = true;
    return *this;
  }
  const std::filesystem::path& path() const { return path_; }
  // Column (from 1) at which the next character of the current line goes.
  std::size_t column() const { return written_ + buf_.size() - line_start_ + 1; }

 private:
  TextOut() = default;
  // Whether the field just put at `at` of the buffer fills its `w` columns right after a number.
  bool runs_into_number(std::size_t at, int w) const;
  [[noreturn]] void too_wide(std::size_t field_start, std::string_view value, std::string_view field,
                             std::string_view holds, bool touching) const;
  void maybe_flush();
  void flush_pages();
  void write_out(const char* p, std::size_t n);

  std::filesystem::path path_;
  std::filesystem::path temp_;  // atomic mode: the file being written
  int fd_ = -1;
  bool screen_ = false;
  bool closed_ = false;
  std::string buf_;
  std::size_t start_ = 0;       // where the file's first byte written here lies in it
  std::size_t written_ = 0;     // bytes already handed to the file
  std::size_t line_start_ = 0;  // stream position where the current line began
  std::int64_t line_no_ = 1;
  std::optional<std::uintmax_t> cut_back_;  // where a file not closed is cut back to
  char last_out_ = '\n';                     // the last byte handed to the file
  std::string_view source_;                  // see values_from
  bool by_columns_ = false;                  // see read_by_columns
  std::optional<WriteBehind> behind_;  // every file's (see WriteBehind); none for the screen
  std::optional<FileHash> hash_;       // of the file's bytes from its first, as they are written
};

}  // namespace vx
