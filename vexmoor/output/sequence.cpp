#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/binrec.hpp"
#include "common/continuefile.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/output/rows.hpp"

namespace vx::output {

namespace fs = std::filesystem;

namespace {

const fs::path datafolder = core::files::simulateddata;

// Opens the whole-genome sequence file: a window starting at generation 1 writes its count line
// anew (beside the file, under its name only once it is whole); a later window keeps the count line and the rows of the earlier generations, which must
// have been written for the same number of sites.
TextOut open_sequence_output(const fs::path& file, std::int64_t firsttmpgen, std::int64_t kept_rows,
                             std::int64_t totalsites, std::int64_t lastid) {
  if (firsttmpgen <= 1 || kept_rows == 0) {
    TextOut out = continue_file(file, std::nullopt, TextOut::Mode::Atomic);
    out.i(totalsites, 50).nl();
    return out;
  }
  const std::string what = "the rows of generations 1.." + std::to_string(firsttmpgen - 1);
  if (fs::exists(file)) {
    LineReader in(file);
    next_row(in, "its count line");
    Fields f(in);
    const std::int64_t n = f.i64("number of sites");
    if (n != totalsites)
      in.fail("the rows hold " + std::to_string(n) + " sites, but the genome of this run has " +
              std::to_string(totalsites));
  }
  return continue_file(
      file, offset_after_rows(file, 1, kept_rows, static_cast<std::uintmax_t>(21 + 2 * totalsites), lastid, what));
}

// Reads the next haplotype record of a sequence phase file: the id, then one code per site.
void read_haplotype(BinIn& in, std::vector<std::int64_t>& buf, std::int8_t* out, std::int64_t i) {
  const std::size_t n = buf.size();
  const std::size_t bytes = in.begin();
  if (bytes != 8 * (n + 1))
    fail(in.path().string() + ": the record of a haplotype of individual " + std::to_string(i) +
         " of the generation holds " + std::to_string(bytes) + " bytes, not " + std::to_string(8 * (n + 1)) +
         " (an id and " + std::to_string(n) + " sites)");
  std::int64_t id = 0;
  in.get(&id, sizeof id);
  in.get(std::span(buf));
  in.end();
  for (std::size_t k = 0; k < n; ++k) {
    if (buf[k] != 0 && buf[k] != 1)
      fail(in.path().string() + ": individual " + std::to_string(id) + " has allele code " + std::to_string(buf[k]) +
           " at site " + std::to_string(k + 1));
    out[k] = static_cast<std::int8_t>(buf[k]);
  }
}

}  // namespace

void write_sequence_map(const fs::path& root, const std::vector<std::int64_t>& included) {
  TextOut out(root / datafolder / kSequenceMap, TextOut::Mode::Atomic);
  for (std::int64_t c = 1; c <= static_cast<std::int64_t>(included.size()); ++c) {
    const std::int64_t n = included[static_cast<std::size_t>(c - 1)];
    if (n <= 0) continue;
    LineReader in(root / core::files::chromosome_file(c, core::files::physicalmapincluded));
    for (std::int64_t j = 1; j <= n; ++j) {
      next_row(in, "the row of included site " + std::to_string(j));
      Fields f(in);
      const std::int64_t id = f.i64("site index");
      f.i64("site slot");
      const double pos = f.f64("map position");
      out.ld().ldi(c).ldi(id).f(pos, 20, 10).nl();
    }
  }
  out.close();
}

void write_out_sequence(const core::Settings& g, core::GenomeLayout& layout, const core::Population& pop,
                        std::int64_t firsttmpgen, std::int64_t lasttmpgen) {
  check_output_window(pop, firsttmpgen, lasttmpgen);
  const Held heldcounts = founders::hold_chromosome_counts(g, pop.nindivp, layout);
  founders::read_segsites_data_from_all_chrom(g, pop.nindivp, layout);

  std::int64_t totalsites = 0;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) totalsites += layout.nsegreginclglobal(c);
  const auto sites = static_cast<std::size_t>(totalsites);

  fs::create_directories(datafolder);
  const std::int64_t kept = core::generation_ids(pop, core::GenRange{1, firsttmpgen - 1}).size();
  TextOut phaseout = open_sequence_output(datafolder / kSequencePhase, firsttmpgen, 2 * kept, totalsites, kept);
  TextOut genoout = open_sequence_output(datafolder / kSequenceGenotype, firsttmpgen, kept, totalsites, kept);

  // One individual's genome: haplotype 1 in the first half, haplotype 2 in the second.
  std::vector<std::int8_t> workphase(2 * sites);
  std::int8_t* const hap1 = workphase.data();
  std::int8_t* const hap2 = workphase.data() + sites;
  std::vector<std::int64_t> buf;
  CodeRow row(totalsites);
  for (std::int64_t gen = firsttmpgen; gen <= lasttmpgen; ++gen) {
    const core::IdRange ids = core::generation_ids(pop, gen);
    const std::int64_t nind = ids.size();
    if (nind <= 0) continue;
    // Only this generation's files are open: one per chromosome.
    std::vector<std::unique_ptr<BinIn>> in;
    in.reserve(static_cast<std::size_t>(g.nchrom));
    for (std::int64_t c = 1; c <= g.nchrom; ++c)
      in.push_back(std::make_unique<BinIn>(core::files::sequence_phase_file(c, gen)));
    for (std::int64_t k = 1; k <= nind; ++k) {
      std::size_t stpt = 0;
      for (std::int64_t c = 1; c <= g.nchrom; ++c) {
        BinIn& r = *in[static_cast<std::size_t>(c - 1)];
        buf.resize(static_cast<std::size_t>(layout.nsegreginclglobal(c)));
        if (r.at_end())
          fail(r.path().string() + ": the file ends before the haplotypes of individual " + std::to_string(k) +
               " of the generation");
        read_haplotype(r, buf, hap1 + stpt, k);
        if (r.at_end())
          fail(r.path().string() + ": the file ends before the second haplotype of individual " + std::to_string(k) +
               " of the generation");
        read_haplotype(r, buf, hap2 + stpt, k);
        stpt += buf.size();
      }
      const std::int64_t id = ids.first + k - 1;
      phaseout.a(row.phase(id, hap1)).nl();
      phaseout.a(row.phase(id, hap2)).nl();
      genoout.a(row.genotype(id, hap1, hap2)).nl();
    }
    for (auto& r : in) {
      if (!r->at_end())
        fail(r->path().string() + ": more records than the " + std::to_string(nind) + " individuals of generation " +
             std::to_string(gen) + " have");
    }
  }
  phaseout.close();
  genoout.close();

  // The map of the sites the rows hold, as the founders fixed them for the whole run: a window that
  // ends before the run's last generation leaves a data set of its own, its map included.
  std::vector<std::int64_t> included;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) included.push_back(layout.nsegreginclglobal(c));
  write_sequence_map({}, included);
}

}  // namespace vx::output
