/*
 * Times a floor and a job in alternating turns, and watches a child program from outside through
 * /proc. In a comparison each turn runs through one measuring routine that syncs the disk, runs
 * the callable and takes differences of wall and processor clocks; the costs are then reduced to
 * medians and printed. The watching half finds the child by its parent id, reads its clocks and
 * memory, and does so from helper threads that fill containers without locks. Those containers are
 * therefore to be read only after the helper thread has been joined.
 */
#include "bench/abbench.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>
#include <string>
#include <string_view>

#include "common/process.hpp"
#include "common/textout.hpp"

namespace vxbench {

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

void sync_working_filesystem() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened only skips the sync; the turn is still timed.
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// User time is derived as cpu - sys. The 1e-9 lower bound keeps a floor too short to register from
// dividing by zero.
void print_row(const char* label, const Cost& f, const Cost& j) {
  std::printf("%-8s %10.4f %10.4f %10.4f %10.4f %10.4f %10.4f %10.4f %10.4f %8.2fx %8.2fx\n", label, f.wall,
              f.cpu, f.cpu - f.sys, f.sys, j.wall, j.cpu, j.cpu - j.sys, j.sys, j.wall / std::max(f.wall, 1e-9),
              j.cpu / std::max(f.cpu, 1e-9));
}

}  // namespace

double cpu_seconds() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

double system_seconds() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_stime) + seconds(children.ru_stime);
}

// The sync comes before the first clock reading, so its cost stays out of the result. A child
// started by f is counted only if f waits for it, since RUSAGE_CHILDREN gains a child's time at
// that moment.
Cost measure(const std::function<void()>& f) {
  sync_working_filesystem();
  const double c0 = cpu_seconds(), s0 = system_seconds();
  const auto w0 = std::chrono::steady_clock::now();
  f();
  // Wall time is read first, so that the getrusage calls below do not lengthen it.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  return {wall, cpu_seconds() - c0, system_seconds() - s0};
}

// Takes its own copy because sorting reorders it. An odd count gives the middle value, {3, 1, 2}
// giving 2; an even one the mean of the middle two, {4, 1, 3, 2} giving 2.5.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

bool only(const char* side) {
  const char* v = std::getenv("VX_BENCH_ONLY");
  return v != nullptr && std::strcmp(v, side) == 0;
}

int rounds(int fallback) {
  const char* v = std::getenv("VX_BENCH_ROUNDS");
  // atoi gives 0 for text that is no number, which max raises to one round.
  return v != nullptr ? std::max(1, std::atoi(v)) : fallback;
}

double peak_mb_self() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // Linux gives ru_maxrss in kB, hence the division by 1024.
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double peak_mb_children() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

Result compare(const Comparison& c) {
  const int n = c.rounds > 0 ? c.rounds : rounds();
  auto turn = [&](const std::function<void()>& f) {
    // Runs outside measure, so it is untimed, and ahead of its sync, so whatever it changes on
    // disk is written out before the clock starts.
    if (c.before_each) c.before_each();
    if (!c.quiet) return measure(f);
    // Text already buffered must reach the real output before descriptor 1 is redirected, or it
    // would end up in /dev/null.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::close(null);
    const Cost cost = measure(f);
    // The turn's own buffered text is pushed out while descriptor 1 still points at /dev/null;
    // after the restore it would appear in the report.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    return cost;
  };
  // With one side alone (VX_BENCH_ONLY), the other reads 1 s.
  const auto side = [&](const std::function<void()>& f, const char* other) {
    return only(other) ? Cost{1.0, 1.0, 1.0} : turn(f);
  };
  // The costs of these turns are dropped.
  if (c.warm_up) {
    side(c.floor, "job");
    side(c.job, "floor");
  }
  Result r;
  std::vector<double> wr, cr, fw, fc, fs, jw, jc, js;
  for (int k = 0; k < n; ++k) {
    r.floor.push_back(side(c.floor, "job"));
    r.job.push_back(side(c.job, "floor"));
    const Cost& f = r.floor.back();
    const Cost& j = r.job.back();
    // Dividing within a round cancels load that both sides met: 3 s against 2 s and, under load, 6
    // s against 4 s both give 1.5.
    wr.push_back(j.wall / std::max(f.wall, 1e-9));
    cr.push_back(j.cpu / std::max(f.cpu, 1e-9));
    fw.push_back(f.wall), fc.push_back(f.cpu), fs.push_back(f.sys);
    jw.push_back(j.wall), jc.push_back(j.cpu), js.push_back(j.sys);
  }
  r.wall_ratio = median(wr);
  r.cpu_ratio = median(cr);
  // Without a goal the result counts as met; with one, wall and CPU must both keep to it.
  r.met = c.goal <= 0.0 || (r.wall_ratio <= c.goal && r.cpu_ratio <= c.goal);

  std::printf("\n%s\n", c.title.c_str());
  std::printf("  floor: %s\n  job:   %s\n", c.floor_name.c_str(), c.job_name.c_str());
  std::printf("%-8s %10s %10s %10s %10s %10s %10s %10s %10s %9s %9s\n", "round", "floor wall", "floor cpu",
              "floor user", "floor sys", "job wall", "job cpu", "job user", "job sys", "wall", "cpu");
  // Rows are printed once all rounds are over, so printing falls in no timed turn.
  for (int k = 0; k < n; ++k) print_row(std::to_string(k + 1).c_str(), r.floor[static_cast<std::size_t>(k)], r.job[static_cast<std::size_t>(k)]);
  // Each column's own median (user is the median of cpu - sys per turn).
  std::vector<double> fu, ju;
  for (int k = 0; k < n; ++k) {
    fu.push_back(fc[static_cast<std::size_t>(k)] - fs[static_cast<std::size_t>(k)]);
    ju.push_back(jc[static_cast<std::size_t>(k)] - js[static_cast<std::size_t>(k)]);
  }
  std::printf("%-8s %10.4f %10.4f %10.4f %10.4f %10.4f %10.4f %10.4f %10.4f\n", "median", median(fw), median(fc),
              median(fu), median(fs), median(jw), median(jc), median(ju), median(js));
  std::printf("ratio (median of %d rounds): wall %.2fx  cpu %.2fx", n, r.wall_ratio, r.cpu_ratio);
  if (c.goal > 0.0) std::printf("   goal <= %.2fx: %s", c.goal, r.met ? "met" : "NOT met");
  std::printf("\n");
  std::fflush(stdout);
  return r;
}

namespace {
const std::string& row_text() {
  static const std::string chunk = [] {
    std::string c;
    while (c.size() < (1u << 20)) c += " 0 1 1 0 1 0";
    // The pattern has 12 characters, so the loop stops at 87,382 copies or 1,048,584 bytes, and
    // the last 8 are cut to make exactly 1 MiB.
    c.resize(1u << 20);
    return c;
  }();
  return chunk;
}
}  // namespace

void raw_write(const std::filesystem::path& path, std::uintmax_t bytes) {
  const std::string& chunk = row_text();
  vx::TextOut out(path);
  for (std::uintmax_t at = 0; at < bytes;) {
    // The last piece may be shorter: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    const auto n = static_cast<std::size_t>(std::min<std::uintmax_t>(bytes - at, chunk.size()));
    out.a(std::string_view(chunk).substr(0, n));
    out.flush();
    at += n;
  }
  out.close();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // Copies until end of file instead of asking for the size first, which matters for /proc files,
  // whose reported size is 0.
  s << in.rdbuf();
  return s.str();
}

std::string set_spec_key(std::string spec, const std::string& key, const std::string& value) {
  // The key is used as a pattern and the value as a replacement format, so neither may hold
  // characters special there. Group 1 puts back the newline before the line: key b and value 5
  // turn "a,1\nb,2" into "a,1\nb,5". A key that is absent leaves the text as it was.
  const std::regex row("(^|\n)" + key + ",[^\n]*");
  return std::regex_replace(spec, row, "$1" + key + "," + value, std::regex_constants::format_first_only);
}

namespace {
// The fields of /proc/<pid>/stat after the command name, the state first (field 3).
std::vector<std::string> stat_fields(const std::filesystem::path& stat_file) {
  const std::string stat = read_file(stat_file);
  std::vector<std::string> fields;
  // The command name may itself hold spaces and parentheses, so the last ')' ends it: "42 (a) b) S
  // 7" gives "S" and "7".
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 > stat.size()) return fields;
  std::istringstream rest(stat.substr(close + 2));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}
}  // namespace

int only_child() {
  const std::string self = std::to_string(::getpid());
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ended since the listing gives no fields and is passed over. Index 1 is field
    // 4, the parent id.
    const auto fields = stat_fields(e.path() / "stat");
    if (fields.size() > 1 && fields[1] == self) return std::stoi(name);
  }
  return 0;
}

double process_cpu(int pid, bool children) {
  // Without the children, the process's CPU-time clock: all its threads, ended ones included, in
  // nanoseconds, where /proc counts clock ticks of 10 ms.
  clockid_t clock{};
  timespec t{};
  if (!children && ::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &t) == 0)
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  // Fields 14 and 15: user and system time; 16 and 17: those of the waited-for children.
  const auto fields = stat_fields(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  // Index 14 is field 17, so 15 entries cover both cases; a process already gone gives 0.
  if (fields.size() < 15) return 0.0;
  long long ticks = 0;
  // Field k sits at index k - 3. With 100 ticks a second, 250 user and 50 system ticks make 3 s.
  for (std::size_t k = 14; k <= (children ? 17u : 15u); ++k) ticks += std::stoll(fields[k - 3]);
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

namespace {
// A "Key: value kB" line of /proc/<pid>/status, 0 when absent.
long status_kb(int pid, std::string_view key) {
  std::ifstream in(std::filesystem::path("/proc") / std::to_string(pid) / "status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind(key, 0) == 0) return std::atol(l.c_str() + key.size());
  return 0;
}
}  // namespace

long highwater_kb(int pid) { return status_kb(pid, "VmHWM:"); }
long resident_kb(int pid) { return status_kb(pid, "VmRSS:"); }

bool run_watched(const std::filesystem::path& program, const std::filesystem::path& dir, bool children_cpu,
                 std::vector<ScreenLine>& lines) {
  const std::filesystem::path screen = dir / "screen";
  // mkfifo fails on an existing path, so a leftover pipe has to go first.
  std::filesystem::remove(screen);
  if (::mkfifo(screen.c_str(), 0600) != 0) {
    std::perror("mkfifo");
    return false;
  }
  // The reader has to run beside the program: opening a pipe waits for its other end, and a full
  // pipe would stall the writer.
  std::thread reader([&] {
    std::ifstream in(screen);
    int pid = 0;
    for (std::string l; std::getline(in, l);) {
      // The arrival time is taken before the /proc lookups, which would otherwise delay it.
      const auto t = std::chrono::steady_clock::now();
      if (pid == 0) pid = only_child();
      lines.push_back({t, pid != 0 ? process_cpu(pid, children_cpu) : 0.0, pid != 0 ? highwater_kb(pid) : 0, l});
    }
  });
  const auto r = vx::run_process(program, {}, dir, vx::Redirect{screen, dir / "stderr.txt", false});
  // The reader ends when the last writer closes the pipe. Joining it makes lines complete before
  // the caller reads them.
  reader.join();
  std::filesystem::remove(screen);
  if (!r.ok())
    std::fprintf(stderr, "the run failed (%s): %s\n", r.describe().c_str(), read_file(dir / "stderr.txt").c_str());
  return r.ok();
}

NamedDescendants::NamedDescendants(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] {
    int root = 0;
    std::vector<int> todo;
    while (!stopping_.load()) {
      if (root == 0) root = only_child();
      // Each pass starts from the root alone, or from nothing while no child has been found.
      todo.assign(root != 0 ? 1 : 0, root);
      while (!todo.empty()) {
        const int pid = todo.back();
        todo.pop_back();
        std::error_code ec;
        const std::filesystem::path tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
        // Each thread lists only the children it started itself, so all tasks of the process are
        // visited.
        for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
          std::ifstream children(t.path() / "children");
          for (int c = 0; children >> c;) {
            // Queued before the name is checked, so matches below a differently named process are
            // found too.
            todo.push_back(c);
            std::ifstream comm(std::filesystem::path("/proc") / std::to_string(c) / "comm");
            std::string called;
            std::getline(comm, called);
            if (called != name_) continue;
            const double cpu = process_cpu(c, false);
            // A reading of 0 from a process that has just ended neither adds an entry nor replaces
            // the earlier time.
            if (cpu > 0.0) seen_[c] = std::max(seen_[c], cpu);
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // This clock covers the calling thread, so it has to be read here, before the thread ends.
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    own_ = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  });
}

NamedDescendants::~NamedDescendants() { stop(); }

void NamedDescendants::stop() {
  stopping_.store(true);
  // The joinable test lets the destructor call this again after an explicit stop. The join also
  // makes seen_ and own_ readable without a lock.
  if (thread_.joinable()) thread_.join();
}

double NamedDescendants::seconds() const {
  double s = 0.0;
  for (const auto& [pid, cpu] : seen_) s += cpu;
  return s;
}

void plain_read(const std::filesystem::path& path) {
  // One buffer serves all calls, so two threads must not read through here at once.
  static std::vector<char> buf(1 << 20);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
}

void plain_read_tree(const std::filesystem::path& dir) {
  std::error_code ec;
  // An error on opening or advancing sets ec and ends the walk quietly.
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (std::error_code kind; it->is_regular_file(kind)) plain_read(it->path());
}

}  // namespace vxbench
