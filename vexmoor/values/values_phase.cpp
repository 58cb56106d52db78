// The burn-in evaluation stage: the array groups it holds, and the driver that walks the burn-in
// generations of the run's window.
#include <string>

#include "common/stop.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"
#include "vexmoor/values/values.hpp"

namespace vx::values {

namespace {
std::int64_t extent(std::int64_t n) { return n > 0 ? n : 0; }
}  // namespace

Held holdevaluation(core::Run& run) {
  auto& g = run.global;
  auto& e = run.globalsimulqtneffects;
  const std::int64_t nq = extent(g.ntotqtn);
  const std::int64_t nt = extent(g.ntraits);
  const std::int64_t nm = extent(g.nqtnmodels);
  const std::int64_t ni = extent(g.nindivp);
  e.allqtnfrequnres.assign(1, nq);
  e.allqtnfreqrestr.assign(1, nq);
  e.varagenicloc.assign(1, nq, 1, nm, 1, nt);
  e.vardgenicloc.assign(1, nq, 1, nm, 1, nt);
  for (auto* a : {&e.varagenic, &e.vardgenic, &e.varagenetic, &e.vardgenetic}) a->assign(1, nm, 1, nt);
  for (auto* a : {&e.addeffnormalunres, &e.addeffnormalrestr, &e.addeffgammaunrestr, &e.addeffgammarestr,
                  &e.alphanormalunres, &e.alphanormalrestr, &e.alphagammaunrestr, &e.alphagammarestr})
    a->assign(1, nq, 1, nt);
  if (g.dominonoff)
    for (auto* a : {&e.domeffnormalunres, &e.domeffnormalrestr, &e.domeffgammaunres, &e.domeffgammarestr})
      a->assign(1, nq, 1, nt);
  if (g.recombselonoff) {
    g.recombcount.assign(1, ni, 1, 2);
    e.allqtnfreqrecomb.assign(1, extent(g.ntotqtnrecomb));
    e.addeffrecomb.assign(1, extent(g.ntotqtnrecomb));
  }
  for (auto* a : {&g.tbv, &g.tdv, &g.tev, &g.tpv}) a->assign(1, ni, 1, nm, 1, nt, 0.0);
  e.recombeta.assign(1, ni);
  for (auto* a : {&g.recombperindperchr, &g.tbvrecomb, &g.tbvrecombz}) a->assign(1, ni, 0.0);
  for (auto* a : {&g.vara, &g.vard, &g.vare}) a->assign(1, nm, 1, nt);
  g.cova.assign(1, nm, 1, nt, 1, nt);
  g.covd.assign(1, nm, 1, nt, 1, nt);
  return Held([&g, &e] {
    e.allqtnfrequnres.clear();
    e.allqtnfreqrestr.clear();
    e.varagenicloc.clear();
    e.vardgenicloc.clear();
    for (auto* a : {&e.varagenic, &e.vardgenic, &e.varagenetic, &e.vardgenetic, &e.addeffnormalunres,
                    &e.addeffnormalrestr, &e.addeffgammaunrestr, &e.addeffgammarestr, &e.alphanormalunres,
                    &e.alphanormalrestr, &e.alphagammaunrestr, &e.alphagammarestr, &e.domeffnormalunres,
                    &e.domeffnormalrestr, &e.domeffgammaunres, &e.domeffgammarestr})
      a->clear();
    if (g.recombselonoff) g.recombcount.clear();
    e.allqtnfreqrecomb.clear();
    e.addeffrecomb.clear();
    for (auto* a : {&g.tbv, &g.tdv, &g.tev, &g.tpv, &g.cova, &g.covd}) a->clear();
    for (auto* a : {&e.recombeta, &g.recombperindperchr, &g.tbvrecomb, &g.tbvrecombz}) a->clear();
    for (auto* a : {&g.vara, &g.vard, &g.vare}) a->clear();
  });
}

Held holdgenotypes(core::Run& run) {
  const auto& g = run.global;
  auto& e = run.globalsimulqtneffects;
  const std::int64_t rows = extent(e.nindivinsimulrun);
  const std::int64_t nq = extent(g.ntotqtn);
  e.allqtngenosunres.assign(1, rows, 1, nq);
  e.allqtngenosrestr.assign(1, rows, 1, nq);
  if (g.recombselonoff) e.allqtngenosrecomb.assign(1, rows, 1, extent(g.ntotqtnrecomb));
  return Held([&e] {
    e.allqtngenosunres.clear();
    e.allqtngenosrestr.clear();
    e.allqtngenosrecomb.clear();
  });
}

void computetbvvaravareandburnintpv(core::Run& run) {
  auto& g = run.global;
  const core::GenRange burnin = core::burninwindow(g);
  const Held heldpedigree = pedigree::holdpedigree(g, g);
  const Held heldcounts = founders::holdchromosomecounts(g, g.nindivp, g);
  pedigree::readpedigreegender(g, g);
  founders::readsegsitesdatafromallchrom(g, g.nindivp, g);
  // The value arrays follow the totals that the readers leave.
  const Held heldevaluation = holdevaluation(run);

  CountFileMark counts;
  for (std::int64_t j = burnin.first; j <= burnin.last; ++j) {
    // From the generation sizes that readpedigreegender has just reloaded from the size file.
    const core::IdRange ids = core::generationids(g, j);
    const std::int64_t startindiv = ids.first;
    const std::int64_t endindiv = ids.last;
    run.globalsimulqtneffects.nindivinsimulrun = ids.size();
    say("Generation " + std::to_string(j) + ": true values, variances and phenotypes of " +
        std::to_string(ids.size()) + " individuals");
    const Held heldgenotypes = holdgenotypes(run);
    compileqtngenotypes(run, j, startindiv, endindiv);
    computetbv(run, startindiv, endindiv);
    if (g.dominonoff) computetdv(run, startindiv, endindiv);
    computetotalgenicvariances(run, j, startindiv, endindiv);
    if (g.recombselonoff) computetbvrecomb(run, j, startindiv, endindiv, counts);
    if (j == 1) {
      computevaravardvare(run, startindiv, endindiv);
      effects::workoutcovvariances(g, "Residual");
      printoutvarcomponents(run);
    }
    computetpv(run, j, startindiv, endindiv);
  }
}

}  // namespace vx::values
