// The burn-in pedigree end to end: internal random mating for animals and plants, continued runs,
// and the user's burn-in pedigree file. Every check reads the written files back independently.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "common/stop.hpp"
#include "fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"
#include "vexmoor/run/readinparameters.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

using namespace pedtest;
using vx::pedigree::pedigree_reader_maker;

namespace {

using BurnIn = InTempDir;

// Rows and genders are looked up by the global ids the files hold, which are signed like the ids
// of the program itself.
std::size_t ix(std::int64_t i) { return static_cast<std::size_t>(i); }

std::string runcaptured(vx::core::Run& run) {
  testing::internal::CaptureStdout();
  try {
    pedigree_reader_maker(run);
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

// Offspring per parent, sorted from most to fewest.
std::vector<std::int64_t> offspringcounts(const std::vector<Row>& rows, std::int64_t first, std::int64_t last,
                                          bool sires) {
  std::map<std::int64_t, std::int64_t> n;
  for (auto id = first; id <= last; ++id) ++n[sires ? rows[ix(id - 1)].sire : rows[ix(id - 1)].dam];
  std::vector<std::int64_t> out;
  for (const auto& [parent, k] : n) out.push_back(k);
  std::sort(out.rbegin(), out.rend());
  return out;
}

// Animals: every individual of a burn-in generation has a male sire and a female dam from the
// previous generation, the numbers of distinct sires and dams are those asked for, and they share
// the offspring as evenly as the mating vector does. Genders are half and half in every
// generation, and the selection generation gets no parents yet.
TEST_F(BurnIn, InternalAnimals) {
  Scheme s;
  s.sizes = {20, 20, 20, 20};
  s.ngen = 3;
  s.sires = {3, 3, 3};
  s.dams = {8, 8, 8};
  auto run = makerun(s);
  EXPECT_EQ(runcaptured(run), " \n");
  EXPECT_FALSE(run.global.ped.allocated());

  const auto rows = pedigreerows();
  const auto sex = genders();
  ASSERT_EQ(rows.size(), 80u);
  ASSERT_EQ(sex.size(), 81u);
  for (std::int64_t id = 1; id <= 20; ++id) {
    EXPECT_EQ(rows[ix(id - 1)].sire, 0);
    EXPECT_EQ(rows[ix(id - 1)].dam, 0);
  }
  for (std::int64_t gen = 2; gen <= 3; ++gen) {
    const std::int64_t first = 20 * (gen - 1) + 1, last = 20 * gen;
    for (auto id = first; id <= last; ++id) {
      const Row& r = rows[ix(id - 1)];
      EXPECT_EQ(r.gen, gen);
      EXPECT_TRUE(r.sire >= first - 20 && r.sire < first) << id;
      EXPECT_TRUE(r.dam >= first - 20 && r.dam < first) << id;
      EXPECT_EQ(sex[ix(r.sire)], 1) << id;
      EXPECT_EQ(sex[ix(r.dam)], 2) << id;
    }
    EXPECT_EQ(offspringcounts(rows, first, last, true), (std::vector<std::int64_t>{7, 7, 6}));
    EXPECT_EQ(offspringcounts(rows, first, last, false), (std::vector<std::int64_t>{3, 3, 3, 3, 2, 2, 2, 2}));
  }
  for (std::int64_t id = 61; id <= 80; ++id) EXPECT_EQ(rows[ix(id - 1)].sire + rows[ix(id - 1)].dam, 0);
  const auto sizes = lines("SimulatedData/NbOfIndivInEachGen.txt");
  ASSERT_EQ(sizes.size(), 5u);
  for (std::int64_t gen = 1; gen <= 4; ++gen) {
    EXPECT_EQ(std::count(sex.begin() + 20 * (gen - 1) + 1, sex.begin() + 20 * gen + 1, 1), 10);
    EXPECT_EQ(field(sizes[ix(gen)], 24, 20), 10);
    EXPECT_EQ(field(sizes[ix(gen)], 44, 20), 10);
  }
}

TEST_F(BurnIn, SameSeedSameFiles) {
  Scheme s;
  s.sizes = {15, 12, 9};
  s.ngen = 3;
  s.sires = {2, 3};
  s.dams = {5, 4};
  std::map<std::int64_t, std::vector<std::string>> files;
  for (const std::int64_t seed : {-99, -99, -100}) {
    auto run = makerun(s);
    run.rng.idum = seed;
    runcaptured(run);
    files[seed].push_back(bytes("SimulatedData/Pedigree.txt") + bytes("SimulatedData/Gender.txt") +
                          bytes("SimulatedData/NbOfIndivInEachGen.txt"));
  }
  EXPECT_EQ(files[-99][0], files[-99][1]);
  EXPECT_NE(files[-99][0], files[-100][0]);
}

// Plant schemes: selfing copies the sire into the dam; crossing at random never selfs; male and
// female parents come from their genders, except in a doubled-haploid generation, whose dam is
// its sire.
TEST_F(BurnIn, PlantSchemes) {
  struct Case {
    const char* name;
    Scheme s;
    std::function<void(const std::vector<Row>&, const std::vector<std::int64_t>&, std::int64_t)> check;
  };
  auto plants = [] {
    Scheme s;
    s.sizes = {10, 10, 10, 10};
    s.ngen = 4;
    s.plants = true;
    return s;
  };
  std::vector<Case> cases;
  cases.push_back({"selfing", plants(), [](const auto& rows, const auto&, std::int64_t gen) {
                     std::set<std::int64_t> sires;
                     for (std::int64_t id = 10 * gen - 9; id <= 10 * gen; ++id) {
                       EXPECT_EQ(rows[ix(id - 1)].dam, rows[ix(id - 1)].sire);
                       sires.insert(rows[ix(id - 1)].sire);
                     }
                     EXPECT_EQ(sires.size(), 4u);
                   }});
  cases.back().s.selfed = {4, 4, 4};
  cases.push_back({"crossing at random", plants(), [](const auto& rows, const auto&, std::int64_t gen) {
                     std::set<std::int64_t> parents;
                     for (std::int64_t id = 10 * gen - 9; id <= 10 * gen; ++id) {
                       EXPECT_NE(rows[ix(id - 1)].dam, rows[ix(id - 1)].sire);
                       parents.insert(rows[ix(id - 1)].sire);
                       parents.insert(rows[ix(id - 1)].dam);
                     }
                     EXPECT_EQ(parents.size(), 3u);
                   }});
  cases.back().s.rand = {3, 3, 3};
  cases.push_back({"doubled haploids in generation 3", plants(),
                   [](const auto& rows, const auto& sex, std::int64_t gen) {
                     std::set<std::int64_t> dams;
                     for (std::int64_t id = 10 * gen - 9; id <= 10 * gen; ++id) {
                       const Row& r = rows[ix(id - 1)];
                       EXPECT_EQ(sex[ix(r.sire)], 1);
                       if (gen == 3) {
                         EXPECT_EQ(r.dam, r.sire);
                       } else {
                         EXPECT_EQ(sex[ix(r.dam)], 2);
                         dams.insert(r.dam);
                       }
                     }
                     if (gen != 3) {
                       EXPECT_EQ(dams.size(), 3u);
                     }
                   }});
  cases.back().s.sires = {2, 2, 2};
  cases.back().s.dams = {3, 3, 3};
  cases.back().s.dhgens = {3};
  // Crossing at random elsewhere, a doubled-haploid generation's dam is its sire too: its genome
  // is one gamete of the sire, doubled.
  cases.push_back({"doubled haploids in generation 3 among parents regardless of gender", plants(),
                   [](const auto& rows, const auto&, std::int64_t gen) {
                     for (std::int64_t id = 10 * gen - 9; id <= 10 * gen; ++id)
                       EXPECT_EQ(rows[ix(id - 1)].dam == rows[ix(id - 1)].sire, gen == 3) << id;
                   }});
  cases.back().s.rand = {3, 3, 3};
  cases.back().s.gendermatters = "no";
  cases.back().s.dhgens = {3};
  cases.push_back({"doubled haploids in generation 2 from selfed parents", plants(),
                   [](const auto& rows, const auto&, std::int64_t gen) {
                     for (std::int64_t id = 10 * gen - 9; id <= 10 * gen; ++id)
                       EXPECT_EQ(rows[ix(id - 1)].dam, rows[ix(id - 1)].sire) << id;
                   }});
  cases.back().s.selfed = {4, 4, 4};
  cases.back().s.dhgens = {2};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = makerun(c.s);
    runcaptured(run);
    const auto rows = pedigreerows();
    const auto sex = genders();
    ASSERT_EQ(rows.size(), 40u);
    for (std::int64_t gen = 2; gen <= 4; ++gen) {
      for (std::int64_t id = 10 * gen - 9; id <= 10 * gen; ++id) {
        EXPECT_TRUE(rows[ix(id - 1)].sire > 10 * (gen - 2) && rows[ix(id - 1)].sire <= 10 * (gen - 1));
        EXPECT_TRUE(rows[ix(id - 1)].dam > 10 * (gen - 2) && rows[ix(id - 1)].dam <= 10 * (gen - 1));
      }
      c.check(rows, sex, gen);
    }
  }
}

Scheme sixbysix() {
  Scheme s;
  s.sizes = {6, 6, 6, 6, 6};
  s.ngen = 5;
  s.sires = {2, 2, 2, 2};
  s.dams = {3, 3, 3, 3};
  return s;
}

std::string firstlines(const std::string& text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n; ++k) pos = text.find('\n', pos) + 1;
  return text.substr(0, pos);
}

// A run continued from generation 3 after a run of 1..5 keeps the earlier generations' lines byte
// for byte, draws the parents of generation 3 from the genders the earlier run gave generation 2,
// and leaves each file ending with the rows of generation 4.
TEST_F(BurnIn, ContinuedRunKeepsEarlierLinesAndCutsTheRest) {
  auto first = makerun(sixbysix());
  runcaptured(first);
  const std::string ped0 = bytes("SimulatedData/Pedigree.txt");
  const std::string gender0 = bytes("SimulatedData/Gender.txt");
  const std::string sizes0 = bytes("SimulatedData/NbOfIndivInEachGen.txt");
  const auto sex0 = genders();

  auto again = makerun(sixbysix());
  again.global.specstartgen = 3;
  again.global.specendgen = 4;
  again.rng.idum = -31337;
  runcaptured(again);

  const std::string ped1 = bytes("SimulatedData/Pedigree.txt");
  const std::string gender1 = bytes("SimulatedData/Gender.txt");
  const std::string sizes1 = bytes("SimulatedData/NbOfIndivInEachGen.txt");
  EXPECT_EQ(firstlines(ped1, 13), firstlines(ped0, 13));
  EXPECT_EQ(firstlines(gender1, 13), firstlines(gender0, 13));
  EXPECT_EQ(firstlines(sizes1, 3), firstlines(sizes0, 3));
  EXPECT_EQ(lines("SimulatedData/Pedigree.txt").size(), 25u);
  EXPECT_EQ(lines("SimulatedData/Gender.txt").size(), 25u);
  const auto sizes = lines("SimulatedData/NbOfIndivInEachGen.txt");
  ASSERT_EQ(sizes.size(), 5u);
  EXPECT_EQ(field(sizes[4], 0, 4), 4);

  const auto rows = pedigreerows();
  const auto sex = genders();
  for (std::int64_t id = 13; id <= 24; ++id) {
    EXPECT_EQ(field(lines("SimulatedData/Gender.txt")[ix(id)], 20, 20), id);
    EXPECT_EQ(rows[ix(id - 1)].id, id);
  }
  for (std::int64_t id = 13; id <= 18; ++id) {
    const Row& r = rows[ix(id - 1)];
    EXPECT_TRUE(r.sire >= 7 && r.sire <= 12);
    EXPECT_EQ(sex0[ix(r.sire)], 1);
    EXPECT_EQ(sex0[ix(r.dam)], 2);
  }
}

// The parent-number checks of a continued run use the male count that the earlier run wrote for
// the generation before the window.
TEST_F(BurnIn, ContinuedRunChecksTheEarlierGenerationsCounts) {
  auto first = makerun(sixbysix());
  runcaptured(first);
  const std::string ped0 = bytes("SimulatedData/Pedigree.txt");
  Scheme s = sixbysix();
  s.sires = {2, 4, 2, 2};
  auto again = makerun(s);
  again.global.specstartgen = 3;
  const auto e = vxtest::expect_stop([&] { runcaptured(again); }, {.code = 110023});
  EXPECT_EQ(e.text(), "ERROR: Not enough sires for generation    2\n VexmoorSpec.txt: NumberOfSiresInEachGeneration gives 4 "
                      "sires for generation 2, but generation 2 of 6 individuals holds 3 males (half of it, the odd one "
                      "female): give at most 3\n");
  EXPECT_EQ(bytes("SimulatedData/Pedigree.txt"), ped0);
}

// An earlier generation whose size in the file differs from the specification stops the run with
// 110014 and leaves the three files as they were; a missing earlier file is named and not created.
TEST_F(BurnIn, ContinuedRunRefusesChangedSizesAndMissingFiles) {
  auto first = makerun(sixbysix());
  runcaptured(first);
  const std::string all0 = bytes("SimulatedData/Pedigree.txt") + bytes("SimulatedData/Gender.txt") +
                           bytes("SimulatedData/NbOfIndivInEachGen.txt");
  Scheme s = sixbysix();
  s.sizes[1] = 7;
  auto changed = makerun(s);
  changed.global.specstartgen = 4;
  const auto e = vxtest::expect_stop([&] { runcaptured(changed); }, {.code = 110014});
  EXPECT_EQ(e.text(), "ERROR: The number of individuals in generation   2\n must be reset to its initial value\n");
  EXPECT_EQ(bytes("SimulatedData/Pedigree.txt") + bytes("SimulatedData/Gender.txt") +
                bytes("SimulatedData/NbOfIndivInEachGen.txt"),
            all0);

  fs::remove("SimulatedData/Gender.txt");
  auto missing = makerun(sixbysix());
  missing.global.specstartgen = 2;
  vxtest::expect_stop([&] { runcaptured(missing); }, {.text_contains = {"Gender.txt"}});
  EXPECT_FALSE(fs::exists("SimulatedData/Gender.txt"));
}

struct Expect {
  std::int64_t old, id, sire, dam;
};

// The user's burn-in pedigree: rows take the global ids in file order, parents are found by the id
// they have in the file (0 is unknown; an id given twice, and a parent that is no individual of an
// earlier line, stop the run, below), blank lines are passed over, the remaining individuals are
// founders, and every individual has a gender that the reader loads.
TEST_F(BurnIn, ImportedPedigree) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<Expect> want;
  };
  const Case cases[] = {
      {"rows, an unknown parent and founders after the file",
       "10 0 0\n\n11,0,0\n12 10 11\n   \n13 0 11\n14 0 0,\n",
       {{10, 1, 0, 0}, {11, 2, 0, 0}, {12, 3, 1, 2}, {13, 4, 0, 2}, {14, 5, 0, 0}, {6, 6, 0, 0}, {7, 7, 0, 0},
        {8, 8, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text("burnin.ped", c.file);
    Scheme s;
    s.sizes = {8};
    s.ngen = 1;
    s.pedigreestatus = "burnin.ped";
    auto run = makerun(s);
    EXPECT_EQ(runcaptured(run), "  Pedigree imported for generation   1\n \n");
    const auto rows = pedigreerows();
    ASSERT_EQ(rows.size(), 8u);
    for (const Expect& w : c.want) {
      const Row& r = rows[ix(w.id - 1)];
      EXPECT_EQ(r.gen, 1);
      EXPECT_EQ(r.old, w.old) << w.id;
      EXPECT_EQ(r.id, w.id);
      EXPECT_EQ(r.sire, w.sire) << w.id;
      EXPECT_EQ(r.dam, w.dam) << w.id;
    }
    const auto sex = genders();
    EXPECT_EQ(std::count(sex.begin() + 1, sex.end(), 1), 4);
    auto back = makerecords(s);
    vx::pedigree::read_pedigree_gender(back.settings, back.pop);
    for (std::int64_t id = 1; id <= 8; ++id) EXPECT_EQ(back.pop.globalgender(id), sex[ix(id)]);
  }
}

// Burn-in generations after the first take their parents by random mating whatever the file says;
// a continued run finds parents among the earlier generations by the ids the file gave them, and a
// selection generation keeps the imported parents.
TEST_F(BurnIn, ImportedPedigreeAcrossGenerationsAndRuns) {
  write_text("burnin.ped", "101 0 0\n102 0 0\n103 0 0\n104 0 0\n105 101 102\n106 101 102\n107 101 102\n108 101 102\n");
  Scheme s;
  s.sizes = {4, 4};
  s.ngen = 2;
  s.sires = {1};
  s.dams = {2};
  s.pedigreestatus = "burnin.ped";
  auto run = makerun(s);
  runcaptured(run);
  auto rows = pedigreerows();
  auto sex = genders();
  std::set<std::int64_t> sires;
  for (std::int64_t id = 5; id <= 8; ++id) {
    EXPECT_EQ(rows[ix(id - 1)].old, 100 + id);
    EXPECT_EQ(sex[ix(rows[ix(id - 1)].sire)], 1);
    EXPECT_EQ(sex[ix(rows[ix(id - 1)].dam)], 2);
    sires.insert(rows[ix(id - 1)].sire);
  }
  EXPECT_EQ(sires.size(), 1u);

  // Generation 2 of this run is a selection generation, imported in a run continued from it.
  write_text("burnin.ped", "201 101 103\n202 104 0\n203 0 0\n");
  s.ngen = 1;
  auto cont = makerun(s);
  cont.global.specstartgen = 2;
  EXPECT_EQ(runcaptured(cont), "  Pedigree imported for generation   2\n \n");
  rows = pedigreerows();
  ASSERT_EQ(rows.size(), 8u);
  const Expect want[] = {{201, 5, 1, 3}, {202, 6, 4, 0}, {203, 7, 0, 0}, {8, 8, 0, 0}};
  for (const Expect& w : want) {
    const Row& r = rows[ix(w.id - 1)];
    EXPECT_EQ(r.gen, 2);
    EXPECT_EQ(r.old, w.old);
    EXPECT_EQ(r.sire, w.sire);
    EXPECT_EQ(r.dam, w.dam);
  }
}

// Random mating replaces the parents the file gives its rows of burn-in generations from 2 on, and
// says how many and in which generations: in a continued run the rows start with the window.
TEST_F(BurnIn, ImportedPedigreeSaysWhatRandomMatingReplaced) {
  auto first = makerun(sixbysix());
  runcaptured(first);
  write_text("burnin.ped", "1 0 0\n2 0 0\n3 1 2\n4 1 2\n5 1 2\n6 1 2\n7 3 4\n");
  Scheme s = sixbysix();
  s.pedigreestatus = "burnin.ped";
  auto cont = makerun(s);
  cont.global.specstartgen = 3;
  EXPECT_EQ(runcaptured(cont),
            "  Pedigree imported for generation   3\n"
            " NOTE: burn-in generations from 2 on take their parents by random mating, which replaced the 7 parent "
            "pairs that burnin.ped gives generations 3 to 4\n \n");
  const auto rows = pedigreerows();
  for (std::int64_t id = 13; id <= 19; ++id) EXPECT_EQ(rows[ix(id - 1)].old, id - 12);
  for (std::int64_t id = 13; id <= 24; ++id) {
    const std::int64_t gen = (id - 1) / 6 + 1;
    EXPECT_TRUE(rows[ix(id - 1)].sire > 6 * (gen - 2) && rows[ix(id - 1)].sire <= 6 * (gen - 1)) << id;
  }
}

// A burn-in pedigree file that cannot be used stops the run before any file is written, naming the
// file and line, or the generation and gender whose parents cannot be drawn.
TEST_F(BurnIn, ImportedPedigreeErrors) {
  struct Case {
    const char* name;
    std::string file;  // empty: no file
    std::vector<std::int64_t> dams;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a value that is not an integer", "1 0 0\n2 x 1\n", {2}, {"burnin.ped", "line 2", "sire"}},
      {"a row with two values", "1 0 0\n\n2 1\n", {2}, {"burnin.ped", "line 3", "dam"}},
      // A fourth column may be one the user meant to be read (a generation, a gender).
      {"a row with four values", "1 0 0\n2 1 0 9\n", {2},
       {"burnin.ped, line 2: the line holds 4 values ('2 1 0 9'); each line of the file holds 3 values"}},
      {"more rows than individuals", "1 0 0\n2 0 0\n3 0 0\n\n4 0 0\n5 0 0\n6 0 0\n7 0 0\n8 0 0\n9 0 0\n",
       {2},
       {"burnin.ped", "line 10", "more individuals than the 8"}},
      {"a missing file", "", {2}, {"burnin.ped"}},
      {"no row", "\n \n\t\n", {2}, {"burnin.ped, named by Pedigreestatus", "holds no individual"}},
      // A parent the file does not hold before its offspring would be written as unknown.
      {"a sire listed after its offspring", "1 0 0\n2 3 0\n3 0 0\n", {2},
       {"burnin.ped, line 2: the sire 3 of individual 2 is no individual of the lines before it"}},
      {"a dam that is no individual", "1 0 0\n2 1 7\n", {2},
       {"burnin.ped, line 2: the dam 7 of individual 2 is no individual of the lines before it"}},
      // A parent named by it would be either individual.
      {"an id given twice", "1 0 0\n2 0 0\n3 0 0\n20 0 0\n5 0 0\n6 0 0\n20 0 0\n8 20 0\n", {2},
       {"burnin.ped, line 7: individual 20 is given a second time (line 4 gives it first): a parent named 20 could be "
        "either; give each individual one line and an id of its own"}},
      {"an id given twice, apart and after blank lines", "7 0 0\n\n8 7 0\n \n7 8 0\n", {2},
       {"burnin.ped, line 5: individual 7 is given a second time (line 1 gives it first)"}},
      {"no dams to draw, which the checks of an internal pedigree would have refused", "1 0 0\n", {0},
       {"generation 2", "dams"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("burnin.ped");
    if (!c.file.empty()) write_text("burnin.ped", c.file);
    Scheme s;
    s.sizes = {4, 4};
    s.ngen = 2;
    s.sires = {1};
    s.dams = c.dams;
    s.pedigreestatus = "burnin.ped";
    auto run = makerun(s);
    const auto e = vxtest::expect_stop([&] { runcaptured(run); }, {.text_contains = c.want});
    EXPECT_EQ(e.exit_status(), 1);
    EXPECT_FALSE(fs::exists("SimulatedData/Pedigree.txt"));
    EXPECT_FALSE(fs::exists("SimulatedData/Gender.txt"));
    if (c.file.empty()) {
      EXPECT_FALSE(fs::exists("burnin.ped"));
    }
  }
}

// The example specification, read by the specification reader: 4 generations of 300 animals with
// 20 sires and 150 dams each.
TEST_F(BurnIn, ExampleSpecification) {
  vx::core::Run run;
  testing::internal::CaptureStdout();
  vx::run::read_in_parameters(run.global, fs::path(VX_SOURCE_DIR) / "examples" / "basic");
  testing::internal::GetCapturedStdout();
  run.rng.idum = -1;
  runcaptured(run);

  const auto rows = pedigreerows();
  const auto sex = genders();
  ASSERT_EQ(rows.size(), 1200u);
  for (std::int64_t gen = 2; gen <= 4; ++gen) {
    std::set<std::int64_t> sires, dams;
    for (std::int64_t id = 300 * gen - 299; id <= 300 * gen; ++id) {
      const Row& r = rows[ix(id - 1)];
      EXPECT_EQ(sex[ix(r.sire)], 1);
      EXPECT_EQ(sex[ix(r.dam)], 2);
      EXPECT_TRUE(r.sire > 300 * (gen - 2) && r.dam > 300 * (gen - 2) && r.sire <= 300 * (gen - 1) &&
                  r.dam <= 300 * (gen - 1));
      sires.insert(r.sire);
      dams.insert(r.dam);
    }
    EXPECT_EQ(sires.size(), 20u);
    EXPECT_EQ(dams.size(), 150u);
  }
  vx::pedigree::read_pedigree_gender(run.global, run.global);
  for (std::int64_t gen = 1; gen <= 4; ++gen) {
    EXPECT_EQ(run.global.nmalinthisgen(gen), 150);
    EXPECT_EQ(run.global.cumindivnbtogen(gen), 300 * gen);
  }
  for (std::int64_t id = 1; id <= 1200; ++id) {
    ASSERT_EQ(run.global.ped(id).newsire, rows[ix(id - 1)].sire);
    ASSERT_EQ(run.global.globalgender(id), sex[ix(id)]);
  }
}

}  // namespace
