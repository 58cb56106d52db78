// The selection-chip files of a selection cycle: the phase files of earlier generations read in
// lockstep over the chromosomes, and the training and test rows written from them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/fdio.hpp"
#include "common/stop.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/mating/mating.hpp"

namespace vx::mating {

using core::QtnOnSelectionChip;
using core::SelectionMethod;
using core::SelectionValues;

namespace {

namespace fs = std::filesystem;

std::string num(std::int64_t v) { return std::to_string(v); }

// The code of an individual without a phenotype.
constexpr double missing = -99.0;

// Models 1 and 3 select on the unrestricted QTN, 2 and 4 on the frequency-restricted ones.
chips::SiteSet qtnset(const core::Settings& g) {
  return (g.qtnmodel == 1 || g.qtnmodel == 3) ? chips::SiteSet::Unrestricted : chips::SiteSet::Restricted;
}

// The QTN follow the SNPs in every row when the chip is used and they are added to it.
bool qtn_appended(const core::Settings& g) {
  return g.usesnpchiponoff && g.qtnonselectionchip == QtnOnSelectionChip::Appended;
}

// Every generation's file of one chromosome stays open, and a pass reads it from its first row.
SelChipFiles::PhaseFile open_phase(const fs::path& file) {
  return {std::make_unique<LineReader>(file), file.string(), false};
}

// One individual's rows of both haplotypes in the row buffers: the SNPs, then the QTN when
// appended. The row layout is fixed by the count of loci, nsnpforsel.
void assemble(const core::Settings& g, const core::GenomeLayout& layout, const core::GlobalSelection& sel,
              SelChipFiles& files) {
  const auto nsnp = static_cast<std::size_t>(layout.nsnp);
  const std::size_t nqtn = qtn_appended(g) ? static_cast<std::size_t>(layout.ntotqtn) : 0;
  if (static_cast<std::int64_t>(nsnp + nqtn) != layout.nsnpforsel)
    fail("the selection chip's rows hold " + num(layout.nsnpforsel) + " loci, but its " + num(layout.nsnp) +
         " SNPs and " + num(static_cast<std::int64_t>(nqtn)) + " added QTN make " +
         num(static_cast<std::int64_t>(nsnp + nqtn)));
  if (!files.row || files.hap1.size() != nsnp + nqtn) {
    files.row.emplace(layout.nsnpforsel);
    files.hap1.assign(nsnp + nqtn, 0);
    files.hap2.assign(nsnp + nqtn, 0);
  }
  const auto copy = [](std::span<const std::int8_t> from, std::int8_t* to) {
    if (!from.empty()) std::memcpy(to, from.data(), from.size());
  };
  copy(sel.allphase.column(1).first(nsnp), files.hap1.data());
  copy(sel.allphase.column(2).first(nsnp), files.hap2.data());
  if (nqtn > 0) {
    copy(sel.allphaseqtn.column(1).first(nqtn), files.hap1.data() + nsnp);
    copy(sel.allphaseqtn.column(2).first(nqtn), files.hap2.data() + nsnp);
  }
}

TextOut& handle(std::optional<TextOut>& out, std::string_view what) {
  if (!out) fail(std::string("the selection chip's ") + std::string(what) + " file is not open");
  return *out;
}

// The next row of a phase file (blank lines passed over): one haplotype of one chromosome of
// individual `individ`. The text stays valid until the file's next row is read.
std::string_view next_haplotype(SelChipFiles::PhaseFile& file, std::int64_t individ, int haplotype) {
  LineReader& in = *file.in;
  bool found = false;
  while (!found && in.next()) found = !in.blank();
  if (!found)
    fail(file.name + ": the file ends before haplotype " + num(haplotype) + " of individual " + num(individ));
  return in.line();
}

// The cycle's output files in the order of SelChipFiles::pending, and their names for messages.
std::array<std::optional<TextOut>*, 3> outputs(SelChipFiles& files) {
  return {&files.phasetrain, &files.genotypetrain, &files.genotypetest};
}

std::string_view pending_name(std::size_t k) {
  constexpr std::array<std::string_view, 3> names = {"training phase", "training genotype", "test genotype"};
  return names[k];
}

// Who has training rows: pedigree BLUP every individual up to the last
// candidate; genomic prediction only those whose `phenvaltrain` entry inside the training
// window holds a phenotype, so that the genotype rows pair one by one with the training phenotype
// rows. Individuals after the candidates are not born yet when the cycle evaluates.
bool has_training_rows(const core::Settings& g, const core::GlobalSelection& sel, std::int64_t individ) {
  if (individ > sel.endtestindiv) return false;
  if (g.selectionmethod == SelectionMethod::PedigreeBlup) return true;
  if (g.selectionmethod != SelectionMethod::GenomicOrTrueValues) return false;
  const std::int64_t p = individ - sel.starttrainindiv + 1;
  return p >= sel.phenvaltrain.lo() && p <= sel.phenvaltrain.hi() && sel.phenvaltrain(p) != missing;
}

bool has_test_row(const core::GlobalSelection& sel, std::int64_t individ) {
  return individ >= sel.starttestindiv && individ <= sel.endtestindiv;
}

// Whether a pass of `w` ("train" or "test_", as parsed) gives individual `individ` rows.
bool gives_rows(const core::Settings& g, const core::GlobalSelection& sel, std::string_view w, std::int64_t individ) {
  return w == "train" ? has_training_rows(g, sel, individ) : w == "test_" && has_test_row(sel, individ);
}

// Per locus, the copies of allele 1 among the genomic-prediction training individuals: a locus
// whose sum is 0 or twice their number does not segregate in the training set.
template <class Copies>
void add_fixed_snp(const core::Settings& g, const core::GenomeLayout& layout, core::GlobalSelection& sel,
                   Copies copies) {
  if (g.selectionmethod != SelectionMethod::GenomicOrTrueValues) return;
  for (std::int64_t i = 1; i <= layout.nsnpforsel; ++i) sel.fixedsnp(i) += copies(i - 1);
}

// The same from the genotype rows' fields (" c" per locus), summed first in 16-bit lanes: a field
// read as a little-endian word less " 0" is c in its high byte, so a whole row adds in one loop of
// vector instructions over contiguous words. The lanes are carried into the sums before their high
// bytes could overflow (two copies a row at most), and at the end of a pass.
class GenotypeCopies {
 public:
  GenotypeCopies(const core::Settings& g, const core::GenomeLayout& layout, core::GlobalSelection& sel)
      : sel_(sel),
        on_(g.selectionmethod == SelectionMethod::GenomicOrTrueValues && layout.nsnpforsel >= 1),
        lanes_(on_ ? static_cast<std::size_t>(layout.nsnpforsel) : 0, 0) {}
  GenotypeCopies(const GenotypeCopies&) = delete;
  GenotypeCopies& operator=(const GenotypeCopies&) = delete;

  void add(const char* fields) {
    if (!on_) return;
    std::uint16_t* __restrict lane = lanes_.data();
    const char* __restrict p = fields;
    const std::size_t n = lanes_.size();
#pragma omp simd
    for (std::size_t k = 0; k < n; ++k) {
      std::uint16_t v;
      std::memcpy(&v, p + 2 * k, 2);
      lane[k] = static_cast<std::uint16_t>(lane[k] + v - 0x3020);
    }
    if (++rows_ == kRowsPerCarry) carry();
  }
  // Into the sums: called when the pass ends.
  void carry() {
    if (rows_ == 0) return;
    std::int64_t* count = &sel_.fixedsnp(1);
    for (std::size_t k = 0; k < lanes_.size(); ++k) {
      count[k] += lanes_[k] >> 8;
      lanes_[k] = 0;
    }
    rows_ = 0;
  }

 private:
  static constexpr int kRowsPerCarry = 127;  // 2 x 127 fits a byte
  core::GlobalSelection& sel_;
  bool on_;
  std::vector<std::uint16_t> lanes_;
  int rows_ = 0;
};

// Generation `gen`'s rows of individuals first..last as the gene drop kept them, chromosome c at
// [c-1]: the last generations it keeps in memory, else the rows it set aside for the whole-run
// files, read back. None when a chromosome's rows are not there whole or its phase file has
// changed since (a continued run, a merge, a file rewritten), and whenever the QTN are read in step.
std::vector<const chips::PhaseBits*> kept_rows(const core::Settings& g, const core::GenomeLayout& layout,
                                               SelChipFiles& files, const SelChipFiles::Generation& gen,
                                               std::int64_t tmpgenid, std::int64_t first, std::int64_t last) {
  std::vector<const chips::PhaseBits*> rows;
  if (g.qtnonselectionchip == QtnOnSelectionChip::Appended) return rows;
  const auto fits = [&](const chips::PhaseBits& b, std::int64_t c) {
    return b.holds(first, last, static_cast<std::size_t>(layout.nsnponthischipchrom(g.tmpchip, c)));
  };
  const auto name = [&](std::int64_t c) -> const std::string& { return gen.chip[static_cast<std::size_t>(c - 1)].name; };
  if (files.recent) {
    for (std::int64_t c = 1; c <= g.nchrom; ++c) {
      const chips::PhaseBits* kept = files.recent->find(c, tmpgenid);
      if (!kept || !fits(*kept, c) || kept->file != fsx::FileStamp::of(name(c))) break;
      rows.push_back(kept);
    }
    if (static_cast<std::int64_t>(rows.size()) == g.nchrom) return rows;
    rows.clear();
  }
  if (!files.spool) return rows;
  files.spooled.resize(static_cast<std::size_t>(g.nchrom));
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    chips::PhaseBits& held = files.spooled[static_cast<std::size_t>(c - 1)];
    if (files.spooledgen != tmpgenid) {
      auto shape = files.spool->find(g.tmpchip, c, tmpgenid, name(c));
      if (!shape || !fits(*shape, c)) break;
      // The memory of the generation held before serves this one.
      held.startindiv = shape->startindiv;
      held.endindiv = shape->endindiv;
      held.nsites = shape->nsites;
      held.stride = shape->stride;
      held.file = shape->file;
      held.words.resize(2 * static_cast<std::size_t>(last - first + 1) * held.stride);
      if (!files.spool->read(g.tmpchip, c, tmpgenid, 0, last - first + 1, held.words.data())) break;
    } else if (!fits(held, c) || held.file != fsx::FileStamp::of(name(c))) {
      break;
    }
    rows.push_back(&held);
  }
  if (static_cast<std::int64_t>(rows.size()) == g.nchrom) {
    files.spooledgen = tmpgenid;
    return rows;
  }
  files.spooledgen = -1;
  return {};
}

}  // namespace

char* SelChipFiles::Pending::row(std::size_t bytes) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  if (text.size() < used + bytes) text.resize(std::max(used + bytes, kPiece + bytes));
  char* at = text.data() + used;
  used += bytes;
  ++rows;
  return at;
}

bool SelChipFiles::Pending::full() const { return used >= (std::size_t{1} << 20); }

void SelChipFiles::Pending::send(TextOut& out) {
  out.lines(std::string_view(text.data(), used), rows);
  used = 0;
  rows = 0;
}

void open_phase_files(const core::Settings& g, SelChipFiles& files, std::int64_t tmpgenid) {
  SelChipFiles::Generation gen;
  const bool qtn = g.qtnonselectionchip == QtnOnSelectionChip::Appended;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    gen.chip.push_back(open_phase(core::files::chromosome_file(
        c, chips::set_files(chips::SiteSet::Chip, g.tmpchip, tmpgenid).phase, files.root)));
    if (qtn)
      gen.qtn.push_back(
          open_phase(core::files::chromosome_file(c, chips::set_files(qtnset(g), 0, tmpgenid).phase, files.root)));
  }
  files.filenames[tmpgenid] = std::move(gen);
}

void close_phase_files(SelChipFiles& files, std::int64_t tmpgenid) { files.filenames.erase(tmpgenid); }

namespace {
// A cycle's output file of the selection chip: `what` is "PhaseTrain", "GenotypeTrain" or
// "GenotypeTest".
fs::path sel_chip_file(const core::Settings& g, std::int64_t selectioncycle, const fs::path& root, std::string_view what) {
  return core::files::selection_folder(selectioncycle, root) / ("TmpChip" + num(g.tmpchip) + std::string(what) + ".txt");
}
}  // namespace

void open_cycle_chip_files(const core::Settings& g, SelChipFiles& files, std::int64_t selectioncycle) {
  const auto file = [&](std::string_view what) { return sel_chip_file(g, selectioncycle, files.root, what); };
  if (g.selectionvalues == SelectionValues::EstimatedValues) {
    files.phasetrain.emplace(file("PhaseTrain"));
    files.genotypetrain.emplace(file("GenotypeTrain"));
    files.genotypetrain->keep_in_cache();
  }
  files.genotypetest.emplace(file("GenotypeTest"));
  files.genotypetest->keep_in_cache();
}

void flush_cycle_chip_files(SelChipFiles& files) {
  for (std::optional<TextOut>* out : {&files.phasetrain, &files.genotypetrain, &files.genotypetest})
    if (*out) (*out)->flush();
}

void close_cycle_chip_files(SelChipFiles& files) {
  for (std::optional<TextOut>* out : {&files.phasetrain, &files.genotypetrain, &files.genotypetest})
    if (*out) {
      (*out)->close();
      out->reset();
    }
}

void release_sel_tmp_chips_files(const core::Settings& g, std::int64_t selectioncycle, const fs::path& root) {
  for (const char* what : {"GenotypeTrain", "GenotypeTest"})
    drop_from_cache(sel_chip_file(g, selectioncycle, root, what));
}

void determine_sel_tmp_chips(const core::Settings& g, const core::GenomeLayout& layout, core::GlobalSelection& sel,
                             SelChipFiles& files, std::int64_t tmpgenid, std::string_view dataset,
                             std::int64_t startindiv, std::int64_t endindiv) {
  const auto open = files.filenames.find(tmpgenid);
  if (open == files.filenames.end()) fail("the phase files of generation " + num(tmpgenid) + " are not open");
  SelChipFiles::Generation& gen = open->second;
  const std::string w = core::parse_string_windows(dataset);
  const bool qtn = g.qtnonselectionchip == QtnOnSelectionChip::Appended;
  std::int64_t nsnp = 0, nqtn = 0;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    nsnp += layout.nsnponthischipchrom(g.tmpchip, c);
    if (qtn) nqtn += layout.nqtnonthischrom(c);
  }

  // Each row is formed from the phase rows' text: a haplotype's codes are checked and copied
  // straight into its place in the haplotype's row (the SNPs of every chromosome first, then the
  // QTN of every chromosome when they are appended to the chip), and the genotype row is their sum
  // added a word at a time, never converted one by one.
  const bool appended = qtn_appended(g);
  const std::int64_t nloci = nsnp + (appended ? nqtn : 0);
  if (nloci != layout.nsnpforsel)
    fail("the selection chip's rows hold " + num(layout.nsnpforsel) + " loci, but its phase files give " + num(nloci));
  const auto nchrom = static_cast<std::size_t>(g.nchrom);
  const bool write = w == "train" || w == "test_";
  // A pass that follows another over the generation starts again at its first individual.
  for (auto* readers : {&gen.chip, &gen.qtn})
    for (SelChipFiles::PhaseFile& file : *readers)
      if (file.passed) {
        file.in.reset();  // its buffer goes to the next reader
        file.in = std::make_unique<LineReader>(fs::path(file.name));
        file.passed = false;
      }
  // Where each chromosome's codes start in a row, past the id: its SNPs, and its QTN when appended.
  std::vector<std::size_t> snpat(nchrom), qtnat(nchrom);
  {
    std::size_t at = 20;
    for (std::size_t c = 0; c < nchrom; ++c) {
      snpat[c] = at;
      at += 2 * static_cast<std::size_t>(layout.nsnponthischipchrom(g.tmpchip, static_cast<std::int64_t>(c) + 1));
    }
    for (std::size_t c = 0; c < nchrom && appended; ++c) {
      qtnat[c] = at;
      at += 2 * static_cast<std::size_t>(layout.nqtnonthischrom(static_cast<std::int64_t>(c) + 1));
    }
  }
  const auto linebytes = static_cast<std::size_t>(20 + 2 * nloci + 1);
  std::string& hap1 = files.rowtext[0];
  std::string& hap2 = files.rowtext[1];
  for (std::string* row : {&hap1, &hap2}) {
    row->resize(linebytes);
    row->back() = '\n';
  }
  const std::vector<const chips::PhaseBits*> kept = kept_rows(g, layout, files, gen, tmpgenid, startindiv, endindiv);
  GenotypeCopies copies(g, layout, sel);
  std::string discard;  // QTN rows read in step but not appended
  std::string id;
  for (std::int64_t i = startindiv; i <= endindiv; ++i) {
    // Rows not written are still read and checked, to keep every file in step.
    const bool form = gives_rows(g, sel, w, i);
    const bool train = form && w == "train";
    const auto readpair = [&](SelChipFiles::PhaseFile& file, std::size_t n, std::size_t at, bool keep) {
      for (const int h : {1, 2}) {
        std::string& row = h == 1 ? hap1 : hap2;
        const std::string_view line = next_haplotype(file, i, h);
        if (keep) {
          core::put_code_row_text(line, n, 1, files.scratch, file.name, file.in->line_no(), row.data() + at);
        } else {
          core::code_row_text(line, n, 1, discard, file.name, file.in->line_no());
        }
      }
    };
    if (kept.empty()) {
      for (std::size_t c = 0; c < nchrom; ++c) {
        const auto chrom = static_cast<std::int64_t>(c) + 1;
        readpair(gen.chip[c], static_cast<std::size_t>(layout.nsnponthischipchrom(g.tmpchip, chrom)), snpat[c], form);
        // The QTN rows are read in step with the chip's, appended or not.
        if (qtn)
          readpair(gen.qtn[c], static_cast<std::size_t>(layout.nqtnonthischrom(chrom)), qtnat[c], form && appended);
      }
    }
    if (!write || !form) continue;
    id.clear();
    if (!fmt::put_i(id, i, 20)) fail("individual id " + num(i) + " does not fit 20 columns");
    char* genotype = files.pending[train ? 1 : 2].row(linebytes);
    std::memcpy(genotype, id.data(), 20);
    genotype[linebytes - 1] = '\n';
    if (kept.empty()) {
      std::memcpy(hap1.data(), id.data(), 20);
      std::memcpy(hap2.data(), id.data(), 20);
      core::add_code_text(hap1.data() + 20, hap2.data() + 20, linebytes - 21, genotype + 20);
      if (train) {
        std::memcpy(files.pending[0].row(linebytes), hap1.data(), linebytes);
        std::memcpy(files.pending[0].row(linebytes), hap2.data(), linebytes);
      }
    } else {
      // Kept rows go straight to their places in the files' rows.
      const std::int64_t r = i - startindiv;
      for (std::size_t c = 0; c < nchrom; ++c)
        core::put_genotype_fields(kept[c]->row(r, 0), kept[c]->row(r, 1), kept[c]->nsites, genotype + snpat[c]);
      for (int h = 0; h < 2 && train; ++h) {
        char* phase = files.pending[0].row(linebytes);
        std::memcpy(phase, id.data(), 20);
        for (std::size_t c = 0; c < nchrom; ++c)
          core::put_allele_fields(kept[c]->row(r, h), kept[c]->nsites, phase + snpat[c]);
        phase[linebytes - 1] = '\n';
      }
    }
    if (train) copies.add(genotype + 20);
    for (std::size_t k = 0; k < files.pending.size(); ++k)
      if (files.pending[k].full()) files.pending[k].send(handle(*outputs(files)[k], pending_name(k)));
  }
  copies.carry();
  for (std::size_t k = 0; k < files.pending.size(); ++k)
    if (files.pending[k].rows > 0) files.pending[k].send(handle(*outputs(files)[k], pending_name(k)));
  if (kept.empty())
    for (auto* readers : {&gen.chip, &gen.qtn})
      for (SelChipFiles::PhaseFile& file : *readers) file.passed = true;
}

std::vector<std::int64_t> sel_chip_row_ids(const core::Settings& g, const core::GlobalSelection& sel, std::string_view dataset,
                                        std::int64_t startindiv, std::int64_t endindiv) {
  const std::string w = core::parse_string_windows(dataset);
  std::vector<std::int64_t> ids;
  for (std::int64_t i = startindiv; i <= endindiv; ++i)
    if (gives_rows(g, sel, w, i)) ids.push_back(i);
  return ids;
}

void write_sel_tmp_chips(const core::Settings& g, const core::GenomeLayout& layout, core::GlobalSelection& sel,
                         SelChipFiles& files, std::int64_t individ) {
  if (!has_training_rows(g, sel, individ)) return;
  assemble(g, layout, sel, files);
  const std::int8_t* a = files.hap1.data();
  const std::int8_t* b = files.hap2.data();
  handle(files.genotypetrain, "training genotype").a(files.row->genotype(individ, a, b)).nl();
  add_fixed_snp(g, layout, sel, [&](std::int64_t k) { return a[k] + b[k]; });
  TextOut& phase = handle(files.phasetrain, "training phase");
  phase.a(files.row->phase(individ, a)).nl();
  phase.a(files.row->phase(individ, b)).nl();
}

void write_sel_tmp_valid_chip(const core::Settings& g, const core::GenomeLayout& layout,
                              const core::GlobalSelection& sel, SelChipFiles& files, std::int64_t individ) {
  if (!has_test_row(sel, individ)) return;
  assemble(g, layout, sel, files);
  TextOut& test = handle(files.genotypetest, "test genotype");
  test.a(files.row->genotype(individ, files.hap1.data(), files.hap2.data())).nl();
}

}  // namespace vx::mating
