#include "quenrath/data.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/bigalloc.hpp"
#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "quenrath/random.hpp"
#include "quenrath/results.hpp"
#include "quenrath/spec.hpp"

namespace vx::quenrath {

namespace fs = std::filesystem;

namespace {

// One data file, read record by record (one record per line; blank lines are skipped) through its
// entry in the table of data files, checked against the count the specification gives for it. Each
// file lists an individual once.
class CountedFile {
 public:
  CountedFile(DataFile file, const fs::path& path, std::string_view count_name, std::int32_t count)
      : in_(file, path), ids_(in_), count_name_(count_name), count_(count) {}

  // Reads the whole file once, checking that it holds as many records as the specification
  // counts, so that nothing is sized by a count the file does not bear out. Reading stops at the
  // first record beyond the count.
  void check_count() const {
    if (const auto f = count_fault()) fail_at(in_.path().string(), f->line, f->text);
  }
  // What check_count() finds: the line and the words that say it, or nothing when the count holds.
  struct CountFault {
    std::int64_t line;
    std::string text;
  };
  std::optional<CountFault> count_fault() const {
    DataReader in(in_.shape().file, in_.path());
    while (in.next_record()) {
      if (in.records() > count_) return CountFault{in.line_no(), more_text()};
    }
    if (in.records() < count_) return CountFault{in.line_no() + 1, short_text(in.records())};
    return std::nullopt;
  }
  // Moves to the next record and returns its reader.
  const DataReader& next_line() {
    if (!in_.next_record()) fail_short(in_, in_.records());
    return in_;
  }
  // The next record, checked against the file's entry.
  const DataLine& next_record() {
    line_.read(next_line());
    return line_;
  }
  // The individual of the current record, which no earlier record may name.
  void give(std::string_view id) { ids_.give(id); }
  void give(std::int64_t id) { ids_.give(id); }
  // After the counted records nothing but blank lines may follow.
  void expect_end() {
    if (in_.next_record()) fail_more(in_);
  }
  const DataReader& reader() const { return in_; }
  // Whether the file, at `least` bytes a record, is large enough to hold the counted records (a
  // device or pipe is not known to be).
  bool may_hold(std::uintmax_t least) const {
    std::error_code ec;
    if (!fs::is_regular_file(in_.path(), ec)) return false;
    const std::uintmax_t size = fs::file_size(in_.path(), ec);
    // The last line may end without its end of line.
    return !ec && static_cast<std::uintmax_t>(count_) <= (size + 1) / least;
  }

 private:
  DataReader in_;
  GivenIds ids_;
  DataLine line_;
  std::string count_name_;
  std::int32_t count_;

  std::string short_text(std::int64_t records) const {
    return "the file ends here: it holds " + std::to_string(records) + " records, but " + count_name_ +
           " in QuenrathSpec.txt is " + std::to_string(count_);
  }
  std::string more_text() const {
    return "more records than " + count_name_ + " = " + std::to_string(count_) + " in QuenrathSpec.txt";
  }
  [[noreturn]] void fail_short(const LineReader& in, std::int64_t records) const {
    fail_at(in.path().string(), in.line_no() + 1, short_text(records));
  }
  [[noreturn]] void fail_more(const LineReader& in) const { in.fail(more_text()); }
};

// Value k of a data line, a real within kMaxMagnitude.
float bounded_real(const DataReader& in, const DataLine& line, std::size_t k, std::string_view what) {
  const float v = line.single(k);
  if (!(std::fabs(v) <= kMaxMagnitude))
    in.fail(std::string(what) + " " + fmt::shortest(v) + " is beyond the largest magnitude taken, " +
            fmt::shortest(kMaxMagnitude));
  return v;
}

// A record of a value file belongs to the genotype record at the same position of its genotype
// file (the phenotype of a training individual, the true breeding value of a testing one): the
// two must name the same individual. Ids that are both whole numbers are compared as numbers.
void check_same_individual(const DataReader& in, std::string_view id, std::string_view genotype_id,
                           const CountedFile& genotypes, std::string_view rule) {
  if (id == genotype_id) return;
  const auto a = parse_i64(id), b = parse_i64(genotype_id);
  if (a && b && *a == *b) return;
  in.fail("id " + shown_value(id) + ", but line " + std::to_string(genotypes.reader().line_no()) + " of " +
          genotypes.reader().path().string() + " holds id " + shown_value(genotype_id) + ": " + std::string(rule));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The digits of a genotype line in the layout the simulator writes: a blank and a digit per value.
// Writes the n digits' values to `codes`; false when `text` holds anything else there, or a digit
// that is neither a genotype (0, 1, 2) nor `missing` (the missing code, when it is a digit).
bool blank_digit_pairs(const char* text, std::size_t n, std::uint8_t* codes, std::uint8_t missing) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t c = 0;
  bool good = true;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi16(0x00ff), blank = _mm_set1_epi8(' '), zero = _mm_set1_epi8('0'),
                two = _mm_set1_epi8(2), other = _mm_set1_epi8(static_cast<char>(missing));
  __m128i ok = _mm_set1_epi8(-1);
  for (; c + 16 <= n; c += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * c));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * c + 16));
    const __m128i blanks = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    const __m128i digits = _mm_sub_epi8(_mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)), zero);
    ok = _mm_and_si128(ok, _mm_cmpeq_epi8(blanks, blank));
    ok = _mm_and_si128(ok, _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(digits, two), two), _mm_cmpeq_epi8(digits, other)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + c), digits);
  }
  good = _mm_movemask_epi8(ok) == 0xffff;
#endif
  for (; c < n; ++c) {
    const auto d = static_cast<std::uint8_t>(s[2 * c + 1] - '0');
    good = good && s[2 * c] == ' ' && (d <= 2 || d == missing);
    codes[c] = d;
  }
  return good;
}

// A genotype value is a count of the allele coded 1 (0, 1 or 2) or the missing code of the
// specification (MissingGenoCode), which becomes twice the allele's training frequency; anything
// else is a fault of the file, not a missing genotype.
bool genotype_or_missing(float x, std::int32_t missing) {
  return x == 0.0f || x == 1.0f || x == 2.0f || x == static_cast<float>(missing);
}

// The observed genotypes of a column (values within -0.1..2.1): their sum and how many.
struct ObservedSum {
  float sum = 0.0f;
  std::int32_t count = 0;
};

// Each kept SNP's matrix values for the codes 0, 1 and 2 and for a missing code, once the
// training frequencies are known.
struct alignas(16) CodeTable {
  float v[4];
};

// How the genotypes of each kept SNP become matrix entries once the training frequencies are
// known: a missing genotype (a code outside -0.1..2.1) becomes twice the frequency, the value is
// centred on that, divided by the SNP's divisor when `divide` is set and then by `overall` when
// `by_overall` is set. These are the same operations, in the same order, as the passes over whole
// columns make, so either way gives the same numbers.
struct Scaling {
  std::vector<float> twop, divisor;  // per kept SNP, from 0
  bool divide = false, by_overall = false;
  float overall = 1.0f;

  float operator()(float x, std::size_t k) const {
    const float v = x < -0.1f || x > 2.1f ? twop[k] : x;
    float y = divide ? (v - twop[k]) / divisor[k] : v - twop[k];
    if (by_overall) y /= overall;
    return y;
  }
  std::vector<CodeTable> tables() const {
    std::vector<CodeTable> t(twop.size());
    for (std::size_t k = 0; k < t.size(); ++k)
      for (int c = 0; c < 4; ++c) t[k].v[c] = (*this)(c == 3 ? 9.0f : static_cast<float>(c), k);
    return t;
  }
};

#if defined(__SSE2__)
// 16 rows by 16 kept SNP of row-major codes (`codes` is the first row's first SNP, rows `stride`
// bytes apart), transposed: col[j] holds the 16 rows' codes of SNP j.
__attribute__((always_inline)) inline void transpose16(const std::uint8_t* codes, std::size_t stride, __m128i col[16]) {
  __m128i a[16], t[16];
  for (std::size_t r = 0; r < 16; ++r) a[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + r * stride));
  for (std::size_t r = 0; r < 16; r += 2) {  // pairs of rows, byte by byte
    t[r] = _mm_unpacklo_epi8(a[r], a[r + 1]);
    t[r + 1] = _mm_unpackhi_epi8(a[r], a[r + 1]);
  }
  for (std::size_t q = 0; q < 16; q += 4) {  // fours of rows
    a[q] = _mm_unpacklo_epi16(t[q], t[q + 2]);
    a[q + 1] = _mm_unpackhi_epi16(t[q], t[q + 2]);
    a[q + 2] = _mm_unpacklo_epi16(t[q + 1], t[q + 3]);
    a[q + 3] = _mm_unpackhi_epi16(t[q + 1], t[q + 3]);
  }
  for (std::size_t h = 0; h < 16; h += 8)  // eights of rows
    for (std::size_t j = 0; j < 4; ++j) {
      t[h + 2 * j] = _mm_unpacklo_epi32(a[h + j], a[h + 4 + j]);
      t[h + 2 * j + 1] = _mm_unpackhi_epi32(a[h + j], a[h + 4 + j]);
    }
  for (std::size_t j = 0; j < 8; ++j) {  // all 16 rows: SNP 2j and 2j + 1
    col[2 * j] = _mm_unpacklo_epi64(t[j], t[8 + j]);
    col[2 * j + 1] = _mm_unpackhi_epi64(t[j], t[8 + j]);
  }
}

// Tiles are formed in a small block of strips, one 16-SNP strip of up to kStageRows rows at a time
// (16 KiB, in the first-level cache), and each column's part of it then goes to the matrix.
constexpr std::int32_t kStageRows = 256;

// `rows` rows (a multiple of 16) of the strip of 16 SNP at `codes` (the first row's first SNP,
// rows `stride` bytes apart) into the block, as the codes stand: column j at stage + j * kStageRows.
void stage_strip(const std::uint8_t* codes, std::size_t stride, std::int32_t rows, float* stage) {
  const __m128i zero = _mm_setzero_si128();
  for (std::int32_t r = 0; r < rows; r += 16) {
    __m128i col[16];
    transpose16(codes + static_cast<std::size_t>(r) * stride, stride, col);
    for (std::size_t j = 0; j < 16; ++j) {
      float* to = stage + j * kStageRows + r;
      const __m128i lo = _mm_unpacklo_epi8(col[j], zero), hi = _mm_unpackhi_epi8(col[j], zero);
      _mm_store_ps(to, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
      _mm_store_ps(to + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
      _mm_store_ps(to + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
      _mm_store_ps(to + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
  }
}

// The same through each SNP's table (`table` the strip's first SNP's), eight rows to a lookup.
__attribute__((target("avx2"))) void stage_strip_avx2(const std::uint8_t* codes, std::size_t stride,
                                                      std::int32_t rows, float* stage, const CodeTable* table) {
  const __m128i three = _mm_set1_epi8(3);
  for (std::int32_t r = 0; r < rows; r += 16) {
    __m128i col[16];
    transpose16(codes + static_cast<std::size_t>(r) * stride, stride, col);
    for (std::size_t j = 0; j < 16; ++j) {
      float* to = stage + j * kStageRows + r;
      const __m128i idx = _mm_min_epu8(col[j], three);  // every code above 2 is missing
      const __m256 tab = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(table[j].v));
      _mm256_store_ps(to, _mm256_permutevar8x32_ps(tab, _mm256_cvtepu8_epi32(idx)));
      _mm256_store_ps(to + 8, _mm256_permutevar8x32_ps(tab, _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(idx, idx))));
    }
  }
}

// Writes n values to `to`. The matrices are far larger than the caches and read again only after
// all rows are in, so the cache lines the values fill whole go straight to memory; the lines at
// either end, shared with the rows of the next column or of another block, go through the cache,
// as lines written in part straight to memory would cost a read of the rest each.
inline void stream_out(float* to, const float* from, std::int64_t n) {
  const auto addr = reinterpret_cast<std::uintptr_t>(to);
  const std::int64_t head = std::min<std::int64_t>(n, static_cast<std::int64_t>((64 - addr % 64) % 64 / sizeof(float)));
  std::int64_t i = 0;
  for (; i < head; ++i) to[i] = from[i];
  for (; i + 16 <= n; i += 16)
    for (std::int64_t q = 0; q < 16; q += 4) _mm_stream_ps(to + i + q, _mm_loadu_ps(from + i + q));
  for (; i < n; ++i) to[i] = from[i];
}

// The first `rows` rows (a multiple of 16) and the first SNP in whole strips of 16, through the
// tables when `table` is given (processors with AVX2 only); returns the number of SNP written.
std::size_t put_tiles(const std::uint8_t* codes, std::size_t stride, std::int32_t rows, std::size_t nkept,
                      float* out, std::int64_t ld, const CodeTable* table) {
  alignas(64) float stage[16 * kStageRows];
  std::size_t k = 0;
  for (; k + 16 <= nkept; k += 16)
    for (std::int32_t r0 = 0; r0 < rows; r0 += kStageRows) {
      const std::int32_t n = std::min(kStageRows, rows - r0);
      const std::uint8_t* at = codes + static_cast<std::size_t>(r0) * stride + k;
      // The rows are read down the strip, which the memory's own prefetch does not follow: the
      // lines the strips after next will need are fetched now.
      for (std::int32_t r = 0; r < n; ++r) __builtin_prefetch(at + static_cast<std::size_t>(r) * stride + 128);
      if (table != nullptr)
        stage_strip_avx2(at, stride, n, stage, table + k);
      else
        stage_strip(at, stride, n, stage);
      for (std::size_t j = 0; j < 16; ++j)
        stream_out(out + static_cast<std::int64_t>(k + j) * ld + r0, stage + j * kStageRows, n);
    }
  _mm_sfence();
  return k;
}
#endif

bool have_avx2() {
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
#else
  return false;
#endif
}

// Writes `rows` rows of row-major codes (a row every `stride` bytes, `nkept` SNP each) to the
// column-major matrix at `out` (row 1 of the block, SNP 1; leading dimension `ld`): the codes as
// they stand, or through each SNP's table when `table` is given.
void put_codes(const std::uint8_t* codes, std::size_t stride, std::int32_t rows, std::size_t nkept, float* out,
               std::int64_t ld, const CodeTable* table) {
  const std::int32_t tiled = rows / 16 * 16;
  std::size_t k = 0;
#if defined(__SSE2__)
  if (tiled > 0 && (table == nullptr || have_avx2())) k = put_tiles(codes, stride, tiled, nkept, out, ld, table);
#endif
  const auto value = [table](std::uint8_t c, std::size_t snp) {
    return table == nullptr ? static_cast<float>(c) : table[snp].v[c < 3 ? c : 3];
  };
  for (std::size_t j = 0; j < nkept; ++j) {
    float* col = out + static_cast<std::int64_t>(j) * ld;
    for (std::int32_t r = j < k ? tiled : 0; r < rows; ++r) col[r] = value(codes[static_cast<std::size_t>(r) * stride + j], j);
  }
}

// Writes `rows` rows of row-major codes (a row every `stride` bytes, `nkept` SNP each) to the
// column-major code matrix at `out` (leading dimension `ld` bytes), every missing code (3 to 9) as
// 3. Whole tiles of 16 rows by 64 SNP go through the transposition of put_tiles, so that the codes
// are read a cache line at a time; the rest one by one.
//
// The tiles go in blocks of 64 rows, across all SNP before the next block: each SNP's column then
// gets its 64 rows of the block, a whole cache line, which goes straight to memory (the matrix is
// far larger than the caches, and read again only once all rows are in), while each row is read
// along its length, a line or two ahead asked for. Going down all rows one 64-SNP strip at a time
// instead (each column filled 16 bytes at a time, its lines read for ownership and kept in the
// cache) took two to three times as long on 2,000 rows of 50,000 SNP.
void put_code_columns(const std::uint8_t* codes, std::size_t stride, std::int32_t rows, std::size_t nkept,
                      std::uint8_t* out, std::int64_t ld) {
  const auto at = [&](std::int32_t r, std::size_t j) { return out + static_cast<std::int64_t>(j) * ld + r; };
  std::size_t tiledsnp = 0;
  std::int32_t tiledrows = 0;
#if defined(__SSE2__)
  tiledsnp = nkept / 64 * 64;
  tiledrows = rows / 16 * 16;
  const __m128i three = _mm_set1_epi8(3);
  // Whole lines are streamed where a block's lines start on a line's boundary.
  const bool lines = reinterpret_cast<std::uintptr_t>(out) % 64 == 0 && ld % 64 == 0;
  constexpr std::size_t kAhead = 128;  // bytes of a row asked for ahead of its tile
  alignas(64) std::uint8_t tile[64][64];  // tile[j][r]: SNP j's codes of the block's rows
  for (std::int32_t r0 = 0; r0 < tiledrows; r0 += 64) {
    const std::int32_t r1 = std::min(r0 + 64, tiledrows);
    const auto nr = static_cast<std::size_t>(r1 - r0);
    for (std::size_t j0 = 0; j0 < tiledsnp; j0 += 64) {
      if (j0 + kAhead < nkept)
        for (std::int32_t r = r0; r < r1; ++r)
          __builtin_prefetch(codes + static_cast<std::size_t>(r) * stride + j0 + kAhead);
      for (std::int32_t r = r0; r < r1; r += 16)
        for (std::size_t q = 0; q < 64; q += 16) {
          __m128i col[16];
          transpose16(codes + static_cast<std::size_t>(r) * stride + j0 + q, stride, col);
          for (std::size_t j = 0; j < 16; ++j)
            _mm_store_si128(reinterpret_cast<__m128i*>(&tile[q + j][r - r0]), _mm_min_epu8(col[j], three));
        }
      for (std::size_t j = 0; j < 64; ++j) {
        std::uint8_t* to = at(r0, j0 + j);
        if (lines && nr == 64)
          for (std::size_t b = 0; b < 64; b += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + b),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(&tile[j][b])));
        else
          std::memcpy(to, tile[j], nr);
      }
    }
  }
  _mm_sfence();
#endif
  for (std::size_t j = 0; j < nkept; ++j)
    for (std::int32_t r = j < tiledsnp ? tiledrows : 0; r < rows; ++r)
      *at(r, j) = std::min<std::uint8_t>(codes[static_cast<std::size_t>(r) * stride + j], 3);
}

// A code matrix of `rows` rows of row-major codes (as put_code_columns takes them) and the four
// values of each SNP's codes, in `storage` when that is large enough (storage whose pages are in
// use already, where new storage would take pages afresh). The bytes after each column's last row
// are never used; they are set, so that the matrix is the same from run to run.
CodeMatrix code_matrix(const std::uint8_t* codes, std::size_t stride, std::int32_t rows, std::size_t nkept,
                       std::vector<float> tables, decltype(CodeMatrix::codes) storage = {}) {
  CodeMatrix m;
  m.rows = rows;
  m.cols = static_cast<std::int64_t>(nkept);
  m.ld = (m.rows + 63) / 64 * 64;
  const auto size = static_cast<std::size_t>(m.ld * m.cols);
  if (storage.capacity() >= size) m.codes = std::move(storage);
  storage = {};
  m.codes.resize(size);
  m.tables = std::move(tables);
  if (rows > 0) put_code_columns(codes, stride, rows, nkept, m.codes.data(), m.ld);
  for (std::int64_t k = 0; k < m.cols; ++k)
    std::fill(m.codes.data() + k * m.ld + m.rows, m.codes.data() + (k + 1) * m.ld, std::uint8_t{0});
  return m;
}

// Per kept SNP, the observed codes (0, 1, 2) of the rows counted and their sum, in bytes for up to
// 127 rows (at most 2 per row), carried into whole counts before they can overflow.
class CodeCounts {
 public:
  explicit CodeCounts(std::size_t n) : n_(n), count8_(padded(n)), sum8_(padded(n)), count_(n), sum_(n) {}

  void add(const std::uint8_t* row) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i two = _mm_set1_epi8(2);
    for (; k + 16 <= n_; k += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
      const __m128i seen = _mm_cmpeq_epi8(_mm_max_epu8(x, two), two);  // 0xff where x <= 2
      auto* c = reinterpret_cast<__m128i*>(count8_.data() + k);
      auto* s = reinterpret_cast<__m128i*>(sum8_.data() + k);
      _mm_storeu_si128(c, _mm_sub_epi8(_mm_loadu_si128(c), seen));
      _mm_storeu_si128(s, _mm_add_epi8(_mm_loadu_si128(s), _mm_and_si128(x, seen)));
    }
#endif
    for (; k < n_; ++k)
      if (row[k] <= 2) {
        ++count8_[k];
        sum8_[k] = static_cast<std::uint8_t>(sum8_[k] + row[k]);
      }
    if (++rows_ == 127) carry();
  }
  // The observed codes of SNP k (from 0) and their sum.
  ObservedSum observed(std::size_t k) {
    carry();
    return {static_cast<float>(sum_[k]), count_[k]};
  }

 private:
  static std::size_t padded(std::size_t n) { return (n + 15) / 16 * 16; }
  void carry() {
    if (rows_ == 0) return;
    for (std::size_t k = 0; k < n_; ++k) {
      count_[k] += count8_[k];
      sum_[k] += sum8_[k];
    }
    std::fill(count8_.begin(), count8_.end(), std::uint8_t{0});
    std::fill(sum8_.begin(), sum8_.end(), std::uint8_t{0});
    rows_ = 0;
  }
  std::size_t n_;
  std::vector<std::uint8_t> count8_, sum8_;
  std::vector<std::int32_t> count_, sum_;
  int rows_ = 0;
};

// Genotype lines are read without the general free-form reader when they hold nothing but values
// separated by blanks and tabs. Each value is converted as the general reader converts it, so the
// matrices hold the same numbers; a line that holds anything else (or a value that is not a
// number, or another count of values) goes to the general reader, which reads it or names its
// fault.
//
// Lines in the simulator's layout (an id, then a blank and a digit per SNP) are the common case.
// Their digits are gathered for a block of consecutive rows and written to the column-major matrix
// a tile at a time, so that each store fills whole cache lines of a column instead of touching one
// value of every column per row.
//
// While every training line comes in that layout, all training rows are held as digits and their
// observed codes counted; the frequencies then follow from the counts, and each row is written
// once, already scaled, through its SNP's table of four values (as are the testing rows after
// them), instead of being written raw and passed over twice more to be summed and scaled.
class PlainGenotypes {
 public:
  explicit PlainGenotypes(const Globalzarn& z)
      : nvalues_(static_cast<std::size_t>(z.nsnpexternal)),
        nkept_(static_cast<std::size_t>(z.nsnp)),
        stride_(nkept_),
        missing_(z.missinggenocode),
        missing_digit_(z.missinggenocode >= 3 && z.missinggenocode <= 9 ? static_cast<std::uint8_t>(z.missinggenocode)
                                                                         : std::uint8_t{0}),
        values_(nvalues_) {
    kept_.reserve(nkept_);
    for (std::int32_t k = 1; k <= z.nsnp; ++k) kept_.push_back(static_cast<std::size_t>(z.snpposition(k) - 1));
    all_kept_ = nkept_ == nvalues_;
    if (!all_kept_) digits_.resize(nvalues_);
    for (std::size_t k = 0; k < nkept_; ++k)
      if (k > 0 && kept_[k] == kept_[k - 1] + 1)
        ++runs_.back().length;
      else
        runs_.push_back({kept_[k], k, 1});
  }

  // Training rows go to `geno` from now on; with `hold`, they are held as codes and counted for as
  // long as they come in the simulator's layout. The codes are held in `spare` when it is large
  // enough: storage that is not in use yet and will be written whole later (the testing matrix),
  // so that they take no memory of their own.
  void start_training(GenoMatrix& geno, bool hold, std::span<float> spare) {
    const std::int64_t rows = hold ? geno.hi1() - geno.lo1() + 1 : kBlock;
    if (bytes_for(rows) <= spare.size_bytes())
      start(geno, rows, reinterpret_cast<std::uint8_t*>(spare.data()));
    else
      start(geno, rows, nullptr);
    if (hold) counts_ = std::make_unique<CodeCounts>(nkept_);
    holding_ = hold;
  }
  // Testing rows go to `geno` from now on, scaled by `scaling` when it is given. With `keep`
  // (storage for all `rows` rows), rows in the simulator's layout are held there as codes for
  // as long as `geno` has no storage; `acquire` gives it storage once a row must be written.
  void start_testing(GenoMatrix& geno, const Scaling* scaling, std::int32_t rows = 0, std::uint8_t* keep = nullptr,
                     std::function<void()> acquire = {}) {
    start(geno, keep != nullptr ? rows : kBlock, keep);
    acquire_ = std::move(acquire);
    scaling_ = scaling;
    tables_ = scaling != nullptr ? scaling->tables() : std::vector<CodeTable>();
  }
  // Gives the matrix rows go to its storage, if it has none yet.
  void acquire() {
    if (geno_->allocated() || !acquire_) return;
    acquire_();
    ld_ = geno_->hi1() - geno_->lo1() + 1;
  }
  // Whether the testing rows are all held as codes, the matrix never having been wanted.
  bool kept() const { return !geno_->allocated() && acquire_; }
  // Each kept SNP's four values for the codes held.
  std::vector<float> table_values() const {
    std::vector<float> v;
    v.reserve(4 * tables_.size());
    for (const CodeTable& t : tables_) v.insert(v.end(), t.v, t.v + 4);
    return v;
  }
  // All training rows are held as codes, with their counts.
  bool holding() const { return holding_; }
  ObservedSum observed(std::size_t k) { return counts_->observed(k); }

  // Puts the training rows held, all of them, into `out` as codes with the tables of `scaling`,
  // and lets their codes go; the training matrix is then not wanted.
  void put_held_codes(const Scaling& scaling, CodeMatrix& out) {
    assert(holding_ && first_ == 1);
    tables_ = scaling.tables();
    out = code_matrix(held_, stride_, rows_, nkept_, table_values());
    tables_.clear();
    rows_ = 0;
    own_.reset();
    held_ = nullptr;
    counts_.reset();
    holding_ = false;
  }

  // Reads the id and the values of the current line of `in` into row i. The id is kept in `id`
  // when it is wanted there, else its text in `id_text`. False: the general reader must read the
  // line (the rows before it are in the matrix), after which scale_row(i) is called.
  bool read(const LineReader& in, std::int32_t i, std::int64_t* id, std::string* id_text) {
    Fields f(in);
    std::string_view first;
    if (f.next(first) != Fields::Item::Value) return flushed(false);
    if (id_text != nullptr) id_text->assign(first);
    if (id != nullptr) {
      const auto whole = parse_i64(first);
      if (!whole) return flushed(false);
      *id = *whole;
    }
    // The simulator's layout is read by position: a blank and a digit per value.
    const std::string_view rest = f.rest();
    if (rest.size() >= 2 * nvalues_ && trailing_blanks(rest.substr(2 * nvalues_))) {
      if (rows_ > 0 && i != first_ + rows_) flush();
      std::uint8_t* row = held_ + static_cast<std::size_t>(rows_) * stride_;
      if (blank_digit_pairs(rest.data(), nvalues_, all_kept_ ? row : digits_.data(), missing_digit_)) {
        if (!all_kept_)
          for (const Run& run : runs_) std::memcpy(row + run.kept, digits_.data() + run.column, run.length);
        if (holding_) counts_->add(row);
        if (rows_ == 0) first_ = i;
        if (++rows_ == capacity_ && !holding_ && !kept()) flush();
        return true;
      }
    }
    flush();
    acquire();
    std::string_view token;
    for (std::size_t c = 0; c < nvalues_; ++c) {
      if (f.next(token) != Fields::Item::Value) return false;
      // A value that is neither a genotype nor the missing code goes to the general reader, which
      // names it.
      if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') {
        values_[c] = static_cast<float>(token[0] - '0');
      } else {
        const auto v = parse_f32(token);
        if (!v) return false;
        values_[c] = *v;
      }
      if (!genotype_or_missing(values_[c], missing_)) return false;
    }
    if (!f.at_end()) return false;
    float* out = &(*geno_)(i, 1);
    for (std::size_t k = 0; k < nkept_; ++k) out[static_cast<std::int64_t>(k) * ld_] = values_[kept_[k]];
    scale_row(i);
    return true;
  }

  // Row i, read by another reader, scaled as the rows held are.
  void scale_row(std::int32_t i) {
    if (scaling_ == nullptr) return;
    float* out = &(*geno_)(i, 1);
    for (std::size_t k = 0; k < nkept_; ++k) {
      float& x = out[static_cast<std::int64_t>(k) * ld_];
      x = (*scaling_)(x, k);
    }
  }

  // Writes the rows held to the matrix. Training rows held whole are written as they stand when a
  // line in another layout ends the holding.
  void flush() {
    if (rows_ > 0) acquire();
    if (holding_ && tables_.empty()) {
      holding_ = false;
      counts_.reset();
    }
    if (rows_ > 0 && nkept_ > 0)
      put_codes(held_, stride_, rows_, nkept_, &(*geno_)(first_, 1), ld_, tables_.empty() ? nullptr : tables_.data());
    rows_ = 0;
  }

 private:
  static constexpr std::int32_t kBlock = 64;

  // Bytes that `rows` rows of codes take, with room for the last one's 16-byte stores.
  std::size_t bytes_for(std::int64_t rows) const { return static_cast<std::size_t>(rows) * stride_ + 16; }
  // Rows go to `geno`, up to `capacity` held at a time, in `storage` (else in storage of their own).
  void start(GenoMatrix& geno, std::int64_t capacity, std::uint8_t* storage) {
    geno_ = &geno;
    ld_ = geno.hi1() - geno.lo1() + 1;
    rows_ = 0;
    capacity_ = static_cast<std::int32_t>(std::max<std::int64_t>(capacity, 1));
    own_.reset();
    held_ = storage;
    if (held_ == nullptr) {
      // Left unset: only rows read into it are written out.
      own_.reset(new std::uint8_t[bytes_for(capacity_)]);
      held_ = own_.get();
    }
  }
  bool flushed(bool result) {
    flush();
    acquire();
    return result;
  }
  static bool trailing_blanks(std::string_view s) {
    for (char c : s)
      if (!is_blank(c)) return false;
    return true;
  }

  // Kept SNP in runs of neighbouring file columns.
  struct Run {
    std::size_t column, kept, length;
  };

  std::size_t nvalues_, nkept_, stride_;
  std::int32_t missing_;        // the missing code
  std::uint8_t missing_digit_;  // the same when it is a digit that is no genotype (3..9), else 0
  std::vector<Run> runs_;
  std::vector<std::size_t> kept_;  // file column (from 0) of each kept SNP
  bool all_kept_ = true;
  std::vector<float> values_;                // one line's values, all file columns
  std::vector<std::uint8_t> digits_;         // one line's digits, all file columns (with a mask)
  std::uint8_t* held_ = nullptr;             // digits of the rows held, kept SNP, a row every stride_
  std::unique_ptr<std::uint8_t[]> own_;      // their storage, unless they are held elsewhere
  std::int32_t capacity_ = kBlock;           // rows held before they are written
  bool holding_ = false;                     // all training rows held (while in the layout)
  std::unique_ptr<CodeCounts> counts_;       // their observed codes, while holding
  const Scaling* scaling_ = nullptr;         // testing rows: the training's scaling
  std::vector<CodeTable> tables_;            // the scaling of the codes, while it applies
  GenoMatrix* geno_ = nullptr;
  std::function<void()> acquire_;  // storage for geno_, when it has none
  std::int64_t ld_ = 0;
  std::int32_t first_ = 0, rows_ = 0;  // rows held: first_ .. first_ + rows_ - 1
};

// Reads the genotype values of the reader's line, checked against its entry in `line`, into row i
// of `geno`, keeping the masked-in columns.
void read_genotypes(Globalzarn& z, DataLine& line, const DataReader& in, GenoMatrix& geno, std::int32_t i) {
  const MoreValues codes[] = {{static_cast<std::size_t>(z.nsnpexternal), ValueType::Real}};
  line.read(in, codes, "nSnp in QuenrathSpec.txt");
  std::int32_t k = 0;
  for (std::int32_t col = 1; col <= z.nsnpexternal; ++col) {
    const float x = line.single(static_cast<std::size_t>(col) + 1);
    if (!genotype_or_missing(x, z.missinggenocode))
      in.fail("the genotype of SNP column " + std::to_string(col) + " is " +
              quoted_value(line.text(static_cast<std::size_t>(col) + 1)) +
              ", neither a genotype (0, 1 or 2) nor the missing code " + std::to_string(z.missinggenocode) +
              " (MissingGenoCode in QuenrathSpec.txt)");
    if (z.fixedsnp(col) == 1) geno(i, ++k) = x;
  }
}

bool observed(float x) { return x > -0.1f && x < 2.1f; }

// The observed genotypes of a column: how many, and their sum. When every observed value is 0, 1
// or 2, each partial sum is an integer below 2^24 and the sum in order is exact, so it is formed
// from counts, which take no order; otherwise the values are added in order.
__attribute__((target_clones("avx512f", "avx2", "default"))) ObservedSum observed_sum(const float* x,
                                                                                        std::int64_t n) {
  std::int32_t count = 0, ones = 0, twos = 0, others = 0;
#pragma omp simd reduction(+ : count, ones, twos, others)
  for (std::int64_t i = 0; i < n; ++i) {
    const float v = x[i];
    const std::int32_t seen = static_cast<std::int32_t>(v > -0.1f) & static_cast<std::int32_t>(v < 2.1f);
    const std::int32_t one = static_cast<std::int32_t>(v == 1.0f), two = static_cast<std::int32_t>(v == 2.0f);
    count += seen;
    ones += one;
    twos += two;
    others += seen & ~(static_cast<std::int32_t>(v == 0.0f) | one | two);
  }
  ObservedSum s;
  s.count = count;
  if (others == 0 && n < (std::int64_t{1} << 23)) {
    s.sum = static_cast<float>(ones + 2 * twos);
    return s;
  }
  for (std::int64_t i = 0; i < n; ++i)
    if (observed(x[i])) s.sum += x[i];
  return s;
}

// Missing genotypes (codes outside -0.1..2.1) become twop, then the column is centred on twop and,
// with `divide`, divided by `divisor`: element by element, the same operations as in separate
// passes.
__attribute__((target_clones("avx512f", "avx2", "default"))) void centre_column(float* x, std::int64_t n,
                                                                                 float twop, bool divide,
                                                                                 float divisor) {
  if (divide) {
#pragma omp simd
    for (std::int64_t i = 0; i < n; ++i) {
      const float v = x[i] < -0.1f || x[i] > 2.1f ? twop : x[i];
      x[i] = (v - twop) / divisor;
    }
  } else {
#pragma omp simd
    for (std::int64_t i = 0; i < n; ++i) {
      const float v = x[i] < -0.1f || x[i] > 2.1f ? twop : x[i];
      x[i] = v - twop;
    }
  }
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void divide_column(float* x, std::int64_t n,
                                                                                 float divisor) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) x[i] /= divisor;
}

// Each kept SNP's frequency (into z.allelefreq, with z.sum2pq) and scaling, from its observed
// training genotypes; the raw phenotypes' variance z.vary is known.
template <class Observed>
Scaling column_scaling(Globalzarn& z, Observed observed) {
  z.allelefreq.assign(1, z.nsnp, 0.0f);
  z.sum2pq = 0.0f;
  float t = 0.0f;
  Scaling s;
  s.divide = z.scalingopt == 2 || z.scalingopt == 3;
  s.twop.resize(static_cast<std::size_t>(z.nsnp));
  s.divisor.resize(static_cast<std::size_t>(z.nsnp));
  for (std::int32_t k = 1; k <= z.nsnp; ++k) {
    const auto j = static_cast<std::size_t>(k - 1);
    const ObservedSum o = observed(j);
    const float p = o.count > 0 ? 0.5f * o.sum / static_cast<float>(o.count) : 0.0f;
    z.allelefreq(k) = p;
    s.twop[j] = 2.0f * p;
    const float w = (1.0f - p) * 2.0f * p + 1e-5f;
    z.sum2pq += w;
    t += z.vary + 1e-5f;
    s.divisor[j] = !s.divide ? 1.0f : z.scalingopt == 2 ? std::sqrt(w) : std::sqrt(z.vary + 1e-5f);
  }
  if ((z.scalingopt == 4 || z.scalingopt == 5) && z.nsnp > 0) {
    s.by_overall = true;
    s.overall = std::sqrt((z.scalingopt == 4 ? z.sum2pq : t) / static_cast<float>(z.nsnp));
  }
  return s;
}

}  // namespace

void standardise_phenotypes(Globalzarn& z) {
  const Moments m = moment_r4(z.phen.span());
  if (!(m.var > 0.0f)) {
    const std::string file = in_dir(z, z.phenotrfile).string();
    const auto [lo, hi] = std::minmax_element(z.phen.begin(), z.phen.end());
    if (*lo == *hi)
      fail(file + ": the training phenotypes have no variance (all equal " + fmt::shortest(z.phen(1)) +
           "); they cannot be standardised");
    // Phenotypes that differ by so little that the square of their spread is below the smallest
    // single-precision number.
    fail(file + ": the training phenotypes vary too little for single precision (from " +
         fmt::shortest(*lo) + " to " + fmt::shortest(*hi) +
         ": their variance is below the smallest number it holds); give them in smaller units");
  }
  for (float& p : z.phen) p = (p - m.ave) / m.sdev;
  z.vary = m.var;
}

void scale_genotypes(Globalzarn& z) {
  const std::int64_t ntr = z.nanistr, nte = z.naniste;
  const Scaling s = column_scaling(z, [&](std::size_t k) {
    return observed_sum(z.genostr.column(static_cast<std::int64_t>(k) + 1).data(), ntr);
  });
  for (std::int32_t k = 1; k <= z.nsnp; ++k) {
    const auto j = static_cast<std::size_t>(k - 1);
    centre_column(z.genostr.column(k).data(), ntr, s.twop[j], s.divide, s.divisor[j]);
    if (nte > 0) centre_column(z.genoste.column(k).data(), nte, s.twop[j], s.divide, s.divisor[j]);
  }
  if (s.by_overall) {
    divide_column(z.genostr.data(), static_cast<std::int64_t>(z.genostr.size()), s.overall);
    divide_column(z.genoste.data(), static_cast<std::int64_t>(z.genoste.size()), s.overall);
  }
}

void write_allele_freq(const Globalzarn& z) {
  TextOut out(z.dir / "AlleleFreq.txt", TextOut::Mode::Atomic);
  // Each kept SNP by its column of the genotype files, the number "SnpSolutions.txt" gives it, so
  // that the two files join on their first column whatever the mask leaves out.
  for (std::int32_t k = 1; k <= z.nsnp; ++k) out.ld().ldi(z.snpposition(k)).ldr4(z.allelefreq(k)).nl();
  out.close();
}

namespace {

[[noreturn]] void out_of_memory(const Globalzarn& z) {
  const auto ntr = static_cast<std::uint64_t>(z.nanistr), nte = static_cast<std::uint64_t>(z.naniste);
  const auto nsnp = static_cast<std::uint64_t>(z.nsnp);
  const std::uint64_t bytes = (ntr + nte) * nsnp * sizeof(float) + (2 * ntr + nsnp) * sizeof(float) +
                              nte * (2 * sizeof(float) + sizeof(std::int64_t));
  fail("out of memory for the data: nAnisTraining = " + std::to_string(z.nanistr) + " and nAnisTest = " +
       std::to_string(z.naniste) + " individuals over " + std::to_string(z.nsnp) +
       " kept SNP (nSnp in QuenrathSpec.txt) ask for " + std::to_string(bytes) + " bytes");
}

void acquire_testing_matrix(Globalzarn& z) {
  try {
    z.genoste.assign_for_overwrite(1, z.naniste, 1, z.nsnp);
  } catch (const std::bad_alloc&) {
    out_of_memory(z);
  } catch (const std::length_error&) {
    out_of_memory(z);
  }
}

}  // namespace

void acquire_data_arrays(Globalzarn& z, bool testing) {
  try {
    z.genostr.assign_for_overwrite(1, z.nanistr, 1, z.nsnp);
    if (testing) z.genoste.assign_for_overwrite(1, z.naniste, 1, z.nsnp);
    z.genoteid.assign(1, z.naniste);
    z.phen.assign(1, z.nanistr);
    z.e.assign(1, z.nanistr);
    z.g.assign(1, z.nsnp);
    z.tbv.assign(1, z.naniste);
    z.ebv.assign(1, z.naniste);
  } catch (const std::bad_alloc&) {
    out_of_memory(z);
  } catch (const std::length_error&) {
    out_of_memory(z);
  }
}

void form_testing_matrix(Globalzarn& z) {
  if (z.testcodes.empty()) return;
  // The training matrix has served; the testing matrix takes its storage.
  auto storage = std::move(z.codestr.codes);
  z.codestr = CodeMatrix();
  z.genostr = GenoMatrix();
  try {
    z.codeste = code_matrix(z.testcodes.data(), static_cast<std::size_t>(z.nsnp), z.naniste,
                            static_cast<std::size_t>(z.nsnp), std::move(z.testtables), std::move(storage));
  } catch (const std::bad_alloc&) {
    out_of_memory(z);
  }
  z.testcodes = decltype(z.testcodes)();
  z.testtables = std::vector<float>();
}

namespace {

// The records of the four files after the counts are known to leave room for them: the arrays,
// the genotypes, phenotypes, testing ids and true breeding values, the phenotypes standardised
// and the genotypes scaled.
void read_records(Globalzarn& z, CountedFile& genotr, CountedFile& phentr, CountedFile& genote, CountedFile& tbvte) {
  z.snpposition.assign(1, z.nsnp);
  for (std::int32_t i = 1, k = 0; i <= z.nsnpexternal; ++i)
    if (z.fixedsnp(i) == 1) z.snpposition(++k) = i;
  const bool defer = z.defertesting;
  acquire_data_arrays(z, !defer);

  PlainGenotypes plain(z);
  // The training rows' codes are held in storage not in use yet: the testing matrix, or when that
  // is formed later, the storage that will hold the testing rows' codes until then.
  std::span<float> spare(z.genoste.data(), z.genoste.size());
  if (defer) {
    try {
      z.testcodes = decltype(z.testcodes)(static_cast<std::size_t>(std::max(z.nanistr, z.naniste)) *
                                              static_cast<std::size_t>(z.nsnp) + 64);
    } catch (const std::bad_alloc&) {
      out_of_memory(z);
    }
    spare = std::span<float>(reinterpret_cast<float*>(z.testcodes.data()), z.testcodes.size() / sizeof(float));
  }
  // Counts of 0, 1 and 2 give each sum exactly below 2^23 rows, as adding the values in order does.
  plain.start_training(z.genostr, z.nanistr < (1 << 23), spare);
  std::string genotype_id;
  DataLine values;
  for (std::int32_t i = 1; i <= z.nanistr; ++i) {
    const DataReader& line = genotr.next_line();
    if (!plain.read(line, i, nullptr, &genotype_id)) {
      read_genotypes(z, values, line, z.genostr, i);
      genotype_id = values.text(1);
    }
    genotr.give(genotype_id);
    const DataLine& phen = phentr.next_record();
    phentr.give(phen.text(1));
    check_same_individual(phentr.reader(), phen.text(1), genotype_id, genotr,
                          "the phenotypes must list the training individuals in the order of the training genotypes");
    z.phen(i) = bounded_real(phentr.reader(), phen, 2, "the phenotype");
  }
  genotr.expect_end();
  phentr.expect_end();
  // Scaling as the rows come needs the frequencies, and with scaling options 3 and 5 the phenotype
  // variance; phenotypes without variance are reported after every fault of the testing files, by
  // the way through whole columns.
  Scaling scaling;
  const bool scaled = plain.holding() && moment_r4(z.phen.span()).var > 0.0f;
  if (scaled) {
    standardise_phenotypes(z);
    scaling = column_scaling(z, [&plain](std::size_t k) { return plain.observed(k); });
    try {
      plain.put_held_codes(scaling, z.codestr);
    } catch (const std::bad_alloc&) {
      out_of_memory(z);
    }
    // Its storage was never touched: letting it go costs nothing.
    z.genostr = GenoMatrix();
  } else {
    plain.flush();
  }
  // Scaled testing rows in the simulator's layout can wait as codes for the testing matrix; any
  // other row is written to it as it comes.
  const bool keep = defer && scaled;
  if (defer && !scaled) acquire_testing_matrix(z);
  if (keep)
    plain.start_testing(z.genoste, &scaling, z.naniste, z.testcodes.data(), [&z] { acquire_testing_matrix(z); });
  else
    plain.start_testing(z.genoste, scaled ? &scaling : nullptr);
  for (std::int32_t i = 1; i <= z.naniste; ++i) {
    const DataReader& line = genote.next_line();
    if (!plain.read(line, i, &z.genoteid(i), nullptr)) {
      plain.acquire();
      read_genotypes(z, values, line, z.genoste, i);
      const auto id = parse_i64(values.text(1));
      if (!id)
        line.fail("value 1, " + quoted_value(values.text(1)) +
                  ", is not a whole number: a testing individual's id is one, as the true breeding values give it");
      z.genoteid(i) = *id;
      plain.scale_row(i);
    }
    genote.give(z.genoteid(i));
    const DataLine& tbv = tbvte.next_record();
    tbvte.give(tbv.integer(1));
    // The correlation pairs each true breeding value with the EBV of the same line of the testing
    // genotypes, so the two files must list the same individuals in the same order.
    check_same_individual(tbvte.reader(), std::to_string(tbv.integer(1)), std::to_string(z.genoteid(i)), genote,
                          "the true breeding values must list the testing individuals in the order of the testing "
                          "genotypes");
    z.tbv(i) = bounded_real(tbvte.reader(), tbv, 2, "the true breeding value");
  }
  if (keep && plain.kept()) {
    z.testtables = plain.table_values();
  } else {
    plain.flush();
    z.testcodes = decltype(z.testcodes)();
  }
  genote.expect_end();
  tbvte.expect_end();

  if (!scaled) {
    standardise_phenotypes(z);
    scale_genotypes(z);
  }
}

}  // namespace

void advise_pages(const Globalzarn& z) { vx::advise_huge_pages(z.markersolver != "Ridge"); }

void read_data(Globalzarn& z) {
  CountedFile genotr(DataFile::PredictionGenotypes, in_dir(z, z.genotrfile), "nAnisTraining", z.nanistr);
  CountedFile phentr(DataFile::PredictionPhenotypes, in_dir(z, z.phenotrfile), "nAnisTraining", z.nanistr);
  CountedFile genote(DataFile::PredictionGenotypes, in_dir(z, z.genotefile), "nAnisTest", z.naniste);
  CountedFile tbvte(DataFile::PredictionTrueValues, in_dir(z, z.tbvfile), "nAnisTest", z.naniste);
  const std::array<const CountedFile*, 4> files = {&genotr, &phentr, &genote, &tbvte};
  // A file with fewer or more records than the specification counts is found before any file is
  // sized by the count, when a file is too small to hold its count; otherwise the files are
  // counted once reading meets a fault. Counting takes a pass of its own over every file.
  const auto count_all = [&] {
    for (const CountedFile* f : files) f->check_count();
  };
  // A genotype record holds at least nSnp values, each of a character and a separator or the end
  // of its line; any other record at least one character and its end of line.
  const auto genotype_bytes = 2 * static_cast<std::uintmax_t>(std::max(z.nsnpexternal, 1));
  if (!genotr.may_hold(genotype_bytes) || !phentr.may_hold(2) || !genote.may_hold(genotype_bytes) ||
      !tbvte.may_hold(2))
    count_all();
  try {
    read_records(z, genotr, phentr, genote, tbvte);
  } catch (const Stop& fault) {
    // A count that another file does not bear out explains a fault met in this one (a record
    // missing from the genotypes pairs every later phenotype with the wrong individual), and is
    // reported instead. A fault of the file that is off its count itself is reported where it
    // begins (a header line is line 1, not the record past the count), the count said with it.
    const auto in_file = [&](const CountedFile& f) {
      return fault.text().starts_with("ERROR: " + f.reader().path().string() + ", line ");
    };
    const CountedFile* own = nullptr;
    for (const CountedFile* f : files)
      if (in_file(*f)) own = f;
    const auto own_count = own != nullptr ? own->count_fault() : std::nullopt;
    // A fault that is a count itself is one of the counts, reported in the order of the files.
    if (own == nullptr || (own_count && fault.text() == "ERROR: " + own->reader().path().string() + ", line " +
                                                           std::to_string(own_count->line) + ": " +
                                                           own_count->text + "\n")) {
      count_all();
      throw;
    }
    for (const CountedFile* f : files)
      if (f != own) f->check_count();
    if (own_count) {
      std::string text = fault.text();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      throw Stop(fault.kind(), fault.code(),
                 text + " (and line " + std::to_string(own_count->line) + ": " + own_count->text + ")\n");
    }
    throw;
  }
  // The results of an earlier run go before this run's first file takes its place (put aside by the
  // run's ledger, which puts them back should the run not end well): an earlier run's results are
  // never seen beside this run's allele frequencies.
  for (const char* name : kResultFiles) TextOut(z.dir / name).close();
  write_allele_freq(z);
}

}  // namespace vx::quenrath
