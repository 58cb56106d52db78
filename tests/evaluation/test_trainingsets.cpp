// Training and testing sets of a selection cycle under each phenotyping strategy, the stops of the
// RandomPhenotypes pool, and the training list read from "TrainIndiv.txt".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/stop.hpp"
#include "tests/evaluation/fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace {

using vx::evaluation::compute_descript_variables_for_selection;

// Six generations of 100, three of them burn-in; in each generation the odd ids are males, so 50
// per generation.
evaltest::CycleState sixgenerations() {
  evaltest::CycleState run;
  auto& g = run.settings;
  auto& pop = run.pop;
  auto& layout = run.layout;
  vxtest::SmallRun({100, 100, 100, 100, 100, 100}).burnin(3).fill(g, pop, layout);
  pop.globalgender.assign(1, pop.nindivp);
  for (std::int64_t id = 1; id <= pop.nindivp; ++id) pop.globalgender(id) = id % 2 == 1 ? 1 : 2;
  pop.nmalinthisgen.assign(1, 6, 50);
  pop.nfeminthisgen.assign(1, 6, 50);
  return run;
}

struct Window {
  std::int64_t firstgen, lastgen, start, end, ntrain;
  bool operator==(const Window&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Window& w) {
  return os << "generations " << w.firstgen << ".." << w.lastgen << ", ids " << w.start << ".." << w.end
            << ", ntrain " << w.ntrain;
}

Window windowof(const evaltest::CycleState& run) {
  const auto& s = run.sel;
  return {s.firsttmptraingen, s.lasttmptraingen, s.starttrainindiv, s.endtrainindiv, s.ntrainindiv};
}

// Each strategy's window in generations and ids, and its training-set size, worked out by hand for
// generations of 100 with 50 males.
TEST(TrainingSets, WindowOfEachStrategy) {
  struct Case {
    const char* name;
    std::int64_t strategy, gen;
    bool recomb;
    Window want;
    std::int64_t firstrp = 0, lastrp = 0, ntrainrp = 0;
  };
  const Case cases[] = {
      {"all phenotypes", 1, 4, false, {1, 3, 1, 300, 300}},
      {"all phenotypes, first cycle after one burn-in generation", 1, 2, false, {1, 1, 1, 100, 100}},
      {"all historical phenotypes", 2, 4, false, {1, 2, 1, 200, 200}},
      {"previous generation in generation 3", 3, 3, false, {1, 1, 1, 100, 100}},
      {"previous generation in generation 5", 3, 5, false, {3, 3, 201, 300, 100}},
      {"all males", 4, 4, false, {1, 3, 1, 300, 150}},
      {"all males with the recombination trait", 4, 4, true, {1, 2, 1, 200, 100}},
      {"random phenotypes keep the requested size", 5, 4, false, {2, 3, 101, 300, 120}, 2, 3, 120},
      {"random phenotypes pool from generation 1", 5, 5, false, {1, 2, 1, 200, 200}, 1, 2, 200},
      {"external solutions train on nobody", 0, 4, false, {1, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sixgenerations();
    auto& g = run.settings;
    auto& pop = run.pop;
    g.selphenstrat = c.strategy;
    g.recombselonoff = c.recomb;
    g.firsttraingenrp = c.firstrp;
    g.lasttraingenrp = c.lastrp;
    g.ntrainindiv = c.ntrainrp;
    testing::internal::CaptureStdout();
    compute_descript_variables_for_selection(g, pop, run.sel, c.gen - 3, c.gen);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(windowof(run), c.want);
    if (c.strategy == 5) {
      EXPECT_EQ(run.sel.ntrainindivmax, c.want.end - c.want.start + 1);
      EXPECT_EQ(run.sel.trainindicator.size(), run.sel.ntrainindivmax);
    }
  }
}

// The candidates are the previous generation, with their genders; the cycle line names that
// generation and the cycle.
TEST(TrainingSets, TestSetGendersAndCycleLine) {
  auto run = sixgenerations();
  auto& g = run.settings;
  auto& pop = run.pop;
  auto& sel = run.sel;
  g.selphenstrat = 1;
  testing::internal::CaptureStdout();
  compute_descript_variables_for_selection(g, pop, sel, 2, 5);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Generation   4 / Selection cycle   2\n");
  EXPECT_EQ(sel.starttestindiv, 301);
  EXPECT_EQ(sel.endtestindiv, 400);
  EXPECT_EQ(sel.ntestindiv, 100);
  ASSERT_EQ(sel.gender.size(), 100);
  EXPECT_EQ(sel.gender(1), 1);  // id 301
  EXPECT_EQ(sel.gender(100), 2);
}

// The RandomPhenotypes pool stops the run when it is smaller than the training set (110004), ends
// after the generation before the candidates under recombination selection (110005) or after the
// candidates (110006), tested in that order; a pool that reaches past the run stops as one that
// ends too late.
TEST(TrainingSets, RandomPhenotypesPoolStopsInOrder) {
  const std::string late2 = " ERROR: The last training generation must be prior or equal to    2\n";
  const std::string late3 = " ERROR: The last training generation must be prior or equal to    3\n";
  const std::string check = " Check parameter FirstAndLastTrainingGenForRandPhenotypingStrat\n";
  const std::string small = " ERROR: There is not enough individuals in the pedigree to constitute the training dataset\n";
  struct Case {
    const char* name;
    std::int64_t first, last, ntrain;
    bool recomb;
    std::int64_t code;  // 0: passes
    std::string text;
  };
  const Case cases[] = {
      {"training set as large as the pool", 2, 3, 200, false, 0, ""},
      {"one more than the pool", 2, 3, 201, false, 110004, small},
      {"too small and too late: the size is tested first", 2, 4, 301, true, 110004, small},
      {"candidates' generation with the recombination trait", 2, 3, 10, true, 110005, late2 + check},
      {"candidates' generation without it", 2, 3, 10, false, 0, ""},
      {"the generation being produced", 2, 4, 10, false, 110006, late3 + check},
      {"past the run, without the recombination trait", 2, 9, 10, false, 110006, late3 + check},
      {"past the run, with it", 2, 9, 10, true, 110005, late2 + check},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = sixgenerations();
    auto& g = run.settings;
    auto& pop = run.pop;
    g.selphenstrat = 5;
    g.firsttraingenrp = c.first;
    g.lasttraingenrp = c.last;
    g.ntrainindiv = c.ntrain;
    g.recombselonoff = c.recomb;
    testing::internal::CaptureStdout();
    const auto call = [&] { compute_descript_variables_for_selection(g, pop, run.sel, 1, 4); };
    if (c.code == 0) {
      call();
      EXPECT_EQ(run.sel.ntrainindiv, c.ntrain);
    } else {
      const auto s = vxtest::expect_stop(call, {.kind = vx::StopKind::Code, .code = c.code});
      EXPECT_EQ(s.text(), c.text);
    }
    testing::internal::GetCapturedStdout();
  }
}

// "TrainIndiv.txt": ids in file order, repeats kept; blank lines skipped wherever they are; lines
// holding 0 dropped; empty values at the end of a line are no values. The window runs from the
// generation of the smallest id to that of the largest, and its size counts every individual in it.
TEST(TrainingSets, SpecifiedIndividualsFromTheirFile) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> sizes;
    std::string file;
    std::vector<std::int64_t> ids;
    Window want;
  };
  const Case cases[] = {
      {"ids 1500 and 5", {1000, 1000, 1000}, "1500\n5\n", {1500, 5}, {1, 2, 1, 2000, 2000}},
      {"every id in generation 1", {10, 10, 10}, "3\n9\n", {3, 9}, {1, 1, 1, 10, 10}},
      {"an id of the candidates' generation", {10, 10, 10}, "12\n", {12}, {2, 2, 11, 20, 10}},
      {"blank lines and leading blanks", {10, 10, 10}, "\n  7\n\n3\n\n\n", {7, 3}, {1, 1, 1, 10, 10}},
      {"zeros dropped", {10, 10, 10}, "4\n0\n19\n", {4, 19}, {1, 2, 1, 20, 20}},
      {"a line ending in a comma and a carriage return", {10, 10, 10}, "14,\r\n", {14}, {2, 2, 11, 20, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evaltest::CycleState run;
    auto& g = run.settings;
    auto& pop = run.pop;
    auto& layout = run.layout;
    vxtest::SmallRun(c.sizes).burnin(2).fill(g, pop, layout);
    pop.globalgender.assign(1, pop.nindivp, 1);
    g.selphenstrat = 6;
    vxtest::TempDir dir("train");
    dir.write("TrainIndiv.txt", c.file);
    testing::internal::CaptureStdout();
    compute_descript_variables_for_selection(g, pop, run.sel, 1, 3, dir.path());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<std::int64_t>(run.sel.trainindiv.begin(), run.sel.trainindiv.end()), c.ids);
    EXPECT_EQ(windowof(run), c.want);
  }
}

// A list that names nobody, an id that is not an individual born before the candidates' offspring,
// a line that holds anything but one id, an id given twice, and a missing file stop the run, naming
// what is wrong.
TEST(TrainingSets, SpecifiedIndividualsThatCannotTrainStop) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    vx::StopKind kind;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"empty file", "", vx::StopKind::Plain, {"ERROR: TrainIndiv.txt was either empty or ill-formated"}},
      {"word on the first line", "abc\n5\n", vx::StopKind::Error,
       {"TrainIndiv.txt, line 1: value 1, 'abc', is not a whole number; each line of the file holds 1 value"}},
      // A word does not end the list: the ids after it would be passed over without a word.
      {"a word after ids", "4\n6\nabc\n18\n", vx::StopKind::Error, {"TrainIndiv.txt, line 3", "'abc'"}},
      {"a second value on a line", "4\n14 99\r\n", vx::StopKind::Error,
       {"TrainIndiv.txt, line 2: the line holds 2 values ('14 99')"}},
      {"only zeros", "0\n0\n", vx::StopKind::Plain, {"nothing could be read"}},
      {"an id of the generation being produced", "5\n\n21\n", vx::StopKind::Error,
       {"TrainIndiv.txt, line 3", "training individual 21", "1 to 20"}},
      {"a negative id", "-3\n", vx::StopKind::Error, {"TrainIndiv.txt, line 1", "training individual -3"}},
      {"an id given twice", "7\n3\n\n007\n", vx::StopKind::Error,
       {"TrainIndiv.txt, line 4: individual 7 is given a second time (line 1 gives it first): an individual is in "
        "the training set once"}},
      {"no file", nullptr, vx::StopKind::Error, {"TrainIndiv.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evaltest::CycleState run;
    auto& g = run.settings;
    auto& pop = run.pop;
    auto& layout = run.layout;
    vxtest::SmallRun({10, 10, 10}).burnin(2).fill(g, pop, layout);
    pop.globalgender.assign(1, pop.nindivp, 1);
    g.selphenstrat = 6;
    vxtest::TempDir dir("train");
    if (c.file != nullptr) dir.write("TrainIndiv.txt", c.file);
    testing::internal::CaptureStdout();
    vxtest::expect_stop([&] { compute_descript_variables_for_selection(g, pop, run.sel, 1, 3, dir.path()); },
                        {.kind = c.kind, .text_contains = c.want});
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(c.file == nullptr && vxtest::fs::exists(dir.path() / "TrainIndiv.txt")) << "a missing input was made";
  }
}

}  // namespace
