#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "common/textin.hpp"
#include "tests/support/marked.hpp"
#include "tests/support/scratch.hpp"

namespace fs = std::filesystem;
using namespace vx;
using namespace std::chrono_literals;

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

// Standard input is empty, the redirect paths are taken in the program's folder, and a folder that
// cannot be entered or a redirect that cannot be opened leaves the program not started, with the
// program, the folder and the reason named.
TEST(Process, InputIsEmptyAndAFailedSetUpIsNamed) {
  const vxtest::TempDir tmp{"proc_setup"};
  const auto& dir = tmp.path();
  const auto r = run_process("/bin/sh", {"-c", "if read x; then echo got; else echo none; fi"}, dir,
                             {.stdout_path = "out.txt", .stderr_path = {}, .stderr_to_stdout = true});
  EXPECT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(read_file(dir / "out.txt"), "none\n");

  struct Case {
    fs::path workdir;
    Redirect redirect;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {dir / "absent", {}, "No such file or directory"},
      {dir, {.stdout_path = "no/such/out.txt", .stderr_path = {}}, "No such file or directory"},
      {dir, {.stdout_path = {}, .stderr_path = "no/such/err.txt"}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto bad = run_process("/bin/true", {}, c.workdir, c.redirect);
    EXPECT_FALSE(bad.started) << c.workdir;
    EXPECT_NE(bad.error.find("/bin/true in " + c.workdir.string() + ": " + c.reason), std::string::npos) << bad.error;
  }
}

// A failed program's own word on why is kept as its messages pass: its last line that says it is an
// error (ours begin "ERROR: ", which is left out; others "Error: " in any case), else its last line
// that holds something; its standard output counts where it goes with the messages. The messages
// reach their file whole all the same.
TEST(Process, AFailedProgramsOwnWordOnWhyIsKept) {
  const vxtest::TempDir tmp{"proc_said"};
  const auto& dir = tmp.path();
  struct Case {
    const char* what;
    std::string script;
    bool merged;  // standard error goes with standard output
    std::string said, failure;
    std::string ended = {};  // of a program that ended well: what a caller that finds its results short adds
  };
  const Case cases[] = {
      {"our last error, a later line after it",
       "echo 'ERROR: an earlier complaint' >&2; echo 'ERROR: the cause' >&2; echo 'a last word' >&2; exit 3", false,
       "the cause", "exit status 3: the cause"},
      {"another program's error, then its advice",
       "echo 'Error: std::bad_alloc' >&2; echo \"Try 'scrm --help' for more information.\" >&2; exit 1", false,
       "Error: std::bad_alloc", "exit status 1: Error: std::bad_alloc"},
      {"no error line: the last line, blanks and a control character tamed",
       "printf '  what():  std::bad_alloc \\001 \\n\\n' >&2; kill -ABRT $$", false, "what():  std::bad_alloc",
       "killed by signal " + std::to_string(SIGABRT) + " (" + ::strsignal(SIGABRT) + "): what():  std::bad_alloc"},
      {"standard output with the messages", "echo 'ERROR: said on standard output'; echo progress; exit 2", true,
       "said on standard output", "exit status 2: said on standard output"},
      {"a last line without its end of line", "printf 'Error: cut short' >&2; exit 4", false, "Error: cut short",
       "exit status 4: Error: cut short"},
      {"ended well", "echo 'ERROR: not a failure' >&2", false, "not a failure", "",
       "it exited with status 0, saying 'not a failure'"},
      {"ended well without a word", "true", false, "", "", "it exited with status 0 and said nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Redirect redirect = c.merged ? Redirect{.stdout_path = "log.txt", .stderr_path = {}, .stderr_to_stdout = true}
                                       : Redirect{.stdout_path = "out.txt", .stderr_path = "log.txt"};
    const auto r = run_process("/bin/sh", {"-c", c.script}, dir, redirect);
    EXPECT_EQ(r.said, c.said);
    EXPECT_EQ(r.failure(), c.failure);
    if (r.ok()) {
      EXPECT_EQ(r.ended_well(), c.ended);
    }
    EXPECT_EQ(r.lost, "");
    // The same bytes as the script run by the shell into the file itself.
    run_process("/bin/sh", {"-c", "exec > log2.txt 2>&1; " + c.script}, dir);
    EXPECT_EQ(read_file(dir / "log.txt"), read_file(dir / "log2.txt"));
  }
}

// A message file that cannot be written is a failure, naming the file and the reason, and the
// program's own word on why it failed is at hand all the same; the program itself runs to its end.
// Checked output that cannot be written ends the program at once: a program that does not check
// its writes would end well with its output cut short, or write on for ever.
TEST(Process, AWriteOfWhatAProgramPrintsThatFailsIsNamed) {
  const vxtest::TempDir tmp{"proc_lost"};
  const auto& dir = tmp.path();
  const std::string full = "cannot write /dev/full: No space left on device";
  struct Case {
    const char* what;
    std::string script;
    Redirect redirect;
    std::string said, failure;
    bool stopped;
    int signal;
  };
  const Case cases[] = {
      {"messages, the program fails", "echo 'ERROR: the cause' >&2; touch ran_on; exit 2",
       {.stdout_path = {}, .stderr_path = "/dev/full"}, "the cause", "exit status 2: the cause; " + full, false, 0},
      {"messages with the output, the program ends well", "echo fine; touch ran_on",
       {.stdout_path = "/dev/full", .stderr_path = {}, .stderr_to_stdout = true}, "fine", full, false, 0},
      {"checked output of an endless writer", "exec yes",
       {.stdout_path = "/dev/full", .stderr_path = "err.txt", .check_output = true}, "", full, true, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "ran_on");
    const auto r = run_process("/bin/sh", {"-c", c.script}, dir, c.redirect);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.lost, full);
    EXPECT_EQ(r.said, c.said);
    EXPECT_EQ(r.failure(), c.failure);
    EXPECT_EQ(r.stopped, c.stopped);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(fs::exists(dir / "ran_on"), !c.stopped);
  }
  // Checked output that can be written passes through byte for byte.
  const auto r = run_process("/bin/sh", {"-c", "seq 1 200000; echo done >&2"}, dir,
                             {.stdout_path = "seq.txt", .stderr_path = "err.txt", .check_output = true});
  EXPECT_TRUE(r.ok()) << r.failure();
  std::string want;
  for (int k = 1; k <= 200000; ++k) want += std::to_string(k) + "\n";
  EXPECT_EQ(read_file(dir / "seq.txt"), want);
  EXPECT_EQ(read_file(dir / "err.txt"), "done\n");
}

// Starting a program leaves this process's memory as it was: writing it again afterwards takes no
// page faults (after a fork every page would be copy-on-write and fault once on its next write).
TEST(Process, StartingAProgramLeavesThisProcesssMemoryWritableWithoutFaults) {
  const std::size_t bytes = std::size_t{64} << 20;
  std::vector<char> memory(bytes, 1);
  const auto faults = [] {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
  };
  const auto r = run_process("/bin/true", {}, fs::temp_directory_path());
  EXPECT_TRUE(r.ok()) << r.describe();
  const long before = faults();
  for (std::size_t i = 0; i < bytes; i += 4096) memory[i] = 2;
  const long taken = faults() - before;
  // 64 MiB is 16,384 pages of 4 KiB: a handful of faults is the test's own bookkeeping.
  EXPECT_LT(taken, 256) << "page faults on rewriting memory after a program was started";
}

// Settings given for the program replace this process's own of the same name (once, not twice);
// the rest of the environment passes on unchanged.
TEST(Process, GivenSettingsReplaceTheirNamesInTheEnvironment) {
  const vxtest::TempDir tmp{"proc_env"};
  const auto& dir = tmp.path();
  ::setenv("VX_PROC_A", "old", 1);
  ::setenv("VX_PROC_AB", "kept", 1);
  Redirect redirect{.stdout_path = "out.txt", .stderr_path = {}};
  redirect.environment = {"VX_PROC_A=new", "VX_PROC_C=c"};
  const auto r = run_process("/bin/sh", {"-c", "echo \"$VX_PROC_A|$VX_PROC_AB|$VX_PROC_C\"; env | grep -c '^VX_PROC_A='"},
                             dir, redirect);
  ::unsetenv("VX_PROC_A");
  ::unsetenv("VX_PROC_AB");
  EXPECT_TRUE(r.ok()) << r.describe();
  EXPECT_EQ(read_file(dir / "out.txt"), "new|kept|c\n1\n");
}

// A program asked to have the screen gets this process's standard output as descriptor 3, named in
// its environment, while its own output goes to its log; one not asked gets neither, whatever
// this process was given itself.
TEST(Process, TheScreenIsDescriptorThreeOnlyForAProgramThatAsksForIt) {
  const vxtest::TempDir tmp{"proc_screen"};
  const auto& dir = tmp.path();
  ::setenv("VX_SCREEN_FD", "3", 1);
  const std::string script = "echo \"log [$VX_SCREEN_FD]\"; if [ -n \"$VX_SCREEN_FD\" ]; then echo screen >&3; fi";
  for (const bool screen : {true, false}) {
    SCOPED_TRACE(screen);
    testing::internal::CaptureStdout();
    const auto r = run_process("/bin/sh", {"-c", script}, dir,
                               {.stdout_path = "log.txt", .stderr_path = {}, .screen_fd = screen});
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r.ok()) << r.describe();
    EXPECT_EQ(shown, screen ? "screen\n" : "");
    EXPECT_EQ(read_file(dir / "log.txt"), screen ? "log [3]\n" : "log []\n");
  }
  ::unsetenv("VX_SCREEN_FD");
}

// Runs `body` in a process of its own, as a program would run it; its id.
template <class Body>
pid_t in_own_process(Body body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A program ends with the process that started it, however that ends (SIGKILL too): a program left
// running would go on writing in the folder of a run that was killed.
TEST(Process, AProgramEndsWithTheProcessThatStartedIt) {
  const vxtest::ProcessMark mark("proc_ends");
  const pid_t starter = in_own_process([] { run_process("/bin/sleep", {"60"}, fs::temp_directory_path()); });
  ASSERT_TRUE(mark.wait_for("sleep", 10s)) << "the program never ran";
  ::kill(starter, SIGKILL);
  wait_status(starter);
  EXPECT_EQ(mark.alive_after(10s), std::vector<std::string>{});
}

// Work run watched ends, with the programs it started, whatever ends the process that watches it.
// An ending signal (SIGTERM, SIGINT, SIGHUP) received there ends the work at once; the watcher
// then puts back what the work changed, says why on standard error, and ends by the signal. A
// SIGKILL leaves nothing to answer it: the work and its programs end all the same, and nothing is
// put back (the next run does that).
TEST(Process, WatchedWorkAndItsProgramsEndWithTheWatcher) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(::strsignal(sig));
    const vxtest::TempDir tmp{"proc_watched"};
    const vxtest::ProcessMark mark("proc_watched");
    const fs::path put_back = tmp.path() / "put back", said = tmp.path() / "stderr.txt";
    const pid_t watcher = in_own_process([&] {
      const int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      const int status = run_watched(
          [] { return run_process("/bin/sleep", {"60"}, fs::temp_directory_path()).ok() ? 0 : 3; },
          [&] { std::ofstream(put_back) << "done\n"; });
      ::_exit(status);
    });
    ASSERT_TRUE(mark.wait_for("sleep", 10s)) << "the program never ran";
    ::kill(watcher, sig);
    const int status = wait_status(watcher);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(mark.alive_after(10s), std::vector<std::string>{});
    EXPECT_EQ(fs::exists(put_back), sig != SIGKILL);
    if (sig != SIGKILL) {
      EXPECT_EQ(read_file(said), "ERROR: the run was ended by signal " + std::to_string(sig) + " (" +
                                     ::strsignal(sig) + "), and the programs it started with it\n");
    }
  }
}

// Work that ends on its own, well or not, gives its exit status unchanged, and nothing is put
// back: the work's own failure has done that. Work that a signal ends (an abort, a kill of its own)
// is answered as a signal to the watcher is, and the watcher exits with 128 + the signal.
TEST(Process, WatchedWorkThatEndsOnItsOwnGivesItsStatus) {
  struct Case {
    const char* name;
    std::function<int()> work;
    int status;
    bool put_back;
  };
  const Case cases[] = {
      {"success", [] { return 0; }, 0, false},
      {"failure", [] { return 3; }, 3, false},
      {"killed", [] { return ::raise(SIGKILL); }, 128 + SIGKILL, true},
      {"aborted", [] { return ::raise(SIGABRT); }, 128 + SIGABRT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vxtest::TempDir tmp{"proc_watched_own"};
    const fs::path put_back = tmp.path() / "put back";
    const pid_t watcher = in_own_process([&] {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::_exit(run_watched(c.work, [&] { std::ofstream(put_back) << "done\n"; }));
    });
    const int status = wait_status(watcher);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
    EXPECT_EQ(fs::exists(put_back), c.put_back);
  }
}

}  // namespace
