// The gene drop of an imported selection generation, whose parents come from the 5 generations
// before it, against its floor in the same run: the ordinary gene drop of the same generation (all
// parents in the generation before, read whole from its genome file) plus a plain read of the
// genome files of the 4 older generations that hold parents. 5,000 individuals on one chromosome of
// 2,000 blocks; both pedigrees have 100 distinct sires and 500 distinct dams, each parent with
// offspring of both pedigrees alike (the imported one spreads them evenly over generations 2 to 6).
//
// Both drops are the selection phase's (parents from their genome files, each parent's own map
// length, doubled haploids from the sire), from the same seed, timed in turns by the shared
// floor-and-job timer (wall and processor time of all threads, medians of the per-round ratios).
// The goal is at most 1.5 times the floor.
//
// Memory: once, untimed, the resident-set high-water mark is reset before a drop and read after it;
// what it rose by is set beside the memory a drop needs, "the distinct parents plus one
// generation" (the generation before, whole, and the new generation's array; the array is kept
// from turn to turn, so it is counted only when the drop acquires it), and beside what holding
// every earlier generation with a parent whole would take. The run writes about 1.1 GB of genome
// files into a temporary folder and removes it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/abbench.hpp"
#include "bench/dropbench.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

constexpr std::int64_t kIndiv = 5000, kBlocks = 2000, kHaplos = 200, kGen = 7, kSpread = 5;
constexpr std::int64_t kSiresPerGen = 20, kDamsPerGen = 100;
constexpr double kMorgans = 1.0;

// Resets this process's resident-set high-water mark to its present size (Linux) and returns it in kB.
long resethighwater() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return vxbench::highwater_kb(static_cast<int>(::getpid()));
}

}  // namespace

int main() {
  vxbench::DropBench bench("importdrop", kGen, kIndiv, kBlocks, kHaplos, kMorgans);
  vx::core::Run& run = bench.run;
  vx::core::Chromosome& chromosome = bench.chromosome;
  vx::core::Global& g = run.global;
  const vx::core::IdRange ids = vx::core::generation_ids(g, kGen);

  // Parent k of a generation's sires is its individual 2k+1, of its dams 2k+2 (gender plays no part
  // in the gene drop). Individual i of generation kGen: sire i % 100, dam (i / 3) % 500, taken in
  // the generation before (ordinary) or, imported, sire s from generation kGen-1-(s % 5) and dam d
  // from kGen-1-(d % 5), so each older generation holds a fifth of the parents.
  struct Parents {
    std::vector<std::int64_t> sire, dam;
  };
  auto pedigree = [&](bool imported) {
    Parents p;
    for (std::int64_t k = 0; k < kIndiv; ++k) {
      const std::int64_t s = k % (kSpread * kSiresPerGen), d = (k / 3) % (kSpread * kDamsPerGen);
      const std::int64_t sg = imported ? kGen - 1 - s % kSpread : kGen - 1;
      const std::int64_t dg = imported ? kGen - 1 - d % kSpread : kGen - 1;
      p.sire.push_back(vx::core::generation_ids(g, sg).first + 2 * (imported ? s / kSpread : s));
      p.dam.push_back(vx::core::generation_ids(g, dg).first + 1 + 2 * (imported ? d / kSpread : d));
    }
    return p;
  };
  const Parents ordinary = pedigree(false), imported = pedigree(true);
  std::set<std::int64_t> distinct, older;
  for (const auto* v : {&imported.sire, &imported.dam}) {
    for (const std::int64_t p : *v) {
      distinct.insert(p);
      if (p < vx::core::generation_ids(g, kGen - 1).first) older.insert(p);
    }
  }

  auto drop = [&](const Parents& p) {
    for (std::int64_t k = 0; k < kIndiv; ++k) {
      g.ped(ids.first + k).newsire = p.sire[static_cast<std::size_t>(k)];
      g.ped(ids.first + k).newdam = p.dam[static_cast<std::size_t>(k)];
    }
    bench.selectiondrop(kGen);
  };
  auto floor = [&] {
    drop(ordinary);
    for (std::int64_t gen = kGen - kSpread; gen < kGen - 1; ++gen)
      vxbench::plain_read(vx::core::files::genome_file(chromosome.chrom, gen));
  };

  // Memory, once each, after one untimed drop has acquired the generation array.
  drop(imported);
  const double mb = 1.0 / 1024.0;
  const double generationmb = static_cast<double>(kIndiv * kBlocks * 2 * 8) / (1024.0 * 1024.0);
  const double parentsmb = static_cast<double>(static_cast<std::int64_t>(older.size()) * kBlocks * 2 * 8) / (1024.0 * 1024.0);
  long base = resethighwater();
  drop(ordinary);
  const double ordinarymb = static_cast<double>(vxbench::highwater_kb(static_cast<int>(::getpid())) - base) * mb;
  base = resethighwater();
  drop(imported);
  const double importedmb = static_cast<double>(vxbench::highwater_kb(static_cast<int>(::getpid())) - base) * mb;
  std::printf("imported generation %lld: %zu distinct parents, %zu of them older than generation %lld\n",
              static_cast<long long>(kGen), distinct.size(), older.size(), static_cast<long long>(kGen - 1));
  std::printf("memory a drop adds (MB): ordinary %.1f; imported %.1f; goal: older parents + one generation = %.1f + "
              "%.1f = %.1f; every generation with a parent whole would be %.1f\n",
              ordinarymb, importedmb, parentsmb, generationmb, parentsmb + generationmb,
              static_cast<double>(kSpread) * generationmb);
  std::printf("memory goal: %s\n\n", importedmb <= 1.05 * (parentsmb + generationmb) + 8.0 ? "met" : "NOT met");

  vxbench::Comparison c;
  c.title = "gene drop of imported generation " + std::to_string(kGen) + ": " + std::to_string(kIndiv) + " individuals, " +
            std::to_string(kBlocks) + " blocks, parents from generations " + std::to_string(kGen - kSpread) + " to " +
            std::to_string(kGen - 1);
  c.floor_name = "the ordinary drop (parents in the generation before) + a plain read of the 4 older genome files";
  c.job_name = "the imported drop";
  c.floor = floor;
  c.job = [&] { drop(imported); };
  c.goal = 1.5;
  c.rounds = vxbench::rounds(7);
  const vxbench::Result r = vxbench::compare(c);
  vxbench::keep(r);
  return 0;
}
