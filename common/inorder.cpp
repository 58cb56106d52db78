#include "common/inorder.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/stop.hpp"

namespace vx {

namespace detail {
extern thread_local std::string* held_screen;
}  // namespace detail

HeldScreen::HeldScreen(std::string& into) : previous_(detail::held_screen) { detail::held_screen = &into; }
HeldScreen::~HeldScreen() { detail::held_screen = previous_; }

void show_held(std::string& text) {
  if (detail::held_screen != nullptr) {
    detail::held_screen->append(text);
  } else {
    write_screen(text, true);
  }
  text.clear();
}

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

namespace {

// One call's pieces as the pool's threads see them. `piece` runs piece k and answers whether it
// failed (keeping what it needs to report); it never throws.
struct Job {
  std::size_t n = 0;
  std::size_t next = 0;          // the first piece nobody has taken
  std::size_t helpers = 0;       // pool threads working on this job now
  std::size_t most_helpers = 0;  // and at most
  bool failed = false;
  std::vector<char> done;
  std::function<bool(std::size_t)> piece;
  std::condition_variable changed;  // the caller waits on it: a piece done, a helper gone

  bool open() const { return !failed && next < n; }
};

// Threads kept for the process's life, parked on `wake` while no job wants them. The pool is never
// destroyed: a thread that ends the process (exit from anywhere) must not wait to join itself.
class Pool {
 public:
  static Pool& get() {
    static Pool* pool = new Pool;
    return *pool;
  }

  // Makes `job` available to up to job.most_helpers threads of the pool, with the lock held.
  void post(Job& job) {
    const std::size_t want = std::max(job.most_helpers, static_cast<std::size_t>(usable_cpus()));
    // A thread the system will not start (a limit on the user's processes, or on memory) leaves
    // the work to fewer: the caller takes any piece no thread has, and the results are the same.
    for (; threads_ < want; ++threads_) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::system_error&) {
        break;
      }
    }
    jobs_.push_back(&job);
    for (std::size_t h = 0; h < job.most_helpers; ++h) wake_.notify_one();
  }
  // Takes `job` back (with the lock held): no thread joins it any more.
  void withdraw(Job& job) { jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job)); }

  // Runs piece k of `job` on this thread; the lock is held on entry and on return.
  static void take(Job& job, std::unique_lock<std::mutex>& lock) {
    const std::size_t k = job.next++;
    lock.unlock();
    const bool failed = job.piece(k);
    lock.lock();
    if (failed) job.failed = true;
    job.done[k] = 1;
  }

  std::mutex m;

 private:
  void serve() {
    std::unique_lock lock(m);
    for (;;) {
      Job* job = nullptr;
      for (Job* j : jobs_)
        if (j->open() && j->helpers < j->most_helpers) {
          job = j;
          break;
        }
      if (job == nullptr) {
        wake_.wait(lock);
        continue;
      }
      ++job->helpers;
      while (job->open()) {
        take(*job, lock);
        job->changed.notify_one();
      }
      // The caller may end the job as soon as the lock goes: nothing of it is touched after this.
      --job->helpers;
      job->changed.notify_one();
    }
  }

  std::condition_variable wake_;
  std::vector<Job*> jobs_;
  std::size_t threads_ = 0;
};

}  // namespace

void run_pieces(std::size_t n, int threads, const std::function<void(std::size_t)>& work) {
  const std::size_t nthreads = std::min<std::size_t>(n, threads > 1 ? static_cast<std::size_t>(threads) : 1);
  if (nthreads <= 1) {
    for (std::size_t k = 0; k < n; ++k) work(k);
    return;
  }
  std::vector<std::exception_ptr> errors(n);
  Job job;
  job.n = n;
  job.most_helpers = nthreads - 1;
  job.done.assign(n, 0);
  job.piece = [&](std::size_t k) {
    try {
      work(k);
      return false;
    } catch (...) {
      errors[k] = std::current_exception();
      return true;
    }
  };
  Pool& pool = Pool::get();
  {
    std::unique_lock lock(pool.m);
    pool.post(job);
    while (job.open()) Pool::take(job, lock);
    pool.withdraw(job);
    job.changed.wait(lock, [&] { return job.helpers == 0; });
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

void run_ranges(std::size_t total, std::size_t parts, int threads,
                const std::function<void(std::size_t, std::size_t)>& work) {
  run_pieces(parts, threads, [&](std::size_t k) { work(total * k / parts, total * (k + 1) / parts); });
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
  };
  std::vector<Piece> pieces(n);
  Job job;
  job.n = n;
  job.most_helpers = nthreads;
  job.done.assign(n, 0);
  job.piece = [&](std::size_t k) {
    HeldScreen held(pieces[k].screen);
    try {
      work(k);
      return false;
    } catch (...) {
      pieces[k].error = std::current_exception();
      return true;
    }
  };

  // The pieces are reported in order; a failure stops the others from starting, and every piece
  // begun has ended before anything is rethrown, so no piece outlives the call.
  Pool& pool = Pool::get();
  std::unique_lock lock(pool.m);
  pool.post(job);
  std::exception_ptr error;
  std::size_t failed_at = n;
  for (std::size_t k = 0; k < n && !error; ++k) {
    // Piece k not yet taken (the pool's threads are busy elsewhere, or fewer than asked): formed
    // here, since it is the one waited for.
    job.changed.wait(lock, [&] { return job.done[k] != 0 || job.next == k; });
    if (job.done[k] == 0) Pool::take(job, lock);
    lock.unlock();
    show_held(pieces[k].screen);
    if (pieces[k].error) {
      error = pieces[k].error;
    } else if (after) {
      try {
        after(k);
      } catch (...) {
        error = std::current_exception();
      }
    }
    lock.lock();
    if (error) {
      job.failed = true;
      failed_at = k;
    }
  }
  pool.withdraw(job);
  job.changed.wait(lock, [&] { return job.helpers == 0; });
  const std::size_t taken = job.next;
  lock.unlock();
  if (!error) return;
  // Every piece taken before the failure was seen has ended by now.
  if (abandoned)
    for (std::size_t k = failed_at + 1; k < taken; ++k) abandoned(k);
  std::rethrow_exception(error);
}

}  // namespace vx
