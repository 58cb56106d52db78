/*
 * Fills, checks and stores the parents of one generation. A plan starts with unknown parents or
 * with those copied from the pedigree rows, and record_plan writes its sires and dams back to the
 * rows.
 */
#include "vexmoor/pedigree/parentplan.hpp"

#include <string>

#include "common/stop.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/parentcounts.hpp"

namespace vx::pedigree {

// A count of zero or less gives an empty plan, whose lastid() is firstid - 1, so loops over its
// ids do nothing.
ParentPlan::ParentPlan(std::int64_t gen, std::int64_t firstid, std::int64_t n)
    : gen_(gen), firstid_(firstid), parents_(static_cast<std::size_t>(n > 0 ? n : 0), {0, 0}) {}

void ParentPlan::set_lengths(std::span<const double> lengthbyid, std::int64_t lengthfirst) {
  lengths_.assign(parents_.size(), {0.0, 0.0});
  for (std::size_t k = 0; k < parents_.size(); ++k)
    for (std::size_t side = 0; side < 2; ++side) {
      const std::int64_t p = parents_[k][side];
      // The span must reach every known parent, as nothing here checks the index: with lengthfirst
      // 101, parent 105 reads element 4.
      if (p != 0) lengths_[k][side] = lengthbyid[static_cast<std::size_t>(p - lengthfirst)];
    }
}

void ParentPlan::check_parents(bool unknownallowed) const {
  for (std::int64_t id = firstid_; id <= lastid(); ++id) {
    for (const std::int64_t side : {1, 2}) {
      const std::int64_t p = parent(id, side);
      // Comparing with firstid_ also rejects parents from the same generation, including the
      // individual itself.
      if ((p == 0 && unknownallowed) || (p >= 1 && p < firstid_)) continue;
      fail("the pedigree gives individual " + std::to_string(id) + " of generation " + std::to_string(gen_) +
           (side == 1 ? " the sire " : " the dam ") + std::to_string(p) +
           ", who is not an individual of an earlier generation");
    }
  }
}

bool doubled_haploid_generation(const core::Settings& st, std::int64_t gen) {
  return core::doubled_haploids(st, gen);
}

ParentPlan plan_from_pedigree(const core::Population& g, std::int64_t gen) {
  return plan_from_pedigree(g, gen, core::generation_ids(g, gen));
}

ParentPlan plan_from_pedigree(const core::Population& g, std::int64_t gen, core::IdRange ids) {
  ParentPlan plan(gen, ids.first, ids.size());
  for (std::int64_t id = ids.first; id <= ids.last; ++id) plan.set_parents(id, g.ped(id).newsire, g.ped(id).newdam);
  return plan;
}

// Only parents go into the rows; map lengths and edits stay in the plan alone.
void record_plan(core::Population& g, const ParentPlan& plan) {
  for (std::int64_t id = plan.firstid(); id <= plan.lastid(); ++id) {
    g.ped(id).newsire = plan.sire(id);
    g.ped(id).newdam = plan.dam(id);
  }
}

}  // namespace vx::pedigree
