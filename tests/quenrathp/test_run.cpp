// The built program on the example folder, as a batch job (standard input not a terminal).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/fsutil.hpp"
#include "common/process.hpp"
#include "fixture.hpp"
#include "quenrathp/screen.hpp"

namespace qp = vx::quenrathp;

// The program runs in a copy of the example folder, so the files it writes there never touch the
// source tree. The checks then go from the exit status to the screen text and on to the first and
// last things known about the breeding-value file.
TEST(Run, ExampleFolderEndToEnd) {
  qptest::TempDir dir;
  const auto work = dir.path / "example";
  ASSERT_TRUE(vx::fsx::copy_tree(std::filesystem::path(VX_SOURCE_DIR) / "examples/quenrathp", work));
  const auto res = vx::run_process(std::filesystem::path(VX_BIN_DIR) / "QuenrathP", {}, work,
                                   vx::Redirect{"out.txt", "err.txt", false, false});
  // An ASSERT, since the files read below mean nothing after a failed run.
  ASSERT_TRUE(res.ok()) << res.describe();
  std::ifstream out(work / "out.txt");
  const std::string screen(std::istreambuf_iterator<char>(out), {});
  EXPECT_NE(screen.find("     Dense Fixed Effects  \n         Sex                 2Levels\n"), std::string::npos);
  EXPECT_NE(screen.find("Analysis Finished"), std::string::npos);
  std::ifstream ebv(work / "ResultAverageEstimatedPolygenicBreedingValues.txt");
  const std::string text(std::istreambuf_iterator<char>(ebv), {});
  // Each line is a ten-column animal number, a ten-column value with four decimals and a newline:
  // 21 characters, so two lines make 42.
  EXPECT_EQ(text.substr(0, 42), "         1    0.0984\n         2   -0.0188\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

// The operator's message is shown and the run stops at once, whatever its standard input: the
// stop names the line, the key, the value and the range.
TEST(Run, AnOperatorMessageComesWithAStopAtOnce) {
  // A Pi of 1.5 is outside the range, so the run has to end by its own exit, with no signal,
  // before ParsedData.txt is written.
  qptest::TempDir dir;
  qptest::Params p;
  p.solver = "BayesB,1.5";
  dir.write("DataFormatParameters.txt", p.text());
  dir.write("Data.txt", qptest::kCalves);
  const auto res = vx::run_process(std::filesystem::path(VX_BIN_DIR) / "QuenrathP", {}, dir.path,
                                   vx::Redirect{"out.txt", "", true, false});
  EXPECT_TRUE(res.started);
  EXPECT_EQ(res.signal, 0);
  EXPECT_NE(res.exit_code, 0);
  EXPECT_NE(dir.read("out.txt").find("Must include a Pi value for this Solver"), std::string::npos);
  EXPECT_NE(dir.read("out.txt").find("line 17: SnpSolver: Pi 1.5 lies outside [0, 1]"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "ParsedData.txt"));
}

TEST(Run, ElapsedTimeLine) {
  // 3725.5 s is 1 x 3600 + 2 x 60 + 5.5, and a float holds it exactly, so the seconds print as
  // 5.50 with no rounding.
  const std::string s = qp::elapsed_line(3725.5f);
  EXPECT_EQ(s, std::string(95, ' ') + "Time Elapsed  Hours  1  Minutes  2  Seconds  5.50");
}

TEST(Run, GibbsExampleFoldersRunFromACopy) {
  // Shortened to a few rounds, so that the sanitizer build runs them too; the folders themselves
  // run their full rounds in seconds.
  struct Case {
    const char* folder;
    std::vector<const char*> results;
    // Lines expected in the breeding-value file.
    std::size_t ebv_lines;
  };
  for (const Case& c : {Case{"quenrathp-gibbs",
                             {"ResultAverageEstimatedVariances.txt", "ResultAverageFixedEffectSolutions.txt"},
                             1000},
                        Case{"quenrathp-snp",
                             {"ResultAverageEstimatedVariances.txt", "ResultAverageEstimatedSnpEffects.txt",
                              "SolutionsEstimatedSnpBreedingValues.txt"},
                             300}}) {
    SCOPED_TRACE(c.folder);
    qptest::TempDir dir;
    const auto work = dir.path / c.folder;
    ASSERT_TRUE(vx::fsx::copy_tree(std::filesystem::path(VX_SOURCE_DIR) / "examples" / c.folder, work));
    std::string params;
    {
      // The block closes this stream before the same path is opened again for writing.
      std::ifstream in(work / "DataFormatParameters.txt");
      params.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"nIterations", "12"},
                                     {"nBurnIn", "4"}, {"OutputIterationNumber", "2"}}) {
      // The spaces on both sides make the key match as a whole word only.
      const auto at = params.find(" " + key + " ");
      ASSERT_NE(at, std::string::npos) << key;
      const auto comma = params.find(',', at);
      // Replaces what stands between the comma and the end of the line: " nIterations ,500" would
      // become " nIterations ,12". The comma is sought from the key onwards, so one on an earlier
      // line is not taken.
      params.replace(comma + 1, params.find('\n', comma) - comma - 1, value);
    }
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program starts.
    std::ofstream(work / "DataFormatParameters.txt") << params;
    const auto res = vx::run_process(std::filesystem::path(VX_BIN_DIR) / "QuenrathP", {}, work,
                                     vx::Redirect{"out.txt", "err.txt", false, false});
    ASSERT_TRUE(res.ok()) << res.describe();
    // file_size throws when the file does not exist, so a missing result fails the test as well as
    // an empty one.
    for (const char* f : c.results) EXPECT_GT(std::filesystem::file_size(work / f), 0u) << f;
    std::ifstream ebv(work / "ResultAverageEstimatedPolygenicBreedingValues.txt");
    const std::string text(std::istreambuf_iterator<char>(ebv), {});
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.ebv_lines);
    std::ifstream seed(work / "Seed.txt");
    // Stays 0 when Seed.txt is missing or holds no number, and the check for a negative seed then
    // fails.
    long long s = 0;
    seed >> s;
    EXPECT_LT(s, 0);
    EXPECT_NE(s, -1);
  }
}
