/*
 * Works out which QTN are fixed in one generation and appends the answer to a running table. The
 * QTN model picks the genotype table, the generation's slice of rows is summed per QTN, and each
 * sum becomes a 0 or 1. Both tables have rows of fixed width, so earlier generations are skipped
 * by byte offset, and generations must be added in order.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/continuefile.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/output/rows.hpp"

namespace vx::output {

namespace fs = std::filesystem;

// Every model number other than 1 and 3 falls to the restricted table.
fs::path fixed_qtn_source(std::int64_t qtnmodel, const fs::path& root) {
  return (qtnmodel == 1 || qtnmodel == 3) ? core::files::unrestricted_qtn_genotypes_file(root)
                                          : core::files::restricted_qtn_genotypes_file(root);
}

void write_fixed_qtn(const core::Settings& settings, const core::GenomeLayout& layout, const core::Population& population,
                   std::int64_t currentgen) {
  write_fixed_qtn_rows(fixed_qtn_source(settings.qtnmodel), core::files::datafile(core::files::fixedqtn), layout.ntotqtn,
                    core::generation_ids(population, currentgen), currentgen);
}

void write_fixed_qtn_rows(const fs::path& source, const fs::path& target, std::int64_t nqtn, core::IdRange ids,
                       std::int64_t currentgen) {
  const std::int64_t nind = ids.size();
  // Ids run on from 1 across generations, so this is both the number of rows to skip and the id on
  // the last of them: ids 101..150 give 100.
  const std::int64_t before = ids.first - 1;

  // The generation's rows of the genotype table follow those of all earlier generations.
  const std::uintmax_t start =
      offset_after_rows(source, 0, before, static_cast<std::uintmax_t>(21 + 2 * nqtn), before,
                        "the rows of the individuals of generations 1.." + std::to_string(currentgen - 1));
  std::ifstream in(source, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start));
  // Summed over the generation's individuals, a QTN's codes are 0 or twice the number of
  // individuals exactly when every individual is homozygous for the same allele.
  std::vector<std::int64_t> tmpsum(static_cast<std::size_t>(nqtn), 0);
  // Reused for each row; its size tells the parser how many codes to expect.
  std::vector<std::int8_t> codes(static_cast<std::size_t>(nqtn));
  std::string line;
  const std::string file = source.string();
  for (std::int64_t i = 1; i <= nind; ++i) {
    if (!std::getline(in, line))
      fail(file + ": the file ends before the row of individual " + std::to_string(before + i));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    parse_code_row(line, codes, 2, file, before + i);
    for (std::size_t q = 0; q < codes.size(); ++q) tmpsum[q] += codes[q];
  }

  std::optional<std::uintmax_t> keep;
  // Generation 1 keeps nothing and so gets a new header. Generation 3 with 5 QTN keeps the header
  // and 10 rows of 61 bytes: three 20-column fields and a line feed.
  if (currentgen > 1)
    keep = offset_after_rows(target, 1, (currentgen - 1) * nqtn, 61, currentgen - 1,
                             "the rows of generations 1.." + std::to_string(currentgen - 1));
  // Opened only after all source rows have parsed, so a short or malformed table stops the run
  // before the target is opened.
  TextOut out = continue_file(target, keep, TextOut::Mode::Atomic);
  if (!keep) out.a("          Generation         GlobalQtnId         FixedYes0No1").nl();
  for (std::int64_t q = 1; q <= nqtn; ++q) {
    // With 4 individuals, sums 0 and 8 give 0 and a sum of 3 gives 1.
    const std::int64_t s = tmpsum[static_cast<std::size_t>(q - 1)];
    out.i(currentgen, 20).i(q, 20).i((s == 0 || s == 2 * nind) ? 0 : 1, 20).nl();
  }
  out.close();
}

}  // namespace vx::output
