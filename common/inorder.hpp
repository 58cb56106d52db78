// Independent pieces of work (one per chromosome, one per file) run on several threads while the
// program prints and decides exactly as if they had run one after the other.
//
// The thread count follows the CPUs the process may run on (its affinity mask, as `taskset` and
// batch schedulers set it); no setting chooses it. With one thread the pieces run in order on the
// calling thread and nothing is held back. With more, each piece's screen lines (say, say_exact)
// are held and printed in the pieces' order, each piece's `after` runs on the calling thread in
// that order, and the first piece that throws (a Stop or any other exception) ends the whole: the
// lines of the pieces before it and its own are printed, then its exception is rethrown; no piece
// starts once a failure has been seen, and `abandoned` runs on the calling thread (after every
// piece has ended) for each later piece that had started, so that it can take back what such a
// piece did, which one after the other would never have begun.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace vx {

// The CPUs in this process's affinity mask (at least 1).
int usable_cpus();

// While alive, usable_cpus() answers `n` in every thread of the process: lets a test run the
// several-thread paths on any machine and compare them with one thread.
class ForcedCpus {
 public:
  explicit ForcedCpus(int n);
  ~ForcedCpus();
  ForcedCpus(const ForcedCpus&) = delete;
  ForcedCpus& operator=(const ForcedCpus&) = delete;

 private:
  int previous_;
};

// Runs one piece of work at a time on a thread beside the calling one (or, when `inplace_on_one_cpu`
// is set and the process may use one CPU only, in place); a failure of the work is rethrown when it
// is waited for. Left while a failure unwinds, it waits: the work may read memory about to go.
class Beside {
 public:
  explicit Beside(bool inplace_on_one_cpu = true) : inplace_(inplace_on_one_cpu) {}
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;
  ~Beside() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits for the work before (rethrowing its failure), then starts `work`.
  void start(std::function<void()> work) {
    wait();
    if (inplace_ && usable_cpus() <= 1) {
      work();
      return;
    }
    auto task = std::make_shared<std::function<void()>>(std::move(work));
    try {
      thread_ = std::thread([this, task] {
        try {
          (*task)();
        } catch (...) {
          failure_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // A thread the system will not start (a limit on the user's processes, or on memory): the
      // work runs here instead, with the same result.
      (*task)();
    }
  }
  void wait() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  bool inplace_;
  std::thread thread_;
  std::exception_ptr failure_;
};

// Runs work(k) once for every k = 0..n-1: on the calling thread and up to threads-1 threads of a
// pool kept for the whole process. The pool's threads start on first use (as many as the CPUs of
// the affinity mask, more only if a call asks for more) and wait on a condition variable between
// calls, so a call costs a wake-up, not a thread start. With threads <= 1 or n <= 1 the pieces run
// in order on the calling thread and no thread is started. Once a piece has failed no piece
// starts; the call returns when every piece begun has ended and rethrows the failure of the lowest
// piece that failed. Calls may come from several threads at once and may nest (a piece may call
// again): the caller works through its own pieces, so no call waits on a thread busy elsewhere.
void run_pieces(std::size_t n, int threads, const std::function<void(std::size_t)>& work);

// work(begin, end) for `parts` consecutive ranges that cover 0..total-1 (the k-th from
// total*k/parts), run as run_pieces runs its pieces.
void run_ranges(std::size_t total, std::size_t parts, int threads,
                const std::function<void(std::size_t, std::size_t)>& work);

// Runs work(k) for k = 0..n-1 on at most `threads` threads of the same pool (clamped to 1..n),
// then after(k) on the calling thread in order of k as soon as pieces 0..k have finished. The
// calling thread forms a piece itself only when the next one it waits for has not been taken, so a
// piece that waits for after() of the pieces before it never holds up the caller.
void run_in_order(std::size_t n, int threads, const std::function<void(std::size_t)>& work,
                  const std::function<void(std::size_t)>& after = {},
                  const std::function<void(std::size_t)>& abandoned = {});

// While alive, the screen lines of this thread (say, say_exact) are appended to `into` instead of
// being printed.
class HeldScreen {
 public:
  explicit HeldScreen(std::string& into);
  ~HeldScreen();
  HeldScreen(const HeldScreen&) = delete;
  HeldScreen& operator=(const HeldScreen&) = delete;

 private:
  std::string* previous_;
};

// Shows lines held by a HeldScreen now: printed (and flushed), or appended to the lines this thread
// holds itself. `text` is left empty.
void show_held(std::string& text);

}  // namespace vx
