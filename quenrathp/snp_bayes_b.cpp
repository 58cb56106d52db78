// BayesB: a SNP has an effect with probability 1 - Pi; its variance is updated by Metropolis-
// Hastings cycles whose candidates come from the prior (0 with probability Pi).
#include <cmath>
#include <cstdint>

#include "quenrathp/snpsweep.hpp"

namespace vx::quenrathp {

void set_bayes_b_priors(State& st) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  const std::int32_t nsnp = gg.nsnp;
  st.sp.nmhcycles = 5;
  gg.vdf = kPriorDf;
  gg.shapecoefficient = kPriorHalfDf;
  const double ratio = kPriorDfLess2 / kPriorDf;
  for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
    ga.scalecoefficient(b) =
        0.5 * ga.totalgeneticvariance(b) * ratio / ((1.0 - ga.pi(b)) * nsnp * ga.twosumpqvectordnsnp(b));
    ga.scalecoeffvdf(b) = ga.scalecoefficient(b) * kPriorDf;
  }
}

namespace {

class BayesB final : public SnpMethod {
 public:
  void set_priors(State& st) const override { set_bayes_b_priors(st); }

  void draw(SnpSweep& s) const override {
    auto& gg = s.st.gg;
    auto& ga = s.st.ga;
    const std::int32_t cycles = s.st.sp.nmhcycles;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      double ss = 0.0;
      s.sweep(b, [&](std::int64_t k, double r) {
        const double xpx = ga.xpx(k, 1);
        const double v0 = gg.vare * xpx;
        // The likelihood under a zero variance is the same for every candidate of the SNP.
        const double l0 = SnpSweep::log_likelihood(0.0, r, xpx, v0);
        double cur = ga.gvar(k, 1) > 0.0 ? SnpSweep::log_likelihood(ga.gvar(k, 1), r, xpx, v0) : l0;
        for (std::int32_t c = 0; c < cycles; ++c) {
          const double u = s.uniform();
          const double cand = u > ga.pi(b) ? 4.0 * ga.scalecoeffvdf(b) / s.gamma(gg.shapecoefficient, 2.0) : 0.0;
          const double lc = cand == 0.0 ? l0 : SnpSweep::log_likelihood(cand, r, xpx, v0);
          const double u2 = s.uniform();
          if (SnpSweep::accept(lc - cur, u2)) {
            ga.gvar(k, 1) = cand;
            cur = lc;
          }
        }
        // A zero variance gives a zero effect; its normal deviate is drawn all the same.
        const double n = s.normal();
        if (ga.gvar(k, 1) > 0.0) {
          const double lhs = gg.vare / ga.gvar(k, 1) + xpx;
          ga.g(k, 1) = r / lhs + std::sqrt(gg.vare / lhs) * n;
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

const SnpMethod& bayes_b() {
  static const BayesB m;
  return m;
}

}  // namespace vx::quenrathp
