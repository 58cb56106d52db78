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

namespace vx {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Checks the free-form real grammar before handing the text to from_chars, which would also take
// "inf", "nan" and hexadecimal forms.
bool real_grammar(std::string_view s, std::string& normal) {
  normal.clear();
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') normal += '-';
    ++i;
  }
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') normal += s[i++], digits = true;
  if (i < s.size() && s[i] == '.') {
    normal += s[i++];
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') normal += s[i++], digits = true;
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    normal += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) normal += s[i++];
    bool edigits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') normal += s[i++], edigits = true;
    if (!edigits) return false;
  }
  return i == s.size();
}

}  // namespace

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
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    const std::size_t b = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    if (i > b) words.push_back(s.substr(b, i - b));
  }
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

std::optional<double> parse_f64(std::string_view s) {
  thread_local std::string normal;
  if (!real_grammar(s, normal)) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(normal.data(), normal.data() + normal.size(), v);
  if (r.ec != std::errc() || r.ptr != normal.data() + normal.size()) return std::nullopt;
  return v;
}

std::optional<float> parse_f32(std::string_view s) {
  thread_local std::string normal;
  if (!real_grammar(s, normal)) return std::nullopt;
  float v = 0;
  auto r = std::from_chars(normal.data(), normal.data() + normal.size(), v);
  if (r.ec != std::errc() || r.ptr != normal.data() + normal.size()) return std::nullopt;
  return v;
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

Fields::Fields(std::string_view line, std::string_view file, std::int64_t line_no)
    : line_(line), file_(file), line_no_(line_no) {}

Fields::Item Fields::next(std::string& value) { return scan(value, false); }

Fields::Item Fields::scan(std::string& value, bool path) {
  value.clear();
  if (ended_) return Item::End;
  while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
  if (pos_ < line_.size() && line_[pos_] == ',' && after_value_) {
    ++pos_;
    after_value_ = false;
    while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
  }
  after_value_ = false;
  if (pos_ >= line_.size()) {
    ended_ = true;
    return Item::End;
  }
  ++index_;
  if (line_[pos_] == ',') {
    ++pos_;
    return Item::Null;
  }
  const char q = line_[pos_];
  if (q == '\'' || q == '"') {
    ++pos_;
    for (;;) {
      if (pos_ >= line_.size()) fail("a quoted value is not closed");
      if (line_[pos_] == q) {
        if (pos_ + 1 < line_.size() && line_[pos_ + 1] == q) {
          value += q;
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      value += line_[pos_++];
    }
  } else {
    const std::size_t b = pos_;
    while (pos_ < line_.size() && !is_blank(line_[pos_]) && line_[pos_] != ',') ++pos_;
    value.assign(line_.substr(b, pos_ - b));
    // A slash once ended the line here and dropped what followed it; now it is a slip to mend.
    if (!path) {
      if (const auto slip = value_slip(value, ValueKind::Word))
        fail((key_.empty() ? std::string() : key_ + ": ") + *slip);
    }
  }
  after_value_ = true;
  return Item::Value;
}

std::string_view Fields::required(std::string_view what) {
  const Item it = next(scratch_);
  if (it != Item::Value) fail("missing value for " + std::string(what));
  return scratch_;
}

std::string Fields::text(std::string_view what) { return std::string(required(what)); }

std::string Fields::path(std::string_view what) {
  if (scan(scratch_, true) != Item::Value) fail("missing value for " + std::string(what));
  return scratch_;
}

namespace {

// Why `s` was not taken as an integer of [lo, hi]: written as one, it is out of that range.
std::string not_integer(std::string_view what, std::string_view s, std::int64_t lo, std::int64_t hi) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const bool written_as_one =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  return std::string(what) + ": " + quoted_value(s) + " " +
         (written_as_one ? "is outside the range " + std::to_string(lo) + " to " + std::to_string(hi)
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
  if (!v) fail(std::string(what) + ": " + quoted_value(s) + " is not a number");
  return *v;
}

float Fields::f32(std::string_view what) {
  const auto s = required(what);
  const auto v = parse_f32(s);
  if (!v) fail(std::string(what) + ": " + quoted_value(s) + " is not a number");
  return *v;
}

bool Fields::at_end() { return remaining() == 0; }

std::size_t Fields::remaining() const {
  Fields copy = *this;
  std::string v;
  std::size_t n = 0, upto_value = 0;
  for (Item it = copy.next(v); it != Item::End; it = copy.next(v)) {
    ++n;
    if (it == Item::Value) upto_value = n;
  }
  return upto_value;
}

void Fields::end_of_key(std::string_view key, int labels, std::string_view as) const {
  const std::size_t left = remaining();
  if (left == 0) return;
  const auto takes = static_cast<std::size_t>(std::max(index_ - labels, 0));
  fail(extra_values_message(key, takes, takes + left, as));
}

void Fields::fail(std::string_view message) const { vx::fail_at(file_, line_no_, message); }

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
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  char b[65536];
  for (;;) {
    const std::size_t k = read_some(fd, b, sizeof b, path);
    if (k == 0) break;
    s.append(b, k);
  }
  return s;
}

}  // namespace vx
