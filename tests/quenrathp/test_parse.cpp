// The parameter, data and genotype files: bad input stops with a message naming the file and line,
// operator messages come with a stop at once, and the model terms and genotype codings come out as defined.
#include <gtest/gtest.h>

#include <sstream>

#include "common/stop.hpp"
#include "fixture.hpp"
#include "quenrathp/data.hpp"
#include "quenrathp/program.hpp"

namespace qp = vx::quenrathp;
using qptest::Params;
using qptest::TempDir;

namespace {

// What one run of prepare left behind. When it returns without a stop, message stays empty, so a
// test can print it in a failed assertion either way.
struct Outcome {
  bool stopped = false;
  std::string message;  // the stop's text
  std::string screen;   // standard output
};

// Runs prepare on the files already written to dir and turns a stop into data the test can
// inspect. Only vx::Stop is caught; another exception leaves this function and fails the test,
// rather than passing as an expected refusal of bad input.
Outcome run_prepare(const TempDir& dir) {
  qp::State st;
  // The directory has to be set before prepare is called, since the state carries it to the code
  // that looks for the input files.
  st.dir = dir.path;
  Outcome o;
  testing::internal::CaptureStdout();
  try {
    qp::prepare(st);
  } catch (const vx::Stop& s) {
    o.stopped = true;
    o.message = s.text();
    // Checked here so that each stop provoked through this helper must also carry a non-zero exit
    // status, without the tests repeating it.
    EXPECT_NE(s.exit_status(), 0);
  }
  // Reached after a normal return and after a stop alike. Fetching the text also ends the capture;
  // left open, it would make the CaptureStdout of the next case abort, as googletest permits one
  // at a time.
  o.screen = testing::internal::GetCapturedStdout();
  return o;
}

// Reads blank-separated numbers up to the end or the first token that is not a number, and drops
// the rest without notice. Comparing the result ignores column widths and line breaks, so "4 4\n1
// 2" and "4 4 1 2" are equal.
std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

}  // namespace

// Each case spoils the default parameters or the data and expects prepare to stop. The messages
// must name the line at fault, so adding or removing a line in the text built by Params shifts the
// line numbers expected here.
TEST(Parse, BadInputStopsWithItsMessage) {
  struct Case {
    const char* what;
    Params params;
    std::string data;
    // Matched as a substring, so a case can give the full wording or just the file and line.
    std::string expect_message;  // in the stop's text
    std::string expect_screen;   // on standard output (an operator message), or empty
  };
  // Starts from fresh default parameters and returns the changed copy, so a change made for one
  // case cannot reach another.
  auto with = [](auto change) {
    Params p;
    change(p);
    return p;
  };
  const std::string calves = qptest::kCalves;
  const std::vector<Case> cases = {
      {"analysis misspelt", with([](Params& p) { p.analysis = " Blupp"; }), calves,
       "DataFormatParameters.txt, line 2: Error in second line of parameter file VarComp/BLUP: the analysis: 'Blupp' "
       "is not one of its words; it takes Blup, VarComp, VarCompSnp or VarCompSnpMultiBreed",
       "Error in second line of parameter file VarComp/BLUP"},
      {"unknown solver", with([](Params& p) { p.solver = "BayesZ"; }), calves,
       "DataFormatParameters.txt, line 17: Error --- Snp Solver is incorrectly specified BayesZ: SnpSolver: 'BayesZ'",
       "Error --- Snp Solver is incorrectly specified BayesZ"},
      {"group indicator", with([](Params& p) { p.columns[0] = " Animal,!P,0,X"; }), calves,
       "DataFormatParameters.txt, line 4: Genetic Group Parameter Not Specified Correctly: the genetic-group "
       "indicator: 'X' is not one of its words; it takes F or R",
       "Genetic Group Parameter Not Specified Correctly"},
      {"Pi above 1", with([](Params& p) { p.solver = "BayesB,1.5"; }), calves,
       "DataFormatParameters.txt, line 17: SnpSolver: Pi 1.5 lies outside [0, 1]; BayesB takes a Pi (the share of SNP "
       "without effect) from 0 up to below 1",
       "Must include a Pi value for this Solver"},
      {"genotype format", with([](Params& p) {
         // The loop below writes no Geno.txt, so this case also requires the format word to be
         // rejected before the genotype file is missed.
         p.analysis = " VarCompSnp";
         p.files = "Data.txt,Geno.txt,Plink";
       }),
       calves, "DataFormatParameters.txt, line 3: Error  Genotype format is incorrect: the genotype format: 'Plink'",
       "Error  Genotype format is incorrect"},
      {"unknown column code", with([](Params& p) { p.columns[3] = " Sex,!Q"; }), calves,
       "DataFormatParameters.txt, line 7", ""},
      {"pedigree columns", with([](Params& p) { p.columns.erase(p.columns.begin() + 2); }), calves,
       "three !P columns", ""},
      {"response is no column", with([](Params& p) { p.yvariable = "Weight"; }), calves,
       "DataFormatParameters.txt, line 16", ""},
      {"effect is no column", with([](Params& p) { p.fixedeffects = "Breed"; }), calves,
       "DataFormatParameters.txt, line 14", ""},
      {"covariate is no column", with([](Params& p) { p.fixedregression = "Age"; }), calves,
       "DataFormatParameters.txt, line 15", ""},
      {"keyed line missing a value", with([](Params& p) { p.vare = ""; }), calves,
       "DataFormatParameters.txt, line 22", ""},
      {"too few lines", with([](Params& p) { p.columns.clear(); }), calves, "non-blank lines", ""},
      {"short data record", Params{}, "1 0 0 -99 -99\n2 0 0 -99\n", "Data.txt, line 2", ""},
      {"text in a real column", Params{}, "1 0 0 -99 -99\n2 0 0 1 heavy\n", "Data.txt, line 2", ""},
      {"duplicate id", Params{}, "1 0 0 -99 -99\n1 0 0 1 3.0\n", "Data.txt, line 2", ""},
      {"parent missing from the pedigree", Params{}, "1 0 0 -99 -99\n2 5 0 1 3.0\n", "Data.txt, line 2", ""},
      {"parent after offspring", Params{}, "1 2 0 1 3.0\n2 0 0 1 4.0\n", "Data.txt, line 1", ""},
      {"record without a class level", Params{}, "1 0 0 -99 -99\n2 1 0 -99 3.0\n3 1 0 1 4.0\n",
       "Data.txt, line 2", ""},
      {"class code 0", Params{}, "1 0 0 -99 -99\n2 1 0 0 3.0\n3 1 0 1 4.0\n", "Data.txt, line 2", ""},
      {"no phenotypes", Params{}, "1 0 0 -99 -99\n2 1 0 1 -99\n",
       "Data.txt: no record has a value in the response column WWG", ""},
      {"missing data file", with([](Params& p) { p.files = "Nowhere.txt"; }), calves, "Nowhere.txt", ""},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps files of the previous one from being read.
    TempDir dir;
    dir.write("DataFormatParameters.txt", c.params.text());
    dir.write("Data.txt", c.data);
    const Outcome o = run_prepare(dir);
    EXPECT_TRUE(o.stopped) << c.what;
    EXPECT_NE(o.message.find(c.expect_message), std::string::npos) << c.what << ": " << o.message;
    // An empty expectation means the screen is not checked, not that it must be blank.
    if (!c.expect_screen.empty()) {
      EXPECT_NE(o.screen.find(c.expect_screen), std::string::npos) << c.what << ": " << o.screen;
    }
  }
}

TEST(Parse, GenotypeFileErrorsNameTheLine) {
  struct Case {
    const char* what;
    std::string geno;
    std::string expect;
  };
  // With one SNP a complete line is an id and two alleles: "4 1 0" is whole, "5 1" lacks an
  // allele. Except in the header case the first line is good, so the reported number must come
  // from counting lines.
  const Case cases[] = {
      {"id 0", "4 1 0\n0 0 1\n", "Geno.txt, line 2: animal 0 is not an animal of the data file"},
      // A line of an animal beyond the data file is not used, but read and checked all the same.
      {"short line of an animal beyond the data file", "4 1 0\n9 1\n", "Geno.txt, line 2"},
      {"duplicate id", "4 1 0\n4 0 1\n", "Geno.txt, line 2"},
      {"short line", "4 1 0\n5 1\n", "Geno.txt, line 2"},
      {"header line", "Id Snp1\n4 1 0\n", "Geno.txt, line 1"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Params p;
    p.analysis = " VarCompSnp";
    p.files = "Data.txt,Geno.txt,OrderedAlleleFormatA";
    p.solver = "BayesA";
    p.numbersnp = "1";
    dir.write("DataFormatParameters.txt", p.text());
    dir.write("Data.txt", qptest::kCalves);
    dir.write("Geno.txt", c.geno);
    const Outcome o = run_prepare(dir);
    EXPECT_TRUE(o.stopped) << c.what;
    EXPECT_NE(o.message.find(c.expect), std::string::npos) << c.what << ": " << o.message;
  }
}

// Checks that padding, leading blanks and fixed-width numbers do not disturb the parsing.
TEST(Parse, SimulatorParameterFileLayout) {
  // The file as the simulator writes it: padded labels, a comma before each value, a title of
  // several words of which only the first counts.
  TempDir dir;
  Params p;
  p.title = " Run for Vexmoor";
  p.columns = {" Animal                            ,!P,0,F", " Sire                              ,!P",
               " Dam                               ,!P", " Id                                ,!I",
               " Phen                              ,!R"};
  p.fixedeffects = "Mean";
  p.yvariable = "Phen";
  p.solver = "BayesA";
  dir.write("DataFormatParameters.txt", p.text());
  dir.write("Data.txt",
            "         1         0         0         1       10.5000000000\n"
            "         2         0         0         1      -99.0000000000\n"
            "         3         1         2         1       12.0000000000\n");
  qp::State st;
  st.dir = dir.path;
  testing::internal::CaptureStdout();
  qp::prepare(st);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(st.gg.jobtitle, "Run");
  EXPECT_EQ(st.gg.snpsolvingoption, qp::SnpSolver::BayesA);
  EXPECT_EQ(st.gg.posteriormeanonly, 0);
  // The mean is a dense effect and is not counted among the sparse effects and covariates, so a
  // model with nothing else has zero.
  EXPECT_EQ(st.gg.ndfx, 0);
  EXPECT_EQ(st.gg.nsnp, 0);
  EXPECT_NE(out.find("     Analysis Title ---- Run\n"), std::string::npos);
  EXPECT_NE(out.find("         Mean                 1Level\n"), std::string::npos);
  // The solver is read and stored, as checked above, but without a SNP analysis it must not be
  // reported on the screen.
  EXPECT_EQ(out.find("Snp Effect Solver"), std::string::npos);
}

TEST(Parse, ModelTermsAreNumberedSparseCovariateDense) {
  // The terms of a list are separated by blanks or commas: "FixedEffects ,Mean Herd Sex" is three.
  for (const char* terms : {"Mean,Herd,Sex", "Mean Herd Sex", "Mean\tHerd , Sex,"}) {
    // Adds the spelling of the list to failure messages, since the three passes expect identical
    // results.
    SCOPED_TRACE(terms);
    // Dense Mean; sparse Herd (integer codes 5, 9, 7: renumbered 1, 3, 2) and Sex (text F, M);
    // one covariate.
    TempDir dir;
    Params p;
    p.columns = {" Animal,!P,0,F", " Sire,!P", " Dam,!P", " Sex,!A", " Herd,!I", " Age,!R", " W,!R"};
    p.fixedeffects = terms;
    p.fixedregression = "Age";
    p.yvariable = "W";
    dir.write("DataFormatParameters.txt", p.text());
    dir.write("Data.txt", "1 0 0 M 5 30 300\n2 0 0 F 9 31 310\n3 1 2 M 7 32 290\n4 1 2 F 9 -99 -99\n");
    qp::State st;
    st.dir = dir.path;
    testing::internal::CaptureStdout();
    qp::prepare(st);
    testing::internal::GetCapturedStdout();
    // Herd, Sex and the covariate Age make 3 terms. Their equations number 3 + 2 + 1 = 6, and the
    // dense Mean adds one more, giving 7.
    EXPECT_EQ(st.gg.ndfx, 3);
    EXPECT_EQ(st.gg.ndlevs, 6);
    EXPECT_EQ(st.gg.nfx, 7);
    EXPECT_EQ(st.gg.ncgs, 1);
    // Herd comes before Sex as in the effect list, although the Sex column comes first in the
    // data. The covariate follows the class effects and the dense effect is last.
    const char* names[] = {"Herd", "Herd", "Herd", "Sex", "Sex", "Age", "Mean"};
    for (int e = 1; e <= 7; ++e) {
      EXPECT_EQ(st.ga.fixedeffectsnames(e), names[e - 1]);
      EXPECT_EQ(st.ga.fixedeffectsnameslevels(e), e);
    }
    // Animals 1..3 are entries 5..7 after four phantom parents (two each for animals 1 and 2).
    // Herd 5 -> 1, 9 -> 3, 7 -> 2; Sex M -> 1 (first seen) -> equation 4, F -> 5.
    const int herd[] = {1, 3, 2}, sex[] = {4, 5, 4};
    const double age[] = {30, 31, 32};
    for (int a = 0; a < 3; ++a) {
      const int r = 5 + a;
      // Column 2 of the pedigree index gives back the animal number of the data file.
      EXPECT_EQ(st.ga.indexped(r, 2), a + 1);
      EXPECT_EQ(st.ga.dfxk(1, r), herd[a]);
      EXPECT_EQ(st.ga.dfxk(2, r), sex[a]);
      // A covariate has a single equation shared by the animals; what differs between them is the
      // value stored beside it in dfxv.
      EXPECT_EQ(st.ga.dfxk(3, r), 6);
      EXPECT_EQ(st.ga.dfxv(3, r), age[a]);
      EXPECT_EQ(st.ad.kcg(r), 7);
    }
    EXPECT_EQ(st.ad.kcg(8), 0);  // animal 4 has no record
  }
}

// Text codes are numbered by first appearance, not alphabetically: B comes first and gets 1, A
// gets 2, and the missing text becomes the missing number. A value 0.005 from the missing code
// still counts as missing, one 0.02 away does not, and has_phenotype must give the opposite
// answer.
TEST(Parse, TextCodesAndMissingBand) {
  EXPECT_EQ(qp::parse_out_alpha({"B", "A", "B", "-99"}, "-99", -99), (std::vector<std::int32_t>{1, 2, 1, -99}));
  EXPECT_TRUE(qp::is_missing(-99.005, -99.0));
  EXPECT_FALSE(qp::is_missing(-99.02, -99.0));
  EXPECT_TRUE(qp::has_phenotype(-99.02, -99.0));
  EXPECT_FALSE(qp::has_phenotype(-99.0, -99.0));
}

TEST(Parse, GenotypeCodingsWrittenForRecordedAnimals) {
  // Two SNPs; animals 4 and 7 are genotyped, so only their records stay.
  struct Case {
    const char* what;
    std::string analysis, format;
    std::string geno;
    // A record starts with the animal number twice; with two breeds the two breed codes follow,
    // then the covariates.
    std::vector<double> expect;  // ParsedGenotypes.txt as numbers
  };
  // Alleles 1 0 and 1 1 count 1 and 2 in format A; format B subtracts 1, giving 0 and 1. With two
  // breeds, the first allele of a pair belongs to the first breed and the second to the other, and
  // covariates are grouped by breed: 1 1 and 0 1 give 1, 0 for breed 1 and 1, 1 for breed 2. If
  // both breeds are 1, both alleles count there, giving 2, 1, and breed 2 gets 0, 0.
  const std::vector<Case> cases = {
      {"format A", " VarCompSnp", "OrderedAlleleFormatA", "4 1 0 1 1\n", {4, 4, 1, 2}},
      {"format B", " VarCompSnp", "OrderedAlleleFormatB", "4 1 0 1 1\n", {4, 4, 0, 1}},
      {"Xmat", " VarCompSnp", "XmatFormat", "4 0.5 -1.25\n", {4, 4, 0.5, -1.25}},
      {"two breeds A", " VarCompSnpMultiBreed,2", "OrderedAlleleFormatA", "4 1 2 1 1 0 1\n",
       {4, 4, 1, 2, 1, 0, 1, 1}},
      {"two breeds B", " VarCompSnpMultiBreed,2", "OrderedAlleleFormatB", "4 1 2 1 1 0 1\n",
       {4, 4, 1, 2, 0, -1, 0, 0}},
      {"two breeds, same breed, A", " VarCompSnpMultiBreed,2", "OrderedAlleleFormatA", "4 1 1 1 1 0 1\n",
       {4, 4, 1, 1, 2, 1, 0, 0}},
      {"two breeds, same breed, B", " VarCompSnpMultiBreed,2", "OrderedAlleleFormatB", "4 1 1 1 1 0 1\n",
       {4, 4, 1, 1, 1, 0, -1, -1}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Params p;
    p.analysis = c.analysis;
    p.files = "Data.txt,Geno.txt," + c.format;
    // A two-breed analysis is given one variance per breed, hence the doubled values below.
    const bool two = c.analysis.find("Multi") != std::string::npos;
    p.solver = "BayesA";
    p.numbersnp = "2";
    p.tgv = two ? "1.0 1.0" : "1.0";
    p.snpvar = two ? "1.0 1.0" : "1.0";
    dir.write("DataFormatParameters.txt", p.text());
    dir.write("Data.txt", qptest::kCalves);
    std::string geno = c.geno;
    // Gives animal 7 the same genotype as animal 4. Cutting one character works because the id has
    // a single digit, and the newline ending the case's text puts the copy on its own line.
    const std::string rest = geno.substr(1);
    geno += "7" + rest;
    dir.write("Geno.txt", geno);
    const Outcome o = run_prepare(dir);
    ASSERT_FALSE(o.stopped) << c.what << ": " << o.message;
    // The records of the calves without genotypes are left out, and the screen says which.
    EXPECT_NE(o.screen.find("NOTE: 3 record(s) of Data.txt with a phenotype have no line in Geno.txt and are left out "
                            "of the analysis (the animals stay in the pedigree): animal(s) 5, 6, 8\n"),
              std::string::npos)
        << o.screen;
    std::vector<double> expect = c.expect;
    std::vector<double> second = c.expect;
    // The expected record of animal 7 differs from that of animal 4 in the two leading animal
    // numbers alone.
    second[0] = second[1] = 7;
    expect.insert(expect.end(), second.begin(), second.end());
    EXPECT_EQ(numbers(dir.read("ParsedGenotypes.txt")), expect) << c.what;
  }
}

TEST(Parse, AlleleFrequenciesCountAllelesForBothCodings) {
  // Covariates 0, 1, 2 (format A) or -1, 0, 1 (format B) over three animals: frequency 0.5.
  for (const char* format : {"OrderedAlleleFormatA", "OrderedAlleleFormatB"}) {
    TempDir dir;
    Params p;
    p.analysis = " VarCompSnp";
    p.files = std::string("Data.txt,Geno.txt,") + format;
    p.solver = "BayesA";
    p.numbersnp = "1";
    dir.write("DataFormatParameters.txt", p.text());
    dir.write("Data.txt", qptest::kCalves);
    // Genotypes 0 0, 0 1 and 1 1 hold 3 copies of allele 1 among 6, so 0.5. Halving the mean
    // covariate would give this in format A, but 0 in format B, whose covariates average 0; the
    // second pass catches a missing shift.
    dir.write("Geno.txt", "4 0 0\n5 0 1\n6 1 1\n");
    const Outcome o = run_prepare(dir);
    ASSERT_FALSE(o.stopped) << o.message;
    EXPECT_EQ(numbers(dir.read("ResultAlleleFrequency.txt")), (std::vector<double>{1, 1, 0.5})) << format;
  }
}
