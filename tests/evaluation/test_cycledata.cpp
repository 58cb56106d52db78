// The data files of a selection cycle's trait: which files the folder holds for each selection
// method, the candidates' rows, the training phenotypes each phenotyping strategy keeps, the
// recombination-trait files and crossover data, the folder's renewal, and the reading of the
// whole-run tables (once per individual; a missing or short table stops before any file is made).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tests/evaluation/cyclefixture.hpp"
#include "tests/support/expect_stop.hpp"

namespace {

namespace fs = std::filesystem;
using cycletest::CycleRun;
using cycletest::fixed;
using cycletest::ids;
using cycletest::integer;
using cycletest::tabled;

std::set<std::string> filesin(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// The rows "id, value" of ids first..last, formatted by the C library.
std::vector<std::string> rows(std::int64_t first, std::int64_t last, double (*value)(std::int64_t)) {
  std::vector<std::string> out;
  for (std::int64_t id = first; id <= last; ++id) out.push_back(integer(id, 20) + fixed(value(id), 20, 10));
  return out;
}

TEST(CycleData, FilesOfTheFolderByMethod) {
  struct Case {
    const char* name;
    std::int64_t ntraits;
    vx::core::SelectionMethod method;
    vx::core::SelectionValues values;
    bool recomb;
    std::set<std::string> files;
  };
  using M = vx::core::SelectionMethod;
  using V = vx::core::SelectionValues;
  const Case cases[] = {
      {"true breeding values", 1, M::GenomicOrTrueValues, V::TrueValues, false, {"SelectionTbvTest.txt"}},
      {"phenotypes", 1, M::Phenotypes, V::Phenotypes, false, {"SelectionTbvTest.txt", "SelectionPhenTest.txt"}},
      {"genomic prediction: the pedigree file is there", 1, M::GenomicOrTrueValues, V::EstimatedValues, false,
       {"SelectionTbvTest.txt", "SelectionPhenTrain.txt", "PedigreeBlupTrain1.txt"}},
      {"three traits, each with its number", 3, M::GenomicOrTrueValues, V::EstimatedValues, false,
       {"SelectionTbvTestTrait1.txt", "SelectionPhenTrainTrait1.txt", "PedigreeBlupTrain1.txt",
        "SelectionTbvTestTrait2.txt", "SelectionPhenTrainTrait2.txt", "PedigreeBlupTrain2.txt",
        "SelectionTbvTestTrait3.txt", "SelectionPhenTrainTrait3.txt", "PedigreeBlupTrain3.txt"}},
      {"recombination trait on true values", 1, M::GenomicOrTrueValues, V::TrueValues, true,
       {"SelectionTbvTest.txt", "SelectionTbvRecombZTesting.txt"}},
      {"recombination trait on estimated values", 1, M::GenomicOrTrueValues, V::EstimatedValues, true,
       {"SelectionTbvTest.txt", "SelectionTbvRecombZTesting.txt", "SelectionPhenTrain.txt", "PedigreeBlupTrain1.txt",
        "SelectionPhenRecombTrain.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CycleRun cyc(c.ntraits, c.recomb);
    cyc.run.settings.selectionmethod = c.method;
    cyc.run.settings.selectionvalues = c.values;
    cyc.setup();
    for (std::int64_t t = 1; t <= c.ntraits; ++t) cyc.datafiles(t);
    EXPECT_EQ(filesin(cyc.folder()), c.files);
    if (c.values == V::EstimatedValues) {
      EXPECT_EQ(fs::file_size(cyc.folder() / "PedigreeBlupTrain1.txt"), 0u);
    }
  }
}

TEST(CycleData, CandidateRowsHoldTheTablesValues) {
  CycleRun cyc(2, true);
  cyc.run.settings.selectionmethod = vx::core::SelectionMethod::Phenotypes;
  cyc.run.settings.selectionvalues = vx::core::SelectionValues::Phenotypes;
  cyc.setup();
  cyc.datafiles(1);
  cyc.datafiles(2);
  const auto tbv2 = [](std::int64_t id) { return cycletest::tbvof(id, 2, 2); };
  const auto tpv2 = [](std::int64_t id) { return cycletest::tpvof(id, 2, 2); };
  EXPECT_EQ(vxtest::lines(cyc.folder() / "SelectionTbvTestTrait2.txt"), rows(5, 8, +tbv2));
  EXPECT_EQ(vxtest::lines(cyc.folder() / "SelectionPhenTestTrait2.txt"), rows(5, 8, +tpv2));
  EXPECT_EQ(vxtest::lines(cyc.folder() / "SelectionTbvRecombZTesting.txt"), rows(5, 8, &cycletest::recombzof));
  // Later steps of the cycle see the values at the tables' precision; later individuals are
  // untouched.
  const auto& pop = cyc.run.pop;
  for (std::int64_t id = 1; id <= 8; ++id) {
    EXPECT_EQ(pop.tbv(id, 1, 2), tabled(cycletest::tbvof(id, 1, 2)));
    EXPECT_EQ(pop.tdv(id, 2, 1), tabled(cycletest::tdvof(id, 2, 1)));
    EXPECT_EQ(pop.tpv(id, 2, 2), tabled(cycletest::tpvof(id, 2, 2)));
  }
  EXPECT_EQ(pop.tbv(9, 2, 1), 1000.0);
}

// With the recombination trait on, so that both training files show: a strategy keeps or drops an
// individual's two phenotypes together, and individual 2, whose trait phenotype is -99.0, keeps
// only the recombination phenotype.
TEST(CycleData, TrainingRowsByPhenotypingStrategy) {
  struct Case {
    const char* name;
    std::int64_t strategy;
    std::vector<std::int64_t> listed;  // SpecifiedIndiv
    std::vector<std::int64_t> kept;    // empty for RandomPhenotypes, worked out below
    std::int64_t cycle = 1;
    std::int64_t poolgen = 1;          // RandomPhenotypes: the pool is this generation
  };
  const Case cases[] = {
      {"all phenotypes", 1, {}, {1, 2, 3, 4, 5, 6, 7, 8}},
      // With the recombination trait the window ends a generation before the candidates.
      {"all males", 4, {}, {1, 3}},
      {"listed ids, in ascending order", 6, {7, 3}, {3, 7}},
      {"random phenotypes", 5, {}, {}},
      {"random phenotypes from a pool after id 1", 5, {}, {}, 2, 2},
      {"external solutions: an empty window", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CycleRun cyc(1, true);
    cyc.writetables(12);
    auto& g = cyc.run.settings;
    g.selphenstrat = c.strategy;
    g.firsttraingenrp = c.poolgen;
    g.lasttraingenrp = c.poolgen;
    g.ntrainindiv = 3;
    std::string list;
    for (std::int64_t id : c.listed) list += std::to_string(id) + "\n";
    cyc.dir.write("TrainIndiv.txt", list);
    cyc.setup(c.cycle);

    std::vector<std::int64_t> kept = c.kept;
    vx::core::Ran1 before = cyc.run.rng;
    if (c.strategy == 5) {
      // The pool is the 4 ids of generation poolgen; the first three positions of a permutation
      // drawn from the same stream keep their phenotypes.
      vx::core::Ran1 copy = before;
      std::vector<std::int64_t> order(4);
      copy.randomorder(order);
      std::set<std::int64_t> drawn;
      for (std::size_t k = 0; k < 3; ++k) drawn.insert(4 * (c.poolgen - 1) + order[k]);
      kept.assign(drawn.begin(), drawn.end());
    }
    std::vector<std::int64_t> phenotyped;
    for (std::int64_t id : kept)
      if (id != 2) phenotyped.push_back(id);

    cyc.datafiles(1, c.cycle);
    const fs::path folder = cyc.folder(c.cycle);
    EXPECT_EQ(ids(folder / "SelectionPhenTrain.txt"), phenotyped);
    EXPECT_EQ(ids(folder / "SelectionPhenRecombTrain.txt"), kept);
    EXPECT_EQ(cyc.run.sel.ntrainphenotyped, static_cast<std::int64_t>(phenotyped.size()));

    // Only RandomPhenotypes draws: exactly ntrainindivmax - 1 = 3 uniforms.
    if (c.strategy == 5)
      for (int k = 0; k < 3; ++k) before.ran1();
    EXPECT_EQ(cyc.run.rng.idum, before.idum);
    EXPECT_EQ(cyc.run.rng.ran1(), before.ran1());
  }
}

TEST(CycleData, RandomPhenotypesDrawNothingWithoutTraining) {
  CycleRun cyc;
  auto& g = cyc.run.settings;
  g.selectionvalues = vx::core::SelectionValues::TrueValues;
  g.selphenstrat = 5;
  g.firsttraingenrp = 1;
  g.lasttraingenrp = 2;
  g.ntrainindiv = 5;
  cyc.setup();
  const vx::core::Ran1 before = cyc.run.rng;
  cyc.datafiles(1);
  EXPECT_EQ(cyc.run.rng.idum, before.idum);
  EXPECT_FALSE(fs::exists(cyc.folder() / "SelectionPhenTrain.txt"));
}

TEST(CycleData, NoTrainingPhenotypeAfterTheLastCandidate) {
  CycleRun cyc;
  cyc.writetables(12);
  cyc.setup();
  auto& sel = cyc.run.sel;
  // A window reaching into the generation not yet evaluated.
  sel.endtrainindiv = 12;
  cyc.datafiles(1);
  EXPECT_EQ(ids(cyc.folder() / "SelectionPhenTrain.txt"), (std::vector<std::int64_t>{1, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(sel.phenvaltrain.hi(), 12);
  for (std::int64_t p = 9; p <= 12; ++p) EXPECT_EQ(sel.phenvaltrain(p), -99.0);
}

TEST(CycleData, RecombinationPhenotypeIsTheLogOfCrossoversInSinglePrecision) {
  CycleRun cyc(1, true);
  cyc.setup();
  cyc.datafiles(1);
  const auto& sel = cyc.run.sel;
  // Id 2: 3 + 2 crossovers; id 3: none.
  EXPECT_EQ(sel.phenvalrecombtrain(2), static_cast<double>(std::log(5.0001F)));
  EXPECT_NEAR(sel.phenvalrecombtrain(2), 1.609458, 1e-6);
  EXPECT_NEAR(sel.phenvalrecombtrain(3), -9.21034, 1e-5);
  const auto lines = vxtest::lines(cyc.folder() / "SelectionPhenRecombTrain.txt");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], integer(2, 20) + fixed(static_cast<double>(std::log(5.0001F)), 20, 10));
}

TEST(CycleData, CrossoverDataOfTheCandidatesAndAfterThem) {
  for (const bool recomb : {false, true}) {
    SCOPED_TRACE(recomb ? "recombination trait on" : "recombination trait off");
    CycleRun cyc(1, recomb);
    cyc.run.settings.selectionvalues = vx::core::SelectionValues::TrueValues;
    cyc.setup();
    cyc.datafiles(1);
    const auto& pop = cyc.run.pop;
    for (std::int64_t id = 1; id <= 16; ++id) {
      SCOPED_TRACE("id " + std::to_string(id));
      const bool born = id <= 8;
      EXPECT_EQ(pop.recombcount(id, 1), born ? cycletest::fromsire(id) : 0);
      EXPECT_EQ(pop.recombcount(id, 2), born ? cycletest::fromdam(id) : 0);
      if (recomb) {
        EXPECT_EQ(pop.recombperindperchr(id), born ? tabled(cycletest::maplengthof(id)) : 0.0);
        EXPECT_EQ(pop.tbvrecombz(id), born ? tabled(cycletest::recombzof(id)) : 77.0);
      } else {
        EXPECT_EQ(pop.recombperindperchr(id), CycleRun::morgans);
        EXPECT_EQ(pop.tbvrecombz(id), 77.0);
      }
    }
  }
}

TEST(CycleData, FolderIsMadeAnewByTheFirstTraitOnly) {
  CycleRun cyc(2);
  vxtest::write_text(cyc.folder() / "Ebv.txt", "stale\n");
  cyc.setup();
  cyc.datafiles(1);
  EXPECT_FALSE(fs::exists(cyc.folder() / "Ebv.txt"));
  vxtest::write_text(cyc.folder() / "Ebv.txt", "trait 1's\n");
  cyc.datafiles(2);
  EXPECT_TRUE(fs::exists(cyc.folder() / "Ebv.txt"));
  EXPECT_TRUE(fs::exists(cyc.folder() / "SelectionTbvTestTrait1.txt"));
}

TEST(CycleData, FolderThatCannotBeMadeStops) {
  CycleRun cyc;
  // A file where the folder of all cycles belongs.
  vxtest::write_text(cyc.dir.path() / "Selection", "not a folder\n");
  cyc.setup();
  testing::internal::CaptureStdout();
  vxtest::expect_stop([&] { cyc.datafiles(1); },
                      {.kind = vx::StopKind::Error, .text_contains = {"SelectionFolder1"}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " failure : Vexmoor : DetermineTrainAndTestDatasetsForSelection\n");
}

// Each individual's row of a table is read once: the next cycle reads only its own candidates,
// and what the tables say of earlier individuals stays as first read.
TEST(CycleData, TablesAreReadOncePerIndividual) {
  CycleRun cyc;
  cyc.run.settings.selectionvalues = vx::core::SelectionValues::TrueValues;
  cyc.setup(1);
  cyc.datafiles(1);
  EXPECT_EQ(cyc.run.sel.nindivfromtables, 8);

  // Generation 3 has been produced; the earlier rows of the tables now say something else, in
  // rows of the same width.
  auto& pop = cyc.run.pop;
  cyc.writetables(12);
  std::string text = vxtest::bytes(cyc.data("PedigreeTbvTdvTpv.txt"));
  const std::string old5 = fixed(cycletest::tbvof(5, 1, 1), 20, 10);
  const std::string new5 = fixed(-5.0, 20, 10);
  text.replace(text.find(old5), old5.size(), new5);
  vxtest::write_text(cyc.data("PedigreeTbvTdvTpv.txt"), text);
  cyc.setup(2);
  cyc.datafiles(1, 2);
  EXPECT_EQ(pop.tbv(5, 1, 1), tabled(cycletest::tbvof(5, 1, 1)));
  EXPECT_EQ(pop.tbv(9, 2, 1), tabled(cycletest::tbvof(9, 2, 1)));
  EXPECT_EQ(pop.recombcount(12, 1), cycletest::fromsire(12));
  EXPECT_EQ(cyc.run.sel.nindivfromtables, 12);
}

TEST(CycleData, MissingOrShortTableStopsBeforeAnyFile) {
  struct Case {
    const char* name;
    const char* table;
    bool recomb;
    std::int64_t keeprows;  // -1: remove the table
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"no true-value table", "PedigreeTbvTdvTpv.txt", false, -1, {"PedigreeTbvTdvTpv.txt"}},
      {"true-value table ends at id 6", "PedigreeTbvTdvTpv.txt", false, 6, {"PedigreeTbvTdvTpv.txt", "line 8", "7"}},
      {"no crossover counts", "RecombinationCount.txt", false, -1, {"RecombinationCount.txt"}},
      {"crossover counts end at id 7", "RecombinationCount.txt", false, 7, {"RecombinationCount.txt", "line 8"}},
      {"recombination table ends at id 3", "PedigreeTbvRecombination.txt", true, 3,
       {"PedigreeTbvRecombination.txt", "line 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CycleRun cyc(1, c.recomb);
    const fs::path table = cyc.data(c.table);
    if (c.keeprows < 0) {
      fs::remove(table);
    } else {
      std::vector<std::string> lines = vxtest::lines(table);
      const bool header = std::string(c.table) != "RecombinationCount.txt";
      lines.resize(static_cast<std::size_t>(c.keeprows + (header ? 1 : 0)));
      std::string text;
      for (const auto& l : lines) text += l + "\n";
      vxtest::write_text(table, text);
    }
    cyc.setup();
    vxtest::expect_stop([&] { cyc.datafiles(1); }, {.kind = vx::StopKind::Error, .text_contains = c.says});
    EXPECT_FALSE(fs::exists(cyc.folder()));
  }
}

}  // namespace
