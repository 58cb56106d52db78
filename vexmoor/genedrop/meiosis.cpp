// The crossovers of one gamete, and the gene-drive flags that a gamete passes on.
#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

#include "vexmoor/core/blocks.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace vx::genedrop {

std::int64_t drawcrossovers(core::Run& run, std::int64_t chrom, std::span<const double> rate, std::int64_t individ,
                            std::int64_t parentgender, std::span<std::int64_t> recomblocation) {
  core::Global& g = run.global;
  const std::size_t nb = rate.size();
  assert(recomblocation.size() >= nb);
  std::int64_t* sites = recomblocation.data();
  core::Ran1& rng = run.rng;

  std::int64_t count = 0;
  std::array<std::int64_t, core::nlociperblock> recomblocus{};
  std::int64_t& maxsite = g.globalrecomblocationmax(chrom);

  // A block crosses over with its probability, one uniform per block in turn; ran1 never returns 0
  // or 1, so a rate of 0 never and a rate of 1 always crosses over.
  for (std::size_t j = 0; (j = rng.firstnotabove(rate, j)) < nb; ++j) {
    // The crossover site is the first entry of a fresh random order of the block's 60 sites: the
    // stream's draw count per crossover (59) is part of what makes a seed reproduce a run.
    rng.randomorder(recomblocus);
    const std::int64_t site = static_cast<std::int64_t>(j) * core::nlociperblock + recomblocus[0];
    sites[count] = site;
    ++count;
    if (maxsite < site) maxsite = site;
  }
  g.recombcount(individ, parentgender) += count;
  return count;
}

void definegenedriveinheritance(core::Global& global, std::int64_t individ, std::int64_t parentgender,
                                std::int64_t parent, std::int64_t currchrom,
                                std::span<const std::int64_t> recomblocation, std::int64_t firstpos) {
  if (parentgender != 1 && parentgender != 2) return;
  auto& flags = global.genedriveqtnpresence;
  if (individ < 1 || individ > flags.nindiv()) return;
  // Every ranked QTN of the chromosome is followed, the QTN of included de-novo mutations too; a
  // QTN id outside the flag table has no flag to pass on.
  if (!flags.placed())
    flags.place(global.qtnidsortedbyabsval, global.qtnidsortedbyabsvalchrom, global.qtnidsortedbyabsvalrecodedid);
  const auto ncross = static_cast<std::size_t>(
      std::find(recomblocation.begin(), recomblocation.end(), std::int64_t{-99}) - recomblocation.begin());
  const auto crossovers = recomblocation.first(ncross);
  // The marks walked are the individual's and its parent's, not every QTN: carriers are few or their
  // marks are few.
  std::vector<std::int64_t> stale;
  flags.foreach(individ, [&](std::int64_t q, std::int64_t h) {
    if (h == parentgender && flags.where(q).chrom == currchrom) stale.push_back(q);
  });
  for (const std::int64_t q : stale) flags.set(individ, q, parentgender, false);
  // An unknown parent carries no drive allele.
  if (parent < 1 || parent > flags.nindiv()) return;
  flags.foreach(parent, [&](std::int64_t q, std::int64_t h) {
    const auto& at = flags.where(q);
    if (at.chrom != currchrom) return;
    // A QTN on a crossover site still comes from the haplotype before the crossover.
    const auto m = std::lower_bound(crossovers.begin(), crossovers.end(), at.site) - crossovers.begin();
    if (h == (m % 2 == 0 ? firstpos : 3 - firstpos)) flags.set(individ, q, parentgender, true);
  });
}

}  // namespace vx::genedrop
