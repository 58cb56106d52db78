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
SelChipFiles::PhaseFile openphase(const fs::path& file) { return {std::make_unique<LineReader>(file), file.string()}; }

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

TextOut& handle(std::optional<TextOut>& out, std::string_view what) {
  if (!out) fail(std::string("the selection chip's ") + std::string(what) + " file is not open");
  return *out;
}

// The next row of a phase file into `codes`: the alleles of one haplotype of one chromosome.
void readhaplotype(SelChipFiles::PhaseFile& file, std::span<std::int8_t> codes, std::int64_t individ, int haplotype) {
  LineReader& in = *file.in;
  bool found = false;
  while (!found && in.next()) found = !in.blank();
  if (!found)
    fail(file.name + ": the file ends before haplotype " + num(haplotype) + " of individual " + num(individ));
  core::parse_code_row(in.line(), codes, 1, file.name, in.line_no());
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
    for (std::optional<TextOut>* out : {&files.phasetrain, &files.genotypetrain, &files.genotypetest})
      if (*out) (*out)->flush();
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
  // The chromosomes' rows fill the buffers exactly.
  std::int64_t nsnp = 0, nqtn = 0;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    nsnp += g.nsnponthischipchrom(g.tmpchip, c);
    if (qtn) nqtn += g.nqtnonthischrom(c);
  }
  if (sel.allphase.hi1() - sel.allphase.lo1() + 1 != nsnp ||
      (qtn && sel.allphaseqtn.hi1() - sel.allphaseqtn.lo1() + 1 != nqtn))
    fail("the selection chip's row buffers do not hold the " + num(nsnp) + " SNPs" +
         (qtn ? " and " + num(nqtn) + " QTN" : "") + " of its chromosomes");

  for (std::int64_t i = startindiv; i <= endindiv; ++i) {
    std::int8_t* hap1 = sel.allphase.column(1).data();
    std::int8_t* hap2 = sel.allphase.column(2).data();
    std::int8_t* qtn1 = qtn ? sel.allphaseqtn.column(1).data() : nullptr;
    std::int8_t* qtn2 = qtn ? sel.allphaseqtn.column(2).data() : nullptr;
    for (std::int64_t c = 1; c <= g.nchrom; ++c) {
      SelChipFiles::PhaseFile& in = gen.chip[static_cast<std::size_t>(c - 1)];
      const auto n = static_cast<std::size_t>(g.nsnponthischipchrom(g.tmpchip, c));
      readhaplotype(in, std::span(hap1, n), i, 1);
      readhaplotype(in, std::span(hap2, n), i, 2);
      hap1 += n;
      hap2 += n;
      if (qtn) {
        SelChipFiles::PhaseFile& inq = gen.qtn[static_cast<std::size_t>(c - 1)];
        const auto q = static_cast<std::size_t>(g.nqtnonthischrom(c));
        readhaplotype(inq, std::span(qtn1, q), i, 1);
        readhaplotype(inq, std::span(qtn2, q), i, 2);
        qtn1 += q;
        qtn2 += q;
      }
    }
    if (w == "train") writeselectmpchips(g, sel, files, i);
    if (w == "test_") writeselectmpvalidchip(g, sel, files, i);
  }

  // A further pass over the generation starts again at its first individual.
  for (auto* readers : {&gen.chip, &gen.qtn})
    for (SelChipFiles::PhaseFile& file : *readers) file.in = std::make_unique<LineReader>(fs::path(file.name));
}

void writeselectmpchips(const core::Global& g, core::GlobalSelection& sel, SelChipFiles& files, std::int64_t individ) {
  // Individuals after the candidates are not born yet when the cycle evaluates.
  if (individ > sel.endtestindiv) return;
  if (g.selmethindicator == 2) {
    // Only individuals with a phenotype train the prediction; outside the training window there is
    // none.
    const std::int64_t p = individ - sel.starttrainindiv + 1;
    if (p < sel.phenvaltrain.lo() || p > sel.phenvaltrain.hi() || sel.phenvaltrain(p) == missing) return;
  } else if (g.selmethindicator != 1) {
    return;
  }
  assemble(g, sel, files);
  const std::int8_t* a = files.hap1.data();
  const std::int8_t* b = files.hap2.data();
  handle(files.genotypetrain, "training genotype").a(files.row->genotype(individ, a, b)).nl();
  if (g.selmethindicator == 2) {
    // Per locus, the copies of allele 1 among the training individuals: a locus whose sum is 0 or
    // twice their number does not segregate in the training set.
    const std::int64_t n = g.nsnpforsel;
    for (std::int64_t i = 1; i <= n; ++i) sel.fixedsnp(i) += a[i - 1] + b[i - 1];
  }
  TextOut& phase = handle(files.phasetrain, "training phase");
  phase.a(files.row->phase(individ, a)).nl();
  phase.a(files.row->phase(individ, b)).nl();
}

void writeselectmpvalidchip(const core::Global& g, const core::GlobalSelection& sel, SelChipFiles& files,
                            std::int64_t individ) {
  if (individ < sel.starttestindiv || individ > sel.endtestindiv) return;
  assemble(g, sel, files);
  TextOut& test = handle(files.genotypetest, "test genotype");
  test.a(files.row->genotype(individ, files.hap1.data(), files.hap2.data())).nl();
}

}  // namespace vx::mating
