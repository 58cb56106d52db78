// Pedigree BLUP of an animal model with 100,000 animals in the pedigree and 50,000 records: the
// matrix-free conjugate-gradient solve of QuenrathP against a direct sparse LDL' factorisation of
// the same equations written out explicitly ([X'X X'Z; Z'X Z'Z + lambda A^-1], A^-1 by Henderson's
// rules with inbreeding). Counters: iterations, the largest difference of the breeding values
// between the two solutions, the memory of the solver's own data, and the peak resident size of
// the process (run one benchmark per process with --benchmark_filter for a clean peak). Every
// second animal has a record; with VX_BENCH_SCATTERED=1 a random half of them instead, as in field
// data, where a branch on each entry's record would be mispredicted at every other entry and the
// product takes its branch-free form (ProductWork::masked).
//
// The Gibbs sampler on the same equations ("VarComp") and the SNP samplers on a covariate matrix of
// VX_BENCH_SNP_ROWS x VX_BENCH_SNP_COLS (default 2,000 x 50,000, 800 MB), each against a floor that
// does only the unavoidable work, measured in the same run: a round of "VarComp" against one
// product of the coefficient matrix (the round solves from zero, so it costs about k products for
// k CG iterations; goal k + 10; beside it, without a goal, one product followed by one pass over
// the solve's vectors, what an iteration cannot go below), a SNP round against one plain
// streaming pass over the covariate matrix (goal 2 passes; SnpBlup: 2 passes per SNP-BLUP pass).
// The shared floor-and-job timer runs them in turns (A B A B, five timed turns each,
// VX_BENCH_ROUNDS to change) and prints every turn; the counters are the medians of wall and of
// CPU time of all threads (getrusage) and the medians of the per-turn ratios, scaled to products
// per round or passes per round.
// BM_SnpRoundPages sets a SNP round on the covariates in huge pages against the same round on a
// copy in 4 KiB pages (the address translation of the random column order). BM_SnpColumnPieces
// and BM_SnpPrefetch take a round's column loops apart from its draws: memory against the chain of
// additions, and the ways of fetching the columns ahead.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <atomic>
#include <thread>

#include "bench/abbench.hpp"
#include "common/bigalloc.hpp"
#include "common/process.hpp"
#include "common/stop.hpp"
#include "quenrathp/gibbs.hpp"
#include "quenrathp/mme.hpp"
#include "quenrathp/params.hpp"
#include "quenrathp/program.hpp"
#include "quenrathp/snpcolumns.hpp"
#include "quenrathp/solver.hpp"
#include "quenrath/data.hpp"
#include "quenrath/globalzarn.hpp"
#include "quenrath/results.hpp"
#include "quenrath/solvers.hpp"

namespace qp = vx::quenrathp;

namespace {

constexpr int kGenerations = 10;
constexpr int kHerds = 100;

std::int64_t env_size(const char* name, std::int64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoll(v) : fallback;
}

// Animals per generation: VX_BENCH_ANIMALS / 10 (default 100,000 animals in all; at least 2,000).
int per_generation() {
  static const int n = static_cast<int>(std::max<std::int64_t>(env_size("VX_BENCH_ANIMALS", 100000), 2000) / kGenerations);
  return n;
}

// Animal ids and herd numbers are ints, as the program reads them; the per-id vectors are indexed
// by them directly.
constexpr std::size_t ix(int i) { return static_cast<std::size_t>(i); }


struct Problem {
  std::filesystem::path dir;
  qp::State st;
  std::vector<int> sire, dam, herd;  // per animal id (1-based, element 0 unused)
  std::vector<double> y;
  std::vector<char> phen;
  std::vector<double> fia;  // inbreeding per animal id

  Problem() {
    dir = std::filesystem::temp_directory_path() / "bench_quenrathp";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const int kPerGeneration = per_generation();
    const int n = kGenerations * kPerGeneration;
    const bool scattered = env_size("VX_BENCH_SCATTERED", 0) != 0;
    sire.assign(ix(n) + 1, 0);
    dam.assign(ix(n) + 1, 0);
    herd.assign(ix(n) + 1, -99);
    y.assign(ix(n) + 1, -99.0);
    phen.assign(ix(n) + 1, 0);
    // Each generation's sires are 200 males of the generation before, its dams any animal of it;
    // the herd effects and residuals are on the scale of a standardised trait.
    std::mt19937 gen(20240613);
    std::normal_distribution<double> z(0.0, 1.0);
    std::vector<double> tbv(ix(n) + 1, 0.0), herdeffect(kHerds + 1);
    for (int h = 1; h <= kHerds; ++h) herdeffect[ix(h)] = 0.5 * z(gen);
    for (int g = 0; g < kGenerations; ++g) {
      for (int k = 1; k <= kPerGeneration; ++k) {
        const int id = g * kPerGeneration + k;
        if (g > 0) {
          const int prev = (g - 1) * kPerGeneration;
          sire[ix(id)] = prev + 1 + static_cast<int>(gen() % 200);
          dam[ix(id)] = prev + 201 + static_cast<int>(gen() % ix(kPerGeneration - 200));
          tbv[ix(id)] = 0.5 * (tbv[ix(sire[ix(id)])] + tbv[ix(dam[ix(id)])]) + std::sqrt(0.5 * 0.3) * z(gen);
        } else {
          tbv[ix(id)] = std::sqrt(0.3) * z(gen);
        }
        if (scattered ? gen() % 2 == 0 : id % 2 == 0) {
          phen[ix(id)] = 1;
          herd[ix(id)] = 1 + static_cast<int>(gen() % kHerds);
          y[ix(id)] = herdeffect[ix(herd[ix(id)])] + tbv[ix(id)] + std::sqrt(0.7) * z(gen);
        }
      }
    }
    std::ofstream data(dir / "Data.txt");
    data.precision(17);
    for (int id = 1; id <= n; ++id)
      data << id << ' ' << sire[ix(id)] << ' ' << dam[ix(id)] << ' ' << herd[ix(id)] << ' ' << y[ix(id)] << '\n';
    data.close();
    std::ofstream par(dir / "DataFormatParameters.txt");
    par << " Benchmark\n Blup\nData.txt\n Animal,!P,0,F\n Sire,!P\n Dam,!P\n Herd,!I\n Y,!R\n"
        << " MissingValue,-99\n nIterations,0\n nBurnIn,0\n OutputIterationNumber,1\n nBlupIterations,0\n"
        << " FixedEffects,Herd\n FixedRegression,None\n Yvariable,Y\n SnpSolver,NoSnp\n NumberSnp,0\n"
        << " TotalGeneticVariance,0.3\n StartValueSnpVariance,1.0\n StartValuePolygenicVariance,0.3\n"
        << " StartValueResidualVariance,0.7\n StartValueGeneticGroupVariance,0.0\n PolygenicFixed,No\n"
        << " ResidualFixed,No\n GeneticGroupVarianceFixed,No\n PosteriorMeanOnly,No\n";
    par.close();
    st.dir = dir;
    qp::prepare(st);
    st.gg.lambdapoly = st.gg.vare / st.gg.vara;
    fia.assign(ix(n) + 1, 0.0);
    for (std::int32_t r = 1; r <= st.gg.nanis; ++r) {
      if (st.ga.indexped(r, 2) > 0) fia[ix(st.ga.indexped(r, 2))] = st.ad.fia(r);
    }
  }
  ~Problem() { std::filesystem::remove_all(dir); }

  // Breeding values per animal id from the conjugate-gradient solution.
  std::vector<double> ebv(vx::Array1<double>& a) const {
    a(0) = 0.0;
    for (std::int32_t i = 1; i <= st.gg.nanis; ++i) {
      if (st.ad.sire(i) > 0) a(i) += 0.5 * (a(st.ad.sire(i)) + a(st.ad.dam(i)));
    }
    std::vector<double> out(sire.size(), 0.0);
    for (std::int32_t r = 1; r <= st.gg.nanis; ++r) {
      if (st.ga.indexped(r, 2) > 0) out[ix(st.ga.indexped(r, 2))] = a(r);
    }
    return out;
  }
};

Problem& problem() {
  static std::unique_ptr<Problem> p = [] {
    return std::make_unique<Problem>();
  }();
  return *p;
}

// The explicit equations: herd levels first, then the animals.
Eigen::SparseMatrix<double> explicit_mme(const Problem& p, Eigen::VectorXd& rhs) {
  const int n = static_cast<int>(p.sire.size()) - 1;
  const int dim = kHerds + n;
  const double lambda = p.st.gg.lambdapoly;
  std::vector<Eigen::Triplet<double>> t;
  t.reserve(static_cast<std::size_t>(n) * 10);
  rhs = Eigen::VectorXd::Zero(dim);
  for (int id = 1; id <= n; ++id) {
    if (!p.phen[ix(id)]) continue;
    const int h = p.herd[ix(id)] - 1, a = kHerds + id - 1;
    t.emplace_back(h, h, 1.0);
    t.emplace_back(a, a, 1.0);
    t.emplace_back(h, a, 1.0);
    t.emplace_back(a, h, 1.0);
    rhs[h] += p.y[ix(id)];
    rhs[a] += p.y[ix(id)];
  }
  for (int id = 1; id <= n; ++id) {
    const int s = p.sire[ix(id)], d = p.dam[ix(id)];
    double b = 1.0;
    if (s > 0 && d > 0) b = 0.5 - 0.25 * (p.fia[ix(s)] + p.fia[ix(d)]);
    else if (s > 0) b = 0.75 - 0.25 * p.fia[ix(s)];
    else if (d > 0) b = 0.75 - 0.25 * p.fia[ix(d)];
    const double w = lambda / b;
    const int idx[3] = {kHerds + id - 1, s > 0 ? kHerds + s - 1 : -1, d > 0 ? kHerds + d - 1 : -1};
    const double c[3] = {1.0, -0.5, -0.5};
    for (int i = 0; i < 3; ++i) {
      if (idx[i] < 0) continue;
      for (int j = 0; j < 3; ++j) {
        if (idx[j] >= 0) t.emplace_back(idx[i], idx[j], w * c[i] * c[j]);
      }
    }
  }
  Eigen::SparseMatrix<double> m(dim, dim);
  m.setFromTriplets(t.begin(), t.end());
  return m;
}

void BM_QuenrathPConjugateGradient(benchmark::State& state) {
  Problem& p = problem();
  vx::Array1<double> f, a;
  qp::SolveReport rep;
  for (auto _ : state) {
    rep = qp::solve_mme(p.st, f, a);
    benchmark::DoNotOptimize(a.data());
  }
  state.counters["iterations"] = rep.iterations;
  state.counters["converged"] = rep.converged ? 1 : 0;
  // Work vectors of the solve: residual, direction and product in two parts, the two solution
  // vectors and the two pass vectors of the product.
  const double vectors = 6.0 * (p.st.gg.nanis + 1) + 6.0 * (p.st.gg.nfx + 1) + 2.0 * (p.st.gg.nanis + 1);
  state.counters["solver_MB"] = vectors * 8.0 / 1048576.0;
  state.counters["peak_rss_MB"] = vxbench::peak_mb_self();
}
BENCHMARK(BM_QuenrathPConjugateGradient)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SparseLDLT(benchmark::State& state) {
  Problem& p = problem();
  Eigen::VectorXd rhs, x;
  const Eigen::SparseMatrix<double> m = explicit_mme(p, rhs);
  double lnnz = 0.0;
  for (auto _ : state) {
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(m);
    x = ldlt.solve(rhs);
    lnnz = static_cast<double>(ldlt.matrixL().nestedExpression().nonZeros());
    benchmark::DoNotOptimize(x.data());
  }
  // Agreement with the conjugate-gradient breeding values.
  vx::Array1<double> f, a;
  qp::solve_mme(p.st, f, a);
  const std::vector<double> cg = p.ebv(a);
  double maxdiff = 0.0;
  for (std::size_t id = 1; id < p.sire.size(); ++id) {
    maxdiff = std::max(maxdiff, std::fabs(cg[id] - x[kHerds + static_cast<int>(id) - 1]));
  }
  state.counters["max_ebv_diff"] = maxdiff;
  state.counters["solver_MB"] =
      (static_cast<double>(m.nonZeros()) * 12.0 + lnnz * 12.0 + 3.0 * static_cast<double>(m.rows()) * 8.0) / 1048576.0;
  state.counters["peak_rss_MB"] = vxbench::peak_mb_self();
}
BENCHMARK(BM_SparseLDLT)->Unit(benchmark::kMillisecond)->Iterations(3);

// The shared timer's ratios as counters; `scale` turns a turn's ratio into units of the floor per
// unit of the job (products per round).
void report(benchmark::State& state, const vxbench::Result& r, double scale, double goal) {
  std::vector<double> fw, fc, jw, jc;
  for (const auto& c : r.floor) fw.push_back(c.wall), fc.push_back(c.cpu);
  for (const auto& c : r.job) jw.push_back(c.wall), jc.push_back(c.cpu);
  state.counters["floor_wall_s"] = vxbench::median(fw);
  state.counters["floor_cpu_s"] = vxbench::median(fc);
  state.counters["job_wall_s"] = vxbench::median(jw);
  state.counters["job_cpu_s"] = vxbench::median(jc);
  state.counters["ratio_wall"] = r.wall_ratio * scale;
  state.counters["ratio_cpu"] = r.cpu_ratio * scale;
  state.counters["goal_ratio"] = goal;
  state.counters["met"] = r.wall_ratio * scale <= goal && r.cpu_ratio * scale <= goal ? 1 : 0;
}

void BM_GibbsRoundAnimalModel(benchmark::State& state) {
  Problem& p = problem();
  constexpr int kRoundsPerJob = 20;  // five timed jobs: 100 rounds
  // As many products as the rounds' CG iterations, so that floor and job last about as long and
  // meet the same load on a shared machine.
  constexpr int kProducts = 2000;
  qp::State st = p.st;
  st.gg.varcompblup = qp::kVarComp;
  st.gg.snpsolvingoption = qp::SnpSolver::NoSnp;
  st.gg.niterations = kRoundsPerJob;
  st.gg.nburnin = kRoundsPerJob;  // nothing stored: the rounds alone
  st.gg.outputiterationnumber = kRoundsPerJob;
  st.gg.posteriormeanonly = 1;
  std::vector<std::int32_t> k;
  std::vector<double> solve_s, job_k;  // per job: wall seconds of its solves, its CG iterations
  vx::Array1<double> qa(0, st.gg.nanis, 0.0), qb(0, st.gg.nfx, 0.0), u(0, st.gg.nanis, 1.0), b(0, st.gg.nfx, 1.0);
  qp::ProductWork work;
  std::int32_t seed = 0;
  vxbench::Result r;
  const auto products_floor = [&] {
    for (int i = 0; i < kProducts; ++i) qp::mixed_model_multiply(st, qa, qb, u, b, work);
  };
  for (auto _ : state) {
    vxbench::Comparison c;
    c.title = "Gibbs round of VarComp, " + std::to_string(st.gg.nanis) +
              " pedigree entries (job: 20 rounds; floor: 2,000 products)";
    c.floor_name = "2,000 products of the coefficient matrix with a vector";
    c.job_name = "20 rounds of the sampler";
    c.floor = products_floor;
    c.job = [&] {
      // Each job its own stream: different rounds.
      st.gg.idum = --seed;
      st.gg.solveiterations.clear();
      st.gg.solveseconds = 0.0;
      qp::gibbs_controller(st);
      k.insert(k.end(), st.gg.solveiterations.begin(), st.gg.solveiterations.end());
      solve_s.push_back(st.gg.solveseconds);
      std::int64_t sum = 0;
      for (auto x : st.gg.solveiterations) sum += x;
      job_k.push_back(static_cast<double>(sum));
    };
    r = vxbench::compare(c);
  }
  // The untimed warm-up job's rounds are left out of the distribution of k.
  k.erase(k.begin(), k.begin() + kRoundsPerJob);
  std::sort(k.begin(), k.end());
  double mean_k = 0.0;
  for (auto x : k) mean_k += x / static_cast<double>(k.size());
  // Products per round; goal: a round within k + 10 products.
  report(state, r, static_cast<double>(kProducts) / kRoundsPerJob, mean_k + 10.0);
  state.counters["k_min"] = k.front();
  state.counters["k_q1"] = k[k.size() / 4];
  state.counters["k_median"] = k[k.size() / 2];
  state.counters["k_q3"] = k[3 * k.size() / 4];
  state.counters["k_max"] = k.back();
  state.counters["k_mean"] = mean_k;
  state.counters["beyond_k_cpu"] = state.counters["ratio_cpu"] - mean_k;
  // The split of a round (wall time, median over the timed jobs, the untimed warm-up job left out):
  // its solve in products per CG iteration, and everything outside the solve (the normal deviates,
  // the right-hand side, the sampled values, the sums of squares and the variance draws) in
  // products per round.
  solve_s.erase(solve_s.begin());
  job_k.erase(job_k.begin());
  std::vector<double> per_iteration, outside, seconds;
  for (std::size_t j = 0; j < r.job.size() && j < solve_s.size(); ++j) {
    const double product = r.floor[j].wall / kProducts;
    per_iteration.push_back(solve_s[j] / job_k[j] / product);
    outside.push_back((r.job[j].wall - solve_s[j]) / kRoundsPerJob / product);
    seconds.push_back(r.job[j].wall / kRoundsPerJob);
  }
  state.counters["solve_products_per_iteration"] = vxbench::median(per_iteration);
  state.counters["outside_solve_products_per_round"] = vxbench::median(outside);
  state.counters["seconds_per_round"] = vxbench::median(seconds);
  state.counters["entries"] = st.gg.nanis;
  // Besides: what a CG iteration must move beyond a product, in products. However its steps are
  // arranged, an iteration reads and writes each unknown's solution, residual and direction and
  // reads its product: here one product followed by one pass that makes the steps and the sums the
  // next iteration needs (p.q and the new r.r), against the product alone. The solve's own
  // iterations (solve_products_per_iteration) set against this figure show how near they are to
  // it.
  {
    const auto na = static_cast<std::size_t>(st.gg.nanis) + 1;
    std::vector<qp::SolveWork::Unknown> un(na, qp::SolveWork::Unknown{1.0, 1.0, 1.0});
    double sink = 0.0;
    vxbench::Comparison v;
    v.title = "a product and one pass over the solve's vectors, against the product alone";
    v.floor_name = "2,000 products of the coefficient matrix with a vector";
    v.job_name = "2,000 products, each followed by a pass over x, r, p and the product";
    v.floor = products_floor;
    v.job = [&] {
      for (int i = 0; i < kProducts; ++i) {
        qp::mixed_model_multiply(st, qa, qb, u, b, work);
        const double alpha = 1e-9, beta = 0.5;
        // The sums in eight independent lanes, so that the pass goes at the speed of its memory
        // rather than of a chain of additions.
        constexpr std::size_t kL = 8;
        double rr[kL] = {}, pq[kL] = {};
        const double* q = qa.data();
        std::size_t j = 0;
        for (; j + kL <= na; j += kL)
          for (std::size_t l = 0; l < kL; ++l) {
            qp::SolveWork::Unknown& e = un[j + l];
            e.x += alpha * e.p;
            e.r -= alpha * q[j + l];
            rr[l] += e.r * e.r;
            e.p = e.r + beta * e.p;
            pq[l] += e.p * q[j + l];
          }
        for (; j < na; ++j) {
          qp::SolveWork::Unknown& e = un[j];
          e.x += alpha * e.p;
          e.r -= alpha * q[j];
          rr[0] += e.r * e.r;
          e.p = e.r + beta * e.p;
          pq[0] += e.p * q[j];
        }
        for (std::size_t l = 0; l < kL; ++l) sink += rr[l] + pq[l];
      }
    };
    const vxbench::Result vr = vxbench::compare(v);
    vxbench::keep(sink);
    state.counters["product_and_vectors_in_products"] = vr.wall_ratio;
  }
  // Besides: the round's normal deviates (one per non-group entry and per record) in products.
  qp::Generator gen;
  std::int32_t idum = -1;
  const std::int32_t draws = st.gg.nanis - st.gg.ngroups + st.gg.naniswithphengen;
  double sink = 0.0;
  const vxbench::Cost normals = vxbench::measure([&] {
    for (std::int32_t i = 0; i < draws; ++i) sink += gen.gasdev(idum);
  });
  vxbench::keep(sink);
  state.counters["normals_in_products"] = normals.wall / (state.counters["floor_wall_s"] / kProducts);
  state.counters["peak_rss_MB"] = vxbench::peak_mb_self();
}
BENCHMARK(BM_GibbsRoundAnimalModel)->Unit(benchmark::kMillisecond)->Iterations(1);

// A state with what the SNP update reads and nothing else (no pedigree, no fixed-effect equations):
// `rows` records of `cols` covariates (all 0, for the caller to fill) of one breed, the residual
// variance, Pi, and the genetic variance that serves as SNP variance, its start and SnpBlup's.
void bare_snp_state(qp::State& st, const std::filesystem::path& dir, std::int32_t rows, std::int32_t cols, double vare,
                    double pi, double varg) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  st.dir = dir;
  gg.naniswithphengen = rows;
  gg.nsnp = cols;
  gg.nbreed = 1;
  gg.vare = vare;
  ga.pi.assign(1, 1, pi);
  ga.totalgeneticvariance.assign(1, 1, varg);
  ga.snpvar.assign(1, 1, varg);
  ga.blupsnpvar.assign(1, 1, varg);
  for (auto* a : {&ga.sumpqvector, &ga.twosumpqvector, &ga.twosumpqvectordnsnp, &ga.scalecoefficient,
                  &ga.scalecoeffvdf, &ga.consta, &ga.logpi, &ga.logpicomp, &ga.vareffects, &ga.onedvareffects,
                  &gg.betag, &gg.thetag, &gg.varb, &gg.lambdasqrlasso, &gg.shapegammalasso}) {
    a->assign(1, 1, 0.0);
  }
  ga.xmat.assign(1, rows, 1, cols, 0.0);
  ga.allelefreq.assign(1, cols, 0.0);
  ga.xmean.assign(1, cols, 0.0);
  for (auto* a : {&ga.g, &ga.gvar, &ga.xpx}) a->assign(1, cols, 1, 1, 0.0);
  ga.e.assign(1, rows, 1, 1, 0.0);
  ga.snpbv.assign(1, rows, 1, 1, 0.0);
  ga.parbreed.assign(1, rows, 1, 2, 1);
}

// Gives a bare SNP state the equations of a mean, as the program's set-up makes them for a model
// whose only fixed effect is a class of one level: one pedigree entry per record, no parents (so
// no inbreeding, and the prior's diagonal is 1), every record in level 1.
void mean_class(qp::State& st) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  auto& ad = st.ad;
  const std::int32_t n = gg.naniswithphengen;
  gg.nanis = n;
  gg.ngroups = 0;
  gg.ndfx = 0;
  gg.ndlevs = 0;
  gg.ncgs = 1;
  gg.nfx = 1;
  gg.lambdapoly = gg.vare / ga.totalgeneticvariance(1);
  for (auto* a : {&ga.arhs, &ga.astar, &ga.dms, &ga.dms3, &ga.dms4, &ga.blupebv}) a->assign(0, n, 0.0);
  for (auto* a : {&ad.anim, &ad.sire, &ad.dam, &ad.kcg}) a->assign(0, n, 0);
  ga.brhs.assign(0, 1, 0.0);
  ga.fixedeffectsolutions.assign(0, 1, 0.0);
  ga.dfxk.assign(1, 0, 1, n, 0);
  ga.dfxv.assign(1, 0, 1, n, 0.0);
  for (std::int32_t i = 1; i <= n; ++i) {
    ad.anim(i) = i;
    ad.kcg(i) = 1;
    ga.dms(i) = 1.0;
    ga.dms3(i) = 0.25;
    ga.dms4(i) = 1.0;
  }
}

// SNP covariates 0, 1, 2 in Hardy-Weinberg proportions, residuals and effects as after a few
// rounds; the prior constants come from the program's own set-up.
struct SnpProblem {
  std::filesystem::path dir;
  qp::State st;
  SnpProblem() {
    dir = std::filesystem::temp_directory_path() / "bench_quenrathp_snp";
    std::filesystem::create_directories(dir);
    const auto rows = static_cast<std::int32_t>(env_size("VX_BENCH_SNP_ROWS", 2000));
    const auto cols = static_cast<std::int32_t>(env_size("VX_BENCH_SNP_COLS", 50000));
    bare_snp_state(st, dir, rows, cols, 1.0, 0.95, 0.5);
    auto& ga = st.ga;
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> z(0.0, 1.0);
    for (std::int32_t c = 1; c <= cols; ++c) {
      const double f = 0.05 + 0.9 * u(gen);
      double* x = ga.xmat.column(c).data();
      for (std::int32_t r = 0; r < rows; ++r) x[r] = (u(gen) < f) + (u(gen) < f);
    }
    for (std::int32_t r = 1; r <= rows; ++r) ga.e(r, 1) = z(gen);
  }
  ~SnpProblem() { std::filesystem::remove_all(dir); }
};

// Memory of this process held in transparent huge pages, in MB (0 where the system has none).
double huge_mb_self() {
  std::ifstream in("/proc/self/smaps_rollup");
  for (std::string key; in >> key;) {
    if (key == "AnonHugePages:") {
      double kb = 0.0;
      in >> kb;
      return kb / 1024.0;
    }
  }
  return 0.0;
}

SnpProblem& snp_problem() {
  static std::unique_ptr<SnpProblem> p = std::make_unique<SnpProblem>();
  return *p;
}

// The floor of a SNP round: the sum of all covariates in independent partial sums on the widest
// vector registers the processor has, one thread.
__attribute__((target_clones("avx512f", "avx2", "default"))) double sum_all(const double* __restrict x,
                                                                          std::size_t n) {
  constexpr std::size_t kLanes = 4;
  double acc[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
#pragma omp simd
    for (std::size_t k = 0; k < kLanes; ++k) acc[k] += x[i + k];
  }
  for (; i < n; ++i) acc[0] += x[i];
  double s = 0.0;
  for (double a : acc) s += a;
  return s;
}

// The SNP problem set for the benchmark's solver code (its argument), the chain started afresh.
// The benchmark argument of a solver: its code.
constexpr std::int64_t arg(qp::SnpSolver s) { return static_cast<std::int64_t>(s); }

qp::State& snp_start(benchmark::State& state, qp::SnpSolver solver) {
  const std::string name(qp::solver_name(solver));
  state.SetLabel(name);
  qp::State& st = snp_problem().st;
  st.gg.snpsolvingoption = solver;
  st.gg.snpsolver = name;
  st.gg.idum = -1;
  qp::set_up_snp_priors(st);
  return st;
}

void BM_SnpRound(benchmark::State& state) {
  const auto code = static_cast<std::int32_t>(state.range(0));
  const auto solver = static_cast<qp::SnpSolver>(code);
  const std::string name(qp::solver_name(solver));
  qp::State& st = snp_start(state, solver);
  st.gg.snpbluppasses.clear();
  const std::size_t n = st.ga.xmat.size();
  const double* x = st.ga.xmat.data();
  int rounds = 0;
  double sink = 0.0;
  vxbench::Result r;
  for (auto _ : state) {
    vxbench::Comparison c;
    c.title = std::string("SNP round of ") + name + ", 2,000 x 50,000 covariates unless VX_BENCH_SNP_* say else";
    c.floor_name = "one streaming pass over the covariates (sum in independent partial sums, one thread)";
    c.job_name = std::string("one round of ") + name;
    c.floor = [&] { sink += sum_all(x, n); };
    c.job = [&] { qp::snp_update(st, solver, ++rounds); };
    r = vxbench::compare(c);
  }
  if (solver == qp::SnpSolver::SnpBlup) {
    // Per SNP-BLUP pass, the untimed warm-up round (which starts from far) left out.
    const auto& q = st.gg.snpbluppasses;
    double mean = 0.0;
    for (std::size_t i = 1; i < q.size(); ++i) mean += q[i] / static_cast<double>(q.size() - 1);
    report(state, r, 1.0 / mean, 2.0);
    state.counters["snpblup_passes_per_round"] = mean;
  } else {
    report(state, r, 1.0, 2.0);
  }
  // Against a floor that also makes the round's draws: the pass plus the same round on zero
  // records (the draws and the per-SNP arithmetic of the sampler, no column work), from copies of
  // the generator and of every value the round changes, so that the job's chain goes on as if it
  // had not run. The copies (three vectors of the SNPs) are timed with it.
  vxbench::Comparison d;
  d.title = std::string("SNP round of ") + name + " against a streaming pass plus the same draws";
  d.floor_name = "one streaming pass, and the round on zero records";
  d.job_name = std::string("one round of ") + name;
  d.floor = [&] {
    sink += sum_all(x, n);
    const qp::Globalgibbs gg = st.gg;
    const qp::Generator gen = st.gen;
    const vx::Array2<double> g = st.ga.g, gvar = st.ga.gvar;
    auto& ga = st.ga;
    const std::array<vx::Array1<double>, 7> small = {ga.snpvar,     ga.pi,         ga.logpi,           ga.logpicomp,
                                                     ga.vareffects, ga.onedvareffects, ga.scalecoefficient};
    st.gg.naniswithphengen = 0;
    qp::snp_update(st, solver, rounds);
    st.gg = gg;
    st.gen = gen;
    ga.g = g;
    ga.gvar = gvar;
    ga.snpvar = small[0], ga.pi = small[1], ga.logpi = small[2], ga.logpicomp = small[3];
    ga.vareffects = small[4], ga.onedvareffects = small[5], ga.scalecoefficient = small[6];
  };
  d.job = [&] { qp::snp_update(st, solver, ++rounds); };
  const vxbench::Result rd = vxbench::compare(d);
  vxbench::keep(sink);
  const double per = solver == qp::SnpSolver::SnpBlup ? 1.0 / state.counters["snpblup_passes_per_round"] : 1.0;
  state.counters["ratio_wall_with_draws"] = rd.wall_ratio * per;
  state.counters["ratio_cpu_with_draws"] = rd.cpu_ratio * per;
  // The round on zero records alone (the draws, with the copies that undo it), in passes: the
  // second floor less the first, medians of CPU time.
  std::vector<double> pass_cpu, with_cpu;
  for (const auto& t : r.floor) pass_cpu.push_back(t.cpu);
  for (const auto& t : rd.floor) with_cpu.push_back(t.cpu);
  state.counters["draws_in_passes_cpu"] = vxbench::median(with_cpu) / vxbench::median(pass_cpu) - 1.0;
  state.counters["peak_rss_MB"] = vxbench::peak_mb_self();
  // How much of the covariate matrix the system gave huge pages (the address translation of a
  // random column visit).
  state.counters["huge_pages_MB"] = huge_mb_self();
}
BENCHMARK(BM_SnpRound)
    ->Arg(arg(qp::SnpSolver::BayesA))
    ->Arg(arg(qp::SnpSolver::BayesB))
    ->Arg(arg(qp::SnpSolver::BayesBFast))
    ->Arg(arg(qp::SnpSolver::BayesCPi))
    ->Arg(arg(qp::SnpSolver::BayesLasso))
    ->Arg(arg(qp::SnpSolver::SnpBlup))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The address-translation effect of huge pages on a round: the same sampler on the covariate matrix
// as the program holds it (in huge pages where the system grants them) against a copy of it in
// ordinary 4 KiB pages, in turns, each turn going on with the same chain. A ratio below 1 is what
// the huge pages save.
void BM_SnpRoundPages(benchmark::State& state) {
  const auto code = static_cast<std::int32_t>(state.range(0));
  const auto solver = static_cast<qp::SnpSolver>(code);
  const std::string name(qp::solver_name(solver));
  qp::State& st = snp_start(state, solver);
  auto& ga = st.ga;
  const double huge_before = huge_mb_self();
  decltype(ga.xmat) small;
  small.assign_for_overwrite(ga.xmat.lo1(), ga.xmat.hi1(), ga.xmat.lo2(), ga.xmat.hi2());
  const std::size_t bytes = (ga.xmat.size() * sizeof(double) + 4095) / 4096 * 4096;
  // Withdraws the allocator's advice before the first touch.
  ::madvise(small.data(), bytes, MADV_NOHUGEPAGE);
  std::copy(ga.xmat.data(), ga.xmat.data() + ga.xmat.size(), small.data());
  int rounds = 0;
  vxbench::Result r;
  for (auto _ : state) {
    vxbench::Comparison c;
    c.title = std::string("SNP round of ") + name + " in huge pages against the same in 4 KiB pages";
    c.floor_name = "one round on the covariates in 4 KiB pages";
    c.job_name = "one round on the covariates in huge pages";
    c.floor = [&] {
      std::swap(ga.xmat, small);
      qp::snp_update(st, solver, ++rounds);
      std::swap(ga.xmat, small);
    };
    c.job = [&] { qp::snp_update(st, solver, ++rounds); };
    r = vxbench::compare(c);
  }
  report(state, r, 1.0, 1.0);
  state.counters["huge_pages_MB"] = huge_before;
  state.counters["huge_pages_of_copy_MB"] = huge_mb_self() - huge_before;
}
BENCHMARK(BM_SnpRoundPages)
    ->Arg(arg(qp::SnpSolver::BayesA))
    ->Arg(arg(qp::SnpSolver::BayesCPi))
    ->Arg(arg(qp::SnpSolver::BayesLasso))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Where a SNP round's time goes beyond a streaming pass: the column loops of the samplers timed
// apart from the draws, over as many column visits as a round makes (one per SNP), each piece in
// turns with the streaming pass and reported in passes (median of the per-turn ratios, CPU).
namespace pieces {

// The same work as the samplers' move-and-sum loop with the sums in 32 independent lanes: how fast
// the loads, stores and multiplications alone could go (the sums differ from the samplers').
__attribute__((target_clones("avx512f", "avx2", "default"))) double move_wide(double* __restrict e,
                                                                            const double* __restrict x, double delta,
                                                                            const double* __restrict xn,
                                                                            std::int32_t n) {
  constexpr std::int32_t kW = 32;
  double acc[kW] = {};
  std::int32_t i = 0;
  for (; i + kW <= n; i += kW) {
#pragma omp simd
    for (std::int32_t k = 0; k < kW; ++k) {
      e[i + k] -= delta * x[i + k];
      acc[k] += xn[i + k] * e[i + k];
    }
  }
  double s = 0.0;
  for (double a : acc) s += a;
  for (; i < n; ++i) {
    e[i] -= delta * x[i];
    s += xn[i] * e[i];
  }
  return s;
}

// Two columns' sums in one sweep over e, each in four lanes as the samplers sum: two chains of
// additions side by side.
__attribute__((target_clones("avx512f", "avx2", "default"))) void dot_two(const double* __restrict x1,
                                                                        const double* __restrict x2,
                                                                        const double* __restrict e, std::int32_t n,
                                                                        double* r) {
  double a[4] = {}, b[4] = {};
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
#pragma omp simd
    for (std::int32_t k = 0; k < 4; ++k) {
      a[k] += x1[i + k] * e[i + k];
      b[k] += x2[i + k] * e[i + k];
    }
  }
  for (; i < n; ++i) a[0] += x1[i] * e[i], b[0] += x2[i] * e[i];
  r[0] = (a[0] + a[1]) + (a[2] + a[3]);
  r[1] = (b[0] + b[1]) + (b[2] + b[3]);
}

// The covariates of the SNP benchmark problem, a random visiting order and the ascending one, a copy
// of the residuals, and the pieces timed in turns with the streaming pass.
struct Columns {
  qp::State& st;
  std::int32_t n, cols;
  std::vector<std::int32_t> order, asc, cached;
  std::vector<double> e;
  double sink = 0.0;

  explicit Columns(qp::State& s)
      : st(s), n(s.gg.naniswithphengen), cols(s.gg.nsnp), e(s.ga.e.data(), s.ga.e.data() + n) {
    for (std::int32_t j = 0; j < cols; ++j) asc.push_back(j + 1);
    order = asc;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    // A few columns that stay in the cache, visited as often as a round visits columns.
    for (std::int32_t j = 0; j < cols; ++j) cached.push_back(1 + j % 16);
  }
  const double* x(std::int32_t c) const { return st.ga.xmat.column(c).data(); }
  const char* xc(std::int32_t c) const { return reinterpret_cast<const char*>(x(c)); }
  // Asks for every line of column c, as the samplers do, or for the first `lines` lines of each
  // 4 KiB page of it.
  void fetch_all(std::int32_t c) const { vx::fetch_lines(xc(c), static_cast<std::size_t>(n) * 8); }
  void fetch_heads(std::int32_t c, int lines) const {
    for (std::int64_t b = 0; b < std::int64_t{n} * 8; b += 4096) {
      for (int l = 0; l < lines; ++l) __builtin_prefetch(xc(c) + b + 64 * l, 0, 3);
    }
  }
  // The samplers' sweep with every effect changing: column o[j] moved, o[j+1] summed. With
  // `ahead`, every line of o[j+ahead] is asked for before the visit (1: the column about to be
  // summed, as the samplers do); with `more`, the first `heads` lines of each page of the `more`
  // columns after o[j+ahead] (after o[j+1] without `ahead`).
  void move_sweep(const std::vector<std::int32_t>& o, std::size_t ahead = 0, int heads = 0, std::size_t more = 0) {
    double d = 1e-9;
    const std::size_t base = std::max<std::size_t>(ahead, 1);
    for (std::size_t j = 0; j + base + more < o.size(); ++j) {
      for (std::size_t q = 1; q <= more; ++q) fetch_heads(o[j + base + q], heads);
      if (ahead > 0) fetch_all(o[j + ahead]);
      sink += qp::move_column(e.data(), x(o[j]), d, x(o[j + 1]), n);
      d = -d;
    }
  }

  struct Piece {
    std::string name;
    std::function<void()> f;
  };
  void time(const std::string& title, const std::vector<Piece>& ps) {
    const double* all = st.ga.xmat.data();
    const std::size_t total = st.ga.xmat.size();
    const int turns = vxbench::rounds(7);
    std::vector<std::vector<double>> ratio(ps.size()), cpu(ps.size());
    std::vector<double> floorcpu;
    for (int t = -1; t < turns; ++t) {
      for (std::size_t p = 0; p < ps.size(); ++p) {
        const vxbench::Cost f = vxbench::measure([&] { sink += sum_all(all, total); });
        const vxbench::Cost c = vxbench::measure(ps[p].f);
        if (t < 0) continue;
        floorcpu.push_back(f.cpu);
        ratio[p].push_back(c.cpu / f.cpu);
        cpu[p].push_back(c.cpu);
      }
    }
    vxbench::keep(sink);
    std::printf("\n%s (%d visits of %d records), CPU in streaming passes (median of %d turns); pass %.4f s\n",
                title.c_str(), cols, n, turns, vxbench::median(floorcpu));
    for (std::size_t p = 0; p < ps.size(); ++p) {
      std::printf("  %-58s %6.3f passes  (%.4f s)\n", ps[p].name.c_str(), vxbench::median(ratio[p]),
                  vxbench::median(cpu[p]));
    }
  }
};

}  // namespace pieces

// The column loops of a round: the move-and-sum loop in the samplers' random order and in
// ascending order, the sum alone, the same loops on a few columns that stay in the cache (no
// memory traffic: what is left is the loop's own bound, the chain of additions in four lanes),
// against loops that do the same loads and stores with 32 independent sums, and two sums side by
// side in one sweep.
void BM_SnpColumnPieces(benchmark::State& state) {
  pieces::Columns c(snp_start(state, qp::SnpSolver::BayesA));
  const std::int32_t n = c.n;
  double r2[2];
  auto dot_sweep = [&](const std::vector<std::int32_t>& o, bool fetch) {
    for (std::size_t j = 0; j + 2 < o.size(); ++j) {
      if (fetch) c.fetch_all(o[j + 2]);
      c.sink += qp::dot_column(c.x(o[j + 1]), c.e.data(), n);
    }
  };
  auto wide_sweep = [&](const std::vector<std::int32_t>& o, bool fetch) {
    double d = 1e-9;
    for (std::size_t j = 0; j + 2 < o.size(); ++j) {
      if (fetch) c.fetch_all(o[j + 2]);
      c.sink += pieces::move_wide(c.e.data(), c.x(o[j]), d, c.x(o[j + 1]), n);
      d = -d;
    }
  };
  auto two_sweep = [&](const std::vector<std::int32_t>& o, bool fetch) {
    for (std::size_t j = 0; j + 3 < o.size(); j += 2) {
      if (fetch) c.fetch_all(o[j + 2]), c.fetch_all(o[j + 3]);
      pieces::dot_two(c.x(o[j]), c.x(o[j + 1]), c.e.data(), n, r2);
      c.sink += r2[0] + r2[1];
    }
  };
  for (auto _ : state) {
    c.time("Column loops of a SNP round",
           {{"move+sum, random order", [&] { c.move_sweep(c.order); }},
            {"move+sum, random order, the column summed fetched first", [&] { c.move_sweep(c.order, 1); }},
            {"move+sum, random order, the column after next fetched", [&] { c.move_sweep(c.order, 2); }},
            {"move+sum, ascending order", [&] { c.move_sweep(c.asc); }},
            {"sum alone, random order", [&] { dot_sweep(c.order, false); }},
            {"move+sum, in cache", [&] { c.move_sweep(c.cached); }},
            {"sum alone, in cache", [&] { dot_sweep(c.cached, false); }},
            {"move+sum in 32 lanes, in cache", [&] { wide_sweep(c.cached, false); }},
            {"move+sum in 32 lanes, random order", [&] { wide_sweep(c.order, true); }},
            {"two sums per sweep, in cache", [&] { two_sweep(c.cached, false); }},
            {"two sums per sweep, random order", [&] { two_sweep(c.order, true); }}});
  }
}
BENCHMARK(BM_SnpColumnPieces)->Unit(benchmark::kMillisecond)->Iterations(1);

// The move-and-sum loop in random order by the way the columns ahead are fetched.
void BM_SnpPrefetch(benchmark::State& state) {
  pieces::Columns c(snp_start(state, qp::SnpSolver::BayesA));
  for (auto _ : state) {
    c.time("Move-and-sum in random order by the fetching ahead",
           {{"none (the hardware's own prefetch alone)", [&] { c.move_sweep(c.order, 0); }},
            {"every line of the column summed, before the visit, as the samplers", [&] { c.move_sweep(c.order, 1); }},
            {"every line of the column after next, before the visit", [&] { c.move_sweep(c.order, 2); }},
            {"every line of the column two after next", [&] { c.move_sweep(c.order, 3); }},
            {"every line + 2 lines per page of the column after", [&] { c.move_sweep(c.order, 2, 2, 1); }},
            {"every line + 4 lines per page of the column after", [&] { c.move_sweep(c.order, 2, 4, 1); }},
            {"every line + 2 lines per page of the 3 columns after", [&] { c.move_sweep(c.order, 2, 2, 3); }},
            {"only 8 lines per page of the column after next", [&] { c.move_sweep(c.order, 0, 8, 1); }}});
  }
}
BENCHMARK(BM_SnpPrefetch)->Unit(benchmark::kMillisecond)->Iterations(1);


// The memory of a whole "VarCompSnp" run (BayesCPi) as the program is run, 2,000 records x 50,000
// SNP unless VX_BENCH_SNP_* say else, every round stored (the argument: how many): the peak
// resident size of the whole run against one copy of the covariate matrix in doubles (goal 1.5x),
// the peak up to the sampler's header (reading, parsing, set-up), and the largest resident size
// seen after the last round, while the full-mode summary reads the sample files (polled every
// 20 ms): it must not grow with the number of stored rounds. Also the size of the working file
// "ParsedGenotypes.txt" the run writes. The folder (about 4 GB at 1,000 rounds) is removed after.
void BM_SnpRunMemory(benchmark::State& state) {
  const auto stored = static_cast<std::int32_t>(state.range(0));
  const auto rows = static_cast<std::int32_t>(env_size("VX_BENCH_SNP_ROWS", 2000));
  const auto cols = static_cast<std::int32_t>(env_size("VX_BENCH_SNP_COLS", 50000));
  const auto program = vx::find_program("QuenrathP");
  if (!program) {
    state.SkipWithError("QuenrathP not found beside the benchmark");
    return;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("bench_quenrathp_run_" + std::to_string(stored));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> freq(static_cast<std::size_t>(cols));
    for (auto& f : freq) f = 0.05 + 0.9 * u(gen);
    std::ofstream rec(dir / "Records.txt"), geno(dir / "Genotypes.txt");
    std::string line;
    for (std::int32_t a = 1; a <= rows; ++a) {
      rec << a << " 0 0 " << 1 + a % 2 << ' ' << 10.0 + u(gen) << '\n';
      line = std::to_string(a);
      for (std::int32_t c = 0; c < cols; ++c) {
        const double f = freq[static_cast<std::size_t>(c)];
        line += u(gen) < f ? " 1" : " 0";
        line += u(gen) < f ? " 1" : " 0";
      }
      line += '\n';
      geno << line;
    }
    std::ofstream par(dir / "DataFormatParameters.txt");
    par << " 'memory of a whole run'\n VarCompSnp\nRecords.txt,Genotypes.txt,OrderedAlleleFormatA\n"
        << " Animal,!P,0,F\n Sire,!P\n Dam,!P\n Sex,!I\n Trait,!R\n MissingValue,-99\n"
        << " nIterations," << stored << "\n nBurnIn,0\n OutputIterationNumber,1\n nBlupIterations,0\n"
        << " FixedEffects,Sex\n FixedRegression,None\n Yvariable,Trait\n SnpSolver,BayesCPi,0.5\n"
        << " NumberSnp," << cols << "\n TotalGeneticVariance,1.0\n StartValueSnpVariance,1.0\n"
        << " StartValuePolygenicVariance,0.01\n StartValueResidualVariance,1.0\n"
        << " StartValueGeneticGroupVariance,0.0\n PolygenicFixed,Yes\n ResidualFixed,No\n"
        << " GeneticGroupVarianceFixed,No\n PosteriorMeanOnly,No\n";
    std::ofstream(dir / "Seed.txt") << " -5\n";
  }
  struct Sample {
    std::chrono::steady_clock::time_point t;
    long kb;
  };
  std::vector<Sample> samples;
  // The run's own high-water mark, last seen while it ran: the largest resident size of all the
  // children this process has waited for would include the programs of the benchmarks before.
  long hwm_kb = 0;
  std::vector<vxbench::ScreenLine> lines;
  bool ok = false;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread poll([&] {
      int pid = 0;
      while (!done) {
        if (pid == 0) pid = vxbench::only_child();
        if (pid != 0) {
          samples.push_back({std::chrono::steady_clock::now(), vxbench::resident_kb(pid)});
          hwm_kb = std::max(hwm_kb, vxbench::highwater_kb(pid));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    ok = vxbench::run_watched(*program, dir, false, lines);
    done = true;
    poll.join();
  }
  if (!ok) {
    std::filesystem::remove_all(dir);
    state.SkipWithError("the run failed");
    return;
  }
  // The header comes before the first round; the progress line of the last round ends the rounds.
  std::size_t header = lines.size(), last = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i].text;
    if (header == lines.size() && l.find("Iteration Number") != std::string::npos) header = i;
    const auto first = l.find_first_not_of(' ');
    if (header < i && first != std::string::npos && l.compare(first, std::to_string(stored).size() + 1,
                                                              std::to_string(stored) + " ") == 0) {
      last = i;
    }
  }
  long summary_kb = 0, rounds_kb = 0;
  for (const auto& sm : samples) {
    if (last < lines.size() && sm.t > lines[last].t) {
      summary_kb = std::max(summary_kb, sm.kb);
    } else if (header < lines.size() && sm.t > lines[header].t) {
      rounds_kb = std::max(rounds_kb, sm.kb);
    }
  }
  const double covariates_mb = static_cast<double>(rows) * cols * 8.0 / 1048576.0;
  for (const auto& l : lines) hwm_kb = std::max(hwm_kb, l.hwm_kb);
  const double peak_mb = static_cast<double>(hwm_kb) / 1024.0;
  std::error_code ec;
  const auto parsed = std::filesystem::file_size(dir / "ParsedGenotypes.txt", ec);
  state.counters["stored_rounds"] = stored;
  state.counters["covariates_MB"] = covariates_mb;
  state.counters["peak_whole_run_MB"] = peak_mb;
  state.counters["peak_vs_covariates"] = peak_mb / covariates_mb;
  state.counters["peak_to_header_MB"] = header < lines.size() ? static_cast<double>(lines[header].hwm_kb) / 1024.0 : 0.0;
  state.counters["rounds_peak_MB"] = static_cast<double>(rounds_kb) / 1024.0;
  state.counters["summary_peak_MB"] = static_cast<double>(summary_kb) / 1024.0;
  state.counters["parsed_genotypes_MB"] = ec ? 0.0 : static_cast<double>(parsed) / 1048576.0;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SnpRunMemory)->Arg(200)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);

// SnpBlup to the exact solve against quenrath's ridge, on the same data where SNPs outnumber records:
// VX_BENCH_WIDE_ROWS x VX_BENCH_WIDE_COLS (default 2,000 x 50,000) allele counts in Hardy-Weinberg
// proportions (frequencies 0.05-0.95), 100 SNPs of effect, heritability 0.4. Both solve one SNP-BLUP
// problem, records = mean + counts g + residual with effects of variance VarA / nSnp: QuenrathP's
// SnpBlup round (the warm-up of every sampler too) from the program's start, each effect 0.01, with
// the mean a fixed class of one level that the round solves afresh with the effects, as the program
// has it for a model of a mean alone; quenrath's ridge as the program runs it, with its
// genotypes centred and not scaled (ScalingOption 1), held as numbers, as the program holds a file
// of numbers (one in the simulator's layout it holds as codes, which bench_quenrath times against
// numbers). The exact solution is solved here by conjugate gradients on the normal equations to a
// relative residual of 1e-10; the counters give each solution's correlation with it (the goal asks
// SnpBlup for 0.9999) and SnpBlup's wall and CPU time against the ridge's, turn by turn (goal 2).
struct WideProblem {
  std::filesystem::path dir;
  qp::State st;
  vx::quenrath::Globalzarn ridge;
  std::vector<double> y, exact;
  double ybar = 0.0;
  std::int32_t rows = 0, cols = 0;

  WideProblem() {
    dir = std::filesystem::temp_directory_path() / "bench_quenrathp_wide";
    std::filesystem::create_directories(dir);
    rows = static_cast<std::int32_t>(env_size("VX_BENCH_WIDE_ROWS", 2000));
    cols = static_cast<std::int32_t>(env_size("VX_BENCH_WIDE_COLS", 50000));
    const auto ur = static_cast<std::size_t>(rows), uc = static_cast<std::size_t>(cols);
    std::mt19937_64 gen(75);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> z(0.0, 1.0);
    std::vector<std::uint8_t> count(ur * uc);
    std::vector<double> freq(uc), effect(uc, 0.0);
    for (auto& f : freq) f = 0.05 + 0.9 * u(gen);
    for (std::size_t c = 0; c < uc; ++c) {
      for (std::size_t r = 0; r < ur; ++r) count[c * ur + r] = static_cast<std::uint8_t>((u(gen) < freq[c]) + (u(gen) < freq[c]));
    }
    const std::size_t nqtl = std::min<std::size_t>(100, uc);
    double genic = 0.0;
    for (std::size_t q = 0; q < nqtl; ++q) {
      const std::size_t c = q * uc / nqtl;
      effect[c] = z(gen);
      genic += 2.0 * freq[c] * (1.0 - freq[c]) * effect[c] * effect[c];
    }
    y.assign(ur, 0.0);
    for (std::size_t c = 0; c < uc; ++c) {
      if (effect[c] == 0.0) continue;
      const double a = effect[c] * std::sqrt(0.4 / genic);
      for (std::size_t r = 0; r < ur; ++r) y[r] += a * count[c * ur + r];
    }
    for (auto& v : y) v += std::sqrt(0.6) * z(gen);
    for (double v : y) ybar += v / static_cast<double>(ur);

    // QuenrathP: the SNP part of the state as the program's set-up leaves it for SnpBlup, and the
    // mean: one level of the dense class, every record an unrelated entry of the pedigree in it.
    bare_snp_state(st, dir, rows, cols, 0.6, 0.0, 0.4);
    mean_class(st);
    st.gg.snpsolvingoption = qp::SnpSolver::SnpBlup;
    st.gg.snpsolver = "SnpBlup";
    for (std::int32_t c = 1; c <= cols; ++c) {
      double* x = st.ga.xmat.column(c).data();
      for (std::size_t r = 0; r < ur; ++r) x[r] = count[static_cast<std::size_t>(c - 1) * ur + r];
    }
    qp::set_up_snp_priors(st);

    // quenrath: the same counts and records, centred (ScalingOption 1).
    auto& q = ridge;
    q.nanistr = rows;
    q.naniste = 0;
    q.nsnpexternal = q.nsnp = cols;
    q.fixedsnp.assign(1, cols, 1);
    q.vara = 0.4f;
    q.vare = 0.6f;
    q.nround = 1000;
    q.nburn = 0;
    q.scalingopt = 1;
    q.dir = dir;
    vx::quenrath::acquire_data_arrays(q, false);
    for (std::int32_t c = 1; c <= cols; ++c) {
      float* x = q.genostr.column(c).data();
      for (std::size_t r = 0; r < ur; ++r) x[r] = count[static_cast<std::size_t>(c - 1) * ur + r];
    }
    for (std::int32_t r = 1; r <= rows; ++r) q.phen(r) = static_cast<float>(y[static_cast<std::size_t>(r - 1)]);
    vx::quenrath::standardise_phenotypes(q);
    vx::quenrath::scale_genotypes(q);
    // The exact solution: (Xc'Xc + lambda I) g = Xc'(y - mean y), Xc the centred counts.
    const double lambda = 0.6 / (0.4 / static_cast<double>(static_cast<float>(cols)));
    const double* x = st.ga.xmat.data();
    auto times = [&](const std::vector<double>& v, std::vector<double>& out) {
      std::vector<double> t(ur, 0.0);
      for (std::size_t c = 0; c < uc; ++c) {
        for (std::size_t r = 0; r < ur; ++r) t[r] += x[c * ur + r] * v[c];
      }
      for (std::size_t c = 0; c < uc; ++c) {
        double d = 0.0;
        for (std::size_t r = 0; r < ur; ++r) d += x[c * ur + r] * t[r];
        out[c] = d + lambda * v[c];
      }
    };
    std::vector<double> b(uc, 0.0), res(uc), dir_(uc), q2(uc);
    for (std::size_t c = 0; c < uc; ++c) {
      for (std::size_t r = 0; r < ur; ++r) b[c] += x[c * ur + r] * (y[r] - ybar);
    }
    exact.assign(uc, 0.0);
    res = b;
    dir_ = b;
    double rr = 0.0, bb = 0.0;
    for (std::size_t c = 0; c < uc; ++c) rr += res[c] * res[c];
    bb = rr;
    for (int it = 0; it < 1000 && rr > 1e-20 * bb; ++it) {
      times(dir_, q2);
      double pq = 0.0;
      for (std::size_t c = 0; c < uc; ++c) pq += dir_[c] * q2[c];
      const double alpha = rr / pq;
      double rr1 = 0.0;
      for (std::size_t c = 0; c < uc; ++c) {
        exact[c] += alpha * dir_[c];
        res[c] -= alpha * q2[c];
        rr1 += res[c] * res[c];
      }
      for (std::size_t c = 0; c < uc; ++c) dir_[c] = res[c] + rr1 / rr * dir_[c];
      rr = rr1;
    }
  }

  // The program's start: every effect 0.01, the residuals of the centred records and covariates.
  void start() {
    auto& ga = st.ga;
    const auto ur = static_cast<std::size_t>(rows);
    for (std::int32_t c = 1; c <= cols; ++c) ga.g(c, 1) = static_cast<double>(0.01f);
    double* e = ga.e.data();
    for (std::size_t r = 0; r < ur; ++r) e[r] = y[r] - ybar;
    for (std::int32_t c = 1; c <= cols; ++c) {
      const double* x = ga.xmat.column(c).data();
      for (std::size_t r = 0; r < ur; ++r) e[r] -= 0.01 * x[r];
    }
  }
  ~WideProblem() { std::filesystem::remove_all(dir); }
};

void BM_SnpBlupAgainstRidge(benchmark::State& state) {
  WideProblem w;
  // Kept from round to round as the program's run keeps it.
  qp::SnpKeep keep;
  int round = 0, ridge_rounds = 0;
  vxbench::Result r;
  for (auto _ : state) {
    vxbench::Comparison c;
    c.title = "SnpBlup to the exact solve against quenrath's ridge, SNPs outnumbering records";
    c.floor_name = "quenrath's ridge (genotypes held as numbers)";
    c.job_name = "QuenrathP's SnpBlup round from the program's start";
    c.before_each = [&] { w.start(); };
    c.floor = [&] { ridge_rounds = vx::quenrath::ridge_regression(w.ridge); };
    c.job = [&] { qp::snp_update(w.st, qp::SnpSolver::SnpBlup, ++round, &keep); };
    c.goal = 2.0;
    c.quiet = true;
    r = vxbench::compare(c);
  }
  report(state, r, 1.0, 2.0);
  // Correlations with the exact solution, as the program forms them for its accuracies.
  std::vector<float> exact(w.exact.begin(), w.exact.end()), blup(exact.size()), ridge(exact.size());
  for (std::size_t c = 0; c < exact.size(); ++c) {
    blup[c] = static_cast<float>(w.st.ga.g(static_cast<std::int64_t>(c) + 1, 1));
    ridge[c] = w.ridge.g(static_cast<std::int64_t>(c) + 1);
  }
  state.counters["snpblup_r_exact"] = vx::quenrath::pearson_r4(blup, exact);
  state.counters["ridge_r_exact"] = vx::quenrath::pearson_r4(ridge, exact);
  state.counters["snpblup_passes"] = w.st.gg.snpbluppasses.empty() ? 0 : w.st.gg.snpbluppasses.back();
  state.counters["snpblup_change"] = w.st.gg.snpblupchange;
  state.counters["ridge_rounds"] = ridge_rounds;
  state.counters["rows"] = w.rows;
  state.counters["cols"] = w.cols;
}
BENCHMARK(BM_SnpBlupAgainstRidge)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
