// Quenrath solver rounds on 2,000 training individuals x 50,000 SNP, against the floor of one
// plain pass over the same single-precision genotype matrix (the sum of all its entries).
//
// A solver round streams the genotype matrix from memory once, one column per SNP in a random
// order, so a round cannot be faster than that pass. Each figure is given for one
// thread and for all cores; the counters also give the rounds to convergence and the peak
// resident memory.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "common/fpenv.hpp"
#include "quenrath/blas.hpp"
#include "quenrath/data.hpp"
#include "quenrath/globalzarn.hpp"
#include "quenrath/quenrath.hpp"
#include "quenrath/solvers.hpp"

namespace qn = vx::quenrath;

namespace {

constexpr std::int32_t kTrain = 2000;
constexpr std::int32_t kSnp = 50000;

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Genotypes in Hardy-Weinberg proportions, 500 SNP with normal effects, heritability 0.5;
// phenotypes standardised and genotypes scaled as a run does.
const qn::Globalzarn& data() {
  static const std::unique_ptr<qn::Globalzarn> z = [] {
    vx::set_flush_to_zero();
    auto d = std::make_unique<qn::Globalzarn>();
    d->nanistr = kTrain;
    d->naniste = 0;
    d->nsnp = d->nsnpexternal = kSnp;
    d->vara = 0.5f;
    d->vare = 0.5f;
    d->scalingopt = 2;
    d->genostr.assign(1, kTrain, 1, kSnp);
    d->phen.assign(1, kTrain, 0.0f);
    d->e.assign(1, kTrain);
    d->g.assign(1, kSnp);
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<float> unif(0.0f, 1.0f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (std::int32_t j = 1; j <= kSnp; ++j) {
      const float p = 0.05f + 0.9f * unif(gen);
      const float a = j % 100 == 0 ? normal(gen) : 0.0f;
      float* x = d->genostr.column(j).data();
      for (std::int32_t i = 0; i < kTrain; ++i) {
        x[i] = static_cast<float>((unif(gen) < p) + (unif(gen) < p));
        d->phen(i + 1) += a * x[i];
      }
    }
    float vg = 0.0f, mean = 0.0f;
    for (float v : d->phen) mean += v / kTrain;
    for (float v : d->phen) vg += (v - mean) * (v - mean) / kTrain;
    for (float& v : d->phen) v += std::sqrt(vg) * normal(gen);
    qn::standardisephenotypes(*d);
    qn::scalegenotypes(*d);
    return d;
  }();
  return *z;
}

int all_cores() { return static_cast<int>(std::thread::hardware_concurrency()); }

// The sum of all entries of the matrix with `threads` threads.
float plain_pass(const qn::Globalzarn& z, int threads) {
  const float* x = z.genostr.data();
  const auto n = static_cast<std::int64_t>(z.genostr.size());
  float s = 0.0f;
#pragma omp parallel for simd reduction(+ : s) num_threads(threads) schedule(static)
  for (std::int64_t i = 0; i < n; ++i) s += x[i];
  return s;
}

void PlainPass(benchmark::State& state) {
  const auto& z = data();
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(plain_pass(z, threads));
  state.counters["GB_per_s"] = benchmark::Counter(static_cast<double>(z.genostr.size()) * 4e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Times solver rounds, each right after a single-threaded plain pass, so that both meet the same
// load on a shared machine; the counters give the fastest of each and their ratio.
void SolverRound(benchmark::State& state, qn::MarkerSolver::Kind kind) {
  qn::Globalzarn z = data();
  z.rng.idum = -12345;
  z.nround = 1000;
  z.nburn = 0;
  qn::blas::set_threads(static_cast<std::int32_t>(state.range(0)));
  qn::MarkerSolver solver(z, kind, false);
  std::int32_t r = 0;
  double best_pass = 1e30, best_round = 1e30;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(plain_pass(z, 1));
    best_pass = std::min(best_pass, seconds_since(t));
    t = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(solver.round(++r));
    const double round = seconds_since(t);
    best_round = std::min(best_round, round);
    state.SetIterationTime(round);
  }
  state.counters["pass_ms"] = best_pass * 1e3;
  state.counters["round_ms"] = best_round * 1e3;
  state.counters["round_per_pass"] = best_round / best_pass;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

void RidgeRound(benchmark::State& state) { SolverRound(state, qn::MarkerSolver::Kind::Ridge); }
void BayesARound(benchmark::State& state) { SolverRound(state, qn::MarkerSolver::Kind::BayesA); }

// The whole ridge solve, set-up included: rounds to convergence and the time they take.
void RidgeToConvergence(benchmark::State& state) {
  std::int32_t rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qn::Globalzarn z = data();
    z.rng.idum = -12345;
    z.nround = 1000;
    qn::blas::set_threads(static_cast<std::int32_t>(state.range(0)));
    state.ResumeTiming();
    rounds = qn::ridgeregression(z);
  }
  state.counters["rounds"] = rounds;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

// The machine may be shared: repeat, and report the fastest repetition beside the median.
void Threads(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (all_cores() > 1) b->Arg(all_cores());
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
  b->ComputeStatistics("min",
                       [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace

BENCHMARK(PlainPass)->Apply(Threads)->UseRealTime();
BENCHMARK(RidgeRound)->Apply(Threads)->UseManualTime();
BENCHMARK(BayesARound)->Apply(Threads)->UseManualTime();
BENCHMARK(RidgeToConvergence)->Apply(Threads)->UseRealTime()->Iterations(1)->Repetitions(1);
