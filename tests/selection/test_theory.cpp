// Genomic and pedigree-BLUP selection against what theory expects of them, over several seeds of
// the examples' design (3 chromosomes of 1 Morgan, 400 animals of which 20 sires and 200 dams,
// heritability 0.3, unrecorded candidates trained on every earlier generation):
// - the genomic accuracy beats the pedigree one on the same candidates;
// - pedigree BLUP cannot beat the parent average, sqrt((1 + F) / 2) with F the parents' inbreeding;
// - the genomic accuracy of the first cycle follows sqrt(N h2 / (N h2 + Me)), Me = 2 Ne L;
// - the mean true breeding value rises by the breeder's equation, more under genomic selection.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "tests/selection/estimated_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vxtest::estimated;
using vxtest::Edit;

constexpr std::int64_t kGenerations = 5;  // burn-in
constexpr std::int64_t kCycles = 4;
constexpr std::int64_t kAnimals = 400;
constexpr double kSires = 20, kDams = 200;
constexpr double kHeritability = 0.3;
constexpr double kMorgans = 3.0;

std::string design(const char* example) {
  return vxtest::edited(vxtest::bytes(fs::path(VX_SOURCE_DIR) / "examples" / example / "VexmoorSpec.txt"),
                        {{"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,Specified,1.0"}});
}

// Standard normal density and upper quantile (by bisection) for the selection intensity.
double density(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::numbers::pi); }
double intensity(double p) {
  if (p >= 1.0) return 0.0;
  double lo = -10.0, hi = 10.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (0.5 * std::erfc(mid / std::sqrt(2.0)) > p ? lo : hi) = mid;
  }
  return density(0.5 * (lo + hi)) / p;
}

// Inbreeding of every individual up to `last` by the tabular method (parents of generation 1
// unknown).
std::vector<double> inbreeding(const Table& table, std::int64_t last) {
  const auto n = static_cast<Eigen::Index>(last);
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
  std::vector<double> f(static_cast<std::size_t>(last + 1), 0.0);
  for (std::int64_t i = 1; i <= last; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const std::int64_t s = table.gen[u] == 1 ? 0 : table.sire[u], d = table.gen[u] == 1 ? 0 : table.dam[u];
    for (std::int64_t j = 1; j < i; ++j) {
      double v = 0.0;
      if (s > 0) v += 0.5 * a(j - 1, s - 1);
      if (d > 0) v += 0.5 * a(j - 1, d - 1);
      a(i - 1, j - 1) = a(j - 1, i - 1) = v;
    }
    f[u] = s > 0 && d > 0 ? 0.5 * a(s - 1, d - 1) : 0.0;
    a(i - 1, i - 1) = 1.0 + f[u];
  }
  return f;
}

struct Outcome {
  std::vector<double> accuracy;  // per cycle
  double gain = 0.0;             // mean TBV of the third selection generation less the candidates' of cycle 1
  double predicted = 0.0;        // sum over those cycles of i r sigma
};

Outcome outcome(const Finished& run, const Table& table) {
  Outcome o;
  std::vector<int> gender(table.gen.size(), 0);
  const auto genders = vxtest::lines(run.dir.path() / "SimulatedData/Gender.txt");
  for (std::size_t k = 1; k < genders.size(); ++k) {
    const auto w = vxtest::words(genders[k]);
    gender[static_cast<std::size_t>(std::stoll(w[1]))] = std::stoi(w[2]);
  }
  // The mean intensity of the two sexes, each from its own selected proportion among the candidates.
  const auto i = [&](std::int64_t g) {
    double males = 0.0;
    for (const std::int64_t id : table.ofgenerations(g, g)) males += gender[static_cast<std::size_t>(id)] == 1 ? 1.0 : 0.0;
    return 0.5 * (intensity(kSires / males) + intensity(kDams / (kAnimals - males)));
  };
  const auto tbv = [&](std::int64_t g) {
    std::vector<double> v;
    for (const std::int64_t id : table.ofgenerations(g, g)) v.push_back(table.tbv[static_cast<std::size_t>(id)][0]);
    return v;
  };
  for (std::int64_t s = 1; s <= kCycles; ++s) {
    o.accuracy.push_back(accuracy_of(run.dir.path(), s, 1, 1));
    if (s <= 3) o.predicted += i(kGenerations + s - 1) * o.accuracy.back() * std::sqrt(variance(tbv(kGenerations + s - 1)));
  }
  o.gain = mean(tbv(kGenerations + 3)) - mean(tbv(kGenerations));
  return o;
}

TEST(EstimatedValueTheory, AccuracyAndResponseFollowTheory) {
  const std::vector<std::string> seeds = {"-101", "-202", "-303", "-404"};
  const double ne = 4.0 * kSires * kDams / (kSires + kDams);
  const double records = static_cast<double>((kGenerations - 1) * kAnimals);
  const double expected = std::sqrt(records * kHeritability / (records * kHeritability + 2.0 * ne * kMorgans));
  double gblupacc = 0.0, gblupgain = 0.0, gbluppred = 0.0, pblupgain = 0.0, pbluppred = 0.0;
  for (const auto& seed : seeds) {
    SCOPED_TRACE("seed " + seed);
    const Finished gblup(design("selection-gblup"), seed);
    const Finished pblup(design("selection-pblup"), seed);
    ASSERT_EQ(gblup.status.exit, 0) << gblup.status.err;
    ASSERT_EQ(pblup.status.exit, 0) << pblup.status.err;
    const Table gt(gblup.dir.path(), 1), pt(pblup.dir.path(), 1);
    const Outcome g = outcome(gblup, gt), p = outcome(pblup, pt);
    // Cycle 1 has the same candidates under both methods.
    EXPECT_GE(g.accuracy[0] - p.accuracy[0], 0.1);
    std::printf("seed %s: cycle-1 accuracy genomic %.3f, pedigree %.3f\n", seed.c_str(), g.accuracy[0], p.accuracy[0]);
    const std::vector<double> f = inbreeding(pt, (kGenerations + kCycles - 2) * kAnimals);
    for (std::int64_t s = 1; s <= kCycles; ++s) {
      double parents = 0.0;
      const auto ids = pt.ofgenerations(kGenerations + s - 1, kGenerations + s - 1);
      for (const std::int64_t id : ids)
        parents += 0.5 * (f[static_cast<std::size_t>(pt.sire[static_cast<std::size_t>(id)])] +
                          f[static_cast<std::size_t>(pt.dam[static_cast<std::size_t>(id)])]);
      parents /= static_cast<double>(ids.size());
      EXPECT_LE(p.accuracy[static_cast<std::size_t>(s - 1)], std::sqrt((1.0 + parents) / 2.0)) << "cycle " << s;
    }
    gblupacc += g.accuracy[0];
    gblupgain += g.gain;
    gbluppred += g.predicted;
    pblupgain += p.gain;
    pbluppred += p.predicted;
  }
  const auto k = static_cast<double>(seeds.size());
  std::printf("genomic accuracy of cycle 1 %.3f (theory %.3f); gain over three cycles: genomic %.3f (predicted %.3f), "
              "pedigree %.3f (predicted %.3f)\n",
              gblupacc / k, expected, gblupgain / k, gbluppred / k, pblupgain / k, pbluppred / k);
  EXPECT_NEAR(gblupacc / k, expected, 0.1);
  // Sampling error of three cycles' response: about 0.2 sigma per run (20 sires, 200 dams, 400
  // offspring), sigma about 0.33; within three of them pooled.
  const double tolerance = 3.0 * 0.2 * 0.33 / std::sqrt(k);
  EXPECT_NEAR(gblupgain / k, gbluppred / k, tolerance);
  EXPECT_NEAR(pblupgain / k, pbluppred / k, tolerance);
  EXPECT_GT(gblupgain, pblupgain);
}

}  // namespace
