// SnpBlup: every SNP effect shares the breed's SNP-BLUP variance spread over its SNPs, and the
// effects are solved, not sampled, by passes over the SNPs until they settle. The warm-up rounds of
// every sampler solve this way too.
#include <cmath>
#include <cstdint>
#include <string>

#include "quenrathp/snpsweep.hpp"

namespace vx::quenrathp {
namespace {

// The passes stop when the squared change of all effects falls below this (1e-10 held in single
// precision); a warning is given after kWarnPasses passes, and kMaxPasses passes end the solve
// with the last values.
constexpr double kTolerance = static_cast<double>(1.0e-10f);
constexpr int kWarnPasses = 1000;
constexpr int kMaxPasses = 10000;

class SnpBlup final : public SnpMethod {
 public:
  void draw(SnpSweep& s) const override {
    auto& gg = s.st.gg;
    auto& ga = s.st.ga;
    const std::int32_t round = s.round;
    const double fn = static_cast<double>(static_cast<float>(gg.nsnp));
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
      for (std::int32_t j = 1; j <= gg.nsnp; ++j) ga.gvar(s.col(b, j), 1) = ga.blupsnpvar(b) / fn;
    }
    for (int pass = 1;; ++pass) {
      double d = 0.0;
      for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
        s.sweep(b, [&](std::int64_t k, double r) {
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
      if (d < kTolerance) {
        gg.snpbluppasses.push_back(pass);
        return;
      }
      if (pass == kWarnPasses) say("WARNING: Trouble with snpblup: no convergence in round " + std::to_string(round) +
                                   " after " + std::to_string(pass) + " passes");
      if (pass >= kMaxPasses) {
        say("WARNING: the SNP-BLUP solve of round " + std::to_string(round) + " stops after " +
            std::to_string(pass) + " passes with the last effects");
        gg.snpbluppasses.push_back(pass);
        return;
      }
    }
  }

  bool has_own_blup_variance() const override { return true; }
  bool wide_summary() const override { return true; }
};

}  // namespace

const SnpMethod& snp_blup() {
  static const SnpBlup m;
  return m;
}

}  // namespace vx::quenrathp
