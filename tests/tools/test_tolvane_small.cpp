// The mate-allocation stand-in on small candidate sets, quick enough for every build: the checks of
// the large cases on a dozen or two candidates (both shapes of G, with and without genders), an
// unreachable target, the slot rounding's ties, and the refusal of inconsistent inputs.
#include "tests/tools/tolvanecheck.hpp"

namespace {

using namespace tolvanetest;

// The two other pairings of genders and rank are the small comparisons with scipy's SLSQP.
TEST_F(TolvaneRun, SmallCasesAreFeasibleOptimalAndRoundedBySlots) {
  const Shape shapes[] = {
      {"no genders, full rank, n 10", 10, 80, false, 0.02, true},
      {"genders, low rank (QTN-like), n 20", 20, 6, true, 0.01, false},
  };
  std::uint64_t seed = 40;
  for (const auto& s : shapes) check_shape(root_, s, ++seed);
}

// A target beyond the most meritorious choice: best male and best female at 1/2 each (or the best
// candidate alone), the frontier ending there marked as not reached.
TEST_F(TolvaneRun, UnreachableTargetEndsAtTheMostMeritoriousChoice) {
  for (const bool genders : {true, false}) {
    SCOPED_TRACE(genders ? "genders" : "no genders");
    const Problem p = make_problem(30, 200, genders, 1.0, genders ? 91 : 92);
    const fs::path f = root_ / (genders ? "g" : "n");
    write_inputs(f, p);
    ASSERT_TRUE(run_standin("Tolvane", f).ok()) << vxtest::bytes(f / "log.txt");
    const Results r = read_results(f);
    ASSERT_EQ(r.frontier.size(), 2u);
    EXPECT_EQ(r.frontier[1][4], "MaxMeritTargetNotReached");
    std::vector<double> want(static_cast<std::size_t>(p.n), 0.0);
    for (int gr = 0; gr < (genders ? 2 : 1); ++gr) {
      std::int64_t best = -1;
      for (std::int64_t i = 0; i < p.n; ++i)
        if (group(p, i) == gr && (best < 0 || p.value[static_cast<std::size_t>(i)] > p.value[static_cast<std::size_t>(best)]))
          best = i;
      want[static_cast<std::size_t>(best)] = genders ? 0.5 : 1.0;
    }
    EXPECT_EQ(r.c, want);
    EXPECT_LT(std::stod(r.frontier[1][2]) - std::stod(r.frontier[0][2]), p.deltac);
    if (!genders) {  // one candidate holds every slot: it can only mate with itself
      for (const auto& m : r.matings) EXPECT_EQ(m.first, m.second);
    }
  }
}

TEST(TolvaneSlots, LargestRemainderTiesGoToTheLowerPosition) {
  vx::tools::Groups one;
  one.of = {0, 0, 0, 0};
  // 2N = 10 slots for contributions 0.25 each: 2.5 each, the two extra slots to positions 1 and 2.
  EXPECT_EQ(vx::tools::offspring_slots(std::vector<double>{0.25, 0.25, 0.25, 0.25}, one, 10),
            (std::vector<std::int64_t>{3, 3, 2, 2}));
  vx::tools::Groups two;
  two.count = 2;
  two.of = {0, 1, 0, 1, 1};
  // Males 0.3/0.2 of N = 7 -> 4.2, 2.8 -> 4, 3; females 0.1, 0.2, 0.2 -> 1.4, 2.8, 2.8 -> 1, 3, 3.
  EXPECT_EQ(vx::tools::offspring_slots(std::vector<double>{0.3, 0.1, 0.2, 0.2, 0.2}, two, 7),
            (std::vector<std::int64_t>{4, 1, 3, 3, 3}));
}

// Each refusal exits non-zero, names the file (and line where there is one) and leaves no results.
TEST_F(TolvaneRun, RefusesInconsistentInputs) {
  struct Case {
    const char* name;
    const char* file;
    std::string from, to;
    const char* said;
  };
  const Case cases[] = {
      {"unknown key", "TolvaneSpec.txt", "SizeOfPopulationOfXvectors", "SizeOfPopulation", "line 9"},
      {"no breeding values", "TolvaneSpec.txt", " BreedingValueFile                       ,SelectionTbvTest.txt\n", "",
       "BreedingValueFile"},
      {"negative target", "TolvaneSpec.txt", "PercentageDifferenceInbreeding           ,  0.01",
       "PercentageDifferenceInbreeding           ,  -0.01", "line 8"},
      {"male count", "TolvaneSpec.txt", "NumberOfMales                           ,          4",
       "NumberOfMales                           ,          5", "the specification says 11"},
      {"value id", "SelectionTbvTest.txt", "                2003", "                2099", "line 3"},
      {"matrix label", "GFullMatrix1-1.txt", "\n2005 ", "\n2050 ", "2050"},
      {"no male", "GenderTesting.txt", " 2001 1\n", " 2001 2\n", "GenderTesting.txt"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Problem p = make_problem(10, 100, true, 0.01, 3);
    const fs::path f = root_ / k.name;
    write_inputs(f, p);
    std::string text = vxtest::bytes(f / k.file);
    const auto at = text.find(k.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, k.from.size(), k.to);
    write_text(f / k.file, text);
    fs::create_directories(f / "TolvaneResults");
    write_text(f / "TolvaneResults" / "MatingListFinal.txt", "1 2\n");
    const auto r = run_standin("Tolvane", f);
    EXPECT_TRUE(r.started);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_FALSE(fs::exists(f / "TolvaneResults"));
    EXPECT_NE(vxtest::bytes(f / "log.txt").find(k.said), std::string::npos) << vxtest::bytes(f / "log.txt");
  }
  // An asymmetric matrix.
  Problem p = make_problem(10, 100, true, 0.01, 4);
  p.g[3] += 1e-6;
  write_inputs(root_ / "asym", p);
  EXPECT_FALSE(run_standin("Tolvane", root_ / "asym").ok());
  EXPECT_NE(vxtest::bytes(root_ / "asym" / "log.txt").find("symmetric"), std::string::npos);
}

// A link planted at the results folder, leading to a folder elsewhere, is replaced by the results
// folder; the folder it led to keeps what it held.
TEST_F(TolvaneRun, NeverWritesThroughALinkAtItsResults) {
  const Problem p = make_problem(10, 100, true, 0.01, 5);
  const fs::path f = root_ / "linked";
  write_inputs(f, p);
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  for (const char* name : {"Frontier.txt", "Contributions.txt", "MatingListFinal.txt"})
    write_text(elsewhere / name, std::string("precious ") + name + "\n");
  fs::create_directory_symlink(elsewhere, f / "TolvaneResults");
  ASSERT_TRUE(run_standin("Tolvane", f).ok()) << vxtest::bytes(f / "log.txt");
  EXPECT_FALSE(fs::is_symlink(f / "TolvaneResults"));
  for (const char* name : {"Frontier.txt", "Contributions.txt", "MatingListFinal.txt"}) {
    EXPECT_EQ(vxtest::bytes(elsewhere / name), std::string("precious ") + name + "\n") << name;
    EXPECT_TRUE(fs::is_regular_file(f / "TolvaneResults" / name)) << name;
  }
}

// Where the limited-memory Hessian finds no solution (made to here by allowing it one iteration),
// the exact Hessian solves the same problem, and the user is told at once, on the screen the
// simulator keeps open to the program as well as in its log, naming the part of the run, the
// problem and why.
TEST_F(TolvaneRun, AFallBackToTheExactHessianIsNotedOnTheScreenAndSolvesTheSameProblem) {
  const Problem p = make_problem(12, 80, true, 0.01, 77);
  std::map<bool, Results> results;
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "forced" : "as it comes");
    const fs::path f = root_ / (forced ? "forced" : "plain");
    write_inputs(f, p);
    std::vector<std::string> env = {"VX_SCREEN_LABEL=selection cycle 7"};
    if (forced) env.emplace_back("TOLVANE_LIMITED_ITERATIONS=1");
    testing::internal::CaptureStdout();
    const auto run = vx::run_process(
        bin_dir / "Tolvane", {}, f,
        {.stdout_path = "log.txt", .stderr_path = {}, .stderr_to_stdout = true, .environment = env, .screen_fd = true});
    const std::string screen = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(run.ok()) << vxtest::bytes(f / "log.txt");
    const std::string log = vxtest::bytes(f / "log.txt");
    if (!forced) {
      EXPECT_EQ(screen, "");
    } else {
      std::vector<std::string> lines;
      std::istringstream in(screen);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      ASSERT_EQ(lines.size(), 2u) << screen;
      const char* problems[] = {"the least coancestry", "the greatest merit within the target"};
      for (std::size_t k = 0; k < 2; ++k) {
        for (const std::string& said : {std::string(" NOTE: selection cycle 7: "), std::string(problems[k]),
                                       std::string("it reached its limit of 1 iteration (Ipopt status -1)"),
                                       std::string("exact Hessian, the whole 12 x 12 relationship matrix")})
          EXPECT_NE(lines[k].find(said), std::string::npos) << lines[k];
        EXPECT_NE(log.find(lines[k]), std::string::npos) << log;
      }
    }
    results[forced] = read_results(f);
  }
  // Both reach the target, and the exact Hessian's merit is the optimum the other found.
  for (const bool forced : {false, true}) {
    const auto& fr = results[forced].frontier;
    EXPECT_NEAR(std::stod(fr.back()[2]) - std::stod(fr.front()[2]), p.deltac, 1e-9);
  }
  EXPECT_NEAR(std::stod(results[true].frontier.back()[3]), std::stod(results[false].frontier.back()[3]), 1e-7);
}

}  // namespace
