// The true QTN genotypes of one generation, copied from the whole-run QTN genotype table into a
// selection cycle's folder.

#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/mating/mating.hpp"

namespace vx::mating {

void write_testing_qtn_genotypes(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop,
                                 std::int64_t selectioncycle, std::int64_t testgen, std::int64_t tmpstarttestindiv,
                                 const std::filesystem::path& root) {
  const std::filesystem::path table = (g.qtnmodel == 1 || g.qtnmodel == 3)
                                          ? core::files::unrestricted_qtn_genotypes_file(root)
                                          : core::files::restricted_qtn_genotypes_file(root);
  const std::string name =
      testgen == g.ngen + selectioncycle ? "TmpQtnGenotypeLastGeneration.txt" : "TmpQtnGenotypeTest.txt";
  const std::int64_t nind = pop.nindivinthisgen(testgen);
  const std::int64_t before = tmpstarttestindiv - 1;
  const std::int64_t last = before + nind;

  // Line n of the table is individual n, and every line has the same width: the generation's
  // lines are found from that width, not by reading every earlier individual's line.
  const auto rowbytes = static_cast<std::uintmax_t>(21 + 2 * layout.ntotqtn);
  const std::uintmax_t start =
      core::offset_after_rows(table, 0, before, rowbytes, before, "the lines of individuals 1.." + std::to_string(before));
  LineReader in(table, start, before);
  // Written beside its name and renamed when whole: a failure leaves no file for the
  // relationship-matrix program to take.
  TextOut out(core::files::selection_folder(selectioncycle, root) / name, TextOut::Mode::Atomic);
  std::vector<std::int8_t> genos(static_cast<std::size_t>(layout.ntotqtn));
  for (std::int64_t id = tmpstarttestindiv; id <= last; ++id) {
    if (!in.next())
      fail_at(table.string(), id,
              "the table ends before the line of individual " + std::to_string(id) + "; generation " +
                  std::to_string(testgen) + " ends at individual " + std::to_string(last));
    core::parse_code_row(in.line(), genos, 2, table.string(), in.line_no());
    // The table and the copy share one row layout, so the line is copied as it stands.
    out.a(in.line()).nl();
  }
  out.close();
}

}  // namespace vx::mating
