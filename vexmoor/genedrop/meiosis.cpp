// The crossovers of one gamete, and the gene-drive flags that a gamete passes on.
#include <algorithm>
#include <array>
#include <cassert>

#include "vexmoor/core/blocks.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace vx::genedrop {

std::int64_t drawcrossovers(core::Run& run, std::int64_t chrom, std::span<const double> rate, std::int64_t individ,
                            std::int64_t parentgender, std::int64_t firstpos, std::span<std::int64_t> recomblocation) {
  core::Global& g = run.global;
  const std::size_t nb = rate.size();
  assert(recomblocation.size() >= nb);
  assert(firstpos == 1 || firstpos == 2);
  std::int64_t* sites = recomblocation.data();
  core::Ran1& rng = run.rng;

  std::int64_t count = 0;
  std::array<std::int64_t, core::nlociperblock> recomblocus{};
  std::int64_t& maxsite = g.globalrecomblocationmax(chrom);

  for (std::size_t j = 0; j < nb; ++j) {
    // A block crosses over with its probability; ran1 never returns 0 or 1, so a rate of 0 never
    // and a rate of 1 always crosses over.
    if (rng.ran1() > rate[j]) continue;
    // The crossover site is the first entry of a fresh random order of the block's 60 sites: the
    // stream's draw count per crossover (59) is part of what makes a seed reproduce a run.
    rng.randomorder(recomblocus);
    const std::int64_t site = static_cast<std::int64_t>(j) * core::nlociperblock + recomblocus[0];
    sites[count] = site;
    ++count;
    if (maxsite < site) maxsite = site;
  }
  g.recombcount(individ, parentgender) += count;

  if (g.genedriveonoff && g.genedriveqtnpresence.allocated() && individ > g.cumindivnbtogen(g.ngen)) {
    definegenedriveinheritance(g, individ, parentgender, chrom, recomblocation.first(static_cast<std::size_t>(count)),
                               firstpos);
  }
  return count;
}

void definegenedriveinheritance(core::Global& global, std::int64_t individ, std::int64_t parentgender,
                                std::int64_t currchrom, std::span<const std::int64_t> recomblocation,
                                std::int64_t firstpos) {
  if (parentgender != 1 && parentgender != 2) return;
  auto& flags = global.genedriveqtnpresence;
  const core::pedigreeline& row = global.ped(individ);
  const std::int64_t parent = parentgender == 1 ? row.newsire : row.newdam;
  std::int64_t ncross = 0;
  while (ncross < static_cast<std::int64_t>(recomblocation.size()) &&
         recomblocation[static_cast<std::size_t>(ncross)] != -99) {
    ++ncross;
  }
  // Every ranked QTN of the chromosome is followed, the QTN of included de-novo mutations too;
  // a QTN id outside the flag table has no flag to pass on. An unknown parent carries no drive
  // allele.
  const std::int64_t nranked = global.qtnidsortedbyabsval.hi();
  for (std::int64_t j = 1; j <= nranked; ++j) {
    if (global.qtnidsortedbyabsvalchrom(j) != currchrom) continue;
    const std::int64_t s = global.qtnidsortedbyabsval(j);
    const std::int64_t q = global.qtnidsortedbyabsvalrecodedid(j);
    if (!flags.covers(individ, q)) continue;
    // A QTN on a crossover site still comes from the haplotype before the crossover.
    std::int64_t m = 0;
    while (m < ncross && recomblocation[static_cast<std::size_t>(m)] < s) ++m;
    const std::int64_t h = m % 2 == 0 ? firstpos : 3 - firstpos;
    flags.set(individ, q, parentgender, parent >= 1 && flags.covers(parent, q) && flags.get(parent, q, h));
  }
}

}  // namespace vx::genedrop
