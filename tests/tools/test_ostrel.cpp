// The relationship-matrix stand-in run as the simulator runs it: its G against VanRaden's
// definition recomputed here and against plink's covariance matrix, the kept frequencies of cycle
// 1 across folders, the same bytes on one and on four BLAS threads, and its refusals.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/support/scratch.hpp"
#include "tests/support/plantedlinks.hpp"
#include "tests/tools/ocsfixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ocstest;

class OstrelRun : public ::testing::Test {
 protected:
  void SetUp() override { root_ = vxtest::fresh_test_folder("ostrel"); }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder(std::int64_t cycle) {
    const fs::path f = root_ / "Selection" / ("SelectionFolder" + std::to_string(cycle));
    fs::create_directories(f);
    return f;
  }
  // Genotypes and specification in `f`, then the run.
  vx::ProcessResult run(const fs::path& f, const Codes& c, const std::string& previous = "Off") {
    write_genotypes(f / "TmpChip1GenotypeTest.txt", c, 1001);
    write_text(f / "OstrelSpec.txt", ostrel_spec("TmpChip1GenotypeTest.txt", c.m, previous));
    return run_standin("Ostrel", f);
  }
  static void expect_matrix(const fs::path& f, const Codes& c, const std::vector<double>& p) {
    const Matrix got = read_matrix(f / "GFullMatrix1-1.txt");
    const std::vector<double> want = vanraden_by_hand(c, p);
    ASSERT_EQ(got.labels.size(), static_cast<std::size_t>(c.n));
    ASSERT_EQ(got.g.size(), want.size());
    for (std::int64_t i = 0; i < c.n; ++i) EXPECT_EQ(got.labels[static_cast<std::size_t>(i)], std::to_string(1001 + i));
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got.g[k], want[k], 1e-13 * (1.0 + std::abs(want[k]))) << k;
    for (std::int64_t i = 0; i < c.n; ++i)
      for (std::int64_t k = 0; k < i; ++k)
        EXPECT_EQ(got.g[static_cast<std::size_t>(i * c.n + k)], got.g[static_cast<std::size_t>(k * c.n + i)]);
  }
  fs::path root_;
};

// Six individuals at twenty loci, written out by hand.
TEST_F(OstrelRun, GEqualsVanRadenOfAHandFixture) {
  const std::vector<std::string> rows = {"0 1 2 1 0 2 1 1 0 2 1 0 1 2 2 0 1 1 0 1", "1 1 2 0 0 2 2 1 1 2 0 0 1 1 2 1 1 0 0 1",
                                         "2 0 1 1 1 2 1 0 0 1 1 1 2 2 1 0 2 1 1 0", "0 2 2 1 0 1 1 1 0 2 2 0 0 2 2 1 1 2 0 1",
                                         "1 1 0 2 1 2 0 1 1 2 1 0 1 0 2 0 0 1 1 2", "1 0 1 1 2 2 1 2 0 1 1 1 1 1 2 1 1 1 0 0"};
  Codes c{6, 20, {}};
  for (const auto& r : rows) {
    std::istringstream in(r);
    for (int v; in >> v;) c.v.push_back(v);
  }
  ASSERT_EQ(c.v.size(), 120u);
  const fs::path f = folder(1);
  ASSERT_TRUE(run(f, c).ok()) << vxtest::bytes(f / "log.txt");
  expect_matrix(f, c, frequencies(c));
  // The sum of every row of G is 0 when the frequencies are the file's own.
  const Matrix got = read_matrix(f / "GFullMatrix1-1.txt");
  for (int i = 0; i < 6; ++i) {
    double s = 0.0;
    for (int k = 0; k < 6; ++k) s += got.g[static_cast<std::size_t>(i * 6 + k)];
    EXPECT_NEAR(s, 0.0, 1e-13);
  }
}

// Cycle 1's frequencies serve every later cycle and a continued run; missing or of another count,
// the run is refused and leaves no matrix.
TEST_F(OstrelRun, OnTakesTheFrequenciesOfCycleOneAcrossFolders) {
  const Codes first = random_codes(40, 60, 11), later = random_codes(30, 60, 12);
  const fs::path f1 = folder(1), f3 = folder(3);
  ASSERT_TRUE(run(f1, first, "On").ok()) << vxtest::bytes(f1 / "log.txt");
  expect_matrix(f1, first, frequencies(first));
  ASSERT_TRUE(run(f3, later, "On").ok()) << vxtest::bytes(f3 / "log.txt");
  expect_matrix(f3, later, frequencies(first));
  // Off: the folder's own frequencies, whatever is kept.
  ASSERT_TRUE(run(f3, later, "Off").ok());
  expect_matrix(f3, later, frequencies(later));

  const Codes other = random_codes(30, 59, 13);
  fs::copy_file(f3 / "GFullMatrix1-1.txt", f3 / "stale.txt");
  fs::rename(f3 / "stale.txt", f3 / "GFullMatrix1-1.txt");
  EXPECT_FALSE(run(f3, other, "On").ok());
  EXPECT_FALSE(fs::exists(f3 / "GFullMatrix1-1.txt"));
  EXPECT_NE(vxtest::bytes(f3 / "log.txt").find("60 loci"), std::string::npos) << vxtest::bytes(f3 / "log.txt");

  fs::remove(f1 / "OstrelAlleleFreq.txt");
  EXPECT_FALSE(run(f3, later, "On").ok());
  EXPECT_FALSE(fs::exists(f3 / "GFullMatrix1-1.txt"));
  EXPECT_NE(vxtest::bytes(f3 / "log.txt").find("missing"), std::string::npos);
}

TEST_F(OstrelRun, OneAndFourThreadsWriteTheSameBytes) {
  const Codes c = random_codes(400, 3000, 21);
  std::string bytes[2];
  const char* threads[2] = {"1", "4"};
  for (int k = 0; k < 2; ++k) {
    const fs::path f = folder(1 + k);
    ::setenv("OPENBLAS_NUM_THREADS", threads[k], 1);
    const auto r = run(f, c);
    ::unsetenv("OPENBLAS_NUM_THREADS");
    ASSERT_TRUE(r.ok()) << vxtest::bytes(f / "log.txt");
    bytes[k] = vxtest::bytes(f / "GFullMatrix1-1.txt");
  }
  EXPECT_EQ(bytes[0].size(), bytes[1].size());
  EXPECT_TRUE(bytes[0] == bytes[1]);
}

// plink's covariance relationship (--make-rel cov) is ZZ'/m on the same centring; times
// m / (2 Σ p(1-p)) it is VanRaden's G. Compared to plink's printed precision.
TEST_F(OstrelRun, GAgreesWithPlinkCovarianceRescaled) {
  const auto plink = vx::find_program("plink1.9");
  ASSERT_TRUE(fs::exists("/usr/bin/plink1.9")) << "plink1.9 is installed by scripts/deps.sh";
  const Codes c = random_codes(50, 400, 31);
  const fs::path f = folder(1);
  ASSERT_TRUE(run(f, c).ok());
  {
    std::ofstream ped(f / "g.ped"), map(f / "g.map");
    for (std::int64_t i = 0; i < c.n; ++i) {
      ped << "F" << i << " I" << i << " 0 0 1 -9";
      for (std::int64_t j = 0; j < c.m; ++j) ped << (c.at(i, j) == 2 ? " A A" : c.at(i, j) == 1 ? " A C" : " C C");
      ped << '\n';
    }
    for (std::int64_t j = 0; j < c.m; ++j) map << "1 s" << j << " 0 " << (j + 1) * 1000 << '\n';
  }
  const auto r = vx::run_process("/usr/bin/plink1.9",
                                 {"--ped", "g.ped", "--map", "g.map", "--make-rel", "square", "cov", "--allow-no-sex",
                                  "--out", "g"},
                                 f, {.stdout_path = "plink.txt", .stderr_path = {}, .stderr_to_stdout = true});
  ASSERT_TRUE(r.ok()) << vxtest::bytes(f / "plink.txt");
  const std::vector<double> p = frequencies(c);
  double denom = 0.0;
  for (const double q : p) denom += 2.0 * q * (1.0 - q);
  const double scale = static_cast<double>(c.m) / denom;
  const Matrix ours = read_matrix(f / "GFullMatrix1-1.txt");
  std::vector<double> theirs;
  {
    std::ifstream in(f / "g.rel");
    for (double v; in >> v;) theirs.push_back(v);
  }
  ASSERT_EQ(theirs.size(), ours.g.size());
  for (std::size_t k = 0; k < theirs.size(); ++k)
    EXPECT_NEAR(ours.g[k], theirs[k] * scale, 5e-6 * (1.0 + std::abs(ours.g[k]))) << k;
  (void)plink;
}

// Each refusal exits non-zero, says what is wrong (file and line where there is one) and leaves
// no matrix.
TEST_F(OstrelRun, RefusesWhatItCannotBuild) {
  struct Case {
    const char* name;
    std::string genotypes;  // the file's rows (3 loci)
    std::string from, to;   // a change to the specification
    const char* said;
  };
  const std::string good = std::string(19, ' ') + "1 0 1 2\n" + std::string(19, ' ') + "2 1 1 0\n";
  const Case cases[] = {
      {"a code of 3", std::string(19, ' ') + "1 0 3 2\n", "", "", "line 1"},
      {"a short row", good + std::string(19, ' ') + "3 0 1\n", "", "", "line 3"},
      {"a long row", std::string(19, ' ') + "1 0 1 2 1\n", "", "", "holds 4 codes"},
      {"no genotype file", good, "GenotypeFile               ,G.txt", "GenotypeFile               ,None", "line 2"},
      {"an inverse asked for", good, "MakeGinverse               ,No", "MakeGinverse               ,Yes", "line 11"},
      {"an unknown key", good, "MakeA                      ,No", "MakeQ                      ,No", "unknown key"},
      {"fixed loci", std::string(19, ' ') + "1 0 0 0\n" + std::string(19, ' ') + "2 0 0 0\n", "", "", "fixed"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path f = folder(7);
    write_text(f / "G.txt", k.genotypes);
    std::string spec = ostrel_spec("G.txt", 3, "Off");
    if (!std::string(k.from).empty()) spec.replace(spec.find(k.from), k.from.size(), k.to);
    write_text(f / "OstrelSpec.txt", spec);
    write_text(f / "GFullMatrix1-1.txt", "stale\n");
    const auto r = run_standin("Ostrel", f);
    EXPECT_TRUE(r.started);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_FALSE(fs::exists(f / "GFullMatrix1-1.txt"));
    EXPECT_NE(vxtest::bytes(f / "log.txt").find(k.said), std::string::npos) << vxtest::bytes(f / "log.txt");
  }
}

// A link planted at the matrix, leading to a file outside the folder, and a dangling one at the
// frequencies this first cycle keeps are replaced by the program's files: the file the first led
// to keeps its bytes, and none is made where the second led.
TEST_F(OstrelRun, NeverWritesThroughALinkAtAnOutputName) {
  const Codes c = random_codes(8, 30, 11);
  const fs::path f = folder(1);
  const vxtest::TempDir outside("ostrel_outside");
  vxtest::PlantedLinks links(outside.path());
  links.plant(f, "GFullMatrix1-1.txt");
  const fs::path nowhere = outside.path() / "nowhere.txt";
  fs::create_symlink(nowhere, f / "OstrelAlleleFreq.txt");
  ASSERT_TRUE(run(f, c, "On").ok()) << vxtest::bytes(f / "log.txt");
  links.expect_untouched(f);
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_FALSE(fs::is_symlink(f / "OstrelAlleleFreq.txt"));
  expect_matrix(f, c, frequencies(c));
}

}  // namespace
