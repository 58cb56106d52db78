/*
 * Holds bit rows for at most two generations per chromosome after each keep, under one mutex, and
 * reuse gives up an outdated generation's buffer so its memory can serve again.
 */
#include "vexmoor/chips/recentphase.hpp"

#include <utility>

#include "vexmoor/core/coderows.hpp"

namespace vx::chips {

void PhaseBits::shape(std::int64_t first, std::int64_t last, std::size_t n) {
  startindiv = first;
  endindiv = last;
  nsites = n;
  stride = core::allele_words(n);
  const auto rows = static_cast<std::size_t>(last >= first ? last - first + 1 : 0);
  // Two rows per individual, all zeroed: individuals 5 to 7 give 6 rows.
  words.assign(2 * rows * stride, 0);
}

RecentPhase::RecentPhase(RecentPhase&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  kept_ = std::move(other.kept_);
}

RecentPhase& RecentPhase::operator=(RecentPhase&& other) noexcept {
  // Self-assignment would lock the same mutex twice.
  if (this != &other) {
    std::scoped_lock lock(mutex_, other.mutex_);
    kept_ = std::move(other.kept_);
  }
  return *this;
}

PhaseBits RecentPhase::reuse(std::int64_t chrom, std::int64_t gen) {
  std::lock_guard lock(mutex_);
  auto& gens = kept_[chrom];
  PhaseBits rows;
  // For gen 10, generation 8 is moved out and 9 stays; with nothing older than 9 the result is
  // empty.
  for (auto old = gens.begin(); old != gens.end() && old->first < gen - 1;) {
    rows = std::move(old->second);
    old = gens.erase(old);
  }
  return rows;
}

void RecentPhase::keep(std::int64_t chrom, std::int64_t gen, PhaseBits rows) {
  std::lock_guard lock(mutex_);
  auto& gens = kept_[chrom];
  gens.insert_or_assign(gen, std::move(rows));
  while (gens.size() > 2) gens.erase(gens.begin());
}

const PhaseBits* RecentPhase::find(std::int64_t chrom, std::int64_t gen) const {
  std::lock_guard lock(mutex_);
  const auto c = kept_.find(chrom);
  if (c == kept_.end()) return nullptr;
  const auto g = c->second.find(gen);
  // The pointer outlives the lock, so a later reuse or keep can invalidate it.
  return g == c->second.end() ? nullptr : &g->second;
}

}  // namespace vx::chips
