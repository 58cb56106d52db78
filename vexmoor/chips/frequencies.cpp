// Minor-allele frequencies of the founders of generation 1.
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/chips/choosers.hpp"
#include "vexmoor/core/generations.hpp"

namespace vx::chips {

void computeminorallelefrequency(core::Run& run, std::int64_t chrom) {
  auto& g = run.global;
  const auto& genome = run.globalgenome.tmpgenome;
  const auto nsites = 60 * g.nblock;
  g.minorallelefreq.assign(1, nsites, 0.0);

  // Copies of the allele coded 1 over both haplotypes of every founder (sire and dam unknown); an
  // individual of generation 1 with a recorded parent belongs to an imported pedigree's history
  // and is not counted. Generation 1 starts at id 1, so an id is also the individual's row of the
  // genome.
  const core::IdRange firstgen = core::generationids(g, 1);
  std::int64_t n = 0;
  for (std::int64_t i = firstgen.first; i <= firstgen.last; ++i) {
    if (g.ped(i).newsire != 0 || g.ped(i).newdam != 0) continue;
    ++n;
    for (std::int64_t j = 1; j <= g.nblock; ++j) {
      const auto h1 = static_cast<std::uint64_t>(genome(i, j, 1));
      const auto h2 = static_cast<std::uint64_t>(genome(i, j, 2));
      for (std::int64_t l = 1; l <= 60; ++l) {
        const int shift = static_cast<int>(60 - l);
        g.minorallelefreq(60 * (j - 1) + l) += static_cast<double>(((h1 >> shift) & 1U) + ((h2 >> shift) & 1U));
      }
    }
  }
  if (n == 0)
    fail("generation 1 of chromosome " + std::to_string(chrom) +
         " holds no founder (an individual without recorded parents): no allele frequencies can be counted");

  // The divisor 2n is formed in single precision, as the frequencies have always been computed.
  const auto nf = static_cast<float>(n);
  const auto divisor = static_cast<double>(nf + nf);
  TextOut out(chromfile(chrom, "MinorAlleleFrequency.txt"), TextOut::Mode::Atomic);
  out.a("   SegSite     MinorAlleleFreq").nl();
  for (std::int64_t s = 1; s <= nsites; ++s) {
    double p = g.minorallelefreq(s) / divisor;
    if (p > 0.5) p = 1.0 - p;
    g.minorallelefreq(s) = p;
    out.i(s, 10).f(p, 20, 10).nl();
  }
  out.close();
}

}  // namespace vx::chips
