#include <gtest/gtest.h>

#include "common/stop.hpp"

using namespace vx;

namespace {

TEST(Stop, ExitStatusOfNumberedStopsIsNeverZero) {
  struct Case {
    std::int64_t code;
    int status;
  };
  // 100033 and 120001 share their low byte; 256 would be 0 and becomes 1.
  const Case cases[] = {{11, 11}, {100000, 160}, {100033, 193}, {120001, 193}, {256, 1}, {1010, 242}};
  for (const auto& c : cases) {
    try {
      stop_code(c.code, {"message"});
    } catch (const Stop& s) {
      EXPECT_EQ(s.exit_status(), c.status) << c.code;
      EXPECT_EQ(s.text(), " message\n");
    }
  }
}

TEST(Stop, RunMainMapsKindsToStatuses) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_main([] { stop_code(100001, {"ERROR- something", "second"}); }), 161);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " ERROR- something\n second\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "STOP 100001\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_main([] { stop_success({"", "done"}); }), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " \n done\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_main([] { fail_at("f.txt", 3, "bad"); }), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: f.txt, line 3: bad\n");
}

// A value a message names: control characters, and characters that look like a blank or like nothing,
// shown as escapes, each one character of the 200 shown;
// a longer value is cut there and says its length; a character of several bytes is never cut in two.
TEST(Stop, AValueIsShownCutTo200CharactersWithItsControlCharactersVisible) {
  struct Case {
    std::string value, shown;
  };
  const std::string a200(200, 'a');
  const Case cases[] = {
      {"plain text", "plain text"},
      {std::string("a\0b", 3), "a\\0b"},
      {"\x01\x1f\x7f\x1b", "\\x01\\x1f\\x7f\\x1b"},
      {"tab\there\r\n", "tab\\there\\r\\n"},
      {a200, a200},
      {a200 + "b", a200 + "... (201 bytes in all)"},
      {std::string(1 << 20, 'x'), std::string(200, 'x') + "... (1048576 bytes in all)"},
      {std::string(199, 'a') + std::string(300, '\0'),
       std::string(199, 'a') + "\\0... (499 bytes in all)"},
      {std::string(199, 'a') + "\xc3\xa9z", std::string(199, 'a') + "\xc3\xa9... (202 bytes in all)"},
      // Characters a terminal shows as a blank or as nothing are shown by their code points; other
      // characters of several bytes as they are.
      {"2\xc2\xa0" "1", "2\\u00a01"},
      {"\xe2\x80\xaf\xe2\x80\x8b\xef\xbb\xbfOn\xe3\x80\x80\xc2\x85", "\\u202f\\u200b\\ufeffOn\\u3000\\u0085"},
      {"caf\xc3\xa9 \xe2\x82\xac \xc2\xa1", "caf\xc3\xa9 \xe2\x82\xac \xc2\xa1"},
      {std::string(199, 'a') + "\xc2\xa0\xc2\xa0", std::string(199, 'a') + "\\u00a0... (203 bytes in all)"},
      {"cut \xc2", "cut \xc2"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_value(c.value), c.shown) << c.shown;
  EXPECT_EQ(kShownMost, 200u);
}

TEST(Stop, AMessageQuotingANulByteIsWrittenWhole) {
  using namespace std::string_literals;
  // As a UTF-16 file's first line is quoted: what follows the NUL names the file and the line.
  const std::string quoted = "Line was unexpected: \xff\xfe#\0 \0T"s;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_main([&] { fail(quoted + ", in Spec.txt, line 1"); }), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: " + quoted + ", in Spec.txt, line 1\n");
  testing::internal::CaptureStdout();
  run_main([&] { stop_code(100001, {quoted, "second"}); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " " + quoted + "\n second\n");
}

}  // namespace
