// Variance components of a 1,200-animal pedigree (inbreeding, unknown parents, herds, missing
// records) against independent truth computed by reml/make_fixture.py: the simulated values, the
// REML estimates, and the posterior means under the sampler's flat priors integrated from the
// restricted likelihood. Long enough to be labelled slow: the sanitizer build leaves it out.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fsutil.hpp"
#include "fixture.hpp"
#include "gibbsrun.hpp"

TEST(Reml, PosteriorMeansAgreeWithTruthRemlAndTheIntegratedPosterior) {
  qptest::TempDir dir;
  const auto work = dir.path / "reml";
  ASSERT_TRUE(vx::fsx::copy_tree(std::filesystem::path(VX_SOURCE_DIR) / "tests/quenrathp/reml", work));
  const auto res = vx::run_process(std::filesystem::path(VX_BIN_DIR) / "QuenrathP", {}, work,
                                   vx::Redirect{"out.txt", "err.txt", false, false});
  ASSERT_TRUE(res.ok()) << res.describe();
  // Rows: truth, REML, posterior mean, posterior standard deviation; each VarA, VarE, h2 after
  // its label (which the table leaves out).
  const auto expected = qptest::table(work / "Expected.txt");
  ASSERT_EQ(expected.size(), 4u);
  const auto& truth = expected[0];
  const auto& reml = expected[1];
  const auto& integral = expected[2];
  const auto& sd = expected[3];
  // Samples of (VarA, VarE, h2) from the stored rounds (each record: residual, then polygenic).
  std::vector<std::vector<double>> s(3);
  for (const auto& row : qptest::table(work / "SolutionsEstimatedVariances.txt")) {
    ASSERT_EQ(row.size(), 2u);
    s[0].push_back(row[1]);
    s[1].push_back(row[0]);
    s[2].push_back(row[1] / (row[0] + row[1]));
  }
  const std::size_t n = s[0].size(), batches = 20, per = n / batches;
  ASSERT_EQ(n, 1100u);
  const char* names[] = {"VarA", "VarE", "h2"};
  for (std::size_t q = 0; q < 3; ++q) {
    SCOPED_TRACE(names[q]);
    double mean = 0.0;
    for (double x : s[q]) mean += x / static_cast<double>(n);
    // Monte-Carlo error of the mean from batch means: successive rounds are correlated.
    std::vector<double> bm(batches, 0.0);
    for (std::size_t b = 0; b < batches; ++b) {
      for (std::size_t i = 0; i < per; ++i) bm[b] += s[q][b * per + i] / static_cast<double>(per);
    }
    double bmean = 0.0, bvar = 0.0;
    for (double x : bm) bmean += x / static_cast<double>(batches);
    for (double x : bm) bvar += (x - bmean) * (x - bmean) / static_cast<double>(batches - 1);
    const double mcse = std::sqrt(bvar / static_cast<double>(batches));
    EXPECT_NEAR(mean, truth[q], 3.0 * sd[q]);
    EXPECT_NEAR(mean, reml[q], 0.5 * sd[q]);
    EXPECT_NEAR(mean, integral[q], 4.0 * mcse) << "Monte-Carlo error " << mcse;
  }
}
