// A floor and a job timed in turns (floor, job, floor, job, ...) in one process, so that both meet
// the same load of a shared machine and neither depends on another benchmark having run first.
// Every figure is wall time and the processor time of all threads of this process plus that of the
// children it waited for (getrusage RUSAGE_SELF and RUSAGE_CHILDREN), user and system together,
// and the system part apart (a floor of page-cache writes is mostly system time, which swings with
// the kernel's reclaim): a background writer thread or a child program is counted where it works. Before each timed turn
// the dirty pages of the file system of the working folder are written out (untimed), so that no
// turn pays the write-back of the one before. The report prints every turn, the medians, and the
// median of the per-round ratios job/floor, for wall and for CPU.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vxbench {

struct Cost {
  double wall = 0.0;  // seconds
  double cpu = 0.0;   // seconds, all threads and waited-for children, user + system
  double sys = 0.0;   // the system part of cpu (the kernel's work: page-cache copies, reclaim)
};

// The processor time of this process (all threads) and its waited-for children so far.
double cpu_seconds();
// Its system part alone.
double system_seconds();

// Runs `f` once and returns its cost; the file system of the working folder is synced first.
Cost measure(const std::function<void()>& f);

double median(std::vector<double> v);

// Whether VX_BENCH_ONLY names `side` ("floor" or "job"): that side alone is run, for a profiler.
bool only(const char* side);

// Rounds to run: VX_BENCH_ROUNDS if set (at least 1), else `fallback`.
int rounds(int fallback = 5);

// Peak resident memory in MB of this process, and of the largest waited-for child.
double peak_mb_self();
double peak_mb_children();

struct Result {
  std::vector<Cost> floor, job;
  double wall_ratio = 0.0, cpu_ratio = 0.0;  // medians of the per-round ratios
  bool met = true;                           // both ratios within the goal (when one is given)
};

struct Comparison {
  std::string title;
  std::string floor_name = "floor";
  std::string job_name = "job";
  std::function<void()> floor;
  std::function<void()> job;
  std::function<void()> before_each;  // untimed, before every turn of either (e.g. removing output)
  double goal = 0.0;                  // ratio goal; 0 = none
  int rounds = 0;                     // 0 = vxbench::rounds()
  bool warm_up = true;                // one untimed turn of each first
  bool quiet = false;                 // standard output of the turns goes to /dev/null
};

// Runs the comparison and prints its table to standard output.
Result compare(const Comparison& c);

// Writes `bytes` bytes of row-like text to `path` in 1 MiB writes through the program's text
// writer, which sends them on to the disk as it goes (see WriteBehind), as the program writes its
// files: a job that pays for its write-back is set against a floor that pays for the same.
void raw_write(const std::filesystem::path& path, std::uintmax_t bytes);

// Reads a file whole in 1 MiB reads.
void plain_read(const std::filesystem::path& path);
// Reads every regular file under `dir` whole, as plain_read; a missing folder holds none.
void plain_read_tree(const std::filesystem::path& dir);

// --- Watching a program of ours that a benchmark runs ---------------------------------------------

// The bytes of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);
// A specification with the line of `key` replaced by "key,value" (the first such line).
std::string set_spec_key(std::string spec, const std::string& key, const std::string& value);
// The one child of this process, found by its parent id in /proc; 0 when there is none yet.
int only_child();
// CPU seconds of process `pid` so far (all its threads; with `children`, also the children it has
// waited for), from /proc in clock ticks.
double process_cpu(int pid, bool children);
// The resident-set high-water mark of `pid` in kB.
long highwater_kb(int pid);
// The resident-set size of `pid` now in kB (0 when it has ended).
long resident_kb(int pid);

// One line the program printed, with when it arrived, the program's CPU seconds then (with or
// without its waited-for children) and its resident-set high-water mark in kB.
struct ScreenLine {
  std::chrono::steady_clock::time_point t;
  double cpu = 0.0;
  long hwm_kb = 0;
  std::string text;
};

// Runs `program` (no arguments) in `dir`, its standard output read line by line through a named
// pipe "screen" there and its standard error in "stderr.txt"; true when it ended well.
bool run_watched(const std::filesystem::path& program, const std::filesystem::path& dir, bool children_cpu,
                 std::vector<ScreenLine>& lines);

// The processor time of the processes called `name` (as /proc gives their command name) anywhere
// below this process's only child, while that child runs: the tree is looked at every 20 ms, and
// each such process counts with the time it was last seen with (so at most its last 20 ms are
// missed). The looking is done on a thread of its own, whose time `own_seconds` gives, for the
// caller to take off its own.
class NamedDescendants {
 public:
  explicit NamedDescendants(std::string name);
  ~NamedDescendants();
  NamedDescendants(const NamedDescendants&) = delete;
  NamedDescendants& operator=(const NamedDescendants&) = delete;
  // Ends the looking; the figures below are final after it.
  void stop();
  double seconds() const;
  double own_seconds() const { return own_; }

 private:
  std::string name_;
  std::atomic<bool> stopping_{false};
  std::map<int, double> seen_;  // pid: processor seconds last seen
  double own_ = 0.0;
  std::thread thread_;
};

// Keeps a value alive so that the work that made it is not optimised away.
template <class T>
inline void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

}  // namespace vxbench
