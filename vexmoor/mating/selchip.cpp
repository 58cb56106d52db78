// The selection-chip files of a selection cycle: the phase files of earlier generations read in
// lockstep over the chromosomes, and the training and test rows written from them.

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "common/stop.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/mating/mating.hpp"

namespace vx::mating {

namespace {

namespace fs = std::filesystem;

std::string num(std::int64_t v) { return std::to_string(v); }

// The code of an individual without a phenotype.
constexpr double missing = -99.0;

// Models 1 and 3 select on the unrestricted QTN, 2 and 4 on the frequency-restricted ones.
chips::SiteSet qtnset(const core::Global& g) {
  return (g.qtnmodel == 1 || g.qtnmodel == 3) ? chips::SiteSet::Unrestricted : chips::SiteSet::Restricted;
}

// The QTN follow the SNPs in every row when the chip is used and they are added to it.
bool qtnappended(const core::Global& g) { return g.usesnpchiponoff && g.addqtntosnpchip == 1; }

// Every generation's file of one chromosome stays open, and a pass reads it from its first row.
SelChipFiles::PhaseFile openphase(const fs::path& file) {
  return {std::make_unique<LineReader>(file), file.string(), false};
}

// One individual's rows of both haplotypes in the row buffers: the SNPs, then the QTN when
// appended. The row layout is fixed by the count of loci, nsnpforsel.
void assemble(const core::Global& g, const core::GlobalSelection& sel, SelChipFiles& files) {
  const auto nsnp = static_cast<std::size_t>(g.nsnp);
  const std::size_t nqtn = qtnappended(g) ? static_cast<std::size_t>(g.ntotqtn) : 0;
  if (static_cast<std::int64_t>(nsnp + nqtn) != g.nsnpforsel)
    fail("the selection chip's rows hold " + num(g.nsnpforsel) + " loci, but its " + num(g.nsnp) + " SNPs and " +
         num(static_cast<std::int64_t>(nqtn)) + " added QTN make " + num(static_cast<std::int64_t>(nsnp + nqtn)));
  if (!files.row || files.hap1.size() != nsnp + nqtn) {
    files.row.emplace(g.nsnpforsel);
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

void flushall(SelChipFiles& files) {
  for (std::optional<TextOut>* out : {&files.phasetrain, &files.genotypetrain, &files.genotypetest})
    if (*out) (*out)->flush();
}

TextOut& handle(std::optional<TextOut>& out, std::string_view what) {
  if (!out) fail(std::string("the selection chip's ") + std::string(what) + " file is not open");
  return *out;
}

// The next row of a phase file: the alleles of one haplotype of one chromosome, `n` codes as text.
// The text stays valid until the file's next row is read (it is the row itself, or `scratch`).
std::string_view readhaplotype(SelChipFiles::PhaseFile& file, std::size_t n, std::string& scratch,
                               std::int64_t individ, int haplotype) {
  LineReader& in = *file.in;
  bool found = false;
  while (!found && in.next()) found = !in.blank();
  if (!found)
    fail(file.name + ": the file ends before haplotype " + num(haplotype) + " of individual " + num(individ));
  return core::code_row_text(in.line(), n, 1, scratch, file.name, in.line_no());
}

// Who has training rows: pedigree BLUP (selmethindicator 1) every individual up to the last
// candidate; genomic prediction (2) only those whose `phenvaltrain` entry inside the training
// window holds a phenotype, so that the genotype rows pair one by one with the training phenotype
// rows. Individuals after the candidates are not born yet when the cycle evaluates.
bool hastrainingrows(const core::Global& g, const core::GlobalSelection& sel, std::int64_t individ) {
  if (individ > sel.endtestindiv) return false;
  if (g.selmethindicator == 1) return true;
  if (g.selmethindicator != 2) return false;
  const std::int64_t p = individ - sel.starttrainindiv + 1;
  return p >= sel.phenvaltrain.lo() && p <= sel.phenvaltrain.hi() && sel.phenvaltrain(p) != missing;
}

bool hastestrow(const core::GlobalSelection& sel, std::int64_t individ) {
  return individ >= sel.starttestindiv && individ <= sel.endtestindiv;
}

// Per locus, the copies of allele 1 among the genomic-prediction training individuals: a locus
// whose sum is 0 or twice their number does not segregate in the training set.
template <class Copies>
void addfixedsnp(const core::Global& g, core::GlobalSelection& sel, Copies copies) {
  if (g.selmethindicator != 2) return;
  for (std::int64_t i = 1; i <= g.nsnpforsel; ++i) sel.fixedsnp(i) += copies(i - 1);
}

// The rows of the individual whose haplotypes' codes are `hap1` and `hap2` as text, part by part
// (the chromosomes' SNPs, then their QTN when appended): its training genotype and phase rows, or
// its test genotype row.
struct RowTexts {
  std::vector<std::string_view> hap1, hap2;
  std::vector<std::string> scratch;  // rows not in the common layout, rewritten in it
};

void writetrainingrows(const core::Global& g, core::GlobalSelection& sel, SelChipFiles& files, std::int64_t individ,
                       const RowTexts& rows) {
  if (!hastrainingrows(g, sel, individ)) return;
  const std::string_view genotype = files.row->genotype(individ, rows.hap1, rows.hap2);
  handle(files.genotypetrain, "training genotype").a(genotype).nl();
  addfixedsnp(g, sel, [&](std::int64_t k) { return genotype[static_cast<std::size_t>(21 + 2 * k)] - '0'; });
  TextOut& phase = handle(files.phasetrain, "training phase");
  phase.a(files.row->phase(individ, rows.hap1)).nl();
  phase.a(files.row->phase(individ, rows.hap2)).nl();
}

void writetestrow(const core::GlobalSelection& sel, SelChipFiles& files, std::int64_t individ, const RowTexts& rows) {
  if (!hastestrow(sel, individ)) return;
  handle(files.genotypetest, "test genotype").a(files.row->genotype(individ, rows.hap1, rows.hap2)).nl();
}

}  // namespace

void chromsnpchipsandqtnfiles(const core::Global& g, SelChipFiles& files, std::string_view action,
                              std::int64_t tmpgenid) {
  if (core::parsestringwindows(action) != "open_") {
    files.filenames.erase(tmpgenid);
    return;
  }
  SelChipFiles::Generation gen;
  const bool qtn = g.addqtntosnpchip == 1;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    gen.chip.push_back(openphase(core::files::chromosomefile(
        c, chips::setfiles(chips::SiteSet::Chip, g.tmpchip, tmpgenid).phase, files.root)));
    if (qtn)
      gen.qtn.push_back(
          openphase(core::files::chromosomefile(c, chips::setfiles(qtnset(g), 0, tmpgenid).phase, files.root)));
  }
  files.filenames[tmpgenid] = std::move(gen);
}

void selectmpchipsfiles(const core::Global& g, SelChipFiles& files, std::int64_t selectioncycle,
                        std::string_view action) {
  const std::string w = core::parsestringwindows(action);
  const bool training = g.selontbvyes1no0 == 0;
  if (w == "open_") {
    const fs::path folder = core::files::selectionfolder(selectioncycle, files.root);
    const std::string chip = "TmpChip" + num(g.tmpchip);
    if (training) {
      files.phasetrain.emplace(folder / (chip + "PhaseTrain.txt"));
      files.genotypetrain.emplace(folder / (chip + "GenotypeTrain.txt"));
    }
    files.genotypetest.emplace(folder / (chip + "GenotypeTest.txt"));
  } else if (w == "flush") {
    flushall(files);
  } else if (w == "close") {
    for (std::optional<TextOut>* out : {&files.phasetrain, &files.genotypetrain, &files.genotypetest})
      if (*out) {
        (*out)->close();
        out->reset();
      }
  }
}

void determineselectmpchips(const core::Global& g, core::GlobalSelection& sel, SelChipFiles& files,
                            std::int64_t tmpgenid, std::string_view dataset, std::int64_t startindiv,
                            std::int64_t endindiv) {
  const auto open = files.filenames.find(tmpgenid);
  if (open == files.filenames.end()) fail("the phase files of generation " + num(tmpgenid) + " are not open");
  SelChipFiles::Generation& gen = open->second;
  const std::string w = core::parsestringwindows(dataset);
  const bool qtn = g.addqtntosnpchip == 1;
  std::int64_t nsnp = 0, nqtn = 0;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    nsnp += g.nsnponthischipchrom(g.tmpchip, c);
    if (qtn) nqtn += g.nqtnonthischrom(c);
  }

  // Each row is formed from the phase rows' text: the codes are copied (phase rows) or added a word
  // at a time (genotype rows), never converted one by one. The SNPs of every chromosome come
  // first, then the QTN of every chromosome when they are appended to the chip.
  const bool appended = qtnappended(g);
  const std::int64_t nloci = nsnp + (appended ? nqtn : 0);
  if (nloci != g.nsnpforsel)
    fail("the selection chip's rows hold " + num(g.nsnpforsel) + " loci, but its phase files give " + num(nloci));
  if (!files.row || files.row->size() != nloci) files.row.emplace(nloci);
  const auto nchrom = static_cast<std::size_t>(g.nchrom);
  const std::size_t nparts = appended ? 2 * nchrom : nchrom;
  RowTexts rows;
  rows.hap1.resize(nparts);
  rows.hap2.resize(nparts);
  rows.scratch.resize(2 * nparts + 2);
  const bool write = w == "train" || w == "test_";
  // A pass that follows another over the generation starts again at its first individual.
  for (auto* readers : {&gen.chip, &gen.qtn})
    for (SelChipFiles::PhaseFile& file : *readers)
      if (file.passed) {
        file.in.reset();  // its buffer goes to the next reader
        file.in = std::make_unique<LineReader>(fs::path(file.name));
        file.passed = false;
      }
  // The rows go out a few at a time: the output buffers stay small, and memory once in place
  // serves every row (a buffer that grows to a whole file's rows would take fresh memory, page by
  // page, for every file).
  constexpr std::size_t kOut = std::size_t{32} << 10;
  const auto rowbytes = static_cast<std::size_t>(20 + 2 * nloci + 1) * (w == "train" ? 3 : 1);
  std::size_t unflushed = 0;
  for (std::int64_t i = startindiv; i <= endindiv; ++i) {
    // Both rows of one haplotype pair of a file: the first is kept aside before the second is read,
    // which may move the reader's buffer. Rows not written (QTN not appended) go to the last pair.
    const auto readpair = [&](SelChipFiles::PhaseFile& file, std::size_t n, std::size_t part) {
      std::string& aside = rows.scratch[2 * part];
      const std::string_view first = readhaplotype(file, n, aside, i, 1);
      if (first.data() != aside.data()) aside.assign(first);
      const std::string_view second = readhaplotype(file, n, rows.scratch[2 * part + 1], i, 2);
      if (part < nparts) {
        rows.hap1[part] = aside;
        rows.hap2[part] = second;
      }
    };
    for (std::size_t c = 0; c < nchrom; ++c) {
      const auto chrom = static_cast<std::int64_t>(c) + 1;
      readpair(gen.chip[c], static_cast<std::size_t>(g.nsnponthischipchrom(g.tmpchip, chrom)), c);
      // The QTN rows are read in step with the chip's, appended or not.
      if (qtn) readpair(gen.qtn[c], static_cast<std::size_t>(g.nqtnonthischrom(chrom)), appended ? nchrom + c : nparts);
    }
    if (!write) continue;
    if (w == "train") writetrainingrows(g, sel, files, i, rows);
    if (w == "test_") writetestrow(sel, files, i, rows);
    unflushed += rowbytes;
    if (unflushed >= kOut) {
      flushall(files);
      unflushed = 0;
    }
  }
  for (auto* readers : {&gen.chip, &gen.qtn})
    for (SelChipFiles::PhaseFile& file : *readers) file.passed = true;
}

void writeselectmpchips(const core::Global& g, core::GlobalSelection& sel, SelChipFiles& files, std::int64_t individ) {
  if (!hastrainingrows(g, sel, individ)) return;
  assemble(g, sel, files);
  const std::int8_t* a = files.hap1.data();
  const std::int8_t* b = files.hap2.data();
  handle(files.genotypetrain, "training genotype").a(files.row->genotype(individ, a, b)).nl();
  addfixedsnp(g, sel, [&](std::int64_t k) { return a[k] + b[k]; });
  TextOut& phase = handle(files.phasetrain, "training phase");
  phase.a(files.row->phase(individ, a)).nl();
  phase.a(files.row->phase(individ, b)).nl();
}

void writeselectmpvalidchip(const core::Global& g, const core::GlobalSelection& sel, SelChipFiles& files,
                            std::int64_t individ) {
  if (!hastestrow(sel, individ)) return;
  assemble(g, sel, files);
  TextOut& test = handle(files.genotypetest, "test genotype");
  test.a(files.row->genotype(individ, files.hap1.data(), files.hap2.data())).nl();
}

}  // namespace vx::mating
