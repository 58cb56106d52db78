#include "quenrath/blas.hpp"

#include <cblas.h>
#include <omp.h>

#include <algorithm>

// A pthread-threaded OpenBLAS starts a worker for every CPU the process may use when it is loaded,
// and each spins (yielding to the kernel) for a while before it sleeps. quenrath's only operation
// of the library is a dot product, which gains nothing from them, so main has the library loaded
// with one thread (settle_blas_threads), and its calls run on the calling thread. Workers started
// later could hang the run under a memory limit, so none is asked for; any that are running (the
// library loaded some other way) are stopped. Weak, so that a BLAS without it links.
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));

namespace vx::quenrath::blas {

void set_threads(std::int32_t n) {
  // The OpenMP count governs an OpenMP-threaded BLAS.
  omp_set_num_threads(std::max(n, 1));
  openblas_set_num_threads(1);
  if (blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
}

float sdot(std::int64_t n, const float* x, const float* y) {
  if (n < 1) return 0.0f;
  return cblas_sdot(static_cast<blasint>(n), x, 1, y, 1);
}

}  // namespace vx::quenrath::blas
