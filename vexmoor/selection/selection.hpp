// The selection generations ngen+1..ngen+ngensel, or those of them in the run's window.
//
// Selection generation g runs cycle s = g - ngen: its candidates are generation g-1. Each
// generation, in this order: the cycle's training and testing sets; per trait its cycle files and
// criterion (true breeding values or phenotypes of the candidates) with its accuracy line; the
// selection index; the parents by truncation on the index; the generation's pedigree rows; the
// gene drop, chromosome by chromosome, each parent's gametes with the parent's own map length;
// and the generation's QTN genotypes, true values, variances and phenotypes. The last generation
// of the window adds the accuracy of its own values under cycle s+1.
//
// The single random stream serves each generation in that order: the truncation's permutations,
// the gene drop (chromosomes ascending, ids ascending, the sire's gamete before the dam's), the
// residuals of the phenotypes.
//
// True values are kept in memory for every individual of the run, each rounded as the true-value
// table writes it, so candidates are ranked and summarised on the table's values whether the window
// began with the burn-in or continues an earlier run; a continued window reads the tables once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vexmoor/core/chromosome.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/chips/stores.hpp"
#include "vexmoor/editing/editstate.hpp"
#include "vexmoor/genedrop/genedrop.hpp"
#include "vexmoor/pedigree/parentplan.hpp"

namespace vx::selection {

// Stops a run whose window reaches the selection generations with a selection method or feature
// that this build cannot run yet, naming the key; the main sequence asks before it makes anything.
// The user's pedigree of a selection generation that the window imports is read and checked whole,
// and so are the training ids and edit flags the cycles will read. (An import comes only in a
// continued window, which keeps the selection folders.)
void check_selection_setup(const core::Settings& g, const core::Population& pop);

// The phase; the main sequence calls it after the burn-in values, when the window reaches the
// selection generations.
void drop_haplo_selection(core::Run& run, chips::ChipStores& stores);

// The screen report of what selection is based on.
void print_out_selection_details(const core::Settings& g, const core::GenomeLayout& layout);

// What the gene drop of the selection generations keeps from one generation to the next: each
// chromosome's recombination map, and where its tracking file and the shared count file end, so
// that every generation appends its lines without counting the earlier ones again.
class SelectionDrop {
 public:
  SelectionDrop(const core::Settings& g, const core::GenomeLayout& layout);
  core::Chromosome& chromosome(std::int64_t chrom) { return chromosomes_[static_cast<std::size_t>(chrom - 1)]; }
  genedrop::GeneDropWork& work(std::int64_t chrom) { return *works_[static_cast<std::size_t>(chrom - 1)]; }

 private:
  std::vector<core::Chromosome> chromosomes_;
  std::vector<std::unique_ptr<genedrop::GeneDropWork>> works_;
};

// The gene drop of the offspring of `plan` (a selection generation, its parents checked where the
// plan was made) on every chromosome, with each chromosome's chip, QTN and sequence files of the
// generation. Each parent's gametes take the map length the plan gives it; a doubled haploid draws
// its sire's gamete only. The individuals' crossover counts must start at 0.
void perform_gene_drop_selection(const core::Settings& g, core::GenomeLayout& layout, core::Population& pop,
                                 core::Ran1& rng, Array3<std::int64_t>& genome, chips::ChipStores& stores,
                                 editing::EditState& edits, SelectionDrop& drop, const pedigree::ParentPlan& plan);

}  // namespace vx::selection
