// The recombination map: block shares of hand-worked region files on a chromosome of 10 blocks
// whose site l lies at (l-1)/599, the achieved-map report, a hot region's share of the crossovers,
// and bad region files stopping with the file and line.
#include <cmath>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/founders/hotspots.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

using namespace gdtest;
namespace gd = vx::genedrop;

class RecombMap : public InScratch {
 protected:
  void SetUp() override {
    InScratch::SetUp();
    writechromosome(10, 2, 1);
    chr = setuprun(settings, pop, layout, {2}, 10, 2, 1.0);
    // The included sites' map positions, as writechromosome lays them out.
    chr.inclphysicalmap.assign(1, 600);
    for (std::int64_t l = 1; l <= 600; ++l) chr.inclphysicalmap(l) = static_cast<double>(l - 1) / 599.0;
    settings.recombhotspotsonoff = true;
  }
  void regions(const std::string& text) { write_text(vx::core::files::recomb_regions_file(1), text); }
  std::vector<double> factors() {
    gd::read_recomb_spec(chr);
    std::vector<double> f;
    for (std::int64_t b = 1; b <= 10; ++b) f.push_back(chr.recombfactperblock(b));
    return f;
  }
  vx::core::Settings settings;
  vx::core::Population pop;
  vx::core::GenomeLayout layout;
  vx::core::Chromosome chr;
};

TEST_F(RecombMap, RegionsBecomeBlockShares) {
  struct Case {
    std::string file;
    std::vector<double> want;
  };
  const double t = 1.0 / 3, w = 1.0 / 24, s = 1.0 / 6, o = 1.0 / 12;
  const Case cases[] = {
      {"0 1 1\n", std::vector<double>(10, 0.1)},
      // weights 3:1 rescaled; the first site at or past 0.5 (site 301) lies in block 6
      {"0, 0.5, 3\n\n0.5 1 1\n", {0.15, 0.15, 0.15, 0.15, 0.15, 0.05, 0.05, 0.05, 0.05, 0.05}},
      // three boundaries in block 1: each narrow region still gets a block of its own
      {"0 0.001 1\n0.001 0.002 1\n0.002 1 1\n", {t, t, w, w, w, w, w, w, w, w}},
      // a gap gets no crossovers
      {"0 0.3 1\n0.5 1 1\n", {s, s, s, 0, 0, 0.1, 0.1, 0.1, 0.1, 0.1}},
      // a first region that starts after the first blocks
      {"0.2 0.5 1\n0.5 1 1\n", {0, 0, 1.0 / 6, 1.0 / 6, 1.0 / 6, 0.1, 0.1, 0.1, 0.1, 0.1}},
      // overlapping regions whose boundaries fall in one block (sites 265 and 271 of block 5): the
      // first ends in block 4, the second starts in block 5
      {"0 0.45 1\n0.44 1 1\n", {0.125, 0.125, 0.125, 0.125, o, o, o, o, o, o}},
      // a cold region overlapped by a hot one: blocks 5 and 6 take the later region's share
      {"0 0.6 0\n0.4 1 1\n", {0, 0, 0, 0, s, s, s, s, s, s}},
  };
  for (const Case& c : cases) {
    regions(c.file);
    const auto f = factors();
    for (std::size_t b = 0; b < 10; ++b) EXPECT_NEAR(f[b], c.want[b], 1e-15) << c.file << " block " << b + 1;
  }
}

TEST_F(RecombMap, AchievedMapShowsWhereEachRegionLanded) {
  regions("0 0.5 3\n0.5 1 1\n");
  factors();
  const auto l = lines("RecombinationSpecifications/Chromosome1Achieved.txt");
  ASSERT_EQ(l.size(), 3U);
  EXPECT_EQ(l[0], " Start Stop Prop StartBlockWish StartBlockAchieved StopBlockWish StopBlockAchieved");
  // Block 5 ends at site 300, (300-1)/599; block 6 starts at site 301, 300/599.
  EXPECT_EQ(l[1], "  0.00000000  0.49916528  0.75000000       1       1       6       5");
  EXPECT_EQ(l[2], "  0.50083472  1.00000000  0.25000000       6       6      10      10");
}

// Where regions overlap in blocks, the later region's share replaces the earlier one's, so the map
// loses part of its length; the run stops once the achieved map shows where the regions landed.
TEST_F(RecombMap, OverlapThatDropsMapLengthStopsAfterTheAchievedMapIsWritten) {
  // Region 1 ends in block 6 (its stop 0.6 falls at site 361, block 7); region 2 starts in block 5
  // (0.4 falls at site 241). Each region has 6 blocks of 1/12; blocks 5 and 6 keep region 2's.
  regions("0 0.6 1\n0.4 1 1\n");
  const vx::Stop s = vxtest::expect_stop([&] { factors(); });
  EXPECT_EQ(s.kind(), vx::StopKind::Code) << s.text();
  EXPECT_EQ(s.code(), 110035) << s.text();
  EXPECT_NE(s.text().find(" ERROR: wrong specification of recombination regions\n"), std::string::npos) << s.text();
  const auto with = s.text().find("- with    hot/cold-spots:");
  ASSERT_NE(with, std::string::npos) << s.text();
  EXPECT_NEAR(std::stod(s.text().substr(with + 25)), 10.0 / 12, 1e-15) << s.text();
  const auto l = lines("RecombinationSpecifications/Chromosome1Achieved.txt");
  ASSERT_EQ(l.size(), 3U);
  // Region 1 ends at site 360, (360-1)/599; region 2 starts at site 241, 240/599.
  EXPECT_EQ(l[1], "  0.00000000  0.59933222  0.50000000       1       1       7       6");
  EXPECT_EQ(l[2], "  0.40066778  1.00000000  0.50000000       5       5      10      10");

  // Weights 3:1: region 1 lays 0.75/6 on blocks 1..6, region 2 then 0.25/6 on blocks 5..10. The
  // later share holding gives a sum of 0.75 (adding the two would give 1, the earlier holding 11/12).
  regions("0 0.6 3\n0.4 1 1\n");
  const vx::Stop later = vxtest::expect_stop([&] { factors(); });
  EXPECT_EQ(later.code(), 110035) << later.text();
  const double want[] = {0.125, 0.125, 0.125, 0.125, 0.25 / 6, 0.25 / 6, 0.25 / 6, 0.25 / 6, 0.25 / 6, 0.25 / 6};
  for (std::int64_t b = 1; b <= 10; ++b)
    EXPECT_NEAR(chr.recombfactperblock(b), want[b - 1], 1e-15) << "block " << b;
}

TEST_F(RecombMap, UniformMapUsesTheSinglePrecisionShare) {
  settings.recombhotspotsonoff = false;
  chr = setuprun(settings, pop, layout, {2}, 1000, 2, 2.0);
  EXPECT_EQ(chr.recombfactperblock(1), 0.0010000000474974513);
  EXPECT_EQ(chr.recombfactperblock(1000), 0.0010000000474974513);
}

TEST_F(RecombMap, AHotRegionReceivesItsShareOfCrossovers) {
  // Sites 1..300 carry 80% of the crossovers.
  regions("0 0.5 4\n0.5 1 1\n");
  gd::set_recomb_rates(settings, chr);
  std::vector<double> rate(10);
  for (std::size_t b = 0; b < 10; ++b) rate[b] = 1.0 * chr.recombfactperblock(static_cast<std::int64_t>(b) + 1);
  vx::core::Ran1 rng(-99);
  std::vector<std::int64_t> loc(10);
  std::int64_t hot = 0, all = 0, counted = 0, maxsite = 1;
  for (int r = 0; r < 8000; ++r) {
    const std::int64_t n = gd::draw_crossovers(rng, rate, loc, counted, maxsite);
    for (std::int64_t c = 0; c < n; ++c) hot += loc[static_cast<std::size_t>(c)] <= 300 ? 1 : 0;
    all += n;
  }
  const double share = static_cast<double>(hot) / static_cast<double>(all);
  EXPECT_NEAR(static_cast<double>(all) / 8000, 1.0, 0.05);
  EXPECT_EQ(counted, all);
  EXPECT_NEAR(share, 0.8, 4 * std::sqrt(0.8 * 0.2 / static_cast<double>(all)));
}

TEST_F(RecombMap, BadRegionFilesStopNamingFileAndLine) {
  struct Case {
    std::string file;
    std::int64_t code;  // 0: an error without a code
    std::string line;   // "line <n>" expected in the message; empty: only the file
    std::string words;
  };
  const Case cases[] = {
      {"0 0.5 1\n0.4 0.4 1\n", 110033, "line 2", "sorted"},
      {"0 0.5 1\n0 0.8 1\n", 110033, "line 2", "sorted"},
      {"0 1.5 1\n", 110033, "line 1", "0 <= start < stop <= 1"},
      {"-0.1 0.5 1\n0.5 1 1\n", 110033, "line 1", "0 <= start < stop <= 1"},
      {"0 0.5 1\n0.5 1 -1\n", 110033, "line 2", "negative"},
      {"0 0.5 0\n0.5 1 0\n", 110035, "line 2", "sum to 0"},
      {"0 0.5 1\n0.5 1\n", 0, "line 2", "share"},
      {"0 0.5 x\n", 0, "line 1", "share"},
      {"\n  \n", 0, "", "no recombination region"},
      {"0 0.1 1\n0.1 0.2 1\n0.2 0.3 1\n0.3 0.4 1\n0.4 0.5 1\n0.5 0.6 1\n0.6 0.7 1\n0.7 0.8 1\n0.8 0.9 1\n"
       "0.9 0.95 1\n0.95 1 1\n",
       -1, "", "Too many recombination regions"},
      // the last two regions would both have to start in the last block
      {"0 0.95 1\n0.95 0.999 1\n0.9995 1 1\n", 110035, "line 3", "no block"},
  };
  for (const Case& c : cases) {
    regions(c.file);
    SCOPED_TRACE(c.file);
    const vx::Stop s = vxtest::expect_stop([&] { factors(); });
    const std::string text = s.text();
    if (c.code > 0) {
      EXPECT_EQ(s.kind(), vx::StopKind::Code) << text;
      EXPECT_EQ(s.code(), c.code) << text;
    } else if (c.code < 0) {
      EXPECT_EQ(s.kind(), vx::StopKind::Plain) << text;
    } else {
      EXPECT_EQ(s.kind(), vx::StopKind::Error) << text;
    }
    EXPECT_NE(text.find("Chromosome1.txt"), std::string::npos) << text;
    if (!c.line.empty()) {
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
  }
}

TEST_F(RecombMap, AsManyRegionsAsBlocksPass) {
  std::string file;
  for (int r = 0; r < 10; ++r) file += std::to_string(r / 10.0) + " " + std::to_string((r + 1) / 10.0) + " 1\n";
  regions(file);
  const auto f = factors();
  double sum = 0;
  for (double x : f) sum += x;
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

// Each run reads the regions afresh. A continued run whose regions give another hot-spot file than
// the founders were simulated with says so, naming the file; regions that give the same map (written
// with commas, or with a blank line between them) pass without a word, and so do a fresh run and
// founders made without hot spots.
TEST_F(RecombMap, AContinuedRunNamesRegionsThatChangedSinceTheFounders) {
  settings.nchrom = 1;
  regions("0 0.5 1\n0.5 1 1\n");
  testing::internal::CaptureStdout();
  vx::founders::read_recomb_spec_for_macs(1, ".");
  testing::internal::GetCapturedStdout();
  const std::string note = "NOTE: ./RecombinationSpecifications/Chromosome1.txt gives other regions than the founders "
                           "were simulated with (./Chromosomes/Chromosome1/Hotspots.txt): the generations of this "
                           "window follow its map, a map the founders were not made with\n";
  const auto printed = [&](bool simulated) {
    testing::internal::CaptureStdout();
    gd::check_recomb_specs(settings, simulated);
    return testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(printed(false), "");
  regions("0,0.5,1\n\n0.5, 1, 1\n");
  EXPECT_EQ(printed(false), "");
  regions("0 0.3 1\n0.3 1 1\n");
  EXPECT_EQ(printed(false), note);
  EXPECT_EQ(printed(true), "");
  std::filesystem::remove("Chromosomes/Chromosome1/Hotspots.txt");
  EXPECT_EQ(printed(false), "");
}

}  // namespace
