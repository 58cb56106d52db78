// The staging folder a merge builds its data set in, as a killed or failed merge leaves it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"
#include "vexmoor/merge/staging.hpp"

namespace {

namespace fs = std::filesystem;

// One left with an empty Previous/ (a swap that failed before the working folder had a data set)
// holds nothing to keep: the next merge starts it anew. One whose Previous/ holds the folder's
// earlier data set stops the merge, naming it, and stays as it is.
TEST(Staging, OnlyAnEarlierDataSetLeftInItStopsTheNextMerge) {
  const vxtest::TempDir dir("staging");
  const fs::path staging = dir.path() / vx::merge::Staging::kName;
  fs::create_directories(staging / "Previous");
  fs::create_directories(staging / "New" / "SimulatedData");
  {
    vx::merge::Staging s(dir.path());
    EXPECT_TRUE(fs::is_directory(s.newtree()));
    EXPECT_TRUE(fs::is_empty(s.newtree()));
    EXPECT_FALSE(fs::exists(staging / "Previous"));
  }
  EXPECT_FALSE(fs::exists(staging));

  fs::create_directories(staging / "Previous" / "SimulatedData");
  vxtest::expect_stop([&] { vx::merge::Staging s(dir.path()); },
                      {.text_contains = {(staging / "Previous").parent_path().string(), "move its folders back"}});
  EXPECT_TRUE(fs::is_directory(staging / "Previous" / "SimulatedData"));
}

}  // namespace
