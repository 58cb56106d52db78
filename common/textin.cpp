#include "common/textin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "common/fdio.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"

namespace vx {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Checks the free-form real grammar before handing the text to from_chars, which would also take
// "inf", "nan" and hexadecimal forms. False when `s` is no real; else true, with `normal` holding
// the text from_chars reads when `s` itself is not that text (a leading '+' or an exponent written
// with D is not of its grammar), and left empty when `s` is.
bool real_grammar(std::string_view s, std::string& normal) {
  normal.clear();
  std::size_t i = 0;
  const bool plus = i < s.size() && s[i] == '+';
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  }
  if (!digits) return false;
  std::size_t exponent = std::string_view::npos;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    exponent = i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool edigits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, edigits = true;
    if (!edigits) return false;
  }
  if (i != s.size()) return false;
  const bool d = exponent != std::string_view::npos && (s[exponent] == 'd' || s[exponent] == 'D');
  if (plus || d) {
    normal.assign(s.substr(plus ? 1 : 0));
    if (d) normal[exponent - (plus ? 1 : 0)] = 'e';
  }
  return true;
}

template <class T>
std::optional<T> parse_real(std::string_view s, bool* out_of_range = nullptr) {
  thread_local std::string normal;
  if (!real_grammar(s, normal)) return std::nullopt;
  const std::string_view text = normal.empty() ? s : std::string_view(normal);
  T v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (out_of_range != nullptr) *out_of_range = r.ec == std::errc::result_out_of_range;
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// The magnitudes a real of type T holds, as a message gives them.
template <class T>
std::string real_range() {
  return fmt::shortest(std::numeric_limits<T>::denorm_min()) + " to " + fmt::shortest(std::numeric_limits<T>::max());
}

}  // namespace

bool real_out_of_range(std::string_view s, bool single) {
  bool out_of_range = false;
  if (single)
    parse_real<float>(s, &out_of_range);
  else
    parse_real<double>(s, &out_of_range);
  return out_of_range;
}

std::string real_fault(std::string_view s, bool single, std::string_view otherwise) {
  if (!real_out_of_range(s, single)) return std::string(otherwise);
  // Too large or too small: the power of ten of the first digit that is not 0, from its place
  // against the point and the exponent.
  const std::size_t e = std::min(s.find_first_of("eEdD"), s.size());
  const std::string_view digits = s.substr(0, e);
  const std::size_t point = std::min(digits.find('.'), digits.size());
  const std::size_t first = digits.find_first_of("123456789");
  std::int64_t power = first == std::string_view::npos ? 0
                       : first < point               ? static_cast<std::int64_t>(point - first) - 1
                                                     : -static_cast<std::int64_t>(first - point);
  if (e < s.size()) {
    const auto exponent = parse_i64(s.substr(e + 1));
    // An exponent beyond 64 bits is beyond every precision in its own direction.
    power = exponent ? power + *exponent : (s.size() > e + 1 && s[e + 1] == '-' ? -1 : 1) * (INT64_MAX / 2);
  }
  const bool large = power >= 0;
  return std::string("is a number outside the range of ") + (single ? "single" : "double") +
         " precision, whose magnitudes other than 0 run from " + (single ? real_range<float>() : real_range<double>()) +
         ": it is too " + (large ? "large" : "small") + " to be held";
}

std::optional<Repeated> repeat_form(std::string_view value) {
  const auto star = value.find('*');
  if (star == std::string_view::npos || star == 0 ||
      !std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(star),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const auto r = parse_i64(value.substr(0, star));
  return Repeated{r && *r >= 1 ? *r : 0, value.substr(star + 1)};
}

std::optional<std::string> value_slip(std::string_view value, ValueKind kind) {
  if (kind == ValueKind::Path) return std::nullopt;
  const std::string_view what = kind == ValueKind::Number ? "a number" : "a word";
  if (trim(value) == "/")
    return std::string("a lone '/' follows the value: a '/' does not end the line, and nothing after it is passed "
                       "over; remove it and what follows it");
  if (value.find('/') != std::string_view::npos)
    return quoted_value(value) + " holds a '/', which belongs to file names only: a '/' does not end the line, and "
           "nothing after it is passed over; write the value without it";
  const std::string_view inner = trim(value);
  if (std::any_of(inner.begin(), inner.end(), is_blank))
    return quoted_value(value) + " holds a blank between two characters; " + std::string(what) +
           " is written without blanks (values are separated by commas)";
  if (kind == ValueKind::Number && repeat_form(inner))
    return quoted_value(value) + " is written in the repeat form r*v (r copies of the value v), which this value " +
           "does not take: it is neither v nor r times v; write the number itself";
  return std::nullopt;
}

std::string count_values(std::size_t n) {
  return n == 0 ? "no value" : n == 1 ? "1 value" : std::to_string(n) + " values";
}

std::string extra_values_message(std::string_view key, std::size_t takes, std::size_t holds, std::string_view as) {
  return std::string(key) + " takes " + count_values(takes) + (as.empty() ? "" : " (" + std::string(as) + ")") +
         "; the line holds " + count_values(holds);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view rtrim(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> words;
  Fields f(s, {}, 0, Separators::Blanks);
  for (std::string_view w; f.next(w) != Fields::Item::End;) words.push_back(w);
  return words;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') {
    s.remove_prefix(1);
    // "+-3" is no integer.
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  }
  std::int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
  auto v = parse_i64(s);
  if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<double> parse_f64(std::string_view s) { return parse_real<double>(s); }

std::optional<float> parse_f32(std::string_view s) { return parse_real<float>(s); }

bool is_real(std::string_view s) {
  if (s.size() <= 30) {
    std::size_t i = s.size() > 1 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
      if (s[i] >= '0' && s[i] <= '9') {
        digits = true;
      } else if (s[i] == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    if (i == s.size() && digits) return true;
  }
  return parse_f64(s).has_value();
}

namespace {

// The chunk a large file is read in.
constexpr std::size_t kChunk = std::size_t{1} << 20;
// Files up to this size are read into a buffer of their own size.
constexpr std::size_t kSmallFile = std::size_t{64} << 10;

// Chunk buffers of the readers of this thread that have closed, for the next ones: a file of the
// same kind read generation after generation (or pass after pass) then takes memory that is in
// place already, where fresh memory costs a page fault per page on its first filling, more than
// the reading itself.
// A reader that outlives the pool (one held by an object of static duration, destroyed after the
// thread's own objects at exit) neither takes from it nor gives back to it.
thread_local bool chunkpool_gone = false;
struct ChunkPool {
  static constexpr std::size_t kept = 8;
  std::vector<std::unique_ptr<char[]>> free;
  ~ChunkPool() { chunkpool_gone = true; }
};
thread_local ChunkPool chunkpool;

std::unique_ptr<char[]> takechunk(std::size_t cap) {
  if (cap == kChunk && !chunkpool_gone && !chunkpool.free.empty()) {
    std::unique_ptr<char[]> b = std::move(chunkpool.free.back());
    chunkpool.free.pop_back();
    return b;
  }
  return std::make_unique_for_overwrite<char[]>(cap);
}

void givechunk(std::unique_ptr<char[]> buf, std::size_t cap) {
  if (cap == kChunk && buf && !chunkpool_gone && chunkpool.free.size() < ChunkPool::kept)
    chunkpool.free.push_back(std::move(buf));
}

}  // namespace

LineReader::LineReader(const std::filesystem::path& path) : path_(path) {
  fd_ = open_input(path);
  // A buffer for the whole of a small file, or 1 MiB chunks of a larger one; it grows only for a
  // line longer than itself. Files past the small ones take a chunk, which the pool has in place.
  struct stat st {};
  const auto size = ::fstat(fd_, &st) == 0 ? static_cast<std::size_t>(st.st_size) : std::size_t{1} << 20;
  cap_ = size + 1 <= kSmallFile ? std::max<std::size_t>(size + 1, 4096) : kChunk;
  buf_ = takechunk(cap_);
}

LineReader::LineReader(const std::filesystem::path& path, std::uintmax_t start, std::int64_t lines_before)
    : LineReader(path) {
  if (start > 0 && ::lseek(fd_, static_cast<off_t>(start), SEEK_SET) < 0)
    vx::fail("cannot position " + path.string() + " at byte " + std::to_string(start) + ": " + std::strerror(errno));
  read_ = start;
  behind_.moved_to(static_cast<std::int64_t>(start));
  line_no_ = lines_before;
  // Only the first bytes of a file can be a byte-order mark.
  at_start_ = start == 0;
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
  givechunk(std::move(buf_), cap_);
}

bool LineReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == cap_) {
    // Room for one byte past the longest line: enough to tell that a line is too long.
    const std::size_t bigger_cap = std::min(cap_ * 2, max_line_ + 1);
    auto bigger = std::make_unique_for_overwrite<char[]>(bigger_cap);
    std::memcpy(bigger.get(), buf_.get(), end_);
    givechunk(std::exchange(buf_, std::move(bigger)), cap_);
    cap_ = bigger_cap;
  }
  const std::size_t k = read_some(fd_, buf_.get() + end_, cap_ - end_, path_);
  if (k == 0) {
    eof_ = true;
    return false;
  }
  end_ += k;
  read_ += k;
  behind_.read_to(fd_, static_cast<std::int64_t>(read_));
  return true;
}

void LineReader::skip_byte_order_mark() {
  at_start_ = false;
  static constexpr char mark[] = {'\xEF', '\xBB', '\xBF'};
  while (end_ - begin_ < sizeof mark && fill()) {
  }
  if (end_ - begin_ >= sizeof mark && std::memcmp(buf_.get() + begin_, mark, sizeof mark) == 0) begin_ += sizeof mark;
}

void LineReader::too_long(bool by_byte) const {
  const std::string what = "a line longer than " + std::to_string(max_line_) +
                           " bytes: this is not a text file (a binary file or a device named as an input?)";
  // A reader handing out blocks of lines does not count them; the line is named by where it starts.
  if (by_byte) vx::fail(path_.string() + ", the line from byte " + std::to_string(offset()) + " on: " + what);
  vx::fail_at(path_.string(), line_no_ + 1, what);
}

std::optional<std::string_view> LineReader::peek_line(std::size_t len) {
  if (at_start_) skip_byte_order_mark();
  if (len > max_line_) return std::nullopt;
  while (end_ - begin_ < len + 1) {
    if (!fill()) return std::nullopt;
  }
  const char* start = buf_.get() + begin_;
  if (start[len] != '\n' || (len > 0 && start[len - 1] == '\r')) return std::nullopt;
  return std::string_view(start, len);
}

void LineReader::take_peeked(std::size_t len) {
  line_ = std::string_view(buf_.get() + begin_, len);
  begin_ += len + 1;
  ++line_no_;
}

bool LineReader::next() {
  if (at_start_) skip_byte_order_mark();
  // Bytes of the line so far known to hold no end of line: each refill searches only what it
  // brought, so a long line that arrives in small pieces (from a pipe) costs no more than one
  // that arrives whole.
  std::size_t searched = 0;
  for (;;) {
    const char* start = buf_.get() + begin_;
    const void* nlp = std::memchr(start + searched, '\n', end_ - begin_ - searched);
    if (nlp != nullptr) {
      const char* nl = static_cast<const char*>(nlp);
      std::size_t len = static_cast<std::size_t>(nl - start);
      if (len > 0 && start[len - 1] == '\r') --len;
      line_ = std::string_view(start, len);
      begin_ += static_cast<std::size_t>(nl - start) + 1;
      ++line_no_;
      return true;
    }
    searched = end_ - begin_;
    if (searched > max_line_) too_long();
    if (!fill()) {
      if (begin_ == end_) {
        line_ = {};
        return false;
      }
      // A last line without its end of line.
      std::size_t len = end_ - begin_;
      const char* s = buf_.get() + begin_;
      if (len > 0 && s[len - 1] == '\r') --len;
      line_ = std::string_view(s, len);
      begin_ = end_;
      ++line_no_;
      return true;
    }
  }
}

std::span<char> LineReader::take_lines() {
  if (at_start_) skip_byte_order_mark();
  line_ = {};
  std::size_t searched = 0;  // bytes known to hold no end of line, as in next()
  for (;;) {
    char* start = buf_.get() + begin_;
    const void* lastp = ::memrchr(start + searched, '\n', end_ - begin_ - searched);
    if (lastp != nullptr) {
      const auto len = static_cast<std::size_t>(static_cast<const char*>(lastp) - start) + 1;
      begin_ += len;
      return {start, len};
    }
    searched = end_ - begin_;
    if (searched > max_line_) too_long(true);
    if (!fill()) {
      const std::size_t len = end_ - begin_;
      char* s = buf_.get() + begin_;
      begin_ = end_;
      return {s, len};
    }
  }
}

bool LineReader::blank() const {
  for (char c : line_)
    if (!is_blank(c)) return false;
  return true;
}

void LineReader::next_record(std::string_view what) {
  while (next()) {
    if (!blank()) return;
  }
  vx::fail(path_.string() + ": the file ends before " + std::string(what));
}

void LineReader::fail(std::string_view message) const { vx::fail_at(path_.string(), line_no_, message); }

Fields::Fields(std::string_view line, std::string_view file, std::int64_t line_no, Separators separators)
    : line_(line), separators_(separators), file_(file), line_no_(line_no) {}

Fields::Fields(const LineReader& r, Separators separators)
    : line_(r.line()), separators_(separators), path_(&r.path()), line_no_(r.line_no()) {}

std::string Fields::file() const { return path_ != nullptr ? path_->string() : file_; }

Fields::Item Fields::next(std::string_view& value) { return scan(at_, &value, false); }

Fields::Item Fields::next(std::string& value) {
  std::string_view v;
  const Item it = scan(at_, &v, false);
  value.assign(v);
  return it;
}

Fields::Item Fields::scan(Cursor& at, std::string_view* value, bool path) const {
  if (value != nullptr) *value = {};
  if (at.ended) return Item::End;
  const std::string_view line = line_;
  std::size_t& pos = at.pos;
  if (separators_ == Separators::Commas) {
    // Every comma starts a value: the line holds one item more than it has commas.
    const std::size_t comma = line.find(',', pos);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    const std::string_view field = trim(line.substr(pos, end - pos));
    at.ended = comma == std::string_view::npos;
    pos = at.ended ? line.size() : comma + 1;
    ++at.index;
    if (field.empty()) return Item::Null;
    if (value != nullptr) *value = field;
    return Item::Value;
  }
  while (pos < line.size() && is_blank(line[pos])) ++pos;
  if (separators_ == Separators::BlanksOrCommas && pos < line.size() && line[pos] == ',' && at.after_value) {
    ++pos;
    at.after_value = false;
    while (pos < line.size() && is_blank(line[pos])) ++pos;
  }
  at.after_value = false;
  if (pos >= line.size()) {
    at.ended = true;
    return Item::End;
  }
  ++at.index;
  if (separators_ == Separators::Blanks) {
    const std::size_t b = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    if (value != nullptr) *value = line.substr(b, pos - b);
    return Item::Value;
  }
  if (line[pos] == ',') {
    ++pos;
    return Item::Null;
  }
  const char q = line[pos];
  if (q == '\'' || q == '"') {
    // Quoted: the text up to the closing quote, a doubled quote standing for one.
    const std::size_t b = ++pos;
    bool doubled = false;
    for (;;) {
      if (pos >= line.size()) fail("a quoted value is not closed");
      if (line[pos] == q) {
        if (pos + 1 < line.size() && line[pos + 1] == q) {
          doubled = true;
          pos += 2;
          continue;
        }
        break;
      }
      ++pos;
    }
    const std::string_view inner = line.substr(b, pos - b);
    ++pos;
    if (value != nullptr) {
      *value = inner;
      if (doubled) {
        unquoted_.clear();
        for (std::size_t i = 0; i < inner.size(); ++i) {
          unquoted_ += inner[i];
          if (inner[i] == q) ++i;
        }
        *value = unquoted_;
      }
    }
  } else {
    const std::size_t b = pos;
    while (pos < line.size() && !is_blank(line[pos]) && line[pos] != ',') ++pos;
    const std::string_view v = line.substr(b, pos - b);
    // A slash once ended the line here and dropped what followed it; now it is a slip to mend.
    if (!path && v.find('/') != std::string_view::npos) {
      if (const auto slip = value_slip(v, ValueKind::Word)) fail((key_.empty() ? std::string() : key_ + ": ") + *slip);
    }
    if (value != nullptr) *value = v;
  }
  at.after_value = true;
  return Item::Value;
}

std::string_view Fields::required(std::string_view what) {
  std::string_view v;
  if (next(v) != Item::Value) fail("missing value for " + std::string(what));
  return v;
}

std::string Fields::text(std::string_view what) { return std::string(required(what)); }

std::string Fields::path(std::string_view what) {
  std::string_view v;
  if (scan(at_, &v, true) != Item::Value) fail("missing value for " + std::string(what));
  return std::string(v);
}

namespace {

// Why `s` is not a number: a repeat form says what it is, anything else is `otherwise`.
std::string not_a_number(std::string_view what, std::string_view s, std::string_view otherwise) {
  if (const auto slip = value_slip(s, ValueKind::Number); slip && repeat_form(s))
    return std::string(what) + ": " + *slip;
  return std::string(what) + ": " + quoted_value(s) + " " + std::string(otherwise);
}

// Why `s` was not taken as an integer of [lo, hi]: written as one, it is out of that range.
std::string not_integer(std::string_view what, std::string_view s, std::int64_t lo, std::int64_t hi) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const bool written_as_one =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  return not_a_number(what, s,
                      written_as_one ? "is outside the range " + std::to_string(lo) + " to " + std::to_string(hi)
                                     : std::string("is not an integer"));
}

}  // namespace

std::int64_t Fields::i64(std::string_view what) {
  const auto s = required(what);
  const auto v = parse_i64(s);
  if (!v)
    fail(not_integer(what, s, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
  return *v;
}

std::int32_t Fields::i32(std::string_view what) {
  const auto s = required(what);
  const auto v = parse_i32(s);
  if (!v)
    fail(not_integer(what, s, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  return *v;
}

double Fields::f64(std::string_view what) {
  const auto s = required(what);
  const auto v = parse_f64(s);
  if (!v) fail(not_a_number(what, s, real_fault(s)));
  return *v;
}

float Fields::f32(std::string_view what) {
  const auto s = required(what);
  const auto v = parse_f32(s);
  if (!v) fail(not_a_number(what, s, real_fault(s, true)));
  return *v;
}

std::size_t Fields::remaining() const {
  Cursor at = at_;
  std::size_t n = 0, upto_value = 0;
  for (Item it = scan(at, nullptr, false); it != Item::End; it = scan(at, nullptr, false)) {
    ++n;
    if (it == Item::Value) upto_value = n;
  }
  return upto_value;
}

bool Fields::at_end() const {
  Cursor at = at_;
  for (Item it = scan(at, nullptr, false); it != Item::End; it = scan(at, nullptr, false))
    if (it == Item::Value) return false;
  return true;
}

void Fields::end_of_key(std::string_view key, int labels, std::string_view as) const {
  const std::size_t left = remaining();
  if (left == 0) return;
  const auto takes = static_cast<std::size_t>(std::max(at_.index - labels, 0));
  fail(extra_values_message(key, takes, takes + left, as));
}

void Fields::fail(std::string_view message) const { vx::fail_at(file(), line_no_, message); }

void check_readable(const std::filesystem::path& path, std::string_view named_by) {
  const std::string where = path.string() + ", named by " + std::string(named_by);
  ::close(open_input(path, where));
}

void refuse_bare_carriage_returns(const LineReader& in) {
  const auto at = in.line().find('\r');
  if (at == std::string_view::npos) return;
  in.fail("a carriage return stands at byte " + std::to_string(at + 1) +
          " of the line, before its end: the file's lines end in carriage returns alone (as some old editors save "
          "them), which end no line here, so that the file reads as one line; save it with a line feed (or a carriage "
          "return and a line feed) at the end of each line");
}

std::string read_file(const std::filesystem::path& path) {
  const int fd = open_input(path);
  std::string s;
  const FdCloser closer(fd);
  char b[65536];
  for (;;) {
    const std::size_t k = read_some(fd, b, sizeof b, path);
    if (k == 0) break;
    s.append(b, k);
  }
  return s;
}

}  // namespace vx
