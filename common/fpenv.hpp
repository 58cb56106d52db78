// The floating-point environment of the analysis programs: results below the normal range are
// flushed to zero, and such inputs read as zero, so that a sampler whose values decay towards zero
// never crawls through the slow subnormal path and every run rounds the same way.
#pragma once

#include <xmmintrin.h>

namespace vx {

inline void set_flush_to_zero() {
  // Bit 15 flushes results to zero, bit 6 treats denormal inputs as zero.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
}

}  // namespace vx
