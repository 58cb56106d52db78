#include "quenrathp/solver.hpp"

#include <algorithm>
#include <cmath>

namespace vx::quenrathp {

namespace {

// The product C * (u, b) into (a_out, b_out). `prefixed()` runs before anything is read, `pre(i)`
// for every animal unknown i in rising order just before u(i) is read or a_out(i) written, and
// `post(i)` for every animal unknown once a_out(i) is final (falling order, the groups last): the
// solve folds its vector updates and dot products into the product's passes this way instead of
// making passes of its own.
template <class Pre, class PreFixed, class Post>
void product(const State& st, Array1<double>& a_out, Array1<double>& b_out, Array1<double>& u, Array1<double>& b,
             ProductWork& work, Pre&& pre, PreFixed&& prefixed, Post&& post) {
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
    // Only the groups' rows change after this.
    post(i);
  }
  if (gg.randomgeneticgroups == 1) {
    for (std::int32_t h = 1; h <= ng; ++h) a_out(h) += gg.lambdagrp * u(h);
  }
  a_out(0) = 0.0;
  b_out(0) = 0.0;
  for (std::int32_t i = std::min(ng, nanis); i >= 0; --i) post(i);
}

}  // namespace

void mmm(const State& st, Array1<double>& a_out, Array1<double>& b_out, Array1<double>& u, Array1<double>& b,
         ProductWork& work) {
  product(st, a_out, b_out, u, b, work, [](std::int32_t) {}, [] {}, [](std::int32_t) {});
}

namespace {
double dot(const Array1<double>& a1, const Array1<double>& b1, const Array1<double>& a2, const Array1<double>& b2) {
  double s = 0.0;
  for (std::int64_t i = a1.lo(); i <= a1.hi(); ++i) s += a1(i) * a2(i);
  for (std::int64_t i = b1.lo(); i <= b1.hi(); ++i) s += b1(i) * b2(i);
  return s;
}
}  // namespace

SolveReport pms(State& st, Array1<double>& fixed, Array1<double>& animal, std::int32_t frozen, SolveWork* keep) {
  auto& ga = st.ga;
  const std::int32_t nanis = st.gg.nanis, nfx = st.gg.nfx;
  // The absolute tolerance on the squared residual, a single-precision constant.
  const double tol = static_cast<double>(1.0e-10f);
  SolveWork own;
  SolveWork& sw = keep ? *keep : own;
  auto size = [](Array1<double>& a, std::int32_t n) {
    if (a.lo() != 0 || a.hi() != n) a.assign(0, n, 0.0);
  };
  for (auto* a : {&sw.ra, &sw.pa, &sw.qa}) size(*a, nanis);
  for (auto* a : {&sw.rb, &sw.pb, &sw.qb}) size(*a, nfx);
  Array1<double>& ra = sw.ra;
  Array1<double>& rb = sw.rb;
  Array1<double>& pa = sw.pa;
  Array1<double>& pb = sw.pb;
  Array1<double>& qa = sw.qa;
  Array1<double>& qb = sw.qb;
  ProductWork& work = sw.product;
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
  // An iteration is one product and nothing else: the step of the solution and of the residual by
  // the last direction and the new direction are made element by element in the product's forward
  // pass, and the dot products the next step needs (p.q, r.q, q.q) in its backward pass. The new
  // r.r is then known before the residual is updated, as r.r - 2 alpha r.q + alpha^2 q.q; the
  // forward pass forms the true r.r as it updates the residual, and the next step length uses that
  // one, so rounding in the estimate never accumulates. An estimate below the tolerance is checked
  // against the true value before the solve stops.
  double rr = dot(ra, rb, ra, rb);  // true at the start
  double rho_old = 0.0;
  double alpha = 0.0;  // step by the last direction still due to the solution and residual; 0: none
  const std::size_t na = static_cast<std::size_t>(nanis) + 1, nf = static_cast<std::size_t>(nfx) + 1;
  auto settle = [&] {
    if (alpha == 0.0) return;
    double s = 0.0;
    auto step = [&](double* __restrict x, double* __restrict r, const double* __restrict pv,
                    const double* __restrict qv, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        x[i] += alpha * pv[i];
        r[i] -= alpha * qv[i];
        s += r[i] * r[i];
      }
    };
    step(animal.data(), ra.data(), pa.data(), qa.data(), na);
    step(fixed.data(), rb.data(), pb.data(), qb.data(), nf);
    rr = s;
    alpha = 0.0;
  };
  for (std::int32_t k = 1;; ++k) {
    if (!(std::isfinite(rr) && rr >= tol)) settle();
    if (!std::isfinite(rr)) {
      rep.finite = false;
      return rep;
    }
    if (rr < tol) {
      rep.converged = true;
      return rep;
    }
    if (k > kMaxIterations) break;
    // With the identity as preconditioner z = r, so rho = r.r.
    const double beta = k == 1 ? 0.0 : rr / rho_old;
    const double step = alpha;
    double* __restrict xa = animal.data();
    double* __restrict xb = fixed.data();
    double* __restrict pav = pa.data();
    double* __restrict pbv = pb.data();
    double* __restrict rav = ra.data();
    double* __restrict rbv = rb.data();
    double* __restrict qav = qa.data();
    double* __restrict qbv = qb.data();
    double ssa = 0.0, ssb = 0.0, pq = 0.0, rq = 0.0, qq = 0.0;
    // The first direction is the residual itself; later ones r + beta p.
    auto renew = [&](double* __restrict x, double* __restrict r, double* __restrict p, const double* __restrict q,
                     std::size_t i, double& ss) {
      if (step != 0.0) {
        x[i] += step * p[i];
        r[i] -= step * q[i];
        ss += r[i] * r[i];
      }
      p[i] = k == 1 ? r[i] : r[i] + beta * p[i];
    };
    auto dots = [&](const double* __restrict r, const double* __restrict p, const double* __restrict q,
                    std::size_t i) {
      pq += p[i] * q[i];
      rq += r[i] * q[i];
      qq += q[i] * q[i];
    };
    product(
        st, qa, qb, pa, pb, work, [&](std::int32_t i) { renew(xa, rav, pav, qav, static_cast<std::size_t>(i), ssa); },
        [&] {
          for (std::size_t i = 0; i < nf; ++i) renew(xb, rbv, pbv, qbv, i, ssb);
        },
        [&](std::int32_t i) {
          // Unknowns held at zero: their product rows are cleared, so no direction moves them.
          if (i >= 1 && i <= frozen) qav[i] = 0.0;
          dots(rav, pav, qav, static_cast<std::size_t>(i));
        });
    for (std::size_t i = 0; i < nf; ++i) dots(rbv, pbv, qbv, i);
    // r.r of the residual the forward pass has just brought up to date.
    const double rho = step != 0.0 ? ssa + ssb : rr;
    alpha = 0.0;
    // A curvature that is not a number comes from numbers that are not finite, and would pass
    // below for a singular system whose last iterate is usable.
    if (!std::isfinite(pq)) {
      rep.finite = false;
      return rep;
    }
    // A direction without curvature cannot reduce the residual (a singular system).
    if (!(pq > 0.0)) return rep;
    alpha = rho / pq;
    rep.iterations = k;
    rr = rho - 2.0 * alpha * rq + alpha * alpha * qq;
    rho_old = rho;
    if (k % 1000 == 0) {
      settle();
      // Replace the recursively updated residual by the true one.
      mmm(st, qa, qb, animal, fixed, work);
      hold(qa);
      for (std::int32_t i = 0; i <= nanis; ++i) ra(i) = ga.arhs(i) - qa(i);
      for (std::int32_t i = 0; i <= nfx; ++i) rb(i) = ga.brhs(i) - qb(i);
      hold(ra);
      rr = dot(ra, rb, ra, rb);
    }
  }
  settle();
  return rep;
}

}  // namespace vx::quenrathp
