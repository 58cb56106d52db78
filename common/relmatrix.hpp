// The genomic relationship matrix as the relationship-matrix program writes it: one record per
// individual, a label (the individual's id) and then the n numbers of its row. Items are separated
// by blanks or commas; a record may run over several lines, and items after the n-th number on a
// record's last line are ignored. Read row by row, so a reader that needs only G·x holds O(n).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/textin.hpp"

namespace vx {

class RelMatrixReader {
 public:
  // A missing file is an error naming it; `n` is the number of records and of numbers in each.
  RelMatrixReader(const std::filesystem::path& path, std::int64_t n);

  // Reads the next record into `row` (n values) and its label; a file that ends early, or an item
  // that is not a number, is an error naming the file and line.
  void next(std::string& label, std::span<double> row);
  // After the n-th record: anything but blank lines left is an error (a matrix of another size).
  void finish();
  // The line the last record ended on, for messages.
  std::int64_t line_no() const { return in_.line_no(); }
  const std::filesystem::path& path() const { return in_.path(); }

 private:
  bool item(std::string_view& out);
  LineReader in_;
  std::int64_t n_;
  std::int64_t record_ = 0;
  std::string_view rest_;
};

}  // namespace vx
