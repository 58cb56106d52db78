#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "common/continuefile.hpp"
#include "common/fdio.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/output/rows.hpp"

namespace vx::output {

static_assert(std::endian::native == std::endian::little, "fields are handled as words, the blank in the low byte");

namespace fs = std::filesystem;

namespace {

const fs::path chipfolder = core::files::datafile(kChipFolder);

// Opens a whole-run file so that it keeps the rows of the generations before the window and the
// rows written next follow them: a window starting at generation 1 (or after generations without
// individuals) starts the file anew, beside it, under its name only once it is whole.
TextOut open_continued(const fs::path& file, std::int64_t firsttmpgen, std::int64_t kept_rows, std::int64_t header_lines,
                       std::uintmax_t rowbytes, std::int64_t lastid, const std::string& what) {
  std::optional<std::uintmax_t> keep;
  if (firsttmpgen > 1 && kept_rows != 0) keep = offset_after_rows(file, header_lines, kept_rows, rowbytes, lastid, what);
  return continue_file(file, keep, TextOut::Mode::Atomic);
}

// The whole-genome phase and genotype files of chip h for the generations of the window.
// `perchrom` holds the chip's SNP on chromosomes 1, 2, ... in turn.
void write_chip_rows(const core::Population& population, std::span<const std::int64_t> perchrom, std::int64_t h,
                     std::int64_t firsttmpgen, std::int64_t lasttmpgen, chips::ChipSpool& spool) {
  const auto nchrom = static_cast<std::int64_t>(perchrom.size());
  const auto snpson = [&](std::int64_t c) { return perchrom[static_cast<std::size_t>(c - 1)]; };
  std::int64_t nh = 0;
  for (std::int64_t c = 1; c <= nchrom; ++c) nh += snpson(c);

  const std::string name = "Chip" + std::to_string(h);
  const fs::path phasefile = chipfolder / (name + "Phase.txt");
  const fs::path genofile = chipfolder / (name + "Genotype.txt");
  const std::int64_t kept = core::generation_ids(population, core::GenRange{1, firsttmpgen - 1}).size();
  const std::string what = "the rows of generations 1.." + std::to_string(firsttmpgen - 1);
  const auto rowbytes = static_cast<std::uintmax_t>(21 + 2 * nh);
  TextOut phaseout = open_continued(phasefile, firsttmpgen, 2 * kept, 0, rowbytes, kept, what);
  TextOut genoout = open_continued(genofile, firsttmpgen, kept, 0, rowbytes, kept, what);

  // The three rows of an individual: the id in 20 columns, then the fields of every chromosome;
  // the two phase rows side by side, the genotype row from them. The rows of up to a mebibyte of
  // individuals are formed one after another in buffers kept for the whole file (their line feeds
  // set once) and handed to the writers as they stand, which send such pieces to the files from
  // there.
  const auto width = static_cast<std::size_t>(20 + 2 * nh);
  const std::size_t batch = std::max<std::size_t>(1, (std::size_t{1} << 20) / (2 * (width + 1)));
  std::string phase(batch * 2 * (width + 1), '\n'), genotype(batch * (width + 1), '\n');
  std::size_t held = 0;  // individuals in the buffers
  const auto hand_over = [&] {
    genoout.lines(std::string_view(genotype.data(), held * (width + 1)), static_cast<std::int64_t>(held));
    phaseout.lines(std::string_view(phase.data(), held * 2 * (width + 1)), 2 * static_cast<std::int64_t>(held));
    held = 0;
  };
  std::string id, scratch;
  // A chromosome's window of rows set aside: each individual's two haplotypes, `stride` words each.
  struct Window {
    std::size_t stride = 0;
    std::vector<std::uint64_t> words;
  };
  std::vector<Window> bitrows(static_cast<std::size_t>(std::max<std::int64_t>(nchrom, 0)));
  for (std::int64_t gen = firsttmpgen; gen <= lasttmpgen; ++gen) {
    const core::IdRange ids = core::generation_ids(population, gen);
    const std::int64_t nind = ids.size();
    if (nind <= 0) continue;
    // The generation's individuals in turn, each chromosome's two fields put by
    // fields(i, c, n, first haplotype's, second haplotype's, genotype's); with `sums`, the genotype
    // row is then formed from the two phase rows, else `fields` puts the genotype's fields too.
    const auto individuals = [&](bool sums, auto&& fields) {
      for (std::int64_t i = 1; i <= nind; ++i) {
        const std::int64_t individ = ids.first + i - 1;
        id.clear();
        if (!fmt::put_i(id, individ, 20)) fail("individual id " + std::to_string(individ) + " does not fit 20 columns");
        char* const hap1 = phase.data() + held * 2 * (width + 1);
        char* const hap2 = hap1 + width + 1;
        char* const geno = genotype.data() + held * (width + 1);
        for (char* row : {hap1, hap2, geno}) std::memcpy(row, id.data(), 20);
        std::size_t at = 20;
        for (std::int64_t c = 1; c <= nchrom; ++c) {
          const auto n = static_cast<std::size_t>(snpson(c));
          fields(i, c, n, hap1 + at, hap2 + at, geno + at);
          at += 2 * n;
        }
        if (sums) core::add_code_text(hap1 + 20, hap2 + 20, static_cast<std::size_t>(2 * nh), geno + 20);
        if (++held == batch) hand_over();
      }
      hand_over();
    };
    const auto phasename = [&](std::int64_t c) {
      return core::files::chromosome_file(c, chips::set_files(chips::SiteSet::Chip, h, gen).phase);
    };

    // The rows as the gene drop set them aside, when every chromosome's are there, of this
    // generation's shape, and every phase file is still the one they were written to; read in
    // windows of individuals whose rows of every chromosome take about a mebibyte.
    bool frombits = true;
    std::size_t perindividual = 0;
    for (std::int64_t c = 1; c <= nchrom && frombits; ++c) {
      const auto shape = spool.find(h, c, gen, phasename(c));
      frombits = shape && shape->holds(ids.first, ids.last, static_cast<std::size_t>(snpson(c)));
      if (frombits) {
        bitrows[static_cast<std::size_t>(c - 1)].stride = shape->stride;
        perindividual += 2 * shape->stride * sizeof(std::uint64_t);
      }
    }
    if (frombits) {
      const std::int64_t window =
          std::clamp<std::int64_t>(static_cast<std::int64_t>((std::size_t{1} << 20) / std::max<std::size_t>(perindividual, 1)), 1, nind);
      std::int64_t start = 0, end = 0;  // rows start..end-1 (from 0) are held
      individuals(false, [&](std::int64_t i, std::int64_t c, std::size_t n, char* first, char* second, char* geno) {
        if (c == 1 && i > end) {
          start = i - 1;
          end = std::min(start + window, nind);
          for (std::int64_t k = 1; k <= nchrom; ++k) {
            Window& w = bitrows[static_cast<std::size_t>(k - 1)];
            w.words.resize(2 * static_cast<std::size_t>(window) * w.stride);
            if (!spool.read(h, k, gen, start, end - start, w.words.data()))
              fail("cannot read back the rows of chip " + std::to_string(h) + ", chromosome " + std::to_string(k) +
                   ", generation " + std::to_string(gen) + " set aside for the whole-run files");
          }
        }
        const Window& w = bitrows[static_cast<std::size_t>(c - 1)];
        const auto r = static_cast<std::size_t>(i - 1 - start);
        const std::uint64_t* sire = w.words.data() + 2 * r * w.stride;
        const std::uint64_t* dam = sire + w.stride;
        core::put_allele_fields(sire, n, first);
        core::put_allele_fields(dam, n, second);
        core::put_genotype_fields(sire, dam, n, geno);
      });
      continue;
    }

    // Only this generation's files are open: one per chromosome.
    std::vector<std::unique_ptr<LineReader>> in;
    std::vector<std::string> names;
    in.reserve(static_cast<std::size_t>(nchrom));
    for (std::int64_t c = 1; c <= nchrom; ++c) {
      in.push_back(std::make_unique<LineReader>(phasename(c)));
      names.push_back(in.back()->path().string());
    }
    individuals(true, [&](std::int64_t i, std::int64_t c, std::size_t n, char* first, char* second, char*) {
      LineReader& r = *in[static_cast<std::size_t>(c - 1)];
      const std::string& file = names[static_cast<std::size_t>(c - 1)];
      // A row of the writers' width and layout is taken as it stands, without a search for its
      // end; any other through the line reader (the message is only formed when the row is not
      // the next line).
      const auto put = [&](char* out, const char* which) {
        const std::size_t len = 20 + 2 * n;
        if (const auto row = r.peek_line(len); row && core::copy_code_row(*row, n, 1, out)) {
          r.take_peeked(len);
          return;
        }
        if (!r.next() || r.blank())
          next_row(r, std::string("the ") + which + " haplotype of individual " + std::to_string(i) + " of the generation");
        core::put_code_row_text(r.line(), n, 1, scratch, file, r.line_no(), out);
      };
      put(first, "first");
      put(second, "second");
    });
    for (auto& r : in) {
      while (r->next()) {
        if (!r->blank())
          r->fail("more rows than the " + std::to_string(nind) + " individuals of generation " + std::to_string(gen) +
                  " have");
      }
    }
    // This is the last reader of the generation's files in the run.
    for (const std::string& file : names) drop_from_cache(file);
  }
  phaseout.close();
  genoout.close();
}
// The chip's whole-genome SNP map from the chromosomes' SNP information files; written whole.
void write_chip_map(std::span<const std::int64_t> perchrom, std::int64_t h) {
  const std::string name = chips::set_files(chips::SiteSet::Chip, h, 0).information;
  TextOut out(core::files::datafile(name), TextOut::Mode::Atomic);
  out.a("SnpId", 20).a("ChromId", 20).a("SnpSeqIdOnChrom", 20).a("SnpFreq", 20).a("SnpPhysicalPosOnChrom", 24).nl();
  std::int64_t k = 0;
  for (std::int64_t c = 1; c <= static_cast<std::int64_t>(perchrom.size()); ++c) {
    const std::int64_t n = perchrom[static_cast<std::size_t>(c - 1)];
    if (n <= 0) continue;
    LineReader in(core::files::chromosome_file(c, name));
    for (std::int64_t j = 1; j <= n; ++j) {
      next_row(in, "the row of SNP " + std::to_string(j));
      Fields f(in);
      f.i64("SNP number");
      const std::int64_t site = f.i64("site index");
      const double freq = f.f64("frequency");
      const double pos = f.f64("physical position");
      out.i(++k, 20).i(c, 20).i(site, 20).f(freq, 20, 10).f(pos, 20, 10).nl();
    }
  }
  out.close();
}

}  // namespace

void write_out_snp_chips(const core::Settings& g, core::GenomeLayout& layout, const core::Population& pop,
                         chips::ChipStores& stores, std::int64_t firsttmpgen, std::int64_t lasttmpgen) {
  check_output_window(pop, firsttmpgen, lasttmpgen);
  const Held heldcounts = founders::hold_chromosome_counts(g, pop.nindivp, layout);
  founders::read_segsites_data_from_all_chrom(g, pop.nindivp, layout);

  // A continuing run finds the folder there already.
  std::error_code ec;
  fs::create_directories(chipfolder, ec);
  if (ec) say("failure : Vexmoor : WriteOutSnpChips");

  for (std::int64_t h = 1; h <= g.nchip; ++h) {
    std::vector<std::int64_t> perchrom;
    for (std::int64_t c = 1; c <= g.nchrom; ++c) perchrom.push_back(layout.nsnponthischipchrom(h, c));
    // An empty window leaves the whole-genome files as they are.
    if (firsttmpgen <= lasttmpgen) write_chip_rows(pop, perchrom, h, firsttmpgen, lasttmpgen, stores.chipspool);
    write_chip_map(perchrom, h);
  }
  // The rows set aside have no other reader.
  stores.chipspool.release();
}

}  // namespace vx::output
