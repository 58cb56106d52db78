// SnpBlup: every SNP effect shares the breed's SNP-BLUP variance spread over its SNPs, and the
// effects are solved, not sampled. The warm-up rounds of every sampler solve this way too.
//
// The solve is Gauss-Seidel on the joint equations of the fixed and the SNP effects at the round's
// variances, with the round's polygenic values given: a pass over the SNPs, then the fixed effects
// solved afresh for the new SNP effects (a block of their own, solved whole), and so on until a pass
// changes the effects by a negligible share of their size. Solving the SNP effects alone, for the
// fixed effects drawn in the round, would leave them at a solution of other equations in every
// round, drawing near the joint one only as the rounds go by, at the pace at which the fixed effects
// follow the SNP effects: on allele counts 0, 1, 2 the mean and the sum of the effects are almost
// one direction, and that took thousands of rounds. The fixed effects are solved only to this end:
// the round keeps the ones it drew, and the residuals leave the solve with them.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/textout.hpp"
#include "quenrathp/gibbs.hpp"
#include "quenrathp/snpsweep.hpp"
#include "quenrathp/solver.hpp"

namespace vx::quenrathp {
namespace {

// A solve has converged when a pass changes the effects by less than this share of their size, in
// squares: the summed squared changes against the summed squared effects (a relative change of
// 1e-5; for effects whose squares sum to about 1, the absolute 1e-10 the squared changes were once
// held to). A figure of the effects' own scale would ask too much of effects in grams and too little
// of effects in tonnes. A warning is given after kWarnPasses passes, and kMaxPasses passes end the
// solve with the last values.
constexpr double kTolerance = 1e-10;
constexpr int kWarnPasses = 1000;
constexpr int kMaxPasses = 10000;

// The fixed-effect block of the solve: with the residuals e of the records, the change of the fixed
// effects that makes e orthogonal to their columns, solved by the equations' own solver with every
// animal held, taken out of e. The changes add up, and give e back its fixed effects at the end.
// The right-hand side goes where the round's own was (brhs), which the round's draw of the fixed
// effects has used and the next round makes afresh. The records' entries and the solver's vectors
// and packed pedigree are the run's (SnpKeep), made in its first SNP-BLUP round.
class FixedBlock {
 public:
  explicit FixedBlock(State& st, SnpKeep& keep)
      : st_(st), entry_(keep.entry), change_(keep.change), animal_(keep.animal), work_(keep.solve) {
    if (!keep.made) {
      const auto& ad = st.ad;
      for (std::int32_t i = 1; i <= st.gg.nanis; ++i) {
        if (ad.kcg(i) != 0) keep.entry.push_back(i);
      }
      keep.made = true;
    }
    moved_.assign(0, st.gg.nfx, 0.0);
  }

  // False where the state holds no equations of fixed effects to solve.
  bool present() const {
    return st_.gg.nfx > 0 && static_cast<std::int32_t>(entry_.size()) == st_.gg.naniswithphengen;
  }

  void refit(double* e) {
    auto& ga = st_.ga;
    for (auto& v : ga.brhs) v = 0.0;
    for_records([&](std::int32_t i, std::size_t k) {
      ga.brhs(st_.ad.kcg(i)) += e[k];
      for (std::int32_t j = 1; j <= st_.gg.ndfx; ++j) ga.brhs(ga.dfxk(j, i)) += ga.dfxv(j, i) * e[k];
    });
    // Residuals that are not finite make changes that are not either; the pass that follows finds
    // them in the effects and stops the solve.
    solve_mme(st_, change_, animal_, st_.gg.nanis, &work_);
    change_(0) = 0.0;
    take_out(e, change_);
    for (std::int32_t f = 0; f <= st_.gg.nfx; ++f) moved_(f) += change_(f);
  }

  // The residuals as they came, with the fixed effects the round drew.
  void restore(double* e) {
    for (auto& v : moved_) v = -v;
    take_out(e, moved_);
  }

 private:
  template <class F>
  void for_records(F&& f) const {
    for (std::size_t k = 0; k < entry_.size(); ++k) f(entry_[k], k);
  }
  void take_out(double* e, const Array1<double>& b) const {
    const auto& ga = st_.ga;
    for_records([&](std::int32_t i, std::size_t k) {
      double v = b(st_.ad.kcg(i));
      for (std::int32_t j = 1; j <= st_.gg.ndfx; ++j) v += b(ga.dfxk(j, i)) * ga.dfxv(j, i);
      e[k] -= v;
    });
  }

  State& st_;
  const std::vector<std::int32_t>& entry_;  // the pedigree entry of each record
  Array1<double>& change_;
  Array1<double>& animal_;
  Array1<double> moved_;
  SolveWork& work_;
};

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
    FixedBlock fixed(s.st, s.keep);
    const bool refit = fixed.present();
    for (int pass = 1;; ++pass) {
      if (refit) fixed.refit(s.e);
      double d = 0.0, size = 0.0;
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
          size += nw * nw;
        });
      }
      if (!std::isfinite(d)) {
        fail("round " + std::to_string(round) + ": the SNP-BLUP solve gave effects that are not finite (SNP variance " +
             fmt::shortest(ga.blupsnpvar(1)) + ", residual variance " + fmt::shortest(gg.vare) + ")");
      }
      const bool settled = d <= kTolerance * size;
      if (settled || pass >= kMaxPasses) {
        const double change = size > 0.0 ? std::sqrt(d / size) : (d > 0.0 ? 1.0 : 0.0);
        gg.snpbluppasses.push_back(pass);
        gg.snpblupchange = change;
        if (!settled) {
          if (gg.snpblupunsettled++ == 0) gg.snpblupfirstunsettled = round;
          say("WARNING: round " + std::to_string(round) + ": the SNP-BLUP solve stops after " + std::to_string(pass) +
              " passes without converging: its last pass changed the effects by " + fmt::shortest(change) +
              " of their size; the round goes on with its last effects");
        }
        break;
      }
      if (pass == kWarnPasses) {
        say("WARNING: Trouble with snpblup: no convergence in round " + std::to_string(round) + " after " +
            std::to_string(pass) + " passes");
      }
    }
    if (refit) fixed.restore(s.e);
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
