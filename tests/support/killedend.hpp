// A run's end killed at points spread over it, in a process of its own, and the folder looked at
// after each kill as the next run finds it: for the tests that a kill at any moment leaves the
// earlier run or the whole run, never a part of one beside the other.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace vxtest {

using FolderState = std::map<std::string, std::string>;

// How many kills found the earlier run and how many the whole run.
struct KillsFound {
  int before = 0, whole = 0;
};

// `lay_out` makes the folder as the run finds it; `run(ready)` is the run, which calls `ready()`
// where its end begins; `put_right` does what the next run does first (carry out the ledger, sweep
// the folder); `state` reads the folder. The run is done once as it is (its end timed, what it leaves
// is the whole run), then `kills` + 1 times in a child process killed (SIGKILL) at points spread
// evenly over its end, the first before the end begins. Every kill must find the folder as `lay_out`
// made it or as the whole run left it; a failure names what differs from both.
inline KillsFound kill_across_the_end(const std::function<void()>& lay_out,
                                      const std::function<void(const std::function<void()>&)>& run,
                                      const std::function<void()>& put_right, const std::function<FolderState()>& state,
                                      int kills = 40) {
  KillsFound found;
  lay_out();
  const FolderState before = state();
  auto started = std::chrono::steady_clock::now();
  run([&] { started = std::chrono::steady_clock::now(); });
  const auto end_takes = std::chrono::steady_clock::now() - started;
  const FolderState whole = state();
  EXPECT_NE(whole, before) << "the run changed nothing";
  for (int k = 0; k <= kills; ++k) {
    SCOPED_TRACE("killed after " + std::to_string(k) + "/" + std::to_string(kills) + " of the run's end");
    lay_out();
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) {
      ADD_FAILURE() << "no pipe";
      return found;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
      ADD_FAILURE() << "no process";
      return found;
    }
    if (pid == 0) {
      try {
        run([&] {
          char c = 1;
          if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
        });
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    // The first kill comes before the end begins.
    if (k > 0) {
      EXPECT_EQ(::write(go[1], &c, 1), 1);
    }
    std::this_thread::sleep_for(end_takes * k / kills);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));

    put_right();
    const FolderState now = state();
    if (now == before) {
      ++found.before;
    } else if (now == whole) {
      ++found.whole;
    } else {
      std::string differ;
      for (const auto* side : {&before, &whole})
        for (const auto& [name, text] : *side)
          if (!now.contains(name) || now.at(name) != text) differ += " " + name;
      for (const auto& [name, text] : now)
        if (!before.contains(name) && !whole.contains(name)) differ += " +" + name;
      ADD_FAILURE() << "neither the earlier run nor the whole run; differs in:" << differ.substr(0, 2000);
    }
  }
  EXPECT_GT(found.before, 0);
  EXPECT_EQ(found.before + found.whole, kills + 1);
  return found;
}

}  // namespace vxtest
