// Full-sequence genotype and phase files of one chromosome and generation: per individual the id
// and one 64-bit code per included site (allele 0 or 1 per haplotype; the genotype is their sum).
#include <string>
#include <vector>

#include "common/binrec.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace vx::genedrop {

void write_out_indiv_phase(const Array3<std::int64_t>& tmpgenome, std::int64_t chrom, std::int64_t currentgen,
                        std::int64_t startindiv, std::int64_t endindiv, std::int64_t nblock) {
  constexpr std::int64_t nloci = core::nlociperblock;
  BinOut genotypes(core::files::sequence_genotype_file(chrom, currentgen));
  BinOut phases(core::files::sequence_phase_file(chrom, currentgen));
  const auto nsites = static_cast<std::size_t>(nblock * nloci);
  // Each record is the id followed by the site codes, so the id sits in element 0.
  std::vector<std::int64_t> phase1(1 + nsites), phase2(1 + nsites), geno(1 + nsites);
  for (std::int64_t i = startindiv; i <= endindiv; ++i) {
    const std::int64_t k = i - startindiv + 1;
    for (std::int64_t j = 1; j <= nblock; ++j) {
      const std::int64_t b1 = tmpgenome(k, j, 1);
      const std::int64_t b2 = tmpgenome(k, j, 2);
      const std::size_t base = 1 + static_cast<std::size_t>((j - 1) * nloci);
      for (std::int64_t p = 1; p <= nloci; ++p) {
        const std::int64_t a1 = core::allele(b1, p);
        const std::int64_t a2 = core::allele(b2, p);
        const std::size_t s = base + static_cast<std::size_t>(p - 1);
        phase1[s] = a1;
        phase2[s] = a2;
        geno[s] = a1 + a2;
      }
    }
    phase1[0] = phase2[0] = geno[0] = i;
    genotypes.record(std::span<const std::int64_t>(geno));
    phases.record(std::span<const std::int64_t>(phase1));
    phases.record(std::span<const std::int64_t>(phase2));
  }
  phases.close();
  genotypes.close();
}

}  // namespace vx::genedrop
