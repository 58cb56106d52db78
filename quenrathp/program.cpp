#include "quenrathp/program.hpp"

#include <cmath>
#include <string_view>
#include <vector>

#include "common/fpenv.hpp"
#include "common/process.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"
#include "quenrathp/data.hpp"
#include "quenrathp/gibbs.hpp"
#include "quenrathp/mme.hpp"
#include "quenrathp/params.hpp"
#include "quenrathp/screen.hpp"
#include "quenrathp/solver.hpp"
#include "quenrathp/summary.hpp"

namespace vx::quenrathp {

namespace {
// With `seed`, the seed file of a sampling analysis is among the inputs checked before the data
// file is read.
void read_inputs(State& st, bool seed) {
  read_parameters(st);
  require_inputs(st, seed);
  parse_data(st, seed);
  allocate_arrays(st);
}
}  // namespace

void prepare(State& st) {
  read_inputs(st, false);
  set_up_equations(st);
}

void blup(State& st) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  const auto& ad = st.ad;
  // A zero polygenic (or random-group) variance leaves no room for those effects: their solutions
  // are 0, the limit of the equations as the variance goes to 0, and the fixed effects are fitted
  // alone, instead of an infinite variance ratio turning every solution into NaN.
  std::int32_t frozen = 0;
  if (gg.vara > 0.0) {
    gg.lambdapoly = gg.vare / gg.vara;
  } else {
    say("WARNING: the polygenic variance is not positive; all breeding values are 0");
    gg.lambdapoly = 0.0;
    frozen = gg.nanis;
  }
  if (gg.randomgeneticgroups == 1) {
    if (gg.vargrp > 0.0) {
      gg.lambdagrp = gg.vare / gg.vargrp;
    } else {
      say("WARNING: the genetic-group variance is not positive; all group effects are 0");
      gg.lambdagrp = 0.0;
      frozen = std::max(frozen, gg.ngroups);
    }
  }
  // A solution that is not a finite number ends the run before a result file is written: a file
  // of NaN (or of the zeros a failed solve leaves) would pass for an answer to whatever reads it.
  auto unusable = [&](const std::string& what) {
    fail("the BLUP equations " + what + "; no result file is written. It comes from the variances " +
         fmt::shortest(gg.vara) + " (polygenic) and " + fmt::shortest(gg.vare) + " (residual) of " +
         st.ms.paramfile.string() + " and the records of " + (st.dir / st.ms.datafile).string());
  };
  Array1<double> f, a;
  const SolveReport rep = solve_mme(st, f, a, frozen);
  if (!rep.finite) unusable("hold numbers that are not finite");
  if (rep.diverged) fail_diverged(st, "the BLUP equations", "; no result file is written");
  if (!rep.converged) {
    say("WARNING: the equations did not converge within " + std::to_string(rep.iterations) +
        " iterations; the last iterate is used");
  }
  a(0) = 0.0;
  // Breeding values: parents are numbered below their offspring, so one upward pass suffices.
  for (std::int32_t i = gg.ngroups + 1; i <= gg.nanis; ++i) {
    if (ad.sire(i) > gg.ngroups) a(i) += 0.5 * (a(ad.sire(i)) + a(ad.dam(i)));
  }
  for (std::int32_t i = 0; i <= gg.nanis; ++i) ga.blupebv(i) = a(i);
  for (std::int32_t k = 0; k <= gg.nfx; ++k) ga.fixedeffectsolutions(k) = f(k);

  for (std::int32_t i = 1; i <= gg.nanis; ++i) {
    if (!std::isfinite(ga.blupebv(i))) unusable("gave entry " + std::to_string(i) + " a value that is not finite");
  }
  for (std::int32_t k = 1; k <= gg.nfx; ++k) {
    if (!std::isfinite(ga.fixedeffectsolutions(k)))
      unusable("gave fixed-effect equation " + std::to_string(k) + " a solution that is not finite");
  }

  // Both files are read by their columns (an id of 10, a value of 10): a value may fill its field.
  TextOut ebv(st.dir / kEbvFile, TextOut::Mode::Atomic);
  ebv.read_by_columns();
  for (std::int32_t i = 1; i <= gg.nanis; ++i) {
    if (ga.indexped(i, 2) == 0) continue;  // phantom parents are no animals of the data
    ebv.i(ga.indexped(i, 2), 10).f(ga.blupebv(i), 10, 4).nl();
  }
  TextOut fx(st.dir / kFixedFile, TextOut::Mode::Atomic);
  fx.read_by_columns();
  for (std::int32_t k = 1; k <= gg.nfx; ++k) {
    fx.a(ga.fixedeffectsnames(k), 50).i(ga.fixedeffectsnameslevels(k), 5).f(ga.fixedeffectsolutions(k), 10, 4).nl();
  }
  ebv.close();
  fx.close();
}

void run(State& st) {
  read_inputs(st, true);
  // The results of an earlier run, written whole at the end, are emptied before this run's first
  // file takes its place (the earlier ones put aside by the run's ledger, which puts them back
  // should the run not end well): none of them is ever seen beside this run's set-up, samples or
  // allele frequencies.
  std::vector<std::string_view> results{kEbvFile, kFixedFile};
  if (st.gg.varcompblup != kBlup) results.push_back(kVarianceResultFile);
  if (st.gg.varcompblup == kVarCompSnp && snp_method(st.gg.snpsolvingoption).has_effects()) {
    results.push_back(kSnpValueFile);
    results.push_back(kSnpResultFile);
  }
  for (const auto name : results) TextOut(st.dir / name).close();
  set_up_equations(st);
  if (st.gg.varcompblup == kBlup) {
    blup(st);
  } else {
    // The sampler's values may decay towards zero; below the normal range they become 0.
    set_flush_to_zero();
    initiate_seed(st.gen, st.gg.idum, st.dir);
    gibbs_controller(st);
    if (st.gg.posteriormeanonly == 1) {
      post_gibbs_mean(st);
    } else {
      post_gibbs(st);
    }
  }
  print_closing(static_cast<float>(cpu_seconds()));
}

}  // namespace vx::quenrathp
