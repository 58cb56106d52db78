// Genomic selection end to end, timed cycle by cycle from the program's screen lines: per cycle the
// evaluation (from the cycle line to its accuracy line: data and genotype files, the quenrath run,
// its checks and the read-back) and the rest of the generation (parents, gene drop, true values);
// per cycle also the evaluation's parts (data files, genotype files, set-up, the program, checks and
// read-back) from the times the cycle's files were written;
// for the whole run the split into founders, burn-in, cycles and outputs, wall and processor time
// with the waited-for children (quenrath) included, and the peak memory of vexmoor.
//
// Floors, measured in the same process right after each run on its own folder, interleaved with
// the runs: (a) quenrath run alone on a copy of a cycle folder, the last cycle's and then every
// other's; (b) a plain read of the last cycle folder's two genotype files. Goals: a cycle's
// evaluation within 2x (a) on its folder; cycle 2 and the last cycle within 10 % of each other.
//
//   bench_evaluation [runs] [snp per chromosome] [chromosomes] [animals] [burn-in] [cycles]
//
// The headline scenario is 1 5000 10 1000 20 10 (about 30 GB of disk); the defaults are a reduced
// 1 1000 10 1000 10 5, which writes about 1.5 GB. The folder is removed afterwards.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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

using Line = vxbench::ScreenLine;

struct Span {
  double wall = 0, cpu = 0;
};
Span between(const Line& a, const Line& b) {
  return {std::chrono::duration<double>(b.t - a.t).count(), b.cpu - a.cpu};
}

// The parts of a cycle's evaluation, wall seconds, from the times its files were last written: the
// data files (phenotypes and true values), the chip genotype files, the specification, seed and
// program copy, the program run (to its last result), and the checks and read-back (to the
// accuracy line).
constexpr const char* kParts[] = {"data", "genotypes", "set-up", "program", "checks"};
using Parts = std::array<double, 5>;

struct Run {
  std::vector<Span> evaluation, rest;  // per cycle
  std::vector<Parts> parts;            // per cycle
  std::vector<Span> alone;             // per cycle: floor (a) on that cycle's folder
  Span founders, burnin, cycles, outputs, whole;
  long peak = 0;
};

// When `file` was last written, in seconds of the system clock (0 when it is missing).
double written(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0.0;
  return static_cast<double>(st.st_mtim.tv_sec) + 1e-9 * static_cast<double>(st.st_mtim.tv_nsec);
}
double lastwritten(const fs::path& dir, std::initializer_list<const char*> files) {
  double t = 0.0;
  for (const char* f : files) t = std::max(t, written(dir / f));
  return t;
}

bool runprogram(const fs::path& dir, Run& out) {
  std::vector<Line> lines;
  const Clock::time_point t0 = Clock::now();
  // Screen lines carry the steady clock, file times the system clock.
  const double sys0 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto systime = [&](const Line& l) { return sys0 + std::chrono::duration<double>(l.t - t0).count(); };
  const double c0 = vxbench::cpu_seconds();
  const bool ok = vxbench::run_watched(fs::path(VX_BIN_DIR) / "vexmoor", dir, true, lines);
  out.whole = {std::chrono::duration<double>(Clock::now() - t0).count(), vxbench::cpu_seconds() - c0};
  if (!ok || lines.empty()) return false;
  const Line start{t0, 0.0, 0, ""};
  const Line* firstvalues = nullptr;  // the founders' last line
  const Line* selection = nullptr;
  const Line* cycle = nullptr;
  const Line* accuracy = nullptr;
  const Line* lastgen = nullptr;
  bool header = false;
  for (const Line& line : lines) {
    const std::string& l = line.text;
    out.peak = std::max(out.peak, line.hwm_kb);
    if (!firstvalues && l.find("MaCS finished") != std::string::npos) firstvalues = &line;
    if (!selection && l.find("Selection is performed") != std::string::npos) selection = &line;
    const bool cycleline = l.find("Selection cycle") != std::string::npos;
    const bool last = l.find("Last Generation") != std::string::npos;
    if ((cycleline || last) && cycle && accuracy) {
      out.evaluation.push_back(between(*cycle, *accuracy));
      out.rest.push_back(between(*accuracy, line));
      const fs::path folder = dir / "Selection" / ("SelectionFolder" + std::to_string(out.evaluation.size()));
      const double data = lastwritten(folder, {"SelectionPhenTrain.txt", "SelectionTbvTest.txt"});
      const double chips = lastwritten(folder, {"TmpChip1GenotypeTrain.txt", "TmpChip1GenotypeTest.txt"});
      const double setup = lastwritten(folder, {"quenrath"});
      const double run = lastwritten(folder, {"outZarn", "Ebv.txt", "SnpSolutions.txt", "TbvEbvCorrelation.txt"});
      out.parts.push_back({data - systime(*cycle), chips - data, setup - chips, run - setup, systime(*accuracy) - run});
    }
    if (cycleline) cycle = &line, accuracy = nullptr;
    if (last) lastgen = &line, cycle = nullptr;
    if (header && cycle && !accuracy) accuracy = &line;
    header = l.find("EBVacc") != std::string::npos;
  }
  if (!firstvalues || !selection || !lastgen) {
    std::cerr << "the screen lines were not the expected ones\n";
    return false;
  }
  // The run's end, from its own totals: a last screen line can arrive once the program is gone,
  // when its times can no longer be read.
  const Line endline{t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(out.whole.wall)),
                     out.whole.cpu, 0, ""};
  out.founders = between(start, *firstvalues);
  out.burnin = between(*firstvalues, *selection);
  out.cycles = between(*selection, *lastgen);
  out.outputs = between(*lastgen, endline);
  return true;
}

// Floor (a): quenrath on a copy of the cycle folder's inputs; returns wall, the cpu of the child,
// and its peak memory.
Span quenrathalone(const fs::path& cycle, const fs::path& copy, long& peak) {
  fs::remove_all(copy);
  fs::create_directories(copy);
  for (const char* f : {"QuenrathSpec.txt", "TmpChip1GenotypeTrain.txt", "TmpChip1GenotypeTest.txt",
                        "SelectionPhenTrain.txt", "SelectionTbvTest.txt", "FixedSnp.txt"})
    fs::copy_file(cycle / f, copy / f);
  std::ofstream(copy / "Seed.txt") << "-1\n";
  // Started as the simulator starts it (its linear-algebra library told the one thread the
  // specification asks for), and waited for here, so that its own peak and times are known.
  std::vector<std::string> settings{"OPENBLAS_NUM_THREADS=1"};
  for (char** v = environ; *v != nullptr; ++v)
    if (std::string_view(*v).rfind("OPENBLAS_NUM_THREADS=", 0) != 0) settings.emplace_back(*v);
  std::vector<char*> envp;
  for (std::string& v : settings) envp.push_back(v.data());
  envp.push_back(nullptr);
  const auto w0 = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(copy.c_str()) != 0) ::_exit(126);
    const int fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    const std::string program = (fs::path(VX_BIN_DIR) / "quenrath").string();
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  rusage u{};
  ::wait4(pid, &status, 0, &u);
  const Span s{std::chrono::duration<double>(Clock::now() - w0).count(),
               static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                   static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6};
  peak = u.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::cerr << "quenrath alone failed in " << copy << "\n";
  fs::remove_all(copy);
  return s;
}

// Floor (b): the two genotype files read whole.
Span plainread(const fs::path& cycle, std::vector<char>& buffer, double& bytes) {
  const auto w0 = Clock::now();
  const double c0 = vxbench::cpu_seconds();
  bytes = 0;
  for (const char* f : {"TmpChip1GenotypeTrain.txt", "TmpChip1GenotypeTest.txt"}) {
    const int fd = ::open((cycle / f).c_str(), O_RDONLY);
    if (fd < 0) continue;
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      bytes += static_cast<double>(n);
    }
    ::close(fd);
  }
  return {std::chrono::duration<double>(Clock::now() - w0).count(), vxbench::cpu_seconds() - c0};
}

std::uintmax_t diskuse(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

std::string setkey(std::string spec, const std::string& key, const std::string& value) {
  const std::regex row("(^|\n)" + key + ",[^\n]*", std::regex::icase);
  return std::regex_replace(spec, row, "$1" + key + "," + value, std::regex_constants::format_first_only);
}

}  // namespace

int main(int argc, char** argv) {
  const auto arg = [&](int k, long def) { return argc > k ? std::max(1L, std::atol(argv[k])) : def; };
  const long runs = arg(1, 1), snp = arg(2, 1000), nchrom = arg(3, 10), animals = arg(4, 1000), burnin = arg(5, 10),
             cycles = arg(6, 5);
  const fs::path dir = fs::temp_directory_path() / ("vx_bench_evaluation_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string spec = read_file(fs::path(VX_SOURCE_DIR) / "examples/selection-gblup/VexmoorSpec.txt");
  for (const auto& [key, value] : std::map<std::string, std::string>{
           {"NumberGenerationsBurnIn", std::to_string(burnin)},
           {"NumberGenerationsSelection", std::to_string(cycles)},
           {"StartStopGeneration", "1," + std::to_string(burnin + cycles)},
           {"NumberOfIndividualsInEachGeneration", "Constant," + std::to_string(animals)},
           {"NumberOfSiresInEachGeneration", "Constant," + std::to_string(animals / 20)},
           {"NumberOfDamsInEachGeneration", "Constant," + std::to_string(animals / 2)},
           {"NumberOfChromosomes", std::to_string(nchrom)},
           {"nSnpPerChipPerChromosme", std::to_string(snp)},
           {"numberofhaplotypes", std::to_string(2 * animals)},
           {"SelectionPhenotypingStrategy", "PreviousGeneration"}})
    spec = setkey(spec, key, value);
  // The examples' short test history leaves too few segregating sites for a chip of thousands of
  // SNP per chromosome; such chips take the headline scenario's cattle history.
  if (snp > 1000) spec = setkey(spec, "PopulationHistoryMaCS", "InternalCattle");

  std::vector<Run> results;
  std::vector<double> awall, acpu, bwall, bcpu;
  std::vector<char> buffer(8U << 20);
  double bytes = 0;
  long qpeak = 0;
  std::uintmax_t disk = 0;
  for (long k = 0; k < runs; ++k) {
    const fs::path rundir = dir / ("run" + std::to_string(k));
    fs::create_directories(rundir);
    std::ofstream(rundir / "VexmoorSpec.txt") << spec;
    std::ofstream(rundir / "Seed.txt") << "-1\n";
    Run result;
    if (!runprogram(rundir, result)) return 1;
    disk = std::max(disk, diskuse(rundir));
    // The floors on this run's last cycle folder, before the next run.
    const fs::path last = rundir / "Selection" / ("SelectionFolder" + std::to_string(cycles));
    const Span a = quenrathalone(last, dir / "alone", qpeak);
    const Span b = plainread(last, buffer, bytes);
    awall.push_back(a.wall), acpu.push_back(a.cpu), bwall.push_back(b.wall), bcpu.push_back(b.cpu);
    // The program's time in a run swings by half from cycle to cycle with the state of the host's
    // memory, so one cycle against one floor says little: floor (a) is also taken on every cycle's
    // folder, for the ratio of each cycle.
    long ignored = 0;
    for (long c = 1; c <= cycles; ++c)
      result.alone.push_back(c == cycles ? a
                                         : quenrathalone(rundir / "Selection" / ("SelectionFolder" + std::to_string(c)),
                                                         dir / "alone", ignored));
    fs::remove_all(rundir);
    results.push_back(std::move(result));
  }
  fs::remove_all(dir);

  std::printf("%ld run(s): %ld SNP x %ld chromosomes, %ld animals, %ld burn-in and %ld GBLUP generations\n", runs, snp,
              nchrom, animals, burnin, cycles);
  std::printf("\n%6s %12s %12s %12s %12s\n", "cycle", "eval wall", "eval cpu", "rest wall", "rest cpu");
  const auto med = [&](std::size_t j, bool eval, bool wall) {
    std::vector<double> v;
    for (const Run& r : results) {
      const auto& spans = eval ? r.evaluation : r.rest;
      if (j < spans.size()) v.push_back(wall ? spans[j].wall : spans[j].cpu);
    }
    return vxbench::median(v);
  };
  const std::size_t n = results.front().evaluation.size();
  for (std::size_t j = 0; j < n; ++j)
    std::printf("%6zu %12.3f %12.3f %12.3f %12.3f\n", j + 1, med(j, true, true), med(j, true, false),
                med(j, false, true), med(j, false, false));
  std::printf("\n%6s", "cycle");
  for (const char* part : kParts) std::printf(" %10s", part);
  std::printf("   (wall seconds, from the times the cycle's files were written)\n");
  for (std::size_t j = 0; j < n; ++j) {
    std::printf("%6zu", j + 1);
    for (std::size_t q = 0; q < std::size(kParts); ++q) {
      std::vector<double> v;
      for (const Run& r : results)
        if (j < r.parts.size()) v.push_back(r.parts[j][q]);
      std::printf(" %10.3f", vxbench::median(v));
    }
    std::printf("\n");
  }
  const auto phase = [&](const char* name, Span Run::*p) {
    std::vector<double> w, c;
    for (const Run& r : results) w.push_back((r.*p).wall), c.push_back((r.*p).cpu);
    std::printf("%-12s %10.2f %10.2f\n", name, vxbench::median(w), vxbench::median(c));
  };
  std::printf("\n%-12s %10s %10s   (cpu: vexmoor and its waited-for children)\n", "phase", "wall (s)", "cpu (s)");
  phase("founders", &Run::founders);
  phase("burn-in", &Run::burnin);
  phase("cycles", &Run::cycles);
  phase("outputs", &Run::outputs);
  phase("whole run", &Run::whole);

  const double evallast = med(n - 1, true, true), evallastcpu = med(n - 1, true, false);
  std::printf("\n%-56s %10s %10s %10s %8s\n", "job / floor", "job", "floor", "ratio", "goal");
  std::printf("%-56s %10.3f %10.3f %9.2fx %8s\n", "last cycle's evaluation vs (a) quenrath alone, wall", evallast,
              vxbench::median(awall), evallast / vxbench::median(awall), "<= 2x");
  std::printf("%-56s %10.3f %10.3f %9.2fx %8s\n", "the same, cpu", evallastcpu, vxbench::median(acpu),
              evallastcpu / std::max(vxbench::median(acpu), 1e-6), "<= 2x");
  {
    // Each cycle's evaluation against floor (a) on its own folder: the median and the largest ratio
    // over the cycles (and runs).
    std::vector<double> rw, rc;
    for (const Run& r : results)
      for (std::size_t j = 0; j < r.evaluation.size() && j < r.alone.size(); ++j) {
        rw.push_back(r.evaluation[j].wall / r.alone[j].wall);
        rc.push_back(r.evaluation[j].cpu / std::max(r.alone[j].cpu, 1e-6));
      }
    if (!rw.empty()) {
      std::printf("%-56s %10s %10s %9.2fx %8s\n", "each cycle's evaluation vs (a) on its folder, median, wall", "", "",
                  vxbench::median(rw), "<= 2x");
      std::printf("%-56s %10s %10s %9.2fx %8s\n", "the same, cpu", "", "", vxbench::median(rc), "<= 2x");
      std::printf("%-56s %10s %10s %9.2fx %8s\n", "the largest of them, wall", "", "",
                  *std::max_element(rw.begin(), rw.end()), "");
    }
  }
  std::printf("%-56s %10.3f %10.3f %9.2fx %8s\n", "(a) quenrath alone vs (b) plain read of its genotypes, cpu",
              vxbench::median(acpu), vxbench::median(bcpu), vxbench::median(acpu) / std::max(vxbench::median(bcpu), 1e-6), "");
  if (n >= 2)
    std::printf("%-56s %10.3f %10.3f %9.2fx %8s\n", "last cycle vs cycle 2 (evaluation + rest, wall)",
                med(n - 1, true, true) + med(n - 1, false, true), med(1, true, true) + med(1, false, true),
                (med(n - 1, true, true) + med(n - 1, false, true)) / (med(1, true, true) + med(1, false, true)),
                "<= 1.1x");
  if (n >= 2) {
    // The ridge solve stops after a number of rounds that differs from cycle to cycle, which alone
    // moves a cycle by a tenth or more: the cycle without its program run shows whether the
    // simulator's own work grows with the generations.
    const auto own = [&](std::size_t j) {
      std::vector<double> v;
      for (const Run& r : results)
        if (j < r.parts.size() && j < r.evaluation.size())
          v.push_back(r.evaluation[j].wall + r.rest[j].wall - r.parts[j][3]);
      return vxbench::median(v);
    };
    std::printf("%-56s %10.3f %10.3f %9.2fx %8s\n", "the same without the program run, wall", own(n - 1), own(1),
                own(n - 1) / own(1), "");
  }
  std::printf("\n%-56s %10.1f MB\n", "genotype files of the last cycle (floor b)", bytes / 1e6);
  long peak = 0;
  for (const Run& r : results) peak = std::max(peak, r.peak);
  std::printf("%-56s %10.1f MB\n", "vexmoor peak (VmHWM)", static_cast<double>(peak) / 1024.0);
  std::printf("%-56s %10.1f MB\n", "quenrath alone, peak (ru_maxrss)", static_cast<double>(qpeak) / 1024.0);
  std::printf("%-56s %10.2f GB\n", "disk used by a run (removed)", static_cast<double>(disk) / 1e9);
  return 0;
}
