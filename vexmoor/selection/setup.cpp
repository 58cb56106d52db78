// What the selection phase checks and reports before its first generation.
#include <optional>
#include <string>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/editing/editing.hpp"
#include "vexmoor/evaluation/evaluation.hpp"
#include "vexmoor/pedigree/externalpedigree.hpp"
#include "vexmoor/selection/selection.hpp"

namespace vx::selection {

using core::QtnOnSelectionChip;
using core::SelectionMethod;
using core::SelectionValues;

void check_selection_setup(const core::Settings& g, const core::Population& pop) {
  const core::GenRange window = core::selection_window(g);
  // The user's pedigree of a selection generation is checked whole before anything changes.
  if (window.contains(g.importextpedforthisgen) && pedigree::imports_generation(g, g.importextpedforthisgen))
    pedigree::read_external_pedigree(g, pop, g.importextpedforthisgen, false);
  if (!window.empty()) editing::check_edit_counts(g);
  // Files read only in the cycles, opened now: a missing one would otherwise stop the run after
  // its burn-in, without the burn-in's whole-run outputs.
  // Their contents are read as the cycles will read them: the first cycle's candidates bound the
  // training ids, and the edit list holds one flag per QTN (with de-novo mutations, which only the
  // founders decide, a count within what they may keep; the cycle checks the count exactly).
  if (g.selphenstrat == 6) {
    check_readable(evaluation::kTrainIndivFile, "SelectionPhenotypingStrategy SpecifiedIndiv in VexmoorSpec.txt");
    if (!window.empty()) evaluation::read_train_indiv(evaluation::kTrainIndivFile, pop.cumindivnbtogen(window.first - 1));
  }
  // External SNP solutions are read in every cycle: missing or cut, they would stop the run after
  // its burn-in. The loci of the selection chip are known from the settings unless QTN with
  // de-novo mutations (which only the founders decide) are added to it.
  if (!window.empty() && g.selectionvalues == SelectionValues::EstimatedValues &&
      core::word_is(g.useexternsnpsol, "yes")) {
    const bool appended = g.usesnpchiponoff && g.qtnonselectionchip == QtnOnSelectionChip::Appended;
    std::optional<std::int64_t> loci;
    if (!(appended && g.ndenovomutperchr > 0))
      loci = g.nchrom * (g.usesnpchiponoff ? g.nsnpperchipperchrom(g.tmpchip) : 1) + (appended ? g.nqtn : 0);
    evaluation::check_external_solutions(g, loci);
  }
  if (g.geneditonoff && !core::word_is(g.performgeonuserqtnselection, "no")) {
    check_readable(editing::user_qtn_file(), "PerformGEOnUserQtnSelectionYesNo in VexmoorSpec.txt");
    if (!window.empty()) editing::read_user_qtn_flags(g.nqtn, g.nqtn + g.nchrom * g.ndenovomutperchr);
  }
}

void print_out_selection_details(const core::Settings& g, const core::GenomeLayout& layout) {
  std::string line;
  if (g.selectionmethod == SelectionMethod::GenomicOrTrueValues &&
      g.selectionvalues == SelectionValues::EstimatedValues) {
    fmt::put_a(line, "Selection is performed using chip", 35);
    fmt::put_i(line, g.tmpchip, 2);
    say_exact(line);
    line.clear();
    fmt::put_a(line, "with a total of", 17);
    fmt::put_i(line, layout.nsnp, 10);
    if (g.usesnpchiponoff && g.qtnonselectionchip == QtnOnSelectionChip::Appended) {
      line += " SNP and";
      fmt::put_i(line, layout.ntotqtn, 10);
      line += " QTN";
    } else {
      line += " SNP";
    }
    say_exact(line);
    say("");
  } else if (g.selectionmethod == SelectionMethod::GenomicOrTrueValues) {
    if (g.recombselonoff)
      fmt::put_a(line, " Selection is performed using an index integrating TBV and TBVRecombZ", 69);
    else
      fmt::put_a(line, " Selection is performed using TBV", 34);
    say_exact(line);
    say("");
  } else if (g.selectionmethod == SelectionMethod::Phenotypes) {
    say("Selection is performed using phenotypic values");
  }
}

}  // namespace vx::selection
