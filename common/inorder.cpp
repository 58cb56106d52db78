#include "common/inorder.hpp"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

namespace detail {
extern thread_local std::string* held_screen;
}  // namespace detail

HeldScreen::HeldScreen(std::string& into) : previous_(detail::held_screen) { detail::held_screen = &into; }
HeldScreen::~HeldScreen() { detail::held_screen = previous_; }

namespace {
std::atomic<int> forced_cpus{0};
}  // namespace

ForcedCpus::ForcedCpus(int n) : previous_(forced_cpus.exchange(n > 0 ? n : 1)) {}
ForcedCpus::~ForcedCpus() { forced_cpus.store(previous_); }

int usable_cpus() {
  if (const int forced = forced_cpus.load(); forced > 0) return forced;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

void run_in_order(std::size_t n, int threads, const std::function<void(std::size_t)>& work,
                  const std::function<void(std::size_t)>& after, const std::function<void(std::size_t)>& abandoned) {
  const std::size_t nthreads = std::min<std::size_t>(n, threads > 1 ? static_cast<std::size_t>(threads) : 1);
  if (nthreads <= 1) {
    for (std::size_t k = 0; k < n; ++k) {
      work(k);
      if (after) after(k);
    }
    return;
  }

  struct Piece {
    std::string screen;
    std::exception_ptr error;
    bool done = false;
  };
  std::vector<Piece> pieces(n);
  std::mutex m;
  std::condition_variable finished;
  std::size_t next = 0;
  bool failed = false;

  auto worker = [&] {
    for (;;) {
      std::size_t k;
      {
        std::lock_guard lock(m);
        if (failed || next == n) return;
        k = next++;
      }
      std::string screen;
      std::exception_ptr error;
      {
        HeldScreen held(screen);
        try {
          work(k);
        } catch (...) {
          error = std::current_exception();
        }
      }
      {
        std::lock_guard lock(m);
        pieces[k].screen = std::move(screen);
        pieces[k].error = error;
        pieces[k].done = true;
        if (error) failed = true;
      }
      finished.notify_all();
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(nthreads);
  for (std::size_t t = 0; t < nthreads; ++t) pool.emplace_back(worker);

  // The pieces are reported in order; a failure stops the others from starting, and the threads
  // are joined before anything is rethrown, so no piece outlives the call.
  std::exception_ptr error;
  std::size_t failed_at = n;
  for (std::size_t k = 0; k < n && !error; ++k) {
    {
      std::unique_lock lock(m);
      finished.wait(lock, [&] { return pieces[k].done; });
    }
    std::fwrite(pieces[k].screen.data(), 1, pieces[k].screen.size(), stdout);
    std::fflush(stdout);
    if (pieces[k].error) {
      error = pieces[k].error;
      failed_at = k;
      break;
    }
    if (after) {
      try {
        after(k);
      } catch (...) {
        error = std::current_exception();
      }
    }
    if (error) {
      std::lock_guard lock(m);
      failed = true;
      failed_at = k;
    }
  }
  for (auto& t : pool) t.join();
  if (!error) return;
  // Every piece taken before the failure was seen has ended by now.
  if (abandoned)
    for (std::size_t k = failed_at + 1; k < std::min(next, n); ++k) abandoned(k);
  std::rethrow_exception(error);
}

}  // namespace vx
