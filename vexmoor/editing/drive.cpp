// The selection phase's editing state, the gene-drive marks that a gamete passes on, and the
// gene-drive presence report.
#include <algorithm>
#include <cassert>
#include <vector>
#include <string>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/editing/editing.hpp"

namespace vx::editing {

namespace fs = std::filesystem;

fs::path presence_file() { return core::files::datafile(core::files::genedrivepresence); }

Held hold_editing(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop,
                  EditState& state, core::GenRange window) {
  state.sizeplan(g.nindedited, g.ngeneditsperind);
  if (!g.geneditonoff && !g.genedriveonoff) return Held([] {});
  if (g.geneditonoff && core::word_is(g.edittopbot, "bottom"))
    say("NOTE: EditTopOrBottom has no effect: the parents edited are the first that truncation picks");
  sort_qtn_for_genome_edit(g, layout, state);
  if (g.genedriveonoff) {
    // Marks stand only at QTN edited with a drive: at most the edits of the window's generations,
    // and those an earlier run's report names (which widen the rows as they come).
    const core::GenRange sel = core::selection_window(g);
    const std::int64_t edits =
        g.geneditonoff && !sel.empty() ? g.nindedited * g.ngeneditsperind * (sel.last - sel.first + 1) : 0;
    state.genedriveqtnpresence.assign(pop.cumindivnbtogen(g.ngen + g.ngensel), layout.ntotqtn, edits);
    // The marks of the individuals before the window come from the run that made them. A run's
    // own report marks individuals of selection generations only, but a merged data set's marks its
    // merged individuals, which a run continues from generation 2 on: the report is read whenever
    // individuals precede the window, and missed only when selection generations do. Only those
    // before this run's own first generation: the ones it simulates again get their marks anew.
    const std::int64_t before = pop.cumindivnbtogen(std::min(window.first, g.specstartgen) - 1);
    const bool read = before > 0 && read_gene_drive_information(state.genedriveqtnpresence, presence_file(), before);
    if (window.first > g.ngen + 1 && !read)
      say("NOTE: no " + presence_file().string() +
          " of an earlier run: the generations before this window carry no gene-drive marks");
  }
  return Held([&state] {
    state.genedriveqtnpresence.clear();
    for (auto* a :
         {&state.qtnidsortedbyabsval, &state.qtnidsortedbyabsvalchrom, &state.qtnidsortedbyabsvalrecodedid, &state.qtnforgeneditposneg})
      a->clear();
  });
}

void write_gene_drive_information(const core::Population& pop, const EditState& state, std::int64_t lastgen) {
  const DriveMarks& marks = state.genedriveqtnpresence;
  const std::int64_t n = std::min(pop.cumindivnbtogen(lastgen), marks.nindiv());
  TextOut out(presence_file(), TextOut::Mode::Atomic);
  out.a("    IndividualID        QtnWithGeneDrive        PhaseWithGeneDrive", 70).nl();
  const std::int64_t nranked = state.qtnidsortedbyabsvalrecodedid.allocated() ? state.qtnidsortedbyabsvalrecodedid.hi() : 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    if (!marks.any(i)) continue;
    for (std::int64_t q = 1; q <= nranked; ++q) {
      const std::int64_t j = state.qtnidsortedbyabsvalrecodedid(q);
      if (!marks.covers(i, j)) continue;
      for (const std::int64_t h : {1, 2})
        if (marks.get(i, j, h)) out.i(pop.ped(i).newid, 10).i(state.qtnidsortedbyabsval(q), 10).i(h, 10).i(j, 10).nl();
    }
  }
  out.close();
}

bool read_gene_drive_information(DriveMarks& marks, const fs::path& path, std::int64_t lastid) {
  if (!fs::exists(path)) return false;
  LineReader in(path);
  if (!in.next()) fail(path.string() + ": the file is empty, its header line is missing");
  while (in.next()) {
    Fields f(in);
    if (f.at_end()) continue;
    const std::int64_t id = f.i64("individual id");
    f.i64("site of the QTN");
    const std::int64_t h = f.i64("haplotype");
    if (f.at_end())
      fail_at(path.string(), in.line_no(), "the record has no global QTN id (fourth field): the marks cannot be placed");
    const std::int64_t q = f.i64("global QTN id");
    if (id > lastid) continue;
    if (id < 1 || !marks.covers(id, q) || (h != 1 && h != 2))
      fail_at(path.string(), in.line_no(), "individual " + std::to_string(id) + ", QTN " + std::to_string(q) +
                                               " and haplotype " + std::to_string(h) + " name no mark of this run");
    marks.set(id, q, h, true);
  }
  return true;
}

void define_gene_drive_inheritance(DriveMarks& flags, std::int64_t individ, std::int64_t parentgender,
                                std::int64_t parent, std::int64_t currchrom,
                                std::span<const std::int64_t> recomblocation, std::int64_t firstpos) {
  if (parentgender != 1 && parentgender != 2) return;
  if (individ < 1 || individ > flags.nindiv()) return;
  assert(flags.placed());
  const auto ncross = static_cast<std::size_t>(
      std::find(recomblocation.begin(), recomblocation.end(), std::int64_t{-99}) - recomblocation.begin());
  const auto crossovers = recomblocation.first(ncross);
  // The marks walked are the individual's and its parent's, not every QTN: carriers are few or their
  // marks are few.
  std::vector<std::int64_t> stale;
  flags.for_each(individ, [&](std::int64_t q, std::int64_t h) {
    if (h == parentgender && flags.where(q).chrom == currchrom) stale.push_back(q);
  });
  for (const std::int64_t q : stale) flags.set(individ, q, parentgender, false);
  // An unknown parent carries no drive allele.
  if (parent < 1 || parent > flags.nindiv()) return;
  flags.for_each(parent, [&](std::int64_t q, std::int64_t h) {
    const auto& at = flags.where(q);
    if (at.chrom != currchrom) return;
    // A QTN on a crossover site still comes from the haplotype before the crossover.
    const auto m = std::lower_bound(crossovers.begin(), crossovers.end(), at.site) - crossovers.begin();
    if (h == (m % 2 == 0 ? firstpos : 3 - firstpos)) flags.set(individ, q, parentgender, true);
  });
}

}  // namespace vx::editing
