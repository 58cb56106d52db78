// The founder stage of one chromosome of 1e8 bases with 2,000 haplotypes under the built-in cattle
// history: the coalescent simulator stand-in, the converter stand-in and the extraction into the
// founder store, each timed on its own with its peak memory, against a plain read of the
// converter's files (read whole into memory, every byte touched) measured in the same run.
//
// The stand-ins run as child processes; their peak memory (the simulator's includes the coalescent
// program it starts) is that of a helper process that only starts them. The extraction runs in
// this process; its peak is the growth of this process's peak, reset before it. A last benchmark
// times the extraction's reading alone: the haplotype rows parsed and packed into blocks against a
// plain read of that file. Run from a folder on the disk to be measured; the work goes to
// "bench_founders_scratch" there and is removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/farray.hpp"
#include "common/process.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/founders/extract.hpp"
#include "vexmoor/founders/macscases.hpp"
#include "vexmoor/founders/store.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kHaplotypes = 2000;
constexpr std::int64_t kIndividuals = 1000;
namespace files = vx::core::files;
constexpr std::string_view kConverterFiles[] = {files::segsites, files::macshaplotypes, files::physicalmapinput};

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Runs `body` in a forked helper and returns the peak resident memory in MB of the processes the
// helper waited for (RUSAGE_CHILDREN keeps the largest of them, grandchildren included).
double child_peak_mb(const std::function<bool()>& body, bool& ok) {
  int pfd[2];
  if (::pipe(pfd) != 0) return ok = false, 0.0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pfd[0]);
    const bool good = body();
    rusage ru{};
    ::getrusage(RUSAGE_CHILDREN, &ru);
    const long kb = good ? ru.ru_maxrss : -1;
    ssize_t ignored = ::write(pfd[1], &kb, sizeof kb);
    (void)ignored;
    ::_exit(0);
  }
  ::close(pfd[1]);
  long kb = -1;
  if (::read(pfd[0], &kb, sizeof kb) != static_cast<ssize_t>(sizeof kb)) kb = -1;
  ::close(pfd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ok = kb >= 0;
  return static_cast<double>(kb) / 1024.0;
}

// Resets the peak resident memory of this process (Linux 4.0 and later).
void reset_peak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

// The peak resident memory of this process in MB.
double own_peak_mb() {
  std::ifstream f("/proc/self/status");
  std::string key;
  while (f >> key) {
    if (key == "VmHWM:") {
      double kb = 0;
      f >> kb;
      return kb / 1024.0;
    }
    f.ignore(1 << 20, '\n');
  }
  return 0.0;
}

struct Setup {
  fs::path dir;
  fs::path chrom;
  std::string macsparams;
  std::vector<std::string> macs_args;

  Setup() : dir(fs::absolute("bench_founders_scratch")) {
    fs::remove_all(dir);
    chrom = files::chromosomefolder(1, dir);
    fs::create_directories(chrom);
    fs::create_directories(dir / files::simulateddata);
    double mutationrate = 0, morgans = 0, morgansmacs = 0;
    std::int64_t bases = 0, ne = 0;
    vx::founders::initmacscases("InternalCattle", macsparams, mutationrate, morgans, morgansmacs, true, true, true,
                                true, bases, ne, true);
    macs_args = vx::founders::macs_arguments(kHaplotypes, macsparams, false, 20261213);
  }
  ~Setup() { fs::remove_all(dir); }

  std::int64_t converter_bytes() const {
    std::int64_t n = 0;
    for (const std::string_view f : kConverterFiles) n += static_cast<std::int64_t>(fs::file_size(chrom / f));
    return n;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

bool run_macs(const Setup& s);
bool run_pellick(const Setup& s);

// The converter's files, simulated and converted here when the stand-ins' benchmarks did not run.
Setup& converted() {
  auto& s = setup();
  if (!fs::exists(s.chrom / "FinishedMacs.txt")) {
    if (!run_macs(s) || !run_pellick(s)) return s;
    fs::copy_file(s.chrom / files::segsites, s.chrom / "FinishedMacs.txt");
  }
  return s;
}

bool run_macs(const Setup& s) {
  const auto macs = vx::find_program("macs");
  return macs && vx::run_process(*macs, s.macs_args, s.chrom, {.stdout_path = "output.txt", .stderr_path = "debug.txt"}).ok();
}

bool run_pellick(const Setup& s) {
  const auto pellick = vx::find_program("Pellick");
  return pellick && vx::run_process(*pellick, {std::to_string(kHaplotypes)}, s.chrom).ok();
}

// Reads the files whole into one buffer (kept between reads, as a reader keeps its own) and touches
// every byte, eight at a time.
double plain_read(const Setup& s, std::initializer_list<std::string_view> names) {
  static std::vector<std::uint64_t> buf;
  const auto t0 = Clock::now();
  std::uint64_t sum = 0;
  for (const std::string_view f : names) {
    const int fd = ::open((s.chrom / f).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1.0;
    const std::size_t size = fs::file_size(s.chrom / f);
    if (buf.size() * 8 < size + 8) buf.resize(size / 8 + 1);
    char* const bytes = reinterpret_cast<char*>(buf.data());
    std::size_t got = 0;
    while (got < size) {
      const ssize_t k = ::read(fd, bytes + got, size - got);
      if (k <= 0) break;
      got += static_cast<std::size_t>(k);
    }
    ::close(fd);
    std::memset(bytes + got, 0, 8 - got % 8);
    for (std::size_t i = 0; i < (got + 7) / 8; ++i) sum ^= buf[i];
  }
  benchmark::DoNotOptimize(sum);
  return seconds_since(t0);
}

double plain_read(const Setup& s) {
  return plain_read(s, {kConverterFiles[0], kConverterFiles[1], kConverterFiles[2]});
}

// A run that extracts the simulated chromosome for 1,000 individuals with one chip of 1,000 SNP.
vx::core::Run extraction_run() {
  vx::core::Run r;
  auto& g = r.global;
  g.nchrom = 1;
  g.nhaps = kHaplotypes;
  g.nindivp = kIndividuals;
  g.ndenovomutperchr = 100;
  g.nchip = 1;
  g.usesnpchiponoff = true;
  g.nsnpperchipperchrom.assign(1, 1, 1000);
  g.tmpchip = 1;
  g.nqtn = 100;
  r.rng.idum = -4321;
  return r;
}

void BM_Simulator(benchmark::State& state) {
  auto& s = setup();
  double peak = 0;
  for (auto _ : state) {
    bool ok = false;
    peak = child_peak_mb([&] { return run_macs(s); }, ok);
    if (!ok) state.SkipWithError("the simulator stand-in failed");
  }
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_Simulator)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Converter(benchmark::State& state) {
  auto& s = setup();
  if (!fs::exists(s.chrom / "output.txt") && !run_macs(s)) state.SkipWithError("the simulator stand-in failed");
  double peak = 0;
  for (auto _ : state) {
    bool ok = false;
    peak = child_peak_mb([&] { return run_pellick(s); }, ok);
    if (!ok) state.SkipWithError("the converter stand-in failed");
  }
  fs::copy_file(s.chrom / files::segsites, s.chrom / "FinishedMacs.txt", fs::copy_options::overwrite_existing);
  state.counters["peak_MB"] = peak;
  state.counters["MB_written"] = static_cast<double>(s.converter_bytes()) / 1e6;
  std::int64_t sites = 0;
  std::ifstream(s.chrom / files::segsites) >> sites;
  state.counters["sites"] = static_cast<double>(sites);
}
BENCHMARK(BM_Converter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Each extraction is followed by a plain read of the same files, so both meet the same machine
// load; the ratio is that of their total times.
void BM_Extraction(benchmark::State& state) {
  auto& s = converted();
  const auto old = fs::current_path();
  fs::current_path(s.dir);
  double extraction = 0, plain = 0, peak = 0;
  plain_read(s);
  for (auto _ : state) {
    state.PauseTiming();
    vx::core::Run run = extraction_run();
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    reset_peak();
    const double before = own_peak_mb();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    vx::founders::extractsegsites(run);
    std::fflush(stdout);
    extraction += seconds_since(t0);
    state.PauseTiming();
    peak = std::max(peak, own_peak_mb() - before);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null);
    plain += plain_read(s);
    state.ResumeTiming();
  }
  fs::current_path(old);
  state.counters["peak_MB"] = peak;
  state.counters["plain_read_s"] = plain / static_cast<double>(state.iterations());
  state.counters["extraction_over_plain"] = extraction / plain;
  state.SetBytesProcessed(state.iterations() * s.converter_bytes());
}
BENCHMARK(BM_Extraction)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainRead(benchmark::State& state) {
  auto& s = converted();
  reset_peak();
  const double before = own_peak_mb();
  for (auto _ : state) plain_read(s);
  state.counters["peak_MB"] = own_peak_mb() - before;
  state.SetBytesProcessed(state.iterations() * s.converter_bytes());
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);


// The reading part of the extraction alone: every row of the converter's haplotype file parsed and
// packed into 60-site blocks (the blocks of the first sites, in order), against a plain read of
// that file, alternating as above.
void BM_HaplotypeRowsReadAndPacked(benchmark::State& state) {
  auto& s = converted();
  std::int64_t nsites = 0;
  std::ifstream(s.chrom / files::segsites) >> nsites;
  const std::int64_t nblock = nsites / vx::core::nlociperblock;
  std::vector<std::int64_t> source(static_cast<std::size_t>(vx::core::nlociperblock * nblock));
  for (std::size_t j = 0; j < source.size(); ++j) source[j] = 2 * static_cast<std::int64_t>(j);
  vx::Array2<std::int64_t> blocks(1, kHaplotypes, 1, nblock);
  double rows = 0, plain = 0;
  plain_read(s, {files::macshaplotypes});
  for (auto _ : state) {
    const auto t0 = Clock::now();
    vx::LineReader in(s.chrom / files::macshaplotypes);
    vx::founders::pack_haplotype_rows(in, kHaplotypes, nsites, source, blocks,
                                      [](std::string_view alleles) { benchmark::DoNotOptimize(alleles.data()); });
    rows += seconds_since(t0);
    state.PauseTiming();
    plain += plain_read(s, {files::macshaplotypes});
    state.ResumeTiming();
  }
  state.counters["plain_read_s"] = plain / static_cast<double>(state.iterations());
  state.counters["read_over_plain"] = rows / plain;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(s.chrom / files::macshaplotypes)));
}
BENCHMARK(BM_HaplotypeRowsReadAndPacked)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
