// The SNP-effect samplers. Every one but NoSnp visits a breed's SNPs in a random order drawn anew
// for each breed pass. The residuals e keep every effect in them: a visit takes the right-hand side
// r = x'(e + g x) = x'e + g x'x, the sampler draws the new variance and effect, and the change of
// the effect moves the residuals. The move of one column and the right-hand side of the next
// column in the order are made in the same loop, so each column is read from memory once per visit
// and the residuals once per column, as a plain pass over the covariate matrix would read them;
// the sums are formed in the same order as a separate dot product would form them. The records'
// SNP values change by what the residuals lost, added once at the end of the update.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bigalloc.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"
#include "quenrathp/gibbs.hpp"
#include "quenrathp/snpcolumns.hpp"

namespace vx::quenrathp {

// The column loops run on whole vector registers, compiled for the widest the processor has.
// Arithmetic is element by element in a fixed order, so every width gives the same bits: the
// residuals and SNP values move exactly as in a scalar loop, and x'e is summed in four lanes
// (element i in lane i mod 4, the elements after the last whole group of four in lane 0) added as
// (lane 0 + lane 1) + (lane 2 + lane 3).
namespace {
constexpr std::int32_t kLanes = 4;

double sumlanes(const double* acc) { return (acc[0] + acc[1]) + (acc[2] + acc[3]); }
}  // namespace

__attribute__((target_clones("avx512f", "avx2", "default"))) double dotcolumn(const double* __restrict x,
                                                                             const double* __restrict e,
                                                                             std::int32_t n) {
  double acc[kLanes] = {};
  std::int32_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
#pragma omp simd
    for (std::int32_t k = 0; k < kLanes; ++k) acc[k] += x[i + k] * e[i + k];
  }
  for (; i < n; ++i) acc[0] += x[i] * e[i];
  return sumlanes(acc);
}

// Nothing is fetched inside the loop: the columns ahead fetched line by line made it slower than no
// fetching at all (the SNP benchmark compares ways of fetching); the sweep asks for the next
// column whole before the loop reads it.
__attribute__((target_clones("avx512f", "avx2", "default"))) double movecolumn(
    double* __restrict e, const double* __restrict x, double delta,
    const double* __restrict xn, std::int32_t n) {
  if (xn == nullptr) {
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) e[i] -= delta * x[i];
    return 0.0;
  }
  double acc[kLanes] = {};
  std::int32_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
#pragma omp simd
    for (std::int32_t k = 0; k < kLanes; ++k) {
      e[i + k] -= delta * x[i + k];
      acc[k] += xn[i + k] * e[i + k];
    }
  }
  for (; i < n; ++i) {
    e[i] -= delta * x[i];
    acc[0] += xn[i] * e[i];
  }
  return sumlanes(acc);
}

namespace {

// SnpBlup's passes stop when the squared change of all effects falls below this (1e-10 held in
// single precision); a warning is given after kSnpBlupWarn passes, and kSnpBlupMax passes end the
// solve with the last values.
constexpr double kSnpBlupTol = static_cast<double>(1.0e-10f);
constexpr int kSnpBlupWarn = 1000;
constexpr int kSnpBlupMax = 10000;

// A lasso effect is floored at this magnitude before its variance is drawn: the inverse-Gaussian
// mean sqrt(vare lambda^2 / g^2) is infinite for an effect of exactly 0 (after SNP-BLUP rounds with
// a zero variance, say), and the floor gives the largest variance the data allow instead.
constexpr double kLassoFloor = 1e-150;

struct Snp {
  State& st;
  std::int32_t round;
  std::int32_t nrec;
  double* e;
  std::vector<std::int32_t> order;
  double gold = 0.0;  // the effect of the column being visited, before the visit

  explicit Snp(State& s, std::int32_t t)
      : st(s), round(t), nrec(s.gg.naniswithphengen), e(s.ga.e.data()),
        order(static_cast<std::size_t>(s.gg.nsnp)) {}

  std::int64_t col(std::int32_t b, std::int32_t j) const { return static_cast<std::int64_t>(b - 1) * st.gg.nsnp + j; }
  const double* x(std::int64_t k) const { return st.ga.xmat.column(k).data(); }

  // The right-hand side of column k with its own effect left out of the residuals: x'e + g x'x.
  double takeout(std::int64_t k) {
    gold = st.ga.g(k, 1);
    return dotcolumn(x(k), e, nrec) + gold * st.ga.xpx(k, 1);
  }

  // Moves the residuals by the change of the effect of column k, and returns the right-hand side
  // of column `next` from the moved residuals.
  double moveandtake(std::int64_t k, std::int64_t next) {
    const double delta = st.ga.g(k, 1) - gold;
    const double r = delta == 0.0 ? dotcolumn(x(next), e, nrec) : movecolumn(e, x(k), delta, x(next), nrec);
    gold = st.ga.g(next, 1);
    return r + gold * st.ga.xpx(next, 1);
  }

  // Moves the residuals by the change of the effect of column k.
  void putin(std::int64_t k) {
    const double delta = st.ga.g(k, 1) - gold;
    if (delta != 0.0) movecolumn(e, x(k), delta, nullptr, nrec);
  }

  // One pass over breed b's SNPs in a new random order: `visit(k, r)` draws the effect of column k
  // (and whatever goes with it) from its right-hand side r.
  template <class Visit>
  void sweep(std::int32_t b, Visit&& visit) {
    neworder();
    const std::int32_t n = st.gg.nsnp;
    if (n == 0) return;
    auto at = [&](std::int32_t j) { return col(b, order[static_cast<std::size_t>(j)]); };
    double r = takeout(at(0));
    for (std::int32_t j = 0; j < n; ++j) {
      const std::int64_t k = at(j);
      visit(k, r);
      if (j + 1 < n) {
        // The next column whole, as it is about to be read (fetch_lines), and a line of each page
        // of the column two after it (fetch_pages). Over the six samplers (2,000 x 50,000, two
        // turns each) the first made a round 2.2-2.7 streaming passes against 2.5-3.3 without; the
        // column after next fetched whole did no better, two columns of 16 KB ahead filling the
        // first-level cache. The pages took 2.09-2.40 passes against 2.16-2.47 without.
        const auto bytes = static_cast<std::size_t>(nrec) * sizeof(double);
        fetch_lines(x(at(j + 1)), bytes);
        if (j + 3 < n) fetch_pages(x(at(j + 3)), bytes);
        r = moveandtake(k, at(j + 1));
      } else {
        putin(k);
      }
    }
  }

  void neworder() { random_order(st.gen, st.gg.idum, order); }
  double normal() { return st.gen.gasdev(st.gg.idum); }
  double uniform() { return st.gen.ran1(st.gg.idum); }
  double gamma(double shape, double scale) { return random_gamma(st.gen, st.gg.idum, shape, scale, true); }

  // The breed's SNP variance from the sum of its squared effects.
  void setsnpvar(std::int32_t b, double ss) {
    st.ga.snpvar(b) = ss / static_cast<double>(static_cast<float>(st.gg.nsnp)) * st.ga.twosumpqvector(b);
  }

  // A draw that the next rounds divide by or take the logarithm of must be a positive number.
  void check(double v, const char* what, std::int32_t b) {
    if (!(std::isfinite(v) && v > 0.0)) {
      fail("round " + std::to_string(round) + ": the sampled " + std::string(what) + " of breed " +
           std::to_string(b) + " is " + fmt::shortest(v) + "; the SNP sampler " + st.gg.snpsolver + " cannot go on");
    }
  }

  // exp(d) > u for a uniform u: every d >= 0 passes (exp(d) >= 1 and u < 1) without the exponential.
  static bool accept(double d, double u) { return d >= 0.0 || std::exp(d) > u; }

  // L(s2): log-likelihood of r under an effect of prior variance s2.
  double loglik(double s2, double r, double xpx, double v0) const {
    const double v = s2 * xpx * xpx + v0;
    return -0.5 * (std::log(v) + r * r / v);
  }

  void bayesa() {
    auto& gg = st.gg;
    auto& ga = st.ga;
    // The scaled inverse chi-square draw keeps 4.012 degrees of freedom where the full conditional
    // of a variance with a prior of 4.012 would have 5.012: the chain then samples a model whose
    // prior on each SNP variance has about three degrees of freedom, still a proper sampler.
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      for (std::int32_t j = 1; j <= gg.nsnp; ++j) {
        const std::int64_t k = col(b, j);
        ga.gvar(k, 1) = (ga.g(k, 1) * ga.g(k, 1) + ga.scalecoefficient(b)) / gamma(gg.shapecoefficient, 2.0);
      }
    }
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      double ss = 0.0;
      sweep(b, [&](std::int64_t k, double r) {
        gg.lambdasnp = gg.vare / ga.gvar(k, 1);
        const double lhs = gg.lambdasnp + ga.xpx(k, 1);
        ga.g(k, 1) = r / lhs + std::sqrt(gg.vare / lhs) * normal();
        ss += ga.g(k, 1) * ga.g(k, 1);
      });
      setsnpvar(b, ss);
    }
  }

  void bayesb() {
    auto& gg = st.gg;
    auto& ga = st.ga;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      double ss = 0.0;
      sweep(b, [&](std::int64_t k, double r) {
        const double xpx = ga.xpx(k, 1);
        const double v0 = gg.vare * xpx;
        // The likelihood under a zero variance is the same for every candidate of the SNP.
        const double l0 = loglik(0.0, r, xpx, v0);
        double cur = ga.gvar(k, 1) > 0.0 ? loglik(ga.gvar(k, 1), r, xpx, v0) : l0;
        for (std::int32_t c = 0; c < st.sp.nmhcycles; ++c) {
          const double u = uniform();
          const double cand = u > ga.pi(b) ? 4.0 * ga.scalecoeffvdf(b) / gamma(gg.shapecoefficient, 2.0) : 0.0;
          const double lc = cand == 0.0 ? l0 : loglik(cand, r, xpx, v0);
          const double u2 = uniform();
          if (accept(lc - cur, u2)) {
            ga.gvar(k, 1) = cand;
            cur = lc;
          }
        }
        // A zero variance gives a zero effect; its normal deviate is drawn all the same.
        const double n = normal();
        if (ga.gvar(k, 1) > 0.0) {
          const double lhs = gg.vare / ga.gvar(k, 1) + xpx;
          ga.g(k, 1) = r / lhs + std::sqrt(gg.vare / lhs) * n;
        } else {
          ga.g(k, 1) = 0.0;
        }
        ss += ga.g(k, 1) * ga.g(k, 1);
      });
      setsnpvar(b, ss);
    }
  }

  void bayesbfast() {
    auto& gg = st.gg;
    auto& ga = st.ga;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      const double consta = ga.consta(b), scv = ga.scalecoeffvdf(b);
      // The prior of a variance s2 whose logarithm is given, and of one whose logarithm is not.
      auto priorlog = [&](double s2, double logs2) {
        return s2 > 0.0 ? consta + ga.logpicomp(b) - scv / (2.0 * s2) - gg.halfvdfp2 * logs2 : ga.logpi(b);
      };
      auto prior = [&](double s2) { return priorlog(s2, s2 > 0.0 ? std::log(s2) : 0.0); };
      double ss = 0.0;
      sweep(b, [&](std::int64_t k, double r) {
        const double xpx = ga.xpx(k, 1);
        const double v0 = gg.vare * xpx;
        // Values that stay the same from cycle to cycle are formed once: the likelihood under a
        // zero variance, and the logarithms of the current variance until a candidate replaces it.
        const double l0 = loglik(0.0, r, xpx, v0);
        auto lik = [&](double s2) { return s2 == 0.0 ? l0 : loglik(s2, r, xpx, v0); };
        double logs = 0.0, logfwd = 0.0, logs_of = -1.0, logfwd_of = -1.0;
        auto logcur = [&](double v) {
          if (v != logs_of) logs = std::log(v), logs_of = v;
          return logs;
        };
        auto logforward = [&](double v) {
          if (v != logfwd_of) logfwd = std::log(gg.halfvdf * v * gg.vdfm2 / gg.vdf), logfwd_of = v;
          return logfwd;
        };
        const double s0 = ga.gvar(k, 1) > 0.0 ? ga.gvar(k, 1) : 0.0;
        double cur = prior(s0) + lik(s0);
        for (std::int32_t c = 0; c < st.sp.nmhcycles; ++c) {
          const double s = ga.gvar(k, 1) > 0.0 ? ga.gvar(k, 1) : 0.0;
          double cand = 0.0;
          if (uniform() > 0.5) {
            cand = s > 0.0 ? gg.vdfm2 * s / gamma(gg.shapecoefficient, 2.0) : scv / gamma(gg.shapecoefficient, 2.0);
            if (!(cand > 0.0)) cand = 0.0;
          }
          const double logcand = cand > 0.0 ? std::log(cand) : 0.0;
          double qfwd = 0.0, qrev = 0.0;
          if (cand > 0.0 && s > 0.0) {
            qfwd = gg.halfvdf * logforward(s) - gg.loggammahalfvdf - gg.halfvdfp2 * logcand - gg.vdfm2 * s / (2.0 * cand);
            qrev = gg.halfvdf * std::log(gg.halfvdf * cand / 2.0) - gg.halfvdfp2 * logcur(s) - gg.vdf * cand / (4.0 * s);
          } else if (cand > 0.0) {
            qfwd = consta - gg.halfvdfp2 * logcand - scv / (2.0 * cand);
          } else if (s > 0.0) {
            qrev = consta - scv / (2.0 * s) - gg.halfvdfp2 * logcur(s);
          }
          const double nw = priorlog(cand, logcand) + lik(cand);
          const double u2 = uniform();
          if (accept(nw - cur + qrev - qfwd, u2)) {
            ga.gvar(k, 1) = cand;
            cur = nw;
          }
        }
        if (ga.gvar(k, 1) > 0.0) {
          const double v = 1.0 / (xpx / gg.vare + 1.0 / ga.gvar(k, 1));
          ga.g(k, 1) = v * r / gg.vare + std::sqrt(v) * normal();
        } else {
          ga.g(k, 1) = 0.0;
        }
        ss += ga.g(k, 1) * ga.g(k, 1);
      });
      setsnpvar(b, ss);
    }
  }

  void bayescpi() {
    auto& gg = st.gg;
    auto& ga = st.ga;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      std::int32_t n = 0;
      double tss = 0.0;
      sweep(b, [&](std::int64_t k, double r) {
        const double xpx = ga.xpx(k, 1);
        const double v0 = gg.vare * xpx;
        const double v1 = v0 + ga.vareffects(b) * xpx * xpx;
        const double ratio = std::exp(-0.5 * ((std::log(v0) + r * r / v0) - (std::log(v1) + r * r / v1)) +
                                      ga.logpi(b) - ga.logpicomp(b));
        const double p = 1.0 / (1.0 + ratio);
        if (p > uniform()) {
          const double v = 1.0 / (xpx / gg.vare + ga.onedvareffects(b));
          ga.g(k, 1) = v * r / gg.vare + std::sqrt(v) * normal();
          ga.gvar(k, 1) = ga.vareffects(b);
          ++n;
          tss += ga.g(k, 1) * ga.g(k, 1);
        } else {
          ga.gvar(k, 1) = 0.0;
          ga.g(k, 1) = 0.0;
        }
      });
      gg.shapecoefficient = (n + gg.vdf) * 0.5;
      ga.vareffects(b) = (tss + gg.vdf * ga.scalecoefficient(b)) / gamma(gg.shapecoefficient, 2.0);
      check(ga.vareffects(b), "variance of the SNP effects", b);
      ga.onedvareffects(b) = 1.0 / ga.vareffects(b);
      ga.snpvar(b) = ga.vareffects(b);
      ga.pi(b) = random_beta(st.gen, gg.idum, gg.nsnp - n + 1, n + 1, true);
      ga.logpi(b) = std::log(ga.pi(b));
      ga.logpicomp(b) = std::log(1.0 - ga.pi(b));
      // The prior scale has a Gamma(theta, rate beta) prior; its full conditional's rate is
      // beta + vdf / (2 vareffects), and the generator takes the scale, the reciprocal.
      ga.scalecoefficient(b) = gamma(gg.halfvdf + gg.thetag(b), 1.0 / (gg.betag(b) + gg.vdf / (2.0 * ga.vareffects(b))));
      check(ga.scalecoefficient(b), "prior scale of the SNP variance", b);
    }
  }

  void bayeslasso() {
    auto& gg = st.gg;
    auto& ga = st.ga;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      double vsum = 0.0;
      for (std::int32_t j = 1; j <= gg.nsnp; ++j) {
        const std::int64_t k = col(b, j);
        const double ga2 = std::max(ga.g(k, 1) * ga.g(k, 1), kLassoFloor * kLassoFloor);
        double mu = std::sqrt(gg.vare * gg.lambdasqrlasso(b) / ga2);
        const double x = raninvgaussgentle(st.gen, gg.idum, mu, gg.lambdasqrlasso(b));
        ga.gvar(k, 1) = 1.0 / x;
        vsum += 1.0 / x;
      }
      // lambda^2 has a Gamma(shape, scale 50000) prior; its full conditional's rate is
      // 1/scale + V/2, and the generator takes the scale, the reciprocal.
      gg.lambdasqrlasso(b) =
          gamma(gg.nsnp + gg.shapegammalasso(b), 1.0 / (1.0 / gg.scalegammalasso + 0.5 * vsum));
      check(gg.lambdasqrlasso(b), "lasso parameter lambda^2", b);
      double ss = 0.0;
      sweep(b, [&](std::int64_t k, double r) {
        const double v = 1.0 / ((1.0 / ga.gvar(k, 1)) / gg.vare + ga.xpx(k, 1) / gg.vare);
        ga.g(k, 1) = v * r / gg.vare + std::sqrt(v) * normal();
        ss += ga.g(k, 1) * ga.g(k, 1);
      });
      setsnpvar(b, ss);
    }
  }

  void snpblup() {
    auto& gg = st.gg;
    auto& ga = st.ga;
    const double fn = static_cast<double>(static_cast<float>(gg.nsnp));
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      for (std::int32_t j = 1; j <= gg.nsnp; ++j) ga.gvar(col(b, j), 1) = ga.blupsnpvar(b) / fn;
    }
    for (int pass = 1;; ++pass) {
      double d = 0.0;
      for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
        sweep(b, [&](std::int64_t k, double r) {
          const double old = ga.g(k, 1);
          double nw = 0.0;
          // A zero variance gives an infinite ratio, hence a zero effect.
          if (ga.gvar(k, 1) > 0.0) {
            gg.lambdasnp = gg.vare / ga.gvar(k, 1);
            nw = r / (gg.lambdasnp + ga.xpx(k, 1));
          }
          ga.g(k, 1) = nw;
          d += (nw - old) * (nw - old);
        });
      }
      if (!std::isfinite(d)) {
        fail("round " + std::to_string(round) + ": the SNP-BLUP solve gave effects that are not finite (SNP variance " +
             fmt::shortest(ga.blupsnpvar(1)) + ", residual variance " + fmt::shortest(gg.vare) + ")");
      }
      if (d < kSnpBlupTol) {
        gg.snpbluppasses.push_back(pass);
        return;
      }
      if (pass == kSnpBlupWarn) say("WARNING: Trouble with snpblup: no convergence in round " + std::to_string(round) +
                                    " after " + std::to_string(pass) + " passes");
      if (pass >= kSnpBlupMax) {
        say("WARNING: the SNP-BLUP solve of round " + std::to_string(round) + " stops after " +
            std::to_string(pass) + " passes with the last effects");
        gg.snpbluppasses.push_back(pass);
        return;
      }
    }
  }
};

}  // namespace

void snpupdate(State& st, std::int32_t code, std::int32_t round) {
  auto& ga = st.ga;
  Snp s(st, round);
  const std::int32_t nrec = st.gg.naniswithphengen;
  std::vector<double> before;
  if (code != kNoSnp) before.assign(s.e, s.e + nrec);
  switch (code) {
    case kBayesA:
      s.bayesa();
      break;
    case kBayesB:
      s.bayesb();
      break;
    case kBayesLasso:
      s.bayeslasso();
      break;
    case kSnpBlup:
      s.snpblup();
      break;
    case kBayesBFast:
      s.bayesbfast();
      break;
    case kBayesCPi:
      s.bayescpi();
      break;
    case kNoSnp:
      for (std::size_t k = 0; k < ga.g.size(); ++k) ga.g.data()[k] = 0.0;
      for (auto& v : ga.snpvar) v = 0.0;
      break;
    default:
      fail("the SNP solver " + st.gg.snpsolver + " has no sampler");
  }
  if (!before.empty()) {
    double* sb = ga.snpbv.data();
    for (std::int32_t i = 0; i < nrec; ++i) sb[i] += before[static_cast<std::size_t>(i)] - s.e[i];
  }
}

}  // namespace vx::quenrathp
