// Cost of evaluating one burn-in generation against the generation number: 50 generations of 2,000
// individuals with two traits, four QTN models, dominance and the recombination trait. Every
// whole-run table grows by a generation each time, so a generation late in the run must cost what
// an early one costs: the tables are continued at an offset, never reread from their start.
//
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/values/fixture.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"
#include "vexmoor/values/values.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vx::values;

constexpr std::int64_t kGenerations = 50;
constexpr std::int64_t kPerGeneration = 2000;

struct DataSet {
  fs::path dir;
  testing::Fixture fx;
  DataSet() {
    dir = fs::temp_directory_path() / ("vx_bench_values_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    testing::DataSetup setup;
    setup.qtnperchrom = {150, 150};
    setup.recombperchrom = {20, 20};
    setup.ngen = kGenerations;
    setup.nper = kPerGeneration;
    setup.keepgenotypes = false;
    fx = testing::writefixture(setup);
  }
  ~DataSet() {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
  }
};

// The burn-in evaluation, generation by generation as the stage runs it, with the time of each
// generation. Reported: the mean time of the first and of the last five generations and their
// ratio, which stays near 1 when the cost does not grow with the generation number.
void BM_BurnInPerGeneration(benchmark::State& state) {
  DataSet d;
  std::vector<double> seconds(static_cast<std::size_t>(kGenerations) + 1, 0.0);
  for (auto _ : state) {
    vx::core::Run run = testing::fixturerun(d.fx, -3);
    auto& g = run.global;
    const vx::Held heldpedigree = vx::pedigree::holdpedigree(g);
    const vx::Held heldcounts = vx::founders::holdchromosomecounts(g);
    vx::pedigree::readpedigreegender(g);
    vx::founders::readsegsitesdatafromallchrom(g);
    const vx::Held heldevaluation = holdevaluation(run);
    CountFileMark counts;
    for (std::int64_t gen = 1; gen <= kGenerations; ++gen) {
      const auto t0 = std::chrono::steady_clock::now();
      const vx::core::IdRange ids = vx::core::generationids(g, gen);
      const std::int64_t start = ids.first;
      const std::int64_t end = ids.last;
      run.globalsimulqtneffects.nindivinsimulrun = ids.size();
      const vx::Held heldgenotypes = holdgenotypes(run);
      compileqtngenotypes(run, gen, start, end);
      computetbv(run, start, end);
      computetdv(run, start, end);
      computetotalgenicvariances(run, gen, start, end);
      computetbvrecomb(run, gen, start, end, counts);
      if (gen == 1) {
        computevaravardvare(run, start, end);
        vx::effects::workoutcovvariances(g, "Residual");
        printoutvarcomponents(run);
      }
      computetpv(run, gen, start, end);
      seconds[static_cast<std::size_t>(gen)] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  double first = 0, last = 0;
  for (std::int64_t k = 0; k < 5; ++k) {
    first += seconds[static_cast<std::size_t>(2 + k)] / 5;  // generation 1 also fixes the residuals
    last += seconds[static_cast<std::size_t>(kGenerations - k)] / 5;
  }
  std::fprintf(stderr, "generation  milliseconds\n");
  for (std::int64_t gen = 1; gen <= kGenerations; ++gen)
    std::fprintf(stderr, "%10lld  %12.2f\n", static_cast<long long>(gen), 1e3 * seconds[static_cast<std::size_t>(gen)]);
  state.counters["ms_gen2to6"] = 1e3 * first;
  state.counters["ms_gen46to50"] = 1e3 * last;
  state.counters["late_over_early"] = last / first;
}
BENCHMARK(BM_BurnInPerGeneration)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
