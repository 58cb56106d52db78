#include "common/relmatrix.hpp"

#include <charconv>

#include "common/stop.hpp"

namespace vx {

namespace {
bool separator(char c) { return c == ' ' || c == '\t' || c == ','; }
}  // namespace

RelMatrixReader::RelMatrixReader(const std::filesystem::path& path, std::int64_t n) : in_(path), n_(n) {}

// The next item of the current record, moving on to further lines as a record may; false at the
// end of the file.
bool RelMatrixReader::item(std::string_view& out) {
  for (;;) {
    std::size_t i = 0;
    while (i < rest_.size() && separator(rest_[i])) ++i;
    if (i < rest_.size()) {
      std::size_t j = i;
      while (j < rest_.size() && !separator(rest_[j])) ++j;
      out = rest_.substr(i, j - i);
      rest_.remove_prefix(j);
      return true;
    }
    if (!in_.next()) return false;
    rest_ = in_.line();
  }
}

void RelMatrixReader::next(std::string& label, std::span<double> row) {
  // Each record starts on a line of its own: what the last one left on its line is ignored.
  rest_ = {};
  std::string_view s;
  ++record_;
  if (!item(s))
    fail("the matrix " + in_.path().string() + " ends before record " + std::to_string(record_) + " of " +
         std::to_string(n_));
  label.assign(s);
  for (double& v : row) {
    if (!item(s)) in_.fail("the matrix ends inside the record of " + label);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
      const auto slow = parse_f64(s);  // D exponents and a leading plus sign
      if (!slow) in_.fail(quoted_value(s) + " in the record of " + label + " is not a number");
      v = *slow;
    }
  }
}

void RelMatrixReader::finish() {
  while (in_.next())
    if (!in_.blank()) in_.fail("the matrix holds more than " + std::to_string(n_) + " records");
}

}  // namespace vx
