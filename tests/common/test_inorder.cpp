#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/inorder.hpp"
#include "common/stop.hpp"

namespace {

// Piece k prints two lines and takes longer the smaller k is, so that on several threads the later
// pieces finish first; the screen and the calls after each piece keep the pieces' order.
TEST(RunInOrder, ScreenAndAfterFollowThePiecesOrderWhateverFinishesFirst) {
  constexpr std::size_t n = 12;
  std::string expected;
  for (std::size_t k = 0; k < n; ++k)
    expected += " piece " + std::to_string(k) + "\nafter " + std::to_string(k) + " done\n";
  for (const int threads : {1, 4, 32}) {
    std::vector<int> done(n, 0);
    std::vector<std::size_t> order;
    testing::internal::CaptureStdout();
    vx::run_in_order(
        n, threads,
        [&](std::size_t k) {
          vx::say("piece " + std::to_string(k));
          std::this_thread::sleep_for(std::chrono::milliseconds(2 * (n - k)));
          done[k] = 1;
        },
        [&](std::size_t k) {
          order.push_back(k);
          vx::say_exact("after " + std::to_string(k) + (done[k] ? " done" : " not done"));
        });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << threads << " threads";
    ASSERT_EQ(order.size(), n);
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(order[k], k);
  }
}

// The first piece that fails ends the whole as one after the other would: the lines of the pieces
// before it and its own are printed, its exception comes out, no later piece's line or `after`
// shows, no piece is still running when the call returns, and every later piece that had begun is
// handed back (and no other).
TEST(RunInOrder, TheFirstFailureEndsTheWholeAfterTheLinesBeforeIt) {
  for (const int threads : {1, 3, 8}) {
    std::atomic<int> running = 0;
    std::vector<std::size_t> afters, abandoned;
    std::vector<std::atomic<bool>> begun(10);
    testing::internal::CaptureStdout();
    try {
      vx::run_in_order(
          10, threads,
          [&](std::size_t k) {
            begun[k] = true;
            ++running;
            vx::say("piece " + std::to_string(k));
            std::this_thread::sleep_for(std::chrono::milliseconds(k == 3 ? 20 : 1));
            --running;
            if (k == 3 || k == 6) vx::fail("piece " + std::to_string(k) + " failed");
          },
          [&](std::size_t k) { afters.push_back(k); }, [&](std::size_t k) { abandoned.push_back(k); });
      ADD_FAILURE() << "no failure came out";
    } catch (const vx::Stop& s) {
      EXPECT_EQ(s.text(), "ERROR: piece 3 failed\n") << threads << " threads";
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " piece 0\n piece 1\n piece 2\n piece 3\n") << threads;
    EXPECT_EQ(afters, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(running.load(), 0);
    std::vector<std::size_t> later;
    for (std::size_t k = 4; k < 10; ++k)
      if (begun[k]) later.push_back(k);
    EXPECT_EQ(abandoned, later) << threads << " threads";
    if (threads == 1) {
      EXPECT_TRUE(later.empty());
    }
  }
}

TEST(RunInOrder, UsableCpusFollowsTheAffinityMask) {
  cpu_set_t old;
  ASSERT_EQ(::sched_getaffinity(0, sizeof old, &old), 0);
  EXPECT_EQ(vx::usable_cpus(), CPU_COUNT(&old));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &old)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(vx::usable_cpus(), 1);
  ::sched_setaffinity(0, sizeof old, &old);
}

}  // namespace
