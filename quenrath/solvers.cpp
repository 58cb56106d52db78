#include "quenrath/solvers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/bigalloc.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"
#include "quenrath/blas.hpp"
#include "quenrath/codecolumns.hpp"

namespace vx::quenrath {

namespace {

constexpr std::int32_t kRefreshPeriod = 200;

// The residual updates of the sweep. A SNP's update takes its old contribution out of the
// residuals, forms its right-hand side (its column times the residuals), and puts its new
// contribution back. The put-back of one SNP and the take-out of the next are done in the same
// pass over the residuals, which also forms the next right-hand side, so that each SNP costs one
// pass over its column instead of three. Arithmetic is element by element in a fixed order: the
// residuals round exactly as in separate passes, and the right-hand side is summed in 16 lanes
// (element i in lane i mod 16) added up in lane order, which gives the same bits for every vector
// width the clones below are compiled for.
// e = e + x a (the first SNP of a round put back); returns x'e.
__attribute__((target_clones("avx512f", "avx2", "default"))) float put_back(float* __restrict e,
                                                                            const float* __restrict x,
                                                                            float a, std::int64_t n) {
  float acc[kLanes] = {};
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
#pragma omp simd
    for (std::int64_t k = 0; k < kLanes; ++k) {
      const float v = e[i + k] + x[i + k] * a;
      e[i + k] = v;
      acc[k] += x[i + k] * v;
    }
  }
  for (std::int64_t k = 0; i + k < n; ++k) {
    const float v = e[i + k] + x[i + k] * a;
    e[i + k] = v;
    acc[k] += x[i + k] * v;
  }
  return sum_lanes(acc);
}

// e = e - x a (the last SNP of a round taken out).
__attribute__((target_clones("avx512f", "avx2", "default"))) void take_out(float* __restrict e,
                                                                           const float* __restrict x, float a,
                                                                           std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) e[i] = e[i] - x[i] * a;
}

// e = (e - x g1) + xn g0n: a SNP taken out with its new effect g1 and the next one put back with
// its current effect g0n; returns xn'e. Nothing is fetched inside the loop: a column fetched line
// by line while the one before is worked on ran slower than no fetching at all.
__attribute__((target_clones("avx512f", "avx2", "default"))) float next_column(
    float* __restrict e, const float* __restrict x, float g1, const float* __restrict xn, float g0n,
    std::int64_t n) {
  float acc[kLanes] = {};
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
#pragma omp simd
    for (std::int64_t k = 0; k < kLanes; ++k) {
      const float v = (e[i + k] - x[i + k] * g1) + xn[i + k] * g0n;
      e[i + k] = v;
      acc[k] += xn[i + k] * v;
    }
  }
  for (std::int64_t k = 0; i + k < n; ++k) {
    const float v = (e[i + k] - x[i + k] * g1) + xn[i + k] * g0n;
    e[i + k] = v;
    acc[k] += xn[i + k] * v;
  }
  return sum_lanes(acc);
}

// Before a visit every line of the column after next is asked for (fetch_lines), and a line of
// each page of the column two visits after that (fetch_pages). On 2,000 x 50,000 a ridge round took
// 1.60-1.72 streaming passes with the first alone against 1.83-2.19 with neither (six turns each,
// alternating), and 1.50-1.82 with both against 1.86-2.07 with the first alone (six more); the
// next column or the one after did no better than the column after next, and the pages 3 to 8
// columns ahead all alike. Two columns of 8 KB ahead, the two being worked on and the residuals
// stay within the first-level cache.
constexpr std::size_t kFetchAhead = 2, kPagesAhead = 4;

// A genotype matrix's columns as the sweeps and products see them: single-precision numbers, or
// codes through their tables (the same numbers, a quarter of the bytes).
struct FloatColumns {
  const GenoMatrix& x;
  std::int64_t n;
  const float* at(std::int32_t j) const { return x.column(j).data(); }
  std::size_t bytes() const { return static_cast<std::size_t>(n) * sizeof(float); }
  [[gnu::always_inline]] void fetch(std::int32_t j) const { fetch_lines(at(j), bytes()); }
  float put_back(float* e, std::int32_t j, float a) const { return quenrath::put_back(e, at(j), a, n); }
  void take_out(float* e, std::int32_t j, float a) const { quenrath::take_out(e, at(j), a, n); }
  float next_column(float* e, std::int32_t j, float g1, std::int32_t jn, float g0n) const {
    return quenrath::next_column(e, at(j), g1, at(jn), g0n, n);
  }
};

struct CodeColumns {
  const CodeMatrix& x;
  std::int64_t n;
  codecolumns::Isa isa = codecolumns::best();
  const std::uint8_t* at(std::int32_t j) const { return x.column(j); }
  std::size_t bytes() const { return static_cast<std::size_t>(n); }
  // The lines of a column of codes went faster asked for into the second-level cache than into the
  // first (0.41 against 0.46 microseconds a column, 2,000 x 50,000, four turns each), its table
  // with it.
  [[gnu::always_inline]] void fetch(std::int32_t j) const {
    fetch_lines<2>(at(j), bytes());
    __builtin_prefetch(x.table(j), 0, 3);
  }
  float put_back(float* e, std::int32_t j, float a) const {
    return codecolumns::put_back(isa, e, at(j), x.table(j), a, n);
  }
  void take_out(float* e, std::int32_t j, float a) const { codecolumns::take_out(isa, e, at(j), x.table(j), a, n); }
  float next_column(float* e, std::int32_t j, float g1, std::int32_t jn, float g0n) const {
    return codecolumns::next_column(isa, e, at(j), x.table(j), g1, at(jn), x.table(jn), g0n, n);
  }
};

// Calls f with the columns of a matrix of `rows` rows, held as numbers or (when not empty) as codes.
template <class F>
decltype(auto) with_columns(const GenoMatrix& numbers, const CodeMatrix& codes, std::int64_t rows, F&& f) {
  if (codes.empty()) return f(FloatColumns{numbers, rows});
  return f(CodeColumns{codes, rows});
}

}  // namespace

void times_effects(const GenoMatrix& x, const CodeMatrix& codes, std::int64_t rows, const Array1<float>& g, float* y) {
  std::fill(y, y + rows, 0.0f);
  // x (-g) taken out is exactly x g put in.
  with_columns(x, codes, rows, [&](const auto& cols) {
    for (std::int32_t j = 1; j <= static_cast<std::int32_t>(g.size()); ++j) cols.take_out(y, j, -g(j));
  });
}

MarkerSolver::MarkerSolver(Globalzarn& z, Kind kind, bool verbose) : z_(z), kind_(kind), verbose_(verbose) {
  const std::int64_t n = z.nanistr;
  z.xpx.assign(1, z.nsnp);
  z.xg.assign(1, z.nanistr);
  z.lambda.assign(1, z.nsnp);
  order_.assign(static_cast<std::size_t>(z.nsnp), 0);
  z.mu = 0.0f;
  z.g.assign(1, z.nsnp, kind == Kind::Ridge ? 1e-6f : 0.1f);
  // Each column's numbers are copied to the same place before the library sums their squares, so
  // that its result cannot depend on where a column starts or on how the matrix is held.
  std::vector<float, BigAllocator<float>> values(static_cast<std::size_t>(n));
  for (std::int32_t j = 1; j <= z.nsnp; ++j) {
    if (z.codestr.empty()) {
      std::copy_n(z.genostr.column(j).data(), n, values.data());
    } else {
      codecolumns::values(codecolumns::best(), values.data(), z.codestr.column(j), z.codestr.table(j), n);
    }
    z.xpx(j) = blas::sdot(n, values.data(), values.data()) + 1e-15f;
  }
  if (kind == Kind::Ridge) {
    const float l = z.vare / (z.vara / static_cast<float>(z.nsnp));
    for (float& v : z.lambda) v = l;
  } else {
    varg_.assign(static_cast<std::size_t>(z.nsnp), 0.0f);
    postg_.assign(static_cast<std::size_t>(z.nsnp), 0.0f);
    scale_ = static_cast<double>(z.vara) * static_cast<double>(2.012f) / static_cast<double>(z.sum2pq);
    shape_e_ = static_cast<double>(z.nanistr / 2 - 2);
    if (z.nround > z.nburn) ndraws_ = static_cast<float>(z.nround - z.nburn);
  }
  // Residuals of the starting effects, so that e = phen - mu - X g holds from the first round.
  refresh_residuals();
}

void MarkerSolver::refresh_residuals() {
  Globalzarn& z = z_;
  times_effects(z.genostr, z.codestr, z.nanistr, z.g, z.xg.data());
  for (std::int32_t i = 1; i <= z.nanistr; ++i) z.e(i) = (z.phen(i) - z.mu) - z.xg(i);
}

float MarkerSolver::round(std::int32_t r) {
  Globalzarn& z = z_;
  const std::int64_t n = z.nanistr;
  float* e = z.e.data();
  float* g = z.g.data();  // g[j - 1] is the effect of kept SNP j

  if (kind_ == Kind::BayesA) {
    const float ee = blas::sdot(n, e, e);
    const auto ye = static_cast<float>(z.rng.random_gamma(shape_e_, 2.0, true));
    z.vare = (ee + 1e-15f) / ye;
    if (verbose_) {
      std::string line = "\r   BayesA round  ";
      fmt::put_i(line, r, 10);
      write_screen(line, true);
    }
    // (g^2 + S) over a chi-square draw with 4.012 degrees of freedom (a gamma of shape 2.006 and
    // scale 2) samples the SNP variance from its full conditional under a scaled inverse
    // chi-square prior of about 3 degrees of freedom: the effect itself adds the fourth.
    for (std::int32_t j = 0; j < z.nsnp; ++j) {
      const auto y = static_cast<float>(z.rng.random_gamma(static_cast<double>(2.006f), 2.0, true));
      const float g2 = g[j] * g[j];
      varg_[static_cast<std::size_t>(j)] =
          static_cast<float>((static_cast<double>(g2) + scale_) / static_cast<double>(y));
    }
  }

  for (float& v : z.e) v += z.mu;
  float sum = 0.0f;
  for (float v : z.e) sum += v;
  z.mu = n >= 1 ? sum / static_cast<float>(n) : 0.0f;
  for (float& v : z.e) v -= z.mu;

  z.rng.random_order(order_);

  float change = 0.0f;
  with_columns(z.genostr, z.codestr, n, [&](const auto& cols) {
    const std::size_t m = order_.size();
    const auto column = [&](std::size_t k) { return cols.at(order_[k]); };
    float rhs = m > 0 ? cols.put_back(e, order_[0], g[order_[0] - 1]) : 0.0f;
    for (std::size_t k = 0; k < m; ++k) {
      const std::int32_t j = order_[k];
      const float g0 = g[j - 1];
      float g1 = 0.0f;
      if (kind_ == Kind::Ridge) {
        g1 = rhs / (z.xpx(j) + z.lambda(j));
        change += (g1 - g0) * (g1 - g0);
      } else {
        const float lhs = z.vare / varg_[static_cast<std::size_t>(j - 1)] + z.xpx(j);
        const double zdev = z.rng.gasdev();
        g1 = static_cast<float>(static_cast<double>(rhs / lhs) +
                                zdev * static_cast<double>(std::sqrt(z.vare / lhs)));
      }
      g[j - 1] = g1;
      if (k + 1 < m) {
        if (k + kFetchAhead < m) cols.fetch(order_[k + kFetchAhead]);
        if (k + kPagesAhead < m) fetch_pages(column(k + kPagesAhead), cols.bytes());
        rhs = cols.next_column(e, j, g1, order_[k + 1], g[order_[k + 1] - 1]);
      } else {
        cols.take_out(e, j, g1);
      }
    }
  });

  if (kind_ == Kind::BayesA && r > z.nburn)
    for (std::int32_t j = 0; j < z.nsnp; ++j) postg_[static_cast<std::size_t>(j)] += g[j] / ndraws_;

  if (r % kRefreshPeriod == 0) refresh_residuals();
  return change;
}

void MarkerSolver::finish() {
  if (kind_ != Kind::BayesA) return;
  for (std::int32_t j = 1; j <= z_.nsnp; ++j) z_.g(j) = postg_[static_cast<std::size_t>(j - 1)];
  std::vector<float>().swap(varg_);
  std::vector<float>().swap(postg_);
  if (verbose_ && z_.nround >= 1) write_screen("\n");
}

std::int32_t ridge_regression(Globalzarn& z) {
  MarkerSolver s(z, MarkerSolver::Kind::Ridge, false);
  std::int32_t rounds = z.nround < 1 ? 0 : z.nround;
  for (std::int32_t r = 1; r <= z.nround; ++r) {
    if (s.round(r) < 1e-8f) {
      rounds = r;
      break;
    }
  }
  TextOut out = TextOut::to_stdout();
  out.ld().a("Stopped after ").ldi(rounds).a(" rounds out of ").ldi(z.nround).nl();
  out.close();
  return rounds;
}

void bayes_a(Globalzarn& z) {
  MarkerSolver s(z, MarkerSolver::Kind::BayesA, true);
  for (std::int32_t r = 1; r <= z.nround; ++r) s.round(r);
  s.finish();
}

}  // namespace vx::quenrath
