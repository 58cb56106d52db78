// The effect draw at the base of a run series: its working arrays and the fixed order of its steps,
// which fixes the random stream of the rest of the run.

#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/store.hpp"

namespace vx::effects {

void acquireeffects(core::Run& run) {
  auto& g = run.global;
  auto& e = run.globalsimulqtneffects;
  const std::int64_t n = g.ntotqtn;
  const std::int64_t nt = g.ntraits;
  e.qtngamma.assign(1, n);
  for (auto* a : {&e.allqtnidunres, &e.allqtnidrestr, &e.allqtnmutindunres, &e.allqtnmutindrestr, &e.mutindivunres,
                  &e.mutindivrestr})
    a->assign(1, n);
  for (auto* a : {&e.allqtnmafunres, &e.allqtnmafrestr, &e.allqtnfrequnres, &e.allqtnfreqrestr, &e.allqtnposunres,
                  &e.allqtnposrestr})
    a->assign(1, n);
  for (auto* a : {&e.addeffnormalunres, &e.addeffnormalrestr, &e.addeffgammaunrestr, &e.addeffgammarestr,
                  &e.alphanormalunres, &e.alphanormalrestr, &e.alphagammaunrestr, &e.alphagammarestr})
    a->assign(1, n, 1, nt);
  e.varagenicloc.assign(1, n, 1, g.nqtnmodels, 1, nt);
  e.varagenic.assign(1, g.nqtnmodels, 1, nt);
  if (g.dominonoff)
    for (auto* a : {&e.domdegnormalunres, &e.domdegnormalrestr, &e.domdeggammaunrestr, &e.domdeggammarestr,
                    &e.domeffnormalunres, &e.domeffnormalrestr, &e.domeffgammaunres, &e.domeffgammarestr})
      a->assign(1, n, 1, nt);
  if (g.recombselonoff) {
    const std::int64_t nr = g.ntotqtnrecomb;
    e.allqtnidrecomb.assign(1, nr);
    for (auto* a : {&e.allqtnmafrecomb, &e.allqtnfreqrecomb, &e.allqtnposrecomb, &e.addeffrecomb,
                    &e.varageniclocrecomb})
      a->assign(1, nr);
  }
}

namespace {
void releaseeffects(core::GlobalSimulQtnEffects& e) {
  e.qtngamma.clear();
  for (auto* a : {&e.allqtnidunres, &e.allqtnidrestr, &e.allqtnmutindunres, &e.allqtnmutindrestr, &e.mutindivunres,
                  &e.mutindivrestr, &e.allqtnidrecomb})
    a->clear();
  for (auto* a : {&e.allqtnmafunres, &e.allqtnmafrestr, &e.allqtnfrequnres, &e.allqtnfreqrestr, &e.allqtnposunres,
                  &e.allqtnposrestr, &e.allqtnmafrecomb, &e.allqtnfreqrecomb, &e.allqtnposrecomb, &e.addeffrecomb,
                  &e.varageniclocrecomb})
    a->clear();
  for (auto* a : {&e.addeffnormalunres, &e.addeffnormalrestr, &e.addeffgammaunrestr, &e.addeffgammarestr,
                  &e.alphanormalunres, &e.alphanormalrestr, &e.alphagammaunrestr, &e.alphagammarestr,
                  &e.domdegnormalunres, &e.domdegnormalrestr, &e.domdeggammaunrestr, &e.domdeggammarestr,
                  &e.domeffnormalunres, &e.domeffnormalrestr, &e.domeffgammaunres, &e.domeffgammarestr,
                  &e.varagenic})
    a->clear();
  e.varagenicloc.clear();
}
}  // namespace

Held holdeffects(core::Run& run) {
  acquireeffects(run);
  return Held([&e = run.globalsimulqtneffects] { releaseeffects(e); });
}


void simulateqtneffects(core::Run& run) {
  auto& g = run.global;
  auto& e = run.globalsimulqtneffects;
  checkeffectsettings(g);
  const Held heldcounts = founders::holdchromosomecounts(g, g.nindivp, g);
  founders::readsegsitesdatafromallchrom(g, g.nindivp, g);
  const Held heldeffects = holdeffects(run);
  readqtninformation(run);
  workoutcovvariances(g, "Additive");
  simuladditiveeffects(run, e.allqtnmutindunres, e.addeffnormalunres, e.addeffgammaunrestr);
  simuladditiveeffects(run, e.allqtnmutindrestr, e.addeffnormalrestr, e.addeffgammarestr);
  if (g.dominonoff) {
    simuldominanceeffects(run, e.addeffnormalunres, e.addeffgammaunrestr, e.domdegnormalunres, e.domdeggammaunrestr,
                          e.domeffnormalunres, e.domeffgammaunres);
    simuldominanceeffects(run, e.addeffnormalrestr, e.addeffgammarestr, e.domdegnormalrestr, e.domdeggammarestr,
                          e.domeffnormalrestr, e.domeffgammarestr);
    computeaverageallelesubsteffects(g, e.allqtnfrequnres, e.addeffnormalunres, e.addeffgammaunrestr,
                                     e.domeffnormalunres, e.domeffgammaunres, e.alphanormalunres,
                                     e.alphagammaunrestr);
    computeaverageallelesubsteffects(g, e.allqtnfreqrestr, e.addeffnormalrestr, e.addeffgammarestr,
                                     e.domeffnormalrestr, e.domeffgammarestr, e.alphanormalrestr,
                                     e.alphagammarestr);
  }
  if (g.recombselonoff) simuleffectsforrecombination(run);
  compileqtninformation(run);
  compileqtnadditiveeffects(run);
  if (g.dominonoff) {
    compileqtndominanceeffects(run);
    compileqtnaverallelesubsteff(run);
  }
  if (g.recombselonoff) compileqtnrecombination(run);
  classifyqtns(run);
}

}  // namespace vx::effects
