// Meiosis: block splices and mutations on known words, gametes checked site by site against the
// parent's haplotypes and their recorded crossovers, the crossover rate against the map length,
// de-novo mutation placement and the inheritance of gene-drive flags.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fixture.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

using namespace gdtest;
namespace gd = vx::genedrop;

constexpr std::int64_t kOnes = (std::int64_t{1} << 60) - 1;

TEST(BlockSplice, TakesTheFirstBlockUpToTheSiteAndTheSecondAfterIt) {
  struct Case {
    std::int64_t in1, in2, loc, want;
  };
  const Case cases[] = {
      {kOnes, 0, 0, 0},
      {kOnes, 0, 60, kOnes},
      {kOnes, 0, 1, std::int64_t{1} << 59},
      {0, kOnes, 59, 1},
      {kOnes, 0, 30, kOnes - ((std::int64_t{1} << 30) - 1)},
      {0x0123456789ABCDE, 0xFEDCBA987654321, 4, 0x0EDCBA987654321},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gd::recombination(60, c.in1, c.in2, c.loc), c.want) << c.loc;
    // Independent form: site by site.
    std::int64_t expect = 0;
    for (std::int64_t k = 1; k <= 60; ++k) {
      const std::int64_t src = k <= c.loc ? c.in1 : c.in2;
      expect |= src & (std::int64_t{1} << (60 - k));
    }
    EXPECT_EQ(gd::recombination(60, c.in1, c.in2, c.loc), expect);
  }
}

TEST(BlockMutation, ExchangesOneAllele) {
  EXPECT_EQ(gd::mutation(60, 0, 1), std::int64_t{1} << 59);
  EXPECT_EQ(gd::mutation(60, 0, 60), 1);
  EXPECT_EQ(gd::mutation(60, kOnes, 60), kOnes - 1);
  EXPECT_EQ(gd::mutation(60, gd::mutation(60, 12345, 17), 17), 12345);
}

class Gamete : public ::testing::Test {
 protected:
  void SetUp() override {
    gdtest::setuprun(run, {4}, kBlocks, 2, 1.0);
    run.rng = vx::core::Ran1(-4711);
    std::mt19937_64 gen(3);
    parent.resize(2 * kBlocks);
    // Haplotype 2 is the complement of haplotype 1, so every site tells which one it came from.
    for (std::int64_t j = 0; j < kBlocks; ++j) {
      parent[static_cast<std::size_t>(j)] = randomblock(gen);
      parent[static_cast<std::size_t>(kBlocks + j)] = kOnes ^ parent[static_cast<std::size_t>(j)];
    }
  }
  void setrates(double r) {
    for (std::int64_t b = 1; b <= kBlocks; ++b) run.global.recombrateperblock(b) = r;
  }
  static constexpr std::int64_t kBlocks = 25;
  vx::core::Run run;
  std::vector<std::int64_t> parent;
};

TEST_F(Gamete, IsAMosaicSwitchingExactlyAtTheRecordedCrossovers) {
  setrates(0.15);
  std::vector<std::int64_t> loc(kBlocks), out(kBlocks);
  std::int64_t total = 0, seenmax = 1;
  for (int rep = 0; rep < 200; ++rep) {
    const std::int64_t firstpos = rep % 2 + 1;
    vx::core::Ran1 before = run.rng;
    std::int64_t n = -1;
    gd::recombinegametes(run, 1, 3, 2, parent, firstpos, n, loc, out);
    // Sites strictly increasing, the rest of the list -99.
    for (std::int64_t c = 0; c < kBlocks; ++c) {
      if (c < n) {
        if (c > 0) {
          EXPECT_LT(loc[static_cast<std::size_t>(c - 1)], loc[static_cast<std::size_t>(c)]);
        }
        seenmax = std::max(seenmax, loc[static_cast<std::size_t>(c)]);
      } else {
        EXPECT_EQ(loc[static_cast<std::size_t>(c)], -99);
      }
    }
    // Site by site: haplotype firstpos up to and including the first crossover site, then the
    // other one, alternating.
    std::int64_t m = 0;
    for (std::int64_t s = 1; s <= kBlocks * 60; ++s) {
      const std::int64_t h = m % 2 == 0 ? firstpos : 3 - firstpos;
      std::vector<std::int64_t> src(parent.begin() + (h - 1) * kBlocks, parent.begin() + h * kBlocks);
      ASSERT_EQ(allele(out, s), allele(src, s)) << "rep " << rep << " site " << s;
      if (m < n && loc[static_cast<std::size_t>(m)] == s) ++m;
    }
    // The stream moved by one draw per block and 59 per crossover.
    for (std::int64_t d = 0; d < kBlocks + 59 * n; ++d) before.ran1();
    EXPECT_EQ(before.ran1(), run.rng.ran1());
    total += n;
  }
  EXPECT_GT(total, 0);
  EXPECT_EQ(run.global.recombcount(3, 2), total);
  EXPECT_EQ(run.global.recombcount(3, 1), 0);
  EXPECT_EQ(run.global.globalrecomblocationmax(1), seenmax);
}

TEST_F(Gamete, RateZeroNeverCrossesAndRateOneCrossesInEveryBlock) {
  std::vector<std::int64_t> loc(kBlocks), out(kBlocks);
  std::int64_t n = -1;
  setrates(0.0);
  gd::recombinegametes(run, 1, 1, 1, parent, 2, n, loc, out);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), parent.begin() + kBlocks));
  EXPECT_EQ(run.global.globalrecomblocationmax(1), 1);
  setrates(1.0);
  gd::recombinegametes(run, 1, 1, 1, parent, 1, n, loc, out);
  EXPECT_EQ(n, kBlocks);
  for (std::int64_t b = 0; b < kBlocks; ++b) {
    EXPECT_GT(loc[static_cast<std::size_t>(b)], b * 60);
    EXPECT_LE(loc[static_cast<std::size_t>(b)], (b + 1) * 60);
  }
}

TEST_F(Gamete, MeanCrossoversPerMeiosisIsTheMapLengthInMorgans) {
  const double morgans = 2.0;
  for (std::int64_t b = 1; b <= kBlocks; ++b) run.global.recombrateperblock(b) = morgans / kBlocks;
  std::vector<std::int64_t> loc(kBlocks), out(kBlocks);
  const int reps = 6000;
  double sum = 0.0;
  for (int r = 0; r < reps; ++r) {
    std::int64_t n = 0;
    gd::recombinegametes(run, 1, 1, 1, parent, 1, n, loc, out);
    sum += static_cast<double>(n);
  }
  // Binomial count over the blocks: variance = sum p(1-p).
  const double p = morgans / kBlocks;
  const double se = std::sqrt(kBlocks * p * (1 - p) / reps);
  EXPECT_NEAR(sum / reps, morgans, 4 * se);
}

class Mutations : public InScratch {};

TEST_F(Mutations, LandOnTheirSiteHaplotypeAndCarrierOnly) {
  vx::core::Run run;
  setuprun(run, {3}, 3, 2, 1.0);
  auto& g = run.global;
  // carrier, haplotype, stored block, site; stored blocks as the founder store keeps them
  // (floor(s/60)+1) and as the true block.
  const std::int64_t rows[][4] = {{2, 1, 2, 60}, {2, 2, 2, 61}, {2, 1, 3, 120}, {2, 2, 1, 1}, {3, 1, 2, 120}, {1, 2, 3, 180}};
  g.nmutinclglobal(1) = 6;
  g.denovoinfo.assign(1, 1, 1, 6, 1, 5, 0);
  for (std::int64_t r = 1; r <= 6; ++r) {
    for (std::int64_t c = 0; c < 4; ++c) g.denovoinfo(1, r, c + 2) = rows[r - 1][c];
  }
  auto& genome = run.globalgenome.tmpgenome;
  genome.assign(1, 3, 1, 3, 1, 2, 0);
  genome(2, 1, 1) = kOnes;  // a mutation exchanges the allele: 1 becomes 0 here
  gd::addmutinped(run, 1, 2, 2);
  std::vector<std::int64_t> h1 = {genome(2, 1, 1), genome(2, 2, 1), genome(2, 3, 1)};
  std::vector<std::int64_t> h2 = {genome(2, 1, 2), genome(2, 2, 2), genome(2, 3, 2)};
  for (std::int64_t s = 1; s <= 180; ++s) {
    const int want1 = (s <= 60 ? 1 : 0) ^ (s == 60 || s == 120 ? 1 : 0);
    const int want2 = s == 61 || s == 1 ? 1 : 0;
    EXPECT_EQ(allele(h1, s), want1) << s;
    EXPECT_EQ(allele(h2, s), want2) << s;
  }
  for (std::int64_t k : {1, 3}) {
    for (std::int64_t b = 1; b <= 3; ++b) EXPECT_EQ(genome(k, b, 1) | genome(k, b, 2), 0);
  }
}

TEST(GeneDriveInheritance, FlagsFollowTheGameteAlongItsCrossovers) {
  vx::core::Run run;
  auto& g = run.global;
  g.ngen = 1;
  g.ped.assign(1, 4);
  g.ped(1).init(1, 1, 0, 0, 1, "");
  g.ped(2).init(2, 2, 0, 0, 1, "");
  g.ped(3).init(3, 3, 1, 2, 2, "");
  g.ped(4).init(4, 4, 0, 2, 2, "");
  // Four QTN of chromosome 1 at sites 10, 60, 61, 200 and one of chromosome 2.
  const std::int64_t site[] = {10, 60, 61, 200, 60};
  const std::int64_t chrom[] = {1, 1, 1, 1, 2};
  g.qtnidsortedbyabsval.assign(1, 5);
  g.qtnidsortedbyabsvalchrom.assign(1, 5);
  g.qtnidsortedbyabsvalrecodedid.assign(1, 5);
  for (std::int64_t j = 1; j <= 5; ++j) {
    g.qtnidsortedbyabsval(j) = site[j - 1];
    g.qtnidsortedbyabsvalchrom(j) = chrom[j - 1];
    g.qtnidsortedbyabsvalrecodedid(j) = j;
  }
  auto& f = g.genedriveqtnpresence;
  f.assign(1, 4, 1, 5, 1, 2, 0);
  for (std::int64_t q = 1; q <= 5; ++q) f(1, q, 1) = 1;  // the sire: drive alleles on haplotype 1 only
  struct Case {
    std::vector<std::int64_t> crossovers;
    std::int64_t firstpos;
    std::int64_t want[4];
  };
  const Case cases[] = {
      {{}, 1, {1, 1, 1, 1}},
      {{}, 2, {0, 0, 0, 0}},
      {{60}, 1, {1, 1, 0, 0}},      // a QTN on the crossover site keeps the haplotype before it
      {{60, 150}, 1, {1, 1, 0, 1}},  // between two crossovers the other haplotype
      {{9, 61}, 2, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> loc(10, -99);
    std::copy(c.crossovers.begin(), c.crossovers.end(), loc.begin());
    f(3, 5, 1) = 7;  // another chromosome's flag stays
    for (std::int64_t q = 1; q <= 4; ++q) f(3, q, 2) = 5;  // the other haplotype stays
    gd::definegenedriveinheritance(g, 3, 1, 1, loc, c.firstpos);
    for (std::int64_t q = 1; q <= 4; ++q) {
      EXPECT_EQ(f(3, q, 1), c.want[q - 1]) << "QTN " << q;
      EXPECT_EQ(f(3, q, 2), 5);
    }
    EXPECT_EQ(f(3, 5, 1), 7);
  }
  // An unknown sire passes on no drive allele.
  for (std::int64_t q = 1; q <= 4; ++q) f(4, q, 1) = 1;
  gd::definegenedriveinheritance(g, 4, 1, 1, std::vector<std::int64_t>(10, -99), 1);
  for (std::int64_t q = 1; q <= 4; ++q) EXPECT_EQ(f(4, q, 1), 0);
}

}  // namespace
