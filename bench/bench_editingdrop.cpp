// The gene drop of one selection generation with gene editing and gene drive, against the same drop
// without them, in the same run: 5,000 individuals on one chromosome of 2,000 blocks, 20 edited
// parents with 5 edits each, and every individual of the generation a carrier of the drive at 10
// QTN of the chromosome (every parent carries it on both haplotypes, so every gamete passes it on
// and every offspring is homed at all 10). The chromosome holds 1,000 ranked QTN, whose marks every
// gamete follows.
//
// Both drops are the selection phase's (parents from their genome files, each parent's own map
// length), from the same seed, timed in turns by the shared floor-and-job timer (wall and processor
// time of all threads, medians of the per-round ratios); the marks are set afresh, untimed, before
// every turn. The goal is at most 1.1 times the floor. The run writes about 1 GB of genome files
// into a temporary folder and removes it.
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
#include "vexmoor/editing/editing.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

constexpr std::int64_t kIndiv = 5000, kBlocks = 2000, kHaplos = 200, kGen = 3;
constexpr std::int64_t kQtn = 1000, kEdited = 20, kEdits = 5, kDrive = 10;
constexpr double kMorgans = 1.0;

}  // namespace

int main() {
  vxbench::DropBench bench("editingdrop", kGen, kIndiv, kBlocks, kHaplos, kMorgans);
  vx::core::Run& run = bench.run;
  vx::core::Chromosome& chromosome = bench.chromosome;
  vx::core::Global& g = run.global;
  vx::editing::EditState edits;
  const vx::core::IdRange ids = vx::core::generation_ids(g, kGen);
  const vx::core::IdRange parents = vx::core::generation_ids(g, kGen - 1);

  // The ranking: kQtn QTN spread over the chromosome's sites. The plan: the first kEdited parents,
  // kEdits QTN each. The marks: every parent at the first kDrive QTN, both haplotypes.
  for (auto* a : {&edits.qtnidsortedbyabsval, &edits.qtnidsortedbyabsvalchrom, &edits.qtnidsortedbyabsvalrecodedid})
    a->assign(1, kQtn, 0);
  for (std::int64_t q = 1; q <= kQtn; ++q) {
    edits.qtnidsortedbyabsvalrecodedid(q) = q;
    edits.qtnidsortedbyabsvalchrom(q) = 1;
    edits.qtnidsortedbyabsval(q) = 1 + (q - 1) * (kBlocks * 60 / kQtn);
  }
  g.nindedited = kEdited;
  g.ngeneditsperind = kEdits;
  edits.idofgenomeeditinds.assign(1, kEdited, 0);
  for (auto* a : {&edits.genomeeditqtnpos, &edits.genomeeditqtnchrom, &edits.genomeeditqtnposneg}) a->assign(1, kEdited, 1, kEdits, 0);
  for (std::int64_t k = 1; k <= kEdited; ++k) {
    edits.idofgenomeeditinds(k) = parents.first + 7 * k;
    for (std::int64_t j = 1; j <= kEdits; ++j) {
      edits.genomeeditqtnchrom(k, j) = 1;
      edits.genomeeditqtnpos(k, j) = edits.qtnidsortedbyabsval(100 + 10 * k + j);
      edits.genomeeditqtnposneg(k, j) = j % 2;
    }
  }
  edits.genedriveqtnpresence.assign(g.nindivp, kQtn);
  g.ngen = kGen - 1;
  auto mark = [&] {
    edits.genedriveqtnpresence.assign(g.nindivp, kQtn);
    for (std::int64_t p = parents.first; p <= parents.last; ++p)
      for (std::int64_t q = 1; q <= kDrive; ++q) edits.genedriveqtnpresence.set(p, q, 1, true), edits.genedriveqtnpresence.set(p, q, 2, true);
  };

  auto drop = [&](bool editing) {
    g.geneditonoff = g.genedriveonoff = editing;
    run.rng = vx::core::Ran1(-7);
    vx::genedrop::Meiosis meiosis;
    meiosis.morgans = g.morgans;
    meiosis.doubledhaploidsireonly = true;
    vx::pedigree::ParentPlan plan = vx::pedigree::plan_from_pedigree(g, kGen);
    plan.set_lengths(g.recombperindperchr.span(), g.recombperindperchr.lo());
    vx::editing::plan_edits(g, edits, plan);
    vx::editing::hook_chromosome(g, g, edits, plan, meiosis, 1);
    vx::genedrop::GeneDropWork work;
    vx::genedrop::shape_generation(run.globalgenome.tmpgenome, kIndiv, kBlocks);
    vx::genedrop::drop_generation(g, g, g, run.rng, chromosome, plan, vx::genedrop::ParentSource::Files, meiosis,
                                 run.globalgenome.tmpgenome, work);
    work.release_memory();
    work.finish();
  };
  mark();
  drop(true);
  std::int64_t carriers = 0;
  for (std::int64_t i = ids.first; i <= ids.last; ++i) carriers += edits.genedriveqtnpresence.get(i, kDrive, 2) ? 1 : 0;
  vxbench::Comparison c;
  c.title = "gene drop of a selection generation: " + std::to_string(kIndiv) + " individuals, " + std::to_string(kBlocks) +
            " blocks, " + std::to_string(kQtn) + " ranked QTN; " + std::to_string(carriers) + " carriers at " +
            std::to_string(kDrive) + " QTN, " + std::to_string(kEdited) + " parents with " + std::to_string(kEdits) + " edits";
  c.floor_name = "the same drop without edits and drive";
  c.job_name = "with edits and drive";
  c.floor = [&] { drop(false); };
  c.job = [&] { drop(true); };
  c.before_each = mark;
  c.goal = 1.1;
  const vxbench::Result r = vxbench::compare(c);
  vxbench::keep(r);
  return 0;
}
