// The selection phase: set-up, the generation loop and the closing.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fsutil.hpp"
#include "common/held.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/editing/editing.hpp"
#include "vexmoor/evaluation/evaluation.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/mating/mating.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/pedigree/externalpedigree.hpp"
#include "vexmoor/pedigree/parents.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"
#include "vexmoor/selection/cyclefiles.hpp"
#include "vexmoor/selection/selection.hpp"
#include "vexmoor/values/values.hpp"

namespace vx::selection {

using core::AverageCoancestry;
using core::QtnOnSelectionChip;
using core::SelectionValues;

namespace {

std::int64_t extent(std::int64_t n) { return n > 0 ? n : 0; }

// The crossover counts and each chromosome's largest crossover site, for the whole phase. Counts
// start at 0: the individuals of a generation add their crossovers chromosome by chromosome.
Held hold_crossovers(const core::Settings& g, core::GenomeLayout& layout, core::Population& pop) {
  const bool owncounts = !pop.recombcount.allocated();
  if (owncounts) pop.recombcount.assign(1, extent(pop.nindivp), 1, 2, 0);
  layout.globalrecomblocationmax.assign(1, extent(g.nchrom), 0);
  return Held([&layout, &pop, owncounts] {
    if (owncounts) pop.recombcount.clear();
    layout.globalrecomblocationmax.clear();
  });
}

// The working arrays of selection generation `currentgen`, each generation starting afresh: the
// selection-chip buffers and allele sums, the criteria and the index at 0, the parents to edit,
// and the generation's QTN genotype tables. Their release also frees what the cycle's training
// and testing sets acquired.
Held hold_selection_generation(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop,
                               core::QtnModel& e, core::GlobalSelection& sel, std::int64_t currentgen) {
  const std::int64_t nsnp = extent(layout.nsnp);
  const std::int64_t ntest = extent(sel.ntestindiv);
  const std::int64_t nt = extent(g.ntraits);
  const bool withqtn = g.qtnonselectionchip == QtnOnSelectionChip::Appended;
  sel.allphase.assign(1, nsnp, 1, 2, -99);
  sel.fixedsnp.assign(1, withqtn ? nsnp + extent(layout.ntotqtn) : nsnp, 0);
  if (withqtn) sel.allphaseqtn.assign(1, extent(layout.ntotqtn), 1, 2, -99);
  sel.selectionvaratr.assign(1, nt, 0.0);
  sel.selectionvarate.assign(1, nt, 0.0);
  sel.estimatedbvtrait.assign(1, ntest, 1, nt, 0.0);
  for (auto* a : {&sel.estimatedbvrecomb, &sel.estimatedbvindex, &sel.estimatedbv}) a->assign(1, ntest, 0.0);
  const std::int64_t p = currentgen - 1;
  sel.indivtobeedited.assign(1, extent(editing::parents_picked(g, p)), 0);
  e.nindivinsimulrun = pop.nindivinthisgen(currentgen);
  auto genotypes = std::make_shared<Held>(values::hold_genotypes(g, layout, e));
  return Held([&sel, genotypes]() mutable {
    for (auto* a : {&sel.phenvaltrain, &sel.phenvalrecombtrain, &sel.selectionvaratr, &sel.selectionvarate,
                    &sel.estimatedbv, &sel.estimatedbvrecomb, &sel.estimatedbvindex})
      a->clear();
    for (auto* a : {&sel.trainindicator, &sel.gender, &sel.fixedsnp, &sel.indivtobeedited, &sel.trainindiv}) a->clear();
    for (auto* a : {&sel.allphase, &sel.allphaseqtn}) a->clear();
    sel.estimatedbvtrait.clear();
    genotypes.reset();
  });
}

// What a trait's pass over the selection-chip files of a cycle wrote: for each generation it read,
// the generation and the individuals given training rows and test rows; and the allele sums of the
// training rows. The rows of an individual come from its generation's phase files alone, which do
// not change within a cycle, so a trait whose pass would write the same individuals' rows would
// write the same bytes as the one before it.
struct ChipPass {
  std::vector<std::int64_t> plan;
  std::vector<std::int64_t> fixedsnp;
};

// The generations a trait's pass over the chip files reads, with whether each gives training rows
// and test rows, for the cycle whose candidates are generation `currentgen`. A generation that
// gives neither is not opened: the cost of a cycle does not grow with the generations before it.
std::vector<PassGeneration> pass_generations(const core::Settings& g, const core::GlobalSelection& sel,
                                            std::int64_t currentgen) {
  std::vector<PassGeneration> gens;
  for (std::int64_t m = 1; m <= currentgen - 1; ++m) {
    const bool train =
        g.selectionvalues == SelectionValues::EstimatedValues && sel.firsttmptraingen <= m && m <= sel.lasttmptraingen;
    const bool test = m == currentgen - 1;
    if (train || test) gens.push_back({m, train, test});
  }
  return gens;
}

// The plan of a pass over `gens`, for the training and test sets as they stand.
std::vector<std::int64_t> chip_pass_plan(const core::Settings& g, const core::Population& pop,
                                         const core::GlobalSelection& sel, const std::vector<PassGeneration>& gens) {
  std::vector<std::int64_t> plan;
  for (const PassGeneration& p : gens) {
    const core::IdRange ids = core::generation_ids(pop, p.gen);
    plan.push_back(p.gen);
    for (const std::string_view dataset : {"Train", "Test_"}) {
      if (dataset == "Train" ? p.train : p.test) {
        const auto rows = mating::sel_chip_row_ids(g, sel, dataset, ids.first, ids.last);
        plan.push_back(static_cast<std::int64_t>(rows.size()));
        plan.insert(plan.end(), rows.begin(), rows.end());
      } else {
        plan.push_back(-1);
      }
    }
  }
  return plan;
}

// Trait t of cycle s: its cycle files, the candidates' genotype rows of the selection chip (and
// the training individuals' when estimated values are selected on), and its criterion with the
// accuracy line. The chip files are written again only when the trait's rows differ from those
// the last trait of the cycle wrote (`last`): traits recorded on the same individuals share them,
// and each pass reads the phase files of two generations and writes some hundreds of megabytes.
void evaluate_trait(const core::Settings& g, const core::GenomeLayout& layout, core::Population& pop, core::Ran1& rng,
                    core::GlobalSelection& sel, CycleFiles& files, evaluation::AccuracyFile& accuracy, std::int64_t s,
                    std::int64_t currentgen, std::int64_t t, std::optional<ChipPass>& last) {
  files.write_datasets(g, pop, sel, rng, s, t);
  const std::vector<PassGeneration> gens = pass_generations(g, sel, currentgen);
  std::vector<std::int64_t> plan = chip_pass_plan(g, pop, sel, gens);
  const std::span<std::int64_t> fixedsnp = sel.fixedsnp.span();
  if (last && last->plan == plan) {
    std::copy(last->fixedsnp.begin(), last->fixedsnp.end(), fixedsnp.begin());
  } else {
    last.reset();
    std::fill(fixedsnp.begin(), fixedsnp.end(), 0);
    files.write_chip_rows(g, layout, pop, sel, s, gens);
    last = ChipPass{std::move(plan), std::vector<std::int64_t>(fixedsnp.begin(), fixedsnp.end())};
  }
  if (g.selectionvalues == SelectionValues::EstimatedValues)
    evaluation::estimated_breeding_values(g, layout, pop, sel, rng.idum, s, t,
                                          [&g, &pop] { values::read_vare(g, pop); });
  evaluation::compute_bv_accuracy_and_moments(g, pop, sel, accuracy, s, t);
}

// Optimal contributions when asked for; otherwise truncation on the index: selfed plants from one
// parent each, plants crossed regardless of gender from parents of either gender, otherwise sires
// and dams; the counts are those of generation g-1.
pedigree::ParentPlan select_parents(const core::Settings& g, const core::GenomeLayout& layout,
                                    const core::Population& pop, core::GlobalSelection& sel, core::Ran1& rng,
                                    std::int64_t currentgen) {
  const std::int64_t p = currentgen - 1;
  if (g.optcontribselonoff)
    return mating::optimal_contribution_parents(g, layout, pop, sel, rng.idum, currentgen - g.ngen, currentgen);
  const core::IdRange ids = core::generation_ids(pop, currentgen);
  pedigree::ParentPlan plan(currentgen, ids.first, ids.size());
  if (g.plantbreedonoff && g.nselfedparinthisgen(p) > 0) {
    pedigree::select_next_parents_truncation(g, sel, rng, 1, g.nselfedparinthisgen(p), plan);
    plan.dams_from_sires();
  } else if (g.plantbreedonoff && g.nrandparinthisgen(p) > 0) {
    pedigree::select_next_parents_truncation(g, sel, rng, 1, g.nrandparinthisgen(p), plan);
    pedigree::select_next_parents_truncation(g, sel, rng, 2, g.nrandparinthisgen(p), plan);
  } else {
    pedigree::select_next_parents_truncation(g, sel, rng, 1, g.nsireinthisgen(p), plan);
    // A doubled haploid's dam is its sire (set once the parents are chosen): no female parent is
    // chosen for it, so its generation needs no female count.
    if (!pedigree::doubled_haploid_generation(g, currentgen))
      pedigree::select_next_parents_truncation(g, sel, rng, 2, g.ndaminthisgen(p), plan);
  }
  return plan;
}

// QTN genotypes, true values, variances and phenotypes of the generation just dropped, dominance
// before the variances that use it; then its values as the tables hold them.
void true_values(const core::Settings& g, const core::GenomeLayout& layout, core::Population& pop, core::QtnModel& e,
                 core::Ran1& rng, std::int64_t currentgen, core::IdRange ids, values::CountFileMark& counts) {
  values::compile_qtn_genotypes(g, layout, e, currentgen, ids.first, ids.last);
  if (g.geneditonoff) output::write_fixed_qtn(g, layout, pop, currentgen);
  values::compute_tbv(g, layout, pop, e, ids.first, ids.last);
  if (g.dominonoff) values::compute_tdv(g, layout, pop, e, ids.first, ids.last);
  values::compute_total_genic_variances(g, layout, pop, e, currentgen, ids.first, ids.last);
  if (g.recombselonoff) values::compute_tbvrecomb(g, layout, pop, e, currentgen, ids.first, ids.last, counts);
  values::compute_tpv(g, pop, rng, currentgen, ids.first, ids.last);
  values::round_as_tables(g, pop, ids);
}

}  // namespace

void drop_haplo_selection(core::Run& run, chips::ChipStores& stores) {
  auto& g = run.global;
  core::QtnModel& e = run.globalsimulqtneffects;
  // The state of one selection generation: its training and test sets, criteria and index, and
  // the cycle's chip rows; the phase's own, made afresh by each generation.
  core::GlobalSelection sel;
  const core::GenRange window = core::selection_window(g);
  if (window.empty()) return;

  const Held heldpedigree = pedigree::hold_pedigree(g, g);
  const Held heldcounts = founders::hold_chromosome_counts(g, g.nindivp, g);
  pedigree::read_pedigree_gender(g, g);
  founders::read_segsites_data_from_all_chrom(g, g.nindivp, g);
  const Held heldevaluation = values::hold_evaluation(g, g, g, e);
  const Held heldcrossovers = hold_crossovers(g, g, g);
  // The edits planned and the drive marks, kept from one generation to the next.
  editing::EditState edits;
  const Held heldediting = editing::hold_editing(g, g, g, edits, window);

  print_out_selection_details(g, g);
  genedrop::read_recomb_location_max(g, g);
  // Every individual before the window as the tables hold it, read once; each parent's map
  // length is the chromosome's without the recombination trait, else the parent's own.
  const core::IdRange before = core::generation_ids(g, core::GenRange{1, window.first - 1});
  values::read_true_values(g, g, before);
  // What the cycles' data files would read back from the tables is in memory from here on.
  sel.nindivfromtables = before.empty() ? 0 : before.last;
  if (!g.recombselonoff)
    std::fill(g.recombperindperchr.span().begin(), g.recombperindperchr.span().end(), g.morgans);
  std::uintmax_t pedigreeend = core::offset_after_rows(pedigree::kPedigreeFile, 0, 1 + before.size(),
                                                        core::kMeasuredWidth, -1,
                                                        "the rows of the generations before the window");

  // A pedigree the user supplies for a generation of the window is read before the cycle folder
  // that holds it is made afresh.
  std::optional<pedigree::ExternalPedigree> external;
  if (window.contains(g.importextpedforthisgen) && pedigree::imports_generation(g, g.importextpedforthisgen))
    external = pedigree::read_external_pedigree(g, g, g.importextpedforthisgen);

  SelectionDrop drop(g, g);
  CycleFiles files(stores.recentchipphase, stores.chipspool);
  evaluation::AccuracyFile accuracy;
  std::int64_t lastgen = window.first - 1;
  values::CountFileMark counts;
  for (std::int64_t gen = window.first; gen <= window.last; ++gen) {
    const std::int64_t s = gen - g.ngen;
    evaluation::compute_descript_variables_for_selection(g, g, sel, s, gen);
    // Each generation plans its gene edits afresh.
    if (g.geneditonoff) edits.clearplan();
    const Held heldgeneration = hold_selection_generation(g, g, g, e, sel, gen);
    // The user's pedigree of this generation is taken before the traits are evaluated; its parents
    // enter the pedigree rows with the generation's other rows, once the plan is complete (the
    // evaluation reads no row of this generation).
    const bool imported = external && external->gen == gen;
    pedigree::ParentPlan plan;
    if (imported) plan = pedigree::import_external_pedigree(g, *external);
    std::optional<ChipPass> chippass;
    for (std::int64_t t = 1; t <= g.ntraits; ++t)
      evaluate_trait(g, g, g, run.rng, sel, files, accuracy, s, gen, t, chippass);
    evaluation::compute_selection_index(g, g, sel, accuracy, s, gen);
    if (pedigree::stops_before_generation(g, gen)) {
      // Stage 1 of an import: the candidates are evaluated; the user now writes the pedigree of gen.
      pedigree::say_import_instructions();
      break;
    }
    if (imported) {
      // The user's file stays in the cycle folder made afresh for the evaluation.
      fsx::write_file_atomic(external->file, external->text);
      say("");
    } else {
      plan = select_parents(g, g, g, sel, run.rng, gen);
      if (g.geneditonoff) editing::edit_genome(g, g, edits, sel, s, gen, editing::runge(g, g, s, gen));
    }

    const core::IdRange ids = core::generation_ids(g, gen);
    // A doubled haploid's two haplotypes are copies of one gamete of its sire: whoever chose its
    // parents, its dam is its sire.
    if (pedigree::doubled_haploid_generation(g, gen)) plan.dams_from_sires();
    // Whoever chose them, the parents are individuals of earlier generations, each with its own map
    // length.
    plan.check_parents(false);
    plan.set_lengths(g.recombperindperchr.span(), g.recombperindperchr.lo());
    // The edits as last planned: a generation whose parents the user supplies keeps those of the
    // generation before.
    editing::plan_edits(g, edits, plan);
    pedigreeend = pedigree::write_pedigree_generation(g, plan, pedigreeend);
    for (std::int64_t id = ids.first; id <= ids.last; ++id) g.recombcount(id, 1) = g.recombcount(id, 2) = 0;
    perform_gene_drop_selection(g, g, g, run.rng, run.globalgenome.tmpgenome, stores, edits, drop, plan);
    true_values(g, g, g, e, run.rng, gen, ids, counts);
    sel.nindivfromtables = ids.last;
    if (g.averagecoancestry == AverageCoancestry::Yes) mating::compute_coancestry(g, g, g, sel, s, gen);
    files.release_chip_rows(g, s);

    if (gen == window.last) {
      // The window's last generation is summarised as the candidates of the cycle after it.
      sel.starttestindiv = ids.first;
      sel.endtestindiv = ids.last;
      sel.ntestindiv = ids.size();
      // No estimates exist for the window's last generation: its extra accuracy line says 0.
      if (g.selectionvalues == SelectionValues::EstimatedValues) {
        sel.estimatedbvtrait.assign(1, sel.ntestindiv, 1, g.ntraits, 0.0);
        sel.estimatedbvrecomb.assign(1, sel.ntestindiv, 0.0);
      }
      std::string line = "  Last Generation";
      fmt::put_i(line, gen, 4);
      say_exact(line);
      for (std::int64_t t = 1; t <= g.ntraits; ++t) evaluation::compute_bv_accuracy_and_moments(g, g, sel, accuracy, s + 1, t);
    }
    say("");
    lastgen = gen;
  }
  accuracy.close();
  genedrop::write_recomb_location_max(g, g);
  if (g.genedriveonoff) editing::write_gene_drive_information(g, edits, lastgen);
}

}  // namespace vx::selection
