#include "quenrath/blas.hpp"

#include <cblas.h>
#include <omp.h>

#include <algorithm>

// A pthread-threaded OpenBLAS starts a worker for every CPU the process may use when it is loaded,
// and each spins (yielding to the kernel) for a while before it sleeps. With one thread asked for
// they never get work, yet on eight CPUs they cost more processor time than reading the data. The
// library's own shutdown of its workers stops them; a threaded call later starts them again. Weak,
// so that a BLAS without it links and simply keeps its workers.
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));

namespace vx::quenrath::blas {

void set_threads(std::int32_t n) {
  const int k = std::max(n, 1);
  // The OpenMP count governs an OpenMP-threaded BLAS, the second call a pthread-threaded one.
  omp_set_num_threads(k);
  openblas_set_num_threads(k);
  // Every operation now runs on the calling thread, as before; only the idle workers go.
  if (k == 1 && blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
}

float sdot(std::int64_t n, const float* x, const float* y) {
  if (n < 1) return 0.0f;
  return cblas_sdot(static_cast<blasint>(n), x, 1, y, 1);
}

}  // namespace vx::quenrath::blas
