#include "quenrath/codecolumns.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VX_CODE_KERNELS_X86 1
#endif

namespace vx::quenrath::codecolumns {

namespace {

// Element by element: elements from..n-1 of each kernel (into the lanes `acc` where it sums), the
// whole of the plain forms and the reference the vector forms follow. Inlined into each form, so
// that no form calls code of another instruction set with its wide registers in use.
__attribute__((always_inline)) inline void put_back_rest(float* e, const std::uint8_t* c, const float* t, float a,
                                                         std::int64_t from, std::int64_t n, float* acc) {
  for (std::int64_t i = from; i < n; ++i) {
    const float x = t[c[i]];
    const float v = e[i] + x * a;
    e[i] = v;
    acc[i % kLanes] += x * v;
  }
}

__attribute__((always_inline)) inline void take_out_rest(float* e, const std::uint8_t* c, const float* t, float a,
                                                         std::int64_t from, std::int64_t n) {
  for (std::int64_t i = from; i < n; ++i) e[i] = e[i] - t[c[i]] * a;
}

__attribute__((always_inline)) inline void values_rest(float* x, const std::uint8_t* c, const float* t,
                                                      std::int64_t from, std::int64_t n) {
  for (std::int64_t i = from; i < n; ++i) x[i] = t[c[i]];
}

void values_plain(float* x, const std::uint8_t* c, const float* t, std::int64_t n) { values_rest(x, c, t, 0, n); }

float put_back_plain(float* e, const std::uint8_t* c, const float* t, float a, std::int64_t n) {
  float acc[kLanes] = {};
  put_back_rest(e, c, t, a, 0, n, acc);
  return sum_lanes(acc);
}

void take_out_plain(float* e, const std::uint8_t* c, const float* t, float a, std::int64_t n) {
  take_out_rest(e, c, t, a, 0, n);
}

__attribute__((always_inline)) inline void next_column_rest(float* e, const std::uint8_t* c, const float* t, float g1,
                                                            const std::uint8_t* cn, const float* tn, float g0n,
                                                            std::int64_t from, std::int64_t n, float* acc) {
  for (std::int64_t i = from; i < n; ++i) {
    const float x = t[c[i]], xn = tn[cn[i]];
    const float v = (e[i] - x * g1) + xn * g0n;
    e[i] = v;
    acc[i % kLanes] += xn * v;
  }
}

float next_column_plain(float* e, const std::uint8_t* c, const float* t, float g1, const std::uint8_t* cn,
                        const float* tn, float g0n, std::int64_t n) {
  float acc[kLanes] = {};
  next_column_rest(e, c, t, g1, cn, tn, g0n, 0, n, acc);
  return sum_lanes(acc);
}

#ifdef VX_CODE_KERNELS_X86

// GCC 12's AVX-512 headers start some results from a deliberately undefined vector, which its own
// warnings then report as used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sixteen codes from c as their values in t, by a permutation of the table.
__attribute__((target("avx512f"))) inline __m512 values16(const std::uint8_t* c, __m512 table) {
  return _mm512_permutexvar_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c))), table);
}

__attribute__((target("avx512f"))) void values_512(float* x, const std::uint8_t* c, const float* t, std::int64_t n) {
  const __m512 tab = _mm512_broadcast_f32x4(_mm_loadu_ps(t));
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) _mm512_storeu_ps(x + i, values16(c + i, tab));
  values_rest(x, c, t, i, n);
}

__attribute__((target("avx512f"))) float put_back_512(float* e, const std::uint8_t* c, const float* t, float a,
                                                      std::int64_t n) {
  const __m512 tab = _mm512_broadcast_f32x4(_mm_loadu_ps(t)), va = _mm512_set1_ps(a);
  __m512 acc = _mm512_setzero_ps();
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const __m512 x = values16(c + i, tab);
    const __m512 v = _mm512_add_ps(_mm512_loadu_ps(e + i), _mm512_mul_ps(x, va));
    _mm512_storeu_ps(e + i, v);
    acc = _mm512_add_ps(acc, _mm512_mul_ps(x, v));
  }
  float lanes[kLanes];
  _mm512_storeu_ps(lanes, acc);
  put_back_rest(e, c, t, a, i, n, lanes);
  return sum_lanes(lanes);
}

__attribute__((target("avx512f"))) void take_out_512(float* e, const std::uint8_t* c, const float* t, float a,
                                                     std::int64_t n) {
  const __m512 tab = _mm512_broadcast_f32x4(_mm_loadu_ps(t)), va = _mm512_set1_ps(a);
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    _mm512_storeu_ps(e + i, _mm512_sub_ps(_mm512_loadu_ps(e + i), _mm512_mul_ps(values16(c + i, tab), va)));
  take_out_rest(e, c, t, a, i, n);
}

__attribute__((target("avx512f"))) float next_column_512(float* e, const std::uint8_t* c, const float* t, float g1,
                                                         const std::uint8_t* cn, const float* tn, float g0n,
                                                         std::int64_t n) {
  const __m512 tab = _mm512_broadcast_f32x4(_mm_loadu_ps(t)), tabn = _mm512_broadcast_f32x4(_mm_loadu_ps(tn));
  const __m512 vg1 = _mm512_set1_ps(g1), vg0n = _mm512_set1_ps(g0n);
  __m512 acc = _mm512_setzero_ps();
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const __m512 x = values16(c + i, tab), xn = values16(cn + i, tabn);
    const __m512 v =
        _mm512_add_ps(_mm512_sub_ps(_mm512_loadu_ps(e + i), _mm512_mul_ps(x, vg1)), _mm512_mul_ps(xn, vg0n));
    _mm512_storeu_ps(e + i, v);
    acc = _mm512_add_ps(acc, _mm512_mul_ps(xn, v));
  }
  float lanes[kLanes];
  _mm512_storeu_ps(lanes, acc);
  // The lanes of the last elements are those of i mod 16, as in the loop.
  next_column_rest(e, c, t, g1, cn, tn, g0n, i, n, lanes);
  return sum_lanes(lanes);
}

#pragma GCC diagnostic pop

// Eight codes from c as their values in t (the table in both halves).
__attribute__((target("avx2"))) inline __m256 values8(const std::uint8_t* c, __m256 table) {
  return _mm256_permutevar8x32_ps(table, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c))));
}

__attribute__((target("avx2"))) void values_256(float* x, const std::uint8_t* c, const float* t, std::int64_t n) {
  const __m256 tab = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(t));
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, values8(c + i, tab));
  values_rest(x, c, t, i, n);
}

__attribute__((target("avx2"))) float put_back_256(float* e, const std::uint8_t* c, const float* t, float a,
                                                   std::int64_t n) {
  const __m256 tab = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(t)), va = _mm256_set1_ps(a);
  __m256 lo = _mm256_setzero_ps(), hi = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const __m256 x0 = values8(c + i, tab), x1 = values8(c + i + 8, tab);
    const __m256 v0 = _mm256_add_ps(_mm256_loadu_ps(e + i), _mm256_mul_ps(x0, va));
    const __m256 v1 = _mm256_add_ps(_mm256_loadu_ps(e + i + 8), _mm256_mul_ps(x1, va));
    _mm256_storeu_ps(e + i, v0);
    _mm256_storeu_ps(e + i + 8, v1);
    lo = _mm256_add_ps(lo, _mm256_mul_ps(x0, v0));
    hi = _mm256_add_ps(hi, _mm256_mul_ps(x1, v1));
  }
  float lanes[kLanes];
  _mm256_storeu_ps(lanes, lo);
  _mm256_storeu_ps(lanes + 8, hi);
  put_back_rest(e, c, t, a, i, n, lanes);
  return sum_lanes(lanes);
}

__attribute__((target("avx2"))) void take_out_256(float* e, const std::uint8_t* c, const float* t, float a,
                                                  std::int64_t n) {
  const __m256 tab = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(t)), va = _mm256_set1_ps(a);
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(e + i, _mm256_sub_ps(_mm256_loadu_ps(e + i), _mm256_mul_ps(values8(c + i, tab), va)));
  take_out_rest(e, c, t, a, i, n);
}

__attribute__((target("avx2"))) float next_column_256(float* e, const std::uint8_t* c, const float* t, float g1,
                                                      const std::uint8_t* cn, const float* tn, float g0n,
                                                      std::int64_t n) {
  const __m256 tab = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(t));
  const __m256 tabn = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(tn));
  const __m256 vg1 = _mm256_set1_ps(g1), vg0n = _mm256_set1_ps(g0n);
  __m256 acc[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (int h = 0; h < 2; ++h) {
      const std::int64_t at = i + 8 * h;
      const __m256 x = values8(c + at, tab), xn = values8(cn + at, tabn);
      const __m256 v =
          _mm256_add_ps(_mm256_sub_ps(_mm256_loadu_ps(e + at), _mm256_mul_ps(x, vg1)), _mm256_mul_ps(xn, vg0n));
      _mm256_storeu_ps(e + at, v);
      acc[h] = _mm256_add_ps(acc[h], _mm256_mul_ps(xn, v));
    }
  float lanes[kLanes];
  _mm256_storeu_ps(lanes, acc[0]);
  _mm256_storeu_ps(lanes + 8, acc[1]);
  next_column_rest(e, c, t, g1, cn, tn, g0n, i, n, lanes);
  return sum_lanes(lanes);
}

#endif

}  // namespace

bool runs(Isa isa) {
#ifdef VX_CODE_KERNELS_X86
  static const bool avx2 = __builtin_cpu_supports("avx2"), avx512 = __builtin_cpu_supports("avx512f");
  return isa == Isa::Plain || (isa == Isa::Avx2 && avx2) || (isa == Isa::Avx512 && avx512);
#else
  return isa == Isa::Plain;
#endif
}

Isa best() {
  static const Isa isa = runs(Isa::Avx512) ? Isa::Avx512 : runs(Isa::Avx2) ? Isa::Avx2 : Isa::Plain;
  return isa;
}

void values(Isa isa, float* x, const std::uint8_t* c, const float* t, std::int64_t n) {
#ifdef VX_CODE_KERNELS_X86
  if (isa == Isa::Avx512) return values_512(x, c, t, n);
  if (isa == Isa::Avx2) return values_256(x, c, t, n);
#endif
  values_plain(x, c, t, n);
}

float put_back(Isa isa, float* e, const std::uint8_t* c, const float* t, float a, std::int64_t n) {
#ifdef VX_CODE_KERNELS_X86
  if (isa == Isa::Avx512) return put_back_512(e, c, t, a, n);
  if (isa == Isa::Avx2) return put_back_256(e, c, t, a, n);
#endif
  return put_back_plain(e, c, t, a, n);
}

void take_out(Isa isa, float* e, const std::uint8_t* c, const float* t, float a, std::int64_t n) {
#ifdef VX_CODE_KERNELS_X86
  if (isa == Isa::Avx512) return take_out_512(e, c, t, a, n);
  if (isa == Isa::Avx2) return take_out_256(e, c, t, a, n);
#endif
  take_out_plain(e, c, t, a, n);
}

float next_column(Isa isa, float* e, const std::uint8_t* c, const float* t, float g1, const std::uint8_t* cn,
                  const float* tn, float g0n, std::int64_t n) {
#ifdef VX_CODE_KERNELS_X86
  if (isa == Isa::Avx512) return next_column_512(e, c, t, g1, cn, tn, g0n, n);
  if (isa == Isa::Avx2) return next_column_256(e, c, t, g1, cn, tn, g0n, n);
#endif
  return next_column_plain(e, c, t, g1, cn, tn, g0n, n);
}

}  // namespace vx::quenrath::codecolumns
