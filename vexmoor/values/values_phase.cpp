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

void allocatearraysforcomputevaravareandtpv(core::Run& run, std::string_view genlevel) {
  auto& g = run.global;
  auto& e = run.globalsimulqtneffects;
  const std::int64_t nq = extent(g.ntotqtn);
  const std::int64_t nt = extent(g.ntraits);
  const std::int64_t nm = extent(g.nqtnmodels);
  const std::int64_t ni = extent(g.nindivp);
  if (core::parsestringwindows(genlevel) != "allgen") {
    const std::int64_t rows = extent(e.nindivinsimulrun);
    e.allqtngenosunres.assign(1, rows, 1, nq);
    e.allqtngenosrestr.assign(1, rows, 1, nq);
    if (g.recombselonoff) e.allqtngenosrecomb.assign(1, rows, 1, extent(g.ntotqtnrecomb));
    return;
  }
  g.ped.assign(1, ni);
  g.globalgender.assign(1, ni);
  g.nmalinthisgen.assign(1, extent(g.ngen + g.ngensel));
  g.nfeminthisgen.assign(1, extent(g.ngen + g.ngensel));
  founders::allocatesegsitesdatafromallchrom(g);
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
  for (auto* a : {&g.tbv, &g.tdv, &g.tev, &g.tpv}) a->assign(1, ni, 1, nm, 1, nt);
  e.recombeta.assign(1, ni);
  g.recombperindperchr.assign(1, ni);
  g.tbvrecomb.assign(1, ni);
  g.tbvrecombz.assign(1, ni);
  for (auto* a : {&g.vara, &g.vard, &g.vare}) a->assign(1, nm, 1, nt);
  g.cova.assign(1, nm, 1, nt, 1, nt);
  g.covd.assign(1, nm, 1, nt, 1, nt);
}

void deallocatearraysforcomputevaravareandtpv(core::Run& run, std::string_view genlevel) {
  auto& g = run.global;
  auto& e = run.globalsimulqtneffects;
  if (core::parsestringwindows(genlevel) != "allgen") {
    e.allqtngenosunres.clear();
    e.allqtngenosrestr.clear();
    if (g.recombselonoff) e.allqtngenosrecomb.clear();
    return;
  }
  g.ped.clear();
  g.globalgender.clear();
  g.nmalinthisgen.clear();
  g.nfeminthisgen.clear();
  founders::releasesegsitesdatafromallchrom(g);
  e.allqtnfrequnres.clear();
  e.allqtnfreqrestr.clear();
  e.varagenicloc.clear();
  e.vardgenicloc.clear();
  for (auto* a : {&e.varagenic, &e.vardgenic, &e.varagenetic, &e.vardgenetic, &e.addeffnormalunres,
                  &e.addeffnormalrestr, &e.addeffgammaunrestr, &e.addeffgammarestr, &e.alphanormalunres,
                  &e.alphanormalrestr, &e.alphagammaunrestr, &e.alphagammarestr})
    a->clear();
  if (g.dominonoff)
    for (auto* a : {&e.domeffnormalunres, &e.domeffnormalrestr, &e.domeffgammaunres, &e.domeffgammarestr})
      a->clear();
  if (g.recombselonoff) {
    g.recombcount.clear();
    e.allqtnfreqrecomb.clear();
    e.addeffrecomb.clear();
  }
  for (auto* a : {&g.tbv, &g.tdv, &g.tev, &g.tpv, &g.cova, &g.covd}) a->clear();
  for (auto* a : {&e.recombeta, &g.recombperindperchr, &g.tbvrecomb, &g.tbvrecombz}) a->clear();
  for (auto* a : {&g.vara, &g.vard, &g.vare}) a->clear();
}

void computetbvvaravareandburnintpv(core::Run& run) {
  auto& g = run.global;
  const core::GenRange burnin = core::burninwindow(g);
  allocatearraysforcomputevaravareandtpv(run, "AllGen");
  pedigree::readpedigreegender(g);
  founders::readsegsitesdatafromallchrom(g);
  // The readers size the pedigree and count arrays from the files; the value arrays follow the
  // totals they leave.
  const std::int64_t ni = g.nindivp > 0 ? g.nindivp : 0;
  const std::int64_t nm = g.nqtnmodels > 0 ? g.nqtnmodels : 0;
  const std::int64_t nt = g.ntraits > 0 ? g.ntraits : 0;
  for (auto* a : {&g.tpv, &g.tdv, &g.tev, &g.tbv}) a->assign(1, ni, 1, nm, 1, nt, 0.0);
  for (auto* a : {&g.tbvrecomb, &g.tbvrecombz, &g.recombperindperchr}) a->assign(1, ni, 0.0);

  for (std::int64_t j = burnin.first; j <= burnin.last; ++j) {
    // From the generation sizes that readpedigreegender has just reloaded from the size file.
    const core::IdRange ids = core::generationids(g, j);
    const std::int64_t startindiv = ids.first;
    const std::int64_t endindiv = ids.last;
    run.globalsimulqtneffects.nindivinsimulrun = ids.size();
    say("Generation " + std::to_string(j) + ": true values, variances and phenotypes of " +
        std::to_string(ids.size()) + " individuals");
    allocatearraysforcomputevaravareandtpv(run, "PerGen");
    compileqtngenotypes(run, j, startindiv, endindiv);
    computetbv(run, startindiv, endindiv);
    if (g.dominonoff) computetdv(run, startindiv, endindiv);
    computetotalgenicvariances(run, j, startindiv, endindiv);
    if (g.recombselonoff) computetbvrecomb(run, j, startindiv, endindiv);
    if (j == 1) {
      computevaravardvare(run, startindiv, endindiv);
      effects::workoutcovvariances(g, "Residual");
      printoutvarcomponents(run);
    }
    computetpv(run, j, startindiv, endindiv);
    deallocatearraysforcomputevaravareandtpv(run, "PerGen");
  }
  deallocatearraysforcomputevaravareandtpv(run, "AllGen");
}

}  // namespace vx::values
