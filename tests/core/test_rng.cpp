/*
 * Pins the random stream to exact values and follows its seed through the files of a run folder.
 * The Ran1 tests work on streams in memory, while the SeedFile tests write Seed.txt in a scratch
 * folder, call initiate_seed and read back the files and the stream. A run takes its seed from
 * Seed.txt, keeps that value in SeedOld.txt and leaves the next seed in Seed.txt, so successive
 * runs in one folder form a chain.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/rng.hpp"

namespace fs = std::filesystem;
using vx::core::Ran1;

namespace {

TEST(Ran1, FreshStreamFromMinusOneMatchesGoldenValues) {
  Ran1 r(-1);
  const double want[] = {0.4159993566572666, 0.09196489071473479, 0.75641048559919,
                         0.5297001930885017, 0.930436494294554,   0.3835020773112774};
  // The comparison is exact, with no tolerance, because a draw that differs in its last bit
  // already makes a run irreproducible.
  for (double w : want) EXPECT_EQ(r.ran1(), w);
}

TEST(Ran1, GasdevAndRandomorderMatchGoldenValues) {
  Ran1 r(-1);
  for (double w : {-0.8368538020720964, -0.17227992434524328, 0.18711744718164502, 1.615439850944983})
    EXPECT_EQ(r.gasdev(), w);
  // A new stream from the same seed, so that the order does not depend on how many uniforms gasdev
  // used above.
  Ran1 s(-1);
  std::vector<std::int64_t> order(10);
  s.randomorder(order);
  EXPECT_EQ(order, (std::vector<std::int64_t>{8, 10, 9, 3, 2, 6, 4, 7, 1, 5}));
}

TEST(Ran1, RandomorderOfOneDrawsNothing) {
  Ran1 a(-1), b(-1);
  std::vector<std::int64_t> one(1);
  a.randomorder(one);
  EXPECT_EQ(one[0], 1);
  // b has drawn nothing yet, so equal values here prove that ordering a single element took no
  // draw from a.
  EXPECT_EQ(a.ran1(), b.ran1());
}

class SeedFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("vx_seed_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::int64_t seed_in_file(const char* name) {
    vx::LineReader in(dir_ / name);
    EXPECT_TRUE(in.next());
    vx::Fields f(in);
    return f.i64("seed");
  }
  fs::path dir_;
};

TEST_F(SeedFile, ThreeSuccessiveRunsFromMinusOne) {
  vx::fsx::write_file_atomic(dir_ / "Seed.txt", "-1\n");
  const std::int64_t want[] = {-530511967, -269220094, -6441594};
  std::int64_t read = -1;
  for (auto w : want) {
    // Each pass stands for a new run: the stream is built afresh and its seed comes from the file
    // the pass before left behind.
    Ran1 r;
    vx::core::initiate_seed(r, dir_);
    EXPECT_EQ(seed_in_file("Seed.txt"), w);
    EXPECT_EQ(seed_in_file("SeedOld.txt"), read);
    EXPECT_EQ(r.idum, w);
    read = w;
  }
}

TEST_F(SeedFile, EverySeedAboveMinusTwoGivesTheSameRun) {
  // The last two lie far below -2 and still join the stream of -1: 2^62 leaves remainder 1 modulo
  // 2^31 - 1, and -2^63 has no positive counterpart in 64 bits.
  for (const char* seed : {"1", "0", "12345", "  -1", "-4611686018427387904", "-9223372036854775808"}) {
    vx::fsx::write_file_atomic(dir_ / "Seed.txt", std::string(seed) + "\n");
    Ran1 r;
    testing::internal::CaptureStdout();
    vx::core::initiate_seed(r, dir_);
    const std::string screen = testing::internal::GetCapturedStdout();
    // A user who gives seeds 1, 2, 3 for three replicates is told they are one stream.
    const bool nonnegative = std::string(seed).find('-') == std::string::npos;
    // Checked both ways: the warning must appear for 1, 0 and 12345 and stay away for the negative
    // seeds.
    EXPECT_EQ(screen.find("WARNING: the seed in Seed.txt is not negative; every such seed gives the same random "
                          "stream") != std::string::npos,
              nonnegative)
        << seed << ": " << screen;
    EXPECT_EQ(seed_in_file("Seed.txt"), -530511967) << seed;
    EXPECT_EQ(r.ran1(), 0.3592649791389704) << seed;
    EXPECT_EQ(r.ran1(), 0.07374907517805696) << seed;
    EXPECT_EQ(r.ran1(), 0.7615142618305981) << seed;
  }
}

TEST_F(SeedFile, SeedMinusTwoAndTheDegenerateSeed) {
  vx::fsx::write_file_atomic(dir_ / "Seed.txt", "-2\n");
  Ran1 r;
  vx::core::initiate_seed(r, dir_);
  // Twice the -530511967 that seed -1 leaves, since the generator only multiplies and the doubled
  // value is still below the modulus 2147483647.
  EXPECT_EQ(seed_in_file("Seed.txt"), -1061023934);
  EXPECT_EQ(r.ran1(), 0.8093061842955649);

  vx::fsx::write_file_atomic(dir_ / "Seed.txt", "-2147483647\n");
  Ran1 d;
  vx::core::initiate_seed(d, dir_);
  // This seed is the modulus itself, so the state collapses to 0. The draws that follow are then
  // those of a fresh stream from -1, as the golden values show.
  EXPECT_EQ(seed_in_file("Seed.txt"), 0);
  EXPECT_EQ(d.ran1(), 0.4159993566572666);
  EXPECT_EQ(d.ran1(), 0.09196489071473479);
}

// A copy of a folder made with hard links shares its seed file: each run that reads a shared seed
// file says so, leaves the other names' bytes alone and goes on with a seed file of its own.
TEST_F(SeedFile, ASeedFileSharedThroughHardLinksIsNamedAndLeftToTheOthers) {
  struct Case {
    int links;  // other names of the seed file
    const char* said;
  };
  for (const Case c : {Case{0, nullptr}, Case{1, "shares its bytes with 1 other file "},
                       Case{3, "shares its bytes with 3 other files "}}) {
    SCOPED_TRACE(c.links);
    // Creating a hard link fails if the name exists, so Copy1 from the case with one link has to
    // go before the case with three.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    vx::fsx::write_file_atomic(dir_ / "Seed.txt", "-1\n");
    for (int k = 1; k <= c.links; ++k) fs::create_hard_link(dir_ / "Seed.txt", dir_ / ("Copy" + std::to_string(k)));
    for (const bool first : {true, false}) {
      Ran1 r;
      testing::internal::CaptureStdout();
      vx::core::initiate_seed(r, dir_);
      const std::string screen = testing::internal::GetCapturedStdout();
      const bool noted = screen.find("NOTE: Seed.txt shares its bytes") != std::string::npos;
      // Once the run has written its own next seed, the folder's seed file is its own.
      EXPECT_EQ(noted, first && c.said != nullptr) << screen;
      if (first && c.said != nullptr) {
        EXPECT_NE(screen.find(c.said), std::string::npos) << screen;
        EXPECT_NE(screen.find("draws the same random stream"), std::string::npos) << screen;
      }
      // The next seed went into a new file under the old name, which is why Seed.txt no longer
      // shares its bytes.
      EXPECT_EQ(fs::hard_link_count(dir_ / "Seed.txt"), 1u);
    }
    for (int k = 1; k <= c.links; ++k) {
      EXPECT_EQ(seed_in_file(("Copy" + std::to_string(k)).c_str()), -1);
      // With three copies the shared file starts at four names and drops to three once Seed.txt
      // has left it.
      EXPECT_EQ(fs::hard_link_count(dir_ / ("Copy" + std::to_string(k))), static_cast<std::uintmax_t>(c.links));
    }
  }
}

TEST_F(SeedFile, MissingOrEmptySeedFileIsAnError) {
  Ran1 r;
  EXPECT_THROW(vx::core::initiate_seed(r, dir_), vx::Stop);
  // The failed call must not leave a seed file behind that a later run would accept.
  EXPECT_FALSE(fs::exists(dir_ / "Seed.txt"));
  vx::fsx::write_file_atomic(dir_ / "Seed.txt", "\n");
  EXPECT_THROW(vx::core::initiate_seed(r, dir_), vx::Stop);
  vx::fsx::write_file_atomic(dir_ / "Seed.txt", "abc\n");
  EXPECT_THROW(vx::core::initiate_seed(r, dir_), vx::Stop);
}

}  // namespace
