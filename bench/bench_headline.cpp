// The headline scenario (bench/headline/VexmoorSpec.txt) run whole by the program as built, on one
// CPU and on all the CPUs of this process's mask, with a table of each phase's wall and CPU time
// (the program's children, the coalescent simulator among them, included), the bytes written and
// the peak memory; then, on one CPU, the coalescent simulator alone on the run's own command lines
// and a raw write of as many bytes as the run left (sent on to the disk as it goes, the cheapest way
// this machine takes them), and the ratios:
//   rest / raw write      the part of the run that is not the simulator against its bytes (CPU);
//   run / (sim + rest)    the whole run against the simulator alone plus that part;
//   many / one            wall time on all CPUs against one CPU.
// Both runs must leave the same bytes in every file: their hashes are compared.
//
// Usage: bench_headline <scenario folder> [chromosomes] [individuals per generation]
// A smaller variant (fewer chromosomes or individuals) is made by changing those two settings of the
// scenario (the sires and dams in proportion). The work goes to "headline_work" in the working
// folder, each run's output is removed once hashed, and the folder is removed at the end.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sched.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/abbench.hpp"
#include "common/process.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

using vxbench::read_file;

// Restricts the calling thread (and what it starts) to the first `count` CPUs of `mask`.
void use_cpus(const cpu_set_t& mask, int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int taken = 0;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    if (CPU_ISSET(cpu, &mask)) CPU_SET(cpu, &set), ++taken;
  ::sched_setaffinity(0, sizeof set, &set);
}

using Line = vxbench::ScreenLine;

struct Phase {
  std::string name;
  double wall = 0, cpu = 0;
};

struct RunResult {
  bool ok = false;
  double wall = 0, cpu = 0;
  double peak_mb = 0, child_peak_mb = 0;
  std::uintmax_t bytes = 0;
  std::vector<Phase> phases;
  std::map<std::string, std::uint64_t> hashes;
  std::vector<std::vector<std::string>> macs_lines;
};

std::uint64_t hash_file(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  static std::vector<std::uint64_t> buf(1 << 17);
  std::uint64_t h = 0x9E3779B97F4A7C15ULL;
  for (;;) {
    std::memset(buf.data(), 0, buf.size() * 8);
    const ssize_t n = ::read(fd, buf.data(), buf.size() * 8);
    if (n <= 0) break;
    const std::size_t words = (static_cast<std::size_t>(n) + 7) / 8;
    for (std::size_t k = 0; k < words; ++k) {
      h ^= buf[k];
      h *= 0xBF58476D1CE4E5B9ULL;
      h ^= h >> 29;
    }
    h += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return h;
}

// Phases as the screen marks them: each ends at the last line holding its mark.
const std::pair<const char*, const char*> kPhases[] = {
    {"founders: simulator and converter", "MaCS finished"},
    {"founders: extraction", "Total number of QTN with Gamma effect"},
    {"gene drop and per-generation files", "Haplotypes dropped in burnin generations"},
    {"QTN effects, true values, phenotypes", "true values, variances and phenotypes"},
    {"whole-run outputs", "Time duration of Vexmoor"},
};

RunResult run_program(const fs::path& dir, const fs::path& bin) {
  RunResult out;
  std::vector<Line> lines;
  const double c0 = vxbench::cpu_seconds();
  const auto t0 = Clock::now();
  const bool ok = vxbench::run_watched(bin / "vexmoor", dir, true, lines);
  out.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  out.cpu = vxbench::cpu_seconds() - c0;
  if (!ok) return out;
  out.ok = true;
  out.child_peak_mb = vxbench::peak_mb_children();
  const Line start{t0, 0.0, 0, ""};
  const Line* from = &start;
  for (const auto& [name, mark] : kPhases) {
    const Line* last = nullptr;
    for (const Line& l : lines)
      if (l.text.find(mark) != std::string::npos) last = &l;
    if (last == nullptr) continue;
    out.phases.push_back({name, std::chrono::duration<double>(last->t - from->t).count(), last->cpu - from->cpu});
    from = last;
  }
  for (const Line& l : lines) out.peak_mb = std::max(out.peak_mb, static_cast<double>(l.hwm_kb) / 1024.0);
  // The simulator's command lines, the bytes and the hashes of every file left.
  for (int c = 1;; ++c) {
    const fs::path used = dir / "Chromosomes" / ("Chromosome" + std::to_string(c)) / "MaCSParametersUsed.txt";
    if (!fs::exists(used)) break;
    std::istringstream words(read_file(used));
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    out.macs_lines.push_back(args);
  }
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = e.path().lexically_relative(dir).generic_string();
    if (rel == "VexmoorSpec.txt" || rel == "stderr.txt") continue;
    out.bytes += e.file_size();
    out.hashes[rel] = hash_file(e.path());
  }
  return out;
}

void clear_outputs(const fs::path& dir, const std::string& spec, const std::string& seed) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  std::ofstream(dir / "VexmoorSpec.txt") << spec;
  std::ofstream(dir / "Seed.txt") << seed;
}

vxbench::Cost simulator_alone(const fs::path& dir, const fs::path& bin, const std::vector<std::vector<std::string>>& lines) {
  fs::create_directories(dir);
  const vxbench::Cost cost = vxbench::measure([&] {
    for (const auto& args : lines) {
      const auto r = vx::run_process(bin / "macs", args, dir, {.stdout_path = "output.txt", .stderr_path = "debug.txt"});
      if (!r.ok()) std::fprintf(stderr, "the simulator alone failed: %s\n", r.describe().c_str());
    }
  });
  fs::remove_all(dir);
  return cost;
}

vxbench::Cost raw_write(const fs::path& dir, std::uintmax_t bytes) {
  fs::create_directories(dir);
  constexpr std::uintmax_t kFile = std::uintmax_t{256} << 20;
  const vxbench::Cost cost = vxbench::measure([&] {
    for (std::uintmax_t done = 0, k = 0; done < bytes; ++k, done += kFile)
      vxbench::raw_write(dir / ("raw" + std::to_string(k)), std::min(kFile, bytes - done), true);
  });
  fs::remove_all(dir);
  return cost;
}

void print_run(const char* title, const RunResult& r) {
  std::printf("\n%s\n%-42s %10s %10s\n", title, "phase", "wall (s)", "cpu (s)");
  for (const Phase& p : r.phases) std::printf("%-42s %10.2f %10.2f\n", p.name.c_str(), p.wall, p.cpu);
  std::printf("%-42s %10.2f %10.2f\n", "whole run (children included)", r.wall, r.cpu);
  std::printf("bytes left: %.2f GB; peak memory: program %.1f MB, largest process %.1f MB\n",
              static_cast<double>(r.bytes) / 1e9, r.peak_mb, r.child_peak_mb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_headline <scenario folder> [chromosomes] [individuals per generation]\n");
    return 2;
  }
  const fs::path scenario = fs::absolute(argv[1]);
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  std::string spec = read_file(scenario / "VexmoorSpec.txt");
  const std::string seed = read_file(scenario / "Seed.txt");
  if (argc > 2) spec = vxbench::set_spec_key(spec, "NumberOfChromosomes", argv[2]);
  if (argc > 3) {
    const long n = std::atol(argv[3]);
    spec = vxbench::set_spec_key(spec, "NumberOfIndividualsInEachGeneration", "Constant," + std::to_string(n));
    spec = vxbench::set_spec_key(spec, "NumberOfSiresInEachGeneration", "Constant," + std::to_string(std::max(1L, n / 20)));
    spec = vxbench::set_spec_key(spec, "NumberOfDamsInEachGeneration", "Constant," + std::to_string(std::max(1L, n / 2)));
  }
  cpu_set_t mask;
  ::sched_getaffinity(0, sizeof mask, &mask);
  const int ncpu = CPU_COUNT(&mask);
  const fs::path work = fs::absolute("headline_work");
  fs::remove_all(work);
  const fs::path rundir = work / "run";
  fs::create_directories(rundir);

  std::printf("headline scenario from %s (chromosomes %s, individuals %s); %d CPUs in the mask\n",
              scenario.c_str(), argc > 2 ? argv[2] : "as given", argc > 3 ? argv[3] : "as given", ncpu);
  RunResult one, many;
  use_cpus(mask, 1);
  clear_outputs(rundir, spec, seed);
  one = run_program(rundir, bin);
  if (!one.ok) return 1;
  print_run("one CPU", one);
  clear_outputs(rundir, spec, seed);
  const vxbench::Cost sim = simulator_alone(work / "simulator", bin, one.macs_lines);
  const vxbench::Cost raw = raw_write(work / "raw", one.bytes);
  if (ncpu > 1) {
    use_cpus(mask, ncpu);
    clear_outputs(rundir, spec, seed);
    many = run_program(rundir, bin);
    if (!many.ok) return 1;
    print_run(("all " + std::to_string(ncpu) + " CPUs").c_str(), many);
  }
  ::sched_setaffinity(0, sizeof mask, &mask);
  fs::remove_all(work);

  const double rest_cpu = one.cpu - sim.cpu, rest_wall = one.wall - sim.wall;
  std::printf("\non one CPU                                  wall (s)    cpu (s)\n");
  std::printf("%-42s %10.2f %10.2f\n", "coalescent simulator alone, same lines", sim.wall, sim.cpu);
  std::printf("%-42s %10.2f %10.2f\n", "the rest of the run (run - simulator)", rest_wall, rest_cpu);
  std::printf("%-42s %10.2f %10.2f   (%.2f GB)\n", "raw write of the run's bytes", raw.wall, raw.cpu,
              static_cast<double>(one.bytes) / 1e9);
  std::printf("\n%-42s %10s %10s %10s\n", "ratio", "wall", "cpu", "goal");
  std::printf("%-42s %9.2fx %9.2fx %10s\n", "rest / raw write", rest_wall / raw.wall, rest_cpu / raw.cpu, "cpu 1.5x");
  std::printf("%-42s %9.2fx %9.2fx %10s\n", "run / (simulator + raw write x 1.5)", one.wall / (sim.wall + 1.5 * raw.wall),
              one.cpu / (sim.cpu + 1.5 * raw.cpu), "1.1x");
  if (ncpu > 1) {
    std::printf("%-42s %9.2fx %10s %10s\n", ("all " + std::to_string(ncpu) + " CPUs / one CPU").c_str(), many.wall / one.wall,
                "", "0.4x");
    std::size_t differ = 0;
    for (const auto& [name, h] : one.hashes) {
      const auto it = many.hashes.find(name);
      if (it == many.hashes.end() || it->second != h) {
        if (++differ <= 10) std::printf("differs between one CPU and all: %s\n", name.c_str());
      }
    }
    if (many.hashes.size() != one.hashes.size()) ++differ;
    std::printf("files identical on one CPU and on all: %s (%zu files)\n", differ == 0 ? "yes" : "NO", one.hashes.size());
    if (differ != 0) return 1;
  }
  return 0;
}
