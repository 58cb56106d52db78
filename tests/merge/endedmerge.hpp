// A merge ended early, against the folder it found: the test of either merge, on its own runs.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "tests/faults/runs.hpp"

namespace vxtest {

// Makes `work` the folder of an earlier data set (a complete merge, `merged`, that the earlier
// merge left there), marked as the earlier one by a file of its own in each of its three folders
// and by a seed of its own, and set to merge again.
inline void lay_out_earlier_merge(const fs::path& merged, const fs::path& work) {
  fs::remove_all(work);
  fs::copy(merged, work, fs::copy_options::recursive);
  for (const char* folder : {"SimulatedData", "Chromosomes", "Selection"})
    write_text(work / folder / "EarlierDataSet.txt", "the earlier data set\n");
  write_text(work / "Seed.txt", "-5\n");
}

// A merge in `work` (laid out by `lay_out`) ended early at moments spread over the time it takes:
// by SIGTERM, SIGINT or SIGHUP to the program alone, or by SIGKILL to it and all it started and
// then the next start in the folder (one that stops at once for want of its settings). Whatever
// the moment, the folder is as it was, every byte, the seed files included, or (when the end came
// after the merge's) the whole merge; never a part of it.
inline void expect_ended_merge_leaves_earlier_or_whole(const fs::path& work, const std::function<void()>& lay_out) {
  const TempDir logs("ended_merge_logs");
  lay_out();
  const Folder before = snapshot(work);
  const auto start = std::chrono::steady_clock::now();
  const auto ran = run_program("vexmoor", work, logs.path());
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  const auto whole = files_under(work);
  ASSERT_NE(whole, before.files);
  int earlier = 0;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL})
    for (const double share : {0.0, 0.3, 0.6}) {
      SCOPED_TRACE(std::string(::strsignal(sig)) + " after " + std::to_string(share) + " of a merge");
      lay_out();
      int status = 0;
      {
        Started run("vexmoor", work, logs.path());
        std::this_thread::sleep_for(seconds * share);
        if (sig == SIGKILL)
          run.kill_all();
        else
          run.signal_alone(sig);
        status = run.wait();
      }
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        expect_same_files(files_under(work), whole);
        continue;
      }
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "wait status " << status;
      if (sig == SIGKILL) {
        fs::rename(work / "VexmoorSpec.txt", work / "spec.aside");
        const auto next = run_program("vexmoor", work, logs.path());
        fs::rename(work / "spec.aside", work / "VexmoorSpec.txt");
        EXPECT_EQ(next.result.exit_code, 1) << describe(next);
      }
      const auto now = files_under(work);
      if (now == whole) continue;
      ++earlier;
      expect_as_before(work, before);
    }
  // Under load a moment may come before the merge has changed anything, or after its end; one at
  // its start always finds the earlier data set.
  EXPECT_GT(earlier, 0) << "every end came after the merge's";
}

// A merge in `work` (laid out by `lay_out`) on a disk that fills while it builds its data set: it
// fails, and the folder is as it was, every byte.
inline void expect_merge_on_full_disk_leaves_folder(const fs::path& work, const std::function<void()>& lay_out) {
  if (const auto refused = small_disk_refused()) GTEST_SKIP() << *refused;
  const TempDir logs("full_merge_logs");
  lay_out();
  const Folder before = snapshot(work);
  const auto r = run_on_small_disk("vexmoor", work, logs.path(), footprint(work) / 4);
  EXPECT_TRUE(r.result.started && r.result.signal == 0 && r.result.exit_code != 0) << describe(r);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << describe(r);
  expect_as_before(work, before);
}

}  // namespace vxtest
