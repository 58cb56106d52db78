// The crossovers of one gamete.
#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

#include "vexmoor/core/blocks.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace vx::genedrop {

std::int64_t draw_crossovers(core::Ran1& rng, std::span<const double> rate, std::span<std::int64_t> recomblocation,
                            std::int64_t& crossovers, std::int64_t& maxsite) {
  const std::size_t nb = rate.size();
  assert(recomblocation.size() >= nb);
  std::int64_t* sites = recomblocation.data();

  std::int64_t count = 0;
  std::array<std::int64_t, core::nlociperblock> recomblocus{};

  // A block crosses over with its probability, one uniform per block in turn; ran1 never returns 0
  // or 1, so a rate of 0 never and a rate of 1 always crosses over.
  for (std::size_t j = 0; (j = rng.first_not_above(rate, j)) < nb; ++j) {
    // The crossover site is the first entry of a fresh random order of the block's 60 sites: the
    // stream's draw count per crossover (59) is part of what makes a seed reproduce a run.
    rng.randomorder(recomblocus);
    const std::int64_t site = static_cast<std::int64_t>(j) * core::nlociperblock + recomblocus[0];
    sites[count] = site;
    ++count;
    if (maxsite < site) maxsite = site;
  }
  crossovers += count;
  return count;
}

}  // namespace vx::genedrop
