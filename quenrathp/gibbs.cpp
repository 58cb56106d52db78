#include "quenrathp/gibbs.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "quenrathp/solver.hpp"

namespace vx::quenrathp {

bool has_snps(const State& st) { return st.gg.varcompblup == kVarCompSnp && snp_method(st.gg.snpsolvingoption).has_effects(); }

void check_gibbs(const State& st) {
  const auto& gg = st.gg;
  const Shapes sh = variance_draw_shapes(gg);
  // The generator takes no shape of 0 or below, nor exactly 1; a run that would hand it one is
  // refused here rather than stopped in its first round with its samples half written.
  auto shape = [&](const std::string& setting, double s, const std::string& what, std::int32_t count,
                   const std::string& unit, const std::string& key) {
    if (setting != "No") return;
    if (!(s > 0.0) || s == 1.0) {
      fail("the " + what + " variance cannot be sampled from " + std::to_string(count) + " " + unit +
           ": its gamma shape would be " + fmt::shortest(s) + (s == 1.0 ? " (exactly 1, which the generator refuses)" : "") +
           "; sampling needs at least 3 " + unit + " and not exactly 4. Fix it with " + key + " (" +
           st.ms.paramfile.string() + ")");
    }
  };
  shape(gg.residualfixed, sh.residual, "residual", gg.naniswithphengen, "records with a phenotype", "ResidualFixed");
  // A method whose effects add degrees of freedom to the residual variance's draws (the lasso, one
  // for each SNP effect) shifts its shape after the first rounds.
  const double df = has_snps(st) ? snp_method(gg.snpsolvingoption).residual_df(gg) : 0.0;
  if (gg.residualfixed == "No" && df > 0.0 && sh.residual + 0.5 * df == 1.0) {
    const std::int64_t ncol = static_cast<std::int64_t>(df);
    fail("the residual variance of BayesLasso cannot be sampled from " + std::to_string(gg.naniswithphengen) +
         " records with a phenotype and " + std::to_string(ncol) + (ncol == 1 ? " SNP effect" : " SNP effects") +
         ": its gamma shape would be exactly 1, which the generator refuses. Fix it with ResidualFixed or more "
         "records (" + st.ms.paramfile.string() + ")");
  }
  shape(gg.polygenicfixed, sh.polygenic, "polygenic", gg.nanis - gg.ngroups, "pedigree entries that are no group",
        "PolygenicFixed");
  if (gg.randomgeneticgroups == 1 && gg.ngroups > 0) {
    shape(gg.geneticgroupvariancefixed, sh.group, "genetic-group", gg.ngroups, "random genetic groups",
          "GeneticGroupVarianceFixed");
  }
  read_seed(st.dir);
}

namespace {

// The open sample files of a run in full mode.
struct Samples {
  std::optional<TextOut> fixed, snp, var, poly;
};

// Work vectors of a round, sized once for the run.
struct Work {
  Array1<double> ypert, solfix, solanim, adjanim, ainvadj;
  SolveWork solve;
  SnpKeep snp;
  std::vector<double> groupdev;
  bool warned_solver = false;
};

void empty(const State& st, std::string_view name) { TextOut(st.dir / name).close(); }

void build_tgroups(State& st) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  const auto& ad = st.ad;
  const std::int32_t ng = gg.ngroups;
  if (ng == 0) return;
  ga.tgroups.assign(0, gg.nanis, 1, ng, 0.0);
  for (std::int32_t i = 1; i <= gg.nanis; ++i) {
    const std::int32_t s = ad.sire(i), d = ad.dam(i);
    for (std::int32_t h = 1; h <= ng; ++h) {
      if (h != i) ga.tgroups(i, h) = 0.5 * (ga.tgroups(s, h) + ga.tgroups(d, h));
    }
    if (i <= ng) ga.tgroups(i, i) = 1.0;
  }
}

void print_header(const State& st) {
  const auto& gg = st.gg;
  const bool snp = snp_method(gg.snpsolvingoption).has_effects();
  if (gg.randomgeneticgroups == 1) {
    say(std::string("    Iteration Number") + "   Residual Var" + "    Polygenic Var" + "   Group Var" +
        (snp ? "     Snp Var" : ""));
  } else {
    say(std::string("    Iteration Number") + "   Residual Variance" + "    Polygenic Variance" +
        (snp ? "   Snp Variance" : ""));
  }
}

void print_progress(const State& st, std::int32_t t) {
  const auto& gg = st.gg;
  const auto& ga = st.ga;
  const bool snp = snp_method(gg.snpsolvingoption).has_effects();
  std::string line;
  fmt::put_i(line, t, 14);
  int wsnp;
  if (gg.randomgeneticgroups == 1) {
    fmt::put_f(line, gg.vare, 20, 4);
    fmt::put_f(line, gg.vara, 16, 4);
    fmt::put_f(line, gg.vargrp, 14, 4);
    wsnp = gg.nbreed < 2 ? 14 : 7;
  } else {
    fmt::put_f(line, gg.vare, 22, 4);
    fmt::put_f(line, gg.vara, 22, 4);
    wsnp = gg.nbreed < 2 ? 19 : 10;
  }
  if (snp) {
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) fmt::put_f(line, ga.snpvar(b), wsnp, 4);
  }
  say_exact(line);
}

// A drawn variance must be a positive number: 0 would make the next round's variance ratio
// infinite, and a value that is not finite would carry NaN into every later sample.
void check_drawn(const State& st, double v, std::int32_t round, const char* what) {
  if (!(std::isfinite(v) && v > 0.0)) {
    fail("round " + std::to_string(round) + ": the sampled " + std::string(what) + " variance is " +
         fmt::shortest(v) + "; the data of " + (st.dir / st.ms.datafile).string() +
         " leave nothing to sample it from");
  }
}

// One variance by its setting: "Yes" holds it at its start value plus the offset, "No" draws it as
// the sum of squares over a chi-square deviate, any other setting keeps it.
void draw_variance(State& st, double& v, const std::string& setting, double start, double ss, double shape,
                  std::int32_t round, const char* what) {
  if (setting == "Yes") {
    v = start + kFixedOffset;
  } else if (setting == "No") {
    v = ss / random_gamma(st.gen, st.gg.idum, shape, st.gg.gamp2, true);
    check_drawn(st, v, round, what);
  }
}

}  // namespace

void draw_residual_variance(State& st, double sse, SnpSolver update, std::int32_t round) {
  auto& gg = st.gg;
  // A method whose effects' prior variances scale with the residual variance adds the effects from
  // the round after its first on: before that its variances are start values, not its own.
  double ss = sse, df = 0.0;
  if (update == gg.snpsolvingoption && round > std::max(gg.nblupiterations, 1)) {
    const SnpMethod& m = snp_method(update);
    m.residual_ss(st, ss);
    df = m.residual_df(gg);
  }
  draw_variance(st, gg.vare, gg.residualfixed, gg.startvalueresidualvariance, ss, gg.gampe1 + 0.5 * df, round,
                "residual");
}

namespace {

void store_record(State& st, Samples& out) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  const bool snp = snp_method(gg.snpsolvingoption).has_effects();
  const std::int64_t ncol = static_cast<std::int64_t>(gg.nsnp) * gg.nbreed;
  if (gg.posteriormeanonly == 1) {
    gg.postmeanvare += gg.vare;
    gg.postmeanvara += gg.vara;
    if (gg.randomgeneticgroups == 1) gg.postmeanvargrp += gg.vargrp;
    if (snp) {
      for (std::int64_t k = 1; k <= ncol; ++k) gg.postmeang(k, 1) += ga.g(k, 1);
      snp_method(gg.snpsolvingoption).accumulate(st);
    }
    return;
  }
  if (snp) {
    out.snp->ld();
    for (std::int64_t k = 1; k <= ncol; ++k) out.snp->ldr(ga.g(k, 1));
    out.snp->nl();
  }
  out.var->ld().ldr(gg.vare).ldr(gg.vara);
  if (gg.randomgeneticgroups == 1) out.var->ldr(gg.vargrp);
  std::vector<double> extra;
  snp_method(gg.snpsolvingoption).record(st, extra);
  for (const double v : extra) out.var->ldr(v);
  out.var->nl();
}

void gibbs(State& st, Work& w, Samples& out) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  const auto& ad = st.ad;
  const std::int32_t t = gg.iterationnumber;
  const std::int32_t ng = gg.ngroups, nanis = gg.nanis;
  const bool snp = snp_method(gg.snpsolvingoption).has_effects();
  const bool randomgroups = gg.randomgeneticgroups == 1;

  // A variance of 0 or below (only a fixed one can be) holds its effects at 0, as the BLUP
  // analysis does: the ratio would be infinite.
  std::int32_t frozen = 0;
  double sda = 0.0, sdg = 0.0;
  if (gg.vara > 0.0) {
    sda = std::sqrt(gg.vara);
    gg.lambdapoly = gg.vare / gg.vara;
  } else {
    gg.lambdapoly = 0.0;
    frozen = nanis;
  }
  const double sde = std::sqrt(gg.vare);
  if (randomgroups) {
    if (gg.vargrp > 0.0) {
      sdg = std::sqrt(gg.vargrp);
      gg.lambdagrp = gg.vare / gg.vargrp;
    } else {
      gg.lambdagrp = 0.0;
      frozen = std::max(frozen, ng);
    }
  }

  // The entries below ng + 1 (unknown parent, groups) start from zero; every other element of the
  // round's vectors is set in the loops that follow, which make no passes of their own to clear
  // them.
  for (std::int32_t i = 0; i <= ng; ++i) {
    w.ypert(i) = 0.0;
    ga.astar(i) = 0.0;
    ga.arhs(i) = 0.0;
  }
  for (auto& v : ga.brhs) v = 0.0;
  if (randomgroups) {
    for (std::int32_t h = 1; h <= ng; ++h) ga.astar(h) = sdg * st.gen.gasdev(gg.idum);
  }
  std::int32_t k = 0;
  for (std::int32_t i = ng + 1; i <= nanis; ++i) {
    const std::int32_t s = ad.sire(i), d = ad.dam(i);
    ga.arhs(i) = 0.0;
    const double n = st.gen.gasdev(gg.idum);
    if (s > ng) {
      ga.astar(i) = n * ga.dms(i) * sda + 0.5 * (ga.astar(s) + ga.astar(d));
    } else if (randomgroups) {
      ga.astar(i) = n * sda + ga.astar(s);
    } else {
      ga.astar(i) = n * sda;
    }
    if (ad.kcg(i) != 0) {
      ++k;
      double y = ad.why(i);
      if (snp) y -= ga.snpbv(k, 1);
      y -= st.gen.gasdev(gg.idum) * sde;
      y -= ga.astar(i);
      w.ypert(i) = y;
      for (std::int32_t j = 1; j <= gg.ndfx; ++j) ga.brhs(ga.dfxk(j, i)) += y * ga.dfxv(j, i);
      ga.brhs(ad.kcg(i)) += y;
    } else {
      w.ypert(i) = 0.0;
    }
  }
  ga.brhs(0) = 0.0;
  for (std::int32_t i = nanis; i >= 1; --i) {
    const std::int32_t s = ad.sire(i);
    if (s > ng) {
      ga.arhs(i) += w.ypert(i);
      ga.arhs(s) += 0.5 * ga.arhs(i);
      ga.arhs(ad.dam(i)) += 0.5 * ga.arhs(i);
    }
  }
  ga.arhs(0) = 0.0;

  const auto solvestart = std::chrono::steady_clock::now();
  const SolveReport rep = solve_mme(st, w.solfix, w.solanim, frozen, &w.solve);
  gg.solveseconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - solvestart).count();
  gg.solveiterations.push_back(rep.iterations);
  if (!rep.finite) {
    fail("round " + std::to_string(t) + ": the equations hold numbers that are not finite (variances " +
         fmt::shortest(gg.vara) + " polygenic, " + fmt::shortest(gg.vare) + " residual)");
  }
  if (rep.diverged) fail_diverged(st, "round " + std::to_string(t) + ": the equations");
  if (!rep.converged && !w.warned_solver) {
    say("WARNING: the equations of round " + std::to_string(t) + " did not converge within " +
        std::to_string(rep.iterations) + " iterations; the last iterate is used (warned once)");
    w.warned_solver = true;
  }
  w.solfix(0) = 0.0;
  w.solanim(0) = 0.0;
  for (std::int32_t i = 1; i <= nanis; ++i) {
    if (ad.sire(i) > ng) w.solanim(i) += 0.5 * (w.solanim(ad.sire(i)) + w.solanim(ad.dam(i)));
  }
  for (std::int32_t j = 0; j <= gg.nfx; ++j) ga.fixedeffectsolutions(j) = w.solfix(j);

  const bool stored = t % gg.outputiterationnumber == 0 && t > gg.nburnin;
  if (stored) {
    if (gg.posteriormeanonly == 1) {
      for (std::int32_t j = 1; j <= gg.nfx; ++j) gg.postmeanfixedeffectsolutions(j) += ga.fixedeffectsolutions(j);
    } else {
      out.fixed->ld();
      for (std::int32_t j = 1; j <= gg.nfx; ++j) out.fixed->ldr(ga.fixedeffectsolutions(j));
      out.fixed->nl();
    }
  }

  // The sampled values are the solutions plus the values drawn for the right-hand side: added here
  // for the groups, and for each animal as the loop below reaches it (its parents come before it).
  for (std::int32_t i = 0; i <= ng; ++i) {
    w.solanim(i) += ga.astar(i);
    w.ainvadj(i) = 0.0;
  }
  w.solfix(0) = 0.0;
  w.solanim(0) = 0.0;
  double quad = 0.0, sse = 0.0, ssg = 0.0;

  if (randomgroups) {
    double m = 0.0;
    for (std::int32_t h = 1; h <= ng; ++h) m += w.solanim(h);
    m /= static_cast<double>(ng);
    for (std::int32_t h = 1; h <= ng; ++h) {
      w.groupdev[static_cast<std::size_t>(h)] = w.solanim(h) - m;
      ssg += w.groupdev[static_cast<std::size_t>(h)] * w.groupdev[static_cast<std::size_t>(h)];
    }
  }

  // Without groups the values are taken as they are; with groups, less their group contributions.
  Array1<double>& adj = ng > 0 ? w.adjanim : w.solanim;
  k = 0;
  for (std::int32_t i = ng + 1; i <= nanis; ++i) {
    const std::int32_t s = ad.sire(i), d = ad.dam(i);
    w.solanim(i) += ga.astar(i);
    // Only the entry's offspring, later in the loop, add to its element after this.
    w.ainvadj(i) = 0.0;
    if (ng > 0) {
      double a = w.solanim(i);
      for (std::int32_t h = 1; h <= ng; ++h) a -= ga.tgroups(i, h) * w.solanim(h);
      w.adjanim(i) = a;
    }
    if (s <= ng) {
      w.ainvadj(i) += adj(i);
    } else {
      const double q = (2.0 * adj(i) - adj(s) - adj(d)) * ga.dms3(i);
      w.ainvadj(i) += 2.0 * q;
      w.ainvadj(s) -= q;
      w.ainvadj(d) -= q;
    }
    if (ad.kcg(i) != 0) {
      ++k;
      double e = ad.why(i) - w.solfix(ad.kcg(i)) - w.solanim(i);
      if (snp) e -= ga.snpbv(k, 1);
      for (std::int32_t j = 1; j <= gg.ndfx; ++j) e -= w.solfix(ga.dfxk(j, i)) * ga.dfxv(j, i);
      ga.e(k, 1) = e;
      sse += e * e;
    }
  }
  w.ainvadj(0) = 0.0;
  for (std::int32_t i = 0; i <= nanis; ++i) quad += adj(i) * w.ainvadj(i);

  // The SNP update of the round: SNP-BLUP in the warm-up rounds.
  const SnpSolver update = !snp ? SnpSolver::NoSnp : t < gg.nblupiterations ? SnpSolver::SnpBlup : gg.snpsolvingoption;
  draw_variance(st, gg.vara, gg.polygenicfixed, gg.startvaluepolygenicvariance, quad, gg.gampa1, t, "polygenic");
  draw_residual_variance(st, sse, update, t);
  if (randomgroups) {
    draw_variance(st, gg.vargrp, gg.geneticgroupvariancefixed, gg.startvaluegeneticgroupvariance, ssg, gg.gampgrp1,
                 t, "genetic-group");
  }

  snp_update(st, update, t, &w.snp);

  if (stored) {
    store_record(st, out);
    if (gg.posteriormeanonly == 1) {
      for (std::int32_t i = 1; i <= nanis; ++i) gg.postmeanxa(i) += w.solanim(i);
    } else {
      out.poly->ld();
      for (std::int32_t i = 1; i <= nanis; ++i) out.poly->ldr(w.solanim(i));
      out.poly->nl();
    }
    ++gg.countiterout;
  }
}

}  // namespace

void gibbs_controller(State& st) {
  auto& gg = st.gg;
  auto& ga = st.ga;
  const bool snpanalysis = gg.varcompblup == kVarCompSnp;
  const bool snp = snp_method(gg.snpsolvingoption).has_effects();

  // No file of an earlier run may look like this run's: the sample files start empty, and so do
  // the SNP files of a run that writes none.
  Samples out;
  const bool full = gg.posteriormeanonly != 1;
  auto open = [&](std::optional<TextOut>& f, std::string_view name, bool written) {
    if (written && full) {
      f.emplace(st.dir / name);
    } else {
      empty(st, name);
    }
  };
  open(out.fixed, kFixedSamples, true);
  open(out.var, kVarianceSamples, true);
  open(out.poly, kPolygenicSamples, true);
  if (snpanalysis) open(out.snp, kSnpSamples, snp);
  if (!snp) {
    empty(st, kSnpValueFile);
    if (snpanalysis) {
      empty(st, kSnpResultFile);
      empty(st, kAlleleFrequencyFile);
    }
  }
  if (snpanalysis) {
    for (const char* name : {"GenomicRelationshipMatrix.txt", "GenomicRelationshipMatrixEigenValues.txt",
                             "GenomicRelationshipMatrixEigenVectors.txt"}) {
      empty(st, name);
    }
  }

  // The warm-up rounds of a sampler solve the SNP effects by SNP-BLUP with the start value of the
  // SNP variance as the common variance; only SnpBlup names its own.
  if (snp && !snp_method(gg.snpsolvingoption).has_own_blup_variance()) {
    for (std::int32_t b = 1; b <= gg.nbreed; ++b) ga.blupsnpvar(b) = ga.snpvar(b);
  }

  // The SNP part of every record from the start effects; the SNP update keeps it current as the
  // effects change, so no round multiplies the whole covariate matrix again.
  if (snp) snp_values(st, ga.g.data(), ga.snpbv.data());

  build_tgroups(st);
  if (gg.randomgeneticgroups == 1 && gg.ngroups < 5) {
    say("Less than 5 Genetic groups too few to treat as Random");
  }
  print_header(st);

  Work w;
  w.ypert.assign(0, gg.nanis, 0.0);
  w.solanim.assign(0, gg.nanis, 0.0);
  w.adjanim.assign(0, gg.nanis, 0.0);
  w.ainvadj.assign(0, gg.nanis, 0.0);
  w.solfix.assign(0, gg.nfx, 0.0);
  w.groupdev.assign(static_cast<std::size_t>(gg.ngroups) + 1, 0.0);
  gg.vara = gg.startvaluepolygenicvariance;
  gg.vare = gg.startvalueresidualvariance;
  gg.vargrp = gg.startvaluegeneticgroupvariance;
  for (std::int32_t t = 1; t <= gg.niterations; ++t) {
    gg.iterationnumber = t;
    gibbs(st, w, out);
    if (t % gg.outputiterationnumber == 0) print_progress(st, t);
  }
  for (auto* f : {&out.fixed, &out.snp, &out.var, &out.poly}) {
    if (f->has_value()) (*f)->close();
  }
}

}  // namespace vx::quenrathp
