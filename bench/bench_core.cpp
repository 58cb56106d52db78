// Cost of the run's random stream and of the block codec against plain integer work of the same
// count: a loop of dependent 64-bit multiplies is the floor that one congruential step can reach.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/rng.hpp"
#include "vexmoor/core/variates.hpp"

namespace {

using vx::core::Ran1;

void BM_Multiply64(benchmark::State& state) {
  std::uint64_t x = 88172645463325252ULL;
  for (auto _ : state) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Multiply64);

void BM_Ran1(benchmark::State& state) {
  Ran1 rng(-1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.ran1());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ran1);

void BM_Gasdev(benchmark::State& state) {
  Ran1 rng(-1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.gasdev());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Gasdev);

void BM_GammaShape(benchmark::State& state) {
  Ran1 rng(-1);
  const double s = static_cast<double>(state.range(0)) / 10.0;
  for (auto _ : state) benchmark::DoNotOptimize(vx::core::random_gamma(rng, s, 1.0, true));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GammaShape)->Arg(4)->Arg(25);

void BM_UnpackPackBlock(benchmark::State& state) {
  constexpr std::int64_t nloci = vx::core::nlociperblock;
  std::array<std::int64_t, nloci> alleles{};
  std::int64_t id = 0x0123456789ABCDEF & ((std::int64_t{1} << nloci) - 1);
  for (auto _ : state) {
    vx::core::blockpermutation(id, nloci, alleles);
    alleles[static_cast<std::size_t>(id % nloci)] ^= 1;
    id = vx::core::blockidentificationnumber(nloci, alleles);
    benchmark::DoNotOptimize(id);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnpackPackBlock);

}  // namespace
