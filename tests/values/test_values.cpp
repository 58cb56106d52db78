// True values, phenotypes and variances of the burn-in, checked against values recomputed from the
// genotypes, frequencies and effects that the data set holds, and against the theory behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"
#include "tests/values/fixture.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/valuesettings.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/values/tables.hpp"
#include "vexmoor/values/values.hpp"

namespace {

namespace fs = std::filesystem;
using vx::values::testing::Fixture;
using vx::values::testing::DataSetup;
using vx::values::testing::fixtureparts;
using vx::values::testing::fixturerun;
using vx::values::testing::SetTruth;
using vx::values::testing::writefixture;

using vxtest::lines;
using vxtest::WorkDir;

std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

double covariance(const std::vector<double>& a, const std::vector<double>& b) {
  const double ma = mean(a), mb = mean(b);
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += (a[i] - ma) * (b[i] - mb);
  return s / static_cast<double>(a.size() - 1);
}

// The set, effects and dominance effects of QTN model m (1..4).
struct ModelView {
  const SetTruth* set;
  const std::vector<std::vector<double>>* alpha;
  const std::vector<std::vector<double>>* add;
  const std::vector<std::vector<double>>* dom;
};
ModelView model(const Fixture& fx, int m) {
  const SetTruth& s = (m % 2 == 1) ? fx.unres : fx.restr;
  if (m <= 2) return {&s, &s.alpha, &s.add, &s.dom};
  return {&s, &s.alphag, &s.addg, &s.domg};
}

// One burn-in evaluation of a data set with two traits, four QTN models, dominance and the
// recombination trait, shared by the checks below.
class BurnIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new WorkDir("burnin");
    DataSetup setup;
    setup.nper = 400;
    fx_ = new Fixture(writefixture(setup));
    vx::core::Run run = fixturerun(*fx_, -4321);
    vx::values::compute_tbv_vara_vare_and_burnin_tpv(run);
    // Rows of the true-value table: generation, id, sire, dam, TBV, TDV, TPV (trait outer, model inner).
    const auto tv = lines("SimulatedData/PedigreeTbvTdvTpv.txt");
    title_ = tv.at(0);
    for (std::size_t k = 1; k < tv.size(); ++k) rows_.push_back(numbers(tv[k]));
  }
  static void TearDownTestSuite() {
    delete fx_;
    delete folder_;
    rows_.clear();
  }
  static constexpr int kModels = 4, kTraits = 2;
  // Column of TBV (block 0), TDV (1) or TPV (2) of model m and trait t in a row.
  static std::size_t col(int block, int m, int t) {
    return static_cast<std::size_t>(4 + block * kModels * kTraits + (t - 1) * kModels + (m - 1));
  }
  static std::vector<double> column(int gen, int block, int m, int t) {
    std::vector<double> v;
    for (const auto& r : rows_)
      if (gen == 0 || r[0] == gen) v.push_back(r[col(block, m, t)]);
    return v;
  }
  static const Fixture& fx() { return *fx_; }

  static WorkDir* folder_;
  static Fixture* fx_;
  static std::string title_;
  static std::vector<std::vector<double>> rows_;
};
WorkDir* BurnIn::folder_ = nullptr;
Fixture* BurnIn::fx_ = nullptr;
std::string BurnIn::title_;
std::vector<std::vector<double>> BurnIn::rows_;

TEST_F(BurnIn, ReportedBroadSenseHeritabilityIsTheSpecifiedOne) {
  const auto tl = lines("SimulatedData/TraitVarianceComponents.txt");
  ASSERT_EQ(tl.size(), 14u);
  const double herit[] = {0.3, 0.6};
  for (int t = 1; t <= kTraits; ++t) {
    const auto& block = std::vector<std::string>(tl.begin() + 7 * (t - 1), tl.begin() + 7 * t);
    EXPECT_EQ(block[0], "Variance components for trait " + std::to_string(t));
    const auto vara = numbers(block[2].substr(36)), vard = numbers(block[3].substr(36)),
               vare = numbers(block[4].substr(36)), narrow = numbers(block[5].substr(36)),
               broad = numbers(block[6].substr(36));
    ASSERT_EQ(broad.size(), 4u);
    for (int m = 0; m < kModels; ++m) {
      const auto i = static_cast<std::size_t>(m);
      EXPECT_NEAR(broad[i], herit[t - 1], 1e-9);
      EXPECT_LT(narrow[i], broad[i]);  // the dominance variance is positive
      EXPECT_NEAR((vara[i] + vard[i]) / (vara[i] + vard[i] + vare[i]), herit[t - 1], 1e-8);
      // The base variances are the sample variances of generation 1's values.
      EXPECT_NEAR(vara[i], covariance(column(1, 0, m + 1, t), column(1, 0, m + 1, t)), 1e-8);
      EXPECT_NEAR(vard[i], covariance(column(1, 1, m + 1, t), column(1, 1, m + 1, t)), 1e-8);
    }
  }
  // The residual variances read back are the ones written.
  vx::core::Settings settings;
  vx::core::Population back;
  vx::core::GenomeLayout layout;
  fixtureparts(fx(), settings, back, layout);
  vx::values::read_vare(settings, back);
  for (int t = 1; t <= kTraits; ++t) {
    const auto vare = numbers(tl[static_cast<std::size_t>(7 * (t - 1) + 4)].substr(36));
    for (int m = 1; m <= kModels; ++m) EXPECT_EQ(back.vare(m, t), vare[static_cast<std::size_t>(m - 1)]);
  }
  EXPECT_EQ(back.varerecomb, 0.5);
}

// The covariance report: one block of 19 lines per model; its residual covariance is the specified
// correlation scaled by the residual standard deviations of the two traits.
TEST_F(BurnIn, CovarianceReportHoldsTheSpecifiedResidualCovariance) {
  const auto tl = lines("SimulatedData/TraitVarianceComponents.txt");
  EXPECT_EQ(tl[1].size(), 116u);
  const auto cl = lines("SimulatedData/TraitVarianceComponentsCovariance.txt");
  ASSERT_EQ(cl.size(), 4u * 19u);
  const char* names[] = {" QTN model  NormalUnrestr", " QTN model    NormalRestr", " QTN model   GammaUnrestr",
                         " QTN model     GammaRestr"};
  for (int m = 1; m <= kModels; ++m) {
    const auto b = static_cast<std::size_t>(19 * (m - 1));
    EXPECT_EQ(cl[b], names[m - 1]);
    EXPECT_EQ(cl[b + 10], " Residual co-variance         ");
    const double ve1 = numbers(tl[4].substr(36))[static_cast<std::size_t>(m - 1)];
    const double ve2 = numbers(tl[11].substr(36))[static_cast<std::size_t>(m - 1)];
    const auto r1 = numbers(cl[b + 11]), r2 = numbers(cl[b + 12]);
    EXPECT_NEAR(r1[0], ve1, 1e-4);
    EXPECT_NEAR(r1[1], 0.5 * std::sqrt(ve1 * ve2), 1e-4);
    EXPECT_NEAR(r2[0], 0.5 * std::sqrt(ve1 * ve2), 1e-4);
    EXPECT_NEAR(r2[1], ve2, 1e-4);
    const auto broad = numbers(cl[b + 18]);
    EXPECT_NEAR(broad[0], 0.3, 1e-4);
    EXPECT_NEAR(broad[1], 0.6, 1e-4);
  }
}

TEST_F(BurnIn, MeanBreedingValueIsZeroInGenerationOneAndFollowsTheFrequencies) {
  const auto ml = lines("SimulatedData/GeneticMeansPerGeneration.txt");
  ASSERT_EQ(ml.size(), 1u + 3u * kModels * kTraits);
  for (std::size_t k = 1; k < ml.size(); ++k) {
    const auto v = numbers(ml[k]);
    const int gen = static_cast<int>(v[0]), m = static_cast<int>(v[1]), t = static_cast<int>(v[2]);
    // Mean of sum_q alpha (x - 2 p_base) over the generation = sum_q alpha 2 (p_gen - p_base).
    const ModelView mv = model(fx(), m);
    double expect = 0;
    for (std::size_t q = 0; q < mv.set->freq.size(); ++q)
      expect += (*mv.alpha)[q][static_cast<std::size_t>(t - 1)] *
                2.0 * (mv.set->genfreq[static_cast<std::size_t>(gen - 1)][q] - mv.set->freq[q]);
    EXPECT_NEAR(v[3], expect, 1e-8) << ml[k];
    if (gen == 1) {
      EXPECT_NEAR(v[3], 0.0, 1e-8);
    }
  }
}

TEST_F(BurnIn, GenotypicValueIsBreedingValuePlusDominanceDeviationPlusBaseMean) {
  for (int m = 1; m <= kModels; ++m) {
    const ModelView mv = model(fx(), m);
    for (int t = 1; t <= kTraits; ++t) {
      const auto T = static_cast<std::size_t>(t - 1);
      // Genotypic values -a, d, a for 0, 1, 2 copies; the base mean at the base frequencies.
      double base = 0;
      for (std::size_t q = 0; q < mv.set->freq.size(); ++q) {
        const double p = mv.set->freq[q];
        base += (*mv.add)[q][T] * (2 * p - 1) + 2 * p * (1 - p) * (*mv.dom)[q][T];
      }
      for (const auto& r : rows_) {
        const auto gen = static_cast<std::size_t>(r[0]);
        const auto k = static_cast<std::size_t>(r[1]) - (gen - 1) * 400 - 1;
        double genotypic = 0;
        for (std::size_t q = 0; q < mv.set->freq.size(); ++q) {
          const int x = mv.set->genos[gen - 1][k][q];
          genotypic += (*mv.add)[q][T] * (x - 1) + (x == 1 ? (*mv.dom)[q][T] : 0.0);
        }
        EXPECT_NEAR(genotypic, r[col(0, m, t)] + r[col(1, m, t)] + base, 1e-8) << "id " << r[1];
      }
    }
  }
}

TEST_F(BurnIn, VarianceTableHoldsSampleVariancesAndGenicVariances) {
  const auto vl = lines("SimulatedData/TotalGenicAndGeneticVariancesPerGeneration.txt");
  ASSERT_EQ(vl.size(), 1u + 3u * kModels);
  EXPECT_EQ(vl[0].size(), 1500u);
  for (std::size_t k = 1; k < vl.size(); ++k) {
    EXPECT_EQ(vl[k].size(), 20u + 80u * kTraits);
    const auto v = numbers(vl[k]);
    const int gen = static_cast<int>(v[0]), m = static_cast<int>(v[1]);
    EXPECT_EQ(gen, static_cast<int>((k - 1) / kModels) + 1);
    EXPECT_EQ(m, static_cast<int>((k - 1) % kModels) + 1);
    const ModelView mv = model(fx(), m);
    for (int t = 1; t <= kTraits; ++t) {
      const auto T = static_cast<std::size_t>(t - 1);
      double genica = 0, genicd = 0;
      for (std::size_t q = 0; q < mv.set->freq.size(); ++q) {
        const double p = mv.set->genfreq[static_cast<std::size_t>(gen - 1)][q];
        const double h = 2 * p * (1 - p);
        genica += h * (*mv.alpha)[q][T] * (*mv.alpha)[q][T];
        genicd += (h * (*mv.dom)[q][T]) * (h * (*mv.dom)[q][T]);
      }
      EXPECT_NEAR(v[2 + T], genica, 1e-9);
      EXPECT_NEAR(v[2 + kTraits + T], genicd, 1e-9);
      const auto tbv = column(gen, 0, m, t), tdv = column(gen, 1, m, t);
      EXPECT_NEAR(v[2 + 2 * kTraits + T], covariance(tbv, tbv), 1e-8);
      EXPECT_NEAR(v[2 + 3 * kTraits + T], covariance(tdv, tdv), 1e-8);
    }
  }
}

TEST_F(BurnIn, ResidualsAreCorrelatedAcrossTraitsAsSpecified) {
  const auto tl = lines("SimulatedData/TraitVarianceComponents.txt");
  for (int m = 1; m <= kModels; ++m) {
    std::vector<double> e[2];
    for (int t = 1; t <= kTraits; ++t)
      for (const auto& r : rows_) e[t - 1].push_back(r[col(2, m, t)] - r[col(0, m, t)] - r[col(1, m, t)]);
    const double c = covariance(e[0], e[1]);
    const double v1 = covariance(e[0], e[0]), v2 = covariance(e[1], e[1]);
    // 1200 residuals: the sample correlation lies within 0.1 of 0.5 and the variances within 15%.
    EXPECT_NEAR(c / std::sqrt(v1 * v2), 0.5, 0.1) << "model " << m;
    for (int t = 1; t <= kTraits; ++t) {
      const double vare = numbers(tl[static_cast<std::size_t>(7 * (t - 1) + 4)].substr(36))[static_cast<std::size_t>(m - 1)];
      EXPECT_NEAR((t == 1 ? v1 : v2) / vare, 1.0, 0.15) << "model " << m << " trait " << t;
    }
  }
  // Each model draws its own residuals.
  std::vector<double> e1, e2;
  for (const auto& r : rows_) {
    e1.push_back(r[col(2, 1, 1)] - r[col(0, 1, 1)] - r[col(1, 1, 1)]);
    e2.push_back(r[col(2, 2, 1)] - r[col(0, 2, 1)] - r[col(1, 2, 1)]);
  }
  EXPECT_LT(std::abs(covariance(e1, e2) / std::sqrt(covariance(e1, e1) * covariance(e2, e2))), 0.1);
}

TEST_F(BurnIn, RecombinationTraitHasMeanZeroAndItsVarianceInEveryGeneration) {
  const auto rl = lines("SimulatedData/PedigreeTbvRecombination.txt");
  ASSERT_EQ(rl.size(), 1u + 1200u);
  EXPECT_EQ(rl[0].size(), 140u);
  const auto counts = lines("SimulatedData/RecombinationCount.txt");
  const double target = 0.3 * (1.0 / 2.0) / (1.0 - 0.3);
  for (int gen = 1; gen <= 3; ++gen) {
    std::vector<double> z, raw;
    for (int k = 0; k < 400; ++k) {
      const auto& line = rl[static_cast<std::size_t>(1 + (gen - 1) * 400 + k)];
      EXPECT_EQ(line.size(), 140u);
      const auto v = numbers(line);
      EXPECT_EQ(v[0], gen);
      z.push_back(v[4]);
      EXPECT_NEAR(v[5], std::exp(v[4]), 1e-9);  // one Morgan per chromosome
      const auto c = numbers(counts[static_cast<std::size_t>(v[1] - 1)]);
      EXPECT_EQ(v[6], c[1]);
      EXPECT_EQ(v[7], c[2]);
      EXPECT_EQ(v[8], v[6] + v[7]);
      double r = 0;
      for (std::size_t q = 0; q < fx().recombfreq.size(); ++q)
        r += fx().recombeff[q] * (fx().recombgenos[static_cast<std::size_t>(gen - 1)][static_cast<std::size_t>(k)][q] -
                                  2 * fx().recombfreq[q]);
      raw.push_back(r);
    }
    EXPECT_NEAR(mean(z), 0.0, 1e-9);
    EXPECT_NEAR(covariance(z, z), target, 1e-8);
    // The standardised value is an increasing linear function of the raw value.
    const double sd = std::sqrt(covariance(raw, raw));
    for (std::size_t k = 0; k < z.size(); ++k)
      EXPECT_NEAR(z[k], (raw[k] - mean(raw)) / sd * std::sqrt(target), 1e-8);
  }
  const auto rv = lines("SimulatedData/RecombinationVarianceComponents.txt");
  ASSERT_EQ(rv.size(), 3u);
  EXPECT_NEAR(numbers(rv[0].substr(30))[0], target, 1e-8);
  EXPECT_EQ(rv[1], "Residual variance                     0.5000000000");
}

TEST_F(BurnIn, WholeRunGenotypeTablesHoldEveryIndividual) {
  for (const auto* set : {&fx().unres, &fx().restr}) {
    const auto gl = lines(set == &fx().unres ? "SimulatedData/UnrestrictedQtnIndivGenotypes.txt"
                                              : "SimulatedData/RestrictedQtnIndivGenotypes.txt");
    ASSERT_EQ(gl.size(), 1200u);
    for (std::size_t i = 0; i < gl.size(); ++i) {
      ASSERT_EQ(gl[i].size(), 20u + 2u * 5u);
      const auto v = numbers(gl[i]);
      EXPECT_EQ(v[0], static_cast<double>(i + 1));
      for (std::size_t q = 0; q < 5; ++q) EXPECT_EQ(v[1 + q], set->genos[i / 400][i % 400][q]);
    }
  }
  EXPECT_EQ(lines("SimulatedData/RecombinationQtnIndivGenotypes.txt").size(), 1200u);
  EXPECT_EQ(title_.size(), 1000u);
  EXPECT_EQ(title_.substr(0, 60), "Generation     Indiv    Father    Mother       TBVNormUnres1");
}

// Per-genotype breeding values and dominance deviations of one QTN, for hand-computed cases.
TEST(OneQtn, BreedingValuesAndDominanceDeviationsPerGenotype) {
  struct Case {
    double p, alpha, d;
    double tbv[3], tdv[3];
  };
  const Case cases[] = {
      {0.2, 1.0, 1.0, {-0.4, 0.6, 1.6}, {-0.08, 0.32, -1.28}},
      {0.5, 1.0, 1.0, {-1.0, 0.0, 1.0}, {-0.5, 0.5, -0.5}},
      {0.0, 2.0, 1.5, {0.0, 2.0, 4.0}, {0.0, 0.0, -3.0}},
      {1.0, -1.0, 1.0, {2.0, 1.0, 0.0}, {-2.0, 0.0, 0.0}},
      {0.3, 0.5, 0.0, {-0.3, 0.2, 0.7}, {0.0, 0.0, 0.0}},
  };
  WorkDir folder("oneqtn");
  fs::create_directories(vx::core::files::simulateddata);
  for (const auto& c : cases) {
    for (const char* set : {"Unrestricted", "Restricted"}) {
      std::ofstream(std::string("SimulatedData/") + set + "QtnInformation.txt")
          << "header\n 1 1 1 0.1 " << c.p << " 0.5 0 0\n";
      std::ofstream(std::string("SimulatedData/") + set + "QtnAverAlleleSubstEffects.txt")
          << "header\n 1 1 1 " << c.alpha << "\n";
      std::ofstream(std::string("SimulatedData/") + set + "QtnDominEffects.txt") << "header\n 1 1 1 " << c.d << " 0.7\n";
    }
    vx::core::Settings g;
    vx::core::GenomeLayout layout;
    vx::core::Population pop;
    vx::core::QtnModel e;
    layout.ntotqtn = 1;
    g.ntraits = 1;
    g.nqtnmodels = 2;
    g.dominonoff = true;
    pop.nindivp = 5;
    g.morgans = 1.25;
    pop.tbv.assign(1, 5, 1, 2, 1, 1, 0.0);
    pop.tdv.assign(1, 5, 1, 2, 1, 1, 0.0);
    pop.recombperindperchr.assign(1, 5, 0.0);
    e.sites[vx::core::kUnres].genos.assign(1, 3, 1, 1);
    e.sites[vx::core::kRestr].genos.assign(1, 3, 1, 1);
    for (int k = 1; k <= 3; ++k) {
      e.sites[vx::core::kUnres].genos(k, 1) = static_cast<std::int8_t>(k - 1);
      e.sites[vx::core::kRestr].genos(k, 1) = static_cast<std::int8_t>(3 - k);
    }
    // Individuals 2..4 form the generation.
    vx::values::compute_tbv(g, layout, pop, e, 2, 4);
    vx::values::compute_tdv(g, layout, pop, e, 2, 4);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(pop.tbv(2 + k, 1, 1), c.tbv[k], 1e-12) << "p " << c.p << " genotype " << k;
      EXPECT_NEAR(pop.tdv(2 + k, 1, 1), c.tdv[k], 1e-12) << "p " << c.p << " genotype " << k;
      EXPECT_NEAR(pop.tbv(2 + k, 2, 1), c.tbv[2 - k], 1e-12);
      EXPECT_NEAR(pop.tdv(2 + k, 2, 1), c.tdv[2 - k], 1e-12);
    }
    EXPECT_EQ(pop.tbv(1, 1, 1), 0.0);
    EXPECT_EQ(pop.tbv(5, 1, 1), 0.0);
    // Without the recombination trait every individual of the run has the chromosome length.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(pop.recombperindperchr(i), 1.25);
  }
}

// Residuals are L z with the factor as its file holds it (a row may run over two lines), the
// deviates drawn model by model, individual by individual, trait by trait.
TEST(Residuals, DrawOrderFactorAndTables) {
  WorkDir folder("residuals");
  fs::create_directories(vx::core::files::simulateddata);
  std::ofstream(vx::effects::residual_factor_file(1)) << " 1.0\n 0.5\n 2.0 7.0\n";
  std::ofstream(vx::effects::residual_factor_file(2)) << " 3.0\n -1.0 0.25\n";
  vx::core::Settings g;
  vx::core::Population pop;
  g.nqtnmodels = 2;
  g.ntraits = 2;
  pop.nindivp = 3;
  pop.ped.assign(1, 3);
  for (int i = 1; i <= 3; ++i) {
    pop.ped(i).newid = i;
    pop.ped(i).newsire = i == 3 ? 1 : 0;
    pop.ped(i).newdam = i == 3 ? 2 : 0;
  }
  for (auto* a : {&pop.tbv, &pop.tdv, &pop.tev, &pop.tpv}) a->assign(1, 3, 1, 2, 1, 2, 0.0);
  for (int i = 1; i <= 3; ++i)
    for (int m = 1; m <= 2; ++m)
      for (int t = 1; t <= 2; ++t) {
        pop.tbv(i, m, t) = 0.25 * i + m - t;
        pop.tdv(i, m, t) = 0.125 * t;
      }
  vx::core::Ran1 rng(-11);
  vx::core::Ran1 reference = rng;
  vx::values::compute_tpv(g, pop, rng, 1, 1, 3);
  const double L[2][2][2] = {{{1.0, 0.0}, {0.5, 2.0}}, {{3.0, 0.0}, {-1.0, 0.25}}};
  for (int m = 1; m <= 2; ++m)
    for (int i = 1; i <= 3; ++i) {
      const double z1 = reference.gasdev(), z2 = reference.gasdev();
      const double e1 = L[m - 1][0][0] * z1, e2 = L[m - 1][1][0] * z1 + L[m - 1][1][1] * z2;
      EXPECT_EQ(pop.tev(i, m, 1), e1);
      EXPECT_EQ(pop.tev(i, m, 2), e2);
      for (int t = 1; t <= 2; ++t) EXPECT_EQ(pop.tpv(i, m, t), (pop.tbv(i, m, t) + pop.tdv(i, m, t)) + pop.tev(i, m, t));
    }
  // The stream continues after exactly 2 x 3 x 2 deviates.
  EXPECT_EQ(rng.gasdev(), reference.gasdev());

  const auto tv = lines("SimulatedData/PedigreeTbvTdvTpv.txt");
  ASSERT_EQ(tv.size(), 4u);
  EXPECT_EQ(tv[3].substr(0, 40), "         1         3         1         2");
  const auto v = numbers(tv[3]);
  ASSERT_EQ(v.size(), 16u);
  EXPECT_NEAR(v[4], pop.tbv(3, 1, 1), 1e-10);   // trait 1, model 1
  EXPECT_NEAR(v[5], pop.tbv(3, 2, 1), 1e-10);   // trait 1, model 2
  EXPECT_NEAR(v[6], pop.tbv(3, 1, 2), 1e-10);   // trait 2, model 1
  EXPECT_NEAR(v[15], pop.tpv(3, 2, 2), 1e-10);  // last: phenotype of trait 2, model 2
  const auto ml = lines("SimulatedData/GeneticMeansPerGeneration.txt");
  ASSERT_EQ(ml.size(), 5u);
  EXPECT_EQ(ml[0], "          Generation            QTNmodel              Trait              meanTBV");
  // Rows: model outer, trait inner; the mean of 0.25 i + m - t over i = 1..3.
  EXPECT_EQ(ml[1], "                   1                   1                   1        0.5000000000");
  EXPECT_EQ(ml[2], "                   1                   1                   2       -0.5000000000");
  EXPECT_EQ(ml[3], "                   1                   2                   1        1.5000000000");
}

// The true-value table of one generation of 3 individuals (2 QTN models, 2 traits), written by the
// phase that draws the phenotypes from breeding values and dominance deviations; the residual
// factors are 0, so that each phenotype is the sum of the two.
void write_true_values(vx::core::Population& pop, std::int64_t gen, const std::function<double(int, int, int)>& tbv,
                       const std::function<double(int, int, int)>& tdv) {
  vx::core::Settings g;
  g.nqtnmodels = 2;
  g.ntraits = 2;
  const std::int64_t first = 3 * (gen - 1) + 1, last = 3 * gen;
  pop.nindivp = last;
  pop.ped.assign(1, last);
  for (auto* a : {&pop.tbv, &pop.tdv, &pop.tev, &pop.tpv}) a->assign(1, last, 1, 2, 1, 2, 0.0);
  for (std::int64_t i = 1; i <= last; ++i) {
    pop.ped(i).newid = i;
    pop.ped(i).generation = gen;
    for (int m = 1; m <= 2; ++m)
      for (int t = 1; t <= 2; ++t) {
        pop.tbv(i, m, t) = tbv(static_cast<int>(i), m, t);
        pop.tdv(i, m, t) = tdv(static_cast<int>(i), m, t);
      }
  }
  vx::core::Ran1 rng(-11);
  vx::values::compute_tpv(g, pop, rng, gen, first, last);
}

// The widest values the true-value table's columns take (20 columns with 10 decimals after a
// number: 19 characters at most) are written and read back, by the reader of a continued run, as
// their texts by the C library say. A value one step wider in a later generation stops the
// writer, naming the table, the value and the settings that scale it (those of the breeding values
// for a breeding value, with the heritability for a phenotype), and the table is left with the
// earlier generation's rows alone, byte for byte.
TEST(Widths, TheWidestTrueValuesReadBackAndOneWiderStopsWithTheTableKept) {
  WorkDir folder("widest_true_values");
  fs::create_directories(vx::core::files::simulateddata);
  for (int m = 1; m <= 2; ++m) std::ofstream(vx::effects::residual_factor_file(m)) << " 0.0\n 0.0 0.0\n";
  const double hi = std::nextafter(1e8, 0.0), lo = std::nextafter(-1e7, 0.0);
  const auto as_read = [](double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.10f", v);
    EXPECT_EQ(std::string(b).size(), 19u) << b;
    return std::strtod(b, nullptr);
  };
  // Breeding values at the widest, the deviation 0 (the phenotype as wide) or the reverse.
  const auto widest = [&](int i, int m, int t) { return (i + m + t) % 2 == 0 ? hi : lo; };
  const auto zero = [](int, int, int) { return 0.0; };
  vx::core::Population pop;
  write_true_values(pop, 1, widest, zero);
  vx::core::Settings g;
  g.nqtnmodels = 2;
  g.ntraits = 2;
  vx::core::Population back;
  for (auto* a : {&back.tbv, &back.tdv, &back.tev, &back.tpv}) a->assign(1, 3, 1, 2, 1, 2, 0.0);
  vx::values::read_true_values(g, back, {1, 3});
  for (int i = 1; i <= 3; ++i)
    for (int m = 1; m <= 2; ++m)
      for (int t = 1; t <= 2; ++t) {
        EXPECT_EQ(back.tbv(i, m, t), as_read(widest(i, m, t)));
        EXPECT_EQ(back.tdv(i, m, t), 0.0);
        EXPECT_EQ(back.tpv(i, m, t), as_read(widest(i, m, t)));
      }
  const std::string table = vxtest::bytes(vx::core::files::true_values_file());
  const std::string means = vxtest::bytes("SimulatedData/GeneticMeansPerGeneration.txt");

  struct Case {
    const char* name;
    std::function<double(int, int, int)> tbv, tdv;
    std::string value;
    std::string_view from;
  };
  const auto at = [](int who, double v, double rest) {
    return [=](int i, int m, int t) { return i == who && m == 2 && t == 1 ? v : rest; };
  };
  const Case cases[] = {
      {"breeding value", at(5, 1e8, 1.0), zero, "line 6, column 61: the value 1e+08 ",
       vx::core::kBreedingValueSettings},
      {"negative breeding value", at(4, -1e7, 1.0), zero, "line 5, column 61: the value -1e+07 ",
       vx::core::kBreedingValueSettings},
      {"phenotype", at(6, hi, 1.0), at(6, 1.0, 0.0),
       "line 7, column 221: the value " + vx::fmt::shortest(hi + 1.0) + " ", vx::core::kPhenotypeSettings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::expect_stop([&] { write_true_values(pop, 2, c.tbv, c.tdv); },
                        {.text_contains = {"PedigreeTbvTdvTpv.txt, " + c.value + "fills its field",
                                           "the value comes from " + std::string(c.from), "is left as it was"}});
    EXPECT_EQ(vxtest::bytes(vx::core::files::true_values_file()), table);
    EXPECT_EQ(vxtest::bytes("SimulatedData/GeneticMeansPerGeneration.txt"), means);
  }
}

// The title of the true-value table and the header of the variance table are padded to 1000 and
// 1500 characters; with many traits they are longer and stay whole, one label per value column.
TEST(Headers, TitleAndHeaderTextsArePaddedButNeverCut) {
  const auto stripped = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  EXPECT_EQ(stripped(vx::values::true_value_title(2, 1)),
            "Generation     Indiv    Father    Mother       TBVNormUnres1       TBVNormRestr1       "
            "TDVNormUnres1       TDVNormRestr1       TPVNormUnres1       TPVNormRestr1");
  EXPECT_EQ(stripped(vx::values::variance_table_header(1)),
            "Generation  QtnModel     TotalAdditGenicVar1 TotalDominGenicVar1 TotalAdditGeneticVar1 "
            "TotalDominGeneticVar1");

  // The title's words: the four leading columns, then true breeding values, dominance deviations
  // and phenotypes, each trait by trait and within a trait model by model (the rows' order).
  struct TitleCase {
    std::int64_t models, traits;
    std::size_t text;  // characters up to the last label
  };
  // 2 models and 8 traits fill the 1000 characters exactly; 4 models and 4 traits need 1012.
  for (const TitleCase c : {TitleCase{4, 1, 283}, TitleCase{2, 1, 160}, TitleCase{2, 8, 1000}, TitleCase{4, 4, 1012},
                            TitleCase{2, 9, 1120}, TitleCase{4, 12, 2992}}) {
    SCOPED_TRACE(std::to_string(c.models) + " models, " + std::to_string(c.traits) + " traits");
    static constexpr const char* kModels[] = {"NormUnres", "NormRestr", "GammUnres", "GammaRestr"};
    std::vector<std::string> want = {"Generation", "Indiv", "Father", "Mother"};
    for (const char* v : {"TBV", "TDV", "TPV"})
      for (std::int64_t t = 1; t <= c.traits; ++t)
        for (std::int64_t m = 0; m < c.models; ++m) want.push_back(v + std::string(kModels[m]) + std::to_string(t));
    const std::string title = vx::values::true_value_title(c.models, c.traits);
    EXPECT_EQ(vxtest::words(title), want);
    EXPECT_EQ(stripped(title).size(), c.text);
    EXPECT_EQ(title.size(), std::max<std::size_t>(c.text, 1000));
  }

  struct HeaderCase {
    std::int64_t traits;
    std::size_t text;
  };
  // 17 traits fit the 1500 characters; 18 need 1572.
  for (const HeaderCase c : {HeaderCase{1, 108}, HeaderCase{17, 1484}, HeaderCase{18, 1572}, HeaderCase{25, 2188}}) {
    SCOPED_TRACE(std::to_string(c.traits) + " traits");
    std::vector<std::string> want = {"Generation", "QtnModel"};
    for (const char* w : {"TotalAdditGenicVar", "TotalDominGenicVar", "TotalAdditGeneticVar", "TotalDominGeneticVar"})
      for (std::int64_t t = 1; t <= c.traits; ++t) want.push_back(w + std::to_string(t));
    const std::string header = vx::values::variance_table_header(c.traits);
    EXPECT_EQ(vxtest::words(header), want);
    EXPECT_EQ(stripped(header).size(), c.text);
    EXPECT_EQ(header.size(), std::max<std::size_t>(c.text, 1500));
  }
}

// A data set without gamma QTN, dominance or recombination trait: two models, zero dominance.
TEST(BurnInPlain, TwoModelsWithoutDominance) {
  WorkDir folder("plain");
  DataSetup setup;
  setup.gamma = false;
  setup.dominance = false;
  setup.recomb = false;
  setup.ntraits = 1;
  setup.ngen = 2;
  setup.nper = 30;
  const Fixture fx = writefixture(setup);
  vx::core::Run run = fixturerun(fx, -99);
  vx::values::compute_tbv_vara_vare_and_burnin_tpv(run);
  const auto tv = lines("SimulatedData/PedigreeTbvTdvTpv.txt");
  ASSERT_EQ(tv.size(), 61u);
  for (std::size_t k = 1; k < tv.size(); ++k) {
    EXPECT_EQ(tv[k].size(), 40u + 6u * 20u);
    const auto v = numbers(tv[k]);
    EXPECT_EQ(v[6], 0.0);
    EXPECT_EQ(v[7], 0.0);
  }
  const auto vl = lines("SimulatedData/TotalGenicAndGeneticVariancesPerGeneration.txt");
  ASSERT_EQ(vl.size(), 5u);
  for (std::size_t k = 1; k < vl.size(); ++k) {
    const auto v = numbers(vl[k]);
    EXPECT_EQ(v[3], 0.0);
    EXPECT_EQ(v[5], 0.0);
  }
  const auto tl = lines("SimulatedData/TraitVarianceComponents.txt");
  ASSERT_EQ(tl.size(), 7u);
  EXPECT_EQ(tl[1].size(), 76u);
  EXPECT_EQ(numbers(tl[5].substr(36)), numbers(tl[6].substr(36)));
  EXPECT_FALSE(fs::exists("SimulatedData/UnrestrictedQtnDominEffects.txt"));
  EXPECT_FALSE(fs::exists("SimulatedData/PedigreeTbvRecombination.txt"));
  EXPECT_FALSE(fs::exists("SimulatedData/RecombinationVarianceComponents.txt"));
  EXPECT_EQ(lines("SimulatedData/GeneticMeansPerGeneration.txt").size(), 5u);
}

// Every file of "SimulatedData/", by name.
std::map<std::string, std::string> simulateddata(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir / vx::core::files::simulateddata)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    files[entry.path().filename().string()] = s.str();
  }
  return files;
}

// A run that continues after generation 1 keeps the earlier rows of every whole-run table, drops
// what a later run left after them, and ends with the files of one run over all generations.
TEST(Continuation, ContinuedRunGivesTheFilesOfOneRun) {
  DataSetup setup;
  setup.nper = 20;
  setup.ngen = 3;
  std::map<std::string, std::string> once;
  {
    WorkDir folder("once");
    const Fixture fx = writefixture(setup);
    vx::core::Run run = fixturerun(fx, -2024);
    vx::values::compute_tbv_vara_vare_and_burnin_tpv(run);
    once = simulateddata(folder.path());
  }
  WorkDir folder("continued");
  const Fixture fx = writefixture(setup);
  vx::core::Run first = fixturerun(fx, -2024);
  first.global.specendgen = 1;
  vx::values::compute_tbv_vara_vare_and_burnin_tpv(first);
  // A later run with another seed writes generations 2 and 3, which the continued run replaces.
  vx::core::Run other = fixturerun(fx, -77);
  other.global.specstartgen = 2;
  vx::values::compute_tbv_vara_vare_and_burnin_tpv(other);
  EXPECT_NE(simulateddata(folder.path()), once);
  vx::core::Run continued = fixturerun(fx, 0);
  continued.rng = first.rng;
  continued.global.specstartgen = 2;
  vx::values::compute_tbv_vara_vare_and_burnin_tpv(continued);
  const auto after = simulateddata(folder.path());
  ASSERT_EQ(after.size(), once.size());
  for (const auto& [name, content] : once) EXPECT_EQ(after.at(name), content) << name;

  // A table that does not reach the generations before the window is an error naming it.
  fs::resize_file("SimulatedData/GeneticMeansPerGeneration.txt", 100);
  vx::core::Run broken = fixturerun(fx, -5);
  broken.global.specstartgen = 3;
  vxtest::expect_stop([&] { vx::values::compute_tbv_vara_vare_and_burnin_tpv(broken); },
                      {.text_contains = {"GeneticMeansPerGeneration.txt"}});
}

// Crossover counts written without fixed widths are still taken line by line.
TEST(RecombinationCounts, FileOfVaryingWidths) {
  WorkDir folder("counts");
  DataSetup setup;
  setup.nper = 40;
  setup.ngen = 3;
  const Fixture fx = writefixture(setup);
  {
    std::ofstream out(vx::core::files::recomb_count_file());
    for (int id = 1; id <= 120; ++id) out << id << " " << (id * 7) % 131 << " " << (id % 3 == 0 ? 1000 + id : id % 5) << "\n";
  }
  vx::core::Run run = fixturerun(fx, -8);
  vx::values::compute_tbv_vara_vare_and_burnin_tpv(run);
  const auto rl = lines("SimulatedData/PedigreeTbvRecombination.txt");
  ASSERT_EQ(rl.size(), 121u);
  for (int id = 1; id <= 120; ++id) {
    const auto v = numbers(rl[static_cast<std::size_t>(id)]);
    EXPECT_EQ(v[1], id);
    EXPECT_EQ(v[6], (id * 7) % 131);
    EXPECT_EQ(v[7], id % 3 == 0 ? 1000 + id : id % 5);
  }
}

TEST(Errors, BadInputsStopWithAClearMessage) {
  WorkDir folder("errors");
  DataSetup setup;
  setup.nper = 10;
  setup.ngen = 2;
  const Fixture fx = writefixture(setup);
  struct Case {
    std::string name;
    std::function<void()> damage;
    std::string expect;
    std::int64_t code;
  };
  const Case cases[] = {
      {"short generation file",
       [] { fs::resize_file(vx::core::files::chromosome_file(2, "RestrictedQtnGenotypeGeneration2.txt"), 50); },
       "RestrictedQtnGenotypeGeneration2.txt", 0},
      {"genotype code 3",
       [] {
         std::ofstream(vx::core::files::chromosome_file(1, "UnrestrictedQtnGenotypeGeneration1.txt")) << "1 0 3 1\n";
       },
       "not 0, 1 or 2", 0},
      {"missing effect table", [] { fs::remove(vx::effects::kRestrictedSubstitution); },
       "RestrictedQtnAverAlleleSubstEffects.txt", 0},
  };
  for (const auto& c : cases) {
    fs::remove_all(vx::core::files::simulateddata);
    fs::remove_all(vx::core::files::chromosomes);
    writefixture(setup);
    c.damage();
    vx::core::Run run = fixturerun(fx, -1);
    SCOPED_TRACE(c.name);
    vxtest::expect_stop([&] { vx::values::compute_tbv_vara_vare_and_burnin_tpv(run); }, {.text_contains = {c.expect}});
  }
  // A generation of one individual has no genetic variance.
  fs::remove_all(vx::core::files::simulateddata);
  fs::remove_all(vx::core::files::chromosomes);
  writefixture(setup);
  vx::core::Settings settings;
  vx::core::Population pop;
  vx::core::GenomeLayout layout;
  vx::core::QtnModel e;
  fixtureparts(fx, settings, pop, layout);
  pop.tbv.assign(1, 20, 1, 4, 1, 2, 0.0);
  pop.tdv.assign(1, 20, 1, 4, 1, 2, 0.0);
  vxtest::expect_stop([&] { vx::values::compute_total_genic_variances(settings, layout, pop, e, 1, 1, 1); },
                      {.code = 110003, .text_contains = {"generation 1"}});
}

}  // namespace
