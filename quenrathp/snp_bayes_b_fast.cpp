// BayesBFast: the BayesB model, with candidates drawn around the current variance (or from the
// prior for a SNP without an effect) and accepted with the proposal densities in the ratio.
#include <cmath>
#include <cstdint>

#include "quenrathp/snpsweep.hpp"

namespace vx::quenrathp {
namespace {

class BayesBFast final : public SnpMethod {
 public:
  void set_priors(State& st) const override {
    set_bayes_b_priors(st);
    auto& gg = st.gg;
    auto& ga = st.ga;
    gg.halfvdf = kPriorHalfDf;
    gg.vdfm2 = kPriorDfLess2;
    gg.halfvdfp2 = static_cast<double>(3.006f);
    gg.gammahalfvdf = std::tgamma(gg.halfvdf);
    gg.loggammahalfvdf = std::log(gg.gammahalfvdf);
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      ga.logpicomp(b) = std::log(1.0 - ga.pi(b));
      ga.logpi(b) = std::log(ga.pi(b));
      ga.consta(b) = kPriorHalfDf * std::log(2.0 * ga.scalecoefficient(b)) - gg.loggammahalfvdf;
    }
  }

  void draw(SnpSweep& s) const override {
    auto& gg = s.st.gg;
    auto& ga = s.st.ga;
    const std::int32_t cycles = s.st.sp.nmhcycles;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      const double consta = ga.consta(b), scv = ga.scalecoeffvdf(b);
      // The prior of a variance s2 whose logarithm is given, and of one whose logarithm is not.
      auto prior_log = [&](double s2, double logs2) {
        return s2 > 0.0 ? consta + ga.logpicomp(b) - scv / (2.0 * s2) - gg.halfvdfp2 * logs2 : ga.logpi(b);
      };
      auto prior = [&](double s2) { return prior_log(s2, s2 > 0.0 ? std::log(s2) : 0.0); };
      double ss = 0.0;
      s.sweep(b, [&](std::int64_t k, double r) {
        const double xpx = ga.xpx(k, 1);
        const double v0 = gg.vare * xpx;
        // Values that stay the same from cycle to cycle are formed once: the likelihood under a
        // zero variance, and the logarithms of the current variance until a candidate replaces it.
        const double l0 = SnpSweep::log_likelihood(0.0, r, xpx, v0);
        auto lik = [&](double s2) { return s2 == 0.0 ? l0 : SnpSweep::log_likelihood(s2, r, xpx, v0); };
        double logs = 0.0, logfwd = 0.0, logs_of = -1.0, logfwd_of = -1.0;
        auto log_current = [&](double v) {
          if (v != logs_of) logs = std::log(v), logs_of = v;
          return logs;
        };
        auto log_forward = [&](double v) {
          if (v != logfwd_of) logfwd = std::log(gg.halfvdf * v * gg.vdfm2 / gg.vdf), logfwd_of = v;
          return logfwd;
        };
        const double s0 = ga.gvar(k, 1) > 0.0 ? ga.gvar(k, 1) : 0.0;
        double cur = prior(s0) + lik(s0);
        for (std::int32_t c = 0; c < cycles; ++c) {
          const double sv = ga.gvar(k, 1) > 0.0 ? ga.gvar(k, 1) : 0.0;
          double cand = 0.0;
          if (s.uniform() > 0.5) {
            cand = sv > 0.0 ? gg.vdfm2 * sv / s.gamma(gg.shapecoefficient, 2.0)
                            : scv / s.gamma(gg.shapecoefficient, 2.0);
            if (!(cand > 0.0)) cand = 0.0;
          }
          const double logcand = cand > 0.0 ? std::log(cand) : 0.0;
          double qfwd = 0.0, qrev = 0.0;
          if (cand > 0.0 && sv > 0.0) {
            qfwd = gg.halfvdf * log_forward(sv) - gg.loggammahalfvdf - gg.halfvdfp2 * logcand -
                   gg.vdfm2 * sv / (2.0 * cand);
            qrev = gg.halfvdf * std::log(gg.halfvdf * cand / 2.0) - gg.halfvdfp2 * log_current(sv) -
                   gg.vdf * cand / (4.0 * sv);
          } else if (cand > 0.0) {
            qfwd = consta - gg.halfvdfp2 * logcand - scv / (2.0 * cand);
          } else if (sv > 0.0) {
            qrev = consta - scv / (2.0 * sv) - gg.halfvdfp2 * log_current(sv);
          }
          const double nw = prior_log(cand, logcand) + lik(cand);
          const double u2 = s.uniform();
          if (SnpSweep::accept(nw - cur + qrev - qfwd, u2)) {
            ga.gvar(k, 1) = cand;
            cur = nw;
          }
        }
        if (ga.gvar(k, 1) > 0.0) {
          const double v = 1.0 / (xpx / gg.vare + 1.0 / ga.gvar(k, 1));
          ga.g(k, 1) = v * r / gg.vare + std::sqrt(v) * s.normal();
        } else {
          ga.g(k, 1) = 0.0;
        }
        ss += ga.g(k, 1) * ga.g(k, 1);
      });
      s.set_snp_var(b, ss);
    }
  }

  bool wide_summary() const override { return true; }
};

}  // namespace

const SnpMethod& bayes_b_fast() {
  static const BayesBFast m;
  return m;
}

}  // namespace vx::quenrathp
