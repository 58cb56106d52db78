// The test helper that expects a stop: it passes the wanted stop back and names whatever else it got.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/stop.hpp"
#include "tests/support/expect_stop.hpp"

namespace {

using vxtest::expect_stop;

TEST(ExpectStop, GivesBackTheWantedStop) {
  // The wanted text is matched by pieces: "generation 2" is found inside the second line, which
  // begins with "for".
  const vx::Stop s = expect_stop([] { vx::stop_code(110023, {"ERROR: Not enough sires", "for generation 2"}); },
                                 {.kind = vx::StopKind::Code, .code = 110023, .text_contains = {"sires", "generation 2"}});
  EXPECT_EQ(s.kind(), vx::StopKind::Code);
  EXPECT_EQ(s.code(), 110023);
  // Each string given to stop_code becomes a line with a blank before it and a newline after it.
  EXPECT_EQ(s.text(), " ERROR: Not enough sires\n for generation 2\n");
  // Nothing wanted: any stop will do.
  EXPECT_EQ(expect_stop([] { vx::fail("bad file"); }).text(), "ERROR: bad file\n");
}

TEST(ExpectStop, NamesWhatCameInsteadOfAStop) {
  // EXPECT_NONFATAL_FAILURE passes only on exactly one non-fatal failure whose message holds the
  // text, so the helper must report once and without a fatal failure.
  EXPECT_NONFATAL_FAILURE(expect_stop([] {}), "expected a vx::Stop, but nothing was thrown");
  EXPECT_NONFATAL_FAILURE(expect_stop([] { throw std::runtime_error("disk full"); }),
                          "expected a vx::Stop, but a std::exception was thrown: disk full");
  EXPECT_NONFATAL_FAILURE(expect_stop([] { throw 7; }),
                          "expected a vx::Stop, but something that is not a std::exception was thrown");
}

TEST(ExpectStop, NamesEachMismatchAndShowsTheStop) {
  EXPECT_NONFATAL_FAILURE(expect_stop([] { vx::fail("bad file"); }, {.kind = vx::StopKind::Code}),
                          "expected a stop of kind Code, but got: kind Error, code 0, text \"ERROR: bad file\n\"");
  EXPECT_NONFATAL_FAILURE(expect_stop([] { vx::stop_code(110014); }, {.code = 110023}),
                          "expected stop code 110023, but got: kind Code, code 110014, text \"\"");
  // "no dams" is found, so only "sires" is named; a second failure would break the outer check.
  EXPECT_NONFATAL_FAILURE(expect_stop([] { vx::stop_plain({"no dams"}); }, {.text_contains = {"no dams", "sires"}}),
                          "expected the stop's text to contain \"sires\", but got: kind Plain, code 0, text \" no dams\n\"");
}

TEST(ExpectStop, GivesAnEmptyErrorStopBackWhenThereWasNone) {
  // All three parts start out different from the empty Error stop, so the checks below fail if
  // nothing is assigned.
  vx::Stop s(vx::StopKind::Code, 1, "x");
  EXPECT_NONFATAL_FAILURE(s = expect_stop([] {}), "nothing was thrown");
  EXPECT_EQ(s.kind(), vx::StopKind::Error);
  EXPECT_EQ(s.code(), 0);
  EXPECT_EQ(s.text(), "");
}

TEST(ExpectStop, ReportsAtTheCallersLine) {
  testing::TestPartResultArray results;
  int line = 0;
  {
    testing::ScopedFakeTestPartResultReporter reporter(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                       &results);
    // Keep this directly above the call: __LINE__ + 1 has to be the line of expect_stop.
    line = __LINE__ + 1;
    expect_stop([] {});
  }
  // The fake reporter ended with its block, so these checks reach the real one. An empty array
  // must end the test here, since asking it for result 0 aborts the program.
  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(results.GetTestPartResult(0).line_number(), line);
  EXPECT_NE(std::string(results.GetTestPartResult(0).file_name()).find("test_expect_stop.cpp"), std::string::npos);
}

}  // namespace
