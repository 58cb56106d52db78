// QTN cluster regions and the QTN sets chosen inside them.
#include <algorithm>
#include <set>

#include "fixture.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/chips/choosers.hpp"

namespace chiptest {
namespace {

using Clusters = InScratch;
using vx::chips::read_qtn_cluster_file;

const fs::path kFile = "QtnSpecifications/Chromosome1.txt";

TEST_F(Clusters, BadFilesStopNamingFileAndLine) {
  struct Case {
    const char* text;
    int line;  // 0: no line to name
    const char* fragment;
  };
  const Case cases[] = {
      {"0.1 1.2 1.0\n", 1, "from 0 to 1"},                         // beyond the chromosome
      {"-0.1 0.2 1.0\n", 1, "from 0 to 1"},
      {"\n0.5 0.4 1.0\n", 2, "ends before it starts"},
      {"0.1 0.2 -0.5\n0.3 0.4 1.5\n", 1, "share of the QTN must not be negative"},
      {"0.1 0.2 x\n", 1, "not a number"},
      {"0.1 0.2\n", 1, "the line holds 2 values ('0.1 0.2'); each line of the file holds 3 values"},
      {"0.1 0.2 0.5 extra\n", 1, "the line holds 4 values"},
      {"0.1 0.2 0\n0.3 0.4 0\n", 2, "sum to 0"},
      {"\n  \n", 0, "no QTN cluster region"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(kFile, c.text);
    const auto stop = stopof([&] { read_qtn_cluster_file(kFile, 1, 10, 600, false); });
    EXPECT_EQ(stop.kind(), vx::StopKind::Error);
    EXPECT_NE(stop.text().find("Chromosome1.txt"), std::string::npos) << stop.text();
    if (c.line > 0) {
      EXPECT_NE(stop.text().find(", line " + std::to_string(c.line) + ":"), std::string::npos) << stop.text();
    }
    EXPECT_NE(stop.text().find(c.fragment), std::string::npos) << stop.text();
  }
  fs::remove(kFile);
  EXPECT_NE(stopof([&] { read_qtn_cluster_file(kFile, 1, 10, 600, false); }).text().find("Chromosome1.txt"), std::string::npos);
}

TEST_F(Clusters, CountsRoundDownAndTheLastRegionTakesTheRest) {
  struct Case {
    const char* text;
    bool warns;
  };
  // 0.3 + 0.6 + 0.1 is 0.9999999999999999 in 64-bit reals: rescaled with a warning.
  const std::string warning =
      "WARNING: proportion of QTN over the defined regions must sum to 1.0 - rescaling for chromosome  1\n\n";
  for (const auto& c : {Case{"0.0 0.5 0.5\n0.5 1.0 0.5\n", false}, Case{"0.0,0.5,0.2\n\n0.5, 1.0, 0.2, ,\n", true}}) {
    SCOPED_TRACE(c.text);
    write_text(kFile, c.text);
    for (bool warn : {true, false}) {
      testing::internal::CaptureStdout();
      const auto r = read_qtn_cluster_file(kFile, 1, 11, 600, warn);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warns && warn ? warning : "");
      ASSERT_EQ(r.size(), 2u);
      EXPECT_EQ(r[0].first, 1);  // a region from the very start begins at site 1
      EXPECT_EQ(r[0].last, 299);
      EXPECT_EQ(r[1].first, 300);
      EXPECT_EQ(r[1].last, 599);  // a region to the end of the chromosome stops before its last site
      EXPECT_EQ(r[0].count, 5);
      EXPECT_EQ(r[1].count, 6);
    }
  }
  write_text(kFile, "0.0 0.1 0.3\n0.1 0.2 0.6\n0.2 0.3 0.1\n");
  testing::internal::CaptureStdout();
  const auto r = read_qtn_cluster_file(kFile, 1, 100, 600, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), warning);
  EXPECT_EQ(r[0].count + r[1].count + r[2].count, 100);
}

TEST_F(Clusters, SurplusPassesToTheNextRegionOrStops) {
  // 0.25 .. 0.5 of 600 sites is sites 150..299: 150 sites asked for 200 QTN.
  write_text(kFile, "0.25 0.5 1.0\n0.5 0.75 0.0\n");
  const auto r = read_qtn_cluster_file(kFile, 1, 200, 600, false);
  EXPECT_EQ(r[0].count, 150);
  EXPECT_EQ(r[1].count, 50);
  write_text(kFile, "0.5 0.75 0.0\n0.25 0.5 1.0\n");
  const auto stop = stopof([&] { read_qtn_cluster_file(kFile, 1, 200, 600, false); });
  EXPECT_EQ(stop.code(), 110030);
  EXPECT_EQ(stop.text(),
            " The specified QTN clusters are not feasible - there are too many QTN than there \n"
            " are possible locations. Please reconsider your clusters\n " +
                kFile.string() +
                ", line 2: the region 0.25 .. 0.5 holds 150 of the chromosome's 600 sites and is asked for 200 QTN (its "
                "share, with what the regions before it could not hold): give the regions more width or less of the "
                "QTN, or simulate more sites\n");
}

// Expects the stream `after` to stand `k` draws past `before`.
void expectdraws(vx::core::Ran1 before, vx::core::Ran1 after, std::int64_t k) {
  for (std::int64_t i = 0; i < k; ++i) before.ran1();
  EXPECT_EQ(before.ran1(), after.ran1());
}

TEST_F(Clusters, MarksFillEachRegionAndAvoidTheChipPositions) {
  // Sites 150..299 hold 30 QTN and 300..449 hold 20; the first 100 order positions hold the sites
  // 101..200, which may not be marked.
  write_text(kFile, "0.25 0.5 0.6\n0.5 0.75 0.4\n");
  vx::core::Ran1 rng;
  rng.idum = -99;
  vx::Array1<std::int64_t> order(1, 600), marks(1, 600, 7);
  for (std::int64_t p = 1; p <= 600; ++p) order(p) = (p + 99) % 600 + 1;
  const auto before = rng;
  vx::chips::get_qtv_positions(rng, 50, 60, 10, 1, marks, order, 100, true);
  expectdraws(before, rng, 149 + 149);
  std::int64_t a = 0, b = 0;
  for (std::int64_t s = 1; s <= 600; ++s) {
    ASSERT_TRUE(marks(s) == 0 || marks(s) == 1);
    if (marks(s) == 0) continue;
    EXPECT_TRUE(s < 101 || s > 200) << s;
    if (s >= 150 && s <= 299) ++a;
    else if (s >= 300 && s <= 449) ++b;
    else ADD_FAILURE() << "mark outside the regions at " << s;
  }
  EXPECT_EQ(a, 30);
  EXPECT_EQ(b, 20);

  // 150 QTN in the 150 sites of the first region, one of them at the first order position.
  write_text(kFile, "0.25 0.5 1.0\n");
  order(1) = 150;
  const auto stop = stopof([&] { vx::chips::get_qtv_positions(rng, 150, 60, 10, 1, marks, order, 1, true); });
  EXPECT_EQ(stop.code(), 110031);
  EXPECT_NE(stop.text().find("not enough segregating sites within your clusters"), std::string::npos);
  EXPECT_NE(stop.text().find(kFile.string() + ", line 1: the region 0.25 .. 0.5 holds 150 of the chromosome's 600 sites "
                             "and is asked for 150 QTN, but 149 of its sites are left once the chips' SNP are taken out"),
            std::string::npos)
      << stop.text();
}

// One block; sites 30..39 form the only region (0.5 .. 0.6667), which holds all 10 QTN, so the
// marks fall on every site of it whatever the draws.
struct OneBlock {
  vx::Array1<double> maf{1, 60, 0.25};
  vx::Array1<std::int64_t> order{1, 60};
  vx::Array1<double> pos{1, 60, 0.5};
  vx::Array1<std::int64_t> mut{1, 60, 0};
  vx::Array1<std::int64_t> carrier{1, 60, 0};
  OneBlock() {
    for (std::int64_t s = 1; s <= 60; ++s) order(s) = s;
    write_text(kFile, "0.5 0.6667 1.0\n");
  }
  vx::chips::SiteTables t() const { return {1, 1, maf, order, pos, mut, carrier}; }
};

TEST_F(Clusters, MarksOnUnusableSitesSlideRight) {
  OneBlock ob;
  ob.mut(5) = ob.mut(35) = 1;
  ob.carrier(5) = ob.carrier(35) = 3;
  ob.maf(32) = 0.0;
  vx::core::Ran1 rng;
  rng.idum = -5;
  vx::chips::choose_qtn_unrestricted_clusters(rng, ob.t(), 10, 0);
  vx::chips::choose_qtn_restricted_clusters(rng, ob.t(), 10, 0.1, 0.4, 0);
  // Unrestricted: the mark on mutation 35 slides past the marked 36..39 to 40, which the full set
  // never reaches. Restricted: the marks on 32 (outside the window) and 35 slide to 40 and 41.
  EXPECT_EQ(infosites(chromfile("UnRestrictedQtnInformation.txt")),
            (std::vector<std::int64_t>{5, 30, 31, 32, 33, 34, 35, 36, 37, 38}));
  EXPECT_EQ(infosites(chromfile("RestrictedQtnInformation.txt")),
            (std::vector<std::int64_t>{5, 30, 31, 33, 34, 35, 36, 37, 38, 39}));
  const auto w = words(lines(chromfile("RestrictedQtnInformation.txt"))[0]);
  EXPECT_EQ(w[4], "1");
  EXPECT_EQ(w[5], "3");
}

TEST_F(Clusters, ShortRestrictedSetIsCompletedAtRandomOutsideTheMarks) {
  OneBlock ob;
  for (std::int64_t s = 32; s <= 60; ++s) ob.maf(s) = 0.0;
  vx::core::Ran1 rng;
  rng.idum = -17;
  const auto before = rng;
  testing::internal::CaptureStdout();
  vx::chips::choose_qtn_restricted_clusters(rng, ob.t(), 10, 0.1, 0.4, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: Could only identify      2 restricted QTN segregating on chromosome    1\n"
            "within specified clusters. The remaining      8 frequency-restricted QTN\n"
            " will now be chosen at random.\n \n");
  // Marking draws 9 (an order of 10 sites), completion one order of the 29 unmarked qualifying
  // sites 1..29: 28 draws.
  expectdraws(before, rng, 9 + 28);
  const auto sites = infosites(chromfile("RestrictedQtnInformation.txt"));
  ASSERT_EQ(sites.size(), 10u);
  EXPECT_EQ(std::set<std::int64_t>(sites.begin(), sites.end()).size(), 10u);
  EXPECT_EQ(sites[8], 30);
  EXPECT_EQ(sites[9], 31);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_LE(sites[i], 29);

  // Too few qualifying sites on the whole chromosome stops before anything is chosen.
  write_text(kFile, "0.0 1.0 1.0\n");
  const auto stop = stopof([&] { vx::chips::choose_qtn_restricted_clusters(rng, ob.t(), 32, 0.1, 0.4, 0); });
  EXPECT_EQ(stop.code(), 110026);
  EXPECT_EQ(stop.text(), " ERROR: Not enough segregating sites for QTN model 3\n");
}

// Files whose shares are percentages, that hold a region too narrow for a site, or whose regions
// share an end or come in any order are taken: the counts follow the rules by hand (11 QTN on 600
// sites).
TEST_F(Clusters, SharesAboveOneEmptyRegionsAndRegionsSharingAnEndAreTaken) {
  struct Case {
    const char* text;
    std::vector<std::int64_t> counts;
    bool warned;  // the shares did not sum to 1
  };
  const Case cases[] = {
      {"0.5 1.0 0.5\n0.0 0.5 0.5\n", {5, 6}, false},                // sites 300..599 and 1..299
      {"0.0 0.5 50\n0.5 1.0 50\n", {5, 6}, true},                   // rescaled to 0.5 and 0.5
      {"0.8 0.8 0\n0.0 0.5 0.5\n0.5 1.0 0.5\n", {0, 5, 6}, false},  // a region without a site, share 0
      {"0.8 0.8 0.5\n0.0 0.5 0.5\n", {0, 11}, false},               // one without a site passes its 5 on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(kFile, c.text);
    std::vector<vx::chips::ClusterRegion> r;
    testing::internal::CaptureStdout();
    std::string stop;
    try {
      r = read_qtn_cluster_file(kFile, 1, 11, 600, true);
    } catch (const vx::Stop& e) {
      stop = e.text();
    }
    const std::string screen = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stop, "");
    EXPECT_EQ(screen.find("rescaling for chromosome") != std::string::npos, c.warned) << screen;
    ASSERT_EQ(r.size(), c.counts.size());
    for (std::size_t k = 0; k < r.size(); ++k) EXPECT_EQ(r[k].count, c.counts[k]) << "region " << k + 1;
  }
}

// The last region of the file without a site, asked for QTN, has no region to pass them to.
TEST_F(Clusters, ALastRegionWithoutASiteAskedForQtnStops) {
  write_text(kFile, "0.0 0.5 0.5\n0.8 0.8 0.5\n");
  const auto stop = stopof([&] { read_qtn_cluster_file(kFile, 1, 11, 600, false); });
  EXPECT_EQ(stop.code(), 110030) << stop.text();
}

// Regions that overlap stop, naming the file, the later region's line and both regions, in
// whatever order the file gives them: a site of both would serve one region only (the one that
// marked it first), so that the other could not hold its share. Regions without width overlap none.
TEST_F(Clusters, OverlappingRegionsStopNamingBoth) {
  const struct {
    const char* text;
    const char* said;
  } cases[] = {
      {"0.1 0.3 0.5\n0.2 0.4 0.5\n", "line 2: the region 0.2 .. 0.4 overlaps the region 0.1 .. 0.3 of line 1: "},
      {"0.25 0.5 0.5\n0.25 0.5 0.5\n", "line 2: the region 0.25 .. 0.5 overlaps the region 0.25 .. 0.5 of line 1"},
      {"0.6 0.9 0.2\n0.0 0.1 0.2\n0.5 0.7 0.6\n", "line 3: the region 0.5 .. 0.7 overlaps the region 0.6 .. 0.9 of line 1"},
      {"0.0 1.0 0.5\n0.3 0.3 0.1\n0.4 0.45 0.4\n", "line 3: the region 0.4 .. 0.45 overlaps the region 0 .. 1 of line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(kFile, c.text);
    const auto stop = stopof([&] { read_qtn_cluster_file(kFile, 1, 11, 600, false); });
    EXPECT_EQ(stop.kind(), vx::StopKind::Error) << stop.text();
    EXPECT_NE(stop.text().find(kFile.string() + ", " + c.said), std::string::npos) << stop.text();
  }
}

// Each region draws one order of its sites: two regions of 150 sites each (150..299 and 300..449)
// asked for 20 QTN each mark 40 distinct sites within them.
TEST_F(Clusters, EachRegionDrawsOneOrderOfItsSites) {
  write_text(kFile, "0.25 0.5 0.5\n0.5 0.75 0.5\n");
  vx::core::Ran1 rng;
  rng.idum = -99;
  vx::Array1<std::int64_t> order(1, 600), marks(1, 600, 7);
  for (std::int64_t p = 1; p <= 600; ++p) order(p) = p;
  const auto before = rng;
  std::string stop;
  try {
    vx::chips::get_qtv_positions(rng, 40, 60, 10, 1, marks, order, 0, false);
  } catch (const vx::Stop& e) {
    stop = e.text();
  }
  ASSERT_EQ(stop, "");
  expectdraws(before, rng, 149 + 149);
  std::int64_t n = 0;
  for (std::int64_t s = 1; s <= 600; ++s) {
    if (marks(s) != 1) continue;
    ++n;
    EXPECT_TRUE(s >= 150 && s <= 449) << s;
  }
  EXPECT_EQ(n, 40);
}

}  // namespace
}  // namespace chiptest
