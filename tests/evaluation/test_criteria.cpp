// Selection variances, accuracy statistics and the selection index of a cycle, against values
// worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace {

using evaltest::Cycle;
using evaltest::fixed;
using evaltest::header;
using evaltest::integer;
using vx::evaluation::AccuracyFile;
using vx::evaluation::compute_bv_accuracy_and_moments;
using vx::evaluation::compute_selection_index;
using vx::evaluation::compute_selection_vara;

const std::string kFloorWarning = " WARNING: SelectionVarA smaller than 1E-25, set to 0.0\n";

// --- Selection variances ---------------------------------------------------------------------------

// The n-1 variance of the true values of an id range ("training") or of the first n criterion rows
// ("test"), chosen by the first word of the set's name in any case; tiny variances and those of
// fewer than two values become 0 with a warning.
TEST(SelectionVariance, SetWordFloorAndFewValues) {
  enum Slot { training, test, nowhere };
  const double d24 = std::sqrt(2e-24);  // two values 0 and d24: variance d24^2/2, about 1e-24
  const double d26 = std::sqrt(1e-25);  // variance about 5e-26
  struct Case {
    const char* name;
    std::string dataset;
    std::int64_t firstid, lastid;
    std::vector<double> values;  // the criterion rows, or the true values of ids 3..5
    Slot slot;
    double want;
    bool warning;
  };
  const Case cases[] = {
      {"three criteria 1, 2, 4", "Test", 3, 5, {1, 2, 4}, test, 7.0 / 3.0, false},
      {"capitals and further words", "TEST set", 3, 5, {1, 2, 4}, test, 7.0 / 3.0, false},
      {"rows counted from the first candidate", "test", 5, 6, {1, 2, 4}, test, 0.5, false},
      {"true values of an id range", "Training", 3, 5, {1, 2, 4}, training, 7.0 / 3.0, false},
      {"a leading blank selects nothing", " test", 3, 5, {1, 2, 4}, nowhere, 0.0, false},
      {"all equal", "test", 3, 5, {3, 3, 3}, test, 0.0, true},
      {"1e-24 stays", "test", 3, 4, {0, d24, 9}, test, d24 * d24 / 2.0, false},
      {"5e-26 is set to 0", "test", 3, 4, {0, d26, 9}, test, 0.0, true},
      {"one value", "test", 4, 4, {1, 2, 4}, test, 0.0, true},
      {"no value", "training", 4, 3, {1, 2, 4}, training, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cycle cy;
    cy.criterion(1, c.values);
    cy.tbv(3, 1, c.values);
    cy.tpv(3, 1, {50, 60, 70});
    testing::internal::CaptureStdout();
    compute_selection_vara(cy.run.settings, cy.run.pop, cy.run.sel, 1, c.dataset, c.firstid, c.lastid);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warning ? kFloorWarning : "");
    const double tr = cy.run.sel.selectionvaratr(1);
    const double te = cy.run.sel.selectionvarate(1);
    EXPECT_NEAR(c.slot == training ? tr : te, c.slot == nowhere ? -1.0 : c.want, 1e-15 * c.want);
    EXPECT_EQ(c.slot == training ? te : tr, -1.0) << "the other set's value changed";
    EXPECT_TRUE(c.slot != nowhere || tr == -1.0);
  }
}

// With the recombination trait on, each call also gives the variance of that trait over the same
// set, with neither floor nor warning.
TEST(SelectionVariance, RecombinationTraitAlongsideWithoutFloor) {
  Cycle cy;
  auto& sel = cy.run.sel;
  cy.run.settings.recombselonoff = true;
  cy.criterion(1, {1, 2, 4});
  cy.recombcriterion({0, 3e-14, 0});
  cy.tbv(3, 1, {1, 2, 4});
  for (std::int64_t id = 3; id <= 5; ++id) cy.run.pop.tbvrecombz(id) = 2.0;
  testing::internal::CaptureStdout();
  compute_selection_vara(cy.run.settings, cy.run.pop, sel, 1, "Test", 3, 5);
  compute_selection_vara(cy.run.settings, cy.run.pop, sel, 1, "Training", 3, 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NEAR(sel.selectionvararecombte, 3e-28, 1e-40);
  EXPECT_EQ(sel.selectionvararecombtr, 0.0);
}

// --- Accuracy statistics -----------------------------------------------------------------------------

std::string captured(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

// Selection on true values: the criterion becomes the candidates' true values of the selection
// model, whose correlation with themselves is 1; the file holds the header and one row, the
// screen the same with a blank before the header.
TEST(AccuracyStatistics, TrueValuesOneTrait) {
  Cycle cy;
  auto& g = cy.run.settings;
  auto& pop = cy.run.pop;
  g.selectionvalues = vx::core::SelectionValues::TrueValues;
  g.selectionmethod = vx::core::SelectionMethod::GenomicOrTrueValues;
  cy.tbv(3, 1, {1, 2, 4});
  AccuracyFile acc(cy.dir.path());
  const std::string screen =
      captured([&] { compute_bv_accuracy_and_moments(g, pop, cy.run.sel, acc, 1, 1); });
  acc.close();
  const std::string head = header({{13, "EBVacc"}, {13, "TBVmean"}, {13, "TBVvar"}}, true);
  ASSERT_EQ(head.size(), 59u);
  const std::string row = fixed(1.0, 20, 5) + fixed(7.0 / 3.0, 20, 5) + fixed(7.0 / 3.0, 20, 5);
  EXPECT_EQ(vxtest::bytes(vx::core::files::accuracy_file(1, cy.dir.path())), head + "\n" + row + "\n");
  EXPECT_EQ(screen, " " + head + "\n" + row + "\n");
  EXPECT_EQ(cy.column(1), (std::vector<double>{1, 2, 4}));
}

// Selection on phenotypes: the criterion becomes the phenotypes, the accuracy is their correlation
// with the true values (x = 1, 2, 3 and y = 1, 3, 2: 1 / sqrt(2 * 2) = 0.5), under "PhenoAcc".
TEST(AccuracyStatistics, PhenotypesOneTrait) {
  Cycle cy;
  auto& g = cy.run.settings;
  auto& pop = cy.run.pop;
  g.selectionvalues = vx::core::SelectionValues::Phenotypes;
  g.selectionmethod = vx::core::SelectionMethod::Phenotypes;
  cy.tbv(3, 1, {1, 2, 3});
  cy.tpv(3, 1, {1, 3, 2});
  AccuracyFile acc(cy.dir.path());
  captured([&] { compute_bv_accuracy_and_moments(g, pop, cy.run.sel, acc, 1, 1); });
  acc.close();
  const std::string head = header({{11, "PhenoAcc"}, {13, "TBVmean"}, {13, "TBVvar"}}, true);
  const std::string row = fixed(0.5, 20, 5) + fixed(2.0, 20, 5) + fixed(1.0, 20, 5);
  EXPECT_EQ(vxtest::lines(vx::core::files::accuracy_file(1, cy.dir.path())), (std::vector<std::string>{head, row}));
  EXPECT_EQ(cy.column(1), (std::vector<double>{1, 3, 2}));
}

// Several traits: one header, written with the first trait, then a row per trait with its number;
// the file stays open from trait to trait, and the screen shows the same lines.
TEST(AccuracyStatistics, SeveralTraitsShareOneFile) {
  Cycle cy(3);
  auto& g = cy.run.settings;
  auto& pop = cy.run.pop;
  g.selectionvalues = vx::core::SelectionValues::TrueValues;
  g.selectionmethod = vx::core::SelectionMethod::GenomicOrTrueValues;
  for (std::int64_t t = 1; t <= 3; ++t) cy.tbv(3, t, {0, static_cast<double>(t), 0});
  AccuracyFile acc(cy.dir.path());
  std::string screen;
  for (std::int64_t t = 1; t <= 3; ++t)
    screen += captured([&] { compute_bv_accuracy_and_moments(g, pop, cy.run.sel, acc, 1, t); });
  EXPECT_TRUE(acc.is_open());
  acc.close();
  const std::string head = header({{5, "Trait"}, {14, "EBVacc"}, {13, "TBVmean"}, {14, "TBVvar"}});
  ASSERT_EQ(head.size(), 70u);
  std::vector<std::string> want{head};
  for (int t = 1; t <= 3; ++t)
    want.push_back(integer(t, 10) + fixed(1.0, 20, 5) + fixed(t / 3.0, 20, 5) + fixed(t * t / 3.0, 20, 5));
  EXPECT_EQ(vxtest::lines(vx::core::files::accuracy_file(1, cy.dir.path())), want);
  EXPECT_EQ(screen, want[0] + "\n" + want[1] + "\n" + want[2] + "\n" + want[3] + "\n");
}

// With the recombination trait the file has exactly two lines; candidates whose recombination
// values are all 0 have the map length of nchrom chromosomes of `morgans` each.
TEST(AccuracyStatistics, RecombinationTraitTwoLines) {
  Cycle cy;
  auto& g = cy.run.settings;
  auto& pop = cy.run.pop;
  g.selectionvalues = vx::core::SelectionValues::TrueValues;
  g.selectionmethod = vx::core::SelectionMethod::GenomicOrTrueValues;
  g.recombselonoff = true;
  g.morgans = 1.5;
  g.nchrom = 3;
  cy.tbv(3, 1, {1, 2, 4});
  AccuracyFile acc(cy.dir.path());
  const std::string screen =
      captured([&] { compute_bv_accuracy_and_moments(g, pop, cy.run.sel, acc, 1, 1); });
  acc.close();
  const std::string head = header({{13, "EBVacc"}, {13, "EBVaccRec"}, {12, "TBVmean"}, {8, "TBVRecombZmean"},
                                   {10, "TmpSummer"}, {11, "TBVvar"}, {11, "TBVvarRecomb"}});
  ASSERT_EQ(head.size(), 141u);
  const double values[] = {1.0, 0.0, 7.0 / 3.0, 0.0, 4.5, 7.0 / 3.0, 0.0};
  std::string row, screen_row;
  for (const double v : values) {
    row += fixed(v, 20, 5);
    screen_row += fixed(v, 15, 5);
  }
  EXPECT_EQ(vxtest::lines(vx::core::files::accuracy_file(1, cy.dir.path())), (std::vector<std::string>{head, row}));
  const std::string screenhead = header({{9, "EBVacc"}, {7, "EBVaccRec"}, {7, "TBVmean"}, {3, "TBVRecombZmean"},
                                         {4, "TmpSummer"}, {7, "TBVvar"}, {7, "TBVvarRecomb"}});
  ASSERT_EQ(screenhead.size(), 107u);
  EXPECT_EQ(screen, screenhead + "\n" + screen_row + "\n");
}

// The window's last generation gets one more file, for cycle s+1, from its own values: the
// criterion takes that generation's size and its true values or phenotypes, also when the cycle
// number is the run's last generation.
TEST(AccuracyStatistics, LastGenerationUsesItsOwnValues) {
  for (const bool pheno : {false, true}) {
    SCOPED_TRACE(pheno ? "phenotypes" : "true values");
    Cycle cy;
    auto& g = cy.run.settings;
    auto& pop = cy.run.pop;
    g.selectionvalues = pheno ? vx::core::SelectionValues::Phenotypes : vx::core::SelectionValues::TrueValues;
    g.selectionmethod =
        pheno ? vx::core::SelectionMethod::Phenotypes : vx::core::SelectionMethod::GenomicOrTrueValues;
    cy.tbv(6, 1, {1, 2, 3, 4});
    cy.tpv(6, 1, {2, 4, 6, 8});
    cy.candidates(6, 9);
    cy.run.sel.estimatedbvtrait.assign(1, 3, 1, 1, -7.0);  // sized to the previous candidates
    AccuracyFile acc(cy.dir.path());
    captured([&] { compute_bv_accuracy_and_moments(g, pop, cy.run.sel, acc, 3, 1); });
    acc.close();
    EXPECT_EQ(cy.column(1), pheno ? (std::vector<double>{2, 4, 6, 8}) : (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(vxtest::lines(vx::core::files::accuracy_file(3, cy.dir.path()))[1],
              fixed(1.0, 20, 5) + fixed(2.5, 20, 5) + fixed(5.0 / 3.0, 20, 5));
  }
}

TEST(AccuracyStatistics, FewerThanTwoCandidatesStop) {
  Cycle cy;
  cy.run.settings.selectionvalues = vx::core::SelectionValues::TrueValues;
  cy.candidates(3, 3);
  AccuracyFile acc(cy.dir.path());
  vxtest::expect_stop([&] { compute_bv_accuracy_and_moments(cy.run.settings, cy.run.pop, cy.run.sel, acc, 1, 1); },
                      {.kind = vx::StopKind::Code, .code = 110003});
}

// --- Selection index ---------------------------------------------------------------------------------

std::string indexline(std::int64_t id, const std::string& value) {
  return std::string(19, ' ') + std::to_string(id) + std::string(20 - value.size(), ' ') + value;
}

std::vector<double> estimatedbv(const Cycle& cy) {
  const auto& a = cy.run.sel.estimatedbv;
  return {a.begin(), a.end()};
}

// One trait: the criterion itself, no file, the test variance computed all the same; the index
// closes the cycle's accuracy file.
TEST(SelectionIndex, OneTraitIsTheCriterion) {
  Cycle cy;
  cy.run.settings.selectionvalues = vx::core::SelectionValues::TrueValues;
  cy.tbv(3, 1, {1, 2, 4});
  AccuracyFile acc(cy.dir.path());
  captured([&] {
    compute_bv_accuracy_and_moments(cy.run.settings, cy.run.pop, cy.run.sel, acc, 1, 1);
    compute_selection_index(cy.run.settings, cy.run.pop, cy.run.sel, acc, 1, 2, cy.dir.path());
  });
  EXPECT_EQ(estimatedbv(cy), (std::vector<double>{1, 2, 4}));
  EXPECT_DOUBLE_EQ(cy.run.sel.selectionvarate(1), 7.0 / 3.0);
  EXPECT_FALSE(vxtest::fs::exists(vx::core::files::selection_folder(1, cy.dir.path()) / "SelectionIndex.txt"));
  EXPECT_FALSE(acc.is_open());
  EXPECT_EQ(vxtest::lines(vx::core::files::accuracy_file(1, cy.dir.path())).size(), 2u);
}

// Two traits: each criterion over its standard deviation times its weight, summed. Trait 1 is
// 0, 2, 4 (sd 2), trait 2 is 2, 1, 0 (sd 1), weights 0.5 and -0.5: -1, 0, 1. A constant added to
// trait 2 moves every value by the same amount and keeps the order; a trait that does not vary
// adds 0 with warnings naming it, never a NaN.
TEST(SelectionIndex, TwoTraitsStandardisedWeightedSum) {
  struct Case {
    const char* name;
    std::vector<double> trait2;
    std::vector<std::string> file;
    std::string warnings;
  };
  const Case cases[] = {
      {"weights 0.5 and -0.5", {2, 1, 0}, {"-1.0000000000", "0.0000000000", "1.0000000000"}, ""},
      {"a constant added to trait 2", {12, 11, 10}, {"-6.0000000000", "-5.0000000000", "-4.0000000000"}, ""},
      {"trait 2 does not vary", {5, 5, 5}, {"0.0000000000", "0.5000000000", "1.0000000000"},
       kFloorWarning +
           " WARNING: the selection criterion of trait 2 does not vary among the candidates of selection cycle 1;"
           " it adds 0 to the selection index\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cycle cy(2);
    cy.run.settings.indexwt(1) = 0.5;
    cy.run.settings.indexwt(2) = -0.5;
    cy.criterion(1, {0, 2, 4});
    cy.criterion(2, c.trait2);
    AccuracyFile acc(cy.dir.path());
    const std::string screen = captured(
        [&] { compute_selection_index(cy.run.settings, cy.run.pop, cy.run.sel, acc, 1, 2, cy.dir.path()); });
    EXPECT_EQ(screen, c.warnings);
    const auto lines = vxtest::lines(vx::core::files::selection_folder(1, cy.dir.path()) / "SelectionIndex.txt");
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(lines[k], indexline(3 + static_cast<std::int64_t>(k), c.file[k]));
      EXPECT_EQ(estimatedbv(cy)[k], std::stod(c.file[k]));
    }
  }
}

// With the recombination trait: the trait's standardised criterion weighted 1-w and the
// recombination trait's weighted w. Trait 0, 2, 4 (sd 2) and recombination criterion 2, 1, 0
// (sd 1): weight 0 gives 0, 1, 2 and weight 1 gives 2, 1, 0. The later weight takes over after
// ngenselectonrec selection generations and stays; a recombination criterion that does not vary
// adds 0, with a warning.
TEST(SelectionIndex, RecombinationTraitAndItsWeightSwitch) {
  Cycle cy;
  auto& g = cy.run.settings;
  auto& pop = cy.run.pop;
  g.recombselonoff = true;
  g.ngenselectonrec = 1;
  g.recombindexwt = 0.0;
  g.recombindexwtlatergen = 1.0;
  cy.criterion(1, {0, 2, 4});
  cy.recombcriterion({2, 1, 0});
  AccuracyFile acc(cy.dir.path());
  captured([&] { compute_selection_index(g, pop, cy.run.sel, acc, 1, 2, cy.dir.path()); });
  EXPECT_EQ(estimatedbv(cy), (std::vector<double>{0, 1, 2})) << "generation ngen+1 keeps the initial weight";
  captured([&] { compute_selection_index(g, pop, cy.run.sel, acc, 2, 3, cy.dir.path()); });
  EXPECT_EQ(estimatedbv(cy), (std::vector<double>{2, 1, 0}));
  EXPECT_EQ(vx::core::recomb_index_weight(g, 3), 1.0);
  EXPECT_EQ(vxtest::lines(vx::core::files::selection_folder(2, cy.dir.path()) / "SelectionIndex.txt")[0],
            indexline(3, "2.0000000000"));

  g.recombindexwtlatergen = 0.5;
  cy.recombcriterion({1, 1, 1});
  const std::string screen =
      captured([&] { compute_selection_index(g, pop, cy.run.sel, acc, 2, 3, cy.dir.path()); });
  EXPECT_EQ(estimatedbv(cy), (std::vector<double>{0, 0.5, 1}));
  EXPECT_NE(screen.find("WARNING: the selection criterion of the recombination trait does not vary"),
            std::string::npos)
      << screen;
}

}  // namespace
