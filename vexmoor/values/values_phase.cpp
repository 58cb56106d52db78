// The burn-in evaluation stage: the array groups it holds, and the driver that walks the burn-in
// generations of the run's window.
#include <string>

#include "common/stop.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"
#include "vexmoor/values/values.hpp"

namespace vx::values {

namespace {
// Clamps a negative total to 0, so an array sized with it gets the bounds 1..0 instead of a
// negative upper bound.
std::int64_t extent(std::int64_t n) { return n > 0 ? n : 0; }
}  // namespace

Held hold_evaluation(const core::Settings& g, const core::GenomeLayout& layout, core::Population& pop,
                   core::QtnModel& e) {
  const std::int64_t nq = extent(layout.ntotqtn);
  const std::int64_t nt = extent(g.ntraits);
  const std::int64_t nm = extent(g.nqtnmodels);
  const std::int64_t ni = extent(pop.nindivp);
  for (auto& s : e.sites) s.freq.assign(1, nq);
  e.varagenicloc.assign(1, nq, 1, nm, 1, nt);
  e.vardgenicloc.assign(1, nq, 1, nm, 1, nt);
  for (auto* a : {&e.varagenic, &e.vardgenic, &e.varagenetic, &e.vardgenetic}) a->assign(1, nm, 1, nt);
  for (auto* family : {&e.addeff, &e.alpha})
    for (auto& a : *family) a.assign(1, nq, 1, nt);
  // Sized only with dominance on. compute_total_genic_variances still binds a reference to the
  // model's table when dominance is off, but reads its elements only under the same switch.
  if (g.dominonoff)
    for (auto& a : e.domeff) a.assign(1, nq, 1, nt);
  if (g.recombselonoff) {
    pop.recombcount.assign(1, ni, 1, 2);
    e.allqtnfreqrecomb.assign(1, extent(layout.ntotqtnrecomb));
    e.addeffrecomb.assign(1, extent(layout.ntotqtnrecomb));
  }
  // The zeros matter: compute_tbv and compute_tdv add to what is there. With dominance off
  // compute_tdv is not called, so zeros in tdv give dominance variances of 0.
  for (auto* a : {&pop.tbv, &pop.tdv, &pop.tev, &pop.tpv}) a->assign(1, ni, 1, nm, 1, nt, 0.0);
  e.recombeta.assign(1, ni);
  for (auto* a : {&pop.recombperindperchr, &pop.tbvrecomb, &pop.tbvrecombz}) a->assign(1, ni, 0.0);
  for (auto* a : {&pop.vara, &pop.vard, &pop.vare}) a->assign(1, nm, 1, nt);
  pop.cova.assign(1, nm, 1, nt, 1, nt);
  pop.covd.assign(1, nm, 1, nt, 1, nt);
  // The release holds pop and e by reference, so both must outlive the returned Held. The
  // recombination switch is copied, so the settings need not.
  return Held([&pop, &e, recomb = g.recombselonoff] {
    for (auto& s : e.sites) s.freq.clear();
    e.varagenicloc.clear();
    e.vardgenicloc.clear();
    for (auto* a : {&e.varagenic, &e.vardgenic, &e.varagenetic, &e.vardgenetic}) a->clear();
    for (auto* family : {&e.addeff, &e.alpha, &e.domeff})
      for (auto& a : *family) a.clear();
    if (recomb) pop.recombcount.clear();
    e.allqtnfreqrecomb.clear();
    e.addeffrecomb.clear();
    for (auto* a : {&pop.tbv, &pop.tdv, &pop.tev, &pop.tpv, &pop.cova, &pop.covd}) a->clear();
    for (auto* a : {&e.recombeta, &pop.recombperindperchr, &pop.tbvrecomb, &pop.tbvrecombz}) a->clear();
    for (auto* a : {&pop.vara, &pop.vard, &pop.vare}) a->clear();
  });
}

Held hold_genotypes(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e) {
  // The row count is read from the record, so the caller must set nindivinsimulrun to the size of
  // the generation before this call.
  const std::int64_t rows = extent(e.nindivinsimulrun);
  const std::int64_t nq = extent(layout.ntotqtn);
  for (auto& s : e.sites) s.genos.assign(1, rows, 1, nq);
  if (g.recombselonoff) e.allqtngenosrecomb.assign(1, rows, 1, extent(layout.ntotqtnrecomb));
  return Held([&e] {
    for (auto& s : e.sites) s.genos.clear();
    e.allqtngenosrecomb.clear();
  });
}

// Whole-run arrays are held once around the loop, while the genotype tables are held anew in each
// pass. The true values of earlier generations therefore stay in memory under their whole-run ids,
// and genotypes exist for one generation at a time.
void compute_tbv_vara_vare_and_burnin_tpv(core::Run& run) {
  const core::Settings& s = run.global;
  core::Population& pop = run.global;
  core::GenomeLayout& layout = run.global;
  auto& e = run.globalsimulqtneffects;
  const core::GenRange burnin = core::burnin_window(s);
  const Held heldpedigree = pedigree::hold_pedigree(s, pop);
  const Held heldcounts = founders::hold_chromosome_counts(s, pop.nindivp, layout);
  pedigree::read_pedigree_gender(s, pop);
  founders::read_segsites_data_from_all_chrom(s, pop.nindivp, layout);
  // The value arrays follow the totals that the readers leave.
  const Held heldevaluation = hold_evaluation(s, layout, pop, e);

  // Declared outside the loop so that each generation's reading hands its mark to the next. A
  // fresh mark in every pass would have the earlier lines counted again each time.
  CountFileMark counts;
  for (std::int64_t j = burnin.first; j <= burnin.last; ++j) {
    // From the generation sizes that read_pedigree_gender has just reloaded from the size file.
    const core::IdRange ids = core::generation_ids(pop, j);
    const std::int64_t startindiv = ids.first;
    const std::int64_t endindiv = ids.last;
    // Must come before hold_genotypes, which takes its number of rows from here.
    e.nindivinsimulrun = ids.size();
    say("Generation " + std::to_string(j) + ": true values, variances and phenotypes of " +
        std::to_string(ids.size()) + " individuals");
    // Local to the pass: the tables go at its end, after compute_tpv and before the next
    // generation's are allocated.
    const Held heldgenotypes = hold_genotypes(s, layout, e);
    compile_qtn_genotypes(s, layout, e, j, startindiv, endindiv);
    if (s.geneditonoff) output::write_fixed_qtn(s, layout, pop, j);
    compute_tbv(s, layout, pop, e, startindiv, endindiv);
    if (s.dominonoff) compute_tdv(s, layout, pop, e, startindiv, endindiv);
    compute_total_genic_variances(s, layout, pop, e, j, startindiv, endindiv);
    if (s.recombselonoff) compute_tbvrecomb(s, layout, pop, e, j, startindiv, endindiv, counts);
    // The residual variances are fixed once, from the true values of generation 1. The order is
    // binding: the factorisation works on the variances just computed, and the report prints
    // pop.cove, which compute_vara_vard_vare does not fill.
    if (j == 1) {
      compute_vara_vard_vare(s, pop, startindiv, endindiv);
      effects::work_out_cov_variances(s, pop, "Residual");
      print_out_var_components(s, pop);
    }
    compute_tpv(s, pop, run.rng, j, startindiv, endindiv);
  }
}

}  // namespace vx::values
