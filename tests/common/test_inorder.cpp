#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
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

// Called while the caller's own lines are held, the pieces' lines join them in order instead of
// reaching the screen, and show_held then prints the whole once.
TEST(RunInOrder, LinesHeldByTheCallerStayHeldWithThePiecesLinesInOrder) {
  constexpr std::size_t n = 6;
  std::string expected = " before\n";
  for (std::size_t k = 0; k < n; ++k) expected += " piece " + std::to_string(k) + "\nafter " + std::to_string(k) + "\n";
  for (const int threads : {1, 4}) {
    std::string held;
    testing::internal::CaptureStdout();
    {
      const vx::HeldScreen outer(held);
      vx::say("before");
      vx::run_in_order(
          n, threads,
          [&](std::size_t k) {
            vx::say("piece " + std::to_string(k));
            std::this_thread::sleep_for(std::chrono::milliseconds(n - k));
          },
          [&](std::size_t k) { vx::say_exact("after " + std::to_string(k)); });
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << threads << " threads";
    EXPECT_EQ(held, expected) << threads << " threads";
    testing::internal::CaptureStdout();
    vx::show_held(held);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_TRUE(held.empty());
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

// Every piece runs exactly once whatever the thread count (more threads than pieces, one, none),
// and the pieces run on the calling thread alone when one thread is asked for.
TEST(RunPieces, EveryPieceRunsOnceOnAnyNumberOfThreads) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{300}}) {
    for (const int threads : {0, 1, 2, 3, 8, 33}) {
      std::vector<std::atomic<int>> runs(n);
      std::mutex m;
      std::set<std::thread::id> ids;
      vx::run_pieces(n, threads, [&](std::size_t k) {
        ++runs[k];
        std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
      });
      for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(runs[k].load(), 1) << n << " pieces, " << threads << " threads, piece " << k;
      if (threads <= 1 && n > 0) {
        EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
      }
    }
  }
}

// The ranges are consecutive and cover 0..total-1 once, in the shares worked out by hand.
TEST(RunPieces, RangesCoverTheWholeOnceInTheirShares) {
  using Ranges = std::set<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::size_t total, parts;
    Ranges expected;
  };
  const std::vector<Case> cases = {
      {10, 3, {{0, 3}, {3, 6}, {6, 10}}},
      {3, 3, {{0, 1}, {1, 2}, {2, 3}}},
      {2, 4, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},
      {7, 1, {{0, 7}}},
      {0, 2, {{0, 0}}},
  };
  for (const Case& c : cases) {
    std::mutex m;
    Ranges got;
    std::size_t calls = 0;
    vx::run_ranges(c.total, c.parts, 4, [&](std::size_t b, std::size_t e) {
      std::lock_guard lock(m);
      got.insert({b, e});
      ++calls;
    });
    EXPECT_EQ(got, c.expected) << c.total << " in " << c.parts;
    EXPECT_EQ(calls, c.parts) << c.total << " in " << c.parts;
  }
}

// Two pieces are under way at once when two threads are asked for: piece 0 waits for piece 1 to
// begin, which only another thread can do while piece 0 holds the caller.
TEST(RunPieces, PiecesRunSideBySide) {
  std::mutex m;
  std::condition_variable cv;
  bool second = false, timedout = false;
  vx::run_pieces(2, 2, [&](std::size_t k) {
    std::unique_lock lock(m);
    if (k == 1) {
      second = true;
      cv.notify_all();
    } else {
      timedout = !cv.wait_for(lock, std::chrono::seconds(20), [&] { return second; });
    }
  });
  EXPECT_FALSE(timedout);
}

// A failure in one piece comes out of the call; once it is seen no piece starts; every piece begun
// has ended by the return; the failure of the lowest failing piece is the one reported (pieces are
// taken in order, so piece 3 has always begun when piece 6 has). The pool serves the next call whole.
TEST(RunPieces, TheFailureOfALowestPieceReachesTheCallerAndThePoolServesOn) {
  for (const int threads : {1, 2, 4, 8}) {
    std::atomic<int> running = 0;
    std::atomic<bool> seen = false, startedafter = false;
    try {
      vx::run_pieces(200, threads, [&](std::size_t k) {
        if (seen) startedafter = true;
        ++running;
        std::this_thread::sleep_for(std::chrono::microseconds(k == 3 ? 3000 : 100));
        --running;
        if (k == 3 || k == 6) {
          seen = true;
          vx::fail("piece " + std::to_string(k) + " failed");
        }
      });
      ADD_FAILURE() << "no failure came out";
    } catch (const vx::Stop& s) {
      EXPECT_EQ(s.text(), "ERROR: piece 3 failed\n") << threads << " threads";
    }
    EXPECT_EQ(running.load(), 0) << threads << " threads";
    // A piece may have been taken just before the failure was flagged, but not long after: with
    // one thread nothing follows piece 3.
    if (threads == 1) {
      EXPECT_FALSE(startedafter.load());
    }
    std::vector<std::atomic<int>> runs(50);
    vx::run_pieces(runs.size(), threads, [&](std::size_t k) { ++runs[k]; });
    for (auto& r : runs) EXPECT_EQ(r.load(), 1) << threads << " threads, after a failure";
  }
}

// Calls nest and come from several threads at once; one caller whose helpers are all held by
// another call still finishes by forming its own pieces, in order, with its lines and `after`.
TEST(RunPieces, NestedConcurrentAndStarvedCallsFinish) {
  {
    std::vector<std::thread> outer;
    std::vector<std::vector<std::atomic<int>>> each(3);
    for (auto& e : each) e = std::vector<std::atomic<int>>(8 * 20);
    for (std::size_t c = 0; c < 3; ++c)
      outer.emplace_back([&, c] {
        vx::run_pieces(8, 4, [&](std::size_t i) {
          vx::run_pieces(20, 4, [&](std::size_t j) { ++each[c][i * 20 + j]; });
        });
      });
    for (auto& t : outer) t.join();
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < 160; ++k) EXPECT_EQ(each[c][k].load(), 1) << "caller " << c << ", piece " << k;
  }
  // Every thread of the pool held by a call from another thread until this one is done.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> holding = 0;
  // More than any other call here asks for, so that the pool has no thread left over.
  const int nhold = 64;
  std::thread holder([&] {
    vx::run_pieces(static_cast<std::size_t>(nhold), nhold, [&](std::size_t) {
      ++holding;
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    });
  });
  while (holding.load() < nhold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::size_t> order;
  testing::internal::CaptureStdout();
  vx::run_in_order(
      6, 4, [&](std::size_t k) { vx::say("piece " + std::to_string(k)); }, [&](std::size_t k) { order.push_back(k); });
  const std::string screen = testing::internal::GetCapturedStdout();
  std::vector<std::atomic<int>> runs(9);
  vx::run_pieces(runs.size(), 4, [&](std::size_t k) { ++runs[k]; });
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  holder.join();
  EXPECT_EQ(screen, " piece 0\n piece 1\n piece 2\n piece 3\n piece 4\n piece 5\n");
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  for (auto& r : runs) EXPECT_EQ(r.load(), 1);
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
