#include "quenrathp/solver.hpp"

#include <cmath>

namespace vx::quenrathp {

namespace {

// The product C * (u, b) into (a_out, b_out). `pre(i)` runs for every animal unknown i in rising
// order just before u(i) is read, and `prefixed()` before anything is read: the solve folds its
// vector updates into the product's forward pass this way instead of making passes of their own.
template <class Pre, class PreFixed>
void product(const State& st, Array1<double>& a_out, Array1<double>& b_out, Array1<double>& u, Array1<double>& b,
             ProductWork& work, Pre&& pre, PreFixed&& prefixed) {
  const auto& gg = st.gg;
  const auto& ga = st.ga;
  const auto& ad = st.ad;
  const std::int32_t nanis = gg.nanis, ng = gg.ngroups, ndfx = gg.ndfx;
  const double lambda = gg.lambdapoly;
  // v: breeding values of the input unknowns; w: fitted values of the records, then their sums
  // passed back up the pedigree. Every element of an animal is set in the forward pass: only the
  // unknown parent and the groups start from zero.
  Array1<double>& v = work.v;
  Array1<double>& w = work.w;
  if (v.lo() != 0 || v.hi() != nanis) {
    v.assign(0, nanis, 0.0);
    w.assign(0, nanis, 0.0);
  }
  prefixed();
  for (std::int32_t i = 0; i <= ng && i <= nanis; ++i) {
    pre(i);
    v(i) = 0.0;
    w(i) = 0.0;
    a_out(i) = 0.0;
  }
  for (auto& x : b_out) x = 0.0;
  u(0) = 0.0;
  b(0) = 0.0;
  for (std::int32_t i = ng + 1; i <= nanis; ++i) {
    pre(i);
    v(i) = u(i) + 0.5 * (v(ad.sire(i)) + v(ad.dam(i)));
    const std::int32_t c = ad.kcg(i);
    if (c > 0) {
      double f = 0.0;
      for (std::int32_t k = 1; k <= ndfx; ++k) f += b(ga.dfxk(k, i)) * ga.dfxv(k, i);
      const double z = v(i) + b(c) + f;
      w(i) = z;
      for (std::int32_t k = 1; k <= ndfx; ++k) b_out(ga.dfxk(k, i)) += ga.dfxv(k, i) * z;
      b_out(c) += z;
    } else {
      w(i) = 0.0;
    }
    a_out(i) = u(i) * lambda * ga.dms4(i);
  }
  for (std::int32_t i = nanis; i >= ng + 1; --i) {
    a_out(i) += w(i);
    const std::int32_t s = ad.sire(i);
    if (s > ng) {
      w(s) += 0.5 * w(i);
      w(ad.dam(i)) += 0.5 * w(i);
    } else {
      // A base entry's prior is centred on its group (row 0, no group, is discarded).
      a_out(s) += lambda * (u(s) - u(i));
      a_out(i) -= lambda * u(s);
    }
  }
  if (gg.randomgeneticgroups == 1) {
    for (std::int32_t h = 1; h <= ng; ++h) a_out(h) += gg.lambdagrp * u(h);
  }
  a_out(0) = 0.0;
  b_out(0) = 0.0;
}

}  // namespace

void mmm(const State& st, Array1<double>& a_out, Array1<double>& b_out, Array1<double>& u, Array1<double>& b,
         ProductWork& work) {
  product(st, a_out, b_out, u, b, work, [](std::int32_t) {}, [] {});
}

namespace {
double dot(const Array1<double>& a1, const Array1<double>& b1, const Array1<double>& a2, const Array1<double>& b2) {
  double s = 0.0;
  for (std::int64_t i = a1.lo(); i <= a1.hi(); ++i) s += a1(i) * a2(i);
  for (std::int64_t i = b1.lo(); i <= b1.hi(); ++i) s += b1(i) * b2(i);
  return s;
}
}  // namespace

SolveReport pms(State& st, Array1<double>& fixed, Array1<double>& animal, std::int32_t frozen) {
  auto& ga = st.ga;
  const std::int32_t nanis = st.gg.nanis, nfx = st.gg.nfx;
  // The absolute tolerance on the squared residual, a single-precision constant.
  const double tol = static_cast<double>(1.0e-10f);
  Array1<double> ra(0, nanis, 0.0), rb(0, nfx, 0.0), pa(0, nanis, 0.0), pb(0, nfx, 0.0);
  Array1<double> qa(0, nanis, 0.0), qb(0, nfx, 0.0);
  ProductWork work;
  fixed.assign(0, nfx, 0.0);
  animal.assign(0, nanis, 0.0);
  ga.arhs(0) = 0.0;
  ga.brhs(0) = 0.0;
  // Unknowns held at zero take no part: their residual and product rows are cleared, so the search
  // directions never move them.
  auto hold = [&](Array1<double>& a) {
    for (std::int32_t i = 1; i <= frozen && i <= nanis; ++i) a(i) = 0.0;
  };
  for (std::int32_t i = 0; i <= nanis; ++i) ra(i) = ga.arhs(i);
  for (std::int32_t i = 0; i <= nfx; ++i) rb(i) = ga.brhs(i);
  hold(ra);
  SolveReport rep;
  double rho_old = 0.0;
  // r.r of the present residual: formed in the pass that updates the residual.
  double rr = dot(ra, rb, ra, rb);
  const std::size_t na = static_cast<std::size_t>(nanis) + 1, nf = static_cast<std::size_t>(nfx) + 1;
  // The step of the solution along the last direction is made in the next product's forward pass,
  // element by element just before the direction is renewed, so an iteration makes two passes over
  // the vectors besides its product (the curvature, the residual); `pending` is its step length,
  // 0 when no step is due (at the start, and after the residual was recomputed).
  double pending = 0.0;
  auto settle = [&] {
    if (pending == 0.0) return;
    for (std::int32_t i = 0; i <= nanis; ++i) animal(i) += pending * pa(i);
    for (std::int32_t i = 0; i <= nfx; ++i) fixed(i) += pending * pb(i);
    pending = 0.0;
  };
  for (std::int32_t k = 1; k <= kMaxIterations; ++k) {
    if (!std::isfinite(rr)) {
      settle();
      rep.finite = false;
      return rep;
    }
    if (rr < tol) {
      settle();
      rep.converged = true;
      return rep;
    }
    // With the identity as preconditioner z = r, so rho = r.r.
    const double rho = rr;
    const double beta = k == 1 ? 0.0 : rho / rho_old;
    rho_old = rho;
    const double step = pending;
    double* __restrict xa = animal.data();
    double* __restrict xb = fixed.data();
    double* __restrict pav = pa.data();
    double* __restrict pbv = pb.data();
    const double* __restrict rav = ra.data();
    const double* __restrict rbv = rb.data();
    // The first direction is the residual itself; later ones r + beta p.
    auto renew = [&](double* __restrict x, double* __restrict p, const double* __restrict r, std::size_t i) {
      if (step != 0.0) x[i] += step * p[i];  // a step of 0 comes before the first direction
      p[i] = k == 1 ? r[i] : r[i] + beta * p[i];
    };
    product(
        st, qa, qb, pa, pb, work, [&](std::int32_t i) { renew(xa, pav, rav, static_cast<std::size_t>(i)); },
        [&] {
          for (std::size_t i = 0; i < nf; ++i) renew(xb, pbv, rbv, i);
        });
    pending = 0.0;
    hold(qa);
    const double pq = dot(pa, pb, qa, qb);
    // A curvature that is not a number comes from numbers that are not finite, and would pass
    // below for a singular system whose last iterate is usable.
    if (!std::isfinite(pq)) {
      rep.finite = false;
      return rep;
    }
    // A direction without curvature cannot reduce the residual (a singular system).
    if (!(pq > 0.0)) return rep;
    const double alpha = rho / pq;
    rep.iterations = k;
    if (k % 1000 == 0) {
      pending = alpha;
      settle();
      // Replace the recursively updated residual by the true one.
      mmm(st, qa, qb, animal, fixed, work);
      hold(qa);
      for (std::int32_t i = 0; i <= nanis; ++i) ra(i) = ga.arhs(i) - qa(i);
      for (std::int32_t i = 0; i <= nfx; ++i) rb(i) = ga.brhs(i) - qb(i);
      hold(ra);
      rr = dot(ra, rb, ra, rb);
    } else {
      pending = alpha;
      // Residual and r.r in one pass, the sum in the order of dot().
      double s = 0.0;
      auto update = [&](double* __restrict r, const double* __restrict qv, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
          r[i] -= alpha * qv[i];
          s += r[i] * r[i];
        }
      };
      update(ra.data(), qa.data(), na);
      update(rb.data(), qb.data(), nf);
      rr = s;
    }
  }
  settle();
  return rep;
}

}  // namespace vx::quenrathp
