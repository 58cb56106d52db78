// The headline scenario (bench/headline/VexmoorSpec.txt) run whole by the program as built, on one
// CPU and on all the CPUs of this process's mask, with a table of each phase's wall and CPU time
// (the program's children, the coalescent simulator among them, included), the bytes written and
// the peak memory; then, on one CPU, the coalescent simulator alone on the run's own command lines
// and a raw write of as many bytes as the run left (sent on to the disk as it goes, the cheapest way
// this machine takes them), and the ratios:
//   rest / raw write      the part of the run that is not the simulator against its bytes (CPU);
//   run / (sim + rest)    the whole run against the simulator alone plus that part;
//   many / one            wall time on all CPUs against one CPU;
// and the first two again with the simulator's own processes inside the run (their processor time
// polled from /proc while it runs) in place of the simulator alone, whose time swings by a tenth
// and more from one run of the same command lines to the next.
// Both runs must leave the same bytes in every file: their hashes are compared. VX_BENCH_ROUNDS
// repeats all of it in turns and adds the medians of the turns' ratios.
//
// Usage: bench_headline <scenario folder> [--gblup] [--scale] [chromosomes [individuals per generation
// [burn-in generations]]]
// A smaller variant (fewer chromosomes, individuals or generations) is made by changing those
// settings of the scenario (the sires and dams in proportion to the individuals). --gblup adds 10
// generations of selection on genomic breeding values estimated in each cycle by quenrath. --scale
// runs, on one CPU and in turns, the scenario as given, with ten times the individuals and with
// twice the generations, and prints the ratios of the run less its founder stage (which depends on
// neither). The work goes to "headline_work" in the working folder, each run's output is removed
// once hashed, and the folder is removed at the end.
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
  double wall = 0, cpu = 0, sys = 0;  // sys: the kernel's part of cpu
  double simulator_cpu = 0;          // of cpu, the coalescent simulator's processes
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

// Phases as the screen marks them: each ends at the last line holding its mark (the values of the
// burn-in end with those of its last generation; selection generations print marks of their own).
std::vector<std::pair<std::string, std::string>> phase_marks(long burnin) {
  return {
      {"founders: simulator and converter", "MaCS finished"},
      {"founders: extraction", "Total number of QTN with Gamma effect"},
      {"gene drop and per-generation files", "Haplotypes dropped in burnin generations"},
      {"QTN effects, true values, phenotypes", "Generation " + std::to_string(burnin) + ": true values"},
      {"selection generations", "Haplotypes dropped in selection generation"},
      {"whole-run outputs", "Time duration of Vexmoor"},
  };
}

// `several`: the run has several CPUs, on which each chromosome's extraction runs as its simulator
// ends, alongside the others' simulators, and its lines are shown after theirs; the two founder
// phases are then one row.
RunResult run_program(const fs::path& dir, const fs::path& bin, long burnin, bool several = false) {
  RunResult out;
  std::vector<Line> lines;
  const double c0 = vxbench::cpu_seconds(), s0 = vxbench::system_seconds();
  const auto t0 = Clock::now();
  vxbench::NamedDescendants simulators("scrm");
  const bool ok = vxbench::run_watched(bin / "vexmoor", dir, true, lines);
  out.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  simulators.stop();
  out.simulator_cpu = simulators.seconds();
  out.cpu = vxbench::cpu_seconds() - c0 - simulators.own_seconds();
  out.sys = vxbench::system_seconds() - s0;
  if (!ok) return out;
  out.ok = true;
  out.child_peak_mb = vxbench::peak_mb_children();
  const Line start{t0, 0.0, 0, ""};
  const Line* from = &start;
  for (const auto& [name, mark] : phase_marks(burnin)) {
    const Line* last = nullptr;
    for (const Line& l : lines)
      if (l.text.find(mark) != std::string::npos) last = &l;
    if (last == nullptr) continue;
    // A line that arrives as the program ends may find it gone: its time is then the run's whole.
    double cpu_then = last->cpu;
    if (cpu_then < from->cpu) cpu_then = out.cpu;
    if (several && name == "founders: extraction" && !out.phases.empty()) {
      Phase& founders = out.phases.back();
      founders.name = "founders: simulator, converter, extraction";
      founders.wall += std::chrono::duration<double>(last->t - from->t).count();
      founders.cpu += cpu_then - from->cpu;
      from = last;
      continue;
    }
    out.phases.push_back({name, std::chrono::duration<double>(last->t - from->t).count(), cpu_then - from->cpu});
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
      vxbench::raw_write(dir / ("raw" + std::to_string(k)), std::min(kFile, bytes - done));
  });
  fs::remove_all(dir);
  return cost;
}

void print_run(const char* title, const RunResult& r) {
  std::printf("\n%s\n%-42s %10s %10s\n", title, "phase", "wall (s)", "cpu (s)");
  for (const Phase& p : r.phases) std::printf("%-42s %10.2f %10.2f\n", p.name.c_str(), p.wall, p.cpu);
  std::printf("%-42s %10.2f %10.2f\n", "whole run (children included)", r.wall, r.cpu);
  std::printf("%-42s %10s %10.2f\n", "of which the simulator's processes", "", r.simulator_cpu);
  std::printf("bytes left: %.2f GB; peak memory: program %.1f MB, largest process %.1f MB\n",
              static_cast<double>(r.bytes) / 1e9, r.peak_mb, r.child_peak_mb);
}

// The scenario's settings as the command line changes them.
struct Scenario {
  std::string spec, seed;
  long burnin = 20;
};

// Sets the individuals per generation (the sires and dams in proportion).
void set_individuals(std::string& spec, long n) {
  spec = vxbench::set_spec_key(spec, "NumberOfIndividualsInEachGeneration", "Constant," + std::to_string(n));
  spec = vxbench::set_spec_key(spec, "NumberOfSiresInEachGeneration", "Constant," + std::to_string(std::max(1L, n / 20)));
  spec = vxbench::set_spec_key(spec, "NumberOfDamsInEachGeneration", "Constant," + std::to_string(std::max(1L, n / 2)));
}

// Sets the burn-in generations; with `gblup`, 10 generations of selection on genomic breeding
// values follow, each trained on the generation before its candidates. (Training on every earlier
// generation would write over 80 GB: each cycle folder keeps its own training genotype file, and
// by the last cycle that file holds some 29,000 rows of 50,000 SNP.)
void set_generations(Scenario& s, long burnin, bool gblup) {
  s.burnin = burnin;
  const long selection = gblup ? 10 : 0;
  s.spec = vxbench::set_spec_key(s.spec, "NumberGenerationsBurnIn", std::to_string(burnin));
  s.spec = vxbench::set_spec_key(s.spec, "NumberGenerationsSelection", std::to_string(selection));
  s.spec = vxbench::set_spec_key(s.spec, "StartStopGeneration", "1," + std::to_string(burnin + selection));
  s.spec = vxbench::set_spec_key(s.spec, "FirstAndLastTrainingGenForRandomPhenotypesStrat", "1," + std::to_string(burnin));
  if (gblup) {
    s.spec = vxbench::set_spec_key(s.spec, "SelectionMethod", "Gblup");
    s.spec = vxbench::set_spec_key(s.spec, "SelectionPhenotypingStrategy", "PreviousGeneration");
  }
}

// What scales with the individuals and the generations: the run less its founder stage (the
// simulator, the converter and the extraction do not depend on either).
double scaling_part(const RunResult& r, bool cpu) {
  double t = cpu ? r.cpu : r.wall;
  for (const Phase& p : r.phases)
    if (p.name.starts_with("founders")) t -= cpu ? p.cpu : p.wall;
  return t;
}

// Ten times the individuals and twice the generations against the scenario as given, on one CPU,
// the three runs taken in turns; the medians of the per-round ratios.
int scale(const Scenario& base, long individuals, const fs::path& rundir, const fs::path& bin) {
  Scenario tenfold = base, twice = base;
  set_individuals(tenfold.spec, 10 * individuals);
  set_generations(twice, 2 * base.burnin, false);
  const Scenario* runs[3] = {&base, &tenfold, &twice};
  const char* names[3] = {"as given", "ten times the individuals", "twice the generations"};
  const int rounds = vxbench::rounds(3);
  std::vector<double> ratio[2][2];  // [tenfold, twice][wall, cpu]
  std::vector<double> whole[2][2];
  std::printf("%-28s %5s %10s %10s %12s %12s %9s\n", "run", "round", "wall (s)", "cpu (s)", "less founders", "(cpu)", "GB");
  for (int round = 1; round <= rounds; ++round) {
    RunResult r[3];
    for (int k = 0; k < 3; ++k) {
      clear_outputs(rundir, runs[k]->spec, runs[k]->seed);
      r[k] = run_program(rundir, bin, runs[k]->burnin);
      if (!r[k].ok) return 1;
      std::printf("%-28s %5d %10.2f %10.2f %12.2f %12.2f %9.2f\n", names[k], round, r[k].wall, r[k].cpu,
                  scaling_part(r[k], false), scaling_part(r[k], true), static_cast<double>(r[k].bytes) / 1e9);
      std::fflush(stdout);
    }
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < 2; ++c) {
        ratio[k][c].push_back(scaling_part(r[k + 1], c == 1) / scaling_part(r[0], c == 1));
        whole[k][c].push_back(c == 1 ? r[k + 1].cpu / r[0].cpu : r[k + 1].wall / r[0].wall);
      }
  }
  clear_outputs(rundir, base.spec, base.seed);
  std::printf("\n%-44s %9s %9s %8s %6s\n", "ratio (median of rounds)", "wall", "cpu", "goal", "met?");
  const double goals[2] = {10.5, 2.1};
  for (int k = 0; k < 2; ++k) {
    const double w = vxbench::median(ratio[k][0]), c = vxbench::median(ratio[k][1]);
    std::printf("%-44s %8.2fx %8.2fx %7.2fx %6s\n", (std::string(names[k + 1]) + ", run less founders").c_str(), w, c,
                goals[k], w <= goals[k] && c <= goals[k] ? "yes" : "no");
    std::printf("%-44s %8.2fx %8.2fx\n", (std::string(names[k + 1]) + ", whole run").c_str(), vxbench::median(whole[k][0]),
                vxbench::median(whole[k][1]));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto flag = [&](const std::string& f) {
    const auto it = std::find(args.begin(), args.end(), f);
    if (it == args.end()) return false;
    args.erase(it);
    return true;
  };
  const bool gblup = flag("--gblup"), scaling = flag("--scale");
  if (args.empty()) {
    std::fprintf(stderr,
                 "usage: bench_headline <scenario folder> [--gblup] [--scale] [chromosomes [individuals per "
                 "generation [burn-in generations]]]\n");
    return 2;
  }
  const fs::path scenario = fs::absolute(args[0]);
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  Scenario sc;
  sc.spec = read_file(scenario / "VexmoorSpec.txt");
  sc.seed = read_file(scenario / "Seed.txt");
  const std::string chromosomes = args.size() > 1 ? args[1] : "as given";
  const long individuals = args.size() > 2 ? std::atol(args[2].c_str()) : 1000;
  if (args.size() > 1) sc.spec = vxbench::set_spec_key(sc.spec, "NumberOfChromosomes", args[1]);
  if (args.size() > 2) set_individuals(sc.spec, individuals);
  set_generations(sc, args.size() > 3 ? std::atol(args[3].c_str()) : 20, gblup);
  const std::string& spec = sc.spec;
  const std::string& seed = sc.seed;
  const long burnin = sc.burnin;
  cpu_set_t mask;
  ::sched_getaffinity(0, sizeof mask, &mask);
  const int ncpu = CPU_COUNT(&mask);
  const fs::path work = fs::absolute("headline_work");
  fs::remove_all(work);
  const fs::path rundir = work / "run";
  fs::create_directories(rundir);

  std::printf("headline scenario from %s (chromosomes %s, individuals %ld, burn-in generations %ld%s); %d CPUs in "
              "the mask\n",
              scenario.c_str(), chromosomes.c_str(), individuals, burnin, gblup ? ", then 10 of GBLUP selection" : "", ncpu);
  if (scaling) {
    use_cpus(mask, 1);
    const int rc = scale(sc, individuals, rundir, bin);
    fs::remove_all(work);
    return rc;
  }
  // VX_BENCH_ROUNDS turns (one by default: a turn of the full scenario takes minutes), each the
  // run on one CPU, the simulator alone, the raw write and the run on all CPUs, with each turn's
  // ratios and their medians: the simulator alone moves by a tenth and more from one run to the
  // next, and the part of the run that is not the simulator is found by subtracting it.
  const int turns = vxbench::rounds(1);
  std::vector<double> rest_r, whole_r, many_r, rest_in_r, whole_in_r;
  for (int turn = 1; turn <= turns; ++turn) {
    const std::string of_turn = turns > 1 ? " (turn " + std::to_string(turn) + ")" : "";
    RunResult one, many;
    use_cpus(mask, 1);
    clear_outputs(rundir, spec, seed);
    one = run_program(rundir, bin, burnin);
    if (!one.ok) return 1;
    print_run(("one CPU" + of_turn).c_str(), one);
    clear_outputs(rundir, spec, seed);
    // VX_BENCH_ONLY=job: the run on one CPU alone, for its phases.
    if (vxbench::only("job")) continue;
    const vxbench::Cost sim = simulator_alone(work / "simulator", bin, one.macs_lines);
    const vxbench::Cost raw = raw_write(work / "raw", one.bytes);
    if (ncpu > 1) {
      use_cpus(mask, ncpu);
      clear_outputs(rundir, spec, seed);
      many = run_program(rundir, bin, burnin, true);
      if (!many.ok) return 1;
      print_run(("all " + std::to_string(ncpu) + " CPUs" + of_turn).c_str(), many);
    }
    ::sched_setaffinity(0, sizeof mask, &mask);
    clear_outputs(rundir, spec, seed);

    const double rest_cpu = one.cpu - sim.cpu, rest_wall = one.wall - sim.wall, rest_sys = one.sys - sim.sys;
    std::printf("\non one CPU%-32s wall (s)    cpu (s)  of which sys\n", of_turn.c_str());
    std::printf("%-42s %10.2f %10.2f %10.2f\n", "coalescent simulator alone, same lines", sim.wall, sim.cpu, sim.sys);
    std::printf("%-42s %10.2f %10.2f %10.2f\n", "the rest of the run (run - simulator)", rest_wall, rest_cpu, rest_sys);
    std::printf("%-42s %10.2f %10.2f %10.2f   (%.2f GB)\n", "raw write of the run's bytes", raw.wall, raw.cpu, raw.sys,
                static_cast<double>(one.bytes) / 1e9);
    std::printf("\n%-42s %10s %10s %10s\n", ("ratio" + of_turn).c_str(), "wall", "cpu", "goal");
    std::printf("%-42s %9.2fx %9.2fx %10s\n", "rest / raw write", rest_wall / raw.wall, rest_cpu / raw.cpu, "cpu 1.5x");
    std::printf("%-42s %9.2fx %9.2fx %10s\n", "run / (simulator + raw write x 1.5)", one.wall / (sim.wall + 1.5 * raw.wall),
                one.cpu / (sim.cpu + 1.5 * raw.cpu), "1.1x");
    // The same with the simulator's processes of the run itself in place of the simulator alone:
    // free of the simulator's own swings from one run to the next.
    const double inside = one.simulator_cpu, rest_inside = one.cpu - inside;
    std::printf("%-42s %10s %9.2fx %10s\n", "(run - simulator inside it) / raw write", "", rest_inside / raw.cpu,
                "cpu 1.5x");
    std::printf("%-42s %10s %9.2fx %10s\n", "run / (simulator inside it + raw x 1.5)", "",
                one.cpu / (inside + 1.5 * raw.cpu), "1.1x");
    rest_r.push_back(rest_cpu / raw.cpu);
    whole_r.push_back(one.cpu / (sim.cpu + 1.5 * raw.cpu));
    rest_in_r.push_back(rest_inside / raw.cpu);
    whole_in_r.push_back(one.cpu / (inside + 1.5 * raw.cpu));
    if (ncpu > 1) {
      std::printf("%-42s %9.2fx %10s %10s\n", ("all " + std::to_string(ncpu) + " CPUs / one CPU").c_str(),
                  many.wall / one.wall, "", "0.4x");
      many_r.push_back(many.wall / one.wall);
      std::size_t differ = 0;
      for (const auto& [name, h] : one.hashes) {
        const auto it = many.hashes.find(name);
        if (it == many.hashes.end() || it->second != h) {
          if (++differ <= 10) std::printf("differs between one CPU and all: %s\n", name.c_str());
        }
      }
      if (many.hashes.size() != one.hashes.size()) ++differ;
      std::printf("files identical on one CPU and on all: %s (%zu files)\n", differ == 0 ? "yes" : "NO",
                  one.hashes.size());
      if (differ != 0) return 1;
    }
    std::fflush(stdout);
  }
  fs::remove_all(work);
  if (turns > 1) {
    std::printf("\nmedian of %d turns                               cpu       goal\n", turns);
    std::printf("%-42s %9.2fx %10s\n", "rest / raw write", vxbench::median(rest_r), "1.5x");
    std::printf("%-42s %9.2fx %10s\n", "run / (simulator + raw write x 1.5)", vxbench::median(whole_r), "1.1x");
    std::printf("%-42s %9.2fx %10s\n", "(run - simulator inside it) / raw write", vxbench::median(rest_in_r), "1.5x");
    std::printf("%-42s %9.2fx %10s\n", "run / (simulator inside it + raw x 1.5)", vxbench::median(whole_in_r), "1.1x");
    if (!many_r.empty())
      std::printf("%-42s %9.2fx %10s\n", ("all " + std::to_string(ncpu) + " CPUs / one CPU, wall").c_str(),
                  vxbench::median(many_r), "0.4x");
  }
  return 0;
}
