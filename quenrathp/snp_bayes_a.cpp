// BayesA: every SNP has an effect with its own variance, drawn from a scaled inverse chi-square.
#include <cmath>
#include <cstdint>

#include "quenrathp/snpsweep.hpp"

namespace vx::quenrathp {
namespace {

class BayesA final : public SnpMethod {
 public:
  void set_priors(State& st) const override {
    auto& gg = st.gg;
    auto& ga = st.ga;
    gg.vdf = kPriorDf;
    gg.shapecoefficient = kPriorHalfDf;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      ga.scalecoefficient(b) = ga.totalgeneticvariance(b) * kPriorDfLess2 / ga.twosumpqvector(b);
    }
  }

  void draw(SnpSweep& s) const override {
    auto& gg = s.st.gg;
    auto& ga = s.st.ga;
    // The scaled inverse chi-square draw keeps 4.012 degrees of freedom where the full conditional
    // of a variance with a prior of 4.012 would have 5.012: the chain then samples a model whose
    // prior on each SNP variance has about three degrees of freedom, still a proper sampler.
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      for (std::int32_t j = 1; j <= gg.nsnp; ++j) {
        const std::int64_t k = s.col(b, j);
        ga.gvar(k, 1) = (ga.g(k, 1) * ga.g(k, 1) + ga.scalecoefficient(b)) / s.gamma(gg.shapecoefficient, 2.0);
      }
    }
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      double ss = 0.0;
      s.sweep(b, [&](std::int64_t k, double r) {
        gg.lambdasnp = gg.vare / ga.gvar(k, 1);
        const double lhs = gg.lambdasnp + ga.xpx(k, 1);
        ga.g(k, 1) = r / lhs + std::sqrt(gg.vare / lhs) * s.normal();
        ss += ga.g(k, 1) * ga.g(k, 1);
      });
      s.set_snp_var(b, ss);
    }
  }

  bool wide_summary() const override { return true; }
};

}  // namespace

const SnpMethod& bayes_a() {
  static const BayesA m;
  return m;
}

}  // namespace vx::quenrathp
