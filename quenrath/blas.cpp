#include "quenrath/blas.hpp"

#include <cblas.h>
#include <omp.h>

#include <algorithm>

namespace vx::quenrath::blas {

void set_threads(std::int32_t n) {
  const int k = std::max(n, 1);
  // The OpenMP count governs an OpenMP-threaded BLAS, the second call a pthread-threaded one.
  omp_set_num_threads(k);
  openblas_set_num_threads(k);
}

float sdot(std::int64_t n, const float* x, const float* y) {
  if (n < 1) return 0.0f;
  return cblas_sdot(static_cast<blasint>(n), x, 1, y, 1);
}

void sgemv_by_gemm(std::int64_t rows, std::int64_t cols, const float* a, const float* x, float* y) {
  if (rows < 1) return;
  if (cols < 1) {
    std::fill(y, y + rows, 0.0f);
    return;
  }
  const auto m = static_cast<blasint>(rows);
  const auto k = static_cast<blasint>(cols);
  cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, 1, k, 1.0f, a, m, x, k, 0.0f, y, m);
}

}  // namespace vx::quenrath::blas
