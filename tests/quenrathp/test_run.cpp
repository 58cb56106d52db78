// The built program on the example folder, as a batch job (standard input not a terminal).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/fsutil.hpp"
#include "common/process.hpp"
#include "fixture.hpp"
#include "quenrathp/screen.hpp"

namespace qp = vx::quenrathp;

TEST(Run, ExampleFolderEndToEnd) {
  qptest::TempDir dir;
  const auto work = dir.path / "example";
  ASSERT_TRUE(vx::fsx::copy_tree(std::filesystem::path(VX_SOURCE_DIR) / "examples/quenrathp", work));
  const auto res = vx::run_process(std::filesystem::path(VX_BIN_DIR) / "QuenrathP", {}, work,
                                   vx::Redirect{"out.txt", "err.txt", false, false});
  ASSERT_TRUE(res.ok()) << res.describe();
  std::ifstream out(work / "out.txt");
  const std::string screen(std::istreambuf_iterator<char>(out), {});
  EXPECT_NE(screen.find("     Dense Fixed Effects  \n         Sex                 2Levels\n"), std::string::npos);
  EXPECT_NE(screen.find("Analysis Finished"), std::string::npos);
  std::ifstream ebv(work / "ResultAverageEstimatedPolygenicBreedingValues.txt");
  const std::string text(std::istreambuf_iterator<char>(ebv), {});
  EXPECT_EQ(text.substr(0, 42), "         1    0.0984\n         2   -0.0188\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

TEST(Run, OperatorPauseStopsABatchRun) {
  qptest::TempDir dir;
  qptest::Params p;
  p.analysis = " blup";
  dir.write("DataFormatParameters.txt", p.text());
  dir.write("Data.txt", qptest::kCalves);
  const auto res = vx::run_process(std::filesystem::path(VX_BIN_DIR) / "QuenrathP", {}, dir.path,
                                   vx::Redirect{"out.txt", "", true, false});
  EXPECT_TRUE(res.started);
  EXPECT_EQ(res.signal, 0);
  EXPECT_NE(res.exit_code, 0);
  EXPECT_NE(dir.read("out.txt").find("Error in second line of parameter file VarComp/BLUP"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "ParsedData.txt"));
}

TEST(Run, ElapsedTimeLine) {
  const std::string s = qp::elapsedline(3725.5f);
  EXPECT_EQ(s, std::string(95, ' ') + "Time Elapsed  Hours  1  Minutes  2  Seconds  5.50");
}
