/*
 * Fills, reads and compares pedigree rows. A row takes its values from the first init call and is
 * then read by member number or compared by id and parents.
 */
#include "vexmoor/core/pedigree.hpp"

#include <filesystem>
#include <system_error>

#include "common/stop.hpp"

namespace vx::core {

std::int64_t pedigreeline::get_sire_dam_by_index(std::int64_t index) const {
  switch (index) {
    case 1: return newid;
    case 2: return newsire;
    case 3: return newdam;
    default:
      fail("pedigree row of individual " + std::to_string(newid) + " asked for member " +
           std::to_string(index) + " (1 id, 2 sire, 3 dam)");
  }
}

void pedigreeline::init(std::int64_t oldglobalid_, std::int64_t newid_, std::int64_t newsire_,
                        std::int64_t newdam_, std::int64_t generation_,
                        std::optional<std::string_view> path_) {
  // A repeated call changes nothing and reports nothing, so a row cannot be refilled this way.
  if (initialised) return;
  newid = newid_;
  oldglobalid = oldglobalid_;
  newsire = newsire_;
  newdam = newdam_;
  generation = generation_;
  if (path_) {
    path.assign(*path_);
  } else {
    path = working_folder();
  }
  initialised = true;
}

std::string working_folder() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  // A failed query gives an empty string instead of an exception.
  return ec ? std::string() : cwd.string();
}

bool compare_pedigree_line(const pedigreeline& l1, const pedigreeline& l2) {
  // The old id, generation and path are left out, so rows that differ only in those compare as
  // equal.
  return l1.newid == l2.newid && l1.newsire == l2.newsire && l1.newdam == l2.newdam;
}

}  // namespace vx::core
