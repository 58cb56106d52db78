// Minor-allele frequencies of the founders of generation 1.
#include <cmath>

#include "fixture.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/chips/chips.hpp"

namespace chiptest {
namespace {

using Frequencies = InScratch;

std::int64_t bit(std::int64_t p) { return std::int64_t{1} << (60 - p); }

// Three founders and one individual with recorded parents in generation 1, two blocks. Counts of
// allele 1 over the six founder haplotypes: site 1 on all six, site 2 on two, site 3 on five,
// site 61 on three, site 60 on none. The non-founder carries allele 1 everywhere and must not
// count.
TEST_F(Frequencies, HandMadeFoundersGiveFoldedFrequencies) {
  vx::core::Settings settings;
  vx::core::Population pop;
  vx::core::GenomeLayout layout;
  vxtest::SmallRun({4})
      .parents([](const vx::core::Population&, std::int64_t id, std::int64_t) {
        return id == 4 ? vxtest::Parents{1, 0} : vxtest::Parents{};
      })
      .fill(settings, pop, layout);
  vx::Array3<std::int64_t> gen;
  gen.assign(1, 4, 1, 2, 1, 2, 0);
  for (int i = 1; i <= 3; ++i)
    for (int h = 1; h <= 2; ++h) gen(i, 1, h) |= bit(1);
  gen(1, 1, 1) |= bit(2);
  gen(2, 1, 2) |= bit(2);
  for (int i = 1; i <= 3; ++i)
    for (int h = 1; h <= 2; ++h)
      if (!(i == 3 && h == 2)) gen(i, 1, h) |= bit(3);
  gen(1, 2, 1) |= bit(1);
  gen(2, 2, 1) |= bit(1);
  gen(3, 2, 2) |= bit(1);
  for (int b = 1; b <= 2; ++b)
    for (int h = 1; h <= 2; ++h) gen(4, b, h) = (std::int64_t{1} << 60) - 1;

  const auto maf = vx::chips::compute_minor_allele_frequency(pop, gen, 1, 2);

  struct Case {
    std::int64_t site;
    double expected;
    const char* text;
  };
  const Case cases[] = {{1, 0.0, "0.0000000000"},       {2, 1.0 / 3.0, "0.3333333333"},
                        {3, 1.0 / 6.0, "0.1666666667"}, {61, 0.5, "0.5000000000"},
                        {60, 0.0, "0.0000000000"},      {120, 0.0, "0.0000000000"}};
  const auto file = lines(chromfile("MinorAlleleFrequency.txt"));
  ASSERT_EQ(file.size(), 121u);
  EXPECT_EQ(file[0], "   SegSite     MinorAlleleFreq");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    EXPECT_NEAR(maf(c.site), c.expected, 1e-15);
    const auto& row = file[static_cast<std::size_t>(c.site)];
    ASSERT_EQ(row.size(), 30u);
    EXPECT_EQ(std::stoll(row.substr(0, 10)), c.site);
    EXPECT_EQ(row.substr(10), std::string(20 - std::string(c.text).size(), ' ') + c.text);
  }
}

// Every frequency is the folded share of allele 1 over the founders' 2n haplotypes, for counts of
// a few bits and for counts past 2048 (twelve bits: the counters carry through every place).
TEST_F(Frequencies, RandomFoundersMatchADirectCount) {
  for (const std::int64_t nindiv : {25, 1100}) {
    SCOPED_TRACE(nindiv);
    Chromosome c;
    c.nindiv = nindiv;
    auto run = makerun(c);
    const auto maf = frequencies(run, c);
    for (std::int64_t s = 1; s <= 120; ++s) {
      std::int64_t ones = 0;
      for (std::int64_t i = 1; i <= nindiv; ++i)
        ones += allele(run.genome, i, s, 1) + allele(run.genome, i, s, 2);
      const double p = static_cast<double>(ones) / static_cast<double>(2 * nindiv);
      EXPECT_DOUBLE_EQ(maf(s), std::min(p, 1.0 - p)) << s;
      EXPECT_LE(maf(s), 0.5);
    }
  }
}

TEST_F(Frequencies, AGenerationWithoutFoundersIsRefused) {
  Chromosome c;
  c.nindiv = 3;
  auto run = makerun(c);
  for (std::int64_t i = 1; i <= 3; ++i) run.pop.ped(i).newdam = 1;
  const auto stop = stopof([&] { frequencies(run, c); });
  EXPECT_EQ(stop.kind(), vx::StopKind::Error);
  EXPECT_NE(stop.text().find("no founder"), std::string::npos) << stop.text();
}

}  // namespace
}  // namespace chiptest
