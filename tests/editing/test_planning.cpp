// The pieces of gene editing and gene drive on small hand-made inputs: the ranking by absolute
// effect against the selection of the maximum it replaces, the predicted gain against its closed
// form, the edit order, the edit and homing of packed blocks bit by bit, the drive marks, the hooks
// the gene drop calls, and the presence report read back.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/editing/editing.hpp"

namespace {

namespace ed = vx::editing;

// The ranking as repeated selection of the largest absolute value, a strictly larger one replacing
// the best so far: quadratic, but plainly right.
std::vector<std::int64_t> selectmaximum(const std::vector<double>& effects) {
  std::vector<double> work(effects.size());
  for (std::size_t i = 0; i < effects.size(); ++i) work[i] = std::fabs(effects[i]);
  std::vector<std::int64_t> order;
  for (std::size_t q = 0; q < effects.size(); ++q) {
    double best = -1.0e9;
    std::size_t at = 0;
    for (std::size_t r = 0; r < work.size(); ++r)
      if (work[r] > best) {
        best = work[r];
        at = r;
      }
    order.push_back(static_cast<std::int64_t>(at) + 1);
    work[at] = -1.0e9;
  }
  return order;
}

TEST(Ranking, AbsoluteEffectDescendingLowerIdFirstOnTies) {
  struct Case {
    const char* name;
    std::vector<double> effects;
    std::vector<std::int64_t> want;
  };
  const Case cases[] = {
      {"equal sizes of both signs", {0.1, 0.3, 0.0, -0.2, -0.3}, {2, 5, 4, 1, 3}},
      {"a zero effect ranks after every other", {0.0, -1e-300, 2.0}, {3, 2, 1}},
      {"all equal keep their ids' order", {0.5, -0.5, 0.5}, {1, 2, 3}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ed::rank_by_absolute(c.effects), c.want);
    EXPECT_EQ(selectmaximum(c.effects), c.want);
  }
  // Many effects with ties (values from a small set) against the selection of the maximum.
  std::mt19937_64 rng(7);
  std::vector<double> effects(2000);
  for (double& e : effects) e = static_cast<double>(static_cast<int>(rng() % 41) - 20) / 8.0;
  EXPECT_EQ(ed::rank_by_absolute(effects), selectmaximum(effects));
}

TEST(Gains, FavourableAlleleGainAndFrequencyFollowTheirClosedForm) {
  struct Case {
    const char* name;
    double a, p;
    std::int64_t ns, ne;
    std::int64_t fav;
    double pf;
  };
  const Case cases[] = {
      {"positive effect, allele 1 rare", 0.4, 0.2, 10, 3, 1, 0.2},
      {"positive effect, allele 1 fixed", 0.4, 1.0, 10, 3, 1, 1.0},
      {"positive effect, allele 1 absent", 0.4, 0.0, 10, 3, 1, 0.0},
      {"negative effect, allele 0 fixed", -0.7, 0.0, 10, 3, 0, 1.0},
      {"negative effect, allele 1 fixed", -0.7, 1.0, 10, 3, 0, 0.0},
      {"effect 0 takes allele 0", 0.0, 0.3, 10, 3, 0, 0.7},
      {"every sire edited", 0.25, 0.6, 4, 4, 1, 0.6},
      {"no sire edited", 0.25, 0.6, 4, 0, 1, 0.6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [fav, pf] = ed::qtv_effect(c.a, c.p);
    EXPECT_EQ(fav, c.fav);
    EXPECT_DOUBLE_EQ(pf, c.pf);
    const auto [gain, newfreq] = ed::change_mean(c.a, c.ns, c.ne, pf);
    const double ratio = static_cast<double>(c.ne) / static_cast<double>(c.ns);
    EXPECT_NEAR(gain, c.a * ratio * (1.0 - pf), 1e-12);
    EXPECT_NEAR(newfreq, pf + ratio * (1.0 - pf) / 2.0, 1e-12);
  }
  // Parents picked regardless of sires (selfed or random plants with no sires): no division by 0.
  const auto [gain, newfreq] = ed::change_mean(0.3, 0, 2, 0.4);
  EXPECT_EQ(gain, 0.0);
  EXPECT_EQ(newfreq, 0.4);
}

// The individuals to edit are checked against the parents the first truncation call picks in
// every selection generation of the window: selfed plants against the selfed parents (110010),
// everything else against the sires or the plants crossed regardless of gender (110011).
TEST(EditCounts, MoreToEditThanParentsPickedStops) {
  struct Case {
    const char* name;
    bool plants;
    std::int64_t sires, random, selfed, edited;
    std::int64_t code;  // 0: passes
  };
  const Case cases[] = {
      {"as many as the sires", false, 10, 0, 0, 10, 0},
      {"one more than the sires", false, 10, 0, 0, 11, 110011},
      {"selfed plants: as many as the selfed parents", true, 0, 0, 6, 6, 0},
      {"selfed plants: more than the sires, not the selfed parents", true, 2, 0, 6, 5, 0},
      {"selfed plants: one more than the selfed parents", true, 0, 0, 6, 7, 110010},
      {"plants crossed regardless of gender: their parents count", true, 0, 8, 0, 8, 0},
      {"plants crossed regardless of gender: one more", true, 0, 8, 0, 9, 110011},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vx::core::Settings g;
    vx::core::Population pop;
    vx::core::GenomeLayout layout;
    vxtest::SmallRun({20, 20, 20}).burnin(1).fill(g, pop, layout);
    g.geneditonoff = true;
    g.plantbreedonoff = c.plants;
    g.nindedited = c.edited;
    for (auto* a : {&g.nsireinthisgen, &g.nrandparinthisgen, &g.nselfedparinthisgen}) a->assign(0, 3, 0);
    for (std::int64_t k = 1; k <= 3; ++k) {
      g.nsireinthisgen(k) = c.sires;
      g.nrandparinthisgen(k) = c.random;
      g.nselfedparinthisgen(k) = c.selfed;
    }
    if (c.code == 0) {
      ed::check_edit_counts(g);
      EXPECT_GE(ed::parents_picked(g, 2), c.edited);
    } else {
      vxtest::expect_stop([&] { ed::check_edit_counts(g); }, {.code = c.code});
    }
  }
}

TEST(Gains, EditOrderIsBenefitDescendingThenId) {
  std::vector<ed::QtnGain> qtn(6);
  const double a[] = {0.5, -0.5, 0.2, -1.0, 0.0, 0.5};
  const double pf[] = {0.0, 0.0, 0.5, 1.0, 0.2, 0.8};
  for (std::size_t i = 0; i < qtn.size(); ++i) {
    qtn[i].id = static_cast<std::int64_t>(i) + 1;
    qtn[i].addeff = a[i];
    qtn[i].favallelefreq = pf[i];
  }
  // Benefits 0.5, 0.5, 0.1, 0, 0, 0.1.
  std::vector<std::int64_t> got;
  for (const auto& q : ed::edit_order(qtn)) got.push_back(q.id);
  EXPECT_EQ(got, (std::vector<std::int64_t>{1, 2, 3, 6, 4, 5}));
}

// The edit order of larger tables against a stable sort of the rows by the benefit alone, rows
// given in ascending id order: ties then keep the lower id first. Benefits from a small set of
// values give many ties; effects of either sign, frequencies 0 and 1 (benefit 0, also from -0 and
// +0 effects) and frequencies above 1 (a negative benefit, -0 from a zero effect) are among them.
// Rows not in id order are checked against the comparison of benefit then id.
TEST(Gains, EditOrderOfLargeTablesMatchesAStableSortByBenefit) {
  struct Case {
    const char* name;
    std::size_t n;
    int effects, freqs;  // sizes of the sets drawn from (0: any value)
    bool shuffled;
  };
  const Case cases[] = {
      {"10,000 rows, values drawn from any", 10000, 0, 0, false},
      {"5,000 rows, many ties", 5000, 9, 5, false},
      {"a single row", 1, 3, 3, false},
      {"ids not in ascending order", 3000, 7, 4, true},
  };
  std::mt19937_64 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ed::QtnGain> qtn(c.n);
    for (std::size_t i = 0; i < c.n; ++i) {
      ed::QtnGain& q = qtn[i];
      q.id = static_cast<std::int64_t>(i) + 1;
      const std::uint64_t r = rng();
      q.addeff = c.effects == 0 ? std::normal_distribution<double>(0.0, 0.1)(rng)
                                : static_cast<double>(static_cast<int>(r % static_cast<std::uint64_t>(c.effects)) - c.effects / 2) / 4.0;
      if (q.addeff == 0.0 && r % 2 == 0) q.addeff = -0.0;
      q.favallelefreq = c.freqs == 0 ? std::uniform_real_distribution<double>(0.0, 1.0)(rng)
                                     : static_cast<double>((r >> 20) % static_cast<std::uint64_t>(c.freqs + 1)) / c.freqs;
      if ((r >> 40) % 50 == 0) q.favallelefreq = 1.25;
      q.snpid = static_cast<std::int64_t>(r >> 44);
    }
    if (c.shuffled) std::shuffle(qtn.begin(), qtn.end(), rng);
    const auto benefit = [](const ed::QtnGain& q) { return std::fabs(q.addeff) * (1.0 - q.favallelefreq); };
    std::vector<ed::QtnGain> want = qtn;
    if (c.shuffled) {
      std::sort(want.begin(), want.end(), [&](const ed::QtnGain& a, const ed::QtnGain& b) {
        if (benefit(a) != benefit(b)) return benefit(a) > benefit(b);
        return a.id < b.id;
      });
    } else {
      std::stable_sort(want.begin(), want.end(), [&](const ed::QtnGain& a, const ed::QtnGain& b) { return benefit(a) > benefit(b); });
    }
    const std::vector<ed::QtnGain> got = ed::edit_order(qtn);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Whole rows travel with their keys.
      ASSERT_EQ(got[i].id, want[i].id) << "at " << i;
      ASSERT_EQ(got[i].snpid, want[i].snpid) << "at " << i;
      ASSERT_EQ(std::memcmp(&got[i].favallelefreq, &want[i].favallelefreq, sizeof(double)), 0) << "at " << i;
    }
  }
}

// The gain tables from an effect table and frequency files in any free form the reader takes (the
// program's own fixed-width rows, commas, tabs, signs and exponents, a slash ending the record)
// are the same bytes; the table of the program's own rows is recomputed here from the closed form
// and printed with the C library. A bad value stops naming the file, the line and the value.
// Two chromosomes of 2 QTN, 10 sires, 2 edited; with gamma effects (model 3, two traits) the
// gamma effect of trait 1 is taken, the fifth value of the row.
TEST(Gains, TablesReadInEveryFreeFormGiveTheSameBytes) {
  struct Input {
    std::vector<std::string> effects, freq1, freq2;
  };
  const Input written = {{"                   1         1        30        0.2500000000",
                          "         2         1        60       -0.1250000000",
                          "         3         2        30        0.0000000000",
                          "         4         2        90       -0.5000000000"},
                         {"                   1                  30        0.2000000000", "                   2                  60        1.0000000000"},
                         {"                   1                  30        0.0000000000", "                   2                  90        0.7500000000"}};
  Input commas = {{"1,1,30,0.25", "2, 1, 60, -.125", "3,2,30,0", "4,2,90,-5.0E-01"},
                  {"1,30,0.2", "2,60,1"},
                  {"1,30,0e0", "2,90,7.5d-1"}};
  Input others = {{"\t1\t1\t30\t+0.25", "+2 1 60 -0.125 / the second QTN", "3 2 30 0.0", "4 2 90 -0.5"},
                  {"1 30 2e-1", "2 +60 1.0"},
                  {"1 30 0", "2\t90\t0.75"}};
  Input gamma = written;
  for (std::size_t q = 0; q < 4; ++q)
    gamma.effects[q] = written.effects[q] + "        9.0000000000        1.5000000000        7.0000000000";
  struct Case {
    const char* name;
    Input in;
    bool gamma;
    std::string stop;  // "" = passes, else a piece of the message
    std::string file;
    std::int64_t line = 0;
  };
  Input badeffect = written, badfreq = commas, badsite = written;
  badeffect.effects[2] = "         3         2        30        0.0x";
  badfreq.freq2[1] = "2,90,0.7.5";
  badsite.freq1[1] = "                   2                  61        1.0000000000";
  const Case cases[] = {
      {"rows as the program writes them", written, false, "", "", 0},
      {"values separated by commas, exponents with E and D", commas, false, "", "", 0},
      {"tabs, signs and a slash", others, false, "", "", 0},
      {"the gamma effect of trait 1", gamma, true, "", "", 0},
      {"a bad effect", badeffect, false, "normal effect of trait 1: '0.0x' is not a number", "UnrestrictedQtnAdditEffects.txt", 4},
      {"a bad frequency", badfreq, false, "allele frequency: '0.7.5' is not a number", "Chromosome2/UnrestrictedQtnAlleleFreqGeneration2.txt", 2},
      {"a frequency of another site", badsite, false, "site 61 is not the site", "Chromosome1/UnrestrictedQtnAlleleFreqGeneration2.txt", 2},
  };
  // By hand: effects 0.25, -0.125, 0, -0.5 (the gamma case: 1.5 for every QTN); allele-1
  // frequencies 0.2, 1, 0, 0.75; gain a * (2/10) * (1 - pf), new frequency pf + (2/10) (1 - pf) / 2.
  const auto expected = [](const std::vector<double>& a) {
    const double p[] = {0.2, 1.0, 0.0, 0.75};
    const std::int64_t chrom[] = {1, 1, 2, 2}, site[] = {30, 60, 30, 90};
    std::vector<std::string> out = {
        "QtnGlobalID        QtnChrom        QtnSeqIdOnChrom     QtnFavAllele        QtnFavAlleleFreq        QtnMeanChange       QtnNewFreq"};
    for (std::size_t i = 0; i < 4; ++i) {
      const int fav = a[i] > 0.0 ? 1 : 0;
      const double pf = fav == 1 ? p[i] : 1.0 - p[i];
      char line[200];
      std::snprintf(line, sizeof line, "%20zu%20lld%20lld%20d%20.10f%20.10f%20.10f", i + 1, static_cast<long long>(chrom[i]),
                    static_cast<long long>(site[i]), fav, pf, a[i] * 0.2 * (1.0 - pf), pf + 0.1 * (1.0 - pf));
      out.emplace_back(line);
    }
    return out;
  };
  std::vector<std::string> firstsorted;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::WorkDir dir("gains");
    vx::core::Settings g;
    vx::core::GenomeLayout layout;
    g.nchrom = 2;
    layout.ntotqtn = g.nqtn = 4;
    g.nqtngamma = c.gamma ? 4 : 0;
    g.ntraits = c.gamma ? 2 : 1;
    g.qtnmodel = c.gamma ? 3 : 1;
    g.geneditonoff = true;
    g.nindedited = 2;
    layout.nqtnonthischrom.assign(1, 2, 2);
    for (auto* a : {&g.nsireinthisgen, &g.nrandparinthisgen, &g.nselfedparinthisgen}) a->assign(0, 3, 0);
    g.nsireinthisgen(2) = 10;
    std::filesystem::create_directories(vx::core::files::simulateddata);
    std::filesystem::create_directories(vx::core::files::selection_folder(1));
    const auto put = [](const std::filesystem::path& path, const std::string& header, const std::vector<std::string>& rows) {
      std::string text = header;
      for (const std::string& r : rows) text += r + "\n";
      std::ofstream(path, std::ios::binary) << text;
    };
    put(vx::core::files::datafile("UnrestrictedQtnAdditEffects.txt"), "GlobalQtnId  ChromId  QtnSeqIdOnChrom AddEff\n", c.in.effects);
    for (std::int64_t ch = 1; ch <= 2; ++ch) {
      std::filesystem::create_directories(vx::core::files::chromosome_folder(ch));
      put(vx::core::files::chromosome_file(ch, "UnrestrictedQtnAlleleFreqGeneration2.txt"), "", ch == 1 ? c.in.freq1 : c.in.freq2);
    }
    if (!c.stop.empty()) {
      vxtest::expect_stop([&] { ed::runge(g, layout, 1, 3); }, {.text_contains = {c.stop, c.file, "line " + std::to_string(c.line)}});
      EXPECT_FALSE(std::filesystem::exists(ed::gain_table_file(1, 3)));
      continue;
    }
    ed::runge(g, layout, 1, 3);
    const std::vector<double> a = c.gamma ? std::vector<double>{1.5, 1.5, 1.5, 1.5} : std::vector<double>{0.25, -0.125, 0.0, -0.5};
    EXPECT_EQ(vxtest::lines(ed::gain_table_file(1, 3)), expected(a));
    const std::vector<std::string> sorted = vxtest::lines(ed::sorted_gain_table_file(1, 3, g.qtnmodel));
    ASSERT_EQ(sorted.size(), 5U);
    if (!c.gamma) {
      if (firstsorted.empty()) firstsorted = sorted;
      EXPECT_EQ(sorted, firstsorted);
    }
  }
}

std::int64_t bitof(std::int64_t pos) { return std::int64_t{1} << (60 - pos); }

TEST(Blocks, EditMakesOneSiteHomozygousAndLeavesEveryOtherBit) {
  struct Case {
    const char* name;
    std::int64_t b1, b2, loc, posneg, want1, want2;
  };
  const std::int64_t other = 0x0A5A5A5A5A5A5A5A & ~bitof(1) & ~bitof(60) & ~bitof(30);
  const Case cases[] = {
      {"towards 1 from 0/1", other, other | bitof(30), 30, 1, other | bitof(30), other | bitof(30)},
      {"towards 1 already 1/1", other | bitof(30), other | bitof(30), 30, 1, other | bitof(30), other | bitof(30)},
      {"towards 0 from 1/1", other | bitof(1), other | bitof(1), 1, 0, other, other},
      {"position 60 is the lowest bit", other, other, 60, 1, other | 1, other | 1},
      {"position 1 the bit of weight 2^59", 0, 0, 1, 1, std::int64_t{1} << 59, std::int64_t{1} << 59},
      {"any other aim changes nothing", other, other | bitof(30), 30, 2, other, other | bitof(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [o1, o2] = ed::genome_edition(60, c.b1, c.b2, c.loc, c.posneg);
    EXPECT_EQ(o1, c.want1);
    EXPECT_EQ(o2, c.want2);
  }
}

TEST(Blocks, HomingCopiesTheDriveHaplotypesAlleleAtOneSite) {
  struct Case {
    const char* name;
    std::int64_t site, phase;
    std::size_t block;
    std::int64_t pos;
  };
  const Case cases[] = {
      {"site 60: block 1, position 60", 60, 1, 0, 60},
      {"site 61: block 2, position 1", 61, 1, 1, 1},
      {"site 120: block 2, position 60", 120, 2, 1, 60},
      {"the last site", 240, 2, 3, 60},
      {"site 1", 1, 1, 0, 1},
  };
  std::mt19937_64 rng(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::int64_t driveallele : {0, 1}) {
      std::vector<std::int64_t> h1(4), h2(4);
      for (auto& w : h1) w = static_cast<std::int64_t>(rng() >> 4);
      for (auto& w : h2) w = static_cast<std::int64_t>(rng() >> 4);
      auto& drive = c.phase == 1 ? h1 : h2;
      auto& homed = c.phase == 1 ? h2 : h1;
      drive[c.block] = driveallele == 1 ? drive[c.block] | bitof(c.pos) : drive[c.block] & ~bitof(c.pos);
      homed[c.block] = driveallele == 1 ? homed[c.block] & ~bitof(c.pos) : homed[c.block] | bitof(c.pos);
      const auto d0 = drive;
      auto want = homed;
      want[c.block] ^= bitof(c.pos);
      ed::gene_drive_edit(c.phase, c.site, h1, h2);
      EXPECT_EQ(c.phase == 1 ? h1 : h2, d0);
      EXPECT_EQ(c.phase == 1 ? h2 : h1, want);
      // Both alike at the site: nothing changes.
      const auto s1 = h1, s2 = h2;
      ed::gene_drive_edit(3 - c.phase, c.site, h1, h2);
      EXPECT_EQ(h1, s1);
      EXPECT_EQ(h2, s2);
    }
  }
  std::vector<std::int64_t> h(2);
  for (const std::int64_t phase : {0, 3})
    vxtest::expect_stop([&] { ed::gene_drive_edit(phase, 5, h, h); }, {.text_contains = {"MAJOR ERROR IN GENE DRIVE"}});
}

TEST(DriveMarks, OneBitPerIndividualQtnAndHaplotype) {
  vx::editing::DriveMarks m;
  m.assign(3, 40);  // 80 bits: two words per individual
  EXPECT_FALSE(m.any(2));
  m.set(2, 32, 2, true);  // bit 63
  m.set(2, 33, 1, true);  // bit 64, the next word
  EXPECT_TRUE(m.get(2, 32, 2));
  EXPECT_FALSE(m.get(2, 32, 1));
  EXPECT_TRUE(m.get(2, 33, 1));
  EXPECT_FALSE(m.any(1));
  EXPECT_FALSE(m.any(3));
  m.copy_haplotype(2, 1, 2);
  EXPECT_TRUE(m.get(2, 33, 2));
  EXPECT_FALSE(m.get(2, 32, 2));
  m.set(2, 33, 1, false);
  m.set(2, 33, 2, false);
  EXPECT_FALSE(m.any(2));
  EXPECT_FALSE(m.covers(4, 1));
  EXPECT_FALSE(m.covers(1, 41));
}

// Random marks set and cleared against a plain set of (individual, QTN, haplotype): the table
// agrees cell by cell and mark by mark, whether its rows were made wide enough at the start, too
// narrow (widened as QTN come, marks kept) or without room for any QTN; the rows take room for
// the QTN that carry marks, not for every QTN.
TEST(DriveMarks, AgreeWithASetOfMarksWhateverRoomTheRowsStartWith) {
  constexpr std::int64_t kIndiv = 50, kQtn = 3000;
  for (const std::int64_t room : {std::int64_t{-1}, std::int64_t{40}, std::int64_t{3}, std::int64_t{0}}) {
    SCOPED_TRACE(room);
    vx::editing::DriveMarks m;
    m.assign(kIndiv, kQtn, room);
    std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> want;
    std::mt19937_64 rng(static_cast<std::uint64_t>(room + 7));
    std::vector<std::int64_t> drive;  // 40 QTN that carry marks
    for (int k = 0; k < 40; ++k) drive.push_back(static_cast<std::int64_t>(rng() % kQtn) + 1);
    for (int step = 0; step < 4000; ++step) {
      const auto i = static_cast<std::int64_t>(rng() % kIndiv) + 1;
      const std::int64_t q = drive[rng() % drive.size()];
      const auto h = static_cast<std::int64_t>(rng() % 2) + 1;
      const bool on = rng() % 3 != 0;
      m.set(i, q, h, on);
      if (on) {
        want.insert({i, q, h});
      } else {
        want.erase({i, q, h});
      }
      if (step % 97 == 0) {
        m.copy_haplotype(i, 1, 2);
        for (const std::int64_t x : drive) {
          if (want.contains({i, x, 1})) {
            want.insert({i, x, 2});
          } else {
            want.erase({i, x, 2});
          }
        }
      }
    }
    std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> got;
    for (std::int64_t i = 1; i <= kIndiv; ++i) {
      EXPECT_EQ(m.any(i), want.lower_bound({i, 0, 0}) != want.lower_bound({i + 1, 0, 0}));
      std::int64_t lastq = 0, lasth = 0;
      m.for_each(i, [&](std::int64_t q, std::int64_t h) {
        EXPECT_TRUE(q != lastq || h > lasth) << "haplotype 2 before 1 at QTN " << q;
        lastq = q;
        lasth = h;
        got.insert({i, q, h});
      });
      for (const std::int64_t q : drive)
        for (const std::int64_t h : {1, 2}) EXPECT_EQ(m.get(i, q, h), want.contains({i, q, h}));
    }
    EXPECT_EQ(got, want);
    EXPECT_LE(m.columns(), 40);
    if (room >= 0) {
      EXPECT_LE(m.bytes(), static_cast<std::size_t>(kIndiv) * 8 * 2);  // 80 bits of marks, two words
    }
  }
}

// The edit plan has a row per individual to edit and a column per edit, and none when either count
// is 0; a new generation starts with no individual and no site planned, the directions kept.
TEST(EditPlan, SizedByTheEditCountsAndEmptiedForEachGeneration) {
  for (const auto& [n, k] : {std::pair<std::int64_t, std::int64_t>{0, 2}, {3, 0}, {0, 0}}) {
    vx::editing::EditState none;
    none.sizeplan(n, k);
    EXPECT_FALSE(none.idofgenomeeditinds.allocated()) << n << " " << k;
    EXPECT_FALSE(none.genomeeditqtnpos.allocated()) << n << " " << k;
  }
  vx::editing::EditState e;
  e.sizeplan(3, 2);
  EXPECT_EQ(e.idofgenomeeditinds.lo(), 1);
  EXPECT_EQ(e.idofgenomeeditinds.hi(), 3);
  for (const auto* a : {&e.genomeeditqtnpos, &e.genomeeditqtnchrom, &e.genomeeditqtnposneg}) {
    EXPECT_EQ(a->hi1(), 3);
    EXPECT_EQ(a->hi2(), 2);
    for (std::int64_t i = 1; i <= 3; ++i)
      for (std::int64_t j = 1; j <= 2; ++j) EXPECT_EQ((*a)(i, j), 0);
  }
  EXPECT_FALSE(e.genedriveqtnpresence.allocated());  // the marks wait for the QTN count
  for (std::int64_t i = 1; i <= 3; ++i) {
    e.idofgenomeeditinds(i) = 10 + i;
    for (std::int64_t j = 1; j <= 2; ++j) e.genomeeditqtnpos(i, j) = e.genomeeditqtnchrom(i, j) = e.genomeeditqtnposneg(i, j) = 1;
  }
  e.clearplan();
  for (std::int64_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(e.idofgenomeeditinds(i), 0);
    for (std::int64_t j = 1; j <= 2; ++j) {
      EXPECT_EQ(e.genomeeditqtnpos(i, j), 0);
      EXPECT_EQ(e.genomeeditqtnchrom(i, j), 0);
      EXPECT_EQ(e.genomeeditqtnposneg(i, j), 1);
    }
  }
  // An emptied plan hands no edit to the parents' plan.
  vx::core::Settings s;
  s.geneditonoff = true;
  s.nindedited = 3;
  s.ngeneditsperind = 2;
  vx::pedigree::ParentPlan plan(2, 4, 3);
  ed::plan_edits(s, e, plan);
  EXPECT_TRUE(plan.edits().empty());
}

// A run of 2 generations of 3 on 2 chromosomes, with 4 QTN ranked: QTN 3 at site 61 and QTN 1 at
// site 5 of chromosome 1, QTN 2 and 4 on chromosome 2.
struct Hooked {
  vx::core::Settings g;
  vx::core::Population pop;
  vx::core::GenomeLayout layout;
  vx::editing::EditState e;
  Hooked() {
    vxtest::SmallRun({3, 3}).burnin(1).chromosomes(2).randomparents(1).fill(g, pop, layout);
    const std::int64_t id[] = {3, 1, 2, 4}, chrom[] = {1, 1, 2, 2}, site[] = {61, 5, 5, 7};
    for (auto* a : {&e.qtnidsortedbyabsval, &e.qtnidsortedbyabsvalchrom, &e.qtnidsortedbyabsvalrecodedid})
      a->assign(1, 4, 0);
    for (std::int64_t j = 1; j <= 4; ++j) {
      e.qtnidsortedbyabsvalrecodedid(j) = id[j - 1];
      e.qtnidsortedbyabsvalchrom(j) = chrom[j - 1];
      e.qtnidsortedbyabsval(j) = site[j - 1];
    }
  }
};

TEST(Hooks, EditsChangeOnlyTheCopiesAndOnlyTheirSites) {
  Hooked h;
  auto& g = h.g;
  g.geneditonoff = true;
  g.nindedited = 2;
  g.ngeneditsperind = 2;
  h.e.idofgenomeeditinds.assign(1, 2, 0);
  for (auto* a : {&h.e.genomeeditqtnpos, &h.e.genomeeditqtnchrom, &h.e.genomeeditqtnposneg}) a->assign(1, 2, 1, 2, 0);
  h.e.idofgenomeeditinds(1) = 2;
  h.e.genomeeditqtnchrom(1, 1) = 1, h.e.genomeeditqtnpos(1, 1) = 61, h.e.genomeeditqtnposneg(1, 1) = 1;
  h.e.genomeeditqtnchrom(1, 2) = 2, h.e.genomeeditqtnpos(1, 2) = 5, h.e.genomeeditqtnposneg(1, 2) = 0;
  h.e.idofgenomeeditinds(2) = 3;
  h.e.genomeeditqtnchrom(2, 1) = 2, h.e.genomeeditqtnpos(2, 1) = 7, h.e.genomeeditqtnposneg(2, 1) = 0;
  // The plan takes every edit of an edited parent (id 0 edits no one), in the planned order.
  vx::pedigree::ParentPlan plan(2, 4, 3);
  g.nindedited = 3;
  h.e.idofgenomeeditinds.assign(1, 3, 0);
  for (auto* a : {&h.e.genomeeditqtnpos, &h.e.genomeeditqtnchrom, &h.e.genomeeditqtnposneg}) {
    vx::Array2<std::int64_t> two = *a;
    a->assign(1, 3, 1, 2, 0);
    for (std::int64_t k = 1; k <= 2; ++k)
      for (std::int64_t j = 1; j <= 2; ++j) (*a)(k, j) = two(k, j);
  }
  h.e.idofgenomeeditinds(1) = 2;
  h.e.idofgenomeeditinds(2) = 3;
  h.e.genomeeditqtnchrom(3, 1) = 1, h.e.genomeeditqtnpos(3, 1) = 62;
  ed::plan_edits(g, h.e, plan);
  const std::vector<std::array<std::int64_t, 4>> want = {{2, 1, 61, 1}, {2, 2, 5, 0}, {3, 2, 7, 0}, {3, 0, 0, 0}};
  std::vector<std::array<std::int64_t, 4>> got;
  for (const auto& e : plan.edits()) got.push_back({e.parent, e.chrom, e.site, e.posneg});
  EXPECT_EQ(got, want);
  vx::genedrop::Meiosis m;
  ed::hook_chromosome(g, h.pop, h.e, plan, m, 1);
  ASSERT_TRUE(m.edited);
  EXPECT_TRUE(m.edited(2));
  EXPECT_FALSE(m.edited(3));  // its edit lies on chromosome 2
  EXPECT_FALSE(m.homing);     // drive off
  EXPECT_FALSE(m.inherit);
  std::vector<std::int64_t> hap1 = {0, 0, 5}, hap2 = {7, bitof(2), 0};
  m.edit(2, hap1, hap2);
  EXPECT_EQ(hap1, (std::vector<std::int64_t>{0, bitof(1), 5}));
  EXPECT_EQ(hap2, (std::vector<std::int64_t>{7, bitof(2) | bitof(1), 0}));
  ed::hook_chromosome(g, h.pop, h.e, plan, m, 2);
  EXPECT_TRUE(m.edited(2));
  EXPECT_TRUE(m.edited(3));
  std::vector<std::int64_t> a = {bitof(5) | bitof(7)}, b = {bitof(7)};
  m.edit(3, a, b);
  EXPECT_EQ(a[0], bitof(5));
  EXPECT_EQ(b[0], 0);
}

// With drive on, a gamete of a selection generation passes on its parent's marks of the chromosome
// from the haplotype it carries at each QTN; an individual of the burn-in (ids 1..3) takes none.
TEST(Hooks, DriveMarksPassOnWithTheGametesOfTheSelectionGenerations) {
  Hooked h;
  auto& g = h.g;
  g.genedriveonoff = true;
  h.e.genedriveqtnpresence.assign(6, 4);
  auto& marks = h.e.genedriveqtnpresence;
  marks.set(2, 1, 2, true);  // parent 2: a mark on haplotype 2 at QTN 1 (site 5 of chromosome 1)
  marks.set(2, 2, 1, true);  // ...and one at QTN 2, on chromosome 2
  vx::genedrop::Meiosis m;
  ed::hook_chromosome(g, h.pop, h.e, vx::pedigree::ParentPlan(2, 4, 3), m, 1);
  ASSERT_TRUE(m.inherit);
  const std::vector<std::int64_t> none, atfour = {4};
  m.inherit(5, 1, 2, none, 2);    // the gamete copies haplotype 2 throughout
  m.inherit(6, 2, 2, atfour, 2);  // haplotype 2 up to site 4, haplotype 1 from there on
  m.inherit(4, 1, 2, none, 1);    // haplotype 1 throughout
  m.inherit(3, 1, 2, none, 2);    // a burn-in individual
  EXPECT_TRUE(marks.get(5, 1, 1));
  EXPECT_FALSE(marks.get(6, 1, 2));
  EXPECT_FALSE(marks.get(4, 1, 1));
  EXPECT_FALSE(marks.get(3, 1, 1));
  for (std::int64_t id = 3; id <= 6; ++id) EXPECT_FALSE(marks.get(id, 2, 1) || marks.get(id, 2, 2)) << id;
}

TEST(Hooks, HomingFollowsTheMarksOfTheChromosomeFromHaplotypeOneFirst) {
  Hooked h;
  auto& g = h.g;
  g.genedriveonoff = true;
  h.e.genedriveqtnpresence.assign(6, 4);
  auto& marks = h.e.genedriveqtnpresence;
  marks.set(4, 3, 2, true);  // individual 4: drive on haplotype 2 at QTN 3 (site 61)
  marks.set(5, 1, 1, true);  // individual 5: both haplotypes at QTN 1 (site 5): haplotype 1 wins
  marks.set(5, 1, 2, true);
  marks.set(6, 2, 1, true);  // individual 6: QTN 2 lies on chromosome 2
  vx::genedrop::Meiosis m;
  ed::hook_chromosome(g, h.pop, h.e, vx::pedigree::ParentPlan(2, 4, 3), m, 1);
  ASSERT_TRUE(m.homing);
  ASSERT_TRUE(m.inherit);
  EXPECT_FALSE(m.edited);
  vx::Array3<std::int64_t> genome(1, 3, 1, 2, 1, 2, 0);
  genome(1, 2, 2) = bitof(1) | bitof(9);  // individual 4: site 61 is 1 on haplotype 2 only
  genome(1, 1, 1) = bitof(20);
  genome(2, 1, 2) = bitof(5);            // individual 5: site 5 is 0 on haplotype 1, 1 on 2
  genome(3, 1, 2) = bitof(5);            // individual 6: no mark on this chromosome
  const vx::Array3<std::int64_t> before = genome;
  m.homing(4, genome);
  EXPECT_EQ(genome(1, 2, 1), bitof(1));
  EXPECT_EQ(genome(1, 2, 2), bitof(1) | bitof(9));
  EXPECT_EQ(genome(1, 1, 1), bitof(20));
  EXPECT_EQ(genome(2, 1, 1), 0);
  EXPECT_EQ(genome(2, 1, 2), 0);
  for (std::int64_t b = 1; b <= 2; ++b)
    for (std::int64_t hp = 1; hp <= 2; ++hp) EXPECT_EQ(genome(3, b, hp), before(3, b, hp));
  EXPECT_TRUE(marks.get(4, 3, 1));
  EXPECT_TRUE(marks.get(4, 3, 2));
  EXPECT_FALSE(marks.get(6, 2, 2));  // homed with chromosome 2, not now
}

TEST(PresenceReport, WrittenByIdRankAndHaplotypeAndReadBack) {
  Hooked h;
  auto& g = h.g;
  vxtest::WorkDir dir("presence", {"SimulatedData"});
  g.genedriveonoff = true;
  h.e.genedriveqtnpresence.assign(6, 4);
  auto& marks = h.e.genedriveqtnpresence;
  marks.set(5, 1, 2, true);
  marks.set(5, 3, 1, true);
  marks.set(5, 3, 2, true);
  marks.set(2, 4, 1, true);
  ed::write_gene_drive_information(h.pop, h.e, 2);
  const auto got = vxtest::lines(ed::presence_file());
  const std::vector<std::string> want = {
      "        IndividualID        QtnWithGeneDrive        PhaseWithGeneDrive",
      "         2         7         1         4",
      "         5        61         1         3",  // QTN 3 ranks before QTN 1
      "         5        61         2         3",
      "         5         5         2         1",
  };
  EXPECT_EQ(got, want);
  vx::editing::DriveMarks back;
  back.assign(6, 4);
  ASSERT_TRUE(ed::read_gene_drive_information(back, ed::presence_file(), 4));
  for (std::int64_t i = 1; i <= 6; ++i)
    for (std::int64_t q = 1; q <= 4; ++q)
      for (std::int64_t hp = 1; hp <= 2; ++hp)
        EXPECT_EQ(back.get(i, q, hp), i <= 4 && marks.get(i, q, hp)) << i << " " << q << " " << hp;
  // Without drive marks, only the header.
  marks.assign(6, 4);
  ed::write_gene_drive_information(h.pop, h.e, 2);
  EXPECT_EQ(vxtest::lines(ed::presence_file()).size(), 1u);
  EXPECT_FALSE(ed::read_gene_drive_information(back, "SimulatedData/none.txt", 4));
}


// The choice of edits reads the candidates' genotype rows in any free form the reader takes (the
// program's own fixed-width rows, commas, tabs, signs, blank lines between rows) and gets the same
// edits from each; a row of another individual, a genotype outside 0..2 or a short row stops
// naming the file and line in every form. Two chromosomes of 3 QTN, 4 candidates (ids 11..14),
// candidates 3 and 1 edited in that order, 2 edits each; the order of QTN is 4, 1, 6, 2, 5, 3 and
// every aimed allele is 1 (aimed genotype 2).
TEST(Choice, GenotypeRowsInEveryFreeFormGiveTheSameEdits) {
  using Rows = std::vector<std::vector<std::string>>;  // [chromosome][candidate]
  const Rows written = {
      {"                  11 0 1 2", "                  12 2 2 2", "                  13 2 1 0", "                  14 1 1 1"},
      {"                  11 2 0 1", "                  12 0 0 0", "                  13 1 2 2", "                  14 0 0 0"}};
  Rows commas = written, tabs = written, signs = written;
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t p = 0; p < 4; ++p) {
      std::string& r = commas[c][p];
      r = written[c][p].substr(18);
      std::replace(r.begin(), r.end(), ' ', ',');
      tabs[c][p] = "\t" + written[c][p].substr(18);
      std::replace(tabs[c][p].begin(), tabs[c][p].end(), ' ', '\t');
      signs[c][p] = "+" + written[c][p].substr(18) + " / a comment";
    }
  // Candidate 3 (id 13): QTN 4 is 1, 1 is 2 (passed over), 6 is 2 (passed over), 2 is 1: edits 4, 2.
  // Candidate 1 (id 11): QTN 4 is 2 (passed over), 1 is 0, 6 is 1: edits 1, 6.
  const std::vector<std::string> want = {
      "    IdOfGenEditIndiv         GlobalQtnId   ObservedQtnGenotype   AimedQtnGenotype",
      "                  13                   4                   1         2",
      "                  13                   2                   1         2",
      "                  11                   1                   0         2",
      "                  11                   6                   1         2"};
  struct Case {
    const char* name;
    Rows rows;
    bool blanklines;
    std::string stop;  // "" = passes, else a piece of the message
    std::int64_t chrom = 0, line = 0;  // where it stops
  };
  Rows otherid = written, badgenotype = written, shortrow = written, badcomma = commas;
  otherid[1][2] = "                  14 1 2 2";
  badgenotype[0][2] = "                  13 2 3 0";
  shortrow[1][0] = "                  11 2 0";
  badcomma[0][2] = "13,2,-1,0";
  Rows leadingzeros = written, longerid = written;
  leadingzeros[0][2] = "                 013 02 1 0";
  leadingzeros[1][1] = "                 012 0 0 0";
  longerid[1][2] = "                 131 1 2 2";
  const Case cases[] = {
      {"rows as the program writes them", written, false, "", 0, 0},
      {"values separated by commas", commas, false, "", 0, 0},
      {"values separated by tabs", tabs, false, "", 0, 0},
      {"signed ids and a slash ending the record", signs, false, "", 0, 0},
      {"blank lines between rows", written, true, "", 0, 0},
      {"leading zeros in ids and genotypes", leadingzeros, false, "", 0, 0},
      {"an id that begins with the candidate's", longerid, false, "holds individual 131 where candidate 13 belongs", 2, 3},
      {"a row of another individual", otherid, false, "holds individual 14 where candidate 13 belongs", 2, 3},
      {"a genotype of 3", badgenotype, false, "genotype 3 is not 0, 1 or 2", 1, 3},
      {"a negative genotype in a row with commas", badcomma, false, "genotype -1 is not 0, 1 or 2", 1, 3},
      {"a row of an edited candidate too short", shortrow, false, "missing value for QTN genotype", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::WorkDir dir("choice");
    vx::core::Settings g;
    vx::core::GenomeLayout layout;
    vx::core::GlobalSelection sel;
    vx::editing::EditState e;
    g.nchrom = 2;
    layout.ntotqtn = g.nqtn = 6;
    g.qtnmodel = 1;
    g.geneditonoff = true;
    g.nindedited = 2;
    g.ngeneditsperind = 2;
    g.performgeonuserqtnselection = vx::core::Text("no");
    layout.nqtnonthischrom.assign(1, 2, 3);
    sel.ntestindiv = 4;
    sel.endtestindiv = 14;
    sel.indivtobeedited.assign(1, 2, 0);
    sel.indivtobeedited(1) = 3;
    sel.indivtobeedited(2) = 1;
    e.idofgenomeeditinds.assign(1, 2, 0);
    for (auto* a : {&e.genomeeditqtnpos, &e.genomeeditqtnchrom, &e.genomeeditqtnposneg}) a->assign(1, 2, 1, 2, 0);
    std::vector<ed::QtnGain> order;
    for (const std::int64_t j : {4, 1, 6, 2, 5, 3}) {
      ed::QtnGain q;
      q.id = j;
      q.chromosome = (j - 1) / 3 + 1;
      q.snpid = 10 * j;
      q.addeff = 1.0;
      q.favallele = 1;
      order.push_back(q);
    }
    std::filesystem::create_directories(vx::core::files::selection_folder(1));
    for (std::int64_t ch = 1; ch <= 2; ++ch) {
      std::filesystem::create_directories(vx::core::files::chromosome_folder(ch));
      std::string text;
      for (const std::string& r : c.rows[static_cast<std::size_t>(ch - 1)]) text += r + (c.blanklines ? "\n  \n" : "\n");
      std::ofstream(vx::core::files::chromosome_file(ch, "UnrestrictedQtnGenotypeGeneration2.txt"), std::ios::binary) << text;
    }
    if (c.stop.empty()) {
      ed::edit_genome(g, layout, e, sel, 1, 3, order);
      EXPECT_EQ(vxtest::lines(ed::edit_report_file(1)), want);
      EXPECT_EQ(e.idofgenomeeditinds(1), 13);
      EXPECT_EQ(e.genomeeditqtnpos(1, 2), 20);
      EXPECT_EQ(e.genomeeditqtnchrom(2, 2), 2);
    } else {
      vxtest::expect_stop(
          [&] { ed::edit_genome(g, layout, e, sel, 1, 3, order); },
          {.text_contains = {c.stop, "Chromosome" + std::to_string(c.chrom) + "/UnrestrictedQtnGenotypeGeneration2.txt",
                             "line " + std::to_string(c.line)}});
      EXPECT_FALSE(std::filesystem::exists(ed::edit_report_file(1)));
    }
  }
}

// A gamete passes on its parent's drive marks of the chromosome from the haplotype it carries at
// each QTN, switching at its crossovers; the other haplotype's marks and other chromosomes' stay.
TEST(DriveInheritance, MarksFollowTheGameteAlongItsCrossovers) {
  // Four QTN of chromosome 1 at sites 10, 60, 61, 200 and one of chromosome 2.
  vx::Array1<std::int64_t> site(1, 5), chrom(1, 5), id(1, 5);
  const std::int64_t sites[] = {10, 60, 61, 200, 60};
  const std::int64_t chroms[] = {1, 1, 1, 1, 2};
  for (std::int64_t j = 1; j <= 5; ++j) {
    site(j) = sites[j - 1];
    chrom(j) = chroms[j - 1];
    id(j) = j;
  }
  vx::editing::DriveMarks f;
  f.assign(4, 5);
  f.place(site, chrom, id);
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
    ed::define_gene_drive_inheritance(f, 3, 1, 1, 1, loc, c.firstpos);
    for (std::int64_t q = 1; q <= 4; ++q) {
      EXPECT_EQ(f.get(3, q, 1), c.want[q - 1] == 1) << "QTN " << q;
      EXPECT_TRUE(f.get(3, q, 2));
    }
    EXPECT_TRUE(f.get(3, 5, 1));
  }
  // An unknown sire passes on no drive allele.
  for (std::int64_t q = 1; q <= 4; ++q) f.set(4, q, 1, true);
  ed::define_gene_drive_inheritance(f, 4, 1, 0, 1, std::vector<std::int64_t>(10, -99), 1);
  for (std::int64_t q = 1; q <= 4; ++q) EXPECT_FALSE(f.get(4, q, 1));
}

// A doubled haploid carries its sire gamete's marks on both haplotypes: the dam side's marks, of
// every chromosome, give way to the sire side's.
TEST(Hooks, ADoubledHaploidTakesItsSireSidesMarksOnBothHaplotypes) {
  Hooked h;
  auto& g = h.g;
  g.genedriveonoff = true;
  h.e.genedriveqtnpresence.assign(6, 4);
  auto& marks = h.e.genedriveqtnpresence;
  marks.set(5, 1, 1, true);  // sire side: QTN 1
  marks.set(5, 2, 2, true);  // dam side: QTN 2 (chromosome 2)
  marks.set(6, 3, 2, true);  // another individual keeps its marks
  vx::genedrop::Meiosis m;
  ed::hook_chromosome(g, h.pop, h.e, vx::pedigree::ParentPlan(2, 4, 3), m, 1);
  ASSERT_TRUE(m.doubledhaploid);
  m.doubledhaploid(5);
  EXPECT_TRUE(marks.get(5, 1, 1));
  EXPECT_TRUE(marks.get(5, 1, 2));
  EXPECT_FALSE(marks.get(5, 2, 2));
  EXPECT_FALSE(marks.get(5, 2, 1));
  EXPECT_TRUE(marks.get(6, 3, 2));
  m.doubledhaploid(7);  // beyond the marks' individuals: nothing to copy
  g.genedriveonoff = false;
  ed::hook_chromosome(g, h.pop, h.e, vx::pedigree::ParentPlan(2, 4, 3), m, 1);
  EXPECT_FALSE(m.doubledhaploid);
}

}  // namespace

namespace {

// The list of QTN that may be edited: each line one flag, 1 or 0, written as a whole number is, and
// nothing else. A flag of 7, a real (0.5, 1e0), a repeat form or a second value stops naming the
// file, the line and the value; -0 and +1 are the whole numbers 0 and 1; an empty value at the end
// of a line is no value, so "1," is the flag 1, while a line of a comma alone holds none. A blank
// line is no line of the list: in place of a flag it leaves the list a flag short.
TEST(EditList, EachLineIsOneFlagZeroOrOne) {
  struct Case {
    const char* second;  // the second of three lines
    int flag;            // -1: the list stops
    std::string stop = {};
  };
  const Case cases[] = {
      {"1", 1},
      {"0", 0},
      {"-0", 0},
      {"+1", 1},
      {"1,", 1},
      {" 0 \t", 0},
      {"7", -1, "UserSelectedQtnToBeEdited.txt, line 2: the flag of QTN 2 is 7"},
      {"0.5", -1, "UserSelectedQtnToBeEdited.txt, line 2: value 1, '0.5', is not a whole number"},
      {"1e0", -1, "UserSelectedQtnToBeEdited.txt, line 2: value 1, '1e0', is not a whole number"},
      {"2*1", -1, "UserSelectedQtnToBeEdited.txt, line 2: value 1, '2*1' is written in the repeat form r*v"},
      {"1 0", -1, "UserSelectedQtnToBeEdited.txt, line 2: the line holds 2 values ('1 0'); each line of the file holds "
                  "1 value: the flag of one QTN, 1 (it may be edited) or 0 (it may not)"},
      {"1,0", -1, "UserSelectedQtnToBeEdited.txt, line 2: the line holds 2 values ('1,0')"},
      {",", -1, "UserSelectedQtnToBeEdited.txt, line 2: the line holds no value (',')"},
      {"yes", -1, "UserSelectedQtnToBeEdited.txt, line 2: value 1, 'yes', is not a whole number"},
      {"", -1, "UserSelectedQtnToBeEdited.txt holds 2 lines of the flag of one QTN, 1 (it may be edited) or 0 (it may "
               "not); it must hold one flag (1: may be edited, 0: not) for each of the 3 QTN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.second + "'");
    vxtest::WorkDir dir("editlist");
    vxtest::write_text("UserSelectedQtnToBeEdited.txt", std::string("1\n") + c.second + "\n0\n");
    if (c.flag < 0) {
      vxtest::expect_stop([] { ed::read_user_qtn_flags(3); }, {.kind = vx::StopKind::Error, .text_contains = {c.stop}});
      continue;
    }
    const std::vector<char> allowed = ed::read_user_qtn_flags(3);
    ASSERT_EQ(allowed.size(), 4u);
    EXPECT_EQ(allowed[1], 1);
    EXPECT_EQ(allowed[2], c.flag);
    EXPECT_EQ(allowed[3], 0);
  }
  // A blank line between the flags is passed over.
  vxtest::WorkDir dir("editlist");
  vxtest::write_text("UserSelectedQtnToBeEdited.txt", "1\n\n \n0\n1\n\n");
  EXPECT_EQ(ed::read_user_qtn_flags(3), (std::vector<char>{1, 1, 0, 1}));
}

}  // namespace
