/*
 * Turns the running totals of individuals into id ranges and splits the run's window at ngen, so
 * that the burn-in and selection parts neither overlap nor leave a gap.
 */
#include "vexmoor/core/generations.hpp"

#include <algorithm>

namespace vx::core {

IdRange generation_ids(const Population& p, std::int64_t gen) { return generation_ids(p, GenRange{gen, gen}); }

IdRange generation_ids(const Population& p, GenRange gens) {
  // Generation 1 starts at id 1 without looking at element 0 of the totals.
  const std::int64_t before = gens.first > 1 ? p.cumindivnbtogen(gens.first - 1) : 0;
  // Returning here keeps gens.last unread: generations {1, 0} give ids {1, 0}.
  if (gens.empty()) return {before + 1, before};
  return {before + 1, p.cumindivnbtogen(gens.last)};
}

GenRange generation_window(const Settings& s) { return {s.specstartgen, s.specendgen}; }

GenRange burnin_window(const Settings& s) { return {s.specstartgen, std::min(s.specendgen, s.ngen)}; }

GenRange selection_window(const Settings& s) { return {std::max(s.specstartgen, s.ngen + 1), s.specendgen}; }

}  // namespace vx::core
