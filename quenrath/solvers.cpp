#include "quenrath/solvers.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/textout.hpp"
#include "quenrath/blas.hpp"

namespace vx::quenrath {

namespace {

constexpr std::int32_t kRefreshPeriod = 200;

// The residual updates of the sweep, element by element (so a vectorised loop gives the same
// bits as a plain one), with clones for wider vector units chosen when the program starts.
//   e = e + x a                      (the first SNP of a round is put back)
//   e = e - x a                      (the last SNP of a round is taken out)
//   e = (e - x g1) + xn g0n          (SNP j taken out with its new effect and the next SNP put
//                                      back, in one pass over e instead of two, same rounding)
// The last form also prefetches the column visited after the next one: the visiting order is
// random, so the hardware cannot guess where the next column starts.
__attribute__((target_clones("avx512f", "avx2", "default"))) void add_scaled(float* __restrict e,
                                                                             const float* __restrict x,
                                                                             float a, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) e[i] = e[i] + x[i] * a;
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void sub_scaled(float* __restrict e,
                                                                             const float* __restrict x,
                                                                             float a, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) e[i] = e[i] - x[i] * a;
}

constexpr std::int64_t kLine = 16;  // floats per 64-byte cache line
constexpr std::size_t kAhead = 2;

__attribute__((target_clones("avx512f", "avx2", "default"))) void next_column(
    float* __restrict e, const float* __restrict x, float g1, const float* __restrict xn, float g0n,
    const float* ahead, std::int64_t n) {
  std::int64_t i = 0;
  for (; i + kLine <= n; i += kLine) {
    if (ahead != nullptr) __builtin_prefetch(ahead + i, 0, 0);
#pragma omp simd
    for (std::int64_t k = i; k < i + kLine; ++k) e[k] = (e[k] - x[k] * g1) + xn[k] * g0n;
  }
  for (; i < n; ++i) e[i] = (e[i] - x[i] * g1) + xn[i] * g0n;
  if (ahead != nullptr) __builtin_prefetch(ahead + n - 1, 0, 0);
}

}  // namespace

MarkerSolver::MarkerSolver(Globalzarn& z, Kind kind, bool verbose) : z_(z), kind_(kind), verbose_(verbose) {
  const std::int64_t n = z.nanistr;
  z.xpx.assign(1, z.nsnp);
  z.xg.assign(1, z.nanistr);
  z.lambda.assign(1, z.nsnp);
  order_.assign(static_cast<std::size_t>(z.nsnp), 0);
  z.mu = 0.0f;
  z.g.assign(1, z.nsnp, kind == Kind::Ridge ? 1e-6f : 0.1f);
  for (std::int32_t j = 1; j <= z.nsnp; ++j) {
    const float* x = z.genostr.column(j).data();
    z.xpx(j) = blas::sdot(n, x, x) + 1e-15f;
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
  blas::sgemv_by_gemm(z.nanistr, z.nsnp, z.genostr.data(), z.g.data(), z.xg.data());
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
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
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
  const std::size_t m = order_.size();
  if (m > 0) add_scaled(e, z.genostr.column(order_[0]).data(), g[order_[0] - 1], n);
  for (std::size_t k = 0; k < m; ++k) {
    const std::int32_t j = order_[k];
    const float* x = z.genostr.column(j).data();
    const float g0 = g[j - 1];
    const float rhs = blas::sdot(n, x, e);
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
      const std::int32_t jn = order_[k + 1];
      const float* ahead = k + kAhead < m ? z.genostr.column(order_[k + kAhead]).data() : nullptr;
      next_column(e, x, g1, z.genostr.column(jn).data(), g[jn - 1], ahead, n);
    } else {
      sub_scaled(e, x, g1, n);
    }
  }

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
  if (verbose_ && z_.nround >= 1) std::fputc('\n', stdout);
}

std::int32_t ridgeregression(Globalzarn& z) {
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

void bayesa(Globalzarn& z) {
  MarkerSolver s(z, MarkerSolver::Kind::BayesA, true);
  for (std::int32_t r = 1; r <= z.nround; ++r) s.round(r);
  s.finish();
}

}  // namespace vx::quenrath
