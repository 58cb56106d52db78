// The gene drop of one selection generation of 2,000 individuals on one chromosome of 2,000 blocks,
// against its floor in the same run: a burn-in generation of the same size dropped by
// genedropburninindiv without kept work (so its parents, too, are read back from the genome file
// of the generation before, and its memory is acquired afresh).
//
// The selection drop is the one the selection phase does for each chromosome: parents read from
// the genome files of their generations, each parent with its own map length (here 0.9 to 1.1
// Morgans, so its meiosis computes its own block rates), doubled haploids from the sire alone, a
// fresh work released after the drop. Both drop generation 4 of the same pedigree after the same
// three burn-in generations, from the same seed, and both finish writing the genome file.
//
// The two alternate, so that the load of the shared machine falls on both alike; each figure is
// the median of the repeats, wall time and processor time of all threads (getrusage RUSAGE_SELF
// counts the background genome-file writer too). The goal is a selection drop of at most 1.3 times
// the floor.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/dropbench.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kIndiv = 2000, kBlocks = 2000, kHaplos = 200, kGen = 4, kRepeats = 9;
constexpr double kMorgans = 1.0;

double cpu() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Cost {
  double wall = 0, cpu = 0;
};

template <class F>
Cost timed(F&& f) {
  const auto w0 = std::chrono::steady_clock::now();
  const double c0 = cpu();
  f();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count(), cpu() - c0};
}

}  // namespace

int main() {
  vxbench::DropBench bench("selectiondrop", kGen, kIndiv, kBlocks, kHaplos, kMorgans);
  vx::core::Run& run = bench.run;
  vx::core::Chromosome& chromosome = bench.chromosome;
  vx::core::Global& g = run.global;
  const vx::core::IdRange ids = vx::core::generationids(g, kGen);

  auto floor = [&] {
    run.rng = vx::core::Ran1(-7);
    vx::genedrop::GeneDropWork work;
    vx::genedrop::shapegeneration(run.globalgenome.tmpgenome, kIndiv, kBlocks, work);
    vx::genedrop::genedropburninindiv(run, chromosome, kGen, ids.first, ids.last, work);
    work.finish();
  };
  auto selection = [&] {
    run.rng = vx::core::Ran1(-7);
    vx::genedrop::Meiosis meiosis;
    meiosis.morgans = g.morgans;
    meiosis.lengthperparent = &g.recombperindperchr;
    meiosis.doubledhaploidsireonly = true;
    vx::genedrop::GeneDropWork work;
    vx::genedrop::shapegeneration(run.globalgenome.tmpgenome, kIndiv, kBlocks);
    vx::genedrop::dropgeneration(run, chromosome, kGen, ids.first, ids.last, vx::genedrop::ParentSource::Files, meiosis,
                                 run.globalgenome.tmpgenome, work);
    work.releasememory();
    work.finish();
  };

  floor(), selection();  // both once before the measurement, so that neither meets a cold file first
  std::vector<double> fw, fc, sw, sc;
  for (std::int64_t r = 0; r < kRepeats; ++r) {
    const Cost f = timed(floor), s = timed(selection);
    fw.push_back(f.wall), fc.push_back(f.cpu), sw.push_back(s.wall), sc.push_back(s.cpu);
  }

  std::printf("gene drop of generation %lld: %lld individuals, %lld blocks, median of %lld alternating repeats\n",
              static_cast<long long>(kGen), static_cast<long long>(kIndiv), static_cast<long long>(kBlocks),
              static_cast<long long>(kRepeats));
  std::printf("%-44s %10s %10s\n", "", "wall (s)", "cpu (s)");
  std::printf("%-44s %10.4f %10.4f\n", "selection drop (parents from files, own map)", median(sw), median(sc));
  std::printf("%-44s %10.4f %10.4f\n", "floor: genedropburninindiv, no kept work", median(fw), median(fc));
  std::printf("%-44s %9.2fx %9.2fx   goal <= 1.30x\n", "ratio", median(sw) / median(fw), median(sc) / median(fc));
  return 0;
}
