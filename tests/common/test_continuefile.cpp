// Continuing a whole-run file: where its kept records end, and the file cut there with new text
// after it. Offsets are worked out by hand from the bytes of each file; written files are read back
// byte for byte.
#include "common/continuefile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

// The text of the error a body stops with, or "(no stop)".
template <class F>
std::string stop_text(F body) {
  try {
    body();
  } catch (const vx::Stop& s) {
    return s.text();
  }
  return "(no stop)";
}

TEST(OffsetAfterRecords, HeaderLinesAndRowsCountedAsLines) {
  vxtest::TempDir dir("continue_offsets");
  struct Case {
    const char* name;
    std::string content;
    std::int64_t header;
    std::int64_t rows;
    std::uintmax_t want;
  };
  const std::string table = "head\nrow1\nrow22\nrow333\n";  // lines end at 5, 10, 16, 23
  const std::vector<Case> cases = {
      {"nothing kept", table, 0, 0, 0},
      {"the header only", table, 1, 0, 5},
      {"header and some rows", table, 1, 2, 16},
      {"every line", table, 1, 3, 23},
      {"no header", table, 0, 3, 16},
      {"rows of varying widths, blank lines included", "h\n\nab\n  \nabcdef\n", 1, 3, 9},
      {"CRLF lines: the carriage return is kept with its line", "h\r\nab\r\ncd\r\n", 1, 1, 7},
      {"CRLF, every line", "h\r\nab\r\ncd\r\n", 1, 2, 11},
      {"a last line without its end of line", "h\nab\ncd", 1, 2, 7},
  };
  for (const auto& c : cases) {
    dir.write("t.txt", c.content);
    EXPECT_EQ(vx::offset_after_records(dir.path() / "t.txt", c.header, c.rows, "the rows"), c.want) << c.name;
  }
}

TEST(OffsetAfterRecords, AShortFileNamesItselfWhatItHoldsAndWhatIsNeeded) {
  vxtest::TempDir dir("continue_short");
  dir.write("t.txt", "head\nrow1\nrow2\n");
  const fs::path file = dir.path() / "t.txt";
  struct Case {
    std::int64_t header;
    std::int64_t rows;
    std::string said;
  };
  const std::vector<Case> cases = {
      {1, 3, file.string() + " holds 2 rows after its header, but it must hold the rows of generations 1..2 (3 rows)"},
      {0, 4, file.string() + " holds 3 rows, but it must hold the rows of generations 1..2 (4 rows)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stop_text([&] { vx::offset_after_records(file, c.header, c.rows, "the rows of generations 1..2"); }),
              "ERROR: " + c.said + "\n");

  dir.write("empty.txt", "");
  EXPECT_EQ(stop_text([&] { vx::offset_after_records(dir.path() / "empty.txt", 1, 0, "the rows"); }),
            "ERROR: " + (dir.path() / "empty.txt").string() + " ends before its header line\n");
  const std::string missing = stop_text([&] { vx::offset_after_records(dir.path() / "none.txt", 0, 1, "the rows"); });
  EXPECT_NE(missing.find((dir.path() / "none.txt").string()), std::string::npos) << missing;
  EXPECT_FALSE(fs::exists(dir.path() / "none.txt"));
  // The file is left as it was.
  EXPECT_EQ(vxtest::bytes(file), "head\nrow1\nrow2\n");
}

// The file after continue_file has kept `keep` and received "new 1\nnew 2\n".
std::string continued(const fs::path& file, std::optional<std::uintmax_t> keep, vx::TextOut::Mode fresh) {
  vx::TextOut out = vx::continue_file(file, keep, fresh);
  out.a("new 1").nl().a("new 2").nl();
  out.close();
  return vxtest::bytes(file);
}

TEST(ContinueFile, KeepsItsFirstBytesAndAppendsAfterThem) {
  vxtest::TempDir dir("continue_append");
  const fs::path file = dir.path() / "t.txt";
  struct Case {
    const char* name;
    std::string before;
    std::int64_t header;
    std::int64_t rows;
    std::string after;
  };
  const std::string table = "head\nrow1\nrow22\nrow333\n";
  const std::vector<Case> cases = {
      {"the header only", table, 1, 0, "head\nnew 1\nnew 2\n"},
      {"some rows; the rest is gone", table, 1, 2, "head\nrow1\nrow22\nnew 1\nnew 2\n"},
      {"every row", table, 1, 3, table + "new 1\nnew 2\n"},
      {"CRLF lines stay as they are", "h\r\nab\r\ncd\r\n", 1, 1, "h\r\nab\r\nnew 1\nnew 2\n"},
      {"a kept last line without its end of line gets one", "h\nab\ncd", 1, 2, "h\nab\ncd\nnew 1\nnew 2\n"},
  };
  for (const auto& c : cases) {
    dir.write("t.txt", c.before);
    const auto keep = vx::offset_after_records(file, c.header, c.rows, "the rows");
    EXPECT_EQ(continued(file, keep, vx::TextOut::Mode::Replace), c.after) << c.name;
    // Read back line by line, as a later run does: the kept lines, then the new ones.
    vx::LineReader in(file);
    for (std::int64_t k = 1; k <= c.header + c.rows; ++k) ASSERT_TRUE(in.next()) << c.name;
    ASSERT_TRUE(in.next()) << c.name;
    EXPECT_EQ(in.line(), "new 1") << c.name;
    ASSERT_TRUE(in.next()) << c.name;
    EXPECT_EQ(in.line(), "new 2") << c.name;
    EXPECT_FALSE(in.next()) << c.name;
  }

  // Keeping zero bytes of an existing file empties it before the new text.
  dir.write("t.txt", table);
  EXPECT_EQ(continued(file, std::uintmax_t{0}, vx::TextOut::Mode::Replace), "new 1\nnew 2\n");
}

// A failure while the window's records are written (the file is not closed) leaves the file as it
// was kept: no record of the window, and a kept last line as it was.
TEST(ContinueFile, AFailureBeforeCloseCutsTheFileBackToItsKeptRecords) {
  vxtest::TempDir dir("continue_cut");
  const fs::path file = dir.path() / "t.txt";
  struct Case {
    const char* name;
    std::string before;
    std::int64_t rows;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"rows kept", "head\nrow1\nrow22\n", 1, "head\nrow1\n"},
      {"the header only", "head\nrow1\n", 0, "head\n"},
      {"a kept last line without its end of line", "head\nrow1", 1, "head\nrow1"},
  };
  for (const auto& c : cases) {
    dir.write("t.txt", c.before);
    const auto keep = vx::offset_after_records(file, 1, c.rows, "the rows");
    EXPECT_EQ(stop_text([&] {
                vx::TextOut out = vx::continue_file(file, keep);
                out.a("new 1").nl().a("new 2");
                vx::fail("a step failed");
              }),
              "ERROR: a step failed\n");
    EXPECT_EQ(vxtest::bytes(file), c.after) << c.name;
  }
}

TEST(ContinueFile, NothingKeptStartsTheFileAnewInTheFreshMode) {
  vxtest::TempDir dir("continue_fresh");
  for (const auto mode : {vx::TextOut::Mode::Replace, vx::TextOut::Mode::Atomic}) {
    const fs::path file = dir.path() / "t.txt";
    fs::remove(file);
    EXPECT_EQ(continued(file, std::nullopt, mode), "new 1\nnew 2\n");
    dir.write("t.txt", "old head\nold row\n");
    EXPECT_EQ(continued(file, std::nullopt, mode), "new 1\nnew 2\n");
  }
  // Only the written file is left: an atomic file's temporary is renamed over it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"t.txt"});
}

// The offset after n lines of a continued table, for tables of one line width and for tables whose
// widths vary (counted line by line), and the error of a short or missing file.
TEST(OffsetAfterLines, FixedAndVaryingWidths) {
  const auto dir = std::filesystem::temp_directory_path() / "vx_offset_after_lines";
  std::filesystem::create_directories(dir);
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
  };
  for (const auto& c : cases) {
    const auto file = dir / "t.txt";
    std::ofstream(file, std::ios::binary) << c.content;
    EXPECT_EQ(vx::offset_after_lines(file, c.n), c.want) << c.content << " n=" << c.n;
    if (c.n > 0) {
      vx::LineReader r(file, c.want, c.n);
      const bool more = r.next();
      EXPECT_EQ(more, c.want < c.content.size());
      if (more) {
        EXPECT_EQ(r.line_no(), c.n + 1);
      }
    }
  }
  std::ofstream(dir / "short.txt") << "h\nrow\n";
  EXPECT_THROW(vx::offset_after_lines(dir / "short.txt", 3), vx::Stop);
  EXPECT_THROW(vx::offset_after_lines(dir / "missing.txt", 1), vx::Stop);
  std::filesystem::remove_all(dir);
}

}  // namespace
