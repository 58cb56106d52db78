// A selection phase on true breeding values of 30 generations of 2,000 animals on 3 chromosomes
// after 3 burn-in generations, timed generation by generation from the program's screen lines: the
// cycle (its files and the criteria, up to the last accuracy line), the parents and the gene drop
// (up to the line of the last chromosome dropped; the index, truncation and pedigree rows come
// before the first chromosome's line), and the true values (up to the next cycle). Each of the three
// should cost the same in every generation: the table ends with the change per 10 generations of a
// straight line fitted to each, as a share of its mean.
//
// The program as built runs in a scratch folder under the system's temporary folder, its screen read
// through a named pipe. At each screen line the reader also takes the program's processor time (all
// its threads, ended ones included, in nanoseconds: the process's CPU-time clock, which counts what
// getrusage counts) and its resident-set high-water mark (VmHWM in /proc/<pid>/status).
//
// Two figures are set against floors measured in the same process:
//   cycle files  each generation's cycle (wall and processor time) against a plain read of the
//                generation before's chip phase files of every chromosome and a raw write of the
//                same bytes (processor time of all this process's threads by getrusage), measured
//                after each run on that run's files (the file system synced first, so that the floor
//                does not pay the run's write-back); runs and floors alternate. Wall figures are
//                the median over generations; processor time is summed over all the generations
//                of a run, job and floor alike, so that no single short interval decides it, and
//                given per generation. Each figure is then the median over runs. The cycle's time
//                also holds the selection criteria, which for true breeding values are only read
//                from memory. Goal: at most 3 times the floor.
//   peak memory  the program's high-water mark over the whole run (and ru_maxrss of the ended
//                child) against the mark when the first selection cycle starts, which is the
//                burn-in's peak.
// The first argument is the number of runs (3 by default).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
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

struct Generation {
  double cycle = 0, drop = 0, values = 0;
  double cyclecpu = 0;
};

double slopeper10(const std::vector<double>& y) {
  const double n = static_cast<double>(y.size());
  double mx = 0, my = 0;
  for (std::size_t k = 0; k < y.size(); ++k) mx += static_cast<double>(k), my += y[k];
  mx /= n, my /= n;
  double sxx = 0, sxy = 0;
  for (std::size_t k = 0; k < y.size(); ++k) {
    const double dx = static_cast<double>(k) - mx;
    sxx += dx * dx, sxy += dx * (y[k] - my);
  }
  return 100.0 * 10.0 * (sxy / sxx) / my;
}

using vxbench::median;

using Line = vxbench::ScreenLine;

struct RunResult {
  std::vector<Generation> gens;
  long burninpeak = 0, runpeak = 0;
};

// Runs the program once in `dir` and splits its screen into generations.
bool runprogram(const fs::path& dir, RunResult& out) {
  std::vector<Line> lines;
  if (!vxbench::run_watched(fs::path(VX_BIN_DIR) / "vexmoor", dir, false, lines)) return false;

  // Each generation's marks: its cycle line, its last accuracy line, its last chromosome line, and
  // the next cycle line (or the last generation's line).
  const Line* start = nullptr;
  const Line* lastaccuracy = nullptr;
  const Line* lastchromosome = nullptr;
  bool incycle = false, dropping = false;
  auto seconds = [](const Line* a, const Line* b) { return std::chrono::duration<double>(b->t - a->t).count(); };
  for (const Line& line : lines) {
    const std::string& l = line.text;
    const bool cycle = l.find("Selection cycle") != std::string::npos;
    const bool last = l.find("Last Generation") != std::string::npos;
    if ((cycle || last) && incycle) {
      out.gens.push_back({seconds(start, lastaccuracy), seconds(lastaccuracy, lastchromosome),
                          seconds(lastchromosome, &line), lastaccuracy->cpu - start->cpu});
    }
    if (cycle && out.burninpeak == 0) out.burninpeak = line.hwm_kb;
    if (cycle) start = lastaccuracy = &line, incycle = true, dropping = false;
    if (last) incycle = false;
    if (l.find("Haplotypes dropped in selection") != std::string::npos) lastchromosome = &line, dropping = true;
    if (incycle && !dropping && !cycle) lastaccuracy = &line;
    out.runpeak = std::max(out.runpeak, line.hwm_kb);
  }
  return true;
}

// The floor of generation `gen`'s cycle: generation gen-1's chip phase files of every chromosome
// read whole, and the same bytes written raw to a file of their own.
double floorcycle(const fs::path& dir, std::int64_t gen, std::vector<char>& buffer, double& cpu, std::size_t& bytes) {
  bytes = 0;
  ::sync();
  const auto w0 = Clock::now();
  const double c0 = vxbench::cpu_seconds();
  for (int c = 1;; ++c) {
    const fs::path chromosome = dir / "Chromosomes" / ("Chromosome" + std::to_string(c));
    if (!fs::exists(chromosome)) break;
    const fs::path in = chromosome / ("Chip1PhaseGeneration" + std::to_string(gen - 1) + ".txt");
    const int fd = ::open(in.c_str(), O_RDONLY);
    if (fd < 0) break;
    std::size_t size = 0;
    for (;;) {
      if (buffer.size() - size < (1U << 20)) buffer.resize(buffer.size() + (8U << 20));
      const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
      if (n <= 0) break;
      size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes += size;
    const fs::path copy = dir / ("floor" + std::to_string(c) + ".bin");
    const int wd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (std::size_t at = 0; at < size;) {
      const ssize_t n = ::write(wd, buffer.data() + at, size - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(wd);
  }
  cpu = vxbench::cpu_seconds() - c0;
  return std::chrono::duration<double>(Clock::now() - w0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path dir = fs::temp_directory_path() / ("vx_bench_selection_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string spec = read_file(fs::path(VX_SOURCE_DIR) / "examples/selection-tbv/VexmoorSpec.txt");
  for (const auto& [key, value] : std::map<std::string, std::string>{
           {"NumberGenerationsBurnIn", "3"},
           {"NumberGenerationsSelection", "30"},
           {"StartStopGeneration", "1,33"},
           {"NumberOfIndividualsInEachGeneration", "Constant,2000"},
           {"NumberOfSiresInEachGeneration", "Constant,100"},
           {"NumberOfDamsInEachGeneration", "Constant,1000"},
           {"numberofhaplotypes", "4000"},
           {"WriteFullSequenceOutOnOff", "Off"}})
    spec = vxbench::set_spec_key(spec, key, value);

  // Runs and floors alternate: each run's floors are measured on its own files right after it.
  std::vector<RunResult> results;
  std::vector<double> floorwall, floorcpu;  // per run: wall the median over generations, cpu the sum
  std::vector<char> buffer;
  double floorbytes = 0;  // the last generation's, for the report
  for (int k = 0; k < runs; ++k) {
    // Each run in a folder of its own, as a first run of the program.
    const fs::path rundir = dir / ("run" + std::to_string(k));
    fs::create_directories(rundir);
    std::ofstream(rundir / "VexmoorSpec.txt") << spec;
    std::ofstream(rundir / "Seed.txt") << "-1\n";
    RunResult result;
    if (!runprogram(rundir, result)) return 1;
    std::vector<double> fw, fc;
    for (std::size_t j = 0; j < result.gens.size(); ++j) {
      double cpu = 0;
      std::size_t bytes = 0;
      fw.push_back(floorcycle(rundir, static_cast<std::int64_t>(j) + 4, buffer, cpu, bytes));
      fc.push_back(cpu);
      if (bytes == 0) {
        std::cerr << "no chip phase files of generation " << j + 3 << " in " << rundir << "\n";
        return 1;
      }
      floorbytes = static_cast<double>(bytes);
    }
    fs::remove_all(rundir);
    floorwall.push_back(median(fw)), floorcpu.push_back(std::accumulate(fc.begin(), fc.end(), 0.0));
    results.push_back(std::move(result));
  }
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);

  // The table: each generation's parts, the median over the runs.
  const std::size_t ngen = results.front().gens.size();
  auto medianofruns = [&](std::size_t j, double Generation::*p) {
    std::vector<double> v;
    for (const RunResult& r : results)
      if (j < r.gens.size()) v.push_back(r.gens[j].*p);
    return median(v);
  };
  std::printf("median of %d runs\n", runs);
  std::printf("%10s %12s %12s %12s %12s %12s\n", "generation", "cycle", "cycle cpu", "parents+drop", "true values",
              "total");
  std::vector<double> cyc, ccpu, drop, val, tot;
  for (std::size_t j = 0; j < ngen; ++j) {
    const double c = medianofruns(j, &Generation::cycle), cc = medianofruns(j, &Generation::cyclecpu),
                 d = medianofruns(j, &Generation::drop), v = medianofruns(j, &Generation::values);
    std::printf("%10zu %12.3f %12.3f %12.3f %12.3f %12.3f\n", j + 4, c, cc, d, v, c + d + v);
    cyc.push_back(c), ccpu.push_back(cc), drop.push_back(d), val.push_back(v), tot.push_back(c + d + v);
  }
  std::printf("%10s %11.1f%% %11.1f%% %11.1f%% %11.1f%% %11.1f%%\n", "per 10 gen", slopeper10(cyc), slopeper10(ccpu),
              slopeper10(drop), slopeper10(val), slopeper10(tot));

  // The cycle against its floor: wall the median over generations, processor time the sum over
  // them; each then the median over runs, and the ratio the median of the runs' ratios.
  std::vector<double> cw, cc, wallratio, cpuratio;
  for (std::size_t k = 0; k < results.size(); ++k) {
    std::vector<double> w;
    double c = 0;
    for (const Generation& g : results[k].gens) w.push_back(g.cycle), c += g.cyclecpu;
    cw.push_back(median(w)), cc.push_back(c);
    wallratio.push_back(median(w) / floorwall[k]);
    cpuratio.push_back(c / std::max(floorcpu[k], 1e-9));
  }
  const double pergen = static_cast<double>(ngen);
  std::printf("\ncycle files of a generation (wall: median over generations; cpu: sum over the %zu generations "
              "of a run, per generation; then the median over runs)\n",
              ngen);
  std::printf("%-50s %10s %10s\n", "", "wall (s)", "cpu (s)");
  std::printf("%-50s %10.4f %10.4f\n", "cycle (program, all threads)", median(cw), median(cc) / pergen);
  std::printf("%-50s %10.1f MB\n", "floor bytes read and written (last generation)", floorbytes / 1e6);
  std::printf("%-50s %10.4f %10.4f\n", "floor: read g-1 chip phase files, raw write", median(floorwall),
              median(floorcpu) / pergen);
  std::printf("%-50s %9.2fx %9.2fx   goal <= 3x\n", "ratio (median of the runs' ratios)", median(wallratio),
              median(cpuratio));
  for (std::size_t k = 0; k < results.size(); ++k)
    std::printf("%-50s %9.2fx %9.2fx\n", ("  run " + std::to_string(k + 1)).c_str(), wallratio[k], cpuratio[k]);

  std::vector<double> bp, rp;
  for (const RunResult& r : results)
    bp.push_back(static_cast<double>(r.burninpeak) / 1024.0), rp.push_back(static_cast<double>(r.runpeak) / 1024.0);
  std::printf("\npeak memory (median over runs)\n");
  std::printf("%-50s %10.1f MB\n", "burn-in (high-water mark at the first cycle)", median(bp));
  std::printf("%-50s %10.1f MB\n", "whole run (high-water mark at the last line)", median(rp));
  std::printf("%-50s %10.1f MB\n", "whole run (ru_maxrss of the ended program)",
              static_cast<double>(children.ru_maxrss) / 1024.0);
  std::printf("%-50s %9.2fx   growth %.1f MB\n", "run against burn-in", median(rp) / median(bp), median(rp) - median(bp));
  // What the selection phase may add: the whole run's value arrays and pedigree, linear in its
  // individuals (33 generations of 2,000).
  std::printf("%-50s %10.0f bytes\n", "growth per individual of the run",
              (median(rp) - median(bp)) * 1024.0 * 1024.0 / (33.0 * 2000.0));
  fs::remove_all(dir);
  return 0;
}
