// The single-precision BLAS operation the solvers use, guarded so that the library is never
// called with a zero dimension (a leading dimension of 0 is invalid for it).
#pragma once

#include <cstdint>

namespace vx::quenrath::blas {

// Sets how many threads the BLAS operations may use (at least 1): an OpenMP-threaded library's
// count; a pthread-threaded one runs them on the calling thread.
void set_threads(std::int32_t n);

// Dot product of x and y over n elements with unit strides; 0 for n < 1.
float sdot(std::int64_t n, const float* x, const float* y);

}  // namespace vx::quenrath::blas
