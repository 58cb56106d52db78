// The gene drop of one selection generation of 2,000 individuals on one chromosome of 2,000 blocks,
// against its floor in the same run: a burn-in generation of the same size dropped by
// gene_drop_burnin_indiv without kept work (so its parents, too, are read back from the genome file
// of the generation before, and its memory is acquired afresh).
//
// The selection drop is the one the selection phase does for each chromosome: parents read from
// the genome files of their generations, each parent with its own map length (here 0.9 to 1.1
// Morgans, so its meiosis computes its own block rates), doubled haploids from the sire alone, a
// fresh work released after the drop. Both drop generation 4 of the same pedigree after the same
// three burn-in generations, from the same seed, and both finish writing the genome file.
//
// The two alternate, so that the load of the shared machine falls on both alike; each figure is
// the median of the repeats, wall time and processor time of all threads (the background
// genome-file writer too). The goal is a selection drop of at most 1.3 times the floor.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/abbench.hpp"
#include "bench/dropbench.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kIndiv = 2000, kBlocks = 2000, kHaplos = 200, kGen = 4;
constexpr double kMorgans = 1.0;

}  // namespace

int main() {
  vxbench::DropBench bench("selectiondrop", kGen, kIndiv, kBlocks, kHaplos, kMorgans);
  vx::core::Run& run = bench.run;
  vx::core::Chromosome& chromosome = bench.chromosome;
  vx::core::Global& g = run.global;
  const vx::core::IdRange ids = vx::core::generation_ids(g, kGen);

  auto floor = [&] {
    run.rng = vx::core::Ran1(-7);
    vx::genedrop::GeneDropWork work;
    vx::genedrop::shape_generation(run.globalgenome.tmpgenome, kIndiv, kBlocks, work);
    vx::genedrop::gene_drop_burnin_indiv(run.global, run.global, run.global, run.rng, chromosome, kGen, ids.first, ids.last, run.globalgenome.tmpgenome, work);
    work.finish();
  };
  auto selection = [&] { bench.selectiondrop(kGen); };

  vxbench::Comparison c;
  c.title = "gene drop of selection generation " + std::to_string(kGen) + ": " + std::to_string(kIndiv) +
            " individuals, " + std::to_string(kBlocks) + " blocks";
  c.floor_name = "genedropburninindiv of the same generation, no kept work";
  c.job_name = "selection drop: parents from files, a map length per parent, doubled haploids";
  c.floor = floor;
  c.job = selection;
  c.goal = 1.3;
  c.rounds = vxbench::rounds(9);
  vxbench::compare(c);
  return 0;
}
