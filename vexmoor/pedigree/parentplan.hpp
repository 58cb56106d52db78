// The parents of one generation as a single value: who sires and who dams each offspring, how long
// a chromosome's map is in each parent's meiosis, and which parents have their genomes edited
// before their gametes form. A generation's parents are chosen once (truncation selection, the mate
// allocation, a pedigree the user supplies, or the pedigree of a burn-in generation) and checked
// there; the pedigree writer and the gene drop then take the plan as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/state.hpp"

namespace vx::pedigree {

// One planned change of a parent's genome: the site `site` (1..nloci) of chromosome `chrom` made
// homozygous for allele 1 (posneg 1) or allele 0 (posneg 0), on a copy of the parent's haplotypes.
struct ParentEdit {
  std::int64_t parent = 0;
  std::int64_t chrom = 0;
  std::int64_t site = 0;
  std::int64_t posneg = 0;
};

class ParentPlan {
 public:
  ParentPlan() = default;
  // Offspring firstid..firstid+n-1 of generation `gen`, their parents unknown (0) until set.
  ParentPlan(std::int64_t gen, std::int64_t firstid, std::int64_t n);

  std::int64_t gen() const { return gen_; }
  std::int64_t firstid() const { return firstid_; }
  std::int64_t lastid() const { return firstid_ + size() - 1; }
  std::int64_t size() const { return static_cast<std::int64_t>(parents_.size()); }
  bool contains(std::int64_t id) const { return id >= firstid_ && id <= lastid(); }

  // Side 1 is the sire, 2 the dam; 0 stands for an unknown parent.
  std::int64_t parent(std::int64_t id, std::int64_t side) const { return at(id)[static_cast<std::size_t>(side - 1)]; }
  std::int64_t sire(std::int64_t id) const { return at(id)[0]; }
  std::int64_t dam(std::int64_t id) const { return at(id)[1]; }
  void set_parent(std::int64_t id, std::int64_t side, std::int64_t parent) {
    at(id)[static_cast<std::size_t>(side - 1)] = parent;
  }
  void set_parents(std::int64_t id, std::int64_t sire, std::int64_t dam) { at(id) = {sire, dam}; }
  // Every offspring's dam becomes its sire: a selfed plant, or a doubled haploid, whose two
  // haplotypes are copies of one gamete of its sire.
  void dams_from_sires() {
    for (auto& parents : parents_) parents[1] = parents[0];
  }

  // The map length of one chromosome (Morgans) in the meiosis of each known parent, or none: then
  // every parent takes the run's common length.
  bool own_lengths() const { return !lengths_.empty(); }
  double length(std::int64_t id, std::int64_t side) const {
    return lengths_[static_cast<std::size_t>(id - firstid_)][static_cast<std::size_t>(side - 1)];
  }
  // Each known parent takes lengthbyid[parent - lengthfirst]; an unknown parent's side keeps 0.
  void set_lengths(std::span<const double> lengthbyid, std::int64_t lengthfirst);

  const std::vector<ParentEdit>& edits() const { return edits_; }
  void add_edit(const ParentEdit& e) { edits_.push_back(e); }

  // Stops the run naming the offspring when a parent is not an individual of an earlier generation
  // (ids 1..firstid-1); with `unknownallowed`, 0 passes too.
  void check_parents(bool unknownallowed) const;

 private:
  std::array<std::int64_t, 2>& at(std::int64_t id) { return parents_[static_cast<std::size_t>(id - firstid_)]; }
  const std::array<std::int64_t, 2>& at(std::int64_t id) const {
    return parents_[static_cast<std::size_t>(id - firstid_)];
  }

  std::int64_t gen_ = 0;
  std::int64_t firstid_ = 1;
  std::vector<std::array<std::int64_t, 2>> parents_;
  std::vector<std::array<double, 2>> lengths_;
  std::vector<ParentEdit> edits_;
};

// Whether the individuals of generation `gen` are doubled haploids: the gene drop doubles the
// gamete of each one's sire, so its pedigree names the sire as its dam too.
bool doubled_haploid_generation(const core::Settings& settings, std::int64_t gen);

// The plan of generation `gen` as the pedigree rows hold it, every parent with the common map length:
// the burn-in's generations, whose rows the pedigree maker has filled.
ParentPlan plan_from_pedigree(const core::Population& population, std::int64_t gen);
// ...of the individuals `ids` of generation `gen` alone.
ParentPlan plan_from_pedigree(const core::Population& population, std::int64_t gen, core::IdRange ids);

// The generation's rows of the pedigree take the plan's parents.
void record_plan(core::Population& population, const ParentPlan& plan);

}  // namespace vx::pedigree
