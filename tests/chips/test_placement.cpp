// SNP chips, the QTN sets without clusters and the recombination-trait QTN.
#include <algorithm>
#include <numeric>
#include <set>

#include "fixture.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/chips/choosers.hpp"

namespace chiptest {
namespace {

// One block of 60 sites with frequencies (s mod 5)/8: 0, 0.125, 0.25, 0.375, 0.5; de-novo
// mutations at sites 2 and 11; the site order is given by each test.
struct Tables {
  // Arrays run from 1 to 60, both bounds included, so an index here is the site number itself; a
  // third argument fills the array.
  vx::Array1<double> maf{1, 60};
  vx::Array1<std::int64_t> order{1, 60};
  vx::Array1<double> pos{1, 60};
  vx::Array1<std::int64_t> mut{1, 60, 0};
  vx::Array1<std::int64_t> carrier{1, 60, 0};
  Tables() {
    for (std::int64_t s = 1; s <= 60; ++s) {
      // Eighths are exact in binary, so a window edge such as 0.125 equals the stored frequency to
      // the last bit and the inclusive bounds can be tested at equality.
      maf(s) = static_cast<double>(s % 5) / 8.0;
      order(s) = s;
      pos(s) = static_cast<double>(s) / 64.0;
    }
    // Their frequencies are 0.25 and 0.125, inside windows used below, so it is the mutation flag
    // and not the frequency that keeps them off a chip.
    for (std::int64_t m : {2, 11}) {
      mut(m) = 1;
      carrier(m) = 7;
    }
  }
  // Tests that reorder the sites do so before calling this, so the tables handed over already have
  // the new order.
  vx::chips::SiteTables t() const { return {1, 1, maf, order, pos, mut, carrier}; }
};

// Expected heterozygosity, the same as 2p(1-p): p = 0.25 gives 1 - (0.0625 + 0.5625) = 0.375.
double het(double p) { return 1.0 - (p * p + (1.0 - p) * (1.0 - p)); }

using Placement = InScratch;

TEST_F(Placement, ChipTakesTheFirstEligibleSitesOfTheOrder) {
  Tables tb;
  // Window [0.125, 0.375], both ends inclusive: sites with s mod 5 in 1..3, site 2 a mutation.
  const auto last = vx::chips::make_array(tb.t(), 3, 4, 0.125, 0.375);
  // The result is the place in the order where the last site was taken: 1 is taken, 2 is a
  // mutation, 3 is taken, 4 (0.5) and 5 (0) miss the window, 6 and 7 complete the four. Place and
  // site number agree only because this order is the identity.
  EXPECT_EQ(last, 7);
  const auto info = lines(chromfile("Chip3SnpInformation.txt"));
  const std::vector<std::int64_t> expected = {1, 3, 6, 7};
  ASSERT_EQ(info.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(info[i].size(), 80u);
    // The words are a running number from 1, the site, its frequency and its position.
    const auto w = words(info[i]);
    EXPECT_EQ(std::stoll(w[0]), static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(std::stoll(w[1]), expected[i]);
    EXPECT_DOUBLE_EQ(std::stod(w[2]), tb.maf(expected[i]));
    // Half a unit in the tenth decimal, the most that rounding to ten decimals can move a
    // position.
    EXPECT_NEAR(std::stod(w[3]), tb.pos(expected[i]), 5e-11);
  }
  const auto summary = words(lines(chromfile("Chip3Summary.txt")).at(0));
  ASSERT_EQ(summary.size(), 1u);
  // The summary is the mean heterozygosity of the chosen sites 1, 3, 6 and 7: (0.21875 + 0.46875 +
  // 0.21875 + 0.375) / 4 = 0.3203125.
  EXPECT_DOUBLE_EQ(std::stod(summary[0]), (het(0.125) + het(0.375) + het(0.125) + het(0.25)) / 4.0);
}

TEST_F(Placement, ChipThatFillsAtTheLastPositionSucceeds) {
  Tables tb;
  std::reverse(tb.order.begin(), tb.order.end());
  // Sites of frequency 0.125 (s mod 5 = 1) without the mutation at 11: 11 of them; site 1 comes
  // last in the reversed order.
  EXPECT_EQ(vx::chips::make_array(tb.t(), 1, 11, 0.125, 0.125), 60);
  // Site 1 was taken last yet is listed first: the file goes by site number, not by the order of
  // choice.
  EXPECT_EQ(infosites(chromfile("Chip1SnpInformation.txt")).front(), 1);
}

TEST_F(Placement, ExhaustedOrderStopsTheRun) {
  Tables tb;
  struct Case {
    double lo, hi;
    std::int64_t n, found;
  };
  // 12 sites of frequency 0.25 minus the mutation at site 2 leave 11; an empty window finds none.
  for (const auto& c : {Case{0.25, 0.25, 12, 11}, Case{0.4, 0.3, 1, 0}}) {
    const auto stop = stopof([&] { vx::chips::make_array(tb.t(), 2, c.n, c.lo, c.hi); });
    EXPECT_EQ(stop.code(), 110013);
    std::string second;
    // Each number is right-aligned in 12 columns: sites looked through, sites found, sites asked
    // for.
    for (auto v : {std::int64_t{60}, c.found, c.n}) second += std::string(12 - std::to_string(v).size(), ' ') + std::to_string(v);
    EXPECT_EQ(stop.text(), " ERROR: Not Enough SNP Segregating on SNP array            2\n " + second + "\n");
  }
}

TEST_F(Placement, QtnSetsTakeMutationsFirstThenWalkFromTheStartPosition) {
  Tables tb;
  // From position 20: unrestricted takes 20, 21, 22; restricted (window [0.25, 0.375]) takes the
  // sites with s mod 5 in {2, 3}: 22, 23, 27.
  vx::chips::choose_qtn_unrestricted(tb.t(), 5, 20);
  // The five include both mutations, so the walk adds three. Site 11 has frequency 0.125, below
  // this window, and is still expected: mutations are exempt from the limits.
  vx::chips::choose_qtn_restricted(tb.t(), 5, 20, 0.25, 0.375);
  EXPECT_EQ(infosites(chromfile("UnRestrictedQtnInformation.txt")), (std::vector<std::int64_t>{2, 11, 20, 21, 22}));
  EXPECT_EQ(infosites(chromfile("RestrictedQtnInformation.txt")), (std::vector<std::int64_t>{2, 11, 22, 23, 27}));
  for (const auto* name : {"UnRestrictedQtnInformation.txt", "RestrictedQtnInformation.txt"}) {
    for (const auto& l : lines(chromfile(name))) {
      ASSERT_EQ(l.size(), 120u);
      const auto w = words(l);
      const auto s = std::stoll(w[1]);
      // Words 4 and 5 carry the mutation flag and the carrier, 1 and 7 at sites 2 and 11 and 0
      // elsewhere.
      EXPECT_EQ(std::stoll(w[4]), tb.mut(s));
      EXPECT_EQ(std::stoll(w[5]), tb.carrier(s));
    }
  }
}

TEST_F(Placement, MutationsAloneFillTheSetWithoutAWalk) {
  Tables tb;
  // Position 61 lies past the 60 sites, so a walk from there could add nothing; the set must be
  // complete with the two mutations.
  vx::chips::choose_qtn_unrestricted(tb.t(), 2, 61);
  vx::chips::choose_qtn_restricted(tb.t(), 2, 61, 0.0, 0.5);
  EXPECT_EQ(infosites(chromfile("UnRestrictedQtnInformation.txt")), (std::vector<std::int64_t>{2, 11}));
  EXPECT_EQ(infosites(chromfile("RestrictedQtnInformation.txt")), (std::vector<std::int64_t>{2, 11}));
}

TEST_F(Placement, QtnShortagesStopWithTheirCodes) {
  Tables tb;
  const auto ld = [](std::int64_t v) { return std::string(12 - std::to_string(v).size(), ' ') + std::to_string(v); };
  // 58 non-mutation sites after position 1; asking for 61 leaves the walk short.
  auto s1 = stopof([&] { vx::chips::choose_qtn_unrestricted(tb.t(), 61, 1); });
  EXPECT_EQ(s1.code(), 110028);
  EXPECT_EQ(s1.text(), " ERROR: Not Enough QTN Segregating on chromosome" + ld(1) + "\n");
  // Window [0.5, 0.5]: 12 qualifying sites, 14 asked for.
  auto s2 = stopof([&] { vx::chips::choose_qtn_restricted(tb.t(), 14, 1, 0.5, 0.5); });
  // The 12 sites in the window are weighed against all 14 asked for, the mutations' places
  // included.
  EXPECT_EQ(s2.code(), 110026);
  EXPECT_EQ(s2.text(), " ERROR: Not enough segregating sites for QTN model 3\n " + ld(60) + ld(14) + ld(12) + "\n");
  // Enough qualifying sites on the chromosome, but the walk starts past most of them.
  auto s3 = stopof([&] { vx::chips::choose_qtn_restricted(tb.t(), 12, 50, 0.5, 0.5); });
  // Twelve sites pass that count, but from position 50 the walk meets only 54 and 59, and it does
  // not wrap round to the earlier ones.
  EXPECT_EQ(s3.code(), 110027);
  EXPECT_EQ(s3.text(), " ERROR: Not enough QTN segregating on chromosome" + ld(1) + "\n");
}

TEST_F(Placement, RecombinationQtnAreTheFirstSitesOfTheOrder) {
  Tables tb;
  std::reverse(tb.order.begin(), tb.order.end());
  vx::chips::choose_qtn_recombination(tb.t(), 3);
  // The reversed order starts 60, 59, 58. Site 60 is taken although its frequency is 0, so no
  // frequency window applies to this set.
  EXPECT_EQ(infosites(chromfile("RecombinationQtnInformation.txt")), (std::vector<std::int64_t>{58, 59, 60}));
  EXPECT_EQ(lines(chromfile("RecombinationQtnInformation.txt"))[0].size(), 80u);
  EXPECT_DOUBLE_EQ(std::stod(lines(chromfile("RecombinationQtnSummary.txt"))[0]),
                   (het(tb.maf(58)) + het(tb.maf(59)) + het(tb.maf(60))) / 3.0);
  // An empty set (fewer such QTN than chromosomes) writes an empty list with summary 0.
  vx::chips::choose_qtn_recombination(tb.t(), 0);
  EXPECT_TRUE(lines(chromfile("RecombinationQtnInformation.txt")).empty());
  // A plain mean over no sites would be 0/0, and a NaN would fail this comparison.
  EXPECT_EQ(std::stod(lines(chromfile("RecombinationQtnSummary.txt"))[0]), 0.0);
  EXPECT_EQ(stopof([&] { vx::chips::choose_qtn_recombination(tb.t(), 61); }).code(), 110025);
}

// --- The driver on a random chromosome ------------------------------------------------------------

// Draws `k` uniform deviates from a copy of the stream as it was before the driver ran and checks
// that the driver left the stream at the same place.
void expectdraws(vx::core::Ran1 before, vx::core::Ran1 after, std::int64_t k) {
  // Both streams are passed by value, so drawing here leaves the caller's run untouched.
  for (std::int64_t i = 0; i < k; ++i) before.ran1();
  // One more deviate from each shows whether they stand at the same place.
  EXPECT_EQ(before.ran1(), after.ran1());
}

std::set<std::int64_t> asset(const std::vector<std::int64_t>& v) { return {v.begin(), v.end()}; }

TEST_F(Placement, NestedChipsAreSubsetsInsideTheirWindow) {
  Chromosome c;
  c.nblock = 5;
  c.mutations = {17, 140};
  auto run = makerun(c);
  auto& g = run.settings;
  g.nchip = 3;
  run.layout.nsnponthischipchrom.assign(1, 3, 1, 1);
  // The largest chip is deliberately the third, so nesting has to follow size and not chip number.
  run.layout.nsnponthischipchrom(1, 1) = 40;
  run.layout.nsnponthischipchrom(2, 1) = 15;
  run.layout.nsnponthischipchrom(3, 1) = 60;
  const auto maf = frequencies(run, c);
  // Taken right before the driver, so that only the driver's own draws are counted.
  const auto before = run.rng;
  vx::chips::create_snp_chips_and_qtn_arrays(run.settings, run.layout, run.rng, sitesof(c), maf);
  // One random order of the 300 sites costs 299 draws, and nested chips share that one order.
  expectdraws(before, run.rng, 299);

  std::vector<std::vector<std::int64_t>> chip;
  for (int h = 1; h <= 3; ++h) chip.push_back(infosites(chromfile("Chip" + std::to_string(h) + "SnpInformation.txt")));
  for (std::size_t h = 0; h < 3; ++h) {
    EXPECT_EQ(static_cast<std::int64_t>(chip[h].size()),
              run.layout.nsnponthischipchrom(static_cast<std::int64_t>(h) + 1, 1));
    EXPECT_TRUE(std::is_sorted(chip[h].begin(), chip[h].end()));
    // A set drops repeats, so equal sizes mean no site is listed twice.
    EXPECT_EQ(asset(chip[h]).size(), chip[h].size());
    for (auto s : chip[h]) {
      EXPECT_GE(maf(s), g.minsnpfreq);
      EXPECT_LE(maf(s), g.maxsnpfreq);
      EXPECT_NE(s, 17);
      EXPECT_NE(s, 140);
    }
  }
  const auto big = asset(chip[2]);
  for (auto s : chip[1]) EXPECT_TRUE(big.count(s)) << s;
  for (auto s : chip[0]) EXPECT_TRUE(big.count(s)) << s;
}

TEST_F(Placement, IndependentChipsDrawAnOrderEachAndQtnAvoidChipsWhenAsked) {
  struct Case {
    bool nested;
    vx::core::ChipIncludesQtn inclusion;
    bool recomb;
    std::int64_t orders;
  };
  // Orders: one to start; one per chip when not nested; one for inclusion "random"; one for the
  // recombination trait.
  using I = vx::core::ChipIncludesQtn;
  // Traced by that rule: 1 + 2 chips + 1 = 4; 1 + 1 for recombination = 2; 1 alone; 1 + 1 + 1 = 3.
  for (const auto& cs : {Case{false, I::Random, false, 4}, Case{true, I::No, true, 2}, Case{true, I::Yes, false, 1},
                         Case{true, I::Random, true, 3}}) {
    SCOPED_TRACE(std::to_string(cs.nested) + " " + std::to_string(static_cast<int>(cs.inclusion)));
    // Every case starts with an empty folder; otherwise the recombination file of the second case
    // would still be there when the third expects none.
    fs::remove_all(vx::core::files::chromosome_folder(1));
    fs::create_directories(vx::core::files::chromosome_folder(1));
    Chromosome c;
    c.nblock = 10;
    c.mutations = {5};
    auto run = makerun(c);
    auto& g = run.settings;
    g.nchip = 2;
    // Both chips get 100 sites. With equal sizes, nested chips must be identical, which the
    // comparison of the two lists relies on.
    run.layout.nsnponthischipchrom.assign(1, 2, 1, 1, 100);
    g.chipsarenested.set(cs.nested ? "Yes" : "No");
    g.chipincludesqtn = cs.inclusion;
    g.recombselonoff = cs.recomb;
    const auto maf = frequencies(run, c);
    const auto before = run.rng;
    vx::chips::create_snp_chips_and_qtn_arrays(run.settings, run.layout, run.rng, sitesof(c), maf);
    // Ten blocks make 600 sites, 599 draws an order; the first case thus uses 4 * 599 = 2396.
    expectdraws(before, run.rng, cs.orders * 599);

    const auto a = infosites(chromfile("Chip1SnpInformation.txt"));
    const auto b = infosites(chromfile("Chip2SnpInformation.txt"));
    if (cs.nested)
      EXPECT_EQ(a, b);
    else
      EXPECT_NE(a, b);
    const auto unres = infosites(chromfile("UnRestrictedQtnInformation.txt"));
    const auto res = infosites(chromfile("RestrictedQtnInformation.txt"));
    // The mutation at site 5 is one of the 11, leaving ten for the walk.
    EXPECT_EQ(unres.size(), 11u);
    EXPECT_EQ(res.size(), 11u);
    EXPECT_TRUE(asset(unres).count(5));
    EXPECT_TRUE(asset(res).count(5));
    for (auto s : res)
      if (s != 5) {
        EXPECT_GE(maf(s), g.minqtnfreq);
        EXPECT_LE(maf(s), g.maxqtnfreq);
      }
    // The one case with this setting is nested with equal chips, so the first chip's list stands
    // for both.
    if (cs.inclusion == I::No) {
      const auto chips = asset(a);
      for (auto s : unres) EXPECT_FALSE(chips.count(s)) << s;
      for (auto s : res) EXPECT_FALSE(chips.count(s)) << s;
    }
    EXPECT_EQ(fs::exists(chromfile("RecombinationQtnInformation.txt")), cs.recomb);
    if (cs.recomb) {
      EXPECT_EQ(infosites(chromfile("RecombinationQtnInformation.txt")).size(), 5u);
    }
  }
}

}  // namespace
}  // namespace chiptest
