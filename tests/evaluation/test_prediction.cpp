// What the prediction programs are given and what is made of stored training results: the
// pedigree-BLUP data file of a cycle against the pedigree, the programs' specification files line
// for line, and the candidates' scaled genotypes and values against the scaling worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/textout.hpp"
#include "tests/evaluation/cyclefixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using cycletest::CycleRun;
using cycletest::tabled;
using cycletest::tpvof;
using evaltest::fixed;
using evaltest::integer;

// The pedigree window from the first training generation less the prior generations (at least
// generation 1) to the candidates, renumbered from 1; the first generation's parents, and parents
// before the window, unknown; the training window's phenotypes, -99 elsewhere.
TEST(PedigreeBlupDataFile, HoldsThePedigreeWindowRenumberedWithTheTrainingPhenotypes) {
  struct Case {
    const char* name;
    std::int64_t strategy, cycle, prior;
    std::int64_t firstid, trainfirst, trainlast;  // expected window start and training ids
  };
  // Generations of 4, two of them burn-in: cycle s produces generation s + 2, its candidates are
  // generation s + 1.
  const Case cases[] = {
      {"no prior generations, training from generation 1", 1, 1, 0, 1, 1, 8},
      {"first training generation 5, two prior generations", 3, 5, 2, 9, 17, 20},
      {"prior generations reaching past generation 1", 3, 3, 5, 1, 9, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CycleRun cr(1, false, 8, 2, 32);
    auto& g = cr.run.settings;
    auto& pop = cr.run.pop;
    g.selectionmethod = vx::core::SelectionMethod::PedigreeBlup;
    g.selphenstrat = c.strategy;
    g.ngenpedpriortrain = c.prior;
    cr.setup(c.cycle);
    cr.datafiles(1, c.cycle);
    const auto rows = vxtest::lines(cr.folder(c.cycle) / "PedigreeBlupTrain1.txt");
    const std::int64_t last = 4 * (c.cycle + 1);
    ASSERT_EQ(static_cast<std::int64_t>(rows.size()), last - c.firstid + 1);
    const std::int64_t firstgenlast = c.firstid + 3;
    for (std::int64_t id = c.firstid; id <= last; ++id) {
      const auto& p = pop.ped(id);
      const auto local = [&](std::int64_t x) { return id <= firstgenlast || x < c.firstid ? 0 : x - c.firstid + 1; };
      const bool trained = id >= c.trainfirst && id <= c.trainlast;
      const double phen = trained ? tabled(tpvof(id, g.qtnmodel, 1)) : -99.0;
      EXPECT_EQ(rows[static_cast<std::size_t>(id - c.firstid)],
                integer(id - c.firstid + 1, 10) + integer(local(p.newsire), 10) + integer(local(p.newdam), 10) +
                    integer(1, 10) + fixed(phen, 20, 10))
          << "id " << id;
    }
  }
}

// The specification files of a prediction run, line for line.
struct SpecCase : CycleRun {
  SpecCase() : CycleRun(3) {
    auto& g = run.settings;
    auto& pop = run.pop;
    auto& layout = run.layout;
    auto& sel = run.sel;
    g.tmpchip = 12;
    layout.nsnpforsel = 300;
    sel.ntestindiv = 4;
    g.qtnmodel = 2;
    pop.vare.assign(1, 2, 1, 3, 0.0);
    pop.vare(2, 3) = 0.75;
    pop.varerecomb = 0.125;
    sel.selectionvaratr.assign(1, 3, 0.0);
    sel.selectionvaratr(3) = 0.5;
    sel.selectionvararecombtr = 0.0625;
    sel.ntrainphenotyped = 7;
    vxtest::write_text(folder() / "keep", "");
  }
  std::vector<std::string> quenrathspec(std::int64_t t, std::int64_t runid) {
    vx::evaluation::write_quenrath_spec(run.settings, run.layout, run.pop, run.sel, 1, t, runid, dir.path());
    return vxtest::lines(folder() / "QuenrathSpec.txt");
  }
};

TEST(PredictionSpecFiles, GenomicKeySetLineForLine) {
  SpecCase sc;
  // Trait 3 of 3 on chip 12, 7 training rows written (a list of training ids may repeat some).
  const std::vector<std::string> trait3 = {
      " GenotypeTraining      ,TmpChip12GenotypeTrain.txt",
      " GenotypeTesting       ,TmpChip12GenotypeTest.txt",
      " PhenotypeTraining     ,SelectionPhenTrainTrait3.txt",
      " TbvTesting            ,SelectionTbvTestTrait3.txt",
      " FixedSnpFile          ,FixedSnp.txt",
      " nSnp                  ,         300",
      " nAnisTraining         ,           7",
      " nAnisTest             ,           4",
      " nRound                ,1000",
      " nBurn                 ,0",
      " VarA                  ,                      0.5",
      " VarE                  ,                     0.75",
      " NumberOfProcessors    ,1",
      " ScalingOption         ,           2",
      " MissingGenoCode       ,9",
      " MarkerSolver          ,Ridge",
  };
  EXPECT_EQ(sc.quenrathspec(3, 1), trait3);

  // One trait, and its recombination run: the recombination files with their narrower labels and
  // the recombination trait's variances.
  sc.run.settings.ntraits = 1;
  sc.run.sel.selectionvaratr(1) = 0.5;
  sc.run.pop.vare(2, 1) = 0.75;
  auto one = trait3;
  one[2] = " PhenotypeTraining     ,SelectionPhenTrain.txt";
  one[3] = " TbvTesting            ,SelectionTbvTest.txt";
  EXPECT_EQ(sc.quenrathspec(1, 1), one);
  auto recomb = one;
  recomb[2] = " PhenotypeTraining   ,SelectionPhenRecombTrain.txt";
  recomb[3] = " TbvTesting        ,SelectionTbvRecombZTesting.txt";
  recomb[10] = " VarA                  ,                   0.0625";
  recomb[11] = " VarE                  ,                    0.125";
  EXPECT_EQ(sc.quenrathspec(1, 2), recomb);
}

TEST(PredictionSpecFiles, PedigreeKeySetLineForLine) {
  SpecCase sc;
  sc.run.settings.selectionmethod = vx::core::SelectionMethod::PedigreeBlup;
  vx::evaluation::write_quenrathp_spec(sc.run.settings, sc.run.pop, sc.run.sel, 1, 3, 1, sc.dir.path());
  const auto lines = vxtest::lines(sc.folder() / "DataFormatParameters.txt");
  const std::vector<std::string> want = {
      " Run for Vexmoor",
      " Blup",
      "PedigreeBlupTrain3.txt",
      " Animal                            ,!P,0,F",
      " Sire                              ,!P",
      " Dam                               ,!P",
      " Id                                ,!I",
      " Phen                              ,!R",
      " MissingValue                      ,-99",
      " nIterations                       ,10000",
      " nBurnIn                           ,1000",
      " OutputIterationNumber             ,10",
      " nBlupIterations                   ,0",
      " FixedEffects                      ,Mean",
      " FixedRegression                   ,None",
      " Yvariable                         ,Phen",
      " SnpSolver                         ,BayesA",
      " NumberSnp                         ,0",
      " TotalGeneticVariance              ,0.30",
      " StartValueSnpVariance             ,1.00",
      " StartValuePolygenicVariance       ,                      0.5",
      " StartValueResidualVariance        ,                     0.75",
      " StartValueGeneticGroupVariance    ,0.0",
      " PolygenicFixed                    ,No",
      " ResidualFixed                     ,No",
      " GeneticGroupVarianceFixed         ,No",
      " PosteriorMeanOnly         ,No",
  };
  EXPECT_EQ(lines, want);
  // QuenrathSpec.txt under pedigree BLUP: the same key set with its own title, data line and widths.
  auto spec = want;
  spec[0] = " Test";
  spec[2] = " SelectionPhen.txt";
  spec[6] = " Id                            ,!I";
  spec[7] = " Phen                      ,!R";
  spec[11] = " OutputIterationNumber           ,10";
  spec[22] = " StartValueGeneticGroupVariance      ,0.0";
  EXPECT_EQ(sc.quenrathspec(3, 1), spec);
}

// Stored training results applied to the candidates: flags 0 1 0 1 1 1 and frequencies 0.2, 0.7,
// 0 and 0.5 for the four flagged loci, whatever numbers their records carry.
struct ScaledCase : CycleRun {
  ScaledCase() {
    auto& g = run.settings;
    auto& layout = run.layout;
    g.tmpchip = 1;
    layout.nsnpforsel = 6;
    run.sel.ntestindiv = 3;
    run.sel.starttestindiv = 11;
    put("FixedSnp.txt", " 0\n 1\n 0\n 1\n 1\n 1\n");
    put("AlleleFreqTrain.txt", " 7 0.2\n 7 0.7\n 7 0.0\n 7 0.5\n");
    put("SnpSolutions.txt", " 1 9.0\n 2 0.5\n 3 9.0\n 4 -1.0\n 5 0.001\n 6 2.0\n");
    put("SelectionPhenTrain.txt", " 1 1.0\n 2 2.0\n");
    put("TmpChip1GenotypeTest.txt", std::string(integer(11, 20)) + " 2 9 1 3 1 2\n" + integer(12, 20) +
                                        " 0 -0.1 2 2.1 0 0\n" + integer(13, 20) + " 1 -0.11 1 2.11 2 1\n");
  }
  void put(const std::string& name, const std::string& text) const { vxtest::write_text(folder() / name, text); }
  std::vector<double> scale() const {
    return vx::evaluation::scaled_test_ebv(run.settings, run.layout, run.sel, 1, 1, 1, dir.path());
  }
};

float scaledby(float x, float p) { return (x - (p + p)) / std::sqrt(2.0F * (1.0F - p) * p + 0.00001F); }

TEST(ScaledTestGenotypes, FollowTheTrainingScaleLocusByLocus) {
  ScaledCase sc;
  const std::vector<double> ebv = sc.scale();
  // Codes 9 and 3 become 2p (0 scaled); -0.1 and 2.1 are kept, -0.11 and 2.11 become 2p; p = 0
  // divides by sqrt(0.00001); unflagged loci are 0.
  const std::vector<std::vector<float>> want = {
      {0, 0, 0, 0, scaledby(1, 0), scaledby(2, 0.5F)},
      {0, scaledby(-0.1F, 0.2F), 0, scaledby(2.1F, 0.7F), scaledby(0, 0), scaledby(0, 0.5F)},
      {0, 0, 0, 0, scaledby(2, 0), scaledby(1, 0.5F)},
  };
  EXPECT_NEAR(want[0][4], 316.2278, 1e-3);
  EXPECT_NEAR(want[0][5], 1.41420, 1e-5);
  const std::vector<double> sol = {9.0, 0.5, 9.0, -1.0, 0.001, 2.0};
  const auto rows = vxtest::lines(sc.folder() / "TmpChip1GenotypeTestScaled.txt");
  const auto ebvrows = vxtest::lines(sc.folder() / "Ebv.txt");
  ASSERT_EQ(rows.size(), 3U);
  ASSERT_EQ(ebvrows.size(), 3U);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("candidate " + std::to_string(k + 1));
    std::string line = integer(static_cast<std::int64_t>(11 + k), 20);
    double sum = 0.0;
    for (std::size_t j = 0; j < 6; ++j) {
      line += fixed(static_cast<double>(want[k][j]), 40, 30);
      sum += static_cast<double>(want[k][j]) * sol[j];
    }
    EXPECT_EQ(rows[k], line);
    EXPECT_DOUBLE_EQ(ebv[k], sum);
    EXPECT_EQ(ebvrows[k], integer(static_cast<std::int64_t>(11 + k), 20) + fixed(sum, 20, 10));
  }
}

// Many loci share a training frequency (counts over 2n take few values), and loci whose
// frequencies differ in the last bit must not: every field and every EBV against the scaling of
// the locus's own frequency and code, over rows long enough to be written in several pieces, one
// of them in a layout other than the simulator's.
TEST(ScaledTestGenotypes, LociSharingAFrequencyKeepTheirOwnCodesAndSolutions) {
  ScaledCase sc;
  const std::int64_t n = 30000, m = 4;  // rows of 1.2 MB
  sc.run.layout.nsnpforsel = n;
  sc.run.sel.ntestindiv = m;
  std::uint64_t state = 12345;
  const auto draw = [&state](std::uint64_t k) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % k;
  };
  const float last_bit = std::nextafter(0.375F, 1.0F);
  std::vector<bool> used(static_cast<std::size_t>(n));
  std::vector<float> p(static_cast<std::size_t>(n), 0.0F);
  std::vector<double> sol(static_cast<std::size_t>(n));
  std::string flags, freq, sols;
  for (std::int64_t j = 0; j < n; ++j) {
    const auto u = static_cast<std::size_t>(j);
    used[u] = j % 7 != 3;
    if (used[u]) {
      const std::uint64_t r = draw(10);
      p[u] = r == 9 ? last_bit : static_cast<float>(r) / 8.0F;
      freq += " " + std::to_string(j + 1) + " " + vx::fmt::shortest(p[u]) + "\n";
    }
    flags += used[u] ? " 1\n" : " 0\n";
    sol[u] = static_cast<double>(static_cast<std::int64_t>(draw(2001)) - 1000) / 997.0;
    sols += " " + std::to_string(j + 1) + " " + vx::fmt::shortest(sol[u]) + "\n";
  }
  sc.put("FixedSnp.txt", flags);
  sc.put("AlleleFreqTrain.txt", freq);
  sc.put("SnpSolutions.txt", sols);
  std::string geno;
  std::vector<std::vector<int>> codes(static_cast<std::size_t>(m));
  for (std::int64_t k = 0; k < m; ++k) {
    geno += integer(11 + k, 20);
    for (std::int64_t j = 0; j < n; ++j) {
      const std::uint64_t r = draw(40);
      const int c = r == 0 ? 9 : r == 1 ? 3 : static_cast<int>(r % 3);
      codes[static_cast<std::size_t>(k)].push_back(c);
      geno += (k == 2 ? "  " : " ") + std::to_string(c);  // candidate 13: two blanks apart
    }
    geno += "\n";
  }
  sc.put("TmpChip1GenotypeTest.txt", geno);
  const std::vector<double> ebv = sc.scale();
  const auto rows = vxtest::lines(sc.folder() / "TmpChip1GenotypeTestScaled.txt");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(m));
  for (std::int64_t k = 0; k < m; ++k) {
    SCOPED_TRACE("candidate " + std::to_string(11 + k));
    std::string line = integer(11 + k, 20);
    double sum = 0.0;
    for (std::int64_t j = 0; j < n; ++j) {
      const auto u = static_cast<std::size_t>(j);
      const int c = codes[static_cast<std::size_t>(k)][u];
      const float z = !used[u] ? 0.0F : c > 2 ? 0.0F : scaledby(static_cast<float>(c), p[u]);
      line += fixed(static_cast<double>(z), 40, 30);
      sum += static_cast<double>(z) * sol[u];
    }
    EXPECT_TRUE(rows[static_cast<std::size_t>(k)] == line);
    EXPECT_EQ(ebv[static_cast<std::size_t>(k)], sum);
  }
  // The loci one bit apart in frequency differ in their texts.
  EXPECT_NE(fixed(static_cast<double>(scaledby(2, 0.375F)), 40, 30), fixed(static_cast<double>(scaledby(2, last_bit)), 40, 30));
}

// A row as long as the simulator's layout but not in it must not be read as if it were: a digit in
// a blank's place would shift every later code onto the wrong locus, a byte just outside '0'..'9'
// would be read as a code. Each is refused, naming the line, whether the bad byte lies in the
// first loci (checked several at a time) or in the last.
TEST(ScaledTestGenotypes, RowsOfTheLayoutsLengthButNotInItAreReadWordByWord) {
  struct Case {
    const char* name;
    std::size_t at;  // the byte of the codes (after the id) replaced
    char by;
    std::string want;
  };
  const Case cases[] = {
      {"a digit for the blank before locus 2", 2, '1', "5 genotypes for the 6 loci"},
      {"a digit for the blank before locus 6", 10, '0', "5 genotypes for the 6 loci"},
      {"'#' for the blank before locus 3", 4, '#', "5 genotypes for the 6 loci"},
      {"':' for the code of locus 1", 1, ':', "locus 1 is not a number"},
      {"'/' for the code of locus 4", 7, '/', "locus 4 is not a number"},
      {"'/' for the code of locus 6", 11, '/', "locus 6 is not a number"},
      {"'a' for the code of locus 3", 5, 'a', "locus 3 is not a number"},
      {"'a' for the code of locus 5", 9, 'a', "locus 5 is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScaledCase sc;
    std::string second = " 0 1 2 0 1 2";
    second[c.at] = c.by;
    sc.put("TmpChip1GenotypeTest.txt", std::string(integer(11, 20)) + " 2 9 1 3 1 2\n" + integer(12, 20) + second +
                                            "\n" + integer(13, 20) + " 1 1 1 1 2 1\n");
    vxtest::expect_stop([&] { sc.scale(); }, {.text_contains = {"TmpChip1GenotypeTest.txt, line 2", c.want}});
  }
  // A tab for a blank is another layout, read word by word to the same values.
  ScaledCase tabbed, plain;
  const std::string rows = std::string(integer(11, 20)) + " 2 9 1 3 1 2\n" + integer(12, 20) + " 0 1 2 0 1 2\n" +
                           integer(13, 20) + " 1 1 1 1 2 1\n";
  plain.put("TmpChip1GenotypeTest.txt", rows);
  std::string withtab = rows;
  withtab[withtab.find('\n') + 1 + 20 + 4] = '\t';
  tabbed.put("TmpChip1GenotypeTest.txt", withtab);
  EXPECT_EQ(tabbed.scale(), plain.scale());
  EXPECT_EQ(vxtest::lines(tabbed.folder() / "TmpChip1GenotypeTestScaled.txt"),
            vxtest::lines(plain.folder() / "TmpChip1GenotypeTestScaled.txt"));
}

TEST(ScaledTestGenotypes, RefuseResultsThatDoNotFitTheChip) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    vxtest::StopWanted want;
  };
  const Case cases[] = {
      {"a frequency above 1", "AlleleFreqTrain.txt", " 1 0.2\n 2 1.5\n 3 0.0\n 4 0.5\n",
       {.text_contains = {"AlleleFreqTrain.txt, line 2", "outside 0..1"}}},
      {"a frequency that is not a number", "AlleleFreqTrain.txt", " 1 0.2\n 2 nan\n 3 0.0\n 4 0.5\n",
       {.text_contains = {"AlleleFreqTrain.txt, line 2"}}},
      {"a frequency for every locus", "AlleleFreqTrain.txt", " 1 0.1\n 2 0.2\n 3 0.3\n 4 0.4\n 5 0.5\n 6 0.6\n",
       {.text_contains = {"AlleleFreqTrain.txt, line 5", "loci flagged 1"}}},
      {"solutions of a smaller chip", "SnpSolutions.txt", " 1 1.0\n 2 1.0\n 3 1.0\n 4 1.0\n 5 1.0\n",
       {.text_contains = {"SnpSolutions.txt holds 5 lines of a locus number and its SNP solution; it must hold 6 SNP "
                          "solutions"}}},
      {"solutions of a larger chip", "SnpSolutions.txt", " 1 1.0\n 2 1.0\n 3 1.0\n 4 1.0\n 5 1.0\n 6 1.0\n 7 1.0\n",
       {.text_contains = {"SnpSolutions.txt, line 7"}}},
      {"one training phenotype", "SelectionPhenTrain.txt", " 1 1.0\n", {.code = 140001}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScaledCase sc;
    sc.put(c.file, c.text);
    vxtest::expect_stop([&] { sc.scale(); }, c.want);
  }
}

}  // namespace
