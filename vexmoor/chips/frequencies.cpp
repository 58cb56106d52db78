// Minor-allele frequencies of the founders of generation 1.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/chips/choosers.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"

namespace vx::chips {

Array1<double> compute_minor_allele_frequency(const core::Population& g, const Array3<std::int64_t>& genome, std::int64_t chrom,
                                           std::int64_t nblock) {
  const auto nsites = core::nlociperblock * nblock;
  Array1<double> minorallelefreq(1, nsites, 0.0);

  // Copies of the allele coded 1 over both haplotypes of every founder (sire and dam unknown); an
  // individual of generation 1 with a recorded parent belongs to an imported pedigree's history
  // and is not counted. Generation 1 starts at id 1, so an id is also the individual's row of the
  // genome.
  const core::IdRange firstgen = core::generation_ids(g, 1);
  std::vector<std::int64_t> founders;
  for (std::int64_t i = firstgen.first; i <= firstgen.last; ++i)
    if (g.ped(i).newsire == 0 && g.ped(i).newdam == 0) founders.push_back(i);
  const auto n = static_cast<std::int64_t>(founders.size());
  // Each block's 60 sites are counted side by side: the block words are added into counters kept
  // bit-sliced (plane p holds bit p of every site's count), a few operations a word. The counts are
  // whole numbers, so their doubles are exactly the sums of the alleles taken one at a time.
  for (std::int64_t j = 1; j <= nblock; ++j) {
    std::array<std::uint64_t, 64> plane{};
    std::size_t planes = 0;
    const auto add = [&](std::int64_t word) {
      auto carry = static_cast<std::uint64_t>(word);
      for (std::size_t p = 0; carry != 0; ++p) {
        const std::uint64_t next = plane[p] & carry;
        plane[p] ^= carry;
        carry = next;
        planes = std::max(planes, p + 1);
      }
    };
    for (const std::int64_t i : founders) {
      add(genome(i, j, 1));
      add(genome(i, j, 2));
    }
    for (std::int64_t l = 1; l <= core::nlociperblock; ++l) {
      std::uint64_t count = 0;
      for (std::size_t p = 0; p < planes; ++p) count |= static_cast<std::uint64_t>(core::allele(static_cast<std::int64_t>(plane[p]), l)) << p;
      minorallelefreq(core::nlociperblock * (j - 1) + l) = static_cast<double>(count);
    }
  }
  if (n == 0)
    fail("generation 1 of chromosome " + std::to_string(chrom) +
         " holds no founder (an individual without recorded parents): no allele frequencies can be counted");

  // The divisor 2n is formed in single precision, as the frequencies have always been computed.
  const auto nf = static_cast<float>(n);
  const auto divisor = static_cast<double>(nf + nf);
  TextOut out(core::files::chromosome_file(chrom, "MinorAlleleFrequency.txt"), TextOut::Mode::Atomic);
  out.a("   SegSite     MinorAlleleFreq").nl();
  for (std::int64_t s = 1; s <= nsites; ++s) {
    double p = minorallelefreq(s) / divisor;
    if (p > 0.5) p = 1.0 - p;
    minorallelefreq(s) = p;
    out.i(s, 10).f(p, 20, 10).nl();
  }
  out.close();
  return minorallelefreq;
}

}  // namespace vx::chips
