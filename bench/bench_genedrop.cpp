// Gene drop of one chromosome through 10 generations of 5,000 individuals with 2,000 blocks,
// in individual-blocks per second, against its floor: the same number of draws from the run's
// stream (one per block per gamete, one for the first haplotype, two per unknown parent, 59 per
// crossover) plus one memory copy of every generation's packed genome.
//
// A run acquires its two generations' memory once and reuses it for every chromosome, so the gene
// drop is measured twice, each against a floor that acquires its memory the same way:
//   FirstChromosome  the first chromosome of a run: both generations acquired and faulted in
//                    within the measurement, and so are the floor's two copy buffers;
//   LaterChromosome  a later chromosome of the same run: the generation array and the work kept
//                    from an earlier chromosome, and the floor's two buffers kept from an earlier
//                    copy.
// The floor copies each generation from the one before, alternating between its two buffers as the
// gene drop alternates between the parents' and the new generation's memory; the first generation
// is copied from a source filled beforehand. Peak memory is reported as the resident-set high-water
// mark after the gene drop, before any floor allocates anything. The genome file that every
// generation writes is timed on its own as well (the next generation takes its parents from
// memory, not from that file, and the gene drop writes it in the background).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/binrec.hpp"
#include "tests/genedrop/fixture.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kIndiv = 5000, kBlocks = 2000, kGens = 10, kHaplos = 200;
constexpr double kMorgans = 1.0;

struct Scratch {
  fs::path old, dir;
  Scratch() {
    old = fs::current_path();
    dir = fs::temp_directory_path() / ("vx_bench_genedrop_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(vx::core::files::chromosomefolder(1, dir));
    fs::create_directories(dir / vx::core::files::simulateddata);
    fs::current_path(dir);
  }
  ~Scratch() {
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

// The test fixture's chromosome and pedigree: random founders, every later individual with a sire
// and a dam drawn from the generation before.
vx::core::Chromosome setup(vx::core::Run& run) {
  gdtest::writechromosome(kBlocks, kHaplos, 1);
  vx::core::Chromosome chromosome =
      gdtest::setuprun(run, std::vector<std::int64_t>(static_cast<std::size_t>(kGens), kIndiv), kBlocks, kHaplos, kMorgans, 1);
  run.rng = vx::core::Ran1(-1);
  return chromosome;
}

long peak_rss_kb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::int64_t g_draws = 0;  // draws of the last gene drop, for the floor

// The machine is shared, so each figure is the fastest of several repetitions.
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Drops the chromosome through every generation with the run's generation array and `work`.
void dropchromosome(vx::core::Run& run, vx::core::Chromosome& chromosome, vx::genedrop::GeneDropWork& work) {
  for (std::int64_t j = 1; j <= kGens; ++j) {
    vx::genedrop::shapegeneration(run.globalgenome.tmpgenome, kIndiv, kBlocks, work);
    const vx::core::IdRange ids = vx::core::generationids(run.global, j);
    vx::genedrop::genedropburninindiv(run, chromosome, j, ids.first, ids.last, work);
  }
  work.finish();
}

// Counts the draws of the chromosome just dropped, for the floor.
void countdraws(benchmark::State& state, const vx::core::Run& run) {
  std::int64_t crossovers = 0;
  for (std::int64_t i = 1; i <= run.global.nindivp; ++i) crossovers += run.global.recombcount(i, 1) + run.global.recombcount(i, 2);
  g_draws = kGens * kIndiv * 2 * (kBlocks + 1) + kIndiv * 2 * 2 + (vx::core::nlociperblock - 1) * crossovers;
  state.counters["crossovers_per_gamete"] = static_cast<double>(crossovers) / static_cast<double>(2 * kGens * kIndiv);
}

void report(benchmark::State& state) {
  state.counters["peak_rss_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
  state.counters["two_generations_MB"] = 2.0 * 16.0 * kIndiv * kBlocks / (1024.0 * 1024.0);
  state.SetItemsProcessed(state.iterations() * kGens * kIndiv * kBlocks);
}

// The first chromosome of a run: the run acquires its two generations as the burn-in driver does.
void BM_GeneDropFirstChromosome(benchmark::State& state) {
  Scratch scratch;
  for (auto _ : state) {
    state.PauseTiming();
    vx::core::Run run;
    vx::core::Chromosome chromosome = setup(run);
    state.ResumeTiming();
    vx::genedrop::GeneDropWork work;
    vx::genedrop::reservegenerations(run.globalgenome.tmpgenome, work, kIndiv, kBlocks);
    dropchromosome(run, chromosome, work);
    state.PauseTiming();
    countdraws(state, run);
    state.ResumeTiming();
  }
  report(state);
}
BENCHMARK(BM_GeneDropFirstChromosome)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ComputeStatistics("min", least)->UseRealTime();

// A later chromosome of the same run: the generation array and the work come from an earlier
// chromosome (dropped before the measurement); each measured chromosome starts from the same
// pedigree, seed and files, so it takes the same draws.
void BM_GeneDropLaterChromosome(benchmark::State& state) {
  Scratch scratch;
  vx::core::Run run;
  vx::genedrop::GeneDropWork work;
  vx::core::Chromosome chromosome = setup(run);
  vx::genedrop::reservegenerations(run.globalgenome.tmpgenome, work, kIndiv, kBlocks);
  dropchromosome(run, chromosome, work);
  for (auto _ : state) {
    state.PauseTiming();
    chromosome = setup(run);
    state.ResumeTiming();
    dropchromosome(run, chromosome, work);
  }
  countdraws(state, run);
  report(state);
}
BENCHMARK(BM_GeneDropLaterChromosome)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ComputeStatistics("min", least)->UseRealTime();

// The genome files alone: each generation's file written once, as the gene drop does; what the
// gene drop takes beyond this and the floor is its own work.
void BM_GenomeFileWrite(benchmark::State& state) {
  Scratch scratch;
  vx::Array3<std::int64_t> genome(1, kIndiv, 1, kBlocks, 1, 2, 1);
  for (auto _ : state) {
    for (std::int64_t j = 1; j <= kGens; ++j) vx::genedrop::writegenomefile(vx::core::files::genomefile(1, j), genome);
  }
  state.SetItemsProcessed(state.iterations() * kGens * kIndiv * kBlocks);
}
BENCHMARK(BM_GenomeFileWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ComputeStatistics("min", least)->UseRealTime();

// The floor's draws and copies into the buffers a and b, shaped as the gene drop shapes its
// generations (a no-op on buffers shaped before).
void floorrun(vx::Array3<std::int64_t>& a, vx::Array3<std::int64_t>& b, const std::vector<std::int64_t>& first) {
  vx::core::Ran1 rng(-1);
  double acc = 0.0;
  for (std::int64_t d = 0; d < g_draws; ++d) acc += rng.ran1();
  const std::int64_t* from = first.data();
  for (std::int64_t j = 1; j <= kGens; ++j) {
    vx::genedrop::shapegeneration(a, kIndiv, kBlocks);
    std::memcpy(a.data(), from, a.size() * sizeof(std::int64_t));
    benchmark::ClobberMemory();
    from = a.data();
    std::swap(a, b);
  }
  benchmark::DoNotOptimize(acc);
}

// Against the first chromosome: both buffers acquired and faulted in within the measurement.
void BM_FloorFirstChromosome(benchmark::State& state) {
  const std::vector<std::int64_t> first(static_cast<std::size_t>(2 * kIndiv * kBlocks), 1);
  for (auto _ : state) {
    vx::Array3<std::int64_t> a, b;
    vx::genedrop::reservegeneration(a, kIndiv, kBlocks);
    vx::genedrop::reservegeneration(b, kIndiv, kBlocks);
    floorrun(a, b, first);
  }
  state.SetItemsProcessed(state.iterations() * kGens * kIndiv * kBlocks);
}
BENCHMARK(BM_FloorFirstChromosome)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ComputeStatistics("min", least)->UseRealTime();

// Against a later chromosome: both buffers kept from an earlier copy.
void BM_FloorLaterChromosome(benchmark::State& state) {
  const std::vector<std::int64_t> first(static_cast<std::size_t>(2 * kIndiv * kBlocks), 1);
  vx::Array3<std::int64_t> a, b;
  vx::genedrop::reservegeneration(a, kIndiv, kBlocks);
  vx::genedrop::reservegeneration(b, kIndiv, kBlocks);
  floorrun(a, b, first);
  for (auto _ : state) floorrun(a, b, first);
  state.SetItemsProcessed(state.iterations() * kGens * kIndiv * kBlocks);
}
BENCHMARK(BM_FloorLaterChromosome)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ComputeStatistics("min", least)->UseRealTime();

// A continued run: a window of 11 generations dropped afresh (no kept work, as a new invocation
// starts) after a run of 50, starting at generation 2 or at generation 40. The window continues
// the tracking and count files where the generation before it ends; how long the files already are
// must not change what a generation costs, so the two should take the same time.
void BM_ContinuedWindow(benchmark::State& state) {
  constexpr std::int64_t kWindowIndiv = 1000, kWindowBlocks = 500, kWindowGens = 50, kWindowLength = 11;
  const std::int64_t start = state.range(0);
  Scratch scratch;
  vx::core::Run run;
  gdtest::writechromosome(kWindowBlocks, kHaplos, 2);
  vx::core::Chromosome chromosome =
      gdtest::setuprun(run, std::vector<std::int64_t>(static_cast<std::size_t>(kWindowGens), kWindowIndiv),
                       kWindowBlocks, kHaplos, kMorgans, 2);
  auto dropwindow = [&](std::int64_t first, std::int64_t last) {
    vx::genedrop::GeneDropWork work;
    for (std::int64_t j = first; j <= last; ++j) {
      vx::genedrop::shapegeneration(run.globalgenome.tmpgenome, kWindowIndiv, kWindowBlocks, work);
      const vx::core::IdRange ids = vx::core::generationids(run.global, j);
      vx::genedrop::genedropburninindiv(run, chromosome, j, ids.first, ids.last, work);
    }
    work.finish();
  };
  dropwindow(1, kWindowGens);
  for (auto _ : state) dropwindow(start, start + kWindowLength - 1);
  state.counters["tracking_MB"] = static_cast<double>(fs::file_size(vx::core::files::trackingfile(1))) / 1e6;
  state.SetItemsProcessed(state.iterations() * kWindowLength * kWindowIndiv * kWindowBlocks);
}
BENCHMARK(BM_ContinuedWindow)->Arg(2)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ComputeStatistics("min", least)->UseRealTime();

}  // namespace
