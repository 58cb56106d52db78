// The classification of QTN by their share of the genic variance, against a direct sort of 2pq x^2.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/textout.hpp"
#include "fixtures.hpp"
#include "vexmoor/effects/effects.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = vx::effects;
// What the classification takes: the run's settings and genome layout and its QTN record.
using Parts = vxtest::EffectParts;

const double kThresholds[] = {0.01, 0.05, 0.1, 0.25, 0.5};

// The number of largest variances whose cumulative share first exceeds each percentage, by a
// plain descending sort; the thresholds of 1, 5 and 10% are the single-precision values.
std::vector<std::int64_t> direct_counts(std::vector<double> v) {
  std::sort(v.begin(), v.end(), std::greater<>());
  double total = 0.0;
  for (double x : v) total += x;
  std::vector<std::int64_t> counts;
  for (double pct : kThresholds) {
    const double thr = pct < 0.2 ? static_cast<double>(static_cast<float>(pct)) : pct;
    double share = 0.0;
    std::int64_t count = 0;
    for (std::size_t k = 0; k < v.size(); ++k) {
      share += v[k] / total;
      if (share > thr) {
        count = static_cast<std::int64_t>(k) + 1;
        break;
      }
    }
    counts.push_back(count);
  }
  return counts;
}

class Classify : public vxtest::ScratchDir {
 protected:
  // One trait; per QTN the frequency and the effects of models 1 to 4 (normal unrestricted,
  // normal restricted, gamma unrestricted, gamma restricted).
  struct Qtn {
    double pu, pr, x1, x2, x3, x4;
  };
  void fill(const std::vector<Qtn>& qtn, bool gamma, bool dominance) {
    auto& g = run_.g;
    vxtest::set_traits(g, 1);
    run_.layout.ntotqtn = static_cast<std::int64_t>(qtn.size());
    g.nqtngamma = gamma ? 1 : 0;
    g.nqtnmodels = gamma ? 4 : 2;
    g.dominonoff = dominance;
    fx::acquire_effects(run_.g, run_.layout, run_.e);
    auto& e = run_.e;
    for (std::int64_t q = 1; q <= run_.layout.ntotqtn; ++q) {
      const auto& r = qtn[static_cast<std::size_t>(q - 1)];
      e.sites[vx::core::kUnres].freq(q) = r.pu;
      e.sites[vx::core::kRestr].freq(q) = r.pr;
      // With dominance the substitution effects count, and the additive effects must not.
      auto& a1 = dominance ? e.alpha[1] : e.addeff[1];
      auto& a2 = dominance ? e.alpha[2] : e.addeff[2];
      auto& a3 = dominance ? e.alpha[3] : e.addeff[3];
      auto& a4 = dominance ? e.alpha[4] : e.addeff[4];
      a1(q, 1) = r.x1;
      a2(q, 1) = r.x2;
      a3(q, 1) = r.x3;
      a4(q, 1) = r.x4;
      if (dominance) e.addeff[1](q, 1) = 100.0 * static_cast<double>(q);
    }
  }
  // The counts of each model in the file, one vector per model.
  std::vector<std::vector<std::int64_t>> file_counts() {
    const auto lines = vxtest::lines(fx::kClassification);
    const auto nm = static_cast<std::size_t>(run_.g.nqtnmodels);
    EXPECT_EQ(lines.size(), 6u);
    std::vector<std::vector<std::int64_t>> counts(nm);
    for (std::size_t k = 1; k < lines.size(); ++k) {
      EXPECT_EQ(lines[k].size(), 40u + 20u * nm);
      for (std::size_t m = 0; m < nm; ++m) counts[m].push_back(std::stoll(lines[k].substr(40 + 20 * m, 20)));
    }
    return counts;
  }
  Parts run_;
};

TEST_F(Classify, CountsMatchADirectSortOfGenicVariances) {
  // A hand-made table of eight QTN with effects of both signs, frequencies 0 and 1 among them.
  const std::vector<Qtn> qtn = {
      {0.5, 0.1, 0.30, -1.0, 0.0, 2.0},  {0.2, 0.4, -0.90, 0.2, 1.5, 0.0},  {0.0, 0.3, 5.00, 0.2, -0.4, 0.1},
      {0.9, 0.5, 0.05, -0.7, 0.3, 0.0},  {0.35, 0.6, -0.20, 0.6, 0.0, -0.3}, {0.6, 1.0, 0.80, 9.0, 0.9, 0.05},
      {0.45, 0.05, 0.10, 0.1, 0.02, 1.1}, {0.7, 0.25, -0.40, -0.3, 0.7, 0.4}};
  for (const bool dominance : {false, true}) {
    SCOPED_TRACE(dominance);
    run_ = Parts();
    fill(qtn, true, dominance);
    testing::internal::CaptureStdout();
    fx::classify_qtns(run_.g, run_.layout, run_.e);
    const std::string screen = testing::internal::GetCapturedStdout();
    const auto counts = file_counts();
    for (int m = 0; m < 4; ++m) {
      std::vector<double> v;
      for (const auto& r : qtn) {
        const double p = (m % 2 == 0) ? r.pu : r.pr;
        const double x = m == 0 ? r.x1 : m == 1 ? r.x2 : m == 2 ? r.x3 : r.x4;
        v.push_back(2.0 * p * (1.0 - p) * x * x);
      }
      EXPECT_EQ(counts[static_cast<std::size_t>(m)], direct_counts(v)) << "model " << m + 1;
      double total = 0.0;
      for (double x : v) total += x;
      EXPECT_NEAR(run_.e.varagenic(m + 1, 1), total, 1e-14);
    }
    EXPECT_NE(screen.find("  Trait  1\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("  Number of QTN explaining 1, 5, 10, 25 and 50% of the total genic variance of QTN "
                          "effects for each QTN model\n"),
              std::string::npos);
    EXPECT_NE(screen.find("          NormalUnrestr   NormalRestr        GammaUnrestr        GammaFreqRestr\n"),
              std::string::npos);
  }
}

TEST_F(Classify, SharesOnTheThresholds) {
  struct Case {
    const char* name;
    std::vector<double> effects;  // at p = 0.5, so the variances are x^2 / 2
    std::vector<std::int64_t> counts;
  };
  const std::vector<Case> cases = {
      {"two halves", {1, 0, -1, 0}, {1, 1, 1, 1, 2}},
      {"four quarters", {1, -1, 1, -1, 0}, {1, 1, 1, 2, 3}},
      {"one QTN", {0, 0, 0.3, 0}, {1, 1, 1, 1, 1}},
      {"all zero", {0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_ = Parts();
    std::vector<Qtn> qtn;
    for (double x : c.effects) qtn.push_back({0.5, 0.5, x, x, 0, 0});
    fill(qtn, false, false);
    testing::internal::CaptureStdout();
    fx::classify_qtns(run_.g, run_.layout, run_.e);
    testing::internal::GetCapturedStdout();
    const auto counts = file_counts();
    EXPECT_EQ(counts[0], c.counts);
    EXPECT_EQ(counts[1], c.counts);
  }
}

// A hundred QTN of equal variance: each carries exactly 1% in double precision, which passes the
// 1% threshold (just below 0.01); five and ten of them do not pass 5% and 10% (just above).
TEST_F(Classify, EqualSharesAgainstTheSinglePrecisionThresholds) {
  std::vector<Qtn> qtn(100, Qtn{0.5, 0.5, 1.0, -1.0, 0, 0});
  fill(qtn, false, false);
  testing::internal::CaptureStdout();
  fx::classify_qtns(run_.g, run_.layout, run_.e);
  testing::internal::GetCapturedStdout();
  const auto counts = file_counts();
  EXPECT_EQ(counts[0][0], 1);
  EXPECT_EQ(counts[0][1], 6);
  EXPECT_EQ(counts[0][2], 11);
  EXPECT_EQ(counts[0], direct_counts(std::vector<double>(100, 0.5)));
  EXPECT_EQ(counts[1], counts[0]);
}

TEST_F(Classify, FileAndScreenLayoutWithoutGammaAndTheRecombinationReport) {
  run_.g.recombselonoff = true;
  run_.layout.ntotqtnrecomb = 3;
  fill({{0.5, 0.5, 1, 2, 0, 0}, {0.5, 0.5, 2, 1, 0, 0}}, false, false);
  auto& e = run_.e;
  for (std::int64_t r = 1; r <= 3; ++r) e.allqtnfreqrecomb(r) = 0.5;
  e.addeffrecomb(1) = 1.0;
  e.addeffrecomb(2) = -3.0;
  e.addeffrecomb(3) = 0.0;
  testing::internal::CaptureStdout();
  fx::classify_qtns(run_.g, run_.layout, run_.e);
  const std::string screen = testing::internal::GetCapturedStdout();
  const auto lines = vxtest::lines(fx::kClassification);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "          Trait      PercentVarExplained       nQtnNormalUnrestr         nQtnNormalRestr");
  EXPECT_EQ(lines[1], "                   1                1.00                   1                   1");
  EXPECT_EQ(lines[5], "                   1               50.00                   1                   1");
  EXPECT_NE(screen.find("\n          NormalUnrestr   NormalRestr\n  1 Percent           1             1\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(" 50 Percent           1             1\n      \n"), std::string::npos) << screen;
  // Recombination: variances 0.5 and 4.5 of 5, so the larger QTN explains 90%.
  const auto rec = vxtest::lines(fx::kClassificationRecombination);
  ASSERT_EQ(rec.size(), 6u);
  EXPECT_EQ(rec[0], "         PercentVarExplained      nQtnRecomb");
  EXPECT_EQ(rec[1], "                1.00                   1");
  EXPECT_EQ(rec[5], "               50.00                   1");
}

TEST_F(Classify, NoRecombinationFileWhenTheTraitIsOff) {
  vxtest::write_text(fx::kClassificationRecombination, "left from an earlier run\n");
  fill({{0.5, 0.5, 1, 1, 0, 0}}, false, false);
  testing::internal::CaptureStdout();
  fx::classify_qtns(run_.g, run_.layout, run_.e);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(vxtest::bytes(fx::kClassificationRecombination), "left from an earlier run\n");
}

}  // namespace
