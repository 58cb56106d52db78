#include "vexmoor/core/generations.hpp"

#include <algorithm>

namespace vx::core {

IdRange generationids(const Population& g, std::int64_t gen) { return generationids(g, GenRange{gen, gen}); }

IdRange generationids(const Population& g, GenRange gens) {
  // Generation 1 starts at id 1 without looking at element 0 of the totals.
  const std::int64_t before = gens.first > 1 ? g.cumindivnbtogen(gens.first - 1) : 0;
  if (gens.empty()) return {before + 1, before};
  return {before + 1, g.cumindivnbtogen(gens.last)};
}

GenRange generationwindow(const Settings& g) { return {g.specstartgen, g.specendgen}; }

GenRange burninwindow(const Settings& g) { return {g.specstartgen, std::min(g.specendgen, g.ngen)}; }

GenRange selectionwindow(const Settings& g) { return {std::max(g.specstartgen, g.ngen + 1), g.specendgen}; }

}  // namespace vx::core
