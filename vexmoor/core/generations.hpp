// Which ids make up a generation, and which generations the run's window works on.
//
// Individuals are numbered 1..nindivp over the whole run in generation order, so generation g
// holds the ids cumindivnbtogen(g-1)+1 .. cumindivnbtogen(g). One invocation works on the window
// specstartgen..specendgen: the reader of VexmoorSpec.txt sets it to the whole run
// 1..ngen+ngensel when GenerationFlexibilityOnOff is off, so these two fields alone say which
// generations an invocation produces, whether it is a whole run or continues an earlier one.
#pragma once

#include <cstdint>

#include "vexmoor/core/population.hpp"
#include "vexmoor/core/settings.hpp"

namespace vx::core {

// The whole numbers first..last; empty when last < first. The tag keeps a range of ids and a
// range of generations from standing in for each other.
template <class Tag>
struct ClosedRange {
  std::int64_t first = 1;
  std::int64_t last = 0;
  std::int64_t size() const { return last < first ? 0 : last - first + 1; }
  bool empty() const { return last < first; }
  bool contains(std::int64_t v) const { return first <= v && v <= last; }
  bool operator==(const ClosedRange&) const = default;
};

using IdRange = ClosedRange<struct IdRangeTag>;
using GenRange = ClosedRange<struct GenRangeTag>;

// The ids of generation `gen`, 1 <= gen <= cumindivnbtogen.hi(); its size is the generation's size.
IdRange generation_ids(const Population& population, std::int64_t gen);
// The ids of the generations `gens`, which lie in 1..cumindivnbtogen.hi(). An empty range of
// generations holds no ids and stands where the ids of generation gens.first would start, so the
// ids of generations 1..gen-1 (none for gen 1) count the individuals before generation gen.
IdRange generation_ids(const Population& population, GenRange gens);

// The generations this invocation works on: specstartgen..specendgen.
GenRange generation_window(const Settings& settings);
// The burn-in generations of the window (within 1..ngen), which the gene drop and the burn-in
// evaluation produce; empty when the window starts after the burn-in.
GenRange burnin_window(const Settings& settings);
// The selection generations of the window (within ngen+1..ngen+ngensel); empty when the window
// ends in the burn-in.
GenRange selection_window(const Settings& settings);

}  // namespace vx::core
