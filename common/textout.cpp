#include "common/textout.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/stop.hpp"

namespace vx {

namespace fmt {

namespace {
void pad_to(std::string& out, std::string_view text, int w) {
  if (w > 0 && static_cast<int>(text.size()) < w) out.append(static_cast<std::size_t>(w) - text.size(), ' ');
  out.append(text);
}

bool fits(std::string& out, std::string_view text, int w) {
  if (w > 0 && static_cast<int>(text.size()) > w) {
    out.append(static_cast<std::size_t>(w), '*');
    return false;
  }
  pad_to(out, text, w);
  return true;
}

std::string_view nonfinite(double v, int w) {
  if (std::isnan(v)) return "NaN";
  const bool small = w > 0 && w < 9;
  if (v > 0) return small ? "Inf" : "Infinity";
  return small ? "-Inf" : "-Infinity";
}
}  // namespace

bool put_i(std::string& out, std::int64_t v, int w) {
  std::array<char, 24> b;  // only what to_chars writes is read
  auto r = std::to_chars(b.data(), b.data() + b.size(), v);
  return fits(out, std::string_view(b.data(), static_cast<std::size_t>(r.ptr - b.data())), w);
}

std::to_chars_result fixed_chars(char* first, char* last, double v, int d) {
  // |v| = m * 2^-shift exactly, m the significand from the value's bits (below 2^53), so
  // |v| * 10^d = m * 10^d * 2^-shift: with 10^d below 2^60 the product fits 128 bits, and the
  // shift right rounds it exactly. Everything else (large values, d beyond 18) goes the general way.
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int shift = biased == 0 ? 1074 : 1075 - biased;
  if (d < 0 || d > 18 || shift < 1 || biased == 0x7FF)
    return std::to_chars(first, last, v, std::chars_format::fixed, d);
  static constexpr std::array<std::uint64_t, 19> kPow10 = [] {
    std::array<std::uint64_t, 19> p{};
    p[0] = 1;
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
    return p;
  }();
  const unsigned __int128 prod = static_cast<unsigned __int128>(m) * kPow10[static_cast<std::size_t>(d)];
  unsigned __int128 n = 0;
  if (shift < 128) {
    n = prod >> shift;
    const unsigned __int128 rest = prod - (n << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (n & 1) != 0)) ++n;
  }  // else the value is below 2^-74: it rounds to 0
  if (n > std::numeric_limits<std::uint64_t>::max())
    return std::to_chars(first, last, v, std::chars_format::fixed, d);
  std::array<char, 24> digits;  // only what to_chars writes is read
  const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<std::uint64_t>(n));
  const auto nd = static_cast<std::size_t>(r.ptr - digits.data());
  // Integer part (at least one digit), point, d decimals (zero-padded on the left).
  const std::size_t lead = nd > static_cast<std::size_t>(d) ? nd - static_cast<std::size_t>(d) : 0;
  const std::size_t need = (std::signbit(v) ? 1 : 0) + (lead == 0 ? 1 : lead) + (d > 0 ? 1 + static_cast<std::size_t>(d) : 0);
  if (static_cast<std::size_t>(last - first) < need) return {last, std::errc::value_too_large};
  char* o = first;
  if (std::signbit(v)) *o++ = '-';
  if (lead == 0) *o++ = '0';
  for (std::size_t k = 0; k < lead; ++k) *o++ = digits[k];
  if (d > 0) {
    *o++ = '.';
    for (std::size_t k = nd - lead; k < static_cast<std::size_t>(d); ++k) *o++ = '0';
    for (std::size_t k = lead; k < nd; ++k) *o++ = digits[k];
  }
  return {o, std::errc()};
}

bool put_f(std::string& out, double v, int w, int d) {
  if (!std::isfinite(v)) return fits(out, nonfinite(v, w), w);
  std::array<char, 400> b;  // only what to_chars writes is read
  auto r = fixed_chars(b.data(), b.data() + b.size(), v, d);
  if (r.ec != std::errc()) {
    // Beyond any field this system writes: mark it as not fitting.
    out.append(static_cast<std::size_t>(w > 0 ? w : 1), '*');
    return false;
  }
  std::string_view t(b.data(), static_cast<std::size_t>(r.ptr - b.data()));
  // A field one column short of "0.ddd" drops the optional leading zero, as the edit descriptor does.
  if (w > 0 && static_cast<int>(t.size()) == w + 1) {
    if (t.starts_with("0.")) t.remove_prefix(1);
    else if (t.starts_with("-0.")) {
      std::string s = "-";
      s.append(t.substr(2));
      return fits(out, s, w);
    }
  }
  return fits(out, t, w);
}

bool put_e(std::string& out, double v, int w, int d) {
  if (!std::isfinite(v)) return fits(out, nonfinite(v, w), w);
  std::string s;
  if (std::signbit(v) && v != 0.0) s += '-';
  std::string digits;
  int exponent = 0;
  if (v == 0.0) {
    digits.assign(static_cast<std::size_t>(d), '0');
  } else {
    // d significant digits as d.ddd (to_chars rounds correctly), then shift the point left by one.
    std::array<char, 64> b{};
    auto r = std::to_chars(b.data(), b.data() + b.size(), std::fabs(v), std::chars_format::scientific,
                           d > 0 ? d - 1 : 0);
    std::string_view t(b.data(), static_cast<std::size_t>(r.ptr - b.data()));
    const auto epos = t.find('e');
    for (char c : t.substr(0, epos))
      if (c != '.') digits += c;
    int e10 = 0;
    std::from_chars(t.data() + epos + 1 + (t[epos + 1] == '+' ? 1 : 0), t.data() + t.size(), e10);
    exponent = e10 + 1;
    if (d == 0) digits.clear();
  }
  s += "0.";
  s += digits;
  char eb[16];
  const int ae = exponent < 0 ? -exponent : exponent;
  if (ae <= 99)
    std::snprintf(eb, sizeof eb, "E%c%02d", exponent < 0 ? '-' : '+', ae);
  else
    std::snprintf(eb, sizeof eb, "%c%03d", exponent < 0 ? '-' : '+', ae);
  s += eb;
  if (w > 0 && static_cast<int>(s.size()) == w + 1) {
    // Drop the optional zero before the point when that makes it fit.
    const auto z = s.find("0.");
    s.erase(z, 1);
  }
  return fits(out, s, w);
}

void put_a(std::string& out, std::string_view s, int w) {
  if (w <= 0) {
    out.append(s);
  } else if (static_cast<int>(s.size()) >= w) {
    out.append(s.substr(0, static_cast<std::size_t>(w)));
  } else {
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
  }
}

void put_a_atleast(std::string& out, std::string_view s, std::size_t w) {
  out.append(s);
  if (s.size() < w) out.append(w - s.size(), ' ');
}

std::string shortest(double v) {
  if (!std::isfinite(v)) return std::string(nonfinite(v, 0));
  std::array<char, 64> b{};
  auto r = std::to_chars(b.data(), b.data() + b.size(), v);
  return std::string(b.data(), static_cast<std::size_t>(r.ptr - b.data()));
}

std::string shortest(float v) {
  if (!std::isfinite(v)) return std::string(nonfinite(static_cast<double>(v), 0));
  std::array<char, 64> b{};
  auto r = std::to_chars(b.data(), b.data() + b.size(), v);
  return std::string(b.data(), static_cast<std::size_t>(r.ptr - b.data()));
}

void put_ld_i(std::string& out, std::int64_t v) {
  std::array<char, 24> b{};
  auto r = std::to_chars(b.data(), b.data() + b.size(), v);
  pad_to(out, std::string_view(b.data(), static_cast<std::size_t>(r.ptr - b.data())), 12);
}

void put_ld_r(std::string& out, double v) { pad_to(out, shortest(v), 25); }

void put_ld_r4(std::string& out, float v) { pad_to(out, shortest(v), 15); }

}  // namespace fmt

namespace {

// A writer collects up to this many bytes before handing them to the file; a text this large is
// written directly.
constexpr std::size_t kFlushAt = std::size_t{1} << 20;
// Room past the flush point for the line that crosses it, so that a line of ordinary length
// never makes the buffer grow (and copy itself) on its way to the file.
constexpr std::size_t kBufferBytes = kFlushAt + (std::size_t{64} << 10);

// Buffers of the writers of this thread that have closed, for the next ones: a table written
// generation after generation then fills memory that is in place already, where fresh memory
// costs a page fault per page on its first filling, more than formatting the bytes.
struct BufferPool {
  static constexpr std::size_t kept = 4;
  std::vector<std::string> free;
};
thread_local BufferPool bufferpool;

std::string takebuffer() {
  // Room for every buffer kept, so that giving one back (also from a destructor) never allocates.
  bufferpool.free.reserve(BufferPool::kept);
  if (!bufferpool.free.empty()) {
    std::string b = std::move(bufferpool.free.back());
    bufferpool.free.pop_back();
    return b;
  }
  std::string b;
  b.reserve(kBufferBytes);
  return b;
}

void givebuffer(std::string& b) {
  // A buffer that grew for a very long line goes back to the system.
  if (b.capacity() < kBufferBytes || b.capacity() > 2 * kBufferBytes || bufferpool.free.size() >= BufferPool::kept) {
    b = std::string();
    return;
  }
  b.clear();
  bufferpool.free.push_back(std::move(b));
  b = std::string();
}
}  // namespace

TextOut::TextOut(const std::filesystem::path& path, Mode mode) : path_(path) {
  if (mode != Mode::Append) RunLedger::note_written(path);
  OutputOpen how = OutputOpen::Replace;
  std::filesystem::path target = path;
  switch (mode) {
    case Mode::Replace: break;
    case Mode::Append: how = OutputOpen::Append; break;
    case Mode::New: how = OutputOpen::New; break;
    case Mode::Atomic:
      // A temporary that a killed run left under the same name is replaced.
      temp_ = fsx::temporary_for(path);
      target = temp_;
      break;
  }
  fd_ = open_output(target, how);
  if (fd_ < 0) fail_output_open(path, errno);
  if (mode == Mode::Append) {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    start_ = end > 0 ? static_cast<std::size_t>(end) : 0;
  }
  buf_ = takebuffer();
  behind_.emplace(mode == Mode::Append ? -1 : 0);
  if (mode != Mode::Append) hash_.emplace();
}

TextOut TextOut::to_stdout() {
  TextOut t;
  t.path_ = "standard output";
  t.fd_ = -1;
  t.screen_ = true;
  return t;
}

TextOut::TextOut(TextOut&& o) noexcept
    : path_(std::move(o.path_)),
      temp_(std::move(o.temp_)),
      fd_(o.fd_),
      screen_(o.screen_),
      closed_(o.closed_),
      buf_(std::move(o.buf_)),
      start_(o.start_),
      written_(o.written_),
      line_start_(o.line_start_),
      line_no_(o.line_no_),
      cut_back_(o.cut_back_),
      last_out_(o.last_out_),
      source_(o.source_),
      by_columns_(o.by_columns_),
      behind_(o.behind_),
      hash_(o.hash_) {
  o.fd_ = -1;
  o.closed_ = true;
}

TextOut::~TextOut() {
  // A writer not closed: its temporary goes, its file is cut back or keeps what was written.
  [this] {
    if (closed_) return;
    if (!temp_.empty()) {
      if (fd_ >= 0) ::close(fd_);
      std::error_code ec;
      std::filesystem::remove(temp_, ec);
      return;
    }
    if (cut_back_ && fd_ >= 0) {
      // Nothing can be reported from a destructor: at worst the file keeps what was written.
      int rc;
      do {
        rc = ::ftruncate(fd_, static_cast<off_t>(*cut_back_));
      } while (rc != 0 && errno == EINTR);
      ::close(fd_);
      return;
    }
    close_unless_failing([this] { close(); }, [this] { flush(); }, fd_);
  }();
  givebuffer(buf_);
}

void TextOut::cut_back_unless_closed(std::uintmax_t size) { cut_back_ = size; }

void TextOut::write_out(const char* p, std::size_t n) {
  if (screen_) {
    write_screen(std::string_view(p, n));
    return;
  }
  write_all(fd_, p, n, path_);
  if (hash_) hash_->add(p, n);
  if (n > 0) last_out_ = p[n - 1];
}

void TextOut::flush() {
  if (buf_.empty()) return;
  write_out(buf_.data(), buf_.size());
  written_ += buf_.size();
  buf_.clear();
  if (behind_) behind_->written(fd_, false);
}

void TextOut::maybe_flush() {
  if (buf_.size() >= kFlushAt) flush_pages();
}

// What the buffer holds up to the last page boundary of the file it reaches; the rest (less than a
// page) moves to the front of the buffer, to go out with what follows.
void TextOut::flush_pages() {
  if (screen_) {
    flush();
    return;
  }
  const std::size_t n = up_to_page(start_ + written_, buf_.size());
  if (n == 0) return;
  write_out(buf_.data(), n);
  written_ += n;
  buf_.erase(0, n);
  if (behind_) behind_->written(fd_, false);
}

namespace {

// The values a field of `cols` columns holds, as the error of one too wide says: "from -9.99 to
// 99.99" (integers: d < 0); empty where that would say nothing useful.
std::string field_range(int cols, int d) {
  const int point = d >= 0 ? 1 + d : 0;
  const int positive = cols - point, negative = cols - point - 1;
  if (positive < 1 || negative < 1 || d > 30) return {};
  const auto nines = [&](int digits) {
    std::string t(static_cast<std::size_t>(digits), '9');
    if (d >= 0) t += '.' + std::string(static_cast<std::size_t>(d), '9');
    return t;
  };
  return "from -" + nines(negative) + " to " + nines(positive);
}

std::string columns(int w) { return std::to_string(w) + (w == 1 ? " column" : " columns"); }

}  // namespace

bool TextOut::runs_into_number(std::size_t at, int w) const {
  if (screen_ || by_columns_ || w <= 0 || buf_.size() - at != static_cast<std::size_t>(w) || buf_[at] == ' ') return false;
  // The character before the field on its line: in the buffer, or the last one handed to the file.
  if (written_ + at == line_start_) return false;
  const char before = at > 0 ? buf_[at - 1] : last_out_;
  return (before >= '0' && before <= '9') || before == '.';
}

void TextOut::too_wide(std::size_t field_start, std::string_view value, std::string_view field,
                       std::string_view holds, bool touching) const {
  // A continued file's line counts from the lines it kept, which are counted only now: nothing
  // rereads a growing file as it is written.
  std::int64_t kept_lines = 0;
  if (start_ > 0) {
    std::ifstream in(path_, std::ios::binary);
    std::array<char, 1 << 16> b;
    for (std::uintmax_t left = start_; left > 0 && in;) {
      in.read(b.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(left, b.size())));
      const auto n = static_cast<std::size_t>(in.gcount());
      kept_lines += std::count(b.data(), b.data() + n, '\n');
      left -= n;
      if (n == 0) break;
    }
  }
  std::string why = path_.string() + ", line " + std::to_string(kept_lines + line_no_) + ", column " +
                    std::to_string(written_ + field_start - line_start_ + 1) + ": the value " +
                    std::string(value) + (touching ? " fills its field of " : " does not fit its field of ") +
                    std::string(field) +
                    (touching ? " and would run into the number before it, so that the two read as one" : "");
  if (!holds.empty())
    why += std::string(touching ? " (after a number it holds values " : " (it holds values ") + std::string(holds) + ")";
  if (!source_.empty()) why += "; the value comes from " + std::string(source_) + ": give smaller values there";
  if (!temp_.empty() || cut_back_) why += "; " + path_.string() + " is left as it was";
  fail(why);
}

TextOut& TextOut::i(std::int64_t v, int w) {
  const auto at = buf_.size();
  const bool fits = fmt::put_i(buf_, v, w);
  if (screen_ || (fits && !runs_into_number(at, w))) return *this;
  too_wide(at, std::to_string(v), columns(w), field_range(fits ? w - 1 : w, -1), fits);
}

TextOut& TextOut::f(double v, int w, int d) {
  const auto at = buf_.size();
  const bool fits = fmt::put_f(buf_, v, w, d);
  if (screen_ || (fits && !runs_into_number(at, w))) return *this;
  too_wide(at, fmt::shortest(v), columns(w) + " with " + std::to_string(d) + " decimals",
           field_range(fits ? w - 1 : w, d), fits);
}

TextOut& TextOut::e(double v, int w, int d) {
  const auto at = buf_.size();
  const bool fits = fmt::put_e(buf_, v, w, d);
  if (screen_ || (fits && !runs_into_number(at, w))) return *this;
  too_wide(at, fmt::shortest(v), columns(w) + " in exponent form with " + std::to_string(d) + " digits", {}, fits);
}

TextOut& TextOut::a(std::string_view s) {
  if (s.size() < kFlushAt) {
    buf_.append(s);
    return *this;
  }
  // A text as large as the buffer goes out as it stands, after what the buffer holds, instead of
  // through a copy.
  return direct(s);
}

TextOut& TextOut::direct(std::string_view s) {
  if (screen_) {
    flush();
    write_out(s.data(), s.size());
    written_ += s.size();
    return *this;
  }
  // The text up to the file's next page boundary joins the buffer, which then goes out whole; the
  // text's whole pages follow from where they lie, and its last part page waits in the buffer.
  const PageSplit split = split_at_pages(start_ + written_, buf_.size(), s.size());
  buf_.append(s.substr(0, split.head));
  flush_pages();
  if (split.whole > 0) {
    write_out(s.data() + split.head, split.whole);
    written_ += split.whole;
    if (behind_) behind_->written(fd_, false);
  }
  buf_.append(s.substr(split.head + split.whole));
  return *this;
}

TextOut& TextOut::a(std::string_view s, int w) {
  fmt::put_a(buf_, s, w);
  return *this;
}

TextOut& TextOut::x(int n) {
  if (n > 0) buf_.append(static_cast<std::size_t>(n), ' ');
  return *this;
}

TextOut& TextOut::ld() {
  buf_ += ' ';
  return *this;
}

TextOut& TextOut::ldi(std::int64_t v) {
  fmt::put_ld_i(buf_, v);
  return *this;
}

TextOut& TextOut::ldr(double v) {
  fmt::put_ld_r(buf_, v);
  return *this;
}

TextOut& TextOut::ldr4(float v) {
  fmt::put_ld_r4(buf_, v);
  return *this;
}

TextOut& TextOut::nl() {
  buf_ += '\n';
  line_start_ = written_ + buf_.size();
  ++line_no_;
  if (screen_) {
    flush();
  } else {
    maybe_flush();
  }
  return *this;
}

TextOut& TextOut::ld_line(std::string_view text) {
  ld();
  a(text);
  return nl();
}

TextOut& TextOut::lines(std::string_view text, std::int64_t count) {
  if (screen_ || text.size() < (std::size_t{64} << 10)) {
    buf_.append(text);
  } else {
    direct(text);
  }
  line_start_ = written_ + buf_.size();
  line_no_ += count;
  if (screen_) {
    flush();
  } else {
    maybe_flush();
  }
  return *this;
}

void TextOut::close() {
  if (closed_) return;
  flush();
  if (behind_) behind_->written(fd_, true);
  closed_ = true;
  if (screen_) {
    std::fflush(stdout);
    return;
  }
  const int fd = fd_;
  fd_ = -1;
  givebuffer(buf_);
  if (hash_) known_files::note(fd, path_, *hash_);
  close_written(fd, path_, temp_);
}

}  // namespace vx
