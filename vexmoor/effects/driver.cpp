// The effect draw at the base of a run series: its working arrays and the fixed order of its steps,
// which fixes the random stream of the rest of the run.

#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/store.hpp"

namespace vx::effects {

void acquireeffects(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e) {
  const std::int64_t n = layout.ntotqtn;
  const std::int64_t nt = g.ntraits;
  e.qtngamma.assign(1, n);
  for (auto& s : e.sites) {
    for (auto* a : {&s.id, &s.mutind, &s.mutindiv}) a->assign(1, n);
    for (auto* a : {&s.maf, &s.freq, &s.pos}) a->assign(1, n);
  }
  for (auto* family : {&e.addeff, &e.alpha})
    for (auto& a : *family) a.assign(1, n, 1, nt);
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
void releaseeffects(core::QtnModel& e) {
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

Held holdeffects(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e) {
  acquireeffects(g, layout, e);
  return Held([&e] { releaseeffects(e); });
}

void simulateqtneffects(core::Run& run) {
  const core::Settings& s = run.global;
  core::Population& pop = run.global;
  core::GenomeLayout& layout = run.global;
  auto& e = run.globalsimulqtneffects;
  checkeffectsettings(s, layout);
  const Held heldcounts = founders::holdchromosomecounts(s, pop.nindivp, layout);
  founders::readsegsitesdatafromallchrom(s, pop.nindivp, layout);
  const Held heldeffects = holdeffects(s, layout, e);
  readqtninformation(s, layout, e, run.rng);
  workoutcovvariances(s, pop, "Additive");
  // The draws of the unrestricted set come first, then those of the restricted set, step by step.
  for (const core::QtnSet set : core::kQtnSets) simuladditiveeffects(s, layout, run.rng, e, set);
  if (s.dominonoff) {
    for (const core::QtnSet set : core::kQtnSets) simuldominanceeffects(s, layout.ntotqtn, run.rng, e, set);
    for (const core::QtnSet set : core::kQtnSets) computeaverageallelesubsteffects(s, layout.ntotqtn, e, set);
  }
  if (s.recombselonoff) simuleffectsforrecombination(s, layout.ntotqtnrecomb, run.rng, e.addeffrecomb);
  compileqtninformation(s, layout, e);
  compileqtnadditiveeffects(s, layout, e);
  if (s.dominonoff) {
    compileqtndominanceeffects(s, layout, e);
    compileqtnaverallelesubsteff(s, layout, e);
  }
  if (s.recombselonoff) compileqtnrecombination(s, layout, e);
  classifyqtns(s, layout, e);
}

}  // namespace vx::effects
