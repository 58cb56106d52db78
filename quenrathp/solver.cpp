#include "quenrathp/solver.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/stop.hpp"

namespace vx::quenrathp {

namespace {

// Whether a branch on "has a record" would often go wrong over the entries after the groups, as
// with records scattered among the entries: a model of a branch predictor (two-bit counters
// indexed by the last eight outcomes) is run over them, and more than one miss in eight counts.
// Runs of recorded and unrecorded entries, and short repeating patterns, it learns.
bool scattered(const std::vector<ProductWork::Node>& nodes, std::int32_t ng) {
  std::array<std::uint8_t, 256> counter{};
  counter.fill(1);
  std::uint32_t history = 0;
  std::size_t wrong = 0, n = 0;
  for (std::size_t i = static_cast<std::size_t>(std::max(ng, 0)) + 1; i < nodes.size(); ++i, ++n) {
    const bool record = nodes[i].kcg > 0;
    std::uint8_t& c = counter[history];
    if ((c >= 2) != record) ++wrong;
    c = record ? static_cast<std::uint8_t>(std::min(c + 1, 3)) : static_cast<std::uint8_t>(std::max(c - 1, 0));
    history = ((history << 1) | (record ? 1u : 0u)) & 255u;
  }
  return wrong * 8 > n;
}

// Packs the pedigree of `st` for the product, unless `work` holds it already.
void pack(const State& st, ProductWork& work) {
  const auto& ad = st.ad;
  const auto& ga = st.ga;
  const std::int32_t nanis = st.gg.nanis;
  const auto n = static_cast<std::size_t>(nanis) + 1;
  if (work.packed_from == &st && work.nodes.size() == n) return;
  work.nodes.resize(n);
  work.pass.assign(n, ProductWork::Pass{});
  for (std::int32_t i = 0; i <= nanis; ++i) {
    auto& nd = work.nodes[static_cast<std::size_t>(i)];
    nd.sire = ad.sire(i);
    nd.dam = ad.dam(i);
    nd.kcg = ad.kcg(i);
    nd.dms4 = ga.dms4(i);
  }
  work.masked = scattered(work.nodes, st.gg.ngroups);
  work.packed_from = &st;
}

// x where `c` holds, else y, by a mask rather than a branch.
inline double pick(bool c, double x, double y) {
  const std::uint64_t m = 0 - static_cast<std::uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x) & m) | (std::bit_cast<std::uint64_t>(y) & ~m));
}

// The product C * (u, b) into (a_out, b_out); `u(i)` and `a_out(i)` give an animal unknown's element
// of the input and of the output. `prefixed()` runs before anything is read, `pre(i)` for every
// animal unknown i in rising order just before u(i) is read, and `post(i)` for every animal unknown
// once a_out(i) is final (falling order, the groups last): the solve folds its vector updates and
// dot products into the product's passes this way instead of making passes of its own. With
// `kOutInPass` the animal part of the output goes to the pass record's v instead of `a_out` (a
// record's v is read by no one once the forward pass is over, and the record is read in both
// passes anyway); `pre(i)` must then take what it needs of it before the forward pass writes it.
// With `kMasked` (ProductWork::masked) the forward pass does not branch on whether an entry has a
// record: it forms every entry's fitted value and keeps it by a mask, an entry without a record
// adding zeros. The two give the same bits.
template <bool kOutInPass, bool kMasked, class U, class A, class Pre, class PreFixed, class Post>
void product(const State& st, U&& u, A&& a_out_given, Array1<double>& b_out, Array1<double>& b, ProductWork& work,
             Pre&& pre, PreFixed&& prefixed, Post&& post) {
  const auto& gg = st.gg;
  const auto& ga = st.ga;
  const std::int32_t nanis = gg.nanis, ng = gg.ngroups, ndfx = gg.ndfx;
  const double lambda = gg.lambdapoly;
  pack(st, work);
  const ProductWork::Node* __restrict node = work.nodes.data();
  ProductWork::Pass* __restrict pw = work.pass.data();
  auto at = [](std::int32_t i) { return static_cast<std::size_t>(i); };
  auto a_out = [&](std::int32_t i) -> double& {
    if constexpr (kOutInPass) {
      return pw[at(i)].v;
    } else {
      return a_out_given(i);
    }
  };
  // Every value of an animal is set in the forward pass: only the unknown parent and the groups
  // start from zero.
  prefixed();
  for (std::int32_t i = 0; i <= ng && i <= nanis; ++i) {
    pre(i);
    pw[at(i)] = ProductWork::Pass{};
    if constexpr (!kOutInPass) a_out(i) = 0.0;
  }
  for (auto& x : b_out) x = 0.0;
  u(0) = 0.0;
  b(0) = 0.0;
  for (std::int32_t i = ng + 1; i <= nanis; ++i) {
    pre(i);
    const ProductWork::Node nd = node[at(i)];
    const double v = u(i) + 0.5 * (pw[at(nd.sire)].v + pw[at(nd.dam)].v);
    double z = 0.0;
    if constexpr (kMasked) {
      // Without a record the level is 0 (whose value is 0 and whose row is cleared at the end) and
      // z is +0: the sums it is added to start at +0 and so are never -0, and the covariate values
      // are finite (the reader takes no others), so adding their products with it changes nothing.
      const bool record = nd.kcg > 0;
      double f = 0.0;
      for (std::int32_t k = 1; k <= ndfx; ++k) f += b(ga.dfxk(k, i)) * ga.dfxv(k, i);
      z = pick(record, v + b(nd.kcg) + f, 0.0);
      for (std::int32_t k = 1; k <= ndfx; ++k) b_out(ga.dfxk(k, i)) += ga.dfxv(k, i) * z;
      b_out(nd.kcg) += z;
    } else if (nd.kcg > 0) {
      double f = 0.0;
      for (std::int32_t k = 1; k <= ndfx; ++k) f += b(ga.dfxk(k, i)) * ga.dfxv(k, i);
      z = v + b(nd.kcg) + f;
      for (std::int32_t k = 1; k <= ndfx; ++k) b_out(ga.dfxk(k, i)) += ga.dfxv(k, i) * z;
      b_out(nd.kcg) += z;
    }
    pw[at(i)] = ProductWork::Pass{v, z};
  }
  for (std::int32_t i = nanis; i >= ng + 1; --i) {
    const ProductWork::Node nd = node[at(i)];
    const double wi = pw[at(i)].w;
    // The prior's diagonal, then the records and the offspring passed back.
    double a = u(i) * lambda * nd.dms4;
    a += wi;
    if (nd.sire > ng) {
      pw[at(nd.sire)].w += 0.5 * wi;
      pw[at(nd.dam)].w += 0.5 * wi;
    } else {
      // A base entry's prior is centred on its group (row 0, no group, is discarded).
      a_out(nd.sire) += lambda * (u(nd.sire) - u(i));
      a -= lambda * u(nd.sire);
    }
    a_out(i) = a;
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

// Calls f.template operator()<kMasked>() with the form of the forward pass `work` was packed for.
template <class F>
void in_form(const ProductWork& work, F&& f) {
  if (work.masked) {
    f.template operator()<true>();
  } else {
    f.template operator()<false>();
  }
}

}  // namespace

void mixed_model_multiply(const State& st, Array1<double>& a_out, Array1<double>& b_out, Array1<double>& u, Array1<double>& b,
         ProductWork& work) {
  pack(st, work);
  in_form(work, [&]<bool kMasked>() {
    product<false, kMasked>(
        st, [&u](std::int32_t i) -> double& { return u(i); }, [&a_out](std::int32_t i) -> double& { return a_out(i); },
        b_out, b, work, [](std::int32_t) {}, [] {}, [](std::int32_t) {});
  });
}

SolveReport solve_mme(State& st, Array1<double>& fixed, Array1<double>& animal, std::int32_t frozen, SolveWork* keep) {
  auto& ga = st.ga;
  const std::int32_t nanis = st.gg.nanis, nfx = st.gg.nfx;
  // The absolute tolerance on the squared residual, a single-precision constant.
  const double tol = static_cast<double>(1.0e-10f);
  SolveWork own;
  SolveWork& sw = keep ? *keep : own;
  auto size = [](Array1<double>& a, std::int32_t n) {
    if (a.lo() != 0 || a.hi() != n) a.assign(0, n, 0.0);
  };
  for (auto* a : {&sw.rb, &sw.pb, &sw.qb}) size(*a, nfx);
  const auto na = static_cast<std::size_t>(nanis) + 1, nf = static_cast<std::size_t>(nfx) + 1;
  sw.animal.resize(na);
  SolveWork::Unknown* __restrict un = sw.animal.data();
  Array1<double>& rb = sw.rb;
  Array1<double>& pb = sw.pb;
  Array1<double>& qb = sw.qb;
  ProductWork& work = sw.product;
  // An animal unknown's product lives in its pass record from the backward pass that makes it to
  // the forward pass that uses it: the record is read in both passes anyway, and the unknown's own
  // record is then left alone by the backward pass but for reading. Packed now, so that the
  // records stay where they are for the whole solve.
  pack(st, work);
  ProductWork::Pass* qa = work.pass.data();
  fixed.assign(0, nfx, 0.0);
  animal.assign(0, nanis, 0.0);
  ga.arhs(0) = 0.0;
  ga.brhs(0) = 0.0;
  // Unknowns held at zero take no part: their residual and product rows are cleared, so the search
  // directions never move them.
  auto held = [&](std::size_t i) { return i >= 1 && i <= static_cast<std::size_t>(std::max(frozen, 0)); };
  double rr = 0.0;  // true at the start
  for (std::size_t i = 0; i < na; ++i) {
    const double r = held(i) ? 0.0 : ga.arhs(static_cast<std::int64_t>(i));
    un[i] = SolveWork::Unknown{0.0, r, 0.0};
    rr += r * r;
  }
  for (std::int32_t i = 0; i <= nfx; ++i) rb(i) = ga.brhs(i);
  for (std::int32_t i = 0; i <= nfx; ++i) rr += rb(i) * rb(i);
  SolveReport rep;
  // The absolute tolerance asks for a residual that rounding cannot give when the right-hand side
  // is large (records far from zero: weights in grams, yields in kilograms): with the usual fixed
  // effects the system is singular, and once the residual is down to the rounding of the
  // right-hand side's sums, which leaves it a little inconsistent, the iterations run off along the
  // direction the equations do not fix. So the solve also stops once the residual is this small
  // against the right-hand side, a level rounding stays well clear of and an unscaled solve of
  // records near zero never reaches before the absolute tolerance.
  const double stop_below = std::max(tol, 1.0e-26 * rr);
  // ...and should the residual, within a few orders of that level, grow again by orders of
  // magnitude, the solve ends there, reporting it.
  const double near_rounding = 1.0e-22 * rr;
  double least = rr;
  // An iteration is one product and nothing else: the step of the solution and of the residual by
  // the last direction and the new direction are made element by element in the product's forward
  // pass, and the dot products the next step needs (p.q, r.q, q.q) in its backward pass. The new
  // r.r is then known before the residual is updated, as r.r - 2 alpha r.q + alpha^2 q.q; the
  // forward pass forms the true r.r as it updates the residual, and the next step length uses that
  // one, so rounding in the estimate never accumulates. An estimate below the tolerance is checked
  // against the true value before the solve stops.
  double rho_old = 0.0;
  double alpha = 0.0;  // step by the last direction still due to the solution and residual; 0: none
  auto settle = [&] {
    if (alpha == 0.0) return;
    double s = 0.0;
    for (std::size_t i = 0; i < na; ++i) {
      un[i].x += alpha * un[i].p;
      un[i].r -= alpha * qa[i].v;
      s += un[i].r * un[i].r;
    }
    double* __restrict x = fixed.data();
    double* __restrict r = rb.data();
    const double* __restrict pv = pb.data();
    const double* __restrict qv = qb.data();
    for (std::size_t i = 0; i < nf; ++i) {
      x[i] += alpha * pv[i];
      r[i] -= alpha * qv[i];
      s += r[i] * r[i];
    }
    rr = s;
    alpha = 0.0;
  };
  auto finish = [&] {
    for (std::size_t i = 0; i < na; ++i) animal(static_cast<std::int64_t>(i)) = un[i].x;
  };
  for (std::int32_t k = 1;; ++k) {
    if (!(std::isfinite(rr) && rr >= stop_below)) settle();
    if (!std::isfinite(rr)) {
      rep.finite = false;
      finish();
      return rep;
    }
    if (rr < stop_below) {
      rep.converged = true;
      finish();
      return rep;
    }
    if (k > kMaxIterations) break;
    // With the identity as preconditioner z = r, so rho = r.r.
    const double beta = k == 1 ? 0.0 : rr / rho_old;
    const double step = alpha;
    double* __restrict xb = fixed.data();
    double* __restrict pbv = pb.data();
    double* __restrict rbv = rb.data();
    double* __restrict qbv = qb.data();
    double ssa = 0.0, ssb = 0.0, pq = 0.0, rq = 0.0, qq = 0.0;
    // The first direction is the residual itself; later ones r + beta p.
    auto renew = [&](double& x, double& r, double& p, double q, double& ss) {
      if (step != 0.0) {
        x += step * p;
        r -= step * q;
        ss += r * r;
      }
      p = k == 1 ? r : r + beta * p;
    };
    auto dots = [&](double r, double p, double q) {
      pq += p * q;
      rq += r * q;
      qq += q * q;
    };
    in_form(work, [&]<bool kMasked>() {
      product<true, kMasked>(
          st, [un](std::int32_t i) -> double& { return un[i].p; }, [qa](std::int32_t i) -> double& { return qa[i].v; },
          qb, pb, work,
          [&](std::int32_t i) {
            SolveWork::Unknown& e = un[i];
            renew(e.x, e.r, e.p, qa[i].v, ssa);
          },
          [&] {
            for (std::size_t i = 0; i < nf; ++i) renew(xb[i], rbv[i], pbv[i], qbv[i], ssb);
          },
          [&](std::int32_t i) {
            const SolveWork::Unknown& e = un[i];
            double& q = qa[i].v;
            // Unknowns held at zero: their product rows are cleared, so no direction moves them.
            if (i >= 1 && i <= frozen) q = 0.0;
            dots(e.r, e.p, q);
          });
    });
    for (std::size_t i = 0; i < nf; ++i) dots(rbv[i], pbv[i], qbv[i]);
    // r.r of the residual the forward pass has just brought up to date.
    const double rho = step != 0.0 ? ssa + ssb : rr;
    if (rho < least) {
      least = rho;
    } else if (least < near_rounding && rho > 1.0e8 * least) {
      rep.diverged = true;
      finish();
      return rep;
    }
    alpha = 0.0;
    // A curvature that is not a number comes from numbers that are not finite, and would pass
    // below for a singular system whose last iterate is usable.
    if (!std::isfinite(pq)) {
      rep.finite = false;
      finish();
      return rep;
    }
    // A direction without curvature cannot reduce the residual (a singular system).
    if (!(pq > 0.0)) {
      finish();
      return rep;
    }
    alpha = rho / pq;
    rep.iterations = k;
    rr = rho - 2.0 * alpha * rq + alpha * alpha * qq;
    rho_old = rho;
    if (k % 1000 == 0) {
      settle();
      // Replace the recursively updated residual by the true one.
      finish();
      size(sw.check, nanis);
      mixed_model_multiply(st, sw.check, qb, animal, fixed, work);
      for (std::size_t i = 0; i < na; ++i) {
        un[i].x = animal(static_cast<std::int64_t>(i));
        un[i].r = held(i) ? 0.0 : ga.arhs(static_cast<std::int64_t>(i)) - sw.check(static_cast<std::int64_t>(i));
      }
      for (std::int32_t i = 0; i <= nfx; ++i) rb(i) = ga.brhs(i) - qb(i);
      double s = 0.0;
      for (std::size_t i = 0; i < na; ++i) s += un[i].r * un[i].r;
      for (std::int32_t i = 0; i <= nfx; ++i) s += rb(i) * rb(i);
      rr = s;
    }
  }
  settle();
  finish();
  return rep;
}

void fail_diverged(const State& st, const std::string& what, std::string_view note) {
  fail(what + " could not be solved: below the rounding of their right-hand side the iterations ran off" +
       std::string(note) + ". The records of " + (st.dir / st.ms.datafile).string() +
       " are far from zero: a constant subtracted from all of them leaves the breeding values as they are");
}

}  // namespace vx::quenrathp
