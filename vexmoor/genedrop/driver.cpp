// The burn-in phase: every chromosome through every burn-in generation of the run's window, one
// chromosome at a time, with the chips and QTN placed from generation 1 and every generation's chip,
// QTN and sequence files written while its genome is in memory (the chip and QTN files beside the
// next generation's drop when there is more than one CPU).
#include <algorithm>
#include <string>

#include "common/inorder.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/genedrop/genedrop.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

namespace vx::genedrop {

void shape_generation(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock) {
  if (genome.allocated() && genome.lo1() == 1 && genome.hi1() == nindiv && genome.lo2() == 1 &&
      genome.hi2() == nblock && genome.lo3() == 1 && genome.hi3() == 2) {
    return;
  }
  genome.assign_for_overwrite(1, nindiv, 1, nblock, 1, 2);
}

namespace {

// The crossover counts and maxima of the burn-in, released when the phase ends.
Held hold_crossover_counts(const core::Settings& settings, core::Population& population, core::GenomeLayout& layout) {
  layout.globalrecomblocationmax.assign(1, settings.nchrom);
  population.recombcount.assign(1, population.nindivp, 1, 2, 0);
  return Held([&population, &layout] {
    layout.globalrecomblocationmax.clear();
    population.recombcount.clear();
  });
}

}  // namespace

void write_recomb_location_max(const core::Settings& settings, const core::GenomeLayout& layout) {
  TextOut out(core::files::recomb_max_file(), TextOut::Mode::Atomic);
  for (std::int64_t c = 1; c <= settings.nchrom; ++c) out.ldi(c).ldi(layout.globalrecomblocationmax(c)).nl();
  out.close();
}

void read_recomb_location_max(const core::Settings& settings, core::GenomeLayout& layout) {
  LineReader in(core::files::recomb_max_file());
  for (std::int64_t c = 1; c <= settings.nchrom; ++c) {
    if (!in.next()) in.fail("ends before the line of chromosome " + std::to_string(c));
    Fields f(in);
    f.i64("chromosome");
    layout.globalrecomblocationmax(c) = f.i64("largest crossover site");
  }
}

void drop_haplo_burnin_and_make_arrays(core::Run& run, chips::ChipStores& stores) {
  core::Global& g = run.global;
  const core::GenRange window = core::burnin_window(g);

  const Held heldpedigree = pedigree::hold_pedigree(g, g);
  const Held heldcounts = founders::hold_chromosome_counts(g, g.nindivp, g);
  const Held heldcrossovers = hold_crossover_counts(g, g, g);
  pedigree::read_pedigree_gender(g, g);
  founders::read_segsites_data_from_all_chrom(g, g.nindivp, g);

  // The two generations in memory (the one being formed and its parents) are acquired once, for the
  // largest generation of the window and the longest chromosome, and serve every chromosome.
  std::int64_t maxindiv = 0, maxblock = 0;
  for (std::int64_t j = window.first; j <= window.last; ++j) maxindiv = std::max(maxindiv, g.nindivinthisgen(j));
  for (std::int64_t h = 1; h <= g.nchrom; ++h) maxblock = std::max(maxblock, founders::block_count(g.nsegreginclglobal(h)));
  auto& genome = run.globalgenome.tmpgenome;
  GeneDropWork work;
  reserve_generations(genome, work, maxindiv, maxblock);

  // A generation's chip and QTN files only read its genome, which stays as it is while the next
  // generation is dropped from it: with more than one CPU they are written beside that drop, one
  // generation's at a time, and finished before its memory is formed again or reshaped and before
  // the chromosome is reported dropped. Their rows are then formed on that one thread: the drop
  // uses the other CPUs, and forming them on more costs more processor time than it saves (the
  // genome's words and the text then travel between processors; a selection generation, with
  // nothing beside, forms them on two, one forming while the other writes).
  Beside chipfiles;
  try {
    for (std::int64_t h = 1; h <= g.nchrom; ++h) {
      core::Chromosome chromosome = open_chromosome(g, g, h);
      g.globalrecomblocationmax(h) = 1;

      for (std::int64_t j = window.first; j <= window.last; ++j) {
        const core::IdRange ids = core::generation_ids(g, j);
        const std::int64_t startindiv = ids.first, endindiv = ids.last;
        // With its shape kept, the array is the drop before's, which the next drop takes as its
        // parents and leaves alone; reshaping writes over it.
        if (genome.hi1() != ids.size() || genome.hi2() != chromosome.nblock) chipfiles.wait();
        shape_generation(genome, ids.size(), chromosome.nblock, work);
        gene_drop_burnin_indiv(g, g, g, run.rng, chromosome, j, startindiv, endindiv, genome, work);
        if (j == 1) {
          const Array1<double> maf = chips::compute_minor_allele_frequency(g, genome, h, chromosome.nblock);
          chips::create_snp_chips_and_qtn_arrays(run.global, run.global, run.rng, chromosome, maf);
        }
        const chips::GenomeWords words(genome);
        const std::int64_t nblock = chromosome.nblock;
        chips::RecentPhase* keep = chips::chip_phase_keeper(run.global, stores.recentchipphase, j);
        chips::ChipSpool* spool = &stores.chipspool;
        chipfiles.start([&g, words, h, j, startindiv, endindiv, nblock, keep, spool] {
          chips::fill_chip_and_qtn_files(g, g, words, h, j, startindiv, endindiv, nblock, 1, keep, spool);
        });
        if (g.fullseqoutonoff) write_out_indiv_phase(genome, h, j, startindiv, endindiv, chromosome.nblock);
      }
      // Every file of the chromosome is complete before it is reported dropped.
      chipfiles.wait();
      work.finish();

      std::string progress = "  Haplotypes dropped in burnin generations for chromosome";
      fmt::put_i(progress, h, 4);
      say_exact(progress);
    }
  } catch (...) {
    // Files written beside a drop that failed come before it: their own failure is the one to report.
    chipfiles.wait();
    throw;
  }
  // Written once every chromosome is dropped: a run stopped or killed before the last leaves the
  // maxima file as it found it, never the maxima of some chromosomes only.
  write_recomb_location_max(g, g);
  genome = Array3<std::int64_t>();
  say(" ");
}

}  // namespace vx::genedrop
