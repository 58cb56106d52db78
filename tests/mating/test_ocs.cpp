// The simulator's side of optimal contributions and coancestry: the two specification files as
// written (golden lines), the check of the frontier, the parents from the mating list, the average
// coancestry on hand matrices given by a stub relationship-matrix program, and the stops when a
// program fails or leaves no result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/mating/fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/pedigree/parents.hpp"

namespace {

namespace fs = std::filesystem;
using matingtest::ChipRun;

// The expected numbers come from the ChipRun defaults: 5 SNPs plus 2 appended QTN give the 7 loci
// on the NumberOfSnp line. Indices into lines count from 0, so lines[1] is the second line of the
// file, and a line added to the spec shifts the indices after it.
TEST(OstrelSpec, WholeFileAsWritten) {
  ChipRun cyc;
  auto& g = cyc.run.settings;
  auto& layout = cyc.run.layout;
  g.selectionmethod = vx::core::SelectionMethod::GenomicOrTrueValues;
  g.selectionvalues = vx::core::SelectionValues::EstimatedValues;
  g.tmpchip = 1;
  fs::create_directories(cyc.folder(12));
  vx::mating::write_ostrel_spec(g, layout, 12, "Off", "", cyc.dir.path());
  const auto lines = vxtest::lines(cyc.folder(12) / "OstrelSpec.txt");
  ASSERT_EQ(lines.size(), 31u);
  // These four lines are the section headings. Their width of 74 includes the title and the
  // closing # signs, so a longer title must take its room from the padding.
  for (const int h : {0, 8, 15, 18}) {
    EXPECT_EQ(lines[static_cast<std::size_t>(h)].size(), 74u) << h;
    EXPECT_EQ(lines[static_cast<std::size_t>(h)].front(), '#');
  }
  EXPECT_TRUE(lines[15].ends_with("Vexmoor#####"));
  EXPECT_EQ(lines[1], " GenotypeFile               ,TmpChip1GenotypeTest.txt");
  // The count is right-aligned in a field of 12: eleven blanks and one digit. A two-digit count
  // would need ten blanks, so the padding here holds for one-digit counts.
  EXPECT_EQ(lines[5], " NumberOfSnp                ," + std::string(11, ' ') + "7");
  EXPECT_EQ(lines[7], " DiagonalFudgeFactor        ,0.001");
  EXPECT_EQ(lines[16], " UseAlleleFreqFromAPreviousSelCycleOnOff     ,Off");
  EXPECT_EQ(lines[17], " UseAlleleFreqFromThisSelCycle               ,1");
  EXPECT_EQ(lines[19], " VanRadenGFullMat      ,Yes");
  EXPECT_EQ(lines[30], " InverseHmatIJA        ,No");
  EXPECT_EQ(lines[25], " InverseAmatFullMat      ,No");
}

// The cases fix an order of precedence for the genotype file. Pedigree BLUP writes None even when
// a name is passed; otherwise a passed name wins, with its trailing blanks cut; a blank name falls
// back to the testing file of the chip or of the QTN, depending on the selection values. The
// number of loci follows the selection values and not the file name: the QTN name with estimated
// values still gives 7, the chip name with true values gives 2.
TEST(OstrelSpec, GenotypeFileAndLociFollowTheirRules) {
  struct Case {
    const char* name;
    vx::core::SelectionMethod method;
    vx::core::SelectionValues values;
    const char* genotdata;
    const char* previous;
    const char* line2;
    std::int64_t nsnp;
  };
  // The chip has 7 loci for selection, the QTN set 2.
  using M = vx::core::SelectionMethod;
  using V = vx::core::SelectionValues;
  const Case cases[] = {
      {"pedigree BLUP with a name", M::PedigreeBlup, V::EstimatedValues, "TmpQtnGenotypeLastGeneration.txt", "On",
       "None", 7},
      {"a passed name whatever the values", M::GenomicOrTrueValues, V::EstimatedValues,
       "TmpQtnGenotypeLastGeneration.txt", "On", "TmpQtnGenotypeLastGeneration.txt", 7},
      {"a passed name with trailing blanks", M::GenomicOrTrueValues, V::TrueValues,
       "TmpChip1GenotypeLastGeneration.txt   ", "On", "TmpChip1GenotypeLastGeneration.txt", 2},
      {"blanks only: the chip's testing file", M::GenomicOrTrueValues, V::EstimatedValues, "    ", "Off",
       "TmpChip1GenotypeTest.txt", 7},
      {"true values: the QTN file", M::GenomicOrTrueValues, V::TrueValues, "", "On", "TmpQtnGenotypeTest.txt", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run for each case gives it its own settings and folder, so a spec left by the case
    // before cannot satisfy the checks.
    ChipRun cyc;
    auto& g = cyc.run.settings;
    auto& layout = cyc.run.layout;
    g.selectionmethod = c.method;
    g.selectionvalues = c.values;
    fs::create_directories(cyc.folder(1));
    vx::mating::write_ostrel_spec(g, layout, 1, c.previous, c.genotdata, cyc.dir.path());
    const auto lines = vxtest::lines(cyc.folder(1) / "OstrelSpec.txt");
    EXPECT_EQ(lines[1], " GenotypeFile               ," + std::string(c.line2));
    EXPECT_EQ(lines[5], " NumberOfSnp                ," + std::string(11, ' ') + std::to_string(c.nsnp));
    EXPECT_EQ(lines[16], " UseAlleleFreqFromAPreviousSelCycleOnOff     ," + std::string(c.previous));
  }
}

// Two choices shape the expected file. The breeding values come from SelectionIndex.txt with two
// traits or with recombination selection, otherwise from Ebv.txt for estimated and
// SelectionTbvTest.txt for true values. Animals get Yes whatever the setting says; for plants the
// setting is copied out as it stands, and "YES please" brings the gender lines while "No" and an
// empty text bring the plain count of individuals.
TEST(TolvaneSpec, LinesByBreedingAndCriterion) {
  struct Case {
    const char* name;
    bool animal;
    const char* gendermatters;
    std::int64_t ntraits;
    bool recomb;
    vx::core::SelectionValues values;
    std::vector<std::string> want;
  };
  const std::string m = " RelationshipMatrixFile                  ,GFullMatrix1-1.txt";
  const std::string tail = " NumberOfMatings                         ,           4\n"
                           " PercentageDifferenceInbreeding           ,                     0.01\n"
                           " SizeOfPopulationOfXvectors              ,         300\n"
                           " MaximumNumberOfGenerations              ,        1000";
  // The candidates are 5..8, and the gender file expected below gives 5 and 7 code 1 and 6 and 8
  // code 2, hence 2 males and 2 females.
  const std::string genders = " GenderFile                              ,GenderTesting.txt\n"
                              " NumberOfMales                           ,           2\n"
                              " NumberOfFemales                         ,           2";
  const std::string count = " NumberOfIndividuals                     ,           4";
  const std::string tbv = " BreedingValueFile                       ,SelectionTbvTest.txt";
  // Flattens the parts into single lines, since some parts hold several lines and the comparison
  // is line by line. For "a\nb" the loop pushes "a", erases two characters and leaves "b" for the
  // push after it. A part must not end in a line break, or an empty line would be expected in the
  // file.
  auto join = [](std::initializer_list<std::string> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) {
      std::string rest = p;
      for (std::size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1)) out.push_back(rest.substr(0, at));
      out.push_back(rest);
    }
    return out;
  };
  using V = vx::core::SelectionValues;
  const Case cases[] = {
      {"animals, the setting not consulted", true, "no", 1, false, V::TrueValues,
       join({m, tbv, " PerformMatingsConsideringTheGender      ,Yes", genders, tail})},
      {"plants, No", false, "No", 1, false, V::TrueValues,
       join({m, tbv, " PerformMatingsConsideringTheGender      ,No", count, tail})},
      {"plants, YES please", false, "YES please", 1, false, V::TrueValues,
       join({m, tbv, " PerformMatingsConsideringTheGender      ,YES please", genders, tail})},
      {"plants, empty", false, "", 1, false, V::TrueValues,
       join({m, tbv, " PerformMatingsConsideringTheGender      ,", count, tail})},
      {"two traits", true, "", 2, false, V::EstimatedValues,
       join({m, " BreedingValueFile                       ,SelectionIndex.txt",
             " PerformMatingsConsideringTheGender      ,Yes", genders, tail})},
      {"recombination", true, "", 1, true, V::TrueValues,
       join({m, " BreedingValueFile                       ,SelectionIndex.txt",
             " PerformMatingsConsideringTheGender      ,Yes", genders, tail})},
      {"estimated values", true, "", 1, false, V::EstimatedValues,
       join({m, " BreedingValueFile                       ,Ebv.txt", " PerformMatingsConsideringTheGender      ,Yes",
             genders, tail})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChipRun cyc;
    auto& g = cyc.run.settings;
    auto& pop = cyc.run.pop;
    g.animbreedonoff = c.animal;
    g.plantbreedonoff = !c.animal;
    g.gendermatters.set(c.gendermatters);
    g.ntraits = c.ntraits;
    g.recombselonoff = c.recomb;
    g.selectionvalues = c.values;
    g.percentdeltaf = 0.01;
    g.sizeofxvecpopoc = 300;
    g.maxnbofgenoc = 1000;
    auto& sel = cyc.run.sel;
    // The count and the two bounds describe one window, 5..8, and have to agree: 8 - 5 + 1 = 4.
    sel.ntestindiv = 4;
    sel.starttestindiv = 5;
    sel.endtestindiv = 8;
    fs::create_directories(cyc.folder(12));
    vx::mating::write_tolvane_spec(g, pop, sel, 12, 3, cyc.dir.path());
    EXPECT_EQ(vxtest::lines(cyc.folder(12) / "TolvaneSpec.txt"), c.want);
    // The gender file is expected in all cases, including the plant cases whose spec does not name
    // it.
    EXPECT_EQ(vxtest::lines(cyc.folder(12) / "GenderTesting.txt"),
              (std::vector<std::string>{"            5           1", "            6           2",
                                        "            7           1", "            8           2"}));
  }
}

// 0.1 + 0.2 is 0.30000000000000004 in double precision, not the double nearest 0.3. A target
// written with too few digits would therefore read back as another number and fail the exact
// comparison.
TEST(TolvaneSpec, TargetAtFullPrecisionAndSeedWithoutDraw) {
  ChipRun cyc;
  auto& g = cyc.run.settings;
  auto& pop = cyc.run.pop;
  g.animbreedonoff = true;
  g.ntraits = 1;
  g.selectionvalues = vx::core::SelectionValues::TrueValues;
  g.percentdeltaf = 0.1 + 0.2;
  cyc.run.sel.starttestindiv = 5;
  cyc.run.sel.endtestindiv = 8;
  fs::create_directories(cyc.folder(1));
  vx::mating::write_tolvane_spec(g, pop, cyc.run.sel, 1, 3, cyc.dir.path());
  const auto lines = vxtest::lines(cyc.folder(1) / "TolvaneSpec.txt");
  // With the gender lines present the target is the eighth line: matrix, breeding values, gender
  // question, three gender lines, number of matings, then this one.
  const std::string& line = lines[7];
  ASSERT_TRUE(line.starts_with(" PercentageDifferenceInbreeding           ,"));
  // The label takes 42 characters, so the comma has index 42 and the number begins at 43. The
  // blanks that pad the number do no harm, as stod skips them.
  EXPECT_EQ(line.find(','), 42u);
  EXPECT_EQ(std::stod(line.substr(43)), 0.1 + 0.2);
  // The seed file twice without a draw between: the same seed, negated.
  for (int k = 0; k < 2; ++k) vx::mating::write_seed_file(cyc.folder(1), 12345);
  // One line after two calls shows that the second call replaced the file and did not append to
  // it.
  EXPECT_EQ(vxtest::lines(cyc.folder(1) / "Seed.txt"), (std::vector<std::string>{"       -12345"}));
}

class Frontier : public ::testing::Test {
 protected:
  // Writes the text as the frontier of cycle 1 and runs the check on it. A second call overwrites
  // the file of the first, so one test can run many frontiers in the same folder.
  void check(const std::string& text, double target) {
    fs::create_directories(run_.folder(1) / "TolvaneResults");
    vxtest::write_text(run_.folder(1) / "TolvaneResults" / "Frontier.txt", text);
    run_.run.settings.percentdeltaf = target;
    vx::mating::check_delta_f_optim_contrib(run_.run.settings, 1, run_.dir.path());
  }
  ChipRun run_;
};

// The check compares the size of the difference between the Minimum and Target coancestries, the
// third column, with the target, and the two must agree to within 0.0001. From 0.05 to 0.06005 the
// excess is 0.00005 and passes; to 0.0601 it is about 0.0001 and stops. Falling short counts too:
// a single row has spread 0, which passes for a target of 0.00005 but not for 0.0001. A nan must
// stop the run, so the comparison has to be one that nan fails.
TEST_F(Frontier, SpreadAgainstTheTargetInSinglePrecision) {
  struct Case {
    const char* name;
    std::string rows;
    double target;
    bool passes;
  };
  const std::string h = "Point Increase Coancestry Merit Status\n";
  const Case cases[] = {
      {"0.05 to 0.06", h + "1 0 0.05 1 Minimum\n2 0.01 0.06 2 Target\n", 0.01, true},
      {"0.06 to 0.05: only the size counts", h + "1 0 0.06 1 Minimum\n2 0.01 0.05 2 Target\n", 0.01, true},
      {"0.06005 passes", h + "1 0 0.05 1 Minimum\n2 0 0.06005 2 Target\n", 0.01, true},
      {"0.0601: above the single-precision threshold", h + "1 0 0.05 1 Minimum\n2 0 0.0601 2 Target\n", 0.01, false},
      {"0.0602", h + "1 0 0.05 1 Minimum\n2 0 0.0602 2 Target\n", 0.01, false},
      {"one row, small target", h + "1 0 0.05 1 Minimum\n", 0.00005, true},
      {"one row, target at the threshold", h + "1 0 0.05 1 Minimum\n", 0.0001, false},
      {"blank lines and rows between", "\n" + h + "\n1 0 0.05 1 Minimum\n\n7 0 9.5 1 Inner\n2 0 0.06 2 Target\n\n",
       0.01, true},
      {"a coancestry that is not a number", h + "1 0 0.05 1 Minimum\n2 0 nan 2 Target\n", 0.01, false},
      {"a header and no row", h, 0.01, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.passes) {
      EXPECT_NO_THROW(check(c.rows, c.target));
    } else {
      // Code and text are both checked, so that a stop for another reason, such as an unreadable
      // row, does not pass for a missed target.
      vxtest::expect_stop([&] { check(c.rows, c.target); },
                          {.kind = vx::StopKind::Code, .code = 110001,
                           .text_contains = {"  ERROR: The specified PercentageDifferenceInbreeding\n  has not been reached"}});
    }
  }
  // An exit status holds eight bits, so the code is cut to its remainder by 256: 110001 = 429 *
  // 256 + 177.
  vx::Stop s(vx::StopKind::Code, 110001, "");
  EXPECT_EQ(s.exit_status(), 177);
}

TEST_F(Frontier, MissingOrMalformedIsAnError) {
  // The check is called directly here because the fixture's own check() would first write the file
  // that has to be missing.
  vxtest::expect_stop([&] { run_.run.settings.percentdeltaf = 0.01;
                            vx::mating::check_delta_f_optim_contrib(run_.run.settings, 1, run_.dir.path()); },
                      {.kind = vx::StopKind::Error, .text_contains = {"Frontier.txt"}});
  vxtest::expect_stop([&] { check("P I C M S\n1.5 0 0.05 1 Minimum\n", 0.01); },
                      {.kind = vx::StopKind::Error, .text_contains = {"Frontier.txt", "line 2"}});
}

// The 500/100 case: candidates 401..500 (odd ids male), three new individuals 501..503.
struct Matings {
  vx::core::Settings g;
  vx::core::Population pop;
  vx::core::GlobalSelection sel;
  vxtest::TempDir dir{"matings"};
  // Sets up generation 6 with three new individuals. Generations 1..5 of 100 each take ids 1..500,
  // so the new ones start at 501; the entry for generation 0 does not add to the ids.
  explicit Matings(bool animal) {
    g.animbreedonoff = animal;
    g.plantbreedonoff = !animal;
    g.gendermatters.set("no");
    sel.ntestindiv = 100;
    sel.endtestindiv = 500;
    sel.starttestindiv = 401;
    pop.ped.assign(1, 600);
    pop.globalgender.assign(1, 600);
    // Odd ids get code 1 and even ids code 2. Because the candidates start at 401, an odd position
    // in the mating list is also an odd id and so a male.
    for (std::int64_t id = 1; id <= 600; ++id) pop.globalgender(id) = id % 2 == 1 ? 1 : 2;
    pop.nindivinthisgen.assign(0, 6, 100);
    pop.nindivinthisgen(6) = 3;
    fs::create_directories(vx::core::files::selection_folder(2, dir.path()) / "TolvaneResults");
  }
  // Puts the list in the folder of cycle 2 and plans the parents of generation 6. If the call
  // stops, the assignment does not happen and plan keeps what it held before.
  void read(const std::string& list) {
    vxtest::write_text(vx::core::files::selection_folder(2, dir.path()) / "TolvaneResults" / "MatingListFinal.txt", list);
    plan = vx::pedigree::select_next_parents_optim_contrib(g, pop, sel, 2, 6, dir.path());
  }
  vx::pedigree::ParentPlan plan;
};

// A position p stands for id 401 + p - 1, so "3 8 12" gives sire 403 and dam 408. Values after the
// first two on a line are ignored, and reading ends once each of the three new individuals has its
// pair.
TEST(MatingList, PositionsBecomeIds) {
  Matings m(true);
  m.read("1 100 401 500\n3 8 12\n99 2\n5 6\nthe fifth line is not read\n");
  EXPECT_EQ(m.plan.gen(), 6);
  EXPECT_EQ(m.plan.firstid(), 501);
  EXPECT_EQ(m.plan.lastid(), 503);
  EXPECT_EQ(m.plan.parent(501, 1), 401);
  EXPECT_EQ(m.plan.parent(501, 2), 500);
  EXPECT_EQ(m.plan.parent(502, 1), 403);
  EXPECT_EQ(m.plan.parent(502, 2), 408);
  EXPECT_EQ(m.plan.parent(503, 1), 499);
  EXPECT_EQ(m.plan.parent(503, 2), 402);
  // Without genders a candidate may be sire and dam of one individual.
  Matings plants(false);
  plants.read("7 7\n2 1\n4 4\n");
  EXPECT_EQ(plants.plan.parent(501, 1), 407);
  EXPECT_EQ(plants.plan.parent(501, 2), 407);
  EXPECT_EQ(plants.plan.parent(502, 1), 402);
}

// In several cases the bad line follows good ones, and sire 0 for all three ids shows that the
// good lines had no effect on the pedigree either. A bad line is reported ahead of a short list:
// "2 2" alone is refused because 402 is female, not for holding one mating. A line with one value
// does not borrow the next line's value.
TEST(MatingList, RefusedWholeBeforeAnyParentIsSet) {
  struct Case {
    const char* name;
    bool animal;
    std::string list;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"a short list", true, "1 2\n3 4\n", {"MatingListFinal.txt", "holds 2 matings", "3 individuals"}},
      {"position 0", true, "1 2\n0 4\n5 6\n", {"MatingListFinal.txt", "line 2", "outside"}},
      {"position 101", false, "1 2\n3 4\n5 101\n", {"line 3", "outside the candidates 1..100"}},
      {"a female sire", true, "2 2\n", {"line 1", "not male"}},
      {"a male dam", true, "1 2\n1 3\n", {"line 2", "not female"}},
      {"one value on a line", true, "1\n2\n3 4\n", {"line 1"}},
      {"no list", true, "", {"holds 0 matings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Matings m(c.animal);
    vxtest::expect_stop([&] { m.read(c.list); }, {.kind = vx::StopKind::Error, .text_contains = c.said});
    for (std::int64_t id = 501; id <= 503; ++id) EXPECT_EQ(m.pop.ped(id).newsire, 0);
  }
}

// A stand-in for a program, made in the working folder where the simulator looks first.
void stub(const fs::path& dir, const std::string& name, const std::string& script) {
  // The script needs its interpreter line first and the execute permission set below, or it could
  // not be started as a program. A stub of the same name is overwritten.
  vxtest::write_text(dir / name, "#!/bin/sh\n" + script);
  fs::permissions(dir / name, fs::perms::owner_all);
}

// Cycle 1 (generation 3) of the chip run: candidates 5..8; cycle 2 (generation 4) is the last.
struct Coancestry : ChipRun {
  vxtest::WorkDir work{"coancestry"};
  Coancestry() {
    auto& g = run.settings;
    auto& layout = run.layout;
    // Two selection cycles make cycle 2 the last one, which is what brings the additional row for
    // the final generation.
    g.ngensel = 2;
    g.selectionmethod = vx::core::SelectionMethod::GenomicOrTrueValues;
    // True values make the QTN genotypes the input of the relationship matrix, which is why the
    // tests look for TmpQtn files in the folders.
    g.selectionvalues = vx::core::SelectionValues::TrueValues;
    g.qtnmodel = 2;
    layout.ntotqtn = 2;
    g.averagecoancestry = vx::core::AverageCoancestry::Yes;
    for (std::int64_t s = 1; s <= 2; ++s) fs::create_directories(folder(s));
    // The stub gives the hand matrix of the candidates, or of the last generation.
    stub(work.path(), "Ostrel",
         "if grep -q LastGeneration OstrelSpec.txt; then cp " + (dir.path() / "last.txt").string() +
             " GFullMatrix1-1.txt; else cp " + (dir.path() / "cand.txt").string() + " GFullMatrix1-1.txt; fi\n");
  }
  // Writes a matrix the way the program would leave it: each row starts with its individual's id,
  // counted up from first, followed by the values. The ids have to match the generation the stub
  // stands in for, 5 for cycle 1 and 9 for cycle 2.
  void matrix(const std::string& name, std::int64_t first, const std::vector<std::vector<double>>& rows) const {
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      text += std::to_string(first + static_cast<std::int64_t>(i));
      for (const double v : rows[i]) text += " " + vx::fmt::shortest(v);
      text += "\n";
    }
    vxtest::write_text(dir.path() / name, text);
  }
  void parents(std::int64_t id, std::int64_t sire, std::int64_t dam) {
    run.pop.ped(id).newsire = sire;
    run.pop.ped(id).newdam = dam;
  }
  // Moves the candidate window to the four ids of the cycle, 5..8 for s = 1 and 9..12 for s = 2,
  // and passes the generation of their offspring, 2 + s. The offspring's parents and the matrix
  // files must be in place before the call.
  void cycle(std::int64_t s) {
    run.sel.starttestindiv = 1 + 4 * s;
    run.sel.endtestindiv = 4 + 4 * s;
    vx::mating::compute_coancestry(run.settings, run.layout, run.pop, run.sel, s, 2 + s, dir.path());
  }
  std::vector<std::string> table() const { return vxtest::lines(data("AverageCoancestry.txt")); }
};

// The columns are 10, 20, 20 and 20 wide, 70 characters in all. The cycle is passed as text
// because the first row carries a dash there instead of a number.
std::string row(std::int64_t gen, const std::string& cycle, double before, double after) {
  char b[128];
  std::snprintf(b, sizeof b, "%10lld%20s%20.10f%20.10f", static_cast<long long>(gen), cycle.c_str(), before, after);
  return b;
}

TEST(AverageCoancestry, HandMatricesRowsAndTheLastGeneration) {
  Coancestry c;
  // Offspring 9..12 of candidates 5..8: a selfed offspring counts twice, a parent outside the
  // candidates not at all; candidate 8 has none.
  c.parents(9, 5, 6);
  c.parents(10, 5, 5);
  c.parents(11, 7, 2);
  c.parents(12, 5, 6);
  // The four offspring have 8 parent places, and parent 2 is no candidate, which leaves 7.
  // Candidate 5 fills four of them, two by the selfing of 10, candidate 6 two and candidate 7 one.
  const std::vector<double> x = {4.0 / 7, 2.0 / 7, 1.0 / 7, 0.0};
  c.matrix("cand.txt", 5, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  c.cycle(1);
  const std::string head = "Generation      SelectionCycle     BeforeSelection      AfterSelection";
  // With the identity matrix the value before selection is the mean of all 16 elements, 4 / 16 =
  // 0.25. The value after it is the sum of the squared contributions, (16 + 4 + 1) / 49.
  EXPECT_EQ(c.table(), (std::vector<std::string>{head, row(2, "-", 0.25, 21.0 / 49)}));
  EXPECT_TRUE(fs::exists(c.folder(1) / "TmpQtnGenotypeTest.txt"));

  // Cycle 2, the last: a full matrix, and the row of generation 4 itself.
  const std::vector<std::vector<double>> g2 = {{1.2, 0.3, -0.1, 0.05}, {0.3, 0.9, 0.2, 0.0},
                                               {-0.1, 0.2, 1.1, -0.3}, {0.05, 0.0, -0.3, 1.0}};
  c.matrix("cand.txt", 9, g2);
  // The elements sum to 12, four 2s and four 1s, so the mean of the last generation is 12 / 16 =
  // 0.75.
  c.matrix("last.txt", 13, {{2, 1, 0, 0}, {1, 2, 0, 0}, {0, 0, 2, 1}, {0, 0, 1, 2}});
  // Ids 13 and 15 get sire 10, ids 14 and 16 sire 9, and all four have dam 11; candidate 12 has no
  // offspring.
  for (std::int64_t id = 13; id <= 16; ++id) c.parents(id, 9 + (id % 2), 11);
  c.cycle(2);
  double before = 0.0, after = 0.0;
  const std::vector<double> x2 = {2.0 / 8, 2.0 / 8, 4.0 / 8, 0.0};  // sires 9, 10 twice each; dam 11 four times
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) {
      // Before selection the 16 elements weigh the same: they sum to 4.5, which gives 0.28125.
      // After it each element is weighted by the contributions of both individuals, which gives
      // 0.46875.
      before += g2[i][j] / 16.0;
      after += x2[i] * g2[i][j] * x2[j];
    }
  const auto t = c.table();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[2], row(3, "1", before, after));
  char last[128];
  // The last generation has not been selected from, so a dash stands in the last column. It is 10
  // wide and not 20, which makes the row 60 characters long.
  std::snprintf(last, sizeof last, "%10d%20d%20.10f%10s", 4, 2, 12.0 / 16, "-");
  EXPECT_EQ(t[3], last);
  EXPECT_EQ(t[3].size(), 60u);
  EXPECT_TRUE(fs::exists(c.folder(2) / "TmpQtnGenotypeLastGeneration.txt"));
  // The window now spans generation 4.
  EXPECT_EQ(c.run.sel.starttestindiv, 13);
  EXPECT_EQ(c.run.sel.endtestindiv, 16);

  // Cycle 2 again, as a continued run starting there: the header and cycle 1's row kept byte for
  // byte, the rest rewritten.
  const std::string kept = vxtest::bytes(c.data("AverageCoancestry.txt")).substr(0, 142);
  // The 142 bytes are two lines of 70 characters, each with its line break: the header and the row
  // of generation 2. The helper also sets the window back to 9..12, without which the repeat would
  // start from the last generation.
  c.cycle(2);
  EXPECT_EQ(vxtest::bytes(c.data("AverageCoancestry.txt")).substr(0, 142), kept);
  EXPECT_EQ(c.table().size(), 4u);
  (void)x;
}

// Parents 1 and 2 lie outside the candidates 5..8, so the contributions have a total of 0 to be
// divided by. The value after selection is then the code -99, while the mean before selection
// needs no offspring and stays 0.25.
TEST(AverageCoancestry, NoOffspringOfTheCandidatesWritesTheMissingCode) {
  Coancestry c;
  for (std::int64_t id = 9; id <= 12; ++id) c.parents(id, 1, 2);
  c.matrix("cand.txt", 5, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  c.cycle(1);
  EXPECT_EQ(c.table()[1], row(2, "-", 0.25, -99.0));
}

// A program that fails, or ends without its result, stops naming program and folder; what an
// earlier run left is gone and never read.
TEST(OutsidePrograms, FailureOrMissingResultStops) {
  struct Case {
    const char* name;
    const char* program;
    std::string script;
    std::vector<std::string> said;
  };
  // Exit status 0 is not enough: the result file must be there as well, and the message then
  // quotes what the program said or that it said nothing. For a failing program the prefix "ERROR:
  // " is dropped from the quoted text. The last case leaves a frontier but no mating list, so one
  // of the two results does not do.
  const Case cases[] = {
      {"Ostrel exits 3", "Ostrel", "echo 'ERROR: bad spec' >&2; exit 3\n",
       {"Ostrel", "SelectionFolder1", "exit status 3: bad spec\n"}},
      {"Ostrel leaves no matrix", "Ostrel", "echo 'no locus segregates'; exit 0\n",
       {"Ostrel", "SelectionFolder1", "left no GFullMatrix1-1.txt (it exited with status 0, saying 'no locus segregates')"}},
      {"Tolvane exits 2", "Tolvane", "exit 2\n", {"Tolvane", "SelectionFolder1", "exit status 2\n"}},
      {"Tolvane leaves no mating list", "Tolvane", "mkdir -p TolvaneResults; echo h > TolvaneResults/Frontier.txt\n",
       {"Tolvane", "SelectionFolder1", "left no TolvaneResults/MatingListFinal.txt (it exited with status 0 and said nothing)"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Coancestry c;
    // For Ostrel this replaces the working stub that Coancestry put in the same place.
    stub(c.work.path(), k.program, k.script);
    const fs::path folder = c.folder(1);
    // Stale results of both programs are planted before the run. If they were still there
    // afterwards, a program that ended quietly without writing would seem to have succeeded.
    vxtest::write_text(folder / "GFullMatrix1-1.txt", "stale\n");
    fs::create_directories(folder / "TolvaneResults");
    vxtest::write_text(folder / "TolvaneResults" / "MatingListFinal.txt", "1 2\n");
    vxtest::expect_stop(
        [&] {
          if (std::string(k.program) == "Ostrel")
            vx::mating::run_ostrel(1, c.dir.path());
          else
            vx::mating::run_tolvane(1, 5, c.dir.path());
        },
        {.kind = vx::StopKind::Error, .text_contains = k.said});
    // The check looks at the result of the program that ran, since clearing the other program's
    // file is not its task.
    if (std::string(k.program) == "Ostrel")
      EXPECT_FALSE(fs::exists(folder / "GFullMatrix1-1.txt"));
    else
      EXPECT_FALSE(fs::exists(folder / "TolvaneResults" / "MatingListFinal.txt"));
  }
}

// The mate-allocation program writes its messages to its log, but a note that cannot wait for its
// end (its optimiser falling back to the slow exact Hessian) reaches the run's screen at once: the
// screen is its descriptor 3, named in its environment with the part of the run it works for.
TEST(OutsidePrograms, TolvaneCanPutANoteOnTheScreenAsItRuns) {
  Coancestry c;
  stub(c.work.path(), "Tolvane",
       "echo \"in the log\"\n"
       "echo \" NOTE: $VX_SCREEN_LABEL: on the screen through $VX_SCREEN_FD\" >&$VX_SCREEN_FD\n"
       "mkdir -p TolvaneResults; echo h > TolvaneResults/Frontier.txt; echo '1 2' > TolvaneResults/MatingListFinal.txt\n");
  // Coancestry makes the folders of cycles 1 and 2, so the one for cycle 3 has to be made here.
  fs::create_directories(c.folder(3));
  // The capture works on the process's standard output descriptor and not just on the C++ streams,
  // so it also catches what the child process writes to the screen.
  testing::internal::CaptureStdout();
  vx::mating::run_tolvane(3, 5, c.dir.path());
  const std::string screen = testing::internal::GetCapturedStdout();
  // The two 3s are unrelated: the first is the selection cycle passed to the call, the second the
  // number of the descriptor.
  EXPECT_NE(screen.find(" NOTE: selection cycle 3: on the screen through 3\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("in the log"), std::string::npos) << screen;
  // The exact comparison also shows that the note is not repeated in the log.
  EXPECT_EQ(vxtest::bytes(c.folder(3) / "outVelk"), "in the log\n");
}

}  // namespace
