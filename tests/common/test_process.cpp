#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/process.hpp"
#include "common/textin.hpp"

namespace fs = std::filesystem;
using namespace vx;

namespace {

TEST(Process, RunsInFolderWithArgumentsVerbatimAndRedirectsOutput) {
  const auto dir = fs::temp_directory_path() / ("vx_proc_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // An argument with shell metacharacters reaches the program unchanged: no shell in between.
  const auto r = run_process("/bin/sh", {"-c", "pwd; printf '%s\\n' \"$0\"; echo err >&2; exit 3", "a;b $(x)"},
                             dir, {.stdout_path = "out.txt", .stderr_path = "err.txt"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(read_file(dir / "out.txt"), fs::canonical(dir).string() + "\na;b $(x)\n");
  EXPECT_EQ(read_file(dir / "err.txt"), "err\n");
}

TEST(Process, MissingProgramIsReportedNotStarted) {
  const auto r = run_process("/nonexistent/program", {}, fs::temp_directory_path());
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.describe().find("could not be started"), std::string::npos);
}

}  // namespace
