// The gene drop of whole generations: every haplotype rebuilt from its parents' genome file (or the
// founders) and the crossovers of the tracking file, de-novo mutations in carriers and
// descendants, doubled haploids, file continuation, the genome-file layout, full-sequence files and
// the stops.
#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/inorder.hpp"
#include "fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/streamhash.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

using namespace gdtest;
namespace gd = vx::genedrop;

// A genome file: hap[k][h] = blocks of haplotype h (0, 1) of row k (0-based).
using Genome = std::vector<std::array<std::vector<std::int64_t>, 2>>;

Genome readgenome(std::int64_t gen, std::int64_t n, std::int64_t nblock) {
  const auto recs = records(chromfile("GenomeGeneration" + std::to_string(gen) + ".txt"));
  EXPECT_EQ(recs.size(), 1U);
  const auto& w = recs.at(0);
  EXPECT_EQ(static_cast<std::int64_t>(w.size()), 2 * n * nblock);
  Genome g(static_cast<std::size_t>(n));
  for (std::int64_t k = 0; k < n; ++k) {
    for (std::int64_t h = 0; h < 2; ++h) {
      for (std::int64_t b = 0; b < nblock; ++b) {
        g[static_cast<std::size_t>(k)][static_cast<std::size_t>(h)].push_back(
            w[static_cast<std::size_t>(k + n * b + n * nblock * h)]);
      }
    }
  }
  return g;
}

struct Track {
  std::int64_t id, firstpos, n;
  std::vector<std::int64_t> sites;
};

Track parsetrack(const std::string& l) {
  Track t{std::stoll(l.substr(0, 20)), std::stoll(l.substr(20, 4)), std::stoll(l.substr(24, 10)), {}};
  EXPECT_EQ(l.size(), static_cast<std::size_t>(34 + 20 * t.n)) << l;
  for (std::int64_t c = 0; c < t.n; ++c) t.sites.push_back(std::stoll(l.substr(static_cast<std::size_t>(34 + 20 * c), 20)));
  return t;
}

// The gamete that a parent with haplotypes (h1, h2) passes on along the tracked crossovers.
std::vector<int> mosaic(const std::vector<std::int64_t>& h1, const std::vector<std::int64_t>& h2, const Track& t,
                        std::int64_t nsites) {
  std::vector<int> out;
  std::size_t m = 0;
  for (std::int64_t s = 1; s <= nsites; ++s) {
    const std::int64_t h = m % 2 == 0 ? t.firstpos : 3 - t.firstpos;
    out.push_back(allele(h == 1 ? h1 : h2, s));
    if (m < t.sites.size() && t.sites[m] == s) ++m;
  }
  return out;
}

class GeneDrop : public InScratch {
 protected:
  static constexpr std::int64_t kBlocks = 5, kHaplos = 6;

  // Two generations of 6 on 5 blocks of 6 founder haplotypes, 2 Morgans, generation 2 made of
  // doubled haploids; the stream from -5.
  void setupdoubledhaploids() {
    writechromosome(kBlocks, kHaplos, 5);
    chr = setuprun(settings, pop, layout, {6, 6}, kBlocks, kHaplos, 2.0);
    settings.ngendh = 1;
    settings.createdhinthisgen.assign(1, 2, 0);
    settings.createdhinthisgen(2) = 1;
    rng = vx::core::Ran1(-5);
  }

  // Drops generations from..to, keeping the founder-gamete lines of each generation that wrote them.
  // Without `work` every generation starts afresh and reads its parents' genome file; with it the
  // generation array is reshaped only when its size changes, as the burn-in driver does, the
  // parents stay in memory and the genome files are written in the background, all finished at the
  // end.
  void drop(std::int64_t from, std::int64_t to, gd::GeneDropWork* work = nullptr) {
    for (std::int64_t j = from; j <= to; ++j) dropone(j, work, nullptr, nullptr);
    if (work != nullptr) work->finish();
  }

  // Drops generation j; with `source` through drop_generation itself (with `meiosis`, or the run's
  // common map length), else as the burn-in does.
  // Each known parent takes its own map length from `lengths` (by id) when it is given.
  void dropone(std::int64_t j, gd::GeneDropWork* work, const gd::ParentSource* source, const gd::Meiosis* meiosis,
               const vx::Array1<double>* lengths = nullptr) {
    const std::int64_t start = pop.cumindivnbtogen(j - 1) + 1, end = pop.cumindivnbtogen(j);
    if (work != nullptr) {
      gd::shape_generation(tmpgenome, end - start + 1, kBlocks, *work);
    } else {
      tmpgenome.assign(1, end - start + 1, 1, kBlocks, 1, 2);
    }
    const auto before = fs::exists(chromfile("BaseIndividualGameteTracking.txt"))
                            ? bytes(chromfile("BaseIndividualGameteTracking.txt"))
                            : std::string();
    if (source != nullptr) {
      gd::Meiosis common;
      common.morgans = settings.morgans;
      gd::GeneDropWork own;
      vx::pedigree::ParentPlan plan = vx::pedigree::plan_from_pedigree(pop, j, vx::core::IdRange{start, end});
      if (lengths != nullptr) plan.set_lengths(lengths->span(), lengths->lo());
      gd::drop_generation(settings, pop, layout, rng, chr, plan, *source, meiosis != nullptr ? *meiosis : common, tmpgenome,
                         work != nullptr ? *work : own);
      own.finish();
    } else if (work != nullptr) {
      gd::gene_drop_burnin_indiv(settings, pop, layout, rng, chr, j, start, end, tmpgenome, *work);
    } else {
      gd::gene_drop_burnin_indiv(settings, pop, layout, rng, chr, j, start, end, tmpgenome);
    }
    const auto after = bytes(chromfile("BaseIndividualGameteTracking.txt"));
    if (after != before) {
      for (const auto& l : lines(chromfile("BaseIndividualGameteTracking.txt"))) {
        base[std::stoll(l.substr(0, 20))] = {std::stoll(l.substr(20, 10)), std::stoll(l.substr(30, 10)),
                                             std::stoll(l.substr(40, 10)), std::stoll(l.substr(50, 10))};
      }
    }
  }

  void addmutation(std::int64_t carrier, std::int64_t hap, std::int64_t site) {
    const std::int64_t r = ++layout.nmutinclglobal(1);
    Array3Grow(r);
    layout.denovoinfo(1, r, 1) = site;
    layout.denovoinfo(1, r, 2) = carrier;
    layout.denovoinfo(1, r, 3) = hap;
    layout.denovoinfo(1, r, 4) = site / 60 + 1;
    layout.denovoinfo(1, r, 5) = site;
    layout.indivmutindicator(1, carrier) = 1;
  }
  void Array3Grow(std::int64_t rows) {
    auto& d = layout.denovoinfo;
    vx::Array3<std::int64_t> grown(1, 1, 1, rows, 1, 5, -99);
    for (std::int64_t r = 1; r < rows; ++r)
      for (std::int64_t c = 1; c <= 5; ++c) grown(1, r, c) = d(1, r, c);
    d = std::move(grown);
  }

  // Rebuilds every haplotype of generations 1..ngen from the founders or the parents' genome
  // file, the tracking lines and the mutation records, and compares with the genome files.
  // `edits` flips, in the haplotypes a parent passes on, the sites listed for it (edits made before
  // its gametes form, absent from its own genome file), in generation `editedgen` only when given.
  void checkgenomes(const std::map<std::int64_t, std::vector<std::int64_t>>& edits = {}, std::int64_t editedgen = 0) {
    const std::int64_t nsites = kBlocks * 60;
    const auto track = lines(chromfile("RecombinationTracking.txt"));
    ASSERT_EQ(static_cast<std::int64_t>(track.size()), 2 * pop.nindivp);
    std::map<std::int64_t, Genome> earlier;  // by generation
    for (std::int64_t j = 1; j <= settings.ngen; ++j) {
      const std::int64_t start = pop.cumindivnbtogen(j - 1) + 1, n = pop.nindivinthisgen(j);
      const Genome cur = readgenome(j, n, kBlocks);
      for (std::int64_t i = start; i < start + n; ++i) {
        for (std::int64_t pg = 1; pg <= 2; ++pg) {
          const Track t = parsetrack(track[static_cast<std::size_t>(2 * (i - 1) + pg - 1)]);
          ASSERT_EQ(t.id, i);
          const std::int64_t parent = pg == 1 ? pop.ped(i).newsire : pop.ped(i).newdam;
          std::vector<std::int64_t> h1, h2;
          if (parent == 0) {
            ASSERT_TRUE(base.count(i)) << i;
            const auto& b = base[i];
            h1 = founder(b[static_cast<std::size_t>(2 * (pg - 1))], kHaplos, kBlocks);
            h2 = founder(b[static_cast<std::size_t>(2 * (pg - 1) + 1)], kHaplos, kBlocks);
          } else if (parent >= start) {
            const auto& p = cur.at(static_cast<std::size_t>(parent - start));  // earlier in the same generation
            h1 = p[0];
            h2 = p[1];
          } else {
            std::int64_t pj = 1;
            while (pop.cumindivnbtogen(pj) < parent) ++pj;
            const auto& p = earlier.at(pj).at(static_cast<std::size_t>(parent - pop.cumindivnbtogen(pj - 1) - 1));
            h1 = p[0];
            h2 = p[1];
            if (base.count(i)) {
              EXPECT_EQ(base[i][static_cast<std::size_t>(2 * (pg - 1))], -99);
            }
          }
          if (const auto e = edits.find(parent); parent != 0 && e != edits.end() && (editedgen == 0 || editedgen == j)) {
            for (const std::int64_t site : e->second) {
              const std::int64_t b = (site - 1) / 60;
              const auto bit = std::int64_t{1} << (60 - (site - 60 * b));
              h1[static_cast<std::size_t>(b)] ^= bit;
              h2[static_cast<std::size_t>(b)] ^= bit;
            }
          }
          std::vector<int> want = mosaic(h1, h2, t, nsites);
          for (std::int64_t r = 1; r <= layout.nmutinclglobal(1); ++r) {
            if (layout.denovoinfo(1, r, 2) == i && layout.denovoinfo(1, r, 3) == pg) {
              want[static_cast<std::size_t>(layout.denovoinfo(1, r, 5) - 1)] ^= 1;
            }
          }
          const auto& got = cur[static_cast<std::size_t>(i - start)][static_cast<std::size_t>(pg - 1)];
          for (std::int64_t s = 1; s <= nsites; ++s) {
            ASSERT_EQ(allele(got, s), want[static_cast<std::size_t>(s - 1)]) << "id " << i << " side " << pg << " site " << s;
          }
        }
      }
      earlier[j] = cur;
    }
  }

  // A fresh run in place of the last one, for a test that drops several runs in turn.
  void fresh() {
    settings = vx::core::Settings();
    pop = vx::core::Population();
    layout = vx::core::GenomeLayout();
    rng = vx::core::Ran1();
    tmpgenome = vx::Array3<std::int64_t>();
  }

  vx::core::Settings settings;
  vx::core::Population pop;
  vx::core::GenomeLayout layout;
  vx::core::Ran1 rng;
  vx::Array3<std::int64_t> tmpgenome;  // the generation being dropped
  vx::core::Chromosome chr;
  std::map<std::int64_t, std::array<std::int64_t, 4>> base;
};

TEST_F(GeneDrop, EveryHaplotypeIsItsParentsMosaicAlongTheTrackedCrossovers) {
  writechromosome(kBlocks, kHaplos, 11);
  chr = setuprun(settings, pop, layout, {6, 8, 8}, kBlocks, kHaplos, 3.0);
  rng = vx::core::Ran1(-2024);
  pop.ped(10).newdam = 0;  // an unknown dam in generation 2
  addmutation(2, 1, 60);
  addmutation(9, 2, 61);
  addmutation(20, 1, 300);
  drop(1, 1);
  // A later generation that meets an unknown parent loads the founders itself.
  chr.haplotypes.clear();
  drop(2, 3);
  checkgenomes();

  // Counts: one line per individual, equal to the tracked crossovers of its two gametes; the
  // chromosome's largest crossover site is the largest tracked one.
  const auto track = lines(chromfile("RecombinationTracking.txt"));
  const auto counts = lines("SimulatedData/RecombinationCount.txt");
  ASSERT_EQ(counts.size(), 22U);
  std::int64_t maxsite = 1;
  for (std::int64_t i = 1; i <= 22; ++i) {
    const Track s = parsetrack(track[static_cast<std::size_t>(2 * i - 2)]);
    const Track d = parsetrack(track[static_cast<std::size_t>(2 * i - 1)]);
    std::istringstream in(counts[static_cast<std::size_t>(i - 1)]);
    std::int64_t id = 0, c1 = 0, c2 = 0;
    in >> id >> c1 >> c2;
    EXPECT_EQ(id, i);
    EXPECT_EQ(c1, s.n);
    EXPECT_EQ(c2, d.n);
    for (auto x : s.sites) maxsite = std::max(maxsite, x);
    for (auto x : d.sites) maxsite = std::max(maxsite, x);
  }
  EXPECT_GT(maxsite, 1);
  EXPECT_EQ(layout.globalrecomblocationmax(1), maxsite);
  // Generation 2's founder-gamete line: -99 -99 for the known sire, two founders for the dam.
  EXPECT_EQ(base[10][0], -99);
  EXPECT_GE(base[10][2], 1);
  EXPECT_LE(base[10][3], kHaplos);
}

TEST_F(GeneDrop, ParentsEarlierInTheSameGenerationPassOnTheirFinishedHaplotypes) {
  // An imported pedigree: parents may be earlier individuals of the same generation, also ones
  // formed just before (still in the rows being gathered) and ones carrying a new mutation.
  writechromosome(kBlocks, kHaplos, 21);
  chr = setuprun(settings, pop, layout, {70, 70}, kBlocks, kHaplos, 2.0);
  settings.pedigreestatus = vx::core::Text("MyPedigree.txt");
  auto& ped = pop.ped;
  const std::int64_t links[][3] = {{34, 33, 2}, {35, 34, 0}, {36, 0, 35}, {65, 64, 40}, {66, 3, 65},
                                   {100, 99, 41}, {101, 100, 98}, {140, 139, 71}};
  for (const auto& l : links) {
    ped(l[0]).newsire = l[1];
    ped(l[0]).newdam = l[2];
  }
  rng = vx::core::Ran1(-606);
  addmutation(33, 1, 5);
  addmutation(33, 2, 7);
  addmutation(99, 1, 200);
  drop(1, 2);
  checkgenomes();
}

TEST_F(GeneDrop, DeNovoMutationsAppearInTheirCarriersAndAreInherited) {
  writechromosome(kBlocks, kHaplos, 11, true);
  chr = setuprun(settings, pop, layout, {4, 12, 12}, kBlocks, kHaplos, 0.5);
  rng = vx::core::Ran1(-78);
  const std::int64_t muts[][3] = {{1, 1, 17}, {2, 2, 120}, {3, 1, 121}, {4, 2, 300}, {4, 1, 1}};
  for (const auto& m : muts) addmutation(m[0], m[1], m[2]);
  drop(1, 3);
  checkgenomes();
  const Genome g1 = readgenome(1, 4, kBlocks);
  for (const auto& m : muts) EXPECT_EQ(allele(g1[static_cast<std::size_t>(m[0] - 1)][static_cast<std::size_t>(m[1] - 1)], m[2]), 1);
  // The founders carry only allele 0, so every allele 1 of a later generation is an inherited
  // mutation, at a mutation's own site; with this seed every mutation reaches generation 2.
  auto sitesof = [](const Genome& genome) {
    std::set<std::int64_t> seen;
    for (const auto& ind : genome)
      for (const auto& hap : ind)
        for (std::int64_t s = 1; s <= kBlocks * 60; ++s)
          if (allele(hap, s) == 1) seen.insert(s);
    return seen;
  };
  const std::set<std::int64_t> all = {1, 17, 120, 121, 300};
  EXPECT_EQ(sitesof(readgenome(2, 12, kBlocks)), all);
  const auto in3 = sitesof(readgenome(3, 12, kBlocks));
  EXPECT_FALSE(in3.empty());
  EXPECT_TRUE(std::includes(all.begin(), all.end(), in3.begin(), in3.end()));
}

TEST_F(GeneDrop, DoubledHaploidsAreHomozygousWithTwoSireLines) {
  setupdoubledhaploids();
  addmutation(8, 1, 33);  // on the kept haplotype: on both after the copy
  addmutation(8, 2, 99);  // on the replaced haplotype: lost
  drop(1, 2);
  const Genome g1 = readgenome(1, 6, kBlocks);
  const Genome g2 = readgenome(2, 6, kBlocks);
  const auto track = lines(chromfile("RecombinationTracking.txt"));
  ASSERT_EQ(track.size(), 24U);
  for (std::int64_t i = 7; i <= 12; ++i) {
    const auto& ind = g2[static_cast<std::size_t>(i - 7)];
    EXPECT_EQ(ind[0], ind[1]) << i;
    const std::string& l1 = track[static_cast<std::size_t>(2 * i - 2)];
    EXPECT_EQ(l1, track[static_cast<std::size_t>(2 * i - 1)]);
    // The kept gamete is the sire's mosaic.
    const Track t = parsetrack(l1);
    const auto& sire = g1[static_cast<std::size_t>(pop.ped(i).newsire - 1)];
    std::vector<int> want = mosaic(sire[0], sire[1], t, kBlocks * 60);
    if (i == 8) want[32] ^= 1;
    for (std::int64_t s = 1; s <= kBlocks * 60; ++s) ASSERT_EQ(allele(ind[0], s), want[static_cast<std::size_t>(s - 1)]);
    EXPECT_EQ(pop.recombcount(i, 1), t.n);
    EXPECT_EQ(pop.recombcount(i, 2), t.n);
  }
  const auto counts = lines("SimulatedData/RecombinationCount.txt");
  std::istringstream in(counts[7]);
  std::int64_t id = 0, c1 = -1, c2 = -2;
  in >> id >> c1 >> c2;
  EXPECT_EQ(c1, c2);
}

TEST_F(GeneDrop, SameSeedSameBytes) {
  std::map<std::string, std::string> first;
  for (const char* sub : {"a", "b"}) {
    makefolders(dir_ / sub);
    fs::current_path(dir_ / sub);
    writechromosome(kBlocks, kHaplos, 3);
    fresh();
    chr = setuprun(settings, pop, layout, {5, 7, 7}, kBlocks, kHaplos, 2.5);
    rng = vx::core::Ran1(-31);
    drop(1, 3);
    if (first.empty()) {
      first = allfiles();
    } else {
      expectsamefiles(first, allfiles());
    }
    fs::current_path(dir_);
  }
  EXPECT_EQ(first.count("Chromosomes/Chromosome1/GenomeGeneration3.txt"), 1U);
}

TEST_F(GeneDrop, ParentsKeptInMemoryGiveTheSameFilesAsParentsReadBack) {
  // Generations of changing size (the parents then come from the file even with kept work),
  // an unknown parent, parents earlier in the same generation, mutations, and a window that starts after generation 1; every file must match the drop that reads every
  // parents' generation back from its genome file, and every haplotype its parents' mosaic.
  std::map<std::string, std::string> first;
  for (const bool keep : {false, true}) {
    const fs::path sub = dir_ / (keep ? "kept" : "read");
    makefolders(sub);
    fs::current_path(sub);
    writechromosome(kBlocks, kHaplos, 17);
    fresh();
    chr = setuprun(settings, pop, layout, {6, 8, 8, 9, 9, 9}, kBlocks, kHaplos, 3.0);
    base.clear();
    pop.ped(12).newdam = 0;
    pop.ped(31).newsire = 30;
    pop.ped(32).newdam = 31;
    rng = vx::core::Ran1(-4242);
    addmutation(10, 2, 59);
    addmutation(20, 1, 180);
    addmutation(30, 2, 121);
    addmutation(40, 1, 300);
    addmutation(40, 2, 1);
    gd::GeneDropWork work;
    drop(1, 2, keep ? &work : nullptr);
    // A later window: the first of its generations reads its parents' file, the rest need not.
    gd::GeneDropWork later;
    drop(3, 6, keep ? &later : nullptr);
    checkgenomes();
    if (!keep) {
      first = allfiles();
    } else {
      expectsamefiles(first, allfiles());
    }
    fs::current_path(dir_);
  }
  EXPECT_EQ(first.count("Chromosomes/Chromosome1/GenomeGeneration6.txt"), 1U);
}

TEST_F(GeneDrop, AGenomeFileThatCannotBeWrittenStopsTheRunNamingIt) {
  // A folder in the place of generation 2's genome file. With kept work the file is written in the
  // background; its failure must still stop the run, at the latest when the work is finished, and
  // before the next generation's genome file is begun.
  enum class Where { Finish, NextCall, WithoutWork };
  for (const Where where : {Where::Finish, Where::NextCall, Where::WithoutWork}) {
    SCOPED_TRACE(static_cast<int>(where));
    const fs::path sub = dir_ / ("case" + std::to_string(static_cast<int>(where)));
    makefolders(sub);
    fs::current_path(sub);
    writechromosome(kBlocks, kHaplos, 9);
    fresh();
    chr = setuprun(settings, pop, layout, {4, 4, 4}, kBlocks, kHaplos, 1.0);
    fs::create_directories(vx::core::files::genome_file(1, 2));
    gd::GeneDropWork work;
    drop(1, 1, where == Where::WithoutWork ? nullptr : &work);
    auto& tmp = tmpgenome;
    vxtest::expect_stop([&] {
      if (where == Where::WithoutWork) {
        tmp.assign(1, 4, 1, kBlocks, 1, 2);
        gd::gene_drop_burnin_indiv(settings, pop, layout, rng, chr, 2, 5, 8, tmpgenome);
      } else {
        gd::shape_generation(tmp, 4, kBlocks, work);
        gd::gene_drop_burnin_indiv(settings, pop, layout, rng, chr, 2, 5, 8, tmpgenome, work);
        if (where == Where::Finish) {
          work.finish();
        } else {
          gd::shape_generation(tmp, 4, kBlocks, work);
          gd::gene_drop_burnin_indiv(settings, pop, layout, rng, chr, 3, 9, 12, tmpgenome, work);
        }
      }
    }, {.text_contains = {"GenomeGeneration2.txt"}});
    EXPECT_TRUE(fs::is_directory(chromfile("GenomeGeneration2.txt")));
    EXPECT_FALSE(fs::exists(chromfile("GenomeGeneration3.txt")));
    // The failure is reported once; the generation before it was written whole.
    EXPECT_NO_THROW(work.finish());
    EXPECT_EQ(readgenome(1, 4, kBlocks).size(), 4U);
    fs::current_path(dir_);
  }
}

TEST_F(GeneDrop, ALaterCallKeepsTheEarlierGenerationsLines) {
  writechromosome(kBlocks, kHaplos, 9);
  chr = setuprun(settings, pop, layout, {5, 6, 7}, kBlocks, kHaplos, 2.0);
  rng = vx::core::Ran1(-8);
  drop(1, 3);
  const auto track = lines(chromfile("RecombinationTracking.txt"));
  const auto counts = lines("SimulatedData/RecombinationCount.txt");
  ASSERT_EQ(track.size(), 36U);
  drop(3, 3);  // again, with fresh draws: only generation 3's lines change
  auto t2 = lines(chromfile("RecombinationTracking.txt"));
  auto c2 = lines("SimulatedData/RecombinationCount.txt");
  ASSERT_EQ(t2.size(), 36U);
  ASSERT_EQ(c2.size(), 18U);
  EXPECT_TRUE(std::equal(track.begin(), track.begin() + 22, t2.begin()));
  EXPECT_TRUE(std::equal(counts.begin(), counts.begin() + 11, c2.begin()));
  EXPECT_NE(std::vector<std::string>(track.begin() + 22, track.end()), std::vector<std::string>(t2.begin() + 22, t2.end()));
  drop(2, 2);  // a call for generation 2 drops the lines of generation 3
  EXPECT_EQ(lines(chromfile("RecombinationTracking.txt")).size(), 22U);
  EXPECT_EQ(lines("SimulatedData/RecombinationCount.txt").size(), 11U);
}

TEST_F(GeneDrop, ChromosomeShorterThanItsMapLengthStopsBeforeWriting) {
  writechromosome(2, kHaplos, 9);
  chr = setuprun(settings, pop, layout, {3}, 2, kHaplos, 2.0);
  tmpgenome.assign(1, 3, 1, 2, 1, 2);
  vxtest::expect_stop([&] { gd::gene_drop_burnin_indiv(settings, pop, layout, rng, chr, 1, 1, 3, tmpgenome); },
                      {.code = 110012, .text_contains = {"not enough blocks per chromosome", "nBlock:"}});
  EXPECT_FALSE(fs::exists(chromfile("GenomeGeneration1.txt")));
  EXPECT_FALSE(fs::exists(chromfile("RecombinationTracking.txt")));
  EXPECT_FALSE(fs::exists("SimulatedData/RecombinationCount.txt"));
  // One block more than the map length passes.
  settings.morgans = 1.99;
  gd::gene_drop_burnin_indiv(settings, pop, layout, rng, chr, 1, 1, 3, tmpgenome);
  EXPECT_TRUE(fs::exists(chromfile("GenomeGeneration1.txt")));
}

TEST_F(GeneDrop, AParentOutsideTheGenerationBeforeIsRefused) {
  writechromosome(kBlocks, kHaplos, 9);
  chr = setuprun(settings, pop, layout, {3, 3, 3}, kBlocks, kHaplos, 1.0);
  pop.ped(8).newdam = 2;  // generation 3 with a dam of generation 1
  drop(1, 2);
  vxtest::expect_stop([&] { drop(3, 3); }, {.text_contains = {"individual 8", "dam 2"}});
}

TEST_F(GeneDrop, ParentsFromMemoryAndFromGenomeFilesGiveTheSameBytes) {
  // The same pedigree and seed dropped once with each generation's parents kept in memory and once
  // with every parent read from its generation's genome file: every file must be the same.
  std::map<std::string, std::string> first;
  for (const bool files : {false, true}) {
    const fs::path sub = dir_ / (files ? "files" : "memory");
    makefolders(sub);
    fs::current_path(sub);
    writechromosome(kBlocks, kHaplos, 23);
    fresh();
    chr = setuprun(settings, pop, layout, {7, 7, 7, 7}, kBlocks, kHaplos, 2.0);
    base.clear();
    pop.ped(10).newdam = 0;
    rng = vx::core::Ran1(-515);
    addmutation(12, 1, 77);
    gd::GeneDropWork work;
    const gd::ParentSource founders = gd::ParentSource::Founders, fromfiles = gd::ParentSource::Files;
    dropone(1, &work, &founders, nullptr);
    for (std::int64_t j = 2; j <= 4; ++j) dropone(j, &work, files ? &fromfiles : nullptr, nullptr);
    work.finish();
    checkgenomes();
    if (!files) {
      first = allfiles();
    } else {
      expectsamefiles(first, allfiles());
    }
    fs::current_path(dir_);
  }
  EXPECT_EQ(first.count("Chromosomes/Chromosome1/GenomeGeneration4.txt"), 1U);
}

TEST_F(GeneDrop, ParentsFromFilesMayBelongToAnyEarlierGeneration) {
  // A pedigree reaching back: generation 4 with parents of generations 1, 2 and 3.
  writechromosome(kBlocks, kHaplos, 29);
  chr = setuprun(settings, pop, layout, {6, 6, 6, 6}, kBlocks, kHaplos, 2.0);
  auto& ped = pop.ped;
  const std::int64_t links[][3] = {{19, 1, 7}, {20, 13, 2}, {21, 8, 14}, {22, 3, 4}};
  for (const auto& l : links) {
    ped(l[0]).newsire = l[1];
    ped(l[0]).newdam = l[2];
  }
  rng = vx::core::Ran1(-77);
  drop(1, 3);
  const gd::ParentSource fromfiles = gd::ParentSource::Files;
  gd::GeneDropWork work;
  dropone(4, &work, &fromfiles, nullptr);
  work.finish();
  checkgenomes();

  // Parents from memory are the generation before only, and the first generation has none.
  const gd::ParentSource frommemory = gd::ParentSource::Memory, founders = gd::ParentSource::Founders;
  for (const gd::ParentSource* source : {&frommemory, &founders}) {
    const std::int64_t gen = source == &founders ? 1 : 4;
    if (source == &founders) ped(3).newsire = 9;  // a generation-1 individual with a later parent
    vxtest::expect_stop([&] { dropone(gen, nullptr, source, nullptr); },
                        {.text_contains = {source == &founders ? "individual 3 " : "individual 19 "}});
  }
}

TEST_F(GeneDrop, AnImportedGenerationTakesItsParentsFromEveryEarlierGeneration) {
  // Generation 5 of an imported pedigree: parents from generations 1, 2, 3 and 4, one parent of
  // generation 1 used seven times (as sire and as dam), individuals with one parent of the
  // generation before and one older, a selfed older parent, a parent earlier in the same
  // generation, and edits on an older parent and on one of the generation before.
  writechromosome(kBlocks, kHaplos, 43);
  chr = setuprun(settings, pop, layout, {6, 6, 6, 6, 10}, kBlocks, kHaplos, 2.0);
  auto& ped = pop.ped;
  const std::int64_t links[][3] = {{25, 2, 20}, {26, 2, 9},  {27, 2, 15},  {28, 2, 14},  {29, 21, 2},
                                   {30, 2, 26}, {31, 13, 8}, {32, 19, 24}, {33, 2, 6},   {34, 12, 12}};
  for (const auto& l : links) {
    ped(l[0]).newsire = l[1];
    ped(l[0]).newdam = l[2];
  }
  rng = vx::core::Ran1(-303);
  drop(1, 4);
  const std::map<std::int64_t, std::vector<std::int64_t>> edits = {{2, {5, 64, 290}}, {20, {120, 121}}};
  gd::Meiosis meiosis;
  meiosis.morgans = settings.morgans;
  meiosis.edited = [&](std::int64_t parent) { return edits.count(parent) > 0; };
  meiosis.edit = [&](std::int64_t parent, std::span<std::int64_t> h1, std::span<std::int64_t> h2) {
    for (const std::int64_t site : edits.at(parent)) {
      const auto b = static_cast<std::size_t>((site - 1) / 60);
      h1[b] = gd::mutation(60, h1[b], (site - 1) % 60 + 1);
      h2[b] = gd::mutation(60, h2[b], (site - 1) % 60 + 1);
    }
  };
  const gd::ParentSource fromfiles = gd::ParentSource::Files;
  gd::GeneDropWork work;
  dropone(5, &work, &fromfiles, &meiosis);
  work.finish();
  checkgenomes(edits, 5);

  // The bytes of the generation and of the tracking lines are those that the drop gave when it
  // read every earlier generation holding a parent whole.
  vxtest::StreamHash genome, tracking;
  const auto record = records(chromfile("GenomeGeneration5.txt"));
  ASSERT_EQ(record.size(), 1U);
  for (const std::int64_t w : record[0]) genome.add(w);
  for (const char c : bytes(chromfile("RecombinationTracking.txt"))) tracking.add(static_cast<int>(c));
  EXPECT_EQ(genome.value(), 0x1442b1688e1c0119ULL) << std::hex << genome.value();
  EXPECT_EQ(tracking.value(), 0x1b10471617aaab36ULL) << std::hex << tracking.value();
}

TEST_F(GeneDrop, EditsChangeWhatAParentPassesOnButNotItsGenomeFile) {
  writechromosome(kBlocks, kHaplos, 31);
  chr = setuprun(settings, pop, layout, {8, 8, 8}, kBlocks, kHaplos, 2.0);
  rng = vx::core::Ran1(-91);
  drop(1, 1);
  const auto parentsfile = bytes(chromfile("GenomeGeneration1.txt"));
  // Parents 2 and 5 get two sites each flipped on both haplotypes, as an edit towards the other
  // allele would at a QTN where they are homozygous.
  const std::map<std::int64_t, std::vector<std::int64_t>> edits = {{2, {1, 61}}, {5, {300, 150}}};
  std::map<std::int64_t, int> calls;
  gd::Meiosis meiosis;
  meiosis.morgans = settings.morgans;
  meiosis.edited = [&](std::int64_t parent) { return edits.count(parent) > 0; };
  meiosis.edit = [&](std::int64_t parent, std::span<std::int64_t> h1, std::span<std::int64_t> h2) {
    ++calls[parent];
    for (const std::int64_t site : edits.at(parent)) {
      h1[static_cast<std::size_t>((site - 1) / 60)] = gd::mutation(60, h1[static_cast<std::size_t>((site - 1) / 60)], (site - 1) % 60 + 1);
      h2[static_cast<std::size_t>((site - 1) / 60)] = gd::mutation(60, h2[static_cast<std::size_t>((site - 1) / 60)], (site - 1) % 60 + 1);
    }
  };
  const gd::ParentSource frommemory = gd::ParentSource::Memory;
  for (std::int64_t j = 2; j <= 3; ++j) dropone(j, nullptr, &frommemory, j == 2 ? &meiosis : nullptr);
  EXPECT_EQ(bytes(chromfile("GenomeGeneration1.txt")), parentsfile);
  // Each edited parent is copied and edited once, however many gametes it passes on.
  for (const auto& [parent, n] : calls) EXPECT_EQ(n, 1) << parent;
  EXPECT_EQ(calls.size(), edits.size());  // with this pedigree both parents have offspring
  checkgenomes(edits);
}

TEST_F(GeneDrop, EachParentMayHaveItsOwnMapLength) {
  writechromosome(kBlocks, kHaplos, 37);
  chr = setuprun(settings, pop, layout, {10, 40}, kBlocks, kHaplos, 1.0);
  rng = vx::core::Ran1(-5);
  drop(1, 1);
  // Odd parents have map length 0 (never a crossover), even ones a length that makes a crossover
  // in (nearly) every block.
  vx::Array1<double> length(1, pop.nindivp, 0.0);
  for (std::int64_t i = 2; i <= 10; i += 2) length(i) = 1.5 * kBlocks;
  gd::Meiosis meiosis;
  meiosis.morgans = settings.morgans;
  const gd::ParentSource frommemory = gd::ParentSource::Memory;
  dropone(2, nullptr, &frommemory, &meiosis, &length);
  checkgenomes();
  const auto track = lines(chromfile("RecombinationTracking.txt"));
  for (std::int64_t i = 11; i <= 50; ++i) {
    for (std::int64_t pg = 1; pg <= 2; ++pg) {
      const Track t = parsetrack(track[static_cast<std::size_t>(2 * (i - 1) + pg - 1)]);
      const std::int64_t parent = pg == 1 ? pop.ped(i).newsire : pop.ped(i).newdam;
      if (parent % 2 == 1) {
        EXPECT_EQ(t.n, 0) << "id " << i;
      } else {
        EXPECT_EQ(t.n, kBlocks) << "id " << i;
      }
    }
  }
}

TEST_F(GeneDrop, HomingActsOnTheNewGenerationBeforeItsFilesAreWritten) {
  writechromosome(kBlocks, kHaplos, 41);
  chr = setuprun(settings, pop, layout, {5, 5}, kBlocks, kHaplos, 1.0);
  rng = vx::core::Ran1(-6);
  drop(1, 1);
  gd::Meiosis meiosis;
  meiosis.morgans = settings.morgans;
  std::int64_t calledwith = 0;
  meiosis.homing = [&](std::int64_t firstid, vx::Array3<std::int64_t>& genome) {
    calledwith = firstid;
    genome(3, 2, 2) = 12345;  // the dam's haplotype of the third individual, block 2
  };
  const gd::ParentSource frommemory = gd::ParentSource::Memory;
  dropone(2, nullptr, &frommemory, &meiosis);
  EXPECT_EQ(calledwith, 6);
  EXPECT_EQ(readgenome(2, 5, kBlocks)[2][1][1], 12345);
}

TEST_F(GeneDrop, GenomeFileHoldsRowsFastestThenBlocksThenHaplotypes) {
  vx::Array3<std::int64_t> a(1, 3, 1, 4, 1, 2);
  std::mt19937_64 gen(1);
  for (std::int64_t h = 1; h <= 2; ++h)
    for (std::int64_t b = 1; b <= 4; ++b)
      for (std::int64_t k = 1; k <= 3; ++k) a(k, b, h) = randomblock(gen);
  gd::write_genome_file(chromfile("GenomeGeneration4.txt"), a);
  const auto w = records(chromfile("GenomeGeneration4.txt")).at(0);
  ASSERT_EQ(w.size(), 24U);
  for (std::int64_t h = 1; h <= 2; ++h)
    for (std::int64_t b = 1; b <= 4; ++b)
      for (std::int64_t k = 1; k <= 3; ++k) EXPECT_EQ(w[static_cast<std::size_t>((k - 1) + 3 * (b - 1) + 12 * (h - 1))], a(k, b, h));
  vx::Array3<std::int64_t> back;
  gd::read_genome_file(chromfile("GenomeGeneration4.txt"), 3, 4, back);
  EXPECT_TRUE(std::equal(a.data(), a.data() + a.size(), back.data()));
  EXPECT_THROW(gd::read_genome_file(chromfile("GenomeGeneration4.txt"), 4, 4, back), vx::Stop);
}

TEST_F(GeneDrop, ChosenRowsOfAGenomeFileAreReadIntoAStoreOfTheirOwn) {
  // Word (k, b, h) of the file is a known function of its place; the rows are picked out into a
  // store of more rows, at an offset, as the gene drop places the older parents of several
  // generations side by side. The large case reads the file in several pieces, the last one short.
  auto word = [](std::int64_t k, std::int64_t b, std::int64_t h) { return (k + 1) * 1000003 + b * 17 + h * 5; };
  struct Case {
    std::int64_t n, nblock;
    std::vector<std::int64_t> rows;
    std::size_t storerows, offset;
  };
  const Case cases[] = {{3, 4, {2, 0}, 2, 0}, {7, 1, {6}, 3, 2}, {40000, 4, {0, 17, 20000, 39999}, 6, 1}};
  for (const Case& c : cases) {
    vx::Array3<std::int64_t> a(1, c.n, 1, c.nblock, 1, 2);
    for (std::int64_t h = 1; h <= 2; ++h)
      for (std::int64_t b = 1; b <= c.nblock; ++b)
        for (std::int64_t k = 1; k <= c.n; ++k) a(k, b, h) = word(k - 1, b - 1, h - 1);
    gd::write_genome_file(chromfile("GenomeGeneration2.txt"), a);
    std::vector<std::int64_t> store(c.storerows * static_cast<std::size_t>(2 * c.nblock), -1);
    gd::read_genome_rows(chromfile("GenomeGeneration2.txt"), c.n, c.nblock, c.rows, store.data() + c.offset, c.storerows);
    for (std::size_t x = 0; x < store.size(); ++x) {
      const std::size_t col = x % c.storerows, t = x / c.storerows;
      const bool filled = col >= c.offset && col < c.offset + c.rows.size();
      const std::int64_t want = filled ? word(c.rows[col - c.offset], static_cast<std::int64_t>(t) % c.nblock,
                                              static_cast<std::int64_t>(t) / c.nblock)
                                       : -1;
      ASSERT_EQ(store[x], want) << "n " << c.n << " word " << x;
    }
    // A file of another size is an error naming the file.
    vxtest::expect_stop([&] { gd::read_genome_rows(chromfile("GenomeGeneration2.txt"), c.n + 1, c.nblock, c.rows, store.data(), c.storerows); },
                        {.text_contains = {"GenomeGeneration2.txt", "bytes"}});
  }
}

TEST_F(GeneDrop, FullSequenceRecordsHoldIdAndSiteCodes) {
  const std::int64_t n = 3, nblock = 2;
  vx::Array3<std::int64_t> a(1, n, 1, nblock, 1, 2);
  std::mt19937_64 gen(2);
  for (std::size_t x = 0; x < a.size(); ++x) a.data()[x] = randomblock(gen);
  a(1, 1, 1) = std::int64_t{1} << 59;  // haplotype 1: site 1 only
  a(1, 2, 1) = 0;
  a(1, 1, 2) = 0;  // haplotype 2: site 120 only
  a(1, 2, 2) = 1;
  gd::write_out_indiv_phase(a, 1, 5, 11, 13, nblock);
  const auto geno = records(chromfile("SequenceGenotypeGeneration5.bin"));
  const auto phase = records(chromfile("SequencePhaseGeneration5.bin"));
  ASSERT_EQ(geno.size(), 3U);
  ASSERT_EQ(phase.size(), 6U);
  for (std::int64_t k = 1; k <= n; ++k) {
    const auto& gr = geno[static_cast<std::size_t>(k - 1)];
    const auto& p1 = phase[static_cast<std::size_t>(2 * k - 2)];
    const auto& p2 = phase[static_cast<std::size_t>(2 * k - 1)];
    ASSERT_EQ(gr.size(), 121U);
    EXPECT_EQ(gr[0], 10 + k);
    EXPECT_EQ(p1[0], 10 + k);
    EXPECT_EQ(p2[0], 10 + k);
    for (std::int64_t s = 1; s <= 120; ++s) {
      const std::vector<std::int64_t> h1 = {a(k, 1, 1), a(k, 2, 1)}, h2 = {a(k, 1, 2), a(k, 2, 2)};
      EXPECT_EQ(p1[static_cast<std::size_t>(s)], allele(h1, s));
      EXPECT_EQ(p2[static_cast<std::size_t>(s)], allele(h2, s));
      EXPECT_EQ(gr[static_cast<std::size_t>(s)], p1[static_cast<std::size_t>(s)] + p2[static_cast<std::size_t>(s)]);
    }
  }
  EXPECT_EQ(phase[0][1], 1);
  EXPECT_EQ(std::count(phase[0].begin() + 1, phase[0].end(), 1), 1);
  EXPECT_EQ(phase[1][120], 1);
  EXPECT_EQ(std::count(phase[1].begin() + 1, phase[1].end(), 1), 1);
  // Written again for fewer individuals: nothing of the earlier records remains.
  gd::write_out_indiv_phase(a, 1, 5, 11, 11, nblock);
  EXPECT_EQ(records(chromfile("SequencePhaseGeneration5.bin")).size(), 2U);
}

}  // namespace

namespace {

// Reserved storage is the memory the shaped generation then lives in, and asking again for a size
// the array already holds keeps both its memory and its contents.
TEST(GenerationStorage, ShapingUsesTheReservedMemoryAndAReserveThatFitsKeepsTheContents) {
  vx::Array3<std::int64_t> genome;
  gd::reserve_generation(genome, 5, 3);
  EXPECT_GE(genome.capacity(), 30U);
  const std::int64_t* reserved = genome.data();
  gd::shape_generation(genome, 5, 3);
  EXPECT_EQ(genome.data(), reserved);
  genome(5, 3, 2) = 77;
  gd::reserve_generation(genome, 4, 3);
  EXPECT_EQ(genome.data(), reserved);
  EXPECT_EQ(genome(5, 3, 2), 77);
  gd::reserve_generation(genome, 6, 3);
  EXPECT_GE(genome.capacity(), 36U);
}

}  // namespace

namespace gdtest {
namespace {

// A selection generation's doubled haploids form their sire's gamete alone: the stream advances by
// the sire's draws only (the first haplotype, one per block, 59 more per crossover), each
// individual has two identical sire lines and equal counts, and its haplotypes are identical.
TEST_F(GeneDrop, DoubledHaploidsFromTheSiresGameteAloneDrawNothingForTheDam) {
  setupdoubledhaploids();
  drop(1, 1);
  vx::core::Ran1 reference = rng;
  gd::Meiosis meiosis;
  meiosis.morgans = settings.morgans;
  meiosis.doubledhaploidsireonly = true;
  const gd::ParentSource fromfiles = gd::ParentSource::Files;
  dropone(2, nullptr, &fromfiles, &meiosis);
  const auto track = lines(chromfile("RecombinationTracking.txt"));
  const Genome g1 = readgenome(1, 6, kBlocks);
  const Genome g2 = readgenome(2, 6, kBlocks);
  for (std::int64_t i = 7; i <= 12; ++i) {
    const std::string& l1 = track[static_cast<std::size_t>(2 * i - 2)];
    EXPECT_EQ(l1, track[static_cast<std::size_t>(2 * i - 1)]);
    const Track t = parsetrack(l1);
    const auto& sire = g1[static_cast<std::size_t>(pop.ped(i).newsire - 1)];
    const std::vector<int> want = mosaic(sire[0], sire[1], t, kBlocks * 60);
    for (std::int64_t s = 1; s <= kBlocks * 60; ++s)
      ASSERT_EQ(allele(g2[static_cast<std::size_t>(i - 7)][0], s), want[static_cast<std::size_t>(s - 1)]) << i;
    for (std::int64_t k = 0; k < 1 + kBlocks + 59 * t.n; ++k) reference.ran1();
    EXPECT_EQ(pop.recombcount(i, 1), t.n);
    EXPECT_EQ(pop.recombcount(i, 2), t.n);
    EXPECT_EQ(g2[static_cast<std::size_t>(i - 7)][0], g2[static_cast<std::size_t>(i - 7)][1]) << i;
  }
  EXPECT_EQ(rng.ran1(), reference.ran1());
}

TEST_F(GeneDrop, GenomesFormedOnSeveralThreadsAreThoseOfOneThread) {
  // Once every draw is taken the genomes are formed in runs of blocks on several threads, each run
  // starting its gametes after the crossovers of the blocks before it. 4 Morgans on 5 blocks put
  // crossovers in every gamete and in most blocks; mutations lie on both sides of the runs'
  // boundaries; an unknown parent, parents earlier in the same generation, parents kept in memory
  // and read back from their files, and doubled haploids from the sire's gamete alone. Every file
  // must equal the one-thread drop's, and every haplotype its parents' mosaic.
  struct Shared {
    std::size_t before = gd::set_words_per_thread(1);
    ~Shared() { gd::set_words_per_thread(before); }
  } shared;
  const gd::ParentSource fromfiles = gd::ParentSource::Files;
  for (const bool dh : {false, true}) {
    std::map<std::string, std::string> one;
    for (const int threads : {1, 2, 3, 5, 8}) {
      SCOPED_TRACE(std::string(dh ? "doubled haploids, " : "") + std::to_string(threads) + " threads");
      const vx::ForcedCpus cpus(threads);
      const fs::path sub = dir_ / ((dh ? "dh" : "plain") + std::to_string(threads));
      makefolders(sub);
      fs::current_path(sub);
      fresh();
      base.clear();
      if (dh) {
        setupdoubledhaploids();
        settings.morgans = 4.0;
        addmutation(8, 1, 61);
        addmutation(9, 2, 120);
        addmutation(11, 1, 181);
        drop(1, 1);
        gd::Meiosis meiosis;
        meiosis.morgans = settings.morgans;
        meiosis.doubledhaploidsireonly = true;
        dropone(2, nullptr, &fromfiles, &meiosis);
      } else {
        writechromosome(kBlocks, kHaplos, 29);
        chr = setuprun(settings, pop, layout, {6, 9, 9, 9}, kBlocks, kHaplos, 4.0);
        pop.ped(10).newdam = 0;
        pop.ped(20).newsire = 19;
        pop.ped(21).newdam = 20;
        rng = vx::core::Ran1(-777);
        const std::int64_t muts[][3] = {{8, 1, 60},   {8, 2, 61},   {12, 1, 120}, {13, 2, 121}, {17, 1, 181},
                                        {20, 2, 240}, {22, 1, 241}, {30, 1, 1},   {31, 2, 300}};
        for (const auto& m : muts) addmutation(m[0], m[1], m[2]);
        gd::GeneDropWork work;
        drop(1, 3, &work);
        dropone(4, nullptr, &fromfiles, nullptr);
        checkgenomes();
        const auto track = lines(chromfile("RecombinationTracking.txt"));
        for (std::size_t k = 2 * 6; k < track.size(); ++k) EXPECT_GT(parsetrack(track[k]).n, 0) << track[k];
      }
      if (threads == 1) {
        one = allfiles();
      } else {
        expectsamefiles(one, allfiles());
      }
      fs::current_path(dir_);
    }
  }
}

// Parents that each bring their own map length are not held to the chromosome's block count: only
// a common length longer than the chromosome's blocks stops the drop.
TEST_F(GeneDrop, OwnMapLengthsAreNotCheckedAgainstTheBlocks) {
  writechromosome(2, kHaplos, 9);
  chr = setuprun(settings, pop, layout, {3, 3}, 2, kHaplos, 1.0);
  tmpgenome.assign(1, 3, 1, 2, 1, 2);
  gd::gene_drop_burnin_indiv(settings, pop, layout, rng, chr, 1, 1, 3, tmpgenome);
  vx::Array1<double> length(1, pop.nindivp, 3.0);
  gd::Meiosis meiosis;
  meiosis.morgans = 3.0;
  vx::pedigree::ParentPlan plan = vx::pedigree::plan_from_pedigree(pop, 2);
  ASSERT_EQ(plan.firstid(), 4);
  ASSERT_EQ(plan.lastid(), 6);
  const vx::pedigree::ParentPlan common = plan;
  plan.set_lengths(length.span(), length.lo());
  gd::GeneDropWork work;
  gd::drop_generation(settings, pop, layout, rng, chr, plan, gd::ParentSource::Files, meiosis, tmpgenome, work);
  work.finish();
  EXPECT_TRUE(fs::exists(chromfile("GenomeGeneration2.txt")));
  vxtest::expect_stop(
      [&] { gd::drop_generation(settings, pop, layout, rng, chr, common, gd::ParentSource::Files, meiosis, tmpgenome, work); },
      {.code = 110012, .text_contains = {"not enough blocks per chromosome"}});
}

}  // namespace
}  // namespace gdtest
