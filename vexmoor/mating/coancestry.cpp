// The average coancestry of a selection cycle's candidates, before selection (equal contributions)
// and after it (their contributions to the next generation), from the relationship matrix of the
// candidates against the frequencies of cycle 1; and, in the run's last generation, of that
// generation itself.
#include <string>
#include <vector>

#include "common/continuefile.hpp"
#include "common/relmatrix.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/mating/mating.hpp"

namespace vx::mating {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view coancestryheader =
    "Generation      SelectionCycle     BeforeSelection      AfterSelection";

// The missing-value code written where a value cannot be formed.
constexpr double missing = -99.0;

}  // namespace

// Each row is folded into both sums and then dropped. For rows (1, 0.2) and (0.2, 1) the equal
// form is 2.4 / 4 = 0.6, and x = (0.75, 0.25) gives 0.8 * 0.75 + 0.4 * 0.25 = 0.7. n must be
// positive, and a non-empty x must hold n entries.
CoancestryForms coancestry_forms(const fs::path& matrix, std::int64_t firstid, std::int64_t n,
                                const std::vector<double>& x) {
  CoancestryForms f;
  RelMatrixReader in(matrix, n);
  std::vector<double> row(static_cast<std::size_t>(n));
  std::string label;
  const double w = 1.0 / static_cast<double>(n);
  for (std::int64_t i = 0; i < n; ++i) {
    in.next(label, row);
    // Position alone ties a row to its entry in x, so a record out of order would be weighted with
    // another candidate's contribution.
    if (label != std::to_string(firstid + i))
      fail_at(matrix.string(), in.line_no(),
              "the record of " + quoted_value(label) + " where candidate " + std::to_string(firstid + i) + " was expected");
    double equal = 0.0, given = 0.0;
    for (std::size_t j = 0; j < row.size(); ++j) {
      equal += row[j] * w;
      if (!x.empty()) given += row[j] * x[j];
    }
    f.equal += equal * w;
    if (!x.empty()) f.given += given * x[static_cast<std::size_t>(i)];
  }
  in.finish();
  return f;
}

void compute_coancestry(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop,
                        core::GlobalSelection& sel, std::int64_t selectioncycle, std::int64_t currentgen,
                        const fs::path& root) {
  const std::int64_t s = selectioncycle;
  const fs::path folder = core::files::selection_folder(s, root);
  const fs::path table = core::files::datafile("AverageCoancestry.txt", root);

  // The header and the rows of cycles 1..s-1 are kept; whatever followed them is dropped.
  std::optional<std::uintmax_t> keep;
  // The first cycle leaves `keep` empty, which starts the table anew with its header.
  if (currentgen != g.ngen + 1)
    keep = core::offset_after_rows(table, 0, s, core::kMeasuredWidth, -1, "the header and the rows of cycles 1.." + std::to_string(s - 1));

  // With optimal contributions on, optimal_contribution_parents writes this same genotype file
  // itself.
  if (g.selectionvalues == core::SelectionValues::TrueValues && !g.optcontribselonoff)
    write_testing_qtn_genotypes(g, layout, pop, s, currentgen - 1, sel.starttestindiv, root);
  // The matrix is built again even after optimal contributions, because that run used "Off", the
  // cycle's own frequencies, and its figures would not compare across cycles.
  write_ostrel_spec(g, layout, s, "On", "", root);
  run_ostrel(s, root);

  const std::int64_t first = sel.starttestindiv, last = sel.endtestindiv;
  const std::int64_t n = last - first + 1;
  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  double total = 0.0;
  // Relies on the offspring's ids following directly on the last candidate's.
  const std::int64_t offspringend = last + pop.nindivinthisgen(currentgen);
  for (std::int64_t id = last + 1; id <= offspringend; ++id)
    for (const std::int64_t parent : {pop.ped(id).newsire, pop.ped(id).newdam})
      if (parent >= first && parent <= last) {
        // Counts parentages, so one used as both sire and dam of an offspring counts twice;
        // parents outside the window count nowhere. With candidates 101..104 and offspring of 101
        // x 103 and 101 x 104, the counts 2, 0, 1, 1 become 0.5, 0, 0.25, 0.25.
        x[static_cast<std::size_t>(parent - first)] += 1.0;
        total += 1.0;
      }
  if (total > 0.0)
    for (double& v : x) v /= total;
  const CoancestryForms forms = coancestry_forms(folder / matrixfile, first, n, total > 0.0 ? x : std::vector<double>{});
  double after = forms.given;
  if (total == 0.0) {
    say("WARNING: no individual of generation " + std::to_string(currentgen) + " descends from the candidates of "
        "selection cycle " + std::to_string(s) + "; their coancestry after selection is written as -99");
    after = missing;
  }

  TextOut out = continue_file(table, keep, TextOut::Mode::Atomic);
  if (!keep) out.a(coancestryheader).nl();
  // The row belongs to the candidates, who were born one generation earlier, from cycle s-1; in
  // cycle 1 no selection precedes them, hence the dash.
  out.i(currentgen - 1, 10);
  if (s == 1)
    out.a("-", 20);
  else
    out.i(s - 1, 20);
  out.f(forms.equal, 20, 10).f(after, 20, 10).nl();

  // The window moves in the shared `sel`, so the caller sees it too. From 101..200, with 50
  // offspring, it becomes 201..250; this holds only if the window spanned the whole previous
  // generation.
  if (currentgen == g.ngen + g.ngensel) {
    // The run's last generation, against the same base frequencies.
    sel.starttestindiv += pop.nindivinthisgen(currentgen - 1);
    sel.endtestindiv += pop.nindivinthisgen(currentgen);
    if (g.selectionvalues != core::SelectionValues::EstimatedValues) {
      write_testing_qtn_genotypes(g, layout, pop, s, currentgen, sel.starttestindiv, root);
      write_ostrel_spec(g, layout, s, "On", "TmpQtnGenotypeLastGeneration.txt", root);
    } else {
      // A name of its own keeps the cycle's test genotypes from being overwritten.
      const std::string name = "TmpChip" + std::to_string(g.tmpchip) + "GenotypeLastGeneration.txt";
      SelChipFiles files(root);
      files.genotypetest.emplace(folder / name, TextOut::Mode::Atomic);
      open_phase_files(g, files, currentgen);
      // Needs the window already moved, since only ids inside it get test rows.
      determine_sel_tmp_chips(g, layout, sel, files, currentgen, "Test_", sel.starttestindiv, sel.endtestindiv);
      close_phase_files(files, currentgen);
      // Closed before Ostrel starts, which reads this file.
      files.genotypetest->close();
      write_ostrel_spec(g, layout, s, "On", name, root);
    }
    // Replaces the candidates' matrix, whose forms have been taken by now.
    run_ostrel(s, root);
    const std::int64_t nlast = sel.endtestindiv - sel.starttestindiv + 1;
    // This generation has no offspring to weight it, so only the equal form is taken.
    const CoancestryForms lastforms = coancestry_forms(folder / matrixfile, sel.starttestindiv, nlast, {});
    out.i(currentgen, 10).i(s, 20).f(lastforms.equal, 20, 10).a("-", 10).nl();
  }
  out.close();
}

}  // namespace vx::mating
