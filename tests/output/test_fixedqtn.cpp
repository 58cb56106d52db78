// The fixed-QTN file on a hand-made run: four QTN, generations of 2, 3, 0 and 2 individuals.
#include <gtest/gtest.h>

#include "common/stop.hpp"
#include "tests/output/fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/output/output.hpp"

namespace {

using namespace outfix;

const std::string header = "          Generation         GlobalQtnId         FixedYes0No1\n";

std::string flags(std::int64_t gen, const std::vector<int>& f) {
  std::string s;
  char buf[80];
  for (std::size_t q = 0; q < f.size(); ++q) {
    std::snprintf(buf, sizeof buf, "%20lld%20zu%20d\n", static_cast<long long>(gen), q + 1, f[q]);
    s += buf;
  }
  return s;
}

struct QtnRun {
  QtnRun() {
    layout.ntotqtn = 4;
    settings.qtnmodel = 1;
    vxtest::SmallRun({2, 3, 0, 2}).fill(settings, pop, layout);
    // Row 1 in free form rather than the table's fixed layout: still one individual's row.
    vxtest::write_text(vx::core::files::unrestricted_qtn_genotypes_file(),
             "1 0 2 1 0\n" + row(2, {0, 2, 2, 2}) + "\n" + row(3, {2, 2, 0, 1}) + "\n" + row(4, {2, 2, 0, 1}) + "\n" +
                 row(5, {2, 2, 0, 1}) + "\n" + row(6, {1, 0, 0, 0}) + "\n" + row(7, {1, 0, 0, 0}) + "\n");
    vxtest::write_text(vx::core::files::restricted_qtn_genotypes_file(),
             row(1, {0, 0, 2, 1}) + "\n" + row(2, {2, 0, 2, 1}) + "\n");
  }
  vx::core::Settings settings;
  vx::core::GenomeLayout layout;
  vx::core::Population pop;
};

// Hand-worked flags: all 0 or all 2 is fixed (0); a heterozygote or both homozygotes segregate.
const std::vector<std::vector<int>> truth = {{0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}};

TEST(FixedQtn, GenerationsInTurnAndRepeatedGenerations) {
  vxtest::WorkDir wd("output");
  QtnRun r;
  for (std::int64_t gen = 1; gen <= 4; ++gen) vx::output::write_fixed_qtn(r.settings, r.layout, r.pop, gen);
  const fs::path file = "SimulatedData/FixedQtn.txt";
  std::string all = header;
  for (std::int64_t gen = 1; gen <= 4; ++gen) all += flags(gen, truth[static_cast<std::size_t>(gen - 1)]);
  EXPECT_EQ(vxtest::bytes(file), all);
  EXPECT_EQ(vxtest::lines(file)[0].size(), 61u);

  // Generation 2 again: the rows of generation 2 and later are replaced.
  vx::output::write_fixed_qtn(r.settings, r.layout, r.pop, 2);
  EXPECT_EQ(vxtest::bytes(file), header + flags(1, truth[0]) + flags(2, truth[1]));
  // Generation 1 starts the file anew.
  vx::output::write_fixed_qtn(r.settings, r.layout, r.pop, 1);
  EXPECT_EQ(vxtest::bytes(file), header + flags(1, truth[0]));
}

TEST(FixedQtn, RestrictedSetForTheRestrictedModels) {
  for (std::int64_t model : {2, 4}) {
    vxtest::WorkDir wd("output");
    QtnRun r;
    r.settings.qtnmodel = model;
    vx::output::write_fixed_qtn(r.settings, r.layout, r.pop, 1);
    EXPECT_EQ(vxtest::bytes("SimulatedData/FixedQtn.txt"), header + flags(1, {1, 0, 0, 1})) << model;
  }
}

TEST(FixedQtn, MissingRowsStopNamingTheFile) {
  vxtest::WorkDir wd("output");
  QtnRun r;
  vx::output::write_fixed_qtn(r.settings, r.layout, r.pop, 1);
  // Generation 3 needs the rows of generations 1 and 2.
  const std::string a = vxtest::expect_stop([&] { vx::output::write_fixed_qtn(r.settings, r.layout, r.pop, 3); }).text();
  EXPECT_NE(a.find("FixedQtn.txt"), std::string::npos) << a;
  EXPECT_EQ(vxtest::bytes("SimulatedData/FixedQtn.txt"), header + flags(1, truth[0]));
  // The genotype table ends inside generation 4.
  vxtest::write_text(vx::core::files::unrestricted_qtn_genotypes_file(), row(1, {0, 2, 1, 0}) + "\n");
  const std::string b = vxtest::expect_stop([&] { vx::output::write_fixed_qtn(r.settings, r.layout, r.pop, 2); }).text();
  EXPECT_NE(b.find("UnrestrictedQtnIndivGenotypes.txt"), std::string::npos) << b;
}

}  // namespace
