#include "vexmoor/core/sort.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vx::core {

namespace {

// Heapsort over positions 1..n. Only `<` is used, so for reals a NaN never compares true and the
// loops still end.
template <class T>
void heap_sort(std::int64_t n, std::span<T> ra) {
  assert(n <= static_cast<std::int64_t>(ra.size()));
  if (n < 2) return;
  auto at = [&](std::int64_t i) -> T& { return ra[static_cast<std::size_t>(i - 1)]; };
  std::int64_t l = n / 2 + 1;
  std::int64_t ir = n;
  for (;;) {
    T rra;
    if (l > 1) {
      --l;
      rra = at(l);
    } else {
      rra = at(ir);
      at(ir) = at(1);
      if (--ir == 1) {
        at(1) = rra;
        return;
      }
    }
    std::int64_t i = l;
    std::int64_t j = l + l;
    while (j <= ir) {
      if (j < ir && at(j) < at(j + 1)) ++j;
      if (rra < at(j)) {
        at(i) = at(j);
        i = j;
        j += j;
      } else {
        j = ir + 1;
      }
    }
    at(i) = rra;
  }
}

}  // namespace

void hpsort(std::int64_t n, std::span<std::int64_t> ra) { heap_sort(n, ra); }

void hpsort_real(std::int64_t n, std::span<double> ra) { heap_sort(n, ra); }

void qsort(std::span<group> a, std::int64_t na) {
  assert(na <= static_cast<std::int64_t>(a.size()));
  if (na <= 1) return;
  // A stable sort: ties keep their input order instead of depending on random pivots, and equal
  // keys cannot drive a recursion deep. NaN keys are placed after every number.
  std::stable_sort(a.begin(), a.begin() + na, [](const group& x, const group& y) {
    if (std::isnan(x.value)) return false;
    if (std::isnan(y.value)) return true;
    return x.value < y.value;
  });
}

}  // namespace vx::core
