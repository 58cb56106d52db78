// The gene drop of a selection generation: the restructured drop of one generation, per
// chromosome, with the parents read from the genome files of their generations and the map lengths
// the parents' plan gives them, followed by the chromosome's per-generation chip, QTN and sequence
// files.
#include <filesystem>
#include <string>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/editing/editing.hpp"
#include "vexmoor/selection/selection.hpp"

namespace vx::selection {

SelectionDrop::SelectionDrop(const core::Settings& g, const core::GenomeLayout& layout) {
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    chromosomes_.push_back(genedrop::open_chromosome(g, layout, c));
    works_.push_back(std::make_unique<genedrop::GeneDropWork>());
  }
}

void perform_gene_drop_selection(const core::Settings& g, core::GenomeLayout& layout, core::Population& pop,
                                 core::Ran1& rng, Array3<std::int64_t>& genome, chips::ChipStores& stores,
                                 editing::EditState& edits, SelectionDrop& drop, const pedigree::ParentPlan& plan) {
  const std::int64_t currentgen = plan.gen();
  const std::int64_t startindiv = plan.firstid();
  const std::int64_t endindiv = plan.lastid();
  genedrop::Meiosis meiosis;
  meiosis.morgans = g.morgans;
  meiosis.doubledhaploidsireonly = true;
  const std::int64_t n = endindiv - startindiv + 1;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    core::Chromosome& chromosome = drop.chromosome(c);
    genedrop::GeneDropWork& work = drop.work(c);
    genedrop::shape_generation(genome, n, chromosome.nblock);
    // The plan's edits of the chromosome act on copies of the edited parents; drive marks pass on
    // with the gametes, and homing acts on the new genomes.
    editing::hook_chromosome(g, pop, edits, plan, meiosis, c);
    genedrop::drop_generation(g, pop, layout, rng, chromosome, plan, genedrop::ParentSource::Files, meiosis, genome,
                              work);
    chips::fill_chip_and_qtn_files(g, layout, genome, c, currentgen, startindiv, endindiv, chromosome.nblock, 0,
                                   chips::chip_phase_keeper(g, stores.recentchipphase, currentgen), &stores.chipspool);
    if (g.fullseqoutonoff)
      genedrop::write_out_indiv_phase(genome, c, currentgen, startindiv, endindiv, chromosome.nblock);
    // The genome file is complete before the array takes the next chromosome, and the parents'
    // generation is not kept: the next generation's parents are this one.
    work.release_memory();
    std::string progress = "  Haplotypes dropped in selection generation";
    fmt::put_i(progress, currentgen, 4);
    progress += " for chromosome";
    fmt::put_i(progress, c, 4);
    say_exact(progress);
  }
  const std::uintmax_t countsend = std::filesystem::file_size(core::files::recomb_count_file());
  for (std::int64_t c = 1; c <= g.nchrom; ++c) drop.work(c).count_file_ends_at(countsend);
}

}  // namespace vx::selection
