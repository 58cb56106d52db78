// The hot-spot file of the coalescent simulator, made from a chromosome's recombination regions
// and read back by the simulator stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"
#include "tools/macs_command.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/founders/hotspots.hpp"

namespace fs = std::filesystem;

namespace {

class Hotspots : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / vx::core::files::recombinationspecifications);
    fs::create_directories(vx::core::files::chromosome_folder(3, root_));
  }

  // Writes chromosome 3's regions, makes its hot-spot file, and returns what was printed.
  std::string make(const std::string& regions) {
    vx::fsx::write_file_atomic(root_ / "RecombinationSpecifications" / "Chromosome3.txt", regions);
    testing::internal::CaptureStdout();
    try {
      vx::founders::read_recomb_spec_for_macs(3, root_);
    } catch (...) {
      // The capture has to end before the exception leaves, because googletest allows one stdout
      // capturer at a time and the next make() in the same test starts another.
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }
  fs::path out() const { return root_ / "Chromosomes" / "Chromosome3" / "Hotspots.txt"; }

  vxtest::TempDir tmp_{"hotspots"};
  // Must stay declared after tmp_: members are initialised in declaration order, and this one is
  // bound from tmp_.path().
  const fs::path& root_ = tmp_.path();
};

const std::string warning =
    " WARNING: proportion of recombinations over the defined regions must sum to 1.0 - rescale\n \n";

TEST_F(Hotspots, RelativeRatesInTwelveColumnFields) {
  // The third column becomes share divided by width: 0.5 / 0.1 = 5 and 0.5 / 0.9 = 0.55555556. The
  // blank line and the commas change nothing.
  EXPECT_EQ(make("0.0 0.1 0.5\n\n0.1,1.0,0.5,\n"), "");
  EXPECT_EQ(vx::read_file(out()), "  0.00000000  0.10000000  5.00000000\n  0.10000000  1.00000000  0.55555556\n");
}

TEST_F(Hotspots, SharesNotSummingToExactlyOneAreRescaledWithAWarning) {
  // 0.7 + 0.2 + 0.1 is 0.9999999999999999 in double precision; 0.1 + 0.2 + 0.7 is exactly 1.
  EXPECT_EQ(make("0.0 0.5 0.1\n0.5 0.7 0.2\n0.7 1.0 0.7\n"), "");
  EXPECT_EQ(make("0.0 0.5 0.7\n0.5 0.7 0.2\n0.7 1.0 0.1\n"), warning);
  const auto regions = vx::tools::read_hotspots(out());
  ASSERT_EQ(regions.size(), 3u);
  // Added in file order, so that rounding gives the same divisor as the shares in the file.
  const double sum = 0.7 + 0.2 + 0.1;
  // Written with 8 decimals.
  EXPECT_NEAR(regions[0].ratio, 0.7 / sum / 0.5, 5e-9);
  EXPECT_NEAR(regions[2].ratio, 0.1 / sum / 0.3, 5e-9);
  // Shares of 2 and 2 become halves.
  EXPECT_EQ(make("0.0 0.25 2\n0.25 1.0 2\n"), warning);
  // Each share is 2 / 4 = 0.5, then divided by its width: 0.5 / 0.25 = 2 and 0.5 / 0.75 =
  // 0.66666667.
  EXPECT_EQ(vx::read_file(out()), "  0.00000000  0.25000000  2.00000000\n  0.25000000  1.00000000  0.66666667\n");
  // Without regions: the warning, and an empty file.
  EXPECT_EQ(make(""), warning);
  EXPECT_EQ(vx::read_file(out()), "");
}

TEST_F(Hotspots, LargeRatesAreWrittenWiderAndReadBackWhole) {
  // A narrow hot spot carrying half the crossovers: a rate of 1000 would not fit 12 columns.
  make("0.0 0.5 0.25\n0.5 0.5005 0.5\n0.6 1.0 0.25\n");
  // 0.5 / 0.0005 = 1000 needs 13 characters with 8 decimals, so that whole row switches to single
  // blanks between values while its neighbours keep their columns. The gap from 0.5005 to 0.6 is
  // accepted.
  EXPECT_EQ(vx::read_file(out()),
            "  0.00000000  0.50000000  0.50000000\n"
            " 0.50000000 0.50050000 1000.00000000\n"
            "  0.60000000  1.00000000  0.62500000\n");
  const auto regions = vx::tools::read_hotspots(out());
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[1].start, 0.5);
  EXPECT_EQ(regions[1].stop, 0.5005);
  EXPECT_NEAR(regions[1].ratio, 1000.0, 1e-8);
}

TEST_F(Hotspots, UnsortedOrEmptyRegionsStopWithCode110031) {
  // Equal starts (0.0 twice) and equal ends (0.6 twice) both count as unsorted, so starts and ends
  // must strictly increase.
  const std::pair<std::string, std::string> cases[] = {
      {"0.0 0.4 0.5\n0.0 0.6 0.5\n", " ERROR: Variable recombination file should be sorted from start to end of chromosome\n"},
      {"0.0 0.6 0.5\n0.2 0.6 0.5\n", " ERROR: Variable recombination file should be sorted from start to end of chromosome\n"},
      {"0.0 0.5 0.5\n0.6 0.6 0.5\n", "line 2: the region must end after it starts"},
      {"0.0 0.5 0\n0.5 1.0 0\n", "the shares of the regions sum to 0"},
  };
  for (const auto& [regions, message] : cases) {
    // Clears any output left by an earlier case, so the check below speaks for this case alone.
    fs::remove(out());
    SCOPED_TRACE(regions);
    vxtest::expect_stop([&] { make(regions); },
                        {.kind = vx::StopKind::Code, .code = 110031, .text_contains = {message}});
    EXPECT_FALSE(fs::exists(out())) << regions;
  }
}

TEST_F(Hotspots, ShortLinesAndMissingFilesNameTheFile) {
  // A line with two numbers.
  vxtest::expect_stop([&] { make("0.0 0.5 0.5\n0.5 1.0\n0.5\n"); }, {.text_contains = {"Chromosome3.txt, line 2"}});
  // A missing region file.
  fs::remove(root_ / "RecombinationSpecifications" / "Chromosome3.txt");
  // Called directly because make() would write the region file again.
  vxtest::expect_stop([&] { vx::founders::read_recomb_spec_for_macs(3, root_); }, {.text_contains = {"Chromosome3.txt"}});
}

}  // namespace
