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
  auto& g = run.global;
  auto& e = run.globalsimulqtneffects;
  checkeffectsettings(g, g);
  const Held heldcounts = founders::holdchromosomecounts(g, g.nindivp, g);
  founders::readsegsitesdatafromallchrom(g, g.nindivp, g);
  const Held heldeffects = holdeffects(g, g, e);
  readqtninformation(g, g, e, run.rng);
  workoutcovvariances(g, g, "Additive");
  // The draws of the unrestricted set come first, then those of the restricted set, step by step.
  for (const core::QtnSet set : core::kQtnSets) simuladditiveeffects(g, g, run.rng, e, set);
  if (g.dominonoff) {
    for (const core::QtnSet set : core::kQtnSets) simuldominanceeffects(g, g.ntotqtn, run.rng, e, set);
    for (const core::QtnSet set : core::kQtnSets) computeaverageallelesubsteffects(g, g.ntotqtn, e, set);
  }
  if (g.recombselonoff) simuleffectsforrecombination(g, g.ntotqtnrecomb, run.rng, e.addeffrecomb);
  compileqtninformation(g, g, e);
  compileqtnadditiveeffects(g, g, e);
  if (g.dominonoff) {
    compileqtndominanceeffects(g, g, e);
    compileqtnaverallelesubsteff(g, g, e);
  }
  if (g.recombselonoff) compileqtnrecombination(g, g, e);
  classifyqtns(g, g, e);
}

}  // namespace vx::effects
