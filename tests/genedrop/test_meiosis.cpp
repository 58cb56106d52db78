// Meiosis: block splices and mutations on known words, the crossovers of a gamete and the draws they
// take, the crossover rate against the map length, and the inheritance of gene-drive flags. (The
// gametes themselves are checked site by site in the gene-drop tests.)
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fixture.hpp"
#include "tests/support/smallrun.hpp"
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
  }
  void setrates(double r) { rate.assign(kBlocks, r); }
  std::int64_t draw(std::int64_t individ, std::int64_t parentgender) {
    return gd::drawcrossovers(run, 1, rate, individ, parentgender, loc);
  }
  static constexpr std::int64_t kBlocks = 25;
  vx::core::Run run;
  std::vector<double> rate = std::vector<double>(kBlocks, 0.0);
  std::vector<std::int64_t> loc = std::vector<std::int64_t>(kBlocks, -99);
};

TEST_F(Gamete, CrossoversAscendWithinTheChromosomeAndTakeOneDrawPerBlockAnd59PerCrossover) {
  setrates(0.15);
  std::int64_t total = 0, seenmax = 1;
  for (int rep = 0; rep < 200; ++rep) {
    std::fill(loc.begin(), loc.end(), -99);
    vx::core::Ran1 before = run.rng;
    const std::int64_t n = draw(3, 2);
    // Sites strictly increasing inside the chromosome, at most one per block; the rest untouched.
    for (std::int64_t c = 0; c < kBlocks; ++c) {
      const std::int64_t site = loc[static_cast<std::size_t>(c)];
      if (c < n) {
        EXPECT_GE(site, 1);
        EXPECT_LE(site, kBlocks * 60);
        if (c > 0) {
          EXPECT_LT((loc[static_cast<std::size_t>(c - 1)] - 1) / 60, (site - 1) / 60);
        }
        seenmax = std::max(seenmax, site);
      } else {
        EXPECT_EQ(site, -99);
      }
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
  setrates(0.0);
  EXPECT_EQ(draw(1, 1), 0);
  EXPECT_EQ(run.global.globalrecomblocationmax(1), 1);
  setrates(1.0);
  EXPECT_EQ(draw(1, 1), kBlocks);
  for (std::int64_t b = 0; b < kBlocks; ++b) {
    EXPECT_GT(loc[static_cast<std::size_t>(b)], b * 60);
    EXPECT_LE(loc[static_cast<std::size_t>(b)], (b + 1) * 60);
  }
}

TEST_F(Gamete, MeanCrossoversPerMeiosisIsTheMapLengthInMorgans) {
  const double morgans = 2.0;
  setrates(morgans / kBlocks);
  const int reps = 6000;
  double sum = 0.0;
  for (int r = 0; r < reps; ++r) sum += static_cast<double>(draw(1, 1));
  // Binomial count over the blocks: variance = sum p(1-p).
  const double p = morgans / kBlocks;
  const double se = std::sqrt(kBlocks * p * (1 - p) / reps);
  EXPECT_NEAR(sum / reps, morgans, 4 * se);
}

TEST(GeneDriveInheritance, FlagsFollowTheGameteAlongItsCrossovers) {
  vx::core::Run run;
  auto& g = run.global;
  vxtest::SmallRun({2, 2})
      .burnin(1)
      .parents([](const vx::core::Global&, std::int64_t id, std::int64_t) {
        const vxtest::Parents known[] = {{}, {}, {1, 2}, {0, 2}};
        return known[id - 1];
      })
      .fill(g);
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
  f.assign(4, 5);
  for (std::int64_t q = 1; q <= 5; ++q) f.set(1, q, 1, true);  // the sire: drive alleles on haplotype 1 only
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
    f.set(3, 5, 1, true);  // another chromosome's flag stays
    for (std::int64_t q = 1; q <= 4; ++q) f.set(3, q, 2, true);  // the other haplotype stays
    gd::definegenedriveinheritance(g, 3, 1, 1, 1, loc, c.firstpos);
    for (std::int64_t q = 1; q <= 4; ++q) {
      EXPECT_EQ(f.get(3, q, 1), c.want[q - 1] == 1) << "QTN " << q;
      EXPECT_TRUE(f.get(3, q, 2));
    }
    EXPECT_TRUE(f.get(3, 5, 1));
  }
  // An unknown sire passes on no drive allele.
  for (std::int64_t q = 1; q <= 4; ++q) f.set(4, q, 1, true);
  gd::definegenedriveinheritance(g, 4, 1, 0, 1, std::vector<std::int64_t>(10, -99), 1);
  for (std::int64_t q = 1; q <= 4; ++q) EXPECT_FALSE(f.get(4, q, 1));
}

}  // namespace
