/*
 * Checks the helpers that take a text's first word, fit a string to a fixed width and count a
 * file's data lines, using small inputs whose edge cases pin down each rule.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/fsutil.hpp"
#include "vexmoor/core/words.hpp"
#include "tests/support/scratch.hpp"

namespace fs = std::filesystem;
using namespace vx::core;

namespace {

TEST(Words, ParsestringwindowsTakesTheLowerCasedFirstWord) {
  struct Case {
    std::string in, want;
  };
  // A blank ends the word, so a leading one leaves it empty, while a tab or carriage return stays
  // part of it; the UTF-8 bytes of an accented capital are not lowered.
  const Case cases[] = {
      {"Gamma Normal", "gamma"}, {"YES", "yes"}, {" yes", ""}, {"Yes\t", "yes\t"},
      {"No\r", "no\r"},          {"", ""},       {"   ", ""}, {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_string_windows(c.in), c.want) << c.in;
  EXPECT_FALSE(word_is("Yes\r", "yes"));
  EXPECT_TRUE(word_is("Internal 3", "internal"));
  EXPECT_FALSE(word_is("Internally", "internal"));
}

TEST(Words, TlcCutsOrPadsTo512) {
  const auto t = tlc("Chromosome1 A");
  EXPECT_EQ(t.size(), 512u);
  EXPECT_EQ(t.substr(0, 13), "chromosome1 a");
  // The input has 13 characters, so positions 13 to 511 must all be blanks.
  EXPECT_EQ(t.find_first_not_of(' ', 13), std::string::npos);
  EXPECT_EQ(tlc(std::string(600, 'Q')), std::string(512, 'q'));
}

TEST(Words, CountlinesCountsLinesThatHoldData) {
  const vxtest::TempDir tmp{"words"};
  const auto& dir = tmp.path();
  struct Case {
    std::string content;
    std::int64_t want;
  };
  // A line of blanks, tabs or a carriage return holds no data, but a lone comma or slash counts.
  const Case cases[] = {
      {"", 0},
      {"  \n\t\n\r\n", 0},
      {"1\n2\n\n\n3 4 5\n", 3},
      {",\n/\n0\n", 3},
      {"header\n1 2 3\n", 2},
      {"'a\nb'\nc\n", 2},  // a quoted value spanning two lines counts once
      {"x\n'open\n", 1},   // a quote still open at the end does not count
      {"1\n2", 2},         // last line without its end of line
  };
  for (const auto& c : cases) {
    vx::fsx::write_file_atomic(dir / "f.txt", c.content);
    EXPECT_EQ(count_lines(dir / "f.txt"), c.want) << c.content;
  }
}

}  // namespace
