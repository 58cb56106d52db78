// Reading text files line by line, and splitting a line into its values.
//
// Every input file of the three programs is read through `LineReader`: one record per line, a
// trailing carriage return stripped (files written on other systems), a UTF-8 byte-order mark at
// the start of the file skipped (common editors write one), lines of any length up to a ceiling
// far above any that the programs write, and every error naming the file and the line. `Fields`
// is the one routine that splits a line into its values and counts them, for every file the
// programs read: the settings files, the data files and the files the programs write and read
// back. How values are separated is the file's (`Separators`); the rest holds in every file:
// empty values at the end of a line are no values, and a value is the text between its
// separators, never cut short by a character inside it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fdio.hpp"

namespace vx {

// Numbers in free form. Integers: optional sign and digits. Reals: optional sign, digits with an
// optional point, optional exponent with E or D. Anything else (including "NaN", "Inf", trailing
// characters and values out of range) is not a number.
std::optional<std::int64_t> parse_i64(std::string_view s);
std::optional<std::int32_t> parse_i32(std::string_view s);
std::optional<double> parse_f64(std::string_view s);
std::optional<float> parse_f32(std::string_view s);
// Why parse_f64 (or, with `single`, parse_f32) does not read `s`: `otherwise` ("is not a number",
// or the caller's own words), or, for a number written as one whose magnitude the precision cannot
// hold (1e-400, 1e400; 1e-50 in single precision), that it lies outside the range of such numbers,
// and where that range ends: a value so written is a number, and its fault is its size.
std::string real_fault(std::string_view s, bool single = false, std::string_view otherwise = "is not a number");
// Whether `s` is written as a real that its precision cannot hold.
bool real_out_of_range(std::string_view s, bool single = false);
// Whether parse_f64 reads `s` as a real; a plain decimal (digits and a point, no exponent) of up to
// 30 characters, which no double's range leaves, is told without converting it.
bool is_real(std::string_view s);

// Strips blanks and tabs on both ends, or on the right only.
std::string_view trim(std::string_view s);
std::string_view rtrim(std::string_view s);
// The words of a text separated by blanks and tabs (a command line's words), split by `Fields`.
std::vector<std::string_view> split_blanks(std::string_view s);

// What a value of a settings line is, for the check of how it is written.
enum class ValueKind { Number, Word, Path };

// Why `value`, as written, is not one value of its kind, or nothing when it is. A '/' belongs to
// file names only, and so does a blank between two characters: in a number or a word either is a
// slip (a value cut short, two values run together, a comment after the value) that a reader
// would otherwise take for another value without a word. A number in the repeat form r*v of free
// form (r copies of v) is a slip too: no value takes it but where the reader reads it itself
// (`repeat_form`), and it is neither v nor r times v.
std::optional<std::string> value_slip(std::string_view value, ValueKind kind);

// A value in the repeat form r*v: r (a whole number of at least 1) copies of the value v.
struct Repeated {
  std::int64_t count;
  std::string_view value;
};
// `value` read as r*v, when it is written so (digits, then '*'); a count that is no whole number
// of at least 1 gives a count of 0.
std::optional<Repeated> repeat_form(std::string_view value);

// "no value", "1 value", "N values".
std::string count_values(std::size_t n);

// The stop of a line that holds more values than its key takes, in the one wording of the three
// programs: "KEY takes M values (AS); the line holds N values" (AS, when given, says what the
// values are).
std::string extra_values_message(std::string_view key, std::size_t takes, std::size_t holds,
                                 std::string_view as = {});

class LineReader {
 public:
  // The longest line taken, its end of line not counted, unless the reader allows longer ones.
  // The longest lines that the programs write and read hold a few MiB: a row of the whole-genome
  // sequence tables has two characters per site of the genome (some 2 million sites for 30
  // chromosomes of 70,000), a genotype row of a 50,000-SNP chip 100 KB. Past the ceiling the input
  // is taken for what it must be, a binary file or a device named as an input, before its "line"
  // takes all the memory there is.
  static constexpr std::size_t max_line_bytes = std::size_t{64} << 20;

  // A missing or unreadable file is an error naming the path; nothing is created in its place.
  explicit LineReader(const std::filesystem::path& path);
  // Starts reading at byte `start`, the beginning of a line, counting `lines_before` lines as read
  // (so that errors name the true line number).
  LineReader(const std::filesystem::path& path, std::uintmax_t start, std::int64_t lines_before);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // From here on, lines of up to `bytes` are taken (never fewer than `max_line_bytes`): for a
  // reader that knows from the file itself how long its lines are (the simulator's positions line,
  // some eighteen bytes per site of a chromosome, after the count of sites).
  void allow_lines_of(std::size_t bytes) { max_line_ = std::max(bytes, max_line_bytes); }

  // Moves to the next line; false at the end of the file. A line longer than the ceiling is an
  // error naming the file and the line.
  bool next();
  // The current line, without its end of line and trailing carriage return.
  std::string_view line() const { return line_; }
  std::int64_t line_no() const { return line_no_; }
  const std::filesystem::path& path() const { return path_; }
  // True when the current line holds only blanks and tabs (or nothing).
  bool blank() const;
  // Moves to the next line that holds something, as a free-form read does; running out of lines
  // is an error naming the file and `what` was expected.
  void next_record(std::string_view what);
  // Bytes of the file up to the end of the current line, its end of line included: where a file
  // that keeps its lines so far is cut before new lines are added after them.
  std::uintmax_t offset() const { return read_ - (end_ - begin_); }

  // Every whole line now buffered after the current one, at once and as the file holds them (ends
  // of line and carriage returns included), reading more when no whole line is buffered; at the
  // end of the file the last line without its end of line, then an empty span. For a copier that
  // walks the lines itself: it may change their bytes in place and write them out from where they
  // lie, until the next call of next() or take_lines(). line() is left empty, and line_no() counts
  // only the lines taken by next(): a line too long is named by the byte it starts at.
  std::span<char> take_lines();

  // For rows of a known width, without searching each for its end: the next `len` bytes when a
  // bare line feed follows them (no carriage return before it), else nothing; the reader does not
  // move. The caller checks that the bytes hold no line feed (a check of the row's layout does)
  // and then takes them as the next line with take_peeked(), or reads on with next() as if it had
  // not looked.
  std::optional<std::string_view> peek_line(std::size_t len);
  void take_peeked(std::size_t len);

  // Ends the run with an error naming the file and the current line.
  [[noreturn]] void fail(std::string_view message) const;

 private:
  bool fill();
  void skip_byte_order_mark();
  [[noreturn]] void too_long(bool by_byte = false) const;
  std::filesystem::path path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buf_;  // left uninitialised: only bytes read into it are looked at
  std::size_t cap_ = 0;
  std::size_t begin_ = 0;  // start of unread data in buf_
  std::size_t end_ = 0;    // end of valid data in buf_
  bool eof_ = false;
  bool at_start_ = true;  // nothing taken yet from a file read from its first byte
  std::uintmax_t read_ = 0;  // the file offset read up to
  std::size_t max_line_ = max_line_bytes;
  ReadBehind behind_;
  std::string_view line_;
  std::int64_t line_no_ = 0;
};

// How the values of a line are separated.
enum class Separators {
  // The free form of the data files and of the analysis programs' settings: blanks, tabs, or a
  // comma with blanks around it; two commas in a row give an empty (null) value. A value may be
  // quoted with ' or " (a doubled quote stands for one quote), and then holds blanks and commas.
  // In a value that is not a file name, a '/' stops the read.
  BlanksOrCommas,
  // The simulator's settings: a value runs from one comma to the next, its blanks and tabs at both
  // ends dropped and those inside kept (a file name keeps them; in a number or a word they are a
  // slip its reader names). Every comma starts a value, so that a line ending in a comma ends in
  // an empty one; quotes are characters like any other.
  Commas,
  // The words of a command line or of a row the programs write: blanks and tabs alone separate
  // them, and each word is taken as it stands.
  Blanks,
};

// The values of one line. Errors name the file and line given at construction. Values are handed
// out as views into the line (a quoted value with a doubled quote in it, into the splitter's own
// buffer), valid until the next value is taken: splitting allocates nothing per value.
class Fields {
 public:
  enum class Item { Value, Null, End };

  Fields(std::string_view line, std::string_view file, std::int64_t line_no,
         Separators separators = Separators::BlanksOrCommas);
  // The current line of `r`, which must outlive the values read from it.
  explicit Fields(const LineReader& r, Separators separators = Separators::BlanksOrCommas);

  // The key (or the name of the line's place in its file) that the values belong to: a value
  // written wrongly is named with it.
  Fields& for_key(std::string_view key) {
    key_ = key;
    return *this;
  }

  // The next item: a value (its text, quotes removed), a null value, or the end of the record.
  Item next(std::string_view& value);
  Item next(std::string& value);
  // The next value as text; a missing value is an error naming `what`.
  std::string text(std::string_view what);
  // The next value as a file name: a slash is part of it, quoted or not (folders, or an absolute
  // path), where elsewhere it is a slip; blanks and commas end it unless it is quoted. A
  // missing value is an error naming `what`.
  std::string path(std::string_view what);
  // The next value as a number; a missing or unreadable value is an error naming `what`.
  std::int64_t i64(std::string_view what);
  std::int32_t i32(std::string_view what);
  double f64(std::string_view what);
  float f32(std::string_view what);
  // True when no value is left on the line (nulls alone may be): looks no further than the next
  // value, so that a loop that reads a long line to its end reads it once.
  bool at_end() const;
  // How many values the rest of the line holds, up to its last value that is not null (nulls
  // before it included): the count of every line of every file. Does not move the cursor.
  std::size_t remaining() const;
  // A keyed line holds its label (the first `labels` values) and the values its key takes, those
  // read so far: any value left would be dropped without a word, so it stops the run naming the
  // key, how many values it takes and how many the line holds (`as`, when given, says what the
  // values are).
  void end_of_key(std::string_view key, int labels = 1, std::string_view as = {}) const;

  // The part of the line not split yet, for a reader that reads it by position (the fixed-width
  // columns that follow a line's first value in a file a program wrote).
  std::string_view rest() const { return line_.substr(std::min(at_.pos, line_.size())); }
  [[noreturn]] void fail(std::string_view message) const;

 private:
  // Where the splitter stands in the line; a copy counts what is left without moving the reader.
  struct Cursor {
    std::size_t pos = 0;
    bool ended = false;
    bool after_value = false;  // a separator comma after a value is part of that separator
    int index = 0;             // number of the item last taken, from 1
  };
  // The one splitter: the next item from `at`, its text into `value` when one is wanted; a value
  // that is no file name (`path` false) is checked for a slip in the free form.
  Item scan(Cursor& at, std::string_view* value, bool path) const;
  std::string_view required(std::string_view what);
  std::string file() const;
  std::string_view line_;
  Separators separators_;
  Cursor at_;
  std::string file_;                              // the file's name as given,
  const std::filesystem::path* path_ = nullptr;   // or the path of the reader of the line
  std::string key_;
  std::int64_t line_no_;
  mutable std::string unquoted_;  // a quoted value whose doubled quotes are made single
};

// Stops, naming the file and the line, when the current line of a settings file holds a carriage
// return before its end. A file whose lines end in carriage returns alone (as some old editors
// save it) reads as one line, and its reader would otherwise stop on a setting it seems to lack,
// or on a first line holding the whole file.
void refuse_bare_carriage_returns(const LineReader& in);

// Reads a whole file into memory (for small files such as specification files).
std::string read_file(const std::filesystem::path& path);

// Stops as a reader of `path` would when it cannot open it, saying where the name came from
// (`named_by`, e.g. "Pedigreestatus in VexmoorSpec.txt"). For input a run reads only after it has
// remade its folders: a misspelt name then stops it before an earlier run's files are gone.
void check_readable(const std::filesystem::path& path, std::string_view named_by);

}  // namespace vx
