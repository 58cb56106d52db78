// One row of a run's pedigree: the individual's generation, its id in the data it came from, its
// global id in this run, its parents' global ids (0 = unknown parent, so a founder has 0 and 0),
// and the directory of the run that holds it.
//
// A row is filled once: the first `init` sets it and later calls leave it as it is, so that a
// pedigree builder that visits a row twice cannot overwrite the first assignment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::core {

struct pedigreeline {
  std::int64_t generation = 0;
  std::int64_t oldglobalid = 0;  // id in the data the individual came from (external file, source run)
  std::int64_t newid = 0;        // global id in this run
  std::int64_t newsire = 0;      // 0 = unknown
  std::int64_t newdam = 0;       // 0 = unknown
  bool initialised = false;
  // Directory of the run the individual belongs to; empty until `init` fills it. Held at its full
  // length: a fixed-width form, where a file needs one, is the writer's business.
  std::string path;

  // (newid, newsire, newdam)
  std::array<std::int64_t, 3> get_id_sire_dam() const { return {newid, newsire, newdam}; }
  // 1 gives newid, 2 newsire, 3 newdam; the gene drop passes the parent's sex code plus one.
  std::int64_t get_sire_dam_by_index(std::int64_t index) const;
  // Fills the row unless it is already initialised. Without `path` the row takes the current
  // working directory (empty when the system cannot tell it).
  void init(std::int64_t oldglobalid_, std::int64_t newid_, std::int64_t newsire_, std::int64_t newdam_,
            std::int64_t generation_, std::optional<std::string_view> path_ = std::nullopt);
};

// The current working directory as a row takes it by default (empty when the system cannot tell
// it). A caller filling many rows takes it once and passes it: asking the system for every row
// cost more than the rest of filling it.
std::string working_folder();

// Same individual and same parents; generation, source id and path do not take part.
bool compare_pedigree_line(const pedigreeline& l1, const pedigreeline& l2);

}  // namespace vx::core
