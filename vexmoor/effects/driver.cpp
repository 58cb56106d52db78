// The effect draw at the base of a run series: its working arrays and the fixed order of its steps,
// which fixes the random stream of the rest of the run.

#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/store.hpp"

namespace vx::effects {

// Sizes the arrays from layout and settings with 1-based bounds, so the totals in layout must be
// final before the call: the later steps index 1..n and 1..nt straight into them.
void acquire_effects(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e) {
  const std::int64_t n = layout.ntotqtn;
  const std::int64_t nt = g.ntraits;
  e.qtngamma.assign(1, n);
  for (auto& s : e.sites) {
    for (auto* a : {&s.id, &s.mutind, &s.mutindiv}) a->assign(1, n);
    for (auto* a : {&s.maf, &s.freq, &s.pos}) a->assign(1, n);
  }
  // Both families cover every model even when the run has no gamma QTN, because the additive draw
  // zeroes the gamma arrays regardless.
  for (auto* family : {&e.addeff, &e.alpha})
    for (auto& a : *family) a.assign(1, n, 1, nt);
  // QTN come first because classify_qtns takes each (model, trait) column as one contiguous span
  // and sorts it in place.
  e.varagenicloc.assign(1, n, 1, g.nqtnmodels, 1, nt);
  e.varagenic.assign(1, g.nqtnmodels, 1, nt);
  if (g.dominonoff)
    for (auto* family : {&e.domdeg, &e.domeff})
      for (auto& a : *family) a.assign(1, n, 1, nt);
  if (g.recombselonoff) {
    const std::int64_t nr = layout.ntotqtnrecomb;
    e.allqtnidrecomb.assign(1, nr);
    for (auto* a : {&e.allqtnmafrecomb, &e.allqtnfreqrecomb, &e.allqtnposrecomb, &e.addeffrecomb,
                    &e.varageniclocrecomb})
      a->assign(1, nr);
  }
}

namespace {
// Takes no settings, so it clears the dominance and recombination arrays whichever switches were
// on.
void release_effects(core::QtnModel& e) {
  e.qtngamma.clear();
  for (auto& s : e.sites) {
    for (auto* a : {&s.id, &s.mutind, &s.mutindiv}) a->clear();
    for (auto* a : {&s.maf, &s.freq, &s.pos}) a->clear();
  }
  e.allqtnidrecomb.clear();
  for (auto* a : {&e.allqtnmafrecomb, &e.allqtnfreqrecomb, &e.allqtnposrecomb, &e.addeffrecomb,
                  &e.varageniclocrecomb})
    a->clear();
  for (auto* family : {&e.addeff, &e.alpha, &e.domdeg, &e.domeff})
    for (auto& a : *family) a.clear();
  e.varagenic.clear();
  e.varagenicloc.clear();
}
}  // namespace

// The release holds e by reference, so e must outlive the returned Held.
Held hold_effects(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e) {
  acquire_effects(g, layout, e);
  return Held([&e] { release_effects(e); });
}

void simulate_qtn_effects(core::Run& run) {
  const core::Settings& s = run.global;
  core::Population& pop = run.global;
  core::GenomeLayout& layout = run.global;
  auto& e = run.globalsimulqtneffects;
  check_effect_settings(s, layout);
  // Both holds are named locals, so they last to the end of the function and go in reverse order,
  // the effect arrays first.
  const Held heldcounts = founders::hold_chromosome_counts(s, pop.nindivp, layout);
  founders::read_segsites_data_from_all_chrom(s, pop.nindivp, layout);
  const Held heldeffects = hold_effects(s, layout, e);
  read_qtn_information(s, layout, e, run.rng);
  // This word only checks the genetic factor; it draws nothing and leaves the residual factors
  // alone.
  work_out_cov_variances(s, pop, "Additive");
  // The draws of the unrestricted set come first, then those of the restricted set, step by step.
  for (const core::QtnSet set : core::kQtnSets) simul_additive_effects(s, layout, run.rng, e, set);
  // Dominance scales |a| and substitution needs both a and d, hence the order. With a = 0.5,
  // degree 0.2 and p = 0.3, d is 0.1 and alpha is 0.5 + 0.1 * 0.4 = 0.54.
  if (s.dominonoff) {
    for (const core::QtnSet set : core::kQtnSets) simul_dominance_effects(s, layout.ntotqtn, run.rng, e, set);
    for (const core::QtnSet set : core::kQtnSets) compute_average_allele_subst_effects(s, layout.ntotqtn, e, set);
  }
  // Drawn last, so switching this trait on leaves the draws above unchanged.
  if (s.recombselonoff) simul_effects_for_recombination(s, layout.ntotqtnrecomb, run.rng, e.addeffrecomb);
  compile_qtn_information(s, layout, e);
  compile_qtn_additive_effects(s, layout, e);
  if (s.dominonoff) {
    compile_qtn_dominance_effects(s, layout, e);
    compile_qtn_aver_allele_subst_eff(s, layout, e);
  }
  if (s.recombselonoff) compile_qtn_recombination(s, layout, e);
  // Reads alpha with dominance on, else addeff, so it must follow the draws.
  classify_qtns(s, layout, e);
}

}  // namespace vx::effects
