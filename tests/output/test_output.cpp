// The whole-run SNP-chip and full-sequence outputs and their compression, on small simulated runs
// whose alleles the tests recompute independently.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <random>

#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/process.hpp"
#include "common/stop.hpp"
#include "tests/output/fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/output/output.hpp"

namespace {

using namespace outfix;
namespace out = vx::output;

// Runs the body and gives back the text of the vx::Stop that ends it, so a test can search the
// message for several parts, or undo a process-wide change before it checks the outcome. An
// exception of another type passes through to the test framework.
std::string stop_text(const std::function<void()>& body) {
  try {
    body();
  } catch (const vx::Stop& s) {
    return s.text();
  }
  // This marker stands for a body that came to its end. Tests compare with it both ways: faulty
  // input must not give it, and the run under a low limit on open files must.
  return "(no stop)";
}

// A relative path, so it means the folder under whichever working folder is current when it is
// used. A test has to create its WorkDir before it touches this path.
const fs::path chipdir = fs::path("SimulatedData") / "AllIndividualsSnpChips";

// The first line of a full-sequence file: the number of sites over the whole genome,
// right-justified in 50 columns. For small_layout() that is 7 + 5 = 12, so 48 spaces, "12" and a
// newline.
std::string count_line(std::int64_t n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%50lld\n", static_cast<long long>(n));
  return buf;
}

// Splits on white space and leaves out word 0, the individual's id. Rows in any spacing compare
// equal, and so do the fixture's own ids (1001, 1002, ...) and the run's ids (1, 2, ...).
std::vector<int> codes_of(const std::string& line) {
  auto w = vxtest::words(line);
  std::vector<int> v;
  for (std::size_t k = 1; k < w.size(); ++k) v.push_back(std::stoi(w[k]));
  return v;
}

// ----------------------------------------------------------------------------------------------
// SNP-chip outputs

TEST(ChipOutputs, FreshRunJoinsTheChromosomesOfEveryChip) {
  vxtest::WorkDir wd("output");
  Fixture f(small_layout());
  // Rows left by an older run are gone.
  vxtest::write_text(chipdir / "Chip1Phase.txt", "old\nold\nold\nold\nold\nold\nold\nold\nold\nold\nold\nold\nold\nold\n");
  // The window covers generations 1 to 4 with 3, 2, 0 and 4 individuals, so a phase file gets 18
  // rows and a genotype file 9. Chip 2 has no SNP on chromosome 2, so its rows carry the single
  // code of site 6 on chromosome 1.
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 4);
  for (std::int64_t h : {1, 2}) {
    const std::string name = "Chip" + std::to_string(h);
    EXPECT_EQ(vxtest::bytes(chipdir / (name + "Phase.txt")), f.expected_rows(h, 1, 4, true)) << name;
    EXPECT_EQ(vxtest::bytes(chipdir / (name + "Genotype.txt")), f.expected_rows(h, 1, 4, false)) << name;
  }
  // Ids are the run's own: generation 2 starts after the 3 individuals of generation 1.
  EXPECT_EQ(vxtest::words(vxtest::lines(chipdir / "Chip1Genotype.txt")[3])[0], "4");
  // The writer fills this table of SNP counts for its own use; it must not stay allocated in the
  // caller's layout after the call.
  EXPECT_FALSE(f.sites.nsnponthischipchrom.allocated());
}

// The per-chromosome information files number their SNPs from 1 again on each chromosome. The map
// of the whole run numbers them straight on, so chromosome 2's first SNP of chip 1, at site 2,
// becomes SnpId 4.
TEST(ChipOutputs, SnpMapCountsOverTheGenome) {
  vxtest::WorkDir wd("output");
  Fixture f(small_layout());
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 4);
  const auto lines = vxtest::lines("SimulatedData/Chip1SnpInformation.txt");
  // One heading, three SNPs of chromosome 1 and two of chromosome 2. The fixture's extra 999 row
  // in each information file would make this 8 if the writer read to the end of the file instead
  // of stopping at the chip's count.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "               SnpId             ChromId     SnpSeqIdOnChrom             SnpFreq   SnpPhysicalPosOnChrom");
  // The heading is 4 characters longer than the rows: its last name sits in 24 columns, while a
  // row is five fields of 20, which gives 100.
  EXPECT_EQ(lines[0].size(), 104u);
  const std::vector<std::pair<std::int64_t, std::int64_t>> chromsite = {{1, 1}, {1, 3}, {1, 4}, {2, 2}, {2, 5}};
  for (std::size_t k = 0; k < chromsite.size(); ++k) {
    const auto [c, s] = chromsite[k];
    const auto& line = lines[k + 1];
    EXPECT_EQ(line.size(), 100u);
    char freq[32];
    // The same formula as the fixture's write_store(), with 10 decimals: site 3 gives
    // 0.1500000000. A change to the frequencies there has to be made here too.
    std::snprintf(freq, sizeof freq, "%.10f", 0.05 * static_cast<double>(s));
    EXPECT_EQ(vxtest::words(line), (std::vector<std::string>{std::to_string(k + 1), std::to_string(c), std::to_string(s),
                                                        freq, Fixture::position(c, s)}));
  }
  const auto chip2 = vxtest::lines("SimulatedData/Chip2SnpInformation.txt");
  // The heading and the one SNP of chip 2, at site 6 of chromosome 1. On chromosome 2 the chip's
  // count is 0, so nothing of that information file may appear here.
  ASSERT_EQ(chip2.size(), 2u);
  EXPECT_EQ(vxtest::words(chip2[1])[2], "6");
}

// Checks the outputs against each other and against the input files rather than against
// expected_rows(), so a mistake in that rendering cannot hide one in the writer.
TEST(ChipOutputs, GenotypeIsTheSumOfThePhasesAndTheChromosomeGenotypesSideBySide) {
  vxtest::WorkDir wd("output");
  Fixture f(small_layout());
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 4);
  const auto phase = vxtest::lines(chipdir / "Chip1Phase.txt");
  const auto geno = vxtest::lines(chipdir / "Chip1Genotype.txt");
  ASSERT_EQ(phase.size(), 2 * geno.size());
  // Counts genotype rows across the generations, while i starts again in each one. The two
  // haplotypes of genotype row r are phase rows 2r and 2r + 1.
  std::size_t r = 0;
  for (std::int64_t gen = 1; gen <= 4; ++gen) {
    std::vector<std::vector<std::string>> chrom;
    for (std::int64_t c = 1; c <= 2; ++c)
      chrom.push_back(vxtest::lines(
          vx::core::files::chromosome_file(c, "Chip1GenotypeGeneration" + std::to_string(gen) + ".txt")));
    for (std::int64_t i = 0; i < f.pop.nindivinthisgen(gen); ++i, ++r) {
      const auto g = codes_of(geno[r]);
      const auto a = codes_of(phase[2 * r]);
      const auto b = codes_of(phase[2 * r + 1]);
      ASSERT_EQ(g.size(), 5u);
      std::vector<int> joined;
      for (const auto& lines : chrom) {
        auto v = codes_of(lines[static_cast<std::size_t>(i)]);
        joined.insert(joined.end(), v.begin(), v.end());
      }
      EXPECT_EQ(g, joined) << "row " << r + 1;
      for (std::size_t k = 0; k < g.size(); ++k) EXPECT_EQ(g[k], a[k] + b[k]);
    }
  }
  // Both files were walked to their last row. Without this, surplus rows after generation 4 would
  // go unnoticed, since the loop runs over the population's counts and not over the file.
  EXPECT_EQ(r, geno.size());
}

// Chip rows of 37 + 21 = 58 codes and sequence rows of 40 + 21 = 61, neither a multiple of 8 or
// 16, so a reader that takes codes in blocks also has a remainder to handle. The same data is then
// read with a row in free spacing and with a code out of range.
TEST(ChipOutputs, LongRowsInTheWritersLayoutAndInOtherSpacing) {
  vxtest::WorkDir wd("output");
  Layout l = small_layout();
  l.gensize = {2, 1};
  l.ngen = 2;
  l.sites = {40, 21};
  std::vector<std::int64_t> first, second;
  for (std::int64_t s = 1; s <= 37; ++s) first.push_back(s);
  for (std::int64_t s = 1; s <= 21; ++s) second.push_back(s);
  l.chipsites = {{first, second}};
  Fixture f(l);
  // One row of a chromosome file with tabs between its codes: the same alleles.
  const fs::path c1 = vx::core::files::chromosome_file(1, "Chip1PhaseGeneration2.txt");
  auto rows = vxtest::lines(c1);
  // The fixture wrote id 1001 in this row, the second haplotype of generation 2's only individual.
  // The different id here must make no difference, as the writers number individuals themselves:
  // the expected rows carry id 3.
  std::string tabbed = "1002";
  const auto words = vxtest::words(rows[1]);
  for (std::size_t k = 1; k < words.size(); ++k) tabbed += "\t" + words[k];
  rows[1] = tabbed;
  std::string text;
  for (const auto& r : rows) text += r + "\n";
  vxtest::write_text(c1, text);

  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 2);
  out::write_out_sequence(f.settings, f.sites, f.pop, 1, 2);
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip1Phase.txt"), f.expected_rows(1, 1, 2, true));
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip1Genotype.txt"), f.expected_rows(1, 1, 2, false));
  EXPECT_EQ(vxtest::bytes("SimulatedData/FullSequencePhase.txt"), count_line(61) + f.expected_rows(0, 1, 2, true));
  EXPECT_EQ(vxtest::bytes("SimulatedData/FullSequenceGenotype.txt"), count_line(61) + f.expected_rows(0, 1, 2, false));

  // A code out of range inside the first block of a long row.
  rows = vxtest::lines(c1);
  // After the 20 columns of the id each code takes two characters, a space and a digit, so code k
  // stands at index 20 + 2 * (k - 1) + 1. Code 10 is at index 39. A 2 is a valid genotype but no
  // allele, so only a phase file must refuse it.
  rows[0][20 + 2 * 9 + 1] = '2';
  text.clear();
  for (const auto& r : rows) text += r + "\n";
  vxtest::write_text(c1, text);
  const std::string said = stop_text([&] { out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 2); });
  EXPECT_NE(said.find("line 1: code 10 is 2"), std::string::npos) << said;
}

// Rows of some 220 KB: the writers take the rows of two individuals to a piece, the last piece of
// a generation short; every row against the fixture's independent rendering.
TEST(ChipOutputs, WideChipsReachTheWholeRunFilesWhole) {
  vxtest::WorkDir wd("output");
  Layout l;
  l.gensize = {4, 3};
  l.ngen = 2;
  // The chip takes 60000 sites here and 49999 on chromosome 2, where it starts at site 2. A joined
  // row is 20 + 2 * 109999 characters and a newline, 220019 bytes.
  l.sites = {60000, 50000};
  std::vector<std::int64_t> first, second;
  for (std::int64_t s = 1; s <= 60000; ++s) first.push_back(s);
  for (std::int64_t s = 2; s <= 50000; ++s) second.push_back(s);
  l.chipsites = {{first, second}};
  Fixture f(l);
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 2);
  // A plain comparison inside EXPECT_TRUE: EXPECT_EQ would print both texts when they differ, and
  // the phase file alone has 14 rows, some 3 MB.
  EXPECT_TRUE(vxtest::bytes(chipdir / "Chip1Phase.txt") == f.expected_rows(1, 1, 2, true));
  EXPECT_TRUE(vxtest::bytes(chipdir / "Chip1Genotype.txt") == f.expected_rows(1, 1, 2, false));
}

// The text of rows whose every allele is flipped: in phase rows 0 and 1 trade places, in genotype
// rows 0 and 2.
std::string flipped(std::string rows, bool phase) {
  std::size_t col = 0;
  for (char& ch : rows) {
    if (ch == '\n') {
      col = 0;
      continue;
    }
    // Columns 0 to 19 hold the id, whose digits must stay as they are. The count goes up for every
    // character of the line, in the codes as well, and starts again at each newline.
    if (col++ < 20) continue;
    // Spaces fall through unchanged, and so does a genotype of 1: with both alleles flipped a
    // heterozygote is still one. The genotype codes 0 1 2 therefore become 2 1 0, the phase codes
    // 0 1 become 1 0.
    if (ch == '0') {
      ch = phase ? '1' : '2';
    } else if (ch == (phase ? '1' : '2')) {
      ch = '0';
    }
  }
  return rows;
}

// Generation gen's per-generation phase file of chip h on chromosome c.
fs::path phasefile(std::int64_t h, std::int64_t c, std::int64_t gen) {
  return vx::core::files::chromosome_file(c, "Chip" + std::to_string(h) + "PhaseGeneration" + std::to_string(gen) + ".txt");
}

// The rows of that file as the gene drop sets them aside, every allele flipped, stamped with the file.
vx::chips::PhaseBits flipped_bits(const Fixture& f, std::int64_t h, std::int64_t c, std::int64_t gen) {
  const std::int64_t n = f.pop.nindivinthisgen(gen);
  const auto& sites = f.chip_sites(h, c);
  vx::chips::PhaseBits rows;
  // Takes the first and last id and the number of sites. For the empty generation 3 the last id is
  // one below the first, which gives a set of rows with nothing in it.
  rows.shape(f.firstid(gen), f.firstid(gen) + n - 1, sites.size());
  // Site k of a haplotype is bit k % 64 of the row's word k / 64, so the 65th site would be bit 0
  // of word 1. Only bits for a flipped allele of 1, an original 0, are set; the others rely on
  // shape() having left the words at zero.
  for (std::int64_t i = 1; i <= n; ++i)
    for (int hap : {1, 2})
      for (std::size_t k = 0; k < sites.size(); ++k)
        if (Fixture::allele(gen, i, c, hap, sites[k]) == 0) rows.row(i - 1, hap - 1)[k / 64] |= std::uint64_t{1} << (k % 64);
  // The stamp is taken from the file as it is on disk now, so the phase file has to exist already.
  // Writing that file again afterwards makes these rows stale.
  rows.file = vx::fsx::FileStamp::of(phasefile(h, c, gen));
  return rows;
}

// Rows the gene drop set aside stand in for a generation's phase files while every one of them is
// still the file they were taken from. Set aside with every allele flipped, they show flipped in
// the whole-run files, which tells that they were used; a generation of which one chromosome's file
// was written again since (the same bytes), or one chromosome's rows were not set aside, comes from
// its files. The rows go with the outputs' writing: written again, the files come from the files.
TEST(ChipOutputs, RowsSetAsideStandInForUnchangedPhaseFiles) {
  vxtest::WorkDir wd("output");
  Fixture f(small_layout());
  auto& spool = f.stores.chipspool;
  for (std::int64_t h = 1; h <= 2; ++h)
    for (std::int64_t c = 1; c <= 2; ++c)
      for (std::int64_t gen = 1; gen <= 4; ++gen)
        if (!(h == 1 && c == 2 && gen == 4)) spool.put(h, c, gen, flipped_bits(f, h, c, gen));  // that one not set aside
  {
    // The text goes back byte for byte into a newly created file. Only the stamp can tell the two
    // apart, so a check that compared contents alone would still take the rows set aside.
    const std::string same = vxtest::bytes(phasefile(2, 1, 2));
    fs::remove(phasefile(2, 1, 2));
    vxtest::write_text(phasefile(2, 1, 2), same);
  }
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 4);
  // Builds the expected file generation by generation: flipped where the rows set aside must have
  // been used, as the fixture renders them elsewhere. A mix within one generation matches neither
  // form.
  const auto expected = [&](std::int64_t h, bool phase, const std::vector<std::int64_t>& fromrows) {
    std::string all;
    for (std::int64_t gen = 1; gen <= 4; ++gen) {
      const std::string rows = f.expected_rows(h, gen, gen, phase);
      all += std::count(fromrows.begin(), fromrows.end(), gen) ? flipped(rows, phase) : rows;
    }
    return all;
  };
  // Generation 4 of chip 1 lacks the rows of chromosome 2, so those of chromosome 1 are not used
  // either. For chip 2 it is generation 2, whose file on chromosome 1 was written again.
  // Generation 3 has no individuals and looks the same either way, so it is in neither list.
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip1Phase.txt"), expected(1, true, {1, 2}));
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip1Genotype.txt"), expected(1, false, {1, 2}));
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip2Phase.txt"), expected(2, true, {1, 4}));
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip2Genotype.txt"), expected(2, false, {1, 4}));

  // The first call used up the rows set aside. Were they still there, generation 1 would come out
  // flipped again.
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 4);
  for (std::int64_t h : {1, 2}) {
    const std::string name = "Chip" + std::to_string(h);
    EXPECT_EQ(vxtest::bytes(chipdir / (name + "Phase.txt")), f.expected_rows(h, 1, 4, true)) << name;
    EXPECT_EQ(vxtest::bytes(chipdir / (name + "Genotype.txt")), f.expected_rows(h, 1, 4, false)) << name;
  }
}

// A spool that cannot take rows (here the file-size limit stops its second write half way) sets
// nothing more aside and forgets what it had, whose place in its file can no longer be trusted: the
// whole-run files come from the phase files, and rows offered later are not taken.
TEST(ChipOutputs, ASpoolThatCannotBeWrittenLeavesThePhaseFilesToBeRead) {
  vxtest::WorkDir wd("output");
  Fixture f(small_layout());
  auto& spool = f.stores.chipspool;
  spool.put(1, 1, 1, flipped_bits(f, 1, 1, 1));
  spool.put(1, 2, 1, flipped_bits(f, 1, 2, 1));
  ASSERT_TRUE(spool.find(1, 1, 1, phasefile(1, 1, 1))) << "set aside before the limit";
  const vx::chips::PhaseBits third = flipped_bits(f, 1, 1, 2);
  // With a single word the third write would fit under the limit set below. Generation 2 has 2
  // individuals with 2 haplotypes of one word each, so 4 words or 32 bytes.
  ASSERT_GT(third.words.size(), 1u);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit low = old;
  // Each of the first two puts holds 3 individuals, 2 haplotypes and one word of 8 bytes, 48
  // bytes; both make 96, and the limit is 104. The third would need 128, so it is cut off after
  // its first word. Only the soft limit is lowered, which is why it can be raised again.
  low.rlim_cur = 2 * 8 * 3 * 2 + 8;  // the first two puts' words and one more word
  // By default SIGXFSZ ends the process. Ignored, it leaves the write to fail with an error that
  // the spool can handle.
  auto* const was = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  spool.put(1, 1, 2, third);
  // The limit counts for every file the process writes, so it is lifted before the whole-run files
  // are written. It is lifted before the next put too: that one must be turned down because of the
  // earlier failure, not because of the limit.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, was);
  spool.put(1, 2, 2, flipped_bits(f, 1, 2, 2));
  EXPECT_FALSE(spool.find(1, 1, 1, phasefile(1, 1, 1)));
  EXPECT_FALSE(spool.find(1, 2, 2, phasefile(1, 2, 2)));
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 4);
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip1Phase.txt"), f.expected_rows(1, 1, 4, true));
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip1Genotype.txt"), f.expected_rows(1, 1, 4, false));
}

// A window whose first generation comes after its last, here 4 to 3, has no rows to add. The map
// is deleted first, so finding it afterwards shows that the call wrote it.
TEST(ChipOutputs, EmptyWindowKeepsTheRowsAndRewritesTheMap) {
  vxtest::WorkDir wd("output");
  Fixture f(small_layout());
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 4);
  const std::string phase = vxtest::bytes(chipdir / "Chip1Phase.txt");
  fs::remove("SimulatedData/Chip1SnpInformation.txt");
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 4, 3);
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip1Phase.txt"), phase);
  EXPECT_TRUE(fs::exists("SimulatedData/Chip1SnpInformation.txt"));
}

// ----------------------------------------------------------------------------------------------
// Continuation across windows, for both writers

struct WriterCase {
  const char* name;
  std::function<void(Fixture&, std::int64_t, std::int64_t)> write;
  std::vector<fs::path> files;
};

std::vector<WriterCase> writer_cases() {
  return {{"chips",
           [](Fixture& f, std::int64_t first, std::int64_t last) {
             out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, first, last);
           },
           {chipdir / "Chip1Phase.txt", chipdir / "Chip1Genotype.txt", chipdir / "Chip2Phase.txt",
            chipdir / "Chip2Genotype.txt"}},
          {"sequence",
           [](Fixture& f, std::int64_t first, std::int64_t last) {
             out::write_out_sequence(f.settings, f.sites, f.pop, first, last);
           },
           {"SimulatedData/FullSequencePhase.txt", "SimulatedData/FullSequenceGenotype.txt"}}};
}

TEST(WholeRunFiles, WindowsInTurnGiveTheFilesOfOneRun) {
  for (const auto& w : writer_cases()) {
    vxtest::WorkDir wd("output");
    Fixture f(small_layout());
    fs::create_directories(vx::core::files::simulateddata);
    w.write(f, 1, 4);
    std::vector<std::string> whole;
    for (const auto& p : w.files) whole.push_back(vxtest::bytes(p));

    // Each split point, including one after the empty generation 3.
    for (std::int64_t k : {1, 2, 3}) {
      // A window from generation 1 starts the files anew, so each split begins without the rows of
      // the one before. The second window must then keep the rows up to k and add its own. For k =
      // 2 it opens with the empty generation 3, for k = 3 it follows it.
      w.write(f, 1, k);
      w.write(f, k + 1, 4);
      for (std::size_t j = 0; j < w.files.size(); ++j)
        EXPECT_EQ(vxtest::bytes(w.files[j]), whole[j]) << w.name << " split after " << k << ": " << w.files[j];
    }
    // A continuing window that ends earlier than an older run cuts that run's later rows off.
    w.write(f, 2, 2);
    // Generations 1 and 2 have 3 + 2 = 5 individuals, so 5 genotype rows and 10 phase rows must
    // remain, with one line more in the sequence files for the count of sites.
    const std::int64_t rows = f.pop.cumindivnbtogen(2);
    for (std::size_t j = 0; j < w.files.size(); ++j) {
      const bool phase = w.files[j].string().find("Phase") != std::string::npos;
      auto lines = vxtest::lines(w.files[j]);
      const std::size_t header = w.name == std::string("sequence") ? 1 : 0;
      EXPECT_EQ(lines.size(), header + static_cast<std::size_t>((phase ? 2 : 1) * rows)) << w.name << w.files[j];
    }
  }
}

// The window starts at generation 2, yet no individual comes before it. There are no earlier rows
// to keep, so the missing files are no reason to stop, and the ids start at 1.
TEST(WholeRunFiles, WindowAfterGenerationsWithoutIndividualsStartsTheFiles) {
  vxtest::WorkDir wd("output");
  Layout l = small_layout();
  l.gensize = {0, 2};
  Fixture f(l);
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 2, 2);
  out::write_out_sequence(f.settings, f.sites, f.pop, 2, 2);
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip1Phase.txt"), f.expected_rows(1, 2, 2, true));
  EXPECT_EQ(vxtest::bytes("SimulatedData/FullSequenceGenotype.txt"), count_line(12) + f.expected_rows(0, 2, 2, false));
}

// The kept rows have to be found by counting lines. The writer's rows here are 31 bytes, so three
// would end at byte 93, but the hand-written one takes 12 and the three of generation 1 end at
// byte 74.
TEST(WholeRunFiles, KeptRowsInAnotherSpacingAreCountedAndKept) {
  vxtest::WorkDir wd("output");
  Fixture f(small_layout());
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 4);
  const std::string whole = vxtest::bytes(chipdir / "Chip1Genotype.txt");
  // The first row written by hand in free form (shorter than the writer's rows).
  auto lines = vxtest::lines(chipdir / "Chip1Genotype.txt");
  // The codes after the first are put to 0, whatever the alleles are. The final comparison is with
  // this edited text, so it also shows that kept rows are not worked out again.
  const auto first = "1 " + std::to_string(codes_of(lines[0])[0]) + " 0 0 0 0";
  lines[0] = first;
  std::string edited;
  for (const auto& l : lines) edited += l + "\n";
  vxtest::write_text(chipdir / "Chip1Genotype.txt", edited);
  out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 2, 4);
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip1Genotype.txt"), edited);
}

TEST(WholeRunFiles, FaultyInputsStopNamingTheFile) {
  // Each case starts from a complete run over generations 1 to 4. Then spoil damages one file, the
  // writer runs again from generation first, and its message must contain every text in said. A
  // first of 3 makes it depend on the rows already written; a first of 1 makes it read all the
  // input again.
  struct Case {
    const char* name;
    std::function<void()> spoil;
    bool sequence;
    std::int64_t first;
    std::vector<std::string> said;
  };
  // Taken before any case has its working folder and then used in all of them, so the path has to
  // be a relative one.
  const fs::path c2 = vx::core::files::chromosome_folder(2);
  const std::vector<Case> cases = {
      {"earlier rows missing", [] { fs::remove(chipdir / "Chip1Phase.txt"); }, false, 3, {"Chip1Phase.txt", "missing"}},
      {"earlier rows compressed",
       [] { fs::rename(chipdir / "Chip1Phase.txt", chipdir / "Chip1Phase.txt.gz"); }, false, 3,
       {"Chip1Phase.txt.gz"}},
      {"too few earlier rows", [] { vxtest::write_text(chipdir / "Chip1Genotype.txt", row(1, {0, 1, 2, 0, 1}) + "\n"); },
       false, 3, {"Chip1Genotype.txt", "holds 1 rows"}},
      {"short generation file",
       [&] {
         // Generation 2 has 2 individuals and so 4 phase rows; the file is left with 3.
         auto l = vxtest::lines(c2 / "Chip1PhaseGeneration2.txt");
         l.pop_back();
         std::string t;
         for (auto& x : l) t += x + "\n";
         vxtest::write_text(c2 / "Chip1PhaseGeneration2.txt", t);
       },
       false, 1, {"Chip1PhaseGeneration2.txt", "ends before"}},
      {"extra code", [&] { vxtest::write_text(c2 / "Chip1PhaseGeneration1.txt", row(1, {0, 1, 1}) + "\n"); }, false, 1,
       {"Chip1PhaseGeneration1.txt", "line 1", "more than 2"}},
      {"allele code 2", [&] { vxtest::write_text(c2 / "Chip1PhaseGeneration1.txt", row(1, {0, 2}) + "\n"); }, false, 1,
       {"Chip1PhaseGeneration1.txt", "line 1", "code 2 is 2"}},
      {"missing SNP information", [&] { fs::remove(c2 / "Chip1SnpInformation.txt"); }, false, 1,
       {"Chip1SnpInformation.txt"}},
      {"short sequence records",
       [&] {
         // Each value takes 8 bytes. A record of chromosome 2 should hold the id and 5 alleles, 48
         // bytes; this one holds the id and 2 alleles, 24. In the next case a record takes 56
         // bytes on disk, its 48 and 8 more around them, so 5 of generation 1's 6 records stay.
         vx::BinOut o(c2 / "SequencePhaseGeneration4.bin");
         std::vector<std::int64_t> rec{6, 0, 1};
         o.record(std::span<const std::int64_t>(rec));
         o.close();
       },
       true, 1, {"SequencePhaseGeneration4.bin", "holds 24 bytes, not 48"}},
      {"too few sequence records",
       [&] { fs::resize_file(c2 / "SequencePhaseGeneration1.bin", 56 * 5); }, true, 1,
       {"SequencePhaseGeneration1.bin", "ends before"}},
      {"sequence rows of another genome",
       [] { vxtest::write_text("SimulatedData/FullSequencePhase.txt", count_line(11)); }, true, 2, {"FullSequencePhase.txt", "11 sites"}},
  };
  for (const auto& c : cases) {
    vxtest::WorkDir wd("output");
    Fixture f(small_layout());
    if (c.sequence)
      out::write_out_sequence(f.settings, f.sites, f.pop, 1, 4);
    else
      out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 4);
    c.spoil();
    const std::string text = stop_text([&] {
      if (c.sequence)
        out::write_out_sequence(f.settings, f.sites, f.pop, c.first, 4);
      else
        out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, c.first, 4);
    });
    EXPECT_NE(text, "(no stop)") << c.name;
    for (const auto& s : c.said) EXPECT_NE(text.find(s), std::string::npos) << c.name << ": " << text;
  }
}

// Both writers have to close a generation's inputs before they open the next one's. The chip's
// phase files alone number 30 * 4 = 120, against a limit of 32 open files for the process.
TEST(WholeRunFiles, OneGenerationsFilesOpenAtATime) {
  // 30 generations of 4 chromosomes: far more input files than the process may hold open.
  Layout l;
  l.gensize.assign(30, 1);
  l.ngen = 30;
  l.sites.assign(4, 2);
  l.chipsites = {std::vector<std::vector<std::int64_t>>(4, {2})};
  vxtest::WorkDir wd("output");
  Fixture f(l);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // A stop is caught here and kept as text, so the next step, which raises the limit again, is
  // reached in either case. The checks after it open files themselves.
  const std::string text = stop_text([&] {
    out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 30);
    out::write_out_sequence(f.settings, f.sites, f.pop, 1, 30);
  });
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(text, "(no stop)");
  EXPECT_EQ(vxtest::bytes(chipdir / "Chip1Phase.txt"), f.expected_rows(1, 1, 30, true));
  EXPECT_EQ(vxtest::bytes("SimulatedData/FullSequenceGenotype.txt"), count_line(8) + f.expected_rows(0, 1, 30, false));
}

// ----------------------------------------------------------------------------------------------
// Full-sequence outputs

// The map of the included sites is the same for every window of a run: each window writes it whole,
// also one that ends before the run's last generation, whatever an older file held.
TEST(SequenceOutputs, RowsOfAllSitesAndTheWholeMapWhereverTheWindowEnds) {
  vxtest::WorkDir wd("output");
  Fixture f(small_layout());
  fs::create_directories(vx::core::files::simulateddata);
  // ASSERT_EQ returns only from this lambda, which works because the lambda returns nothing; the
  // test goes on after it. The map has no heading: 7 rows for chromosome 1 and 5 for chromosome 2,
  // and k runs on over both.
  const auto expect_whole_map = [&] {
    const auto map = vxtest::lines("SimulatedData/FullSequencePhysicalMapIncluded.txt");
    ASSERT_EQ(map.size(), 12u);
    std::size_t k = 0;
    for (std::int64_t c = 1; c <= 2; ++c)
      for (std::int64_t s = 1; s <= f.layout().sites[static_cast<std::size_t>(c - 1)]; ++s, ++k)
        EXPECT_EQ(vxtest::words(map[k]), (std::vector<std::string>{std::to_string(c), std::to_string(s), Fixture::position(c, s)}));
  };
  vxtest::write_text("SimulatedData/FullSequencePhysicalMapIncluded.txt", "older\n");
  out::write_out_sequence(f.settings, f.sites, f.pop, 1, 3);
  EXPECT_EQ(vxtest::bytes("SimulatedData/FullSequencePhase.txt"), count_line(12) + f.expected_rows(0, 1, 3, true));
  EXPECT_EQ(vxtest::bytes("SimulatedData/FullSequenceGenotype.txt"), count_line(12) + f.expected_rows(0, 1, 3, false));
  {
    SCOPED_TRACE("a window ending before the run's last generation");
    expect_whole_map();
  }
  const std::string early = vxtest::bytes("SimulatedData/FullSequencePhysicalMapIncluded.txt");

  out::write_out_sequence(f.settings, f.sites, f.pop, 4, 4);
  EXPECT_EQ(vxtest::bytes("SimulatedData/FullSequencePhase.txt"), count_line(12) + f.expected_rows(0, 1, 4, true));
  {
    SCOPED_TRACE("the window ending at the run's last generation");
    expect_whole_map();
  }
  EXPECT_EQ(vxtest::bytes("SimulatedData/FullSequencePhysicalMapIncluded.txt"), early);
}

// ----------------------------------------------------------------------------------------------
// Compression

std::string gunzip_zlib(const fs::path& file) {
  // Reads with zlib directly, independent of the code under test. The loop ends at the end of the
  // data (0) and on an error (negative) alike, so a damaged file shows up as text that differs
  // from the original.
  gzFile z = gzopen(file.c_str(), "rb");
  std::string s;
  char buf[65536];
  int n;
  while ((n = gzread(z, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  gzclose(z);
  return s;
}

TEST(Compression, CompressedFileDecompressesToTheOriginalBytes) {
  vxtest::WorkDir wd("output");
  // A fixed seed gives the same contents on every run, so a failure can be repeated.
  std::mt19937_64 gen(7);
  std::string big(2'500'000, '\0');
  // About one byte in seven is random and the rest are spaces, so the data has both long repeats
  // and bytes that hardly compress. At 2.5 million bytes it is far larger than one piece of the
  // work.
  for (auto& ch : big) ch = static_cast<char>(gen() % 7 == 0 ? gen() : ' ');
  const std::vector<std::pair<std::string, std::string>> contents = {{"empty", ""}, {"text", " 1 0 1\n 0 0 1\n"}, {"big", big}};
  std::optional<fs::path> gzip;
  // The gzip program gives a second opinion where it is installed; without it the check through
  // zlib still runs.
  for (const char* p : {"/usr/bin/gzip", "/bin/gzip"})
    if (fs::exists(p)) gzip = p;
  for (const auto& [name, content] : contents) {
    vxtest::write_text(name, content);
    vxtest::write_text(name + ".gz", "an older copy");
    EXPECT_EQ(out::gzip_replace(name), "") << name;
    EXPECT_FALSE(fs::exists(name));
    EXPECT_FALSE(fs::exists(vx::fsx::temporary_for(name + ".gz")));
    EXPECT_EQ(gunzip_zlib(name + ".gz"), content) << name;
    if (gzip) {
      const auto r = vx::run_process(*gzip, {"-d", "-c", name + ".gz"}, wd.path(), vx::Redirect{name + ".out", "", false});
      EXPECT_TRUE(r.ok()) << r.describe();
      EXPECT_EQ(vxtest::bytes(name + ".out"), content) << name;
    }
  }
}

// The compressed bytes are the same whatever the number of threads, for sizes around the pieces
// the work is split into (256 KiB) and the batches of pieces the threads take (4 per thread), and
// each decompresses to the original.
TEST(Compression, SameBytesOnOneThreadAndOnSeveral) {
  vxtest::WorkDir wd("output");
  std::mt19937_64 gen(11);
  constexpr std::size_t piece = 256 << 10;
  // The last size makes 14 pieces. One thread takes them in batches of 4, 4, 4 and 2, two threads
  // in 8 and 6, and eight threads in a single batch, so the batch borders fall differently for
  // each count. The size before it leaves a fifth piece of one byte.
  for (const std::size_t size : {piece - 1, piece, 4 * piece, 4 * piece + 1, 13 * piece + 777}) {
    std::string content(size, ' ');
    for (auto& ch : content) ch = static_cast<char>(gen() % 5 == 0 ? '0' + gen() % 3 : ' ');
    std::string zipped[3];
    for (const int threads : {1, 2, 8}) {
      // A successful call removes the original, so it is written anew for each thread count.
      vxtest::write_text("file", content);
      ASSERT_EQ(out::gzip_replace("file", threads), "") << size;
      const int k = threads == 1 ? 0 : threads == 2 ? 1 : 2;
      zipped[k] = vxtest::bytes("file.gz");
      EXPECT_EQ(gunzip_zlib("file.gz"), content) << size << " bytes on " << threads << " threads";
    }
    EXPECT_EQ(zipped[0], zipped[1]) << size;
    EXPECT_EQ(zipped[0], zipped[2]) << size;
    // Copies that were merely stored would pass the checks above; this one asks for real
    // compression.
    EXPECT_LT(zipped[0].size(), content.size() / 2) << size;
  }
}

// Files compressed side by side give each the bytes it gets alone, whatever the thread count; a
// file that is missing or whose copy cannot be put in place fails alone, left as it was.
TEST(Compression, FilesSideBySideAsAloneAndFailuresTouchNoOther) {
  vxtest::WorkDir wd("output");
  std::mt19937_64 gen(13);
  constexpr std::size_t piece = 256 << 10;
  const std::vector<std::size_t> sizes = {0, 1, piece - 1, piece, 3 * piece + 5, 40 * piece + 3};
  std::vector<std::string> contents, alone;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    std::string c(sizes[k], ' ');
    for (auto& ch : c) ch = static_cast<char>(gen() % 5 == 0 ? '0' + gen() % 3 : ' ');
    const std::string name = "f" + std::to_string(k);
    vxtest::write_text(name, c);
    // The reference bytes come from each file compressed alone on one thread. The copy is read and
    // then removed, so the first round below starts without it.
    ASSERT_EQ(out::gzip_replace(name, 1), "") << name;
    alone.push_back(vxtest::bytes(name + ".gz"));
    fs::remove(name + ".gz");
    contents.push_back(std::move(c));
  }
  for (const int threads : {1, 3, 8}) {
    std::vector<fs::path> files;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      files.push_back("f" + std::to_string(k));
      vxtest::write_text(files.back(), contents[k]);
      // The two files that must fail stand between good ones: f0 f1 f2 missing f3 f4 blocked f5. A
      // failure that ended the work early, or moved the results along by one, would show in the
      // files after it.
      if (k == 2) files.push_back("missing");
      if (k == 4) {
        // A folder where this file's compressed copy would go: it cannot be renamed over it.
        files.push_back("blocked");
        vxtest::write_text("blocked", "kept");
        fs::create_directories("blocked.gz/inside");
      }
    }
    const std::vector<std::string> errors = out::gzip_replace_all(files, threads);
    ASSERT_EQ(errors.size(), files.size());
    // f follows the list with the failing files in it, k only the good ones, so k stays where it
    // is when a failing file is passed over.
    for (std::size_t f = 0, k = 0; f < files.size(); ++f) {
      const std::string name = files[f].string();
      if (name == "missing" || name == "blocked") {
        EXPECT_NE(errors[f].find(name), std::string::npos) << errors[f];
        continue;
      }
      EXPECT_EQ(errors[f], "") << name << " on " << threads << " threads";
      EXPECT_FALSE(fs::exists(name)) << name;
      EXPECT_EQ(vxtest::bytes(name + ".gz"), alone[k]) << name << " on " << threads << " threads";
      EXPECT_EQ(gunzip_zlib(name + ".gz"), contents[k]) << name;
      ++k;
    }
    EXPECT_EQ(vxtest::bytes("blocked"), "kept");
    EXPECT_TRUE(fs::is_directory("blocked.gz/inside"));
    EXPECT_FALSE(fs::exists("missing.gz"));
    // The good originals are gone by now, so a name other than the compressed copies and "blocked"
    // would be a temporary file that was not cleared away.
    for (const auto& e : fs::directory_iterator(".")) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n.ends_with(".gz") || n == "blocked") << "left behind: " << n;
    }
    fs::remove_all("blocked.gz");
  }
}

// A continued run that compresses the tables it continued keeps each original until it ends well:
// should it fail after some are compressed, the earlier run's tables all come back whole, and no
// compressed copy is left.
TEST(Compression, AContinuedRunThatFailsKeepsEveryOriginal) {
  vxtest::WorkDir wd("output");
  const std::string text(300000, 'x');
  vxtest::write_text("first", text + "\n");
  vxtest::write_text("second", "second\n");
  vxtest::expect_stop(
      [&] {
        // The ledger is not handed to the compression, but it has to be alive during the call: it
        // is what brings the originals back when the run ends in a stop.
        vx::RunLedger run("ledger");
        const auto errors = out::gzip_replace_all({"first", "missing", "second"}, 2);
        EXPECT_EQ(errors[0], "");
        EXPECT_NE(errors[1], "");
        // Shows that the first file really was compressed before the failure, so its return below
        // is a restoration and not a file that was left untouched.
        EXPECT_TRUE(fs::exists("first.gz"));
        vx::fail(errors[1]);
      },
      {.text_contains = {"missing"}});
  EXPECT_EQ(vxtest::bytes("first"), text + "\n");
  EXPECT_EQ(vxtest::bytes("second"), "second\n");
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_TRUE(e.path().filename() == "first" || e.path().filename() == "second") << e.path();
  {
    vx::RunLedger run("ledger");
    EXPECT_EQ(out::gzip_replace_all({"first", "second"}, 2), (std::vector<std::string>{"", ""}));
    // Settling makes the compression final. The ledger in the first half left its scope without
    // it, and there the originals came back.
    run.settle();
  }
  EXPECT_FALSE(fs::exists("first"));
  EXPECT_EQ(gunzip_zlib("first.gz"), text + "\n");
  EXPECT_EQ(gunzip_zlib("second.gz"), "second\n");
}

// A window that ends at generation 3 compresses only the sequence files of its own generations.
// One that ends at 4, the last of the run, also compresses the whole-run files.
TEST(Compression, WindowFilesAndAtTheLastGenerationTheWholeRunOutputs) {
  for (std::int64_t last : {3, 4}) {
    vxtest::WorkDir wd("output");
    Fixture f(small_layout());
    out::write_out_snp_chips(f.settings, f.sites, f.pop, f.stores, 1, 4);
    out::write_out_sequence(f.settings, f.sites, f.pop, 1, 4);
    vxtest::write_text(chipdir / "Chip9Phase.txt.gz", "kept as it is");
    // Rows a continued run has put aside beside a table until it ends: no output of the run.
    const fs::path aside = vx::fsx::temporary_for(chipdir / "Chip1Genotype.txt.vx-tail-100");
    vxtest::write_text(aside, "rows of an earlier run\n");
    // A generation without sequence files is passed over quietly.
    fs::remove(vx::core::files::sequence_phase_file(1, 2));
    // Read now, since the original gives way to its compressed copy when the window ends at
    // generation 4.
    const std::string phase = vxtest::bytes(chipdir / "Chip1Phase.txt");
    testing::internal::CaptureStdout();
    out::zip_sequence_output_files(f.settings, f.sites, f.pop, 2, last);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (std::int64_t c = 1; c <= 2; ++c) {
      for (std::int64_t gen = 1; gen <= 4; ++gen) {
        for (const bool phasefile : {true, false}) {
          const fs::path p =
              phasefile ? vx::core::files::sequence_phase_file(c, gen) : vx::core::files::sequence_genotype_file(c, gen);
          const bool in_window = gen >= 2 && gen <= last;
          // This file was deleted above, so there is neither an original nor a compressed copy to
          // expect, although generation 2 lies in the window.
          if (c == 1 && gen == 2 && phasefile) continue;
          EXPECT_EQ(fs::exists(p), !in_window) << p;
          EXPECT_EQ(fs::exists(p.string() + ".gz"), in_window) << p;
        }
      }
    }
    const bool whole = last == 4;
    for (const fs::path& p : {fs::path("SimulatedData/FullSequencePhase.txt"), fs::path("SimulatedData/FullSequenceGenotype.txt"),
                             fs::path("SimulatedData/FullSequencePhysicalMapIncluded.txt"), chipdir / "Chip1Phase.txt",
                             chipdir / "Chip1Genotype.txt", chipdir / "Chip2Phase.txt", chipdir / "Chip2Genotype.txt"}) {
      EXPECT_EQ(fs::exists(p), !whole) << p;
      EXPECT_EQ(fs::exists(p.string() + ".gz"), whole) << p;
    }
    EXPECT_EQ(vxtest::bytes(chipdir / "Chip9Phase.txt.gz"), "kept as it is");
    EXPECT_FALSE(fs::exists(chipdir / "Chip9Phase.txt.gz.gz"));
    EXPECT_EQ(vxtest::bytes(aside), "rows of an earlier run\n");
    // Looks for names that begin with the put-aside file's name and a dot, such as a compressed
    // copy or a temporary file made from it.
    for (const auto& e : fs::directory_iterator(chipdir))
      EXPECT_FALSE(e.path().filename().string().starts_with(aside.filename().string() + ".")) << e.path();
    if (whole) {
      EXPECT_EQ(gunzip_zlib(chipdir / "Chip1Phase.txt.gz"), phase);
    }
  }
}

}  // namespace
