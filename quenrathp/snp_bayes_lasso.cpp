// The Bayesian lasso (Park and Casella 2008): each SNP effect is normal with variance vare tau^2,
// tau^2 exponential with rate lambda^2 / 2, and each breed's lambda^2 gamma with scale 50000. The
// effect's tau^2 is drawn through its inverse from an inverse Gaussian, lambda^2 from its gamma full
// conditional, and the residual variance (in the round's variance step) with the effects' terms.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quenrathp/snpsweep.hpp"

namespace vx::quenrathp {
namespace {

// A lasso effect is floored at this magnitude before its variance is drawn: the inverse-Gaussian
// mean sqrt(vare lambda^2 / g^2) is infinite for an effect of exactly 0 (after SNP-BLUP rounds with
// a zero variance, say), and the floor gives the largest variance the data allow instead.
constexpr double kLassoFloor = 1e-150;

// The scale of the gamma prior of lambda^2.
constexpr double kLambdaScale = 50000.0;

class BayesLasso final : public SnpMethod {
 public:
  void set_priors(State& st) const override {
    auto& gg = st.gg;
    auto& ga = st.ga;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      gg.varb(b) = ga.totalgeneticvariance(b) / (ga.twosumpqvectordnsnp(b) * gg.nsnp);
      gg.shapegammalasso(b) = 2.0 * gg.vare / gg.varb(b) / kLambdaScale;
      gg.lambdasqrlasso(b) = kLambdaScale * gg.shapegammalasso(b);
    }
    gg.scalegammalasso = kLambdaScale;
  }

  void draw(SnpSweep& s) const override {
    auto& gg = s.st.gg;
    auto& ga = s.st.ga;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      double vsum = 0.0;
      for (std::int32_t j = 1; j <= gg.nsnp; ++j) {
        const std::int64_t k = s.col(b, j);
        const double ga2 = std::max(ga.g(k, 1) * ga.g(k, 1), kLassoFloor * kLassoFloor);
        double mu = std::sqrt(gg.vare * gg.lambdasqrlasso(b) / ga2);
        const double x = random_inv_gauss_gentle(s.st.gen, gg.idum, mu, gg.lambdasqrlasso(b));
        ga.gvar(k, 1) = 1.0 / x;
        vsum += 1.0 / x;
      }
      // lambda^2 has a Gamma(shape, scale 50000) prior; its full conditional's rate is
      // 1/scale + V/2, and the generator takes the scale, the reciprocal.
      gg.lambdasqrlasso(b) = s.gamma(gg.nsnp + gg.shapegammalasso(b), 1.0 / (1.0 / gg.scalegammalasso + 0.5 * vsum));
      s.check(gg.lambdasqrlasso(b), "lasso parameter lambda^2", b);
      double ss = 0.0;
      s.sweep(b, [&](std::int64_t k, double r) {
        const double v = 1.0 / ((1.0 / ga.gvar(k, 1)) / gg.vare + ga.xpx(k, 1) / gg.vare);
        ga.g(k, 1) = v * r / gg.vare + std::sqrt(v) * s.normal();
        ss += ga.g(k, 1) * ga.g(k, 1);
      });
      s.set_snp_var(b, ss);
    }
  }

  // The effects are normal with variance vare tau^2 (Park and Casella 2008): each adds g^2 / tau^2
  // to the residual variance's sum of squares and one degree of freedom.
  void residual_ss(const State& st, double& ss) const override {
    const std::int64_t ncol = static_cast<std::int64_t>(st.gg.nsnp) * st.gg.nbreed;
    double s = 0.0;
    // An effect of 0 adds nothing, whatever its tau^2 (which may have come out as 0 below the
    // normal range of the numbers).
    for (std::int64_t k = 1; k <= ncol; ++k) {
      const double g = st.ga.g(k, 1);
      if (g != 0.0) s += g * g / st.ga.gvar(k, 1);
    }
    ss += s;
  }
  double residual_df(const Globalgibbs& gg) const override {
    return static_cast<double>(static_cast<std::int64_t>(gg.nsnp) * gg.nbreed);
  }

  // With one breed, the full summary keeps its single line without a breed number.
  void summary_lines(const SummaryLine& line, std::int32_t nbreed, bool full) const override {
    if (full && nbreed == 1) {
      line("Snp Variance", 12, 0, 20);
    } else {
      SnpMethod::summary_lines(line, nbreed, full);
    }
  }
};

}  // namespace

const SnpMethod& bayes_lasso() {
  static const BayesLasso m;
  return m;
}

}  // namespace vx::quenrathp
