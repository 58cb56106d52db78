// The selection-chip files of the cycle run of tests/evaluation/cyclefixture.hpp: two chromosomes,
// the selection chip 1 with 3 SNPs on chromosome 1 and 2 on chromosome 2, and one QTN on each.
//
// Alleles are a function of id, haplotype and locus (loci numbered over the chromosomes, SNPs
// first): SNP 4 carries allele 0 and SNP 5 allele 1 in everybody, so that the training set never
// segregates there. The restricted and unrestricted QTN sets carry opposite alleles, so a row
// shows which set it came from. Phase files exist for generations 1 and 2, the QTN genotype
// tables for ids 1..16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/evaluation/cyclefixture.hpp"
#include "vexmoor/mating/mating.hpp"

namespace matingtest {

using cycletest::integer;

inline int snpallele(std::int64_t id, int hap, std::int64_t locus) {
  if (locus == 4) return 0;
  if (locus == 5) return 1;
  return static_cast<int>((id + hap * locus + id / 3) % 2);
}
inline int qtnallele(bool restricted, std::int64_t id, int hap, std::int64_t q) {
  const int a = static_cast<int>((id * q + hap) % 2);
  return restricted ? a : 1 - a;
}
// The QTN genotype tables' codes.
inline int qtngenotype(bool restricted, std::int64_t id, std::int64_t q) {
  return static_cast<int>(restricted ? (id + q) % 3 : (2 * id + q) % 3);
}

struct ChipRun : cycletest::CycleRun {
  explicit ChipRun(std::int64_t usesnpchip = 1,
                   vx::core::QtnOnSelectionChip addqtn = vx::core::QtnOnSelectionChip::Appended) {
    const bool appended = addqtn == vx::core::QtnOnSelectionChip::Appended;
    auto& g = run.settings;
    auto& layout = run.layout;
    g.nchrom = 2;
    g.nchip = 1;
    g.tmpchip = 1;
    layout.nsnponthischipchrom.assign(1, 1, 1, 2);
    layout.nsnponthischipchrom(1, 1) = 3;
    layout.nsnponthischipchrom(1, 2) = 2;
    layout.nqtnonthischrom.assign(1, 2, 1);
    layout.nsnp = 5;
    layout.ntotqtn = 2;
    g.usesnpchiponoff = usesnpchip == 1;
    g.qtnonselectionchip = addqtn;
    layout.nsnpforsel = layout.nsnp + (g.usesnpchiponoff && appended ? layout.ntotqtn : 0);
    auto& sel = run.sel;
    sel.allphase.assign(1, layout.nsnp, 1, 2, -99);
    if (appended) sel.allphaseqtn.assign(1, layout.ntotqtn, 1, 2, -99);
    sel.fixedsnp.assign(1, layout.nsnp + (appended ? layout.ntotqtn : 0), 0);
    for (std::int64_t gen = 1; gen <= 2; ++gen) writephasefiles(gen);
    writeqtntables();
  }

  std::vector<std::int64_t> firstlocus() const { return {0, 1, 4}; }  // first SNP of chromosome c, [c]

  void writephasefiles(std::int64_t gen) const {
    const auto& pop = run.pop;
    const auto& layout = run.layout;
    const vx::core::IdRange ids = vx::core::generation_ids(pop, gen);
    for (std::int64_t c = 1; c <= 2; ++c) {
      std::string chip, restricted, unrestricted;
      for (std::int64_t id = ids.first; id <= ids.last; ++id)
        for (int hap = 1; hap <= 2; ++hap) {
          chip += integer(id, 20);
          for (std::int64_t k = 0; k < layout.nsnponthischipchrom(1, c); ++k)
            chip += " " + std::to_string(snpallele(id, hap, firstlocus()[static_cast<std::size_t>(c)] + k));
          restricted += integer(id, 20) + " " + std::to_string(qtnallele(true, id, hap, c)) + "\n";
          unrestricted += integer(id, 20) + " " + std::to_string(qtnallele(false, id, hap, c)) + "\n";
          chip += "\n";
        }
      const std::string g_ = std::to_string(gen);
      vxtest::write_text(chromfile(c, "Chip1PhaseGeneration" + g_ + ".txt"), chip);
      vxtest::write_text(chromfile(c, "RestrictedQtnPhaseGeneration" + g_ + ".txt"), restricted);
      vxtest::write_text(chromfile(c, "UnrestrictedQtnPhaseGeneration" + g_ + ".txt"), unrestricted);
    }
  }

  void writeqtntables() const {
    for (const bool restricted : {true, false}) {
      std::string text;
      for (std::int64_t id = 1; id <= 16; ++id) text += qtnrow(restricted, id) + "\n";
      vxtest::write_text(data(restricted ? "RestrictedQtnIndivGenotypes.txt" : "UnrestrictedQtnIndivGenotypes.txt"),
                         text);
    }
  }

  static std::string qtnrow(bool restricted, std::int64_t id) {
    std::string row = integer(id, 20);
    for (std::int64_t q = 1; q <= 2; ++q) row += " " + std::to_string(qtngenotype(restricted, id, q));
    return row;
  }

  vxtest::fs::path chromfile(std::int64_t c, const std::string& name) const {
    return vx::core::files::chromosome_file(c, name, dir.path());
  }

  // The codes of one haplotype of the selection chip's row: SNPs, then QTN when appended.
  std::vector<int> haplotype(std::int64_t id, int hap) const {
    const auto& g = run.settings;
    const auto& layout = run.layout;
    std::vector<int> codes;
    for (std::int64_t l = 1; l <= layout.nsnp; ++l) codes.push_back(snpallele(id, hap, l));
    if (layout.nsnpforsel > layout.nsnp)
      for (std::int64_t q = 1; q <= layout.ntotqtn; ++q)
        codes.push_back(qtnallele(g.qtnmodel == 2 || g.qtnmodel == 4, id, hap, q));
    return codes;
  }
  std::string genotyperow(std::int64_t id) const {
    const auto a = haplotype(id, 1), b = haplotype(id, 2);
    std::string row = integer(id, 20);
    for (std::size_t k = 0; k < a.size(); ++k) row += " " + std::to_string(a[k] + b[k]);
    return row;
  }
  std::string phaserow(std::int64_t id, int hap) const {
    std::string row = integer(id, 20);
    for (int c : haplotype(id, hap)) row += " " + std::to_string(c);
    return row;
  }

  // One trait's selection-chip pass of cycle 1 as the selection driver makes it; with `recent`,
  // the rows the gene drop kept are there.
  void chippass(const vx::chips::RecentPhase* recent = nullptr, vx::chips::ChipSpool* spool = nullptr) {
    auto& g = run.settings;
    auto& pop = run.pop;
    auto& layout = run.layout;
    auto& sel = run.sel;
    const std::int64_t gen = g.ngen + 1;
    for (std::int64_t i = sel.fixedsnp.lo(); i <= sel.fixedsnp.hi(); ++i) sel.fixedsnp(i) = 0;
    vx::mating::SelChipFiles files(dir.path());
    files.recent = recent;
    files.spool = spool;
    vx::mating::open_cycle_chip_files(g, files, 1);
    for (std::int64_t m = 1; m <= gen - 1; ++m) {
      const vx::core::IdRange ids = vx::core::generation_ids(pop, m);
      vx::mating::open_phase_files(g, files, m);
      if (g.selectionvalues == vx::core::SelectionValues::EstimatedValues && sel.firsttmptraingen <= m &&
          m <= sel.lasttmptraingen)
        vx::mating::determine_sel_tmp_chips(g, layout, sel, files, m, "Train", ids.first, ids.last);
      if (m == gen - 1) vx::mating::determine_sel_tmp_chips(g, layout, sel, files, m, "Test_", ids.first, ids.last);
      vx::mating::close_phase_files(files, m);
      vx::mating::flush_cycle_chip_files(files);
    }
    vx::mating::close_cycle_chip_files(files);
  }
};

}  // namespace matingtest
