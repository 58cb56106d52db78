#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/expect_stop.hpp"

namespace fs = std::filesystem;
using namespace vx;

namespace {

std::vector<std::string> items(std::string_view line) {
  Fields f(line, "x", 1);
  std::vector<std::string> out;
  std::string v;
  for (;;) {
    const auto it = f.next(v);
    if (it == Fields::Item::End) break;
    out.push_back(it == Fields::Item::Null ? "<null>" : v);
  }
  return out;
}

TEST(Fields, FreeFormSeparatorsNullsSlashAndQuotes) {
  struct Case {
    const char* line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"a , b,c", {"a", "b", "c"}},
      {"a,,b", {"a", "<null>", "b"}},
      {",a", {"<null>", "a"}},
      {"a,,,b", {"a", "<null>", "<null>", "b"}},
      {"1 2 / 3", {"1", "2"}},
      {"'x y',\"it''s\"", {"x y", "it''s"}},
      {"'it''s'", {"it's"}},
      {"   ", {}},
      {"", {}},
      {"Key,", {"Key"}},
  };
  for (const auto& c : cases) EXPECT_EQ(items(c.line), c.want) << c.line;
}

TEST(Fields, NumbersAndTheirErrorsNameFileLineAndValue) {
  Fields f("12 -3.5d2 x", "data.txt", 7);
  EXPECT_EQ(f.i64("id"), 12);
  EXPECT_EQ(f.f64("value"), -350.0);
  EXPECT_EQ(vxtest::expect_stop([&] { f.f64("weight"); }).text(),
            "ERROR: data.txt, line 7: weight: 'x' is not a number\n");
  Fields g("", "data.txt", 8);
  EXPECT_THROW(g.i64("id"), Stop);
}

TEST(ParseNumbers, AcceptedAndRefusedSpellings) {
  EXPECT_EQ(parse_i64("+5"), 5);
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(parse_i64("9223372036854775808"));
  EXPECT_FALSE(parse_i64("5.0"));
  EXPECT_FALSE(parse_i64("5x"));
  EXPECT_FALSE(parse_i64(""));
  EXPECT_EQ(parse_f64("1."), 1.0);
  EXPECT_EQ(parse_f64(".5"), 0.5);
  EXPECT_EQ(parse_f64("1E+05"), 1e5);
  EXPECT_EQ(parse_f64("2D-1"), 0.2);
  EXPECT_EQ(parse_f64("+3"), 3.0);
  for (const char* bad : {"nan", "inf", "Infinity", "0x10", "1e", ".", "-", "1.2.3", "1e5x"})
    EXPECT_FALSE(parse_f64(bad)) << bad;
}

TEST(LineReader, StripsCarriageReturnsAndReadsLongAndUnterminatedLines) {
  const auto dir = fs::temp_directory_path() / ("vx_textin_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto p = dir / "in.txt";
  std::string longline(3'000'000, 'x');
  fsx::write_file_atomic(p, "a b\r\n\r\n" + longline + "\nlast");
  LineReader r(p);
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.line(), "a b");
  ASSERT_TRUE(r.next());
  EXPECT_TRUE(r.blank());
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.line().size(), longline.size());
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.line(), "last");
  EXPECT_EQ(r.line_no(), 4);
  EXPECT_FALSE(r.next());
}

TEST(LineReader, OffsetEndsAfterTheCurrentLineAcrossBufferRefills) {
  const auto dir = fs::temp_directory_path() / ("vx_textin_off_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto p = dir / "in.txt";
  const std::string longline(3'000'000, 'y');
  const std::string text = "ab\r\n\n" + longline + "\nlast";
  fsx::write_file_atomic(p, text);
  LineReader r(p);
  EXPECT_EQ(r.offset(), 0u);
  const std::uintmax_t want[] = {4, 5, 5 + longline.size() + 1, text.size()};
  for (const auto w : want) {
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.offset(), w) << r.line_no();
  }
  EXPECT_FALSE(r.next());
  EXPECT_EQ(r.offset(), text.size());
  fs::remove_all(dir);
}

TEST(LineReader, NextRecordPassesOverBlankLinesAndNamesWhatIsMissing) {
  const auto dir = fs::temp_directory_path() / ("vx_textin_rec_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto p = dir / "records.txt";
  fsx::write_file_atomic(p, "1\n\n  \t\n2\n\n");
  LineReader r(p);
  r.next_record("the first row");
  EXPECT_EQ(r.line(), "1");
  r.next_record("the second row");
  EXPECT_EQ(r.line(), "2");
  EXPECT_EQ(r.line_no(), 4);
  EXPECT_EQ(vxtest::expect_stop([&] { r.next_record("the third row"); }).text(),
            "ERROR: " + p.string() + ": the file ends before the third row\n");
}

TEST(LineReader, MissingFileIsAnErrorAndCreatesNothing) {
  const auto p = fs::temp_directory_path() / "vx_surely_missing_file.txt";
  vxtest::expect_stop([&] { LineReader r(p); }, {.text_contains = {p.string()}});
  EXPECT_FALSE(fs::exists(p));
}

}  // namespace
