#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "common/process.hpp"
#include "common/textin.hpp"
#include "tests/support/scratch.hpp"

namespace fs = std::filesystem;
using namespace vx;

namespace {

TEST(Process, RunsInFolderWithArgumentsVerbatimAndRedirectsOutput) {
  const vxtest::TempDir tmp{"proc"};
  const auto& dir = tmp.path();
  // An argument with shell metacharacters reaches the program unchanged: no shell in between.
  const auto r = run_process("/bin/sh", {"-c", "pwd; printf '%s\\n' \"$0\"; echo err >&2; exit 3", "a;b $(x)"},
                             dir, {.stdout_path = "out.txt", .stderr_path = "err.txt"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(read_file(dir / "out.txt"), fs::canonical(dir).string() + "\na;b $(x)\n");
  EXPECT_EQ(read_file(dir / "err.txt"), "err\n");
}

// This process may ignore SIGXFSZ (the programs do, to report a write past the file-size limit
// themselves); a program it starts still has the default action, which ends a writer that does
// not check its writes rather than leaving its file cut in silence.
TEST(Process, AStartedProgramHasTheDefaultActionForAFileTooLarge) {
  const vxtest::TempDir tmp{"proc_xfsz"};
  const auto& dir = tmp.path();
  const auto old = std::signal(SIGXFSZ, SIG_IGN);
  const auto r = run_process("/bin/sh", {"-c", "ulimit -f 1; exec head -c 4096 /dev/zero > big"}, dir,
                             {.stdout_path = {}, .stderr_path = "err.txt"});
  std::signal(SIGXFSZ, old);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.signal, SIGXFSZ) << r.describe();
  EXPECT_NE(r.describe().find("killed by signal " + std::to_string(SIGXFSZ) + " ("), std::string::npos)
      << r.describe();
}

TEST(Process, MissingProgramIsReportedNotStarted) {
  const auto r = run_process("/nonexistent/program", {}, fs::temp_directory_path());
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.describe().find("could not be started"), std::string::npos);
}

}  // namespace
