// Meiosis: block splices and mutations on known words, the crossovers of a gamete and the draws they
// take, and the crossover rate against the map length. (The gametes themselves are checked site by
// site in the gene-drop tests.)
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

// The draws of the gametes of individuals 1..4 from either parent, their crossover counts and the
// chromosome's largest crossover site.
class Gamete : public ::testing::Test {
 protected:
  void setrates(double r) { rate.assign(kBlocks, r); }
  std::int64_t draw(std::int64_t individ, std::int64_t parentgender) {
    return gd::draw_crossovers(rng, rate, loc, count[individ][parentgender], maxsite);
  }
  static constexpr std::int64_t kBlocks = 25;
  vx::core::Ran1 rng{-4711};
  std::int64_t count[5][3] = {};
  std::int64_t maxsite = 1;
  std::vector<double> rate = std::vector<double>(kBlocks, 0.0);
  std::vector<std::int64_t> loc = std::vector<std::int64_t>(kBlocks, -99);
};

TEST_F(Gamete, CrossoversAscendWithinTheChromosomeAndTakeOneDrawPerBlockAnd59PerCrossover) {
  setrates(0.15);
  std::int64_t total = 0, seenmax = 1;
  for (int rep = 0; rep < 200; ++rep) {
    std::fill(loc.begin(), loc.end(), -99);
    vx::core::Ran1 before = rng;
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
    EXPECT_EQ(before.ran1(), rng.ran1());
    total += n;
  }
  EXPECT_GT(total, 0);
  EXPECT_EQ(count[3][2], total);
  EXPECT_EQ(count[3][1], 0);
  EXPECT_EQ(maxsite, seenmax);
}

TEST_F(Gamete, RateZeroNeverCrossesAndRateOneCrossesInEveryBlock) {
  setrates(0.0);
  EXPECT_EQ(draw(1, 1), 0);
  EXPECT_EQ(maxsite, 1);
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

}  // namespace
