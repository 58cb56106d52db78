// The whole effect draw on small hand-made chromosome folders: the tables it leaves, read back
// through their readers; same seed, same bytes; and the stops before anything is drawn.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/effects/effects.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = vx::effects;
// The driver is the phase entry and takes the whole run; its steps take the parts below.
using VxRun = vx::core::Run;
using Steps = vxtest::EffectParts;
using vxtest::QtnRecord;

// Each switch reaches the run through settings(). The recombination switch is also handed to
// write_folders(), so a test has to pass the same Options to both or the folders and the run
// disagree.
struct Options {
  bool gamma = true;
  bool dominance = true;
  bool recombination = true;
};

// Chromosome 1 holds three QTN (the second a de-novo mutation site), chromosome 2 none, chromosome
// 3 two; the recombination trait has one, none and two QTN.
const std::vector<QtnRecord> kUnres1 = {{12, 0.31, 0.05, 0, 0, 0.62},
                                        {40, 0.02, 0.20, 1, 7, 0.02},
                                        {77, 0.45, 0.71, 0, 0, 0.41}};
const std::vector<QtnRecord> kRestr1 = {{5, 0.12, 0.01, 0, 0, 0.88}, {19, 0.25, 0.09, 0, 0, 0.25},
                                        {88, 0.18, 0.93, 0, 0, 0.82}};
// QTN are numbered across the run without a gap for the empty chromosome 2: these two become
// numbers 4 and 5, right after the three of chromosome 1.
const std::vector<QtnRecord> kUnres3 = {{3, 0.5, 0.004, 0, 0, 0.5}, {150, 0.07, 0.99, 0, 0, 0.93}};
const std::vector<QtnRecord> kRestr3 = {{60, 0.15, 0.4, 0, 0, 0.15}, {61, 0.33, 0.41, 0, 0, 0.67}};
// In run-wide order this is recombination QTN 1, and the two of chromosome 3 are numbers 2 and 3.
// The tests rely on that when they expect site 8 at index 2 and frequency 0.64 at index 3.
const std::vector<QtnRecord> kRecomb1 = {{30, 0.4, 0.15, 0, 0, 0.6}};
const std::vector<QtnRecord> kRecomb3 = {{8, 0.21, 0.02, 0, 0, 0.21}, {99, 0.36, 0.6, 0, 0, 0.64}};

// Also creates the output folder. simulated_files() iterates over it, and a directory iterator
// throws on a missing folder, so this has to run even in tests that expect no output.
void write_folders(const Options& o) {
  vxtest::write_chromosome(1, kUnres1, kRestr1, kRecomb1, o.recombination, 1);
  vxtest::write_chromosome(2, {}, {}, {}, o.recombination);
  vxtest::write_chromosome(3, kUnres3, kRestr3, kRecomb3, o.recombination);
  fs::create_directories(vx::core::files::simulateddata);
}

void settings(vx::core::Settings& g, vx::core::Population& pop, vx::core::GenomeLayout& layout, vx::core::Ran1& rng,
              const Options& o, std::int64_t seed) {
  vxtest::set_traits(g, 2, 0.5);
  // The variance is changed before the covariance is settled, so that the settled values rest on
  // 3.0 and not on what set_traits() left. A test that changes a correlation later has to settle
  // again.
  g.varaspec(2) = 3.0;
  vx::run::settle_genetic_covariance(g);
  g.nchrom = 3;
  g.nchip = 1;
  g.tmpchip = 1;
  pop.nindivp = 10;
  g.ndenovomutperchr = 2;
  g.varamutprop = 0.05;
  g.nqtngamma = o.gamma ? 2 : 0;
  // Models 1 and 2 are the unrestricted and restricted sets, and 3 and 4 are their gamma
  // counterparts. Without gamma only the first two exist.
  g.nqtnmodels = o.gamma ? 4 : 2;
  g.shapeparam = 0.6;
  g.scaleparam = 1.5;
  g.dominonoff = o.dominance;
  g.domdegmean = 0.2;
  g.domdegvar = 0.1;
  g.recombselonoff = o.recombination;
  // One recombination QTN on chromosome 1 plus two on chromosome 3. The total is set by hand here,
  // while ntotqtn is left for the run to establish, so this must follow the record lists above.
  layout.ntotqtnrecomb = 3;
  g.recombdistrib.set("Gamma");
  g.shaperecomb = 2.0;
  g.scalerecomb = 1.0;
  rng.idum = seed;
}
// In a whole run one object serves as settings, population and layout, so it is passed three
// times. The overload for the steps passes the separate parts.
void settings(VxRun& run, const Options& o, std::int64_t seed) {
  settings(run.global, run.global, run.global, run.rng, o, seed);
}
void settings(Steps& run, const Options& o, std::int64_t seed) {
  settings(run.g, run.pop, run.layout, run.rng, o, seed);
}

// The steps of the draw one by one, keeping the arrays the driver releases.
void draw_by_steps(Steps& run) {
  auto& g = run.g;
  auto& layout = run.layout;
  auto& e = run.e;
  // The order of the calls from here on is part of the comparison: every step given the generator
  // moves the same stream, so swapping two of them would change the numbers drawn after that
  // point.
  fx::check_effect_settings(g, layout);
  vx::founders::allocate_segsites_data_from_all_chrom(g, run.pop.nindivp, layout);
  vx::founders::read_segsites_data_from_all_chrom(g, run.pop.nindivp, layout);
  fx::acquire_effects(g, layout, e);
  // This step already takes random numbers, for the gamma subset, so it has to come before the
  // additive effects are drawn.
  fx::read_qtn_information(g, layout, e, run.rng);
  fx::work_out_cov_variances(g, run.pop, "Additive");
  fx::simul_additive_effects(g, layout, run.rng, e, vx::core::kUnres);
  fx::simul_additive_effects(g, layout, run.rng, e, vx::core::kRestr);
  if (g.dominonoff) {
    // Dominance effects of both sets are drawn before any substitution effect is computed. The
    // second loop is not given the generator and so leaves the stream where the first ended.
    for (const auto set : vx::core::kQtnSets) fx::simul_dominance_effects(g, layout.ntotqtn, run.rng, e, set);
    for (const auto set : vx::core::kQtnSets) fx::compute_average_allele_subst_effects(g, layout.ntotqtn, e, set);
  }
  if (g.recombselonoff) fx::simul_effects_for_recombination(g, layout.ntotqtnrecomb, run.rng, e.addeffrecomb);
}

// Maps file name to full content, so that two runs can be compared with one equality, covering
// both which files exist and what is in them.
std::map<std::string, std::string> simulated_files() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(vx::core::files::simulateddata))
    files[entry.path().filename().string()] = vxtest::bytes(entry.path());
  return files;
}

// For runs expected to finish. A stop would leave the capture open, because the closing call would
// be skipped, so the tests of stops call the driver directly inside catch_stop().
std::string run_driver(VxRun& run) {
  testing::internal::CaptureStdout();
  vx::effects::simulate_qtn_effects(run);
  return testing::internal::GetCapturedStdout();
}

class Driver : public vxtest::ScratchDir {};

// Runs the driver, then repeats the draw step by step with the same folders and seed. The driver
// releases its arrays, so the tables it wrote are compared with the arrays kept by the second
// draw.
TEST_F(Driver, TablesReadBackEqualWhatWasDrawn) {
  const Options o;
  write_folders(o);
  VxRun run;
  settings(run, o, -9117);
  const std::string screen = run_driver(run);
  EXPECT_NE(screen.find("  Trait  2\n"), std::string::npos) << screen;
  // Nothing of the draw stays in memory.
  EXPECT_FALSE(run.globalsimulqtneffects.addeff[1].allocated());
  EXPECT_FALSE(run.global.nqtnonthischrom.allocated());
  EXPECT_EQ(run.global.ntotqtn, 5);
  EXPECT_EQ(run.global.ntotqtngamma, 3);

  Steps ref;
  settings(ref, o, -9117);
  draw_by_steps(ref);
  const auto& e = ref.e;

  // The information tables carry the QTN of the chromosome folders in run-wide order.
  const auto info = fx::read_qtn_information_table(fx::kUnrestrictedInformation, 5);
  // The restricted set follows the same order, which is why its fifth entry below is site 61, the
  // second record of chromosome 3.
  const std::vector<QtnRecord> unres = {kUnres1[0], kUnres1[1], kUnres1[2], kUnres3[0], kUnres3[1]};
  const std::int64_t chrom[] = {1, 1, 1, 3, 3};
  for (std::int64_t q = 1; q <= 5; ++q) {
    const auto& r = unres[static_cast<std::size_t>(q - 1)];
    EXPECT_EQ(info.chrom(q), chrom[q - 1]);
    EXPECT_EQ(info.site(q), r.site);
    EXPECT_NEAR(info.maf(q), r.maf, 1e-15);
    EXPECT_NEAR(info.freq(q), r.freq, 1e-15);
    EXPECT_NEAR(info.pos(q), r.pos, 1e-15);
    EXPECT_EQ(info.mutind(q), r.mutind);
    EXPECT_EQ(info.mutindiv(q), r.carrier);
  }
  EXPECT_EQ(fx::read_qtn_information_table(fx::kRestrictedInformation, 5).site(5), 61);

  // Compares all five QTN for both traits. The tolerance is half a unit in the tenth decimal, the
  // most that rounding to ten decimals can shift a value.
  const auto same = [](const vx::Array2<double>& read, const vx::Array2<double>& drawn) {
    for (std::int64_t q = 1; q <= 5; ++q)
      for (std::int64_t t = 1; t <= 2; ++t) EXPECT_NEAR(read(q, t), drawn(q, t), 5e-11) << q << " " << t;
  };
  // The arguments after the table are the QTN, the traits and the number of blocks. Block 0 holds
  // the plain model and block 1 the gamma model, hence addeff[1] and [3] for the unrestricted set,
  // [2] and [4] for the restricted.
  const auto addu = fx::read_effect_table(fx::kUnrestrictedAdditive, 5, 2, 2);
  const auto addr = fx::read_effect_table(fx::kRestrictedAdditive, 5, 2, 2);
  same(addu[0], e.addeff[1]);
  same(addu[1], e.addeff[3]);
  same(addr[0], e.addeff[2]);
  same(addr[1], e.addeff[4]);
  // Four blocks here: dominance effects for the plain and gamma models, then dominance degrees for
  // the same two.
  const auto domu = fx::read_effect_table(fx::kUnrestrictedDominance, 5, 2, 4);
  same(domu[0], e.domeff[1]);
  same(domu[1], e.domeff[3]);
  same(domu[2], e.domdeg[1]);
  same(domu[3], e.domdeg[3]);
  vx::core::QtnModel back;
  fx::read_substitution_effects(ref.g, ref.layout.ntotqtn, back);
  fx::read_dominance_effects(ref.g, ref.layout.ntotqtn, back);
  fx::read_recombination_effects(ref.layout.ntotqtnrecomb, back);
  same(back.alpha[1], e.alpha[1]);
  same(back.alpha[4], e.alpha[4]);
  same(back.domeff[2], e.domeff[2]);
  for (std::int64_t r = 1; r <= 3; ++r) {
    EXPECT_NEAR(back.addeffrecomb(r), e.addeffrecomb(r), 5e-11);
    // Rules out a match between two arrays that were merely left at zero.
    EXPECT_NE(e.addeffrecomb(r), 0.0);
  }
  EXPECT_NEAR(back.allqtnfreqrecomb(3), 0.64, 1e-15);

  // Exactly the gamma subset has gamma effects, the same numbers in both sets.
  std::int64_t gammaqtn = 0;
  // The flag is 0 or 1, so its sum counts the subset, and each table must be nonzero exactly where
  // the flag is set.
  for (std::int64_t q = 1; q <= 5; ++q) {
    gammaqtn += e.qtngamma(q);
    EXPECT_EQ(addu[1](q, 1) != 0.0, e.qtngamma(q) == 1) << q;
    EXPECT_EQ(addr[1](q, 1) != 0.0, e.qtngamma(q) == 1) << q;
  }
  EXPECT_EQ(gammaqtn, 3);
  // Both streams end at the same place: the driver drew exactly what the steps drew.
  EXPECT_EQ(run.rng.ran1(), ref.rng.ran1());

  const auto files = simulated_files();
  for (const char* name : {"UnrestrictedQtnInformation.txt", "RestrictedQtnInformation.txt",
                           "RecombinationQtnInformationEffects.txt", "UnrestrictedQtnAdditEffects.txt",
                           "RestrictedQtnAdditEffects.txt", "UnrestrictedQtnAverAlleleSubstEffects.txt",
                           "RestrictedQtnAverAlleleSubstEffects.txt", "UnrestrictedQtnDominEffects.txt",
                           "RestrictedQtnDominEffects.txt", "ProportionOfVariationExplainedByNumberOfQtn.txt",
                           "ProportionOfVariationExplainedByNumberOfQtnRecombination.txt"})
    EXPECT_EQ(files.count(name), 1u) << name;
  // Together with the names above, the count shows that no other file is written.
  EXPECT_EQ(files.size(), 11u);
}

TEST_F(Driver, TheGammaSubsetTakesOneUniformPerQtnButOne) {
  const Options o;
  write_folders(o);
  Steps run;
  settings(run, o, -31);
  vx::founders::allocate_segsites_data_from_all_chrom(run.g, run.pop.nindivp, run.layout);
  vx::founders::read_segsites_data_from_all_chrom(run.g, run.pop.nindivp, run.layout);
  fx::acquire_effects(run.g, run.layout, run.e);
  run.rng.ran1();
  // The copy is an independent generator at the same point of the stream. With five QTN the step
  // must take four uniforms, once for both sets and not once per set; after four draws from the
  // copy, both must give the same next number.
  vx::core::Ran1 copy = run.rng;
  fx::read_qtn_information(run.g, run.layout, run.e, run.rng);
  for (int k = 0; k < 4; ++k) copy.ran1();
  EXPECT_EQ(run.rng.ran1(), copy.ran1());
  // The recombination frequency file's site index is the one kept.
  EXPECT_EQ(run.e.allqtnidrecomb(2), 8);
}

// The generation-1 frequencies as the chip and QTN subsystem writes them from a genome reach the
// information tables unchanged.
TEST_F(Driver, FrequenciesWrittenByTheQtnFilesOfAGenerationAreTheOnesTabled) {
  const Options o;
  write_folders(o);
  // Three blocks of 60 sites cover sites 1 to 180, enough for the highest QTN site, 150.
  constexpr std::int64_t nind = 4, nblock = 3;
  // A fixed pattern whose frequencies can be counted by hand. At site 12 only individual 3 carries
  // the allele, on both haplotypes, giving 2/8 = 0.25 in place of the 0.62 in the hand-made
  // record; at site 77 individuals 1 and 4 do, giving 4/8 = 0.5.
  const auto allele = [](std::int64_t i, std::int64_t hap, std::int64_t site) {
    return (i * 7 + hap * 3 + site) % 3 == 0 ? std::int64_t{1} : std::int64_t{0};
  };
  vx::Array3<std::int64_t> genome(1, nind, 1, nblock, 1, 2);
  for (std::int64_t i = 1; i <= nind; ++i)
    for (std::int64_t hap = 1; hap <= 2; ++hap)
      for (std::int64_t b = 1; b <= nblock; ++b) {
        // Position k of block b is site (b - 1) * 60 + k, so site 77 sits in block 2 at position
        // 17. The 60 alleles are then packed into one integer.
        std::vector<std::int64_t> alleles(60);
        for (std::int64_t k = 1; k <= 60; ++k)
          alleles[static_cast<std::size_t>(k - 1)] = allele(i, hap, (b - 1) * 60 + k);
        genome(i, b, hap) = vx::core::block_identification_number(60, alleles);
      }
  // Chromosome 2 has no QTN and is skipped. These calls must follow write_folders(), which would
  // otherwise put the hand-made frequencies back.
  for (const std::int64_t c : {1, 3}) {
    const std::int64_t nqtn = c == 1 ? 3 : 2;
    vx::chips::write_generation_files(genome, vx::chips::SiteSet::Unrestricted, c, 0, 1, 1, nind, nblock, nqtn);
    vx::chips::write_generation_files(genome, vx::chips::SiteSet::Restricted, c, 0, 1, 1, nind, nblock, nqtn);
  }
  VxRun run;
  settings(run, o, -5);
  run_driver(run);
  const auto unres = fx::read_qtn_information_table(fx::kUnrestrictedInformation, 5);
  const auto restr = fx::read_qtn_information_table(fx::kRestrictedInformation, 5);
  for (std::int64_t q = 1; q <= 5; ++q)
    for (const auto* t : {&unres, &restr}) {
      std::int64_t copies = 0;
      for (std::int64_t i = 1; i <= nind; ++i) copies += allele(i, 1, t->site(q)) + allele(i, 2, t->site(q));
      EXPECT_NEAR(t->freq(q), static_cast<double>(copies) / (2.0 * nind), 1e-9) << q;
    }
}

TEST_F(Driver, SameSeedSameBytes) {
  const Options o;
  std::map<std::string, std::string> outputs[3];
  const std::int64_t seeds[3] = {-4242, -4242, -4243};
  for (int k = 0; k < 3; ++k) {
    // Each run gets its own working directory, so no run can find or overwrite the files of
    // another.
    const fs::path dir = dir_ / ("run" + std::to_string(k));
    fs::create_directories(dir);
    fs::current_path(dir);
    write_folders(o);
    VxRun run;
    settings(run, o, seeds[k]);
    run_driver(run);
    outputs[k] = simulated_files();
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_NE(outputs[0]["UnrestrictedQtnAdditEffects.txt"], outputs[2]["UnrestrictedQtnAdditEffects.txt"]);
  // The information table comes from the chromosome folders and not from the draw, so it stays the
  // same when the seed changes.
  EXPECT_EQ(outputs[0]["UnrestrictedQtnInformation.txt"], outputs[2]["UnrestrictedQtnInformation.txt"]);
}

TEST_F(Driver, WithEverythingOffOnlyTheAdditiveTablesAndTheReport) {
  Options o;
  o.gamma = o.dominance = o.recombination = false;
  write_folders(o);
  VxRun run;
  settings(run, o, -5);
  run_driver(run);
  const auto files = simulated_files();
  // Of the eleven files of a full run, six go: two each for dominance, substitution effects and
  // recombination.
  EXPECT_EQ(files.size(), 5u);
  for (const char* name : {"UnrestrictedQtnInformation.txt", "RestrictedQtnInformation.txt",
                           "UnrestrictedQtnAdditEffects.txt", "RestrictedQtnAdditEffects.txt",
                           "ProportionOfVariationExplainedByNumberOfQtn.txt"})
    EXPECT_EQ(files.count(name), 1u) << name;
  const auto lines = vxtest::lines(fx::kRestrictedAdditive);
  ASSERT_EQ(lines.size(), 6u);
  // The last row is 30 + 2 * 20 = 70 characters: a fixed lead and one column of 20 per trait, with
  // no room for gamma columns.
  EXPECT_EQ(lines[5].size(), 30u + 2u * 20u);
}

TEST_F(Driver, GeneticMatrixNotPositiveDefiniteStopsBeforeAnyTable) {
  const Options o;
  write_folders(o);
  VxRun run;
  settings(run, o, -5);
  // Both triangles are set to keep the matrix symmetric. With a correlation of 1.2 the determinant
  // is 1 - 1.44 = -0.44, so the matrix cannot be positive definite.
  run.global.coraspec(1, 2) = run.global.coraspec(2, 1) = 1.2;
  vx::run::settle_genetic_covariance(run.global);
  const auto seen = vxtest::catch_stop([&] { vx::effects::simulate_qtn_effects(run); });
  EXPECT_EQ(seen.code, 11000);
  EXPECT_NE(seen.text.find("Genetic correlation matrix specified is not positive definite"), std::string::npos);
  EXPECT_TRUE(simulated_files().empty());
}

TEST_F(Driver, SettingsThatCannotBeSimulatedStopBeforeAnythingIsDrawn) {
  const Options o;
  write_folders(o);
  for (int k = 0; k < 2; ++k) {
    VxRun run;
    settings(run, o, -5);
    if (k == 0) run.global.varaspec(1) = 0.0;
    if (k == 1) run.global.domdegvar = -1.0;
    // Taken before the call, so that both the seed field and the next number can show that the
    // generator was not touched.
    vx::core::Ran1 copy = run.rng;
    const auto seen = vxtest::catch_stop([&] { vx::effects::simulate_qtn_effects(run); });
    EXPECT_EQ(seen.code, k == 0 ? 124 : 78);
    EXPECT_EQ(run.rng.idum, copy.idum);
    EXPECT_EQ(run.rng.ran1(), copy.ran1());
    EXPECT_TRUE(simulated_files().empty());
  }
}

TEST_F(Driver, AMissingQtnFileIsNamed) {
  const Options o;
  write_folders(o);
  // Only one file of the last chromosome is removed. The message has to give its folder as well as
  // its name, since the same file name occurs for other chromosomes.
  fs::remove(vx::core::files::chromosome_file(3, "RestrictedQtnAlleleFreqGeneration1.txt"));
  VxRun run;
  settings(run, o, -5);
  const auto seen = vxtest::catch_stop([&] { vx::effects::simulate_qtn_effects(run); });
  EXPECT_TRUE(seen.stopped);
  EXPECT_NE(seen.text.find("Chromosome3/RestrictedQtnAlleleFreqGeneration1.txt"), std::string::npos) << seen.text;
  EXPECT_TRUE(simulated_files().empty());
}

}  // namespace
