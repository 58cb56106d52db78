// BayesCPi: a SNP has an effect with probability 1 - Pi, every effect of a breed shares one
// variance, and Pi and the prior scale of that variance are sampled too. Its variance record and
// summary carry each breed's Pi after the SNP variances.
#include <cmath>
#include <cstdint>

#include "quenrathp/snpsweep.hpp"

namespace vx::quenrathp {
namespace {

class BayesCPi final : public SnpMethod {
 public:
  void set_priors(State& st) const override {
    auto& gg = st.gg;
    auto& ga = st.ga;
    const std::int32_t nsnp = gg.nsnp;
    gg.vdf = 4.0;
    gg.vdfm2 = 2.0;
    gg.halfvdf = 2.0;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      ga.logpi(b) = std::log(ga.pi(b));
      ga.logpicomp(b) = std::log(1.0 - ga.pi(b));
      ga.vareffects(b) = ga.totalgeneticvariance(b) / ((1.0 - ga.pi(b)) * nsnp * ga.twosumpqvectordnsnp(b));
      ga.onedvareffects(b) = 1.0 / ga.vareffects(b);
      ga.scalecoefficient(b) = ga.vareffects(b) * 2.0 / 4.0;
      gg.betag(b) = ga.scalecoefficient(b);
      gg.thetag(b) = gg.betag(b) * gg.betag(b);
    }
  }

  void draw(SnpSweep& s) const override {
    auto& gg = s.st.gg;
    auto& ga = s.st.ga;
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      std::int32_t n = 0;
      double tss = 0.0;
      s.sweep(b, [&](std::int64_t k, double r) {
        const double xpx = ga.xpx(k, 1);
        const double v0 = gg.vare * xpx;
        const double v1 = v0 + ga.vareffects(b) * xpx * xpx;
        const double ratio = std::exp(-0.5 * ((std::log(v0) + r * r / v0) - (std::log(v1) + r * r / v1)) +
                                      ga.logpi(b) - ga.logpicomp(b));
        const double p = 1.0 / (1.0 + ratio);
        if (p > s.uniform()) {
          const double v = 1.0 / (xpx / gg.vare + ga.onedvareffects(b));
          ga.g(k, 1) = v * r / gg.vare + std::sqrt(v) * s.normal();
          ga.gvar(k, 1) = ga.vareffects(b);
          ++n;
          tss += ga.g(k, 1) * ga.g(k, 1);
        } else {
          ga.gvar(k, 1) = 0.0;
          ga.g(k, 1) = 0.0;
        }
      });
      gg.shapecoefficient = (n + gg.vdf) * 0.5;
      ga.vareffects(b) = (tss + gg.vdf * ga.scalecoefficient(b)) / s.gamma(gg.shapecoefficient, 2.0);
      s.check(ga.vareffects(b), "variance of the SNP effects", b);
      ga.onedvareffects(b) = 1.0 / ga.vareffects(b);
      ga.snpvar(b) = ga.vareffects(b);
      ga.pi(b) = random_beta(s.st.gen, gg.idum, gg.nsnp - n + 1, n + 1, true);
      ga.logpi(b) = std::log(ga.pi(b));
      ga.logpicomp(b) = std::log(1.0 - ga.pi(b));
      // The prior scale has a Gamma(theta, rate beta) prior; its full conditional's rate is
      // beta + vdf / (2 vareffects), and the generator takes the scale, the reciprocal.
      ga.scalecoefficient(b) =
          s.gamma(gg.halfvdf + gg.thetag(b), 1.0 / (gg.betag(b) + gg.vdf / (2.0 * ga.vareffects(b))));
      s.check(ga.scalecoefficient(b), "prior scale of the SNP variance", b);
    }
  }

  void record(const State& st, std::vector<double>& out) const override {
    SnpMethod::record(st, out);
    for (std::int32_t b = 1; b <= st.gg.nbreed; ++b) out.push_back(st.ga.pi(b));
  }
  std::int64_t record_columns(std::int32_t nbreed) const override { return 2 * static_cast<std::int64_t>(nbreed); }
  void accumulate(State& st) const override {
    SnpMethod::accumulate(st);
    for (std::int32_t b = 1; b <= st.gg.nbreed; ++b) st.gg.postmeanpi(b) += st.ga.pi(b);
  }
  void sums(const Globalgibbs& gg, std::vector<double>& out) const override {
    SnpMethod::sums(gg, out);
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) out.push_back(gg.postmeanpi(b));
  }
  void summary_lines(const SummaryLine& line, std::int32_t nbreed, bool full) const override {
    SnpMethod::summary_lines(line, nbreed, full);
    for (std::int32_t b = 1; b <= nbreed; ++b) line("Pi Breed ", 19, b, 20);
  }
};

}  // namespace

const SnpMethod& bayes_c_pi() {
  static const BayesCPi m;
  return m;
}

}  // namespace vx::quenrathp
