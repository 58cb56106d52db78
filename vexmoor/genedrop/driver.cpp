// The burn-in phase: every chromosome through every burn-in generation of the run's window, one
// chromosome at a time, with the chips and QTN placed from generation 1 and every generation's chip,
// QTN and sequence files written while its genome is in memory.
#include <algorithm>
#include <string>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/genedrop/genedrop.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

namespace vx::genedrop {

namespace {
bool allchrom(std::string_view chromlevel) { return core::parsestringwindows(chromlevel) == "allchrom"; }
}  // namespace

void shapegeneration(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock) {
  if (genome.allocated() && genome.lo1() == 1 && genome.hi1() == nindiv && genome.lo2() == 1 &&
      genome.hi2() == nblock && genome.lo3() == 1 && genome.hi3() == 2) {
    return;
  }
  genome.assign(1, nindiv, 1, nblock, 1, 2);
}

void allocatearraysfordrophaploburnin(core::Run& run, std::string_view chromlevel) {
  core::Global& g = run.global;
  if (allchrom(chromlevel)) {
    const std::int64_t ngentot = g.ngen + g.ngensel;
    g.ped.assign(1, g.nindivp);
    g.globalgender.assign(1, g.nindivp);
    g.nmalinthisgen.assign(1, ngentot);
    g.nfeminthisgen.assign(1, ngentot);
    founders::allocatesegsitesdatafromallchrom(g);
    g.globalrecomblocationmax.assign(1, g.nchrom);
    g.recombcount.assign(1, g.nindivp, 1, 2);
  } else {
    // The founder haplotypes are shaped when they are read, once the chromosome's haplotype count
    // is known.
    auto& s = run.globalsegregsites;
    s.inclsnpid.assign(1, g.nsegregincl);
    s.inclphysicalmap.assign(1, g.nsegregincl);
    s.inclmutindicator.assign(1, g.nsegregincl);
    s.inclmutindicatorindivid.assign(1, g.nsegregincl);
    g.snponarrays.assign(1, g.nsegregincl);
    g.minorallelefreq.assign(1, g.nsegregincl);
  }
}

void deallocatearraysfordrophaploburnin(core::Run& run, std::string_view chromlevel) {
  core::Global& g = run.global;
  if (allchrom(chromlevel)) {
    g.ped.clear();
    g.globalgender.clear();
    g.nmalinthisgen.clear();
    g.nfeminthisgen.clear();
    founders::releasesegsitesdatafromallchrom(g);
    g.globalrecomblocationmax.clear();
    g.recombcount.clear();
  } else {
    auto& s = run.globalsegregsites;
    g.haplotypes.clear();
    s.inclsnpid.clear();
    s.inclphysicalmap.clear();
    s.inclmutindicator.clear();
    s.inclmutindicatorindivid.clear();
    g.snponarrays.clear();
    g.minorallelefreq.clear();
  }
}

void drophaploburninandmakearrays(core::Run& run) {
  core::Global& g = run.global;
  std::int64_t startgen = 1, endgen = g.ngen;
  if (g.genflexibilityonoff) {
    startgen = g.specstartgen;
    endgen = g.specendgen <= g.ngen ? g.specendgen : g.ngen;
  }

  allocatearraysfordrophaploburnin(run, "AllChrom");
  pedigree::readpedigreegender(g);
  founders::readsegsitesdatafromallchrom(g);
  std::fill(g.recombcount.data(), g.recombcount.data() + g.recombcount.size(), std::int64_t{0});

  // The two generations in memory (the one being formed and its parents) are acquired once, for the
  // largest generation of the window and the longest chromosome, and serve every chromosome.
  std::int64_t maxindiv = 0, maxblock = 0;
  for (std::int64_t j = startgen; j <= endgen; ++j) maxindiv = std::max(maxindiv, g.nindivinthisgen(j));
  for (std::int64_t h = 1; h <= g.nchrom; ++h) maxblock = std::max(maxblock, g.nsegreginclglobal(h) / core::nlociperblock);
  GeneDropWork work;
  reservegenerations(run.globalgenome.tmpgenome, work, maxindiv, maxblock);

  TextOut maxfile(kRecombMaxFile);
  for (std::int64_t h = 1; h <= g.nchrom; ++h) {
    g.nsegregincl = g.nsegreginclglobal(h);
    g.nblock = g.nsegregincl / core::nlociperblock;
    allocatearraysfordrophaploburnin(run, "PerChrom");
    founders::readsegsitesdataperchrom(run, h);
    g.globalrecomblocationmax(h) = 1;
    g.recombrateperblock.assign(1, g.nblock);
    g.recombfactperblock.assign(1, g.nblock);

    for (std::int64_t j = startgen; j <= endgen; ++j) {
      const std::int64_t startindiv = j == 1 ? 1 : g.cumindivnbtogen(j - 1) + 1;
      const std::int64_t endindiv = g.cumindivnbtogen(j);
      shapegeneration(run.globalgenome.tmpgenome, g.nindivinthisgen(j), g.nblock, work);
      genedropburninindiv(run, h, j, startindiv, endindiv, work);
      if (j == 1) {
        chips::computeminorallelefrequency(run, h);
        chips::createsnpchipsandqtnarrays(run, h);
      }
      chips::fillchipandqtnfiles(run, h, j, startindiv, endindiv);
      if (g.fullseqoutonoff) writeoutindivphase(run, h, j, startindiv, endindiv, g.nblock, core::nlociperblock);
    }
    // Every genome file of the chromosome is complete before it is reported dropped.
    work.finish();

    // Flushed record by record, so a run that stops later keeps the finished chromosomes' maxima.
    maxfile.ldi(h).ldi(g.globalrecomblocationmax(h)).nl();
    maxfile.flush();
    std::string progress = "  Haplotypes dropped in burnin generations for chromosome";
    fmt::put_i(progress, h, 4);
    say_exact(progress);
    deallocatearraysfordrophaploburnin(run, "PerChrom");
    g.recombrateperblock.clear();
    g.recombfactperblock.clear();
  }
  maxfile.close();
  run.globalgenome.tmpgenome = Array3<std::int64_t>();
  say(" ");
  deallocatearraysfordrophaploburnin(run, "AllChrom");
}

}  // namespace vx::genedrop
