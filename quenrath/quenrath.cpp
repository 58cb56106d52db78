#include "quenrath/quenrath.hpp"

#include <xmmintrin.h>

#include "quenrath/data.hpp"
#include "quenrath/results.hpp"
#include "quenrath/solvers.hpp"
#include "quenrath/spec.hpp"

namespace vx::quenrath {

void set_flush_to_zero() {
  // Bit 15 flushes results to zero, bit 6 treats denormal inputs as zero.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
}

void run(Globalzarn& z) {
  set_flush_to_zero();
  initiateseed(z);
  readparam(z);
  readdata(z);
  if (z.markersolver == "Ridge") ridgeregression(z);
  if (z.markersolver == "BayesA") bayesa(z);
  markereffectpostprocessing(z);
}

}  // namespace vx::quenrath
