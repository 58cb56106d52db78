#include "bench/abbench.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vxbench {

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

void sync_working_filesystem() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

void print_row(const char* label, const Cost& f, const Cost& j) {
  std::printf("%-8s %10.4f %10.4f %10.4f %10.4f %8.2fx %8.2fx\n", label, f.wall, f.cpu, j.wall, j.cpu,
              j.wall / std::max(f.wall, 1e-9), j.cpu / std::max(f.cpu, 1e-9));
}

}  // namespace

double cpu_seconds() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

Cost measure(const std::function<void()>& f) {
  sync_working_filesystem();
  const double c0 = cpu_seconds();
  const auto w0 = std::chrono::steady_clock::now();
  f();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  return {wall, cpu_seconds() - c0};
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

int rounds(int fallback) {
  const char* v = std::getenv("VX_BENCH_ROUNDS");
  return v != nullptr ? std::max(1, std::atoi(v)) : fallback;
}

double peak_mb_self() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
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
    if (c.before_each) c.before_each();
    return measure(f);
  };
  if (c.warm_up) {
    turn(c.floor);
    turn(c.job);
  }
  Result r;
  std::vector<double> wr, cr, fw, fc, jw, jc;
  for (int k = 0; k < n; ++k) {
    r.floor.push_back(turn(c.floor));
    r.job.push_back(turn(c.job));
    const Cost& f = r.floor.back();
    const Cost& j = r.job.back();
    wr.push_back(j.wall / std::max(f.wall, 1e-9));
    cr.push_back(j.cpu / std::max(f.cpu, 1e-9));
    fw.push_back(f.wall), fc.push_back(f.cpu), jw.push_back(j.wall), jc.push_back(j.cpu);
  }
  r.wall_ratio = median(wr);
  r.cpu_ratio = median(cr);
  r.met = c.goal <= 0.0 || (r.wall_ratio <= c.goal && r.cpu_ratio <= c.goal);

  std::printf("\n%s\n", c.title.c_str());
  std::printf("  floor: %s\n  job:   %s\n", c.floor_name.c_str(), c.job_name.c_str());
  std::printf("%-8s %10s %10s %10s %10s %9s %9s\n", "round", "floor wall", "floor cpu", "job wall", "job cpu", "wall", "cpu");
  for (int k = 0; k < n; ++k) print_row(std::to_string(k + 1).c_str(), r.floor[static_cast<std::size_t>(k)], r.job[static_cast<std::size_t>(k)]);
  print_row("median", {median(fw), median(fc)}, {median(jw), median(jc)});
  std::printf("ratio (median of %d rounds): wall %.2fx  cpu %.2fx", n, r.wall_ratio, r.cpu_ratio);
  if (c.goal > 0.0) std::printf("   goal <= %.2fx: %s", c.goal, r.met ? "met" : "NOT met");
  std::printf("\n");
  std::fflush(stdout);
  return r;
}

}  // namespace vxbench
