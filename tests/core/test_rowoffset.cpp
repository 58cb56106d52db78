// Where the kept rows of a continued file end: reckoned from the width of its rows and checked at
// that place, or counted line by line when the rows are not of that width. Every offset is worked
// out by hand from the bytes of the file, and is also the one that counting the lines gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/continuefile.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"
#include "vexmoor/core/coderows.hpp"

namespace {

// A row of three codes as the writers lay it out: 20 + 6 bytes and the line end.
std::string row(std::int64_t id) {
  std::string r = std::to_string(id);
  r.insert(0, 20 - r.size(), ' ');
  return r + " 0 1 2\n";
}

// The offset after n lines of a table whose lines after the first share one width (the width
// measured from the file), for tables of one width and for tables whose widths vary.
TEST(OffsetAfterRows, MeasuredWidthFixedAndVarying) {
  vxtest::TempDir dir("row_offsets");
  struct Case {
    std::string content;
    std::int64_t n;
    std::uintmax_t want;
  };
  const std::vector<Case> cases = {
      {"header line\nrow1\nrow2\nrow3\n", 0, 0},
      {"header line\nrow1\nrow2\nrow3\n", 1, 12},
      {"header line\nrow1\nrow2\nrow3\n", 3, 22},
      {"header line\nrow1\nrow2\nrow3\n", 4, 27},
      {"h\nrow1\nlonger row2\nr3\nrow4\n", 4, 22},
      {"h\nab\nabcdefgh\nab\nab\n", 4, 17},
      {"h\r\nab\r\nab\r\n", 3, 11},
      {"h\nab\nab", 3, 7},
      // Two short lines as wide as one row end where the third line would: they are two lines.
      {"h\nabcd\na\nbc\nabcd\n", 3, 9},
  };
  const auto file = dir.path() / "t.txt";
  for (const auto& c : cases) {
    dir.write("t.txt", c.content);
    EXPECT_EQ(vx::core::offset_after_rows(file, 0, c.n, vx::core::kMeasuredWidth, -1, "the lines"), c.want)
        << c.content << " n=" << c.n;
    if (c.n > 0) {
      EXPECT_EQ(vx::offset_after_records(file, 0, c.n, "the lines"), c.want) << c.content;
      vx::LineReader r(file, c.want, c.n);
      const bool more = r.next();
      EXPECT_EQ(more, c.want < c.content.size());
      if (more) {
        EXPECT_EQ(r.line_no(), c.n + 1);
      }
    }
  }
  dir.write("short.txt", "h\nrow\n");
  vxtest::expect_stop([&] { vx::core::offset_after_rows(dir.path() / "short.txt", 0, 3, vx::core::kMeasuredWidth, -1, "the lines of cycles 1..2"); },
                      {.text_contains = {"short.txt", "the lines of cycles 1..2"}});
  vxtest::expect_stop([&] { vx::core::offset_after_rows(dir.path() / "missing.txt", 0, 1, vx::core::kMeasuredWidth, -1, "the lines"); },
                      {.text_contains = {"missing.txt"}});
  // Nothing to skip: no file is read.
  EXPECT_EQ(vx::core::offset_after_rows(dir.path() / "missing.txt", 0, 0, vx::core::kMeasuredWidth, -1, "the lines"), 0U);
}

// Rows of a given width after a header: the first row, the last row, and rows whose widths differ
// from the given one, so that the reckoned place is not where the rows end.
TEST(OffsetAfterRows, GivenWidthFirstRowLastRowAndRowsOfOtherWidths) {
  vxtest::TempDir dir("row_offsets");
  const std::uintmax_t w = 27;
  const std::string title = "title line\n";  // 11 bytes
  const std::string fixed = title + row(1) + row(2) + row(3) + row(4);
  // Row 2 two bytes narrower (25) and row 3 two bytes wider (29): together two rows wide.
  const std::string uneven = title + row(1) + row(2).substr(0, 24) + "\n" + row(3).substr(0, 26) + " 1\n" + row(4);
  // Two lines of 10 and 17 bytes, as wide as one row.
  const std::string split = title + row(1) + std::string(6, ' ') + "2 1\n" + std::string(11, ' ') + "3 0 1\n";
  // Rows of 24 bytes ending in a carriage return and a line feed.
  const std::string crlf = "t\r\n" + row(1).substr(0, 22) + "\r\n" + row(2).substr(0, 22) + "\r\n";
  struct Case {
    const char* name;
    std::string content;
    std::uintmax_t width;
    std::int64_t header, rows, last;
    std::uintmax_t want;
  };
  const std::vector<Case> cases = {
      {"the header only", fixed, w, 1, 0, -1, 11},
      {"the first row", fixed, w, 1, 1, 1, 11 + w},
      {"the last row", fixed, w, 1, 4, 4, 11 + 4 * w},
      {"an id other than the one expected", fixed, w, 1, 2, 7, 11 + 2 * w},
      {"no header, the first row", row(1) + row(2), w, 0, 1, 1, w},
      {"no header, every row, the id not checked", row(1) + row(2), w, 0, 2, -1, 2 * w},
      {"a narrower row before the reckoned place", uneven, w, 1, 2, 2, 11 + w + 25},
      {"rows of other widths that end at the reckoned place", uneven, w, 1, 3, 3, 11 + 3 * w},
      {"two lines as wide as one row at the reckoned place", split, w, 1, 2, 2, 11 + w + 10},
      {"CRLF rows", crlf, 24, 1, 2, 2, 3 + 2 * 24},
  };
  const auto file = dir.path() / "t.txt";
  for (const auto& c : cases) {
    dir.write("t.txt", c.content);
    EXPECT_EQ(vx::core::offset_after_rows(file, c.header, c.rows, c.width, c.last, "the rows"), c.want) << c.name;
    EXPECT_EQ(vx::offset_after_records(file, c.header, c.rows, "the rows"), c.want) << c.name;
  }
}

TEST(OffsetAfterRows, AMissingOrShortFileStopsNamingWhatItMustHold) {
  vxtest::TempDir dir("row_offsets");
  const auto file = dir.path() / "Chip1Phase.txt";
  vxtest::expect_stop([&] { vx::core::offset_after_rows(file, 0, 2, 27, 2, "the rows of generations 1..2"); },
                      {.text_contains = {"Chip1Phase.txt is missing", "the rows of generations 1..2"}});
  dir.write("Chip1Phase.txt.gz", "compressed");
  vxtest::expect_stop([&] { vx::core::offset_after_rows(file, 0, 2, 27, 2, "the rows"); },
                      {.text_contains = {"decompress", "Chip1Phase.txt.gz"}});
  dir.write("Chip1Phase.txt", row(1));
  vxtest::expect_stop([&] { vx::core::offset_after_rows(file, 0, 2, 27, 2, "the rows of generations 1..2"); },
                      {.text_contains = {"holds 1 rows", "the rows of generations 1..2 (2 rows)"}});
}

}  // namespace
