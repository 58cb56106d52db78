// The true QTN genotypes of a generation copied into a selection cycle's folder: the table by the
// selection model, the file name by the generation, the lines unchanged, and the stop on a table
// that ends early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mating/fixture.hpp"
#include "tests/support/expect_stop.hpp"

namespace {

namespace fs = std::filesystem;
using matingtest::ChipRun;

TEST(QtnGenotypes, GenerationLinesCopiedUnchanged) {
  struct Case {
    const char* name;
    std::int64_t qtnmodel, testgen;
    // Among the cases, only testgen 3, the generation that cycle 1 produces, expects the
    // LastGeneration name; generations before it and generation 4 after it expect the Test name.
    const char* file;
    // Picks the table the wanted rows are built from: true for models 2 and 4, false for 1 and 3.
    bool restricted;
  };
  // Cycle 1 produces generation 3.
  const Case cases[] = {
      {"the candidates, restricted QTN", 2, 2, "TmpQtnGenotypeTest.txt", true},
      {"the candidates, unrestricted QTN of the gamma model", 3, 2, "TmpQtnGenotypeTest.txt", false},
      {"the cycle's own generation, restricted QTN of the gamma model", 4, 3, "TmpQtnGenotypeLastGeneration.txt", true},
      {"generation 1: nothing skipped", 1, 1, "TmpQtnGenotypeTest.txt", false},
      {"a generation after the cycle's own", 2, 4, "TmpQtnGenotypeTest.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChipRun cyc;
    auto& g = cyc.run.settings;
    auto& pop = cyc.run.pop;
    auto& layout = cyc.run.layout;
    g.qtnmodel = c.qtnmodel;
    fs::create_directories(cyc.folder());
    const vx::core::IdRange ids = vx::core::generation_ids(pop, c.testgen);
    std::vector<std::string> want;
    // One row per individual in id order, so generation 2, ids 5 to 8, wants four rows and none of
    // the rows of ids 1 to 4.
    for (std::int64_t id = ids.first; id <= ids.last; ++id) want.push_back(ChipRun::qtnrow(c.restricted, id));
    // Twice: the second call replaces the first's lines.
    for (int k = 0; k < 2; ++k)
      vx::mating::write_testing_qtn_genotypes(g, layout, pop, 1, c.testgen, ids.first, cyc.dir.path());
    EXPECT_EQ(vxtest::lines(cyc.folder() / c.file), want);
  }
}

TEST(QtnGenotypes, TableEndingEarlyStopsAndLeavesNoFile) {
  ChipRun cyc;
  auto& g = cyc.run.settings;
  auto& pop = cyc.run.pop;
  auto& layout = cyc.run.layout;
  // The folder must exist before the last check, because is_empty throws on a missing path.
  fs::create_directories(cyc.folder());
  const fs::path table = cyc.data("RestrictedQtnIndivGenotypes.txt");
  auto lines = vxtest::lines(table);
  lines.resize(10);
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  vxtest::write_text(table, text);
  vxtest::expect_stop(
      [&] { vx::mating::write_testing_qtn_genotypes(g, layout, pop, 1, 3, 9, cyc.dir.path()); },
      {.kind = vx::StopKind::Error, .text_contains = {"RestrictedQtnIndivGenotypes.txt", "line 11", "individual 11"}});
  EXPECT_FALSE(fs::exists(cyc.folder() / "TmpQtnGenotypeLastGeneration.txt"));
  // With the table gone altogether, the stop can name only the file, not a line or individual.
  fs::remove(table);
  vxtest::expect_stop([&] { vx::mating::write_testing_qtn_genotypes(g, layout, pop, 1, 2, 5, cyc.dir.path()); },
                      {.kind = vx::StopKind::Error, .text_contains = {"RestrictedQtnIndivGenotypes.txt"}});
  // Covers both stops: neither the short table nor the missing one may leave an output under
  // either name.
  EXPECT_TRUE(fs::is_empty(cyc.folder()));
}

}  // namespace
