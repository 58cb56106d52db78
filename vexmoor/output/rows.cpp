#include "vexmoor/output/rows.hpp"

#include <fstream>
#include <optional>
#include <system_error>

#include "common/stop.hpp"
#include "common/textout.hpp"

namespace vx::output {

namespace fs = std::filesystem;

namespace {

// The first blank-separated item of a row, as an integer.
std::optional<std::int64_t> first_item(std::string_view row) {
  row = trim(row);
  const auto end = row.find_first_of(" \t,");
  return parse_i64(row.substr(0, end));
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
  if (!fs::exists(file)) {
    fs::path zipped = file;
    zipped += ".gz";
    fail(file.string() + " is missing; it must hold " + std::string(what) +
         (fs::exists(zipped) ? " (an earlier run compressed it: decompress " + zipped.string() + " first)" : ""));
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) fail("cannot read the size of " + file.string() + ": " + ec.message());

  LineReader in(file);
  std::uintmax_t header_bytes = 0;
  for (std::int64_t k = 1; k <= header_lines; ++k) {
    if (!in.next()) fail(file.string() + " ends before its header line");
    header_bytes = in.offset();
  }
  if (nrows == 0) return header_bytes;
  const std::uintmax_t guess = header_bytes + static_cast<std::uintmax_t>(nrows) * rowbytes;
  if (rowbytes > 0 && guess <= size && boundary_holds(file, header_bytes, guess, rowbytes, last_first_item))
    return guess;

  for (std::int64_t k = 1; k <= nrows; ++k) {
    if (!in.next())
      fail(file.string() + " holds " + std::to_string(k - 1) + " rows after its header, but it must hold " +
           std::string(what) + " (" + std::to_string(nrows) + " rows)");
  }
  return in.offset();
}

void next_row(LineReader& in, std::string_view what) {
  while (in.next()) {
    if (!in.blank()) return;
  }
  fail(in.path().string() + ": the file ends before " + std::string(what));
}

void parse_code_row(std::string_view line, std::span<std::int8_t> out, int maxcode, const std::string& file,
                    std::int64_t line_no) {
  const std::size_t n = out.size();
  // The layout every writer of these rows uses: read it directly.
  if (line.size() == 20 + 2 * n && first_item(line.substr(0, 20))) {
    const char top = static_cast<char>('0' + maxcode);
    std::size_t k = 0;
    for (; k < n; ++k) {
      const char blank = line[20 + 2 * k];
      const char digit = line[21 + 2 * k];
      if (blank != ' ' || digit < '0' || digit > top) break;
      out[k] = static_cast<std::int8_t>(digit - '0');
    }
    if (k == n) return;
  }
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

CodeRow::CodeRow(std::int64_t n) : buf_(static_cast<std::size_t>(20 + 2 * n), ' ') {}

void CodeRow::put_id(std::int64_t id) {
  scratch_.clear();
  if (!fmt::put_i(scratch_, id, 20)) fail("individual id " + std::to_string(id) + " does not fit 20 columns");
  buf_.replace(0, 20, scratch_);
}

std::string_view CodeRow::phase(std::int64_t id, const std::int8_t* codes) {
  put_id(id);
  char* p = buf_.data() + 21;
  const std::size_t n = (buf_.size() - 20) / 2;
  for (std::size_t k = 0; k < n; ++k) p[2 * k] = static_cast<char>('0' + codes[k]);
  return buf_;
}

std::string_view CodeRow::genotype(std::int64_t id, const std::int8_t* a, const std::int8_t* b) {
  put_id(id);
  char* p = buf_.data() + 21;
  const std::size_t n = (buf_.size() - 20) / 2;
  for (std::size_t k = 0; k < n; ++k) p[2 * k] = static_cast<char>('0' + a[k] + b[k]);
  return buf_;
}

}  // namespace vx::output
