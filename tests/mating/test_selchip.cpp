// The selection-chip files of a cycle: the row layout, training rows that pair one by one with the
// training phenotype rows under each phenotyping strategy, the fixed-SNP sums, QTN appended or
// not, pedigree BLUP, files started empty, and the stops on a missing or short phase file.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/mating/fixture.hpp"
#include "tests/support/expect_stop.hpp"

namespace {

namespace fs = std::filesystem;
using cycletest::ids;
using matingtest::ChipRun;

// Three SNPs, individual 7 with haplotypes 1 0 1 and 1 1 0.
TEST(SelectionChip, RowLayoutOfOneIndividual) {
  vxtest::TempDir dir("selchip");
  vx::core::Settings g;
  vx::core::GenomeLayout layout;
  vx::core::GlobalSelection sel;
  layout.nsnp = 3;
  layout.nsnpforsel = 3;
  g.tmpchip = 2;
  g.selectionvalues = vx::core::SelectionValues::EstimatedValues;
  g.selectionmethod = vx::core::SelectionMethod::GenomicOrTrueValues;
  sel.allphase.assign(1, 3, 1, 2);
  const std::vector<std::int8_t> hap1{1, 0, 1}, hap2{1, 1, 0};
  for (std::int64_t i = 1; i <= 3; ++i) {
    sel.allphase(i, 1) = hap1[static_cast<std::size_t>(i - 1)];
    sel.allphase(i, 2) = hap2[static_cast<std::size_t>(i - 1)];
  }
  sel.fixedsnp.assign(1, 3, 0);
  sel.starttrainindiv = 5;
  sel.phenvaltrain.assign(1, 4, 1.5);
  sel.starttestindiv = 7;
  sel.endtestindiv = 7;
  const fs::path folder = vx::core::files::selection_folder(1, dir.path());
  fs::create_directories(folder);

  vx::mating::SelChipFiles files(dir.path());
  vx::mating::open_cycle_chip_files(g, files, 1);
  vx::mating::write_sel_tmp_chips(g, layout, sel, files, 7);
  // Before the training window: no phenotype there, so no training row.
  vx::mating::write_sel_tmp_chips(g, layout, sel, files, 4);
  vx::mating::write_sel_tmp_valid_chip(g, layout, sel, files, 7);
  vx::mating::write_sel_tmp_valid_chip(g, layout, sel, files, 6);
  vx::mating::write_sel_tmp_valid_chip(g, layout, sel, files, 8);
  vx::mating::close_cycle_chip_files(files);

  const std::string id(19, ' ');
  EXPECT_EQ(vxtest::bytes(folder / "TmpChip2GenotypeTrain.txt"), id + "7 2 1 1\n");
  EXPECT_EQ(vxtest::bytes(folder / "TmpChip2PhaseTrain.txt"), id + "7 1 0 1\n" + id + "7 1 1 0\n");
  EXPECT_EQ(vxtest::bytes(folder / "TmpChip2GenotypeTest.txt"), id + "7 2 1 1\n");
  EXPECT_EQ(vxtest::lines(folder / "TmpChip2GenotypeTest.txt").at(0).size(), 26u);
  EXPECT_EQ(sel.fixedsnp(1), 2);
  EXPECT_EQ(sel.fixedsnp(2), 1);
  EXPECT_EQ(sel.fixedsnp(3), 1);
}

// Under genomic prediction the prediction program pairs the training genotype rows with the
// training phenotype rows by their order: both list the same ids, whatever the strategy.
TEST(SelectionChip, TrainingRowsPairWithThePhenotypeRows) {
  struct Case {
    const char* name;
    std::int64_t strategy;
    std::vector<std::int64_t> listed;
  };
  const Case cases[] = {
      {"all phenotypes", 1, {}},
      {"all males", 4, {}},
      {"random phenotypes", 5, {}},
      {"listed ids 7, 3", 6, {7, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChipRun cyc;
    auto& g = cyc.run.settings;
    g.selphenstrat = c.strategy;
    g.firsttraingenrp = 1;
    g.lasttraingenrp = 2;
    g.ntrainindiv = 5;
    std::string list;
    for (std::int64_t id : c.listed) list += std::to_string(id) + "\n";
    cyc.dir.write("TrainIndiv.txt", list);
    cyc.setup();
    cyc.datafiles(1);
    cyc.chippass();

    const fs::path folder = cyc.folder();
    const std::vector<std::int64_t> trained = ids(folder / "SelectionPhenTrain.txt");
    ASSERT_FALSE(trained.empty());
    EXPECT_EQ(ids(folder / "TmpChip1GenotypeTrain.txt"), trained);
    EXPECT_EQ(static_cast<std::int64_t>(trained.size()), cyc.run.sel.ntrainphenotyped);
    if (c.strategy == 6) {
      EXPECT_EQ(trained, (std::vector<std::int64_t>{3, 7}));
    }

    std::vector<std::string> genotypes, phases;
    std::vector<std::int64_t> sums(7, 0);
    for (std::int64_t id : trained) {
      genotypes.push_back(cyc.genotyperow(id));
      phases.push_back(cyc.phaserow(id, 1));
      phases.push_back(cyc.phaserow(id, 2));
      const auto a = cyc.haplotype(id, 1), b = cyc.haplotype(id, 2);
      for (std::size_t k = 0; k < a.size(); ++k) sums[k] += a[k] + b[k];
    }
    EXPECT_EQ(vxtest::lines(folder / "TmpChip1GenotypeTrain.txt"), genotypes);
    EXPECT_EQ(vxtest::lines(folder / "TmpChip1PhaseTrain.txt"), phases);
    // SNP 4 carries no copy of allele 1 in anybody, SNP 5 two copies in everybody.
    const auto n = static_cast<std::int64_t>(trained.size());
    EXPECT_EQ(sums[3], 0);
    EXPECT_EQ(sums[4], 2 * n);
    for (std::int64_t i = 1; i <= 7; ++i)
      EXPECT_EQ(cyc.run.sel.fixedsnp(i), sums[static_cast<std::size_t>(i - 1)]) << i;

    std::vector<std::string> test;
    for (std::int64_t id = 5; id <= 8; ++id) test.push_back(cyc.genotyperow(id));
    EXPECT_EQ(vxtest::lines(folder / "TmpChip1GenotypeTest.txt"), test);
    for (const char* f : {"TmpChip1GenotypeTrain.txt", "TmpChip1PhaseTrain.txt", "TmpChip1GenotypeTest.txt"})
      for (const std::string& l : vxtest::lines(folder / f)) EXPECT_EQ(l.size(), 20u + 2u * 7u) << f;
  }
}

// The QTN follow the SNPs only when the chip is used and they are added to it; the model chooses
// the QTN set.
TEST(SelectionChip, QtnAppendedOnlyWhenAddedToAChipInUse) {
  struct Case {
    const char* name;
    std::int64_t usesnpchip;
    vx::core::QtnOnSelectionChip addqtn;
    std::int64_t qtnmodel;
    std::size_t codes;
  };
  constexpr auto kAppended = vx::core::QtnOnSelectionChip::Appended;
  constexpr auto kNotAppended = vx::core::QtnOnSelectionChip::NotAppended;
  const Case cases[] = {
      {"restricted QTN appended", 1, kAppended, 2, 7},
      {"unrestricted QTN appended", 1, kAppended, 1, 7},
      {"QTN held but the chip not used", 0, kAppended, 2, 5},
      {"QTN not added", 1, kNotAppended, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChipRun cyc(c.usesnpchip, c.addqtn);
    cyc.run.settings.qtnmodel = c.qtnmodel;
    if (c.addqtn != kAppended)
      for (std::int64_t ch = 1; ch <= 2; ++ch) fs::remove(cyc.chromfile(ch, "RestrictedQtnPhaseGeneration1.txt"));
    cyc.setup();
    cyc.datafiles(1);
    cyc.chippass();
    const auto rows = vxtest::lines(cyc.folder() / "TmpChip1GenotypeTrain.txt");
    ASSERT_FALSE(rows.empty());
    for (const std::string& l : rows) EXPECT_EQ(l.size(), 20 + 2 * c.codes);
    EXPECT_EQ(rows.at(0), cyc.genotyperow(1));
    const auto& fixedsnp = cyc.run.sel.fixedsnp;
    if (c.addqtn == kAppended && c.usesnpchip == 0) {
      EXPECT_EQ(fixedsnp(6), 0);
      EXPECT_EQ(fixedsnp(7), 0);
    }
  }
}

TEST(SelectionChip, PedigreeBlupTrainsEveryIndividualWithoutSums) {
  ChipRun cyc;
  cyc.run.settings.selectionmethod = vx::core::SelectionMethod::PedigreeBlup;
  cyc.setup();
  cyc.datafiles(1);
  cyc.chippass();
  EXPECT_EQ(ids(cyc.folder() / "TmpChip1GenotypeTrain.txt"), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(vxtest::lines(cyc.folder() / "TmpChip1PhaseTrain.txt").size(), 16u);
  for (std::int64_t i = 1; i <= 7; ++i) EXPECT_EQ(cyc.run.sel.fixedsnp(i), 0);
}

// Output files start empty: none keeps rows of an earlier trait or run, and selection on true
// values makes no training file.
TEST(SelectionChip, OutputFilesStartEmpty) {
  ChipRun cyc;
  auto& g = cyc.run.settings;
  g.selectionvalues = vx::core::SelectionValues::TrueValues;
  cyc.setup();
  cyc.datafiles(1);
  const fs::path test = cyc.folder() / "TmpChip1GenotypeTest.txt";
  vxtest::write_text(test, "an earlier run's rows\n");
  vx::mating::SelChipFiles files(cyc.dir.path());
  vx::mating::open_cycle_chip_files(g, files, 1);
  vx::mating::close_cycle_chip_files(files);
  EXPECT_EQ(vxtest::bytes(test), "");
  EXPECT_FALSE(fs::exists(cyc.folder() / "TmpChip1GenotypeTrain.txt"));
  EXPECT_FALSE(fs::exists(cyc.folder() / "TmpChip1PhaseTrain.txt"));
}

TEST(SelectionChip, MissingOrShortPhaseFileStopsNamingIt) {
  {
    ChipRun cyc;
    fs::remove(cyc.chromfile(2, "Chip1PhaseGeneration1.txt"));
    vx::mating::SelChipFiles files(cyc.dir.path());
    vxtest::expect_stop([&] { vx::mating::open_phase_files(cyc.run.settings, files, 1); },
                        {.kind = vx::StopKind::Error, .text_contains = {"Chromosome2", "Chip1PhaseGeneration1.txt"}});
  }
  {
    ChipRun cyc;
    auto lines = vxtest::lines(cyc.chromfile(1, "RestrictedQtnPhaseGeneration2.txt"));
    lines.pop_back();
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    vxtest::write_text(cyc.chromfile(1, "RestrictedQtnPhaseGeneration2.txt"), text);
    cyc.run.settings.selectionvalues = vx::core::SelectionValues::TrueValues;
    cyc.setup();
    cyc.datafiles(1);
    vxtest::expect_stop([&] { cyc.chippass(); },
                        {.kind = vx::StopKind::Error,
                         .text_contains = {"RestrictedQtnPhaseGeneration2.txt", "haplotype 2 of individual 8"}});
  }
}

// Rows some ten kilobytes wide, enough of them that every output file goes out in several pieces,
// QTN appended after both chromosomes' SNPs, phase rows in another layout (tabs) and a blank line
// among them: each file equals rows built here from the alleles, the fixed-SNP sums equal the
// allele counts, and a training pass followed by a test pass over the same generation reads both
// from the first row.
TEST(SelectionChip, WideRowsOverManyPiecesEqualRowsBuiltFromTheAlleles) {
  vxtest::TempDir dir("selchip_wide");
  vx::core::Settings g;
  vx::core::GenomeLayout layout;
  vx::core::GlobalSelection sel;
  const std::vector<std::int64_t> snps{2600, 2401}, qtns{3, 2};
  g.nchrom = 2;
  g.nchip = 1;
  g.tmpchip = 1;
  layout.nsnponthischipchrom.assign(1, 1, 1, 2);
  layout.nqtnonthischrom.assign(1, 2, 0);
  for (std::int64_t c = 1; c <= 2; ++c) {
    layout.nsnponthischipchrom(1, c) = snps[static_cast<std::size_t>(c - 1)];
    layout.nqtnonthischrom(c) = qtns[static_cast<std::size_t>(c - 1)];
  }
  layout.nsnp = 5001;
  layout.ntotqtn = 5;
  g.usesnpchiponoff = true;
  g.qtnonselectionchip = vx::core::QtnOnSelectionChip::Appended;
  g.qtnmodel = 2;
  layout.nsnpforsel = layout.nsnp + layout.ntotqtn;
  g.selectionvalues = vx::core::SelectionValues::EstimatedValues;
  g.selectionmethod = vx::core::SelectionMethod::GenomicOrTrueValues;
  const std::int64_t n = 300;
  sel.fixedsnp.assign(1, layout.nsnpforsel, 0);
  sel.starttrainindiv = 1;
  sel.phenvaltrain.assign(1, n, 1.0);
  for (std::int64_t p = 3; p <= n; p += 7) sel.phenvaltrain(p) = -99.0;
  sel.starttestindiv = 101;
  sel.endtestindiv = n;

  // Allele of individual id, haplotype h, locus k of chromosome c (SNPs) or QTN q of chromosome c.
  // The first SNP carries allele 1 in everybody: its sum, two copies a training row, outgrows a
  // byte many times over.
  const auto snpallele = [](std::int64_t id, int h, std::int64_t c, std::int64_t k) {
    if (c == 1 && k == 1) return 1;
    return static_cast<int>((id * 7 + h * 3 + c * 5 + k * k + k / 11) % 2);
  };
  const auto qtnallele = [](std::int64_t id, int h, std::int64_t c, std::int64_t q) {
    return static_cast<int>((id + h + c + q) % 2);
  };
  const auto field = [](std::string& line, int code, bool tab) {
    line += tab ? '\t' : ' ';
    line += static_cast<char>('0' + code);
  };
  for (std::int64_t c = 1; c <= 2; ++c) {
    std::string chip, qtn;
    for (std::int64_t id = 1; id <= n; ++id) {
      if (c == 2 && id == 150) chip += "\n";
      for (int h = 1; h <= 2; ++h) {
        const bool tabs = id == 57 && h == 2;
        chip += cycletest::integer(id, 20);
        for (std::int64_t k = 1; k <= snps[static_cast<std::size_t>(c - 1)]; ++k) field(chip, snpallele(id, h, c, k), tabs && c == 1);
        chip += "\n";
        qtn += cycletest::integer(id, 20);
        for (std::int64_t q = 1; q <= qtns[static_cast<std::size_t>(c - 1)]; ++q) field(qtn, qtnallele(id, h, c, q), id == 201);
        qtn += "\n";
      }
    }
    vxtest::write_text(vx::core::files::chromosome_file(c, "Chip1PhaseGeneration1.txt", dir.path()), chip);
    vxtest::write_text(vx::core::files::chromosome_file(c, "RestrictedQtnPhaseGeneration1.txt", dir.path()), qtn);
  }

  const auto codes = [&](std::int64_t id, int h) {
    std::vector<int> v;
    for (std::int64_t c = 1; c <= 2; ++c)
      for (std::int64_t k = 1; k <= snps[static_cast<std::size_t>(c - 1)]; ++k) v.push_back(snpallele(id, h, c, k));
    for (std::int64_t c = 1; c <= 2; ++c)
      for (std::int64_t q = 1; q <= qtns[static_cast<std::size_t>(c - 1)]; ++q) v.push_back(qtnallele(id, h, c, q));
    return v;
  };
  std::string train, phase, test;
  std::vector<std::int64_t> sums(static_cast<std::size_t>(layout.nsnpforsel), 0);
  for (std::int64_t id = 1; id <= n; ++id) {
    const auto a = codes(id, 1), b = codes(id, 2);
    std::string geno = cycletest::integer(id, 20), p1 = geno, p2 = geno;
    for (std::size_t k = 0; k < a.size(); ++k) {
      field(geno, a[k] + b[k], false);
      field(p1, a[k], false);
      field(p2, b[k], false);
    }
    if (sel.phenvaltrain(id) != -99.0) {
      train += geno + "\n";
      phase += p1 + "\n" + p2 + "\n";
      for (std::size_t k = 0; k < a.size(); ++k) sums[k] += a[k] + b[k];
    }
    if (id >= sel.starttestindiv) test += geno + "\n";
  }
  ASSERT_GT(train.size(), std::size_t{2} << 20) << "the training file must span several pieces";

  const fs::path folder = vx::core::files::selection_folder(1, dir.path());
  fs::create_directories(folder);
  vx::mating::SelChipFiles files(dir.path());
  vx::mating::open_cycle_chip_files(g, files, 1);
  vx::mating::open_phase_files(g, files, 1);
  vx::mating::determine_sel_tmp_chips(g, layout, sel, files, 1, "Train", 1, n);
  vx::mating::determine_sel_tmp_chips(g, layout, sel, files, 1, "Test_", 1, n);
  vx::mating::close_phase_files(files, 1);
  vx::mating::flush_cycle_chip_files(files);
  vx::mating::close_cycle_chip_files(files);

  EXPECT_TRUE(vxtest::bytes(folder / "TmpChip1GenotypeTrain.txt") == train);
  EXPECT_TRUE(vxtest::bytes(folder / "TmpChip1PhaseTrain.txt") == phase);
  EXPECT_TRUE(vxtest::bytes(folder / "TmpChip1GenotypeTest.txt") == test);
  for (std::int64_t k = 1; k <= layout.nsnpforsel; ++k)
    ASSERT_EQ(sel.fixedsnp(k), sums[static_cast<std::size_t>(k - 1)]) << "locus " << k;
}

// A generation whose phase rows the gene drop kept in bits, or set aside for the whole-run files, is
// formed from them, its phase files not read, while those files are the ones the bits were taken
// from. The rows here carry every allele flipped, so the files show which way each generation's
// rows came: flipped rows of the right individuals in the right order, with the fixed-SNP sums of
// the rows written, or the files' own rows. Generation 1 is individuals 1-4, generation 2
// individuals 5-8.
TEST(SelectionChip, KeptGenerationsAreFormedFromTheirBitsWhileTheirFilesAreUnchanged) {
  enum class Held { Kept, SetAside };
  struct Case {
    const char* name;
    vx::core::QtnOnSelectionChip addqtn;
    std::array<Held, 2> held;        // where the rows of generations 1 and 2 are
    std::int64_t rewritten;          // this generation's phase file of chromosome 2 is written again (0: none)
    std::array<bool, 2> flipped;     // generations whose rows come from the bits
  };
  constexpr auto kAppended = vx::core::QtnOnSelectionChip::Appended;
  constexpr auto kNotAppended = vx::core::QtnOnSelectionChip::NotAppended;
  const Case cases[] = {
      {"kept rows", kNotAppended, {Held::Kept, Held::Kept}, 0, {true, true}},
      {"a phase file of generation 2 written again since", kNotAppended, {Held::Kept, Held::Kept}, 2, {true, false}},
      {"QTN appended: their files are read in step", kAppended, {Held::Kept, Held::Kept}, 0, {false, false}},
      {"generation 1 set aside only", kNotAppended, {Held::SetAside, Held::Kept}, 0, {true, true}},
      {"generation 1 set aside, its phase file written again since", kNotAppended, {Held::SetAside, Held::Kept}, 1,
       {false, true}},
      {"both set aside only", kNotAppended, {Held::SetAside, Held::SetAside}, 0, {true, true}},
  };
  const std::vector<std::string> outputs = {"TmpChip1GenotypeTrain.txt", "TmpChip1PhaseTrain.txt",
                                            "TmpChip1GenotypeTest.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChipRun cyc(1, c.addqtn);
    auto& pop = cyc.run.pop;
    auto& layout = cyc.run.layout;
    auto& sel = cyc.run.sel;
    cyc.setup();
    cyc.datafiles(1);
    cyc.chippass();
    std::vector<std::string> fromfiles;
    for (const std::string& f : outputs) fromfiles.push_back(vxtest::bytes(cyc.folder() / f));

    vx::chips::RecentPhase recent;
    vx::chips::ChipSpool spool;
    for (std::int64_t gen = 1; gen <= 2; ++gen) {
      const vx::core::IdRange ids = vx::core::generation_ids(pop, gen);
      for (std::int64_t ch = 1; ch <= 2; ++ch) {
        const fs::path file = cyc.chromfile(ch, "Chip1PhaseGeneration" + std::to_string(gen) + ".txt");
        const auto rows = vxtest::lines(file);
        vx::chips::PhaseBits kept;
        kept.shape(ids.first, ids.last, static_cast<std::size_t>(layout.nsnponthischipchrom(1, ch)));
        for (std::int64_t r = 0; r < ids.size(); ++r)
          for (int h = 0; h < 2; ++h) {
            std::string fields = rows.at(static_cast<std::size_t>(2 * r + h)).substr(20);
            for (std::size_t k = 1; k < fields.size(); k += 2) fields[k] = fields[k] == '0' ? '1' : '0';
            vx::core::pack_allele_fields(fields.data(), kept.nsites, kept.row(r, h));
          }
        kept.file = vx::fsx::FileStamp::of(file);
        if (c.held[static_cast<std::size_t>(gen - 1)] == Held::Kept) {
          recent.keep(ch, gen, std::move(kept));
        } else {
          spool.put(1, ch, gen, kept);
        }
      }
    }
    if (c.rewritten != 0) {
      const fs::path file = cyc.chromfile(2, "Chip1PhaseGeneration" + std::to_string(c.rewritten) + ".txt");
      vxtest::write_text(file, vxtest::bytes(file) + "\n");  // a blank line more: the same rows
    }
    cyc.chippass(&recent, &spool);

    // The SNPs of the rows from bits, then the QTN where they are appended (from their files).
    const std::size_t rowbytes = fromfiles[0].find('\n') + 1, ncodes = (rowbytes - 21) / 2;
    std::vector<std::int64_t> sums(ncodes, 0);
    for (std::size_t f = 0; f < outputs.size(); ++f) {
      std::string expected = fromfiles[f];
      const char top = f == 1 ? '1' : '2';  // a phase field is 0 or 1, a genotype field 0..2
      for (std::size_t at = 0; at < expected.size(); at += rowbytes) {
        const std::int64_t id = std::stoll(expected.substr(at, 20));
        if (c.flipped[id <= 4 ? 0 : 1])
          for (std::size_t k = at + 21; k < at + 21 + 2 * 5; k += 2) expected[k] = static_cast<char>('0' + (top - expected[k]));
        if (f == 0)
          for (std::size_t k = 0; k < ncodes; ++k) sums[k] += expected[at + 21 + 2 * k] - '0';
      }
      EXPECT_EQ(vxtest::bytes(cyc.folder() / outputs[f]), expected) << outputs[f];
    }
    for (std::size_t k = 0; k < ncodes; ++k)
      EXPECT_EQ(sel.fixedsnp(static_cast<std::int64_t>(k) + 1), sums[k]) << "locus " << k + 1;
  }
}

}  // namespace
