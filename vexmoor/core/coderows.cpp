#include "vexmoor/core/coderows.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <immintrin.h>
#include <optional>
#include <system_error>

#include "common/continuefile.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"

namespace vx::core {

namespace fs = std::filesystem;

static_assert(std::endian::native == std::endian::little, "codes are read and written as 16-bit blank-digit pairs");

namespace {

// Codes per block of the row readers and writers: a loop of fixed length over non-overlapping
// buffers, which the compiler turns into vector instructions.
constexpr std::size_t block = 16;

// One block of " c" fields into codes; false when a field is not a blank and a digit 0..maxcode.
bool parse_block(const char* __restrict p, std::int8_t* __restrict out, unsigned maxcode) {
  unsigned bad = 0;
  for (std::size_t j = 0; j < block; ++j) {
    std::uint16_t v;
    std::memcpy(&v, p + 2 * j, 2);  // little-endian: the blank in the low byte, the digit in the high
    const unsigned d = static_cast<unsigned>(v >> 8) - '0';
    bad |= static_cast<unsigned>((v & 0xFF) != ' ') | static_cast<unsigned>(d > maxcode);
    out[j] = static_cast<std::int8_t>(d);
  }
  return bad == 0;
}

// One block of codes, or of the sums of two haplotypes' codes, as " c" fields.
void format_block(char* __restrict p, const std::int8_t* __restrict a, const std::int8_t* __restrict b) {
  for (std::size_t j = 0; j < block; ++j) {
    const auto v = static_cast<std::uint16_t>(0x3020 + ((a[j] + b[j]) << 8));
    std::memcpy(p + 2 * j, &v, 2);
  }
}

// Codes as text, four " c" fields to a 64-bit word (little-endian: each blank in the low byte of
// its 16-bit lane).
constexpr std::uint64_t kBlanks = 0x0020002000200020ULL;
constexpr std::uint64_t kZeros = 0x3020302030203020ULL;  // " 0" four times
constexpr std::uint64_t kBlankBytes = 0x00FF00FF00FF00FFULL;
constexpr std::uint64_t kDigitLow7 = 0x7F007F007F007F00ULL;
constexpr std::uint64_t kDigitTop = 0x8000800080008000ULL;
static_assert((kZeros & kBlankBytes) == kBlanks);

// True when p[0..2n-1] are n fields of a blank and a digit 0..maxcode. A word at a time: after
// taking " 0" away, every blank byte must be 0 and every digit byte at most maxcode, which adding
// 0x7F - maxcode to its low seven bits shows in its top bit. With Copy, each word read is also
// stored at the same place of `copy`, so that a row is checked and copied in one pass.
template <bool Copy>
bool codes_in_layout(const char* p, std::size_t n, unsigned maxcode, char* copy = nullptr) {
  const std::uint64_t over = (0x7FULL - maxcode) * 0x0100010001000100ULL;
  std::uint64_t bad = 0;
  std::size_t k = 0;
  // Sixteen fields at a time in the processor's vector registers (the same test on four words),
  // then a word at a time: the pass runs at the speed the row is read from memory.
  using Words = std::uint64_t __attribute__((vector_size(32)));
  Words vbad = {0, 0, 0, 0};
  for (; k + 16 <= n; k += 16) {
    Words v;
    std::memcpy(&v, p + 2 * k, sizeof v);
    if constexpr (Copy) std::memcpy(copy + 2 * k, &v, sizeof v);
    const Words x = v ^ kZeros;
    vbad |= (x & kBlankBytes) | ((((x & kDigitLow7) + over) | x) & kDigitTop);
  }
  bad = vbad[0] | vbad[1] | vbad[2] | vbad[3];
  for (; k + 4 <= n; k += 4) {
    std::uint64_t v;
    std::memcpy(&v, p + 2 * k, 8);
    if constexpr (Copy) std::memcpy(copy + 2 * k, &v, 8);
    const std::uint64_t x = v ^ kZeros;
    bad |= (x & kBlankBytes) | ((((x & kDigitLow7) + over) | x) & kDigitTop);
  }
  for (; k < n; ++k) {
    const char* f = p + 2 * k;
    if constexpr (Copy) std::memcpy(copy + 2 * k, f, 2);
    bad |= static_cast<std::uint64_t>(f[0] != ' ' || f[1] < '0' || f[1] > static_cast<char>('0' + maxcode));
  }
  return bad == 0;
}

// The first blank-separated item of a row, as an integer.
std::optional<std::int64_t> first_item(std::string_view row) {
  std::string_view first;
  Fields(row, {}, 0, Separators::Blanks).next(first);
  return parse_i64(first);
}

// The fixed-width guess: true when the row ending just before `offset` is a whole row of
// `rowbytes` bytes that starts where the header ends (or after another line) and carries the
// expected first item.
bool boundary_holds(const fs::path& file, std::uintmax_t header_bytes, std::uintmax_t offset, std::uintmax_t rowbytes,
                    std::int64_t last_first_item) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const bool starts_after_line = offset - rowbytes > header_bytes;
  const std::uintmax_t from = offset - rowbytes - (starts_after_line ? 1 : 0);
  std::string bytes(static_cast<std::size_t>(offset - from), '\0');
  in.seekg(static_cast<std::streamoff>(from));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  if (bytes.back() != '\n') return false;
  if (starts_after_line && bytes.front() != '\n') return false;
  std::string_view row(bytes);
  row.remove_suffix(1);
  if (starts_after_line) row.remove_prefix(1);
  if (row.find('\n') != std::string_view::npos) return false;
  if (last_first_item < 0) return true;
  const auto id = first_item(row);
  return id && *id == last_first_item;
}

}  // namespace

std::uintmax_t offset_after_rows(const fs::path& file, std::int64_t header_lines, std::int64_t nrows,
                                 std::uintmax_t rowbytes, std::int64_t last_first_item, std::string_view what) {
  const bool measured = rowbytes == kMeasuredWidth;
  if (measured && header_lines + nrows <= 0) return 0;
  if (!fs::exists(file)) {
    fs::path zipped = file;
    zipped += ".gz";
    fail(file.string() + " is missing; it must hold " + std::string(what) +
         (fs::exists(zipped) ? " (an earlier run compressed it: decompress " + zipped.string() + " first)" : ""));
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) fail("cannot read the size of " + file.string() + ": " + ec.message());

  const std::uintmax_t header_bytes = offset_after_records(file, header_lines, 0, what);
  if (nrows == 0) return header_bytes;
  // Where the rows of one width start, how wide they are and how many of them are skipped.
  std::uintmax_t start = header_bytes, width = rowbytes;
  std::int64_t alike = nrows;
  if (measured) {
    LineReader in(file, header_bytes, header_lines);
    width = 0;
    if (in.next()) {
      start = in.offset();
      if (nrows == 1) return start;
      if (in.next()) width = in.offset() - start;
    }
    alike = nrows - 1;
  }
  const std::uintmax_t guess = start + static_cast<std::uintmax_t>(alike) * width;
  if (width > 0 && guess <= size && boundary_holds(file, start, guess, width, last_first_item)) return guess;
  return offset_after_records(file, header_lines, nrows, what);
}

void next_row(LineReader& in, std::string_view what) {
  while (in.next()) {
    if (!in.blank()) return;
  }
  fail(in.path().string() + ": the file ends before " + std::string(what));
}

bool parse_code_row_in_layout(std::string_view line, std::span<std::int8_t> out, int maxcode) {
  const std::size_t n = out.size();
  if (line.size() != 20 + 2 * n || !first_item(line.substr(0, 20))) return false;
  const char* p = line.data() + 20;
  bool ok = true;
  std::size_t k = 0;
  const auto top_code = static_cast<unsigned>(maxcode);
  for (; k + block <= n && ok; k += block, p += 2 * block) ok = parse_block(p, out.data() + k, top_code);
  const char top = static_cast<char>('0' + maxcode);
  for (; k < n && ok; ++k, p += 2) {
    ok = p[0] == ' ' && p[1] >= '0' && p[1] <= top;
    out[k] = static_cast<std::int8_t>(p[1] - '0');
  }
  return ok;
}

void parse_code_row(std::string_view line, std::span<std::int8_t> out, int maxcode, const std::string& file,
                    std::int64_t line_no) {
  const std::size_t n = out.size();
  // The layout every writer of these rows uses: read it directly, a block of codes at a time.
  if (parse_code_row_in_layout(line, out, maxcode)) return;
  // Any other free-form spacing.
  Fields f(line, file, line_no);
  f.i64("individual id");
  for (std::size_t k = 0; k < n; ++k) {
    const std::int64_t v = f.i64("code " + std::to_string(k + 1));
    if (v < 0 || v > maxcode)
      f.fail("code " + std::to_string(k + 1) + " is " + std::to_string(v) + ", not 0.." + std::to_string(maxcode));
    out[k] = static_cast<std::int8_t>(v);
  }
  if (!f.at_end()) f.fail("the row holds more than " + std::to_string(n) + " codes");
}

std::string_view code_row_text(std::string_view line, std::size_t n, int maxcode, std::string& scratch,
                               const std::string& file, std::int64_t line_no) {
  if (line.size() == 20 + 2 * n && codes_in_layout<false>(line.data() + 20, n, static_cast<unsigned>(maxcode)) &&
      first_item(line.substr(0, 20)))
    return line.substr(20);
  std::vector<std::int8_t> codes(n);
  parse_code_row(line, codes, maxcode, file, line_no);
  scratch.resize(2 * n);
  for (std::size_t k = 0; k < n; ++k) {
    scratch[2 * k] = ' ';
    scratch[2 * k + 1] = static_cast<char>('0' + codes[k]);
  }
  return scratch;
}

CodeRow::CodeRow(std::int64_t n) : buf_(static_cast<std::size_t>(20 + 2 * n), ' '), zeros_(block, 0) {}

void CodeRow::put_id(std::int64_t id) {
  scratch_.clear();
  if (!fmt::put_i(scratch_, id, 20)) fail("individual id " + std::to_string(id) + " does not fit 20 columns");
  buf_.replace(0, 20, scratch_);
}

std::string_view CodeRow::phase(std::int64_t id, const std::int8_t* codes) {
  return format(id, codes, nullptr);
}

std::string_view CodeRow::genotype(std::int64_t id, const std::int8_t* a, const std::int8_t* b) {
  return format(id, a, b);
}

std::string_view CodeRow::format(std::int64_t id, const std::int8_t* a, const std::int8_t* b) {
  put_id(id);
  char* p = buf_.data() + 20;
  const std::size_t n = (buf_.size() - 20) / 2;
  std::size_t k = 0;
  for (; k + block <= n; k += block, p += 2 * block) format_block(p, a + k, b ? b + k : zeros_.data());
  for (; k < n; ++k, p += 2) p[1] = static_cast<char>('0' + a[k] + (b ? b[k] : 0));
  return buf_;
}

bool fields_in_layout(std::string_view fields, int maxcode) {
  return fields.size() % 2 == 0 && codes_in_layout<false>(fields.data(), fields.size() / 2, static_cast<unsigned>(maxcode));
}

bool copy_code_row(std::string_view line, std::size_t n, int maxcode, char* out) {
  return line.size() == 20 + 2 * n && codes_in_layout<true>(line.data() + 20, n, static_cast<unsigned>(maxcode), out) &&
         line.substr(0, 20).find('\n') == std::string_view::npos && first_item(line.substr(0, 20));
}

void put_code_row_text(std::string_view line, std::size_t n, int maxcode, std::string& scratch, const std::string& file,
                       std::int64_t line_no, char* out) {
  if (copy_code_row(line, n, maxcode, out)) return;
  const std::string_view text = code_row_text(line, n, maxcode, scratch, file, line_no);
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
}

namespace {

// The fields of the eight loci of one byte of a bit row, by the byte.
struct FieldTable {
  char text[256][16];
  constexpr FieldTable() : text() {
    for (int b = 0; b < 256; ++b)
      for (int j = 0; j < 8; ++j) {
        text[b][2 * j] = ' ';
        text[b][2 * j + 1] = static_cast<char>('0' + ((b >> j) & 1));
      }
  }
};
constexpr FieldTable kFieldTable;

// The allele bits of eight fields (16 bytes): each field's digit is '0' or '1', so its lowest bit
// is the allele; the four digits of a word, 16 bits apart, are gathered into four adjacent bits
// by one multiplication (their products land on distinct bits, so nothing carries).
std::uint64_t eight_alleles(const char* p) {
  constexpr std::uint64_t digits = 0x0001000100010001ULL;
  constexpr std::uint64_t gather = (std::uint64_t{1} << 45) | (std::uint64_t{1} << 30) | (std::uint64_t{1} << 15) | 1;
  std::uint64_t lo, hi;
  std::memcpy(&lo, p, 8);
  std::memcpy(&hi, p + 8, 8);
  lo = (((lo >> 8) & digits) * gather) >> 45 & 0xF;
  hi = (((hi >> 8) & digits) * gather) >> 45 & 0xF;
  return lo | hi << 4;
}

unsigned byte_at(const std::uint64_t* bits, std::size_t b) {
  return static_cast<unsigned>(bits[b / 8] >> (8 * (b % 8)) & 0xFF);
}

// The fields of the `sets` rows at `bits` (one row: alleles; two: genotypes, their sums), eight
// loci at a time through the table; exactly 2n bytes.
void put_fields_by_table(const std::uint64_t* const* bits, int sets, std::size_t n, char* out) {
  const std::size_t whole = n / 8;
  for (std::size_t b = 0; b < whole + (n % 8 > 0 ? 1 : 0); ++b) {
    std::uint64_t lo, hi;
    std::memcpy(&lo, kFieldTable.text[byte_at(bits[0], b)], 8);
    std::memcpy(&hi, kFieldTable.text[byte_at(bits[0], b)] + 8, 8);
    if (sets == 2) {
      std::uint64_t lo2, hi2;
      std::memcpy(&lo2, kFieldTable.text[byte_at(bits[1], b)], 8);
      std::memcpy(&hi2, kFieldTable.text[byte_at(bits[1], b)] + 8, 8);
      lo += lo2 - kZeros;
      hi += hi2 - kZeros;
    }
    char field[16];
    std::memcpy(field, &lo, 8);
    std::memcpy(field + 8, &hi, 8);
    std::memcpy(out + 16 * b, field, b < whole ? 16 : 2 * (n % 8));
  }
}

// With 512-bit vectors a field is one 16-bit lane and a row's 32 loci are one lane mask: " 0" in
// every lane, then one added to the digit of the lanes whose bit is set. (Lambdas would not take
// the functions' instruction set, hence the plain loops.)
__attribute__((target("avx512f,avx512bw"))) void put_fields_512(const std::uint64_t* const* bits, int sets,
                                                                   std::size_t n, char* out) {
  const __m512i zeros = _mm512_set1_epi16(static_cast<short>(kZeros & 0xFFFF));
  const __m512i one = _mm512_set1_epi16(0x0100);
  // Whole vectors are stored as they stand; only the last, short one under a mask.
  for (std::size_t k = 0; k < n; k += 32) {
    __m512i v = _mm512_mask_add_epi16(zeros, static_cast<__mmask32>(bits[0][k / 64] >> (k % 64)), zeros, one);
    if (sets == 2) v = _mm512_mask_add_epi16(v, static_cast<__mmask32>(bits[1][k / 64] >> (k % 64)), v, one);
    if (k + 32 <= n) {
      _mm512_storeu_si512(out + 2 * k, v);
    } else {
      _mm512_mask_storeu_epi16(out + 2 * k, static_cast<__mmask32>((std::uint64_t{1} << (n - k)) - 1), v);
    }
  }
}

// Each 16-bit lane whose digit is odd ('1') gives its bit; lanes past the row are not loaded.
__attribute__((target("avx512f,avx512bw"))) void pack_fields_512(const char* fields, std::size_t n,
                                                                    std::uint64_t* bits) {
  const __m512i one = _mm512_set1_epi16(0x0100);
  for (std::size_t k = 0; k < n; k += 64) {
    std::uint64_t w = 0;
    for (std::size_t h = 0; h < 2 && k + 32 * h < n; ++h) {
      const std::size_t at = k + 32 * h, lanes = std::min<std::size_t>(32, n - at);
      const __m512i v =
          _mm512_maskz_loadu_epi16(static_cast<__mmask32>((std::uint64_t{1} << lanes) - 1), fields + 2 * at);
      w |= std::uint64_t{_mm512_test_epi16_mask(v, one)} << (32 * h);
    }
    bits[k / 64] = w;
  }
}

// The words of " a" + " b" - " 0" from byte `from` on, eight bytes at a time, and the last fields
// one by one.
void add_code_words(const char* a, const char* b, std::size_t from, std::size_t bytes, char* out) {
  // " a" + " b" - " 0" is " c" with c = a + b, lane by lane: no byte carries into the next.
  std::size_t k = from;
  for (; k + 8 <= bytes; k += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, a + k, 8);
    std::memcpy(&v, b + k, 8);
    const std::uint64_t sum = u + v - kZeros;
    std::memcpy(out + k, &sum, 8);
  }
  for (; k < bytes; k += 2) {
    out[k] = ' ';
    out[k + 1] = static_cast<char>(a[k + 1] + b[k + 1] - '0');
  }
}

// The same sums byte by byte, 64 bytes at a time; returns the bytes done (a multiple of 64).
__attribute__((target("avx512f,avx512bw"))) std::size_t add_code_512(const char* a, const char* b, std::size_t bytes,
                                                                        char* out) {
  const __m512i zeros = _mm512_set1_epi64(static_cast<long long>(kZeros));
  std::size_t k = 0;
  for (; k + 64 <= bytes; k += 64) {
    const __m512i u = _mm512_loadu_si512(a + k), v = _mm512_loadu_si512(b + k);
    _mm512_storeu_si512(out + k, _mm512_sub_epi8(_mm512_add_epi8(u, v), zeros));
  }
  return k;
}

bool vectors_512() {
  static const bool yes = __builtin_cpu_supports("avx512bw");
  return yes;
}

void put_fields(const std::uint64_t* const* bits, int sets, std::size_t n, char* out, BitWay way) {
  if (way == BitWay::Best && vectors_512()) {
    put_fields_512(bits, sets, n, out);
  } else {
    put_fields_by_table(bits, sets, n, out);
  }
}

}  // namespace

void add_code_text(const char* a, const char* b, std::size_t bytes, char* out, BitWay way) {
  const std::size_t done = way == BitWay::Best && vectors_512() ? add_code_512(a, b, bytes, out) : 0;
  add_code_words(a, b, done, bytes, out);
}

void pack_allele_fields(const char* fields, std::size_t n, std::uint64_t* bits, BitWay way) {
  if (way == BitWay::Best && vectors_512()) {
    pack_fields_512(fields, n, bits);
    return;
  }
  std::size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    std::uint64_t w = 0;
    for (std::size_t j = 0; j < 8; ++j) w |= eight_alleles(fields + 2 * (k + 8 * j)) << (8 * j);
    bits[k / 64] = w;
  }
  if (k == n) return;
  std::uint64_t w = 0;
  for (std::size_t j = 0; k + j < n; ++j)
    w |= static_cast<std::uint64_t>(fields[2 * (k + j) + 1] & 1) << j;
  bits[k / 64] = w;
}

void put_allele_fields(const std::uint64_t* bits, std::size_t n, char* out, BitWay way) {
  const std::uint64_t* rows[] = {bits};
  put_fields(rows, 1, n, out, way);
}

void put_genotype_fields(const std::uint64_t* a, const std::uint64_t* b, std::size_t n, char* out, BitWay way) {
  const std::uint64_t* rows[] = {a, b};
  put_fields(rows, 2, n, out, way);
}

}  // namespace vx::core
