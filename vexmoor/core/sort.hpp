// In-place ascending sorts shared by the phases: heapsorts of integers (site numbers) and of reals
// (QTN variances), and a sort of (order, key) records whose order numbers then give the sorted
// permutation (QTN ranked by predicted editing gain).
#pragma once

#include <cstdint>
#include <span>

namespace vx::core {

// Sorts ra[0..n-1] ascending (heap_sort with strict comparisons; n < 2 leaves it as it is).
void hpsort(std::int64_t n, std::span<std::int64_t> ra);
// The same for reals; a comparison that involves a NaN counts as false.
void hpsort_real(std::int64_t n, std::span<double> ra);

// A sort record: `order` is carried along with its key `value`.
struct group {
  std::int64_t order = 0;
  float value = 0.0f;
};

// Sorts a[0..na-1] ascending by `value`, moving whole records. Records with equal keys keep their
// input order, so the result never depends on anything but the input; NaN keys go last.
void qsort(std::span<group> a, std::int64_t na);

}  // namespace vx::core
