// Bad input run through the built program as a batch job: every case ends with a non-zero status
// and a message naming the setting or the file and line, before anything is sized by a count the
// files do not bear out, and without a result file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/process.hpp"
#include "common/stop.hpp"
#include "fixture.hpp"
#include "quenrathp/program.hpp"
#include "tests/support/expect_stop.hpp"

namespace fs = std::filesystem;
namespace qp = vx::quenrathp;
using qptest::Params;
using qptest::TempDir;

namespace {

struct Case {
  std::string what;
  Params params;
  std::vector<std::string> message;  // pieces of standard error
  std::string data = qptest::kCalves;
  std::string geno = "";                                 // Geno.txt, when the case has one
  std::vector<std::pair<std::string, std::string>> edits = {};  // replacements in the parameter file
};

template <class Change>
Params with(Change change) {
  Params p;
  change(p);
  return p;
}

// An analysis with SNP effects over `nsnp` SNPs in OrderedAlleleFormatA.
Params snps(const std::string& nsnp, const std::string& solver = "BayesA") {
  Params p;
  p.analysis = " VarCompSnp";
  p.files = "Data.txt,Geno.txt,OrderedAlleleFormatA";
  p.solver = solver;
  p.numbersnp = nsnp;
  return p;
}

// The seed of the sampling analyses: a run that stops on its settings or files leaves it as it was.
const std::string kSeed = " -5\n";

struct Outcome {
  vx::ProcessResult res;
  std::string err;
};

Outcome run(const TempDir& dir, const Case& c) {
  std::string text = c.params.text();
  for (const auto& [from, to] : c.edits) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << c.what << ": " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  dir.write("DataFormatParameters.txt", text);
  dir.write("Data.txt", c.data);
  if (!c.geno.empty()) dir.write("Geno.txt", c.geno);
  dir.write("Seed.txt", kSeed);
  Outcome r;
  r.res = vx::run_process(fs::path(VX_BIN_DIR) / "QuenrathP", {}, dir.path, vx::Redirect{"out.txt", "err.txt", false, false});
  r.err = dir.read("err.txt");
  return r;
}

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    TempDir dir;
    const Outcome r = run(dir, c);
    EXPECT_TRUE(r.res.started) << c.what;
    EXPECT_EQ(r.res.signal, 0) << c.what;
    EXPECT_NE(r.res.exit_code, 0) << c.what;
    for (const auto& piece : c.message) EXPECT_NE(r.err.find(piece), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << c.what << ": " << r.err;
    for (auto result : {qp::kEbvFile, qp::kFixedFile}) {
      EXPECT_FALSE(fs::exists(dir.path / result)) << c.what << ": " << result;
    }
    EXPECT_EQ(dir.read("Seed.txt"), kSeed) << c.what;
  }
}

// Runs a case that the guide says runs: exit 0; gives the screen.
std::string run_ok(const Case& c) {
  TempDir dir;
  const Outcome r = run(dir, c);
  EXPECT_TRUE(r.res.ok()) << c.what << ": " << r.res.describe() << r.err;
  return dir.read("out.txt");
}

}  // namespace

TEST(BadInput, CountsAreCheckedAgainstTheFilesBeforeAnythingIsSizedByThem) {
  run_cases({
      {"NumberSnp 2^31 - 1", snps("2147483647"),
       {"Geno.txt, line 1: the line holds 3 values ('4 1 0'); each line of the file holds 4294967295 values",
        "4294967294 here, from NumberSnp (", "DataFormatParameters.txt, line 18)"},
       qptest::kCalves, "4 1 0\n5 0 1\n"},
      {"NumberSnp 2^30 in XmatFormat", with([](Params& p) {
         p = snps("1073741824");
         p.files = "Data.txt,Geno.txt,XmatFormat";
       }),
       {"Geno.txt, line 1: the line holds 2 values ('4 0.5'); each line of the file holds 1073741825 values"},
       qptest::kCalves,
       "4 0.5\n"},
      {"NumberSnp 2^31", with([](Params& p) { p.numbersnp = "2147483648"; }),
       {"DataFormatParameters.txt, line 18: the number of SNPs: '2147483648' is outside the range -2147483648 to 2147483647"}},
      {"NumberSnp 2^32", with([](Params& p) { p.numbersnp = "4294967296"; }),
       {"DataFormatParameters.txt, line 18: the number of SNPs: '4294967296' is outside the range -2147483648 to 2147483647"}},
      {"NumberSnp 0 with SNP effects", snps("0"),
       {"DataFormatParameters.txt, line 18: NumberSnp: 0; the number of SNPs must be at least 1 for the SNP solver BayesA"},
       qptest::kCalves, "4\n"},
      {"breeds 2^31 - 1", with([](Params& p) { p.analysis = " VarCompSnpMultiBreed,2147483647"; }),
       {"DataFormatParameters.txt, line 2: 2147483647 breeds, but the TotalGeneticVariance line (line 19) gives 1 "
        "values"}},
      {"genetic groups 2^31 - 1", with([](Params& p) { p.columns[0] = " Animal,!P,2147483647,F"; }),
       {"DataFormatParameters.txt, line 4: 2147483647 genetic groups, but", "Data.txt holds 8 records"}},
  });
}

TEST(BadInput, ValuesThatMakeTheAnalysisMeaninglessStopAtTheirLine) {
  run_cases({
      {"residual variance 0", with([](Params& p) { p.vare = "0"; }),
       {"DataFormatParameters.txt, line 22: StartValueResidualVariance: 0; the residual variance must be positive"}},
      {"residual variance negative", with([](Params& p) { p.vare = "-1"; }),
       {"DataFormatParameters.txt, line 22: StartValueResidualVariance: -1; the residual variance must be positive"}},
      {"variance ratio underflows", with([](Params& p) { p.vare = "1e-320"; }),
       {"DataFormatParameters.txt, line 22: the ratio of the residual to the polygenic variance"}},
      {"group variance ratio overflows", with([](Params& p) {
         p.columns[0] = " Animal,!P,1,R";
         p.vare = "1e100";
         p.vargrp = "1e-300";
       }),
       {"DataFormatParameters.txt, line 23: the ratio of the residual to the genetic-group variance"},
       "1 0 0 -99 -99\n2 1 1 -99 -99\n3 1 0 1 4.5\n4 2 3 2 2.9\n"},
      {"polygenic variance 0 with fixed groups", with([](Params& p) {
         p.columns[0] = " Animal,!P,1,F";
         p.vara = "0";
       }),
       {"DataFormatParameters.txt, line 21: a polygenic variance of 0 leaves the 1 genetic group(s) without effect"},
       "1 0 0 -99 -99\n2 1 1 -99 -99\n3 1 0 1 4.5\n4 2 3 2 2.9\n"},
      {"polygenic variance 0 with random groups, held", with([](Params& p) {
         p.analysis = " VarComp";
         p.columns[0] = " Animal,!P,1,R";
         p.vara = "0";
       }),
       {"DataFormatParameters.txt, line 21: a polygenic variance of 0 leaves the 1 genetic group(s) without effect"},
       "1 0 0 -99 -99\n2 1 1 -99 -99\n3 1 0 1 4.5\n4 2 3 2 2.9\n", "", {{" PolygenicFixed ,No", " PolygenicFixed ,yes"}}},
      {"polygenic variance negative", with([](Params& p) { p.vara = "-1"; }),
       {"DataFormatParameters.txt, line 21: StartValuePolygenicVariance: -1; the polygenic variance must not be negative"}},
      {"group variance negative", with([](Params& p) { p.vargrp = "-0.5"; }),
       {"DataFormatParameters.txt, line 23: StartValueGeneticGroupVariance: -0.5; the genetic-group variance must not be negative"}},
      {"variance beyond the bound", with([](Params& p) { p.vara = "1e300"; }),
       {"DataFormatParameters.txt, line 21: the polygenic variance: 1e+300 is beyond the largest magnitude taken, "
        "1e+100"}},
      {"missing value beyond the bound", with([](Params& p) { p.missing = "-1e300"; }),
       {"DataFormatParameters.txt, line 9: the missing value -1e300 is beyond the largest magnitude taken"}},
      {"phenotype beyond the bound", Params{}, {"Data.txt, line 2: WWG: 1e+160 is beyond the largest magnitude taken"},
       "1 0 0 -99 -99\n2 1 0 1 1e160\n3 1 0 2 4.0\n"},
      {"covariate beyond the bound", with([](Params& p) {
         p.columns = {" Animal,!P,0,F", " Sire,!P", " Dam,!P", " Sex,!I", " X,!R", " WWG,!R"};
         p.fixedregression = "X";
       }),
       {"Data.txt, line 3: X: -1e+101 is beyond the largest magnitude taken"},
       "1 0 0 -99 -99 -99\n2 1 0 1 1.0 4.0\n3 1 0 2 -1e101 5.0\n"},
      {"no iteration of a sampling analysis", with([](Params& p) { p.analysis = " VarComp"; }),
       {"DataFormatParameters.txt, line 10: nIterations: 0; the number of iterations must be at least 1"}, qptest::kCalves, "",
       {{" nIterations ,100", " nIterations ,0"}}},
      {"burn-in as long as the run", with([](Params& p) { p.analysis = " VarComp"; }),
       {"DataFormatParameters.txt, line 11: nBurnIn: 100; the burn-in must be at least 0 and below the 100 iterations"},
       qptest::kCalves, "", {{" nBurnIn ,10", " nBurnIn ,100"}}},
      {"Pi of 1 for BayesBFast", snps("1", "BayesBFast,1.0"), {"DataFormatParameters.txt, line 17: SnpSolver: Pi 1: a Pi value of 1"},
       qptest::kCalves, "4 1 0\n"},
      {"Pi of 1 for BayesCPi", snps("1", "BayesCPi,1.0"), {"DataFormatParameters.txt, line 17: SnpSolver: Pi 1: a Pi value of 1"},
       qptest::kCalves, "4 1 0\n"},
      {"total genetic variance 0 with SNP effects", with([](Params& p) {
         p = snps("1");
         p.tgv = "0";
       }),
       {"DataFormatParameters.txt, line 19: TotalGeneticVariance: 0; the total genetic variance must be positive"}, qptest::kCalves, "4 1 0\n"},
      {"allele code 2", snps("1"), {"Geno.txt, line 2: allele code 2 is neither 0 nor 1"}, qptest::kCalves,
       "4 1 0\n5 2 0\n"},
      {"covariate beyond the bound", with([](Params& p) {
         p = snps("2");
         p.files = "Data.txt,Geno.txt,XmatFormat";
       }),
       {"Geno.txt, line 1: a SNP covariate: 1e+200 is beyond the largest magnitude taken"}, qptest::kCalves,
       "4 1e200 0\n"},
  });
}

// More fixed-effect equations than the results' five-digit equation numbers hold stop before the
// analysis, not after it.
TEST(BadInput, MoreFixedEffectEquationsThanTheResultsNumberStopFirst) {
  std::string data;
  for (int i = 1; i <= 100000; ++i) data += std::to_string(i) + " 0 0 " + std::to_string(i) + " 1.5\n";
  run_cases({{"100000 levels of one effect", Params{},
              {"Data.txt: its records give 100000 fixed-effect equations; ResultAverageFixedEffectSolutions.txt "
               "numbers them in five digits"},
              data}});
}

// Full sibs mated for 250 generations: the parents of the last ones are inbred to 1 in double
// precision, and their offspring have no Mendelian sampling to estimate. The run stops naming an
// animal and its parents, not blaming the variances.
TEST(BadInput, OffspringOfFullyInbredParentsAreNamed) {
  std::string data = "1 0 0 1 1.5\n2 0 0 2 1.2\n";
  for (int g = 2; g <= 250; ++g) {
    const int male = 2 * g - 1, female = 2 * g;
    for (const int a : {male, female})
      data += std::to_string(a) + " " + std::to_string(2 * g - 3) + " " + std::to_string(2 * g - 2) + " " +
              (a == male ? "1" : "2") + " " + std::to_string(1.0 + 0.01 * (a % 7)) + "\n";
  }
  const TempDir dir;
  const Outcome r = run(dir, {"full sibs mated for 250 generations", Params{}, {}, data});
  EXPECT_EQ(r.res.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Data.txt: animal "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("that are both fully inbred (inbreeding 1)"), std::string::npos) << r.err;
  // The set-up has begun: the result files are there, empty, as for any run that fails in it.
  for (auto result : {qp::kEbvFile, qp::kFixedFile}) EXPECT_EQ(dir.read(std::string(result)), "") << result;
}

TEST(BadInput, LinesHoldExactlyTheirFields) {
  run_cases({
      {"extra field on a data line", Params{},
       {"Data.txt, line 4: the line holds 6 values ('4 1 0 1 4.5 7'); each line of the file holds 5 values",
        "2 here, from the column lines of DataFormatParameters.txt"},
       "1 0 0 -99 -99\n2 0 0 -99 -99\n3 0 0 -99 -99\n4 1 0 1 4.5 7\n5 3 2 2 2.9\n"},
      {"extra field on a later genotype line", snps("1"),
       {"Geno.txt, line 2: the line holds 4 values ('5 0 1 1'); each line of the file holds 3 values"},
       qptest::kCalves, "4 1 0\n5 0 1 1\n"},
      {"genotype line of two breeds short of its breeds", with([](Params& p) {
         p = snps("1");
         p.analysis = " VarCompSnpMultiBreed,2";
         p.tgv = "1.0 1.0";
         p.snpvar = "1.0 1.0";
       }),
       {"Geno.txt, line 1: the line holds 3 values ('4 1 0'); each line of the file holds 5 values",
        "4 here, from the breeds and NumberSnp ("},
       qptest::kCalves, "4 1 0\n"},
  });
}

TEST(BadInput, StopsOfTheParameterFileNameTheLine) {
  // The file cut after its first keyed line: the stop names the last line there is.
  const std::string full = Params{}.text();
  const std::string cut = full.substr(0, full.find(" nIterations"));
  run_cases({
      {"file cut short", Params{}, {"DataFormatParameters.txt, line 9: the file ends here, after 9 non-blank lines"},
       qptest::kCalves, "", {{full.substr(cut.size()), ""}}},
  });
}

TEST(BadInput, NumberSnpSizesNothingWithoutSnpEffects) {
  // A BLUP analysis never reads genotypes: whatever NumberSnp says, it runs as with 0.
  TempDir dir;
  const Outcome r = run(dir, {"Blup with NumberSnp 2^31 - 1", with([](Params& p) { p.numbersnp = "2147483647"; }), {}});
  EXPECT_TRUE(r.res.ok()) << r.res.describe() << r.err;
  TempDir plain;
  const Outcome base = run(plain, {"Blup", Params{}, {}});
  ASSERT_TRUE(base.res.ok()) << base.res.describe() << base.err;
  for (auto result : {qp::kEbvFile, qp::kFixedFile}) EXPECT_EQ(dir.read(std::string(result)), plain.read(std::string(result)));
}

TEST(BadInput, SolutionsThatAreNotFiniteAreNeverWritten) {
  // The last guard: whatever produced them, solutions that are not finite end the run before any
  // result file exists, naming the settings and the data behind them.
  TempDir dir;
  dir.write("DataFormatParameters.txt", Params{}.text());
  dir.write("Data.txt", qptest::kCalves);
  qp::State st;
  st.dir = dir.path;
  testing::internal::CaptureStdout();
  qp::prepare(st);
  testing::internal::GetCapturedStdout();
  st.ga.arhs(5) = std::numeric_limits<double>::quiet_NaN();
  testing::internal::CaptureStdout();
  const vx::Stop s = vxtest::expect_stop([&] { qp::blup(st); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(s.kind(), vx::StopKind::Error);
  for (const char* piece : {"the BLUP equations hold numbers that are not finite; no result file is written",
                            "DataFormatParameters.txt", "Data.txt"}) {
    EXPECT_NE(s.text().find(piece), std::string::npos) << s.text();
  }
  for (auto result : {qp::kEbvFile, qp::kFixedFile}) EXPECT_FALSE(fs::exists(dir.path / result)) << result;
}

namespace {

// Genotypes of the five calves with records over two SNPs, in OrderedAlleleFormatA.
const std::string kCalfGenotypes = "4 1 0 0 1\n5 0 1 1 1\n6 1 1 0 0\n7 0 0 1 0\n8 1 0 1 1\n";

// A SNP analysis of the calves by `solver` (with its values), sampled briefly.
Params snp_run(const std::string& solver) {
  Params p = snps("2", solver);
  p.niterations = "20";
  p.nburnin = "4";
  p.output = "2";
  return p;
}

// The keyed lines of the default parameter file, from line 9 on, with a second value each takes
// none of; the lists of model terms take any number.
struct Keyed {
  const char* key;
  int line;
  std::string value;  // as the line holds it, to which a value is added
  int takes;
};
const std::vector<Keyed> kKeyed = {
    {"MissingValue", 9, "-99", 1},         {"nIterations", 10, "100", 1},
    {"nBurnIn", 11, "10", 1},              {"OutputIterationNumber", 12, "10", 1},
    {"nBlupIterations", 13, "0", 1},       {"Yvariable", 16, "WWG", 1},
    {"SnpSolver", 17, "NoSnp", 1},         {"NumberSnp", 18, "0", 1},
    {"TotalGeneticVariance", 19, "1.0", 1}, {"StartValueSnpVariance", 20, "1.0", 1},
    {"StartValuePolygenicVariance", 21, "20.0", 1}, {"StartValueResidualVariance", 22, "40.0", 1},
    {"StartValueGeneticGroupVariance", 23, "0.0", 1}, {"PolygenicFixed", 24, "No", 1},
    {"ResidualFixed", 25, "No", 1},        {"GeneticGroupVarianceFixed", 26, "No", 1},
    {"PosteriorMeanOnly", 27, "No", 1}};

}  // namespace

// The data and genotype files may be named by a path, relative to the folder or absolute, quoted
// or not: the analysis is the one of the same files at the top of the folder.
TEST(BadInput, FileNamesTakePaths) {
  const Case plain{"SNP analysis", snp_run("BayesCPi,0.5"), {}, qptest::kCalves, kCalfGenotypes};
  TempDir base;
  ASSERT_TRUE(run(base, plain).res.ok());
  const std::string want = base.read(std::string(qp::kEbvFile));
  ASSERT_FALSE(want.empty());
  for (const bool absolute : {false, true}) {
    for (const bool quoted : {false, true}) {
      for (const bool geno : {false, true}) {
        const std::string what = std::string(geno ? "genotype" : "data") + " file by a " +
                                 (absolute ? "absolute" : "relative") + " path" + (quoted ? ", quoted" : "");
        TempDir dir;
        // The file lies only where the path leads.
        const std::string moved = std::string("in/sub/") + (geno ? "G.txt" : "D.txt");
        fs::create_directories(dir.path / "in" / "sub");
        std::string name = absolute ? (dir.path / moved).string() : moved;
        if (quoted) name = "\"" + name + "\"";
        Params p = plain.params;
        p.files = geno ? "Data.txt," + name + ",OrderedAlleleFormatA" : name + ",Geno.txt,OrderedAlleleFormatA";
        dir.write("DataFormatParameters.txt", p.text());
        dir.write(geno ? "Data.txt" : moved, qptest::kCalves);
        dir.write(geno ? moved : "Geno.txt", kCalfGenotypes);
        dir.write("Seed.txt", kSeed);
        const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "QuenrathP", {}, dir.path,
                                         vx::Redirect{"out.txt", "err.txt", false, false});
        EXPECT_TRUE(res.ok()) << what << ": " << dir.read("err.txt");
        EXPECT_EQ(dir.read(std::string(qp::kEbvFile)), want) << what;
      }
    }
  }
}

TEST(BadInput, AFileNameLeadingToAFolderOrNothingIsNamed) {
  std::vector<Case> cases;
  for (const bool geno : {false, true}) {
    const std::string what = geno ? "the genotype file" : "the data file";
    for (const bool folder : {false, true}) {
      const std::string name = folder ? "." : "in/Nowhere.txt";
      Params p = snp_run("BayesA");
      p.files = geno ? "Data.txt," + name + ",OrderedAlleleFormatA" : name + ",Geno.txt,OrderedAlleleFormatA";
      cases.push_back({what + (folder ? " names a folder" : " names nothing"), p,
                       {folder ? "an input file is a folder, not a file: " : "an input file is missing: ",
                        what + " named on line 3 of DataFormatParameters.txt"},
                       qptest::kCalves, kCalfGenotypes});
    }
  }
  run_cases(cases);
}

// Every keyed line holds the values its key takes: one more stops naming the key and both counts.
// The issue's own case: nIterations,300,000 (a thousands separator) is not 300.
TEST(BadInput, ExtraValuesOnEveryKeyedLineStop) {
  std::vector<Case> cases;
  for (const Keyed& k : kKeyed) {
    cases.push_back({std::string(k.key) + " with a value more", Params{},
                     {"DataFormatParameters.txt, line " + std::to_string(k.line) + ": " + k.key + " takes " +
                      std::to_string(k.takes) + " value; the line holds " + std::to_string(k.takes + 1) + " values"},
                     qptest::kCalves, "", {{" " + std::string(k.key) + " ," + k.value + "\n", " " + std::string(k.key) + " ," + k.value + ",7\n"}}});
  }
  cases.push_back({"nIterations 300,000", with([](Params& p) { p.analysis = " VarComp"; }),
                   {"DataFormatParameters.txt, line 10: nIterations takes 1 value; the line holds 2 values"},
                   qptest::kCalves, "", {{" nIterations ,100", " nIterations ,300,000"}}});
  cases.push_back({"Pi for each of two values of one breed", snp_run("BayesCPi,0.5,0.5"),
                   {"DataFormatParameters.txt, line 17: SnpSolver takes 2 values; the line holds 3 values"},
                   qptest::kCalves, kCalfGenotypes});
  cases.push_back({"FixedEffects naming a term twice", with([](Params& p) { p.fixedeffects = "Sex,Sex"; }),
                   {"DataFormatParameters.txt, line 14: FixedEffects: the term Sex is named twice (values 1 and 2)"}});
  cases.push_back({"FixedRegression naming a term twice", with([](Params& p) {
                     p.columns = {" Animal,!P,0,F", " Sire,!P", " Dam,!P", " Sex,!I", " X,!R", " WWG,!R"};
                     p.fixedregression = "X,X";
                   }),
                   {"DataFormatParameters.txt, line 16: FixedRegression: the term X is named twice (values 1 and 2)"},
                   "1 0 0 -99 -99 -99\n2 1 0 1 1.0 4.0\n3 1 0 2 2.0 5.0\n"});
  run_cases(cases);
}

// A value is read as written on every keyed line: a '/' after it (once the end of the line, which
// dropped what followed) or inside it stops naming the key and the value; empty values at the end
// of the line (a spreadsheet's trailing commas) are no values, and the run reads on.
TEST(BadInput, ASlashInAValueStopsAndTrailingEmptiesAreNoValues) {
  std::vector<Case> stops;
  for (const Keyed& k : kKeyed) {
    const std::string line = " " + std::string(k.key) + " ," + k.value;
    const std::string at = "DataFormatParameters.txt, line " + std::to_string(k.line) + ": " + k.key + ": ";
    stops.push_back({std::string(k.key) + " with a slash inside its value", Params{},
                     {at + "'" + k.value + "/2' holds a '/'"}, qptest::kCalves, "", {{line + "\n", line + "/2\n"}}});
    stops.push_back({std::string(k.key) + " with a lone slash and a value after it", Params{},
                     {at + "a lone '/' follows the value"}, qptest::kCalves, "", {{line + "\n", line + " / 2\n"}}});
    SCOPED_TRACE(k.key);
    run_ok({std::string(k.key) + " with empty values at the end", Params{}, {}, qptest::kCalves, "",
            {{line + "\n", line + ", , ,\n"}}});
  }
  stops.push_back({"FixedEffects Herd / Sex", with([](Params& p) { p.fixedeffects = "Sex / WWG"; }),
                   {"DataFormatParameters.txt, line 14: FixedEffects: a lone '/' follows the value"}});
  stops.push_back({"a Pi with a slash", snp_run("BayesCPi,0.5/0.9"),
                   {"DataFormatParameters.txt, line 17: SnpSolver: '0.5/0.9' holds a '/'"}, qptest::kCalves, kCalfGenotypes});
  stops.push_back({"a data row with a slash", Params{}, {"Data.txt, line 2: a lone '/' follows the value"},
                   "1 0 0 1 3.0\n2 0 0 2 4.5 / 9\n3 1 2 1 5.0\n"});
  run_cases(stops);
}

// The positional lines hold exactly the items the guide gives them: the analysis (and the number of
// breeds), the file names, and on the column lines a name and a code (the first also the genetic
// groups). One item more stops naming the line and what it takes.
TEST(BadInput, PositionalLinesHoldExactlyTheirItems) {
  run_cases({
      {"line 2 with a value more", with([](Params& p) { p.analysis = " Blup,7"; }),
       {"DataFormatParameters.txt, line 2: line 2 takes 1 value (the analysis); the line holds 2 values"}},
      {"line 2 of a SNP analysis with a value more", with([](Params& p) {
         p = snp_run("BayesA");
         p.analysis = " VarCompSnp,7";
       }),
       {"line 2 takes 1 value (the analysis); the line holds 2 values"}, qptest::kCalves, kCalfGenotypes},
      {"line 3 of an analysis without SNP with a second name", with([](Params& p) { p.files = "Data.txt,Extra.txt"; }),
       {"DataFormatParameters.txt, line 3: line 3 takes 1 value (the data file, or the data file, a genotype file and "
        "its format, which this analysis does not read); the line holds 2 values"}},
      {"line 3 of a SNP analysis with a fourth item", with([](Params& p) {
         p = snp_run("BayesA");
         p.files += ",7";
       }),
       {"line 3 takes 3 values (the data file, the genotype file and its format); the line holds 4 values"},
       qptest::kCalves, kCalfGenotypes},
      {"an integer column with a value more", with([](Params& p) { p.columns[3] = " Sex ,!I,7"; }),
       {"DataFormatParameters.txt, line 7: the column line of Sex takes 2 values (the name and the code); the line "
        "holds 3 values"}},
      {"the first column line with a value more", with([](Params& p) { p.columns[0] = " Animal ,!P,0,F,7"; }),
       {"line 4: the column line of Animal takes 4 values (the name, the code, the number of genetic groups and F or "
        "R); the line holds 5 values"}},
      {"the sire's line with a group count", with([](Params& p) { p.columns[1] = " Sire ,!P,0"; }),
       {"line 5: the column line of Sire takes 2 values (the name and the code); the line holds 3 values"}},
  });
  // The title is free text: a '/' in it is no slip.
  run_ok({"a title with a slash", with([](Params& p) { p.title = " Calves/2024"; }), {}});
  // The simulator's pedigree-BLUP file for the recombination trait names a genotype file and its
  // format on line 3 of a Blup analysis, which reads no genotypes: that form runs.
  run_ok({"line 3 of a Blup analysis in the SNP form", with([](Params& p) { p.files = "Data.txt,Geno.txt,XmatFormat"; }), {}});
}

// Every ranged setting at both sides of its range, and each Pi solver with Pi 0, 1 and outside:
// outside stops naming the key, the value and the range, at once; inside runs.
TEST(BadInput, RangedSettingsStopOutsideTheirRange) {
  const auto sampled = [](auto change) {
    Params p = snp_run("BayesA");
    change(p);
    return p;
  };
  std::vector<Case> cases = {
      {"nIterations 0", sampled([](Params& p) { p.niterations = "0"; }),
       {"line 10: nIterations: 0; the number of iterations must be at least 1"}, qptest::kCalves, kCalfGenotypes},
      {"nBurnIn -1", sampled([](Params& p) { p.nburnin = "-1"; }),
       {"line 11: nBurnIn: -1; the burn-in must be at least 0 and below the 20 iterations (nIterations, line 10)"},
       qptest::kCalves, kCalfGenotypes},
      {"nBurnIn at nIterations", sampled([](Params& p) { p.nburnin = "20"; }),
       {"line 11: nBurnIn: 20; the burn-in must be at least 0 and below the 20 iterations"}, qptest::kCalves,
       kCalfGenotypes},
      {"OutputIterationNumber 0", sampled([](Params& p) { p.output = "0"; }),
       {"line 12: OutputIterationNumber: 0; the output interval must be at least 1"}, qptest::kCalves, kCalfGenotypes},
      {"nBlupIterations -1", sampled([](Params& p) { p.nblup = "-1"; }),
       {"line 13: nBlupIterations: -1; the number of BLUP iterations cannot be negative"}, qptest::kCalves,
       kCalfGenotypes},
      {"nBlupIterations above nIterations", sampled([](Params& p) { p.nblup = "21"; }),
       {"line 13: nBlupIterations: 21 is above nIterations 20 (line 10)", "BayesA would never run"}, qptest::kCalves,
       kCalfGenotypes},
      {"residual variance 0", sampled([](Params& p) { p.vare = "0"; }),
       {"line 22: StartValueResidualVariance: 0; the residual variance must be positive"}, qptest::kCalves,
       kCalfGenotypes},
      {"polygenic variance -1", sampled([](Params& p) { p.vara = "-1"; }),
       {"line 21: StartValuePolygenicVariance: -1; the polygenic variance must not be negative"}, qptest::kCalves,
       kCalfGenotypes},
      {"group variance -0.5", sampled([](Params& p) { p.vargrp = "-0.5"; }),
       {"line 23: StartValueGeneticGroupVariance: -0.5; the genetic-group variance must not be negative"},
       qptest::kCalves, kCalfGenotypes},
      {"total genetic variance 0", sampled([](Params& p) { p.tgv = "0"; }),
       {"line 19: TotalGeneticVariance: 0; the total genetic variance must be positive for the SNP solver BayesA"},
       qptest::kCalves, kCalfGenotypes},
      {"SNP variance 0", sampled([](Params& p) { p.snpvar = "0"; }),
       {"line 20: StartValueSnpVariance: 0; the start value of the SNP variance must be positive"}, qptest::kCalves,
       kCalfGenotypes},
      {"SnpBlup variance 0", snp_run("SnpBlup,0"),
       {"line 17: SnpSolver: SNP variance 0; the SNP variance of SnpBlup must be positive"}, qptest::kCalves,
       kCalfGenotypes},
  };
  for (const char* solver : {"BayesB", "BayesBFast", "BayesCPi"}) {
    const std::string s = solver;
    for (const char* pi : {"1.5", "99", "-0.5"}) {
      cases.push_back({s + " with Pi " + pi, snp_run(s + "," + pi),
                       {"line 17: SnpSolver: Pi " + std::string(pi) + " lies outside [0, 1]; " + s +
                        " takes a Pi (the share of SNP without effect) from 0 up to below 1"},
                       qptest::kCalves, kCalfGenotypes});
    }
    cases.push_back({s + " with Pi 1", snp_run(s + ",1.0"),
                     {"line 17: SnpSolver: Pi 1: a Pi value of 1 leaves no SNP with an effect; " + s + " takes a Pi"},
                     qptest::kCalves, kCalfGenotypes});
  }
  run_cases(cases);
  // The insides: Pi 0 and just below 1 for each solver, nBlupIterations equal to nIterations.
  for (const char* solver : {"BayesB", "BayesBFast", "BayesCPi"}) {
    for (const char* pi : {"0", "0.99"}) {
      const std::string what = std::string(solver) + " with Pi " + pi;
      run_ok({what, snp_run(std::string(solver) + "," + pi), {}, qptest::kCalves, kCalfGenotypes});
    }
  }
  Params last = snp_run("BayesA");
  last.nblup = "20";
  run_ok({"nBlupIterations at nIterations", last, {}, qptest::kCalves, kCalfGenotypes});
}

// Records left out of a SNP analysis for want of a genotype line are counted with their ids; a
// genotype line of an animal that no record holds stops.
TEST(BadInput, RecordsLeftOutAndUnmatchedIdsAreNamed) {
  std::string without5 = kCalfGenotypes;
  without5.erase(without5.find("5 0 1 1 1\n"), 10);
  // Four records are left: the residual variance is held (four cannot sample it).
  Params held = snp_run("BayesA");
  held.residualfixed = "Yes";
  const std::string screen = run_ok({"no genotypes of animal 5", held, {}, qptest::kCalves, without5});
  EXPECT_NE(screen.find("NOTE: 1 record(s) of Data.txt with a phenotype have no line in Geno.txt and are left out of "
                        "the analysis (the animals stay in the pedigree): animal(s) 5\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Number of Phenotypes    ---       4"), std::string::npos) << screen;
  std::string mistyped = kCalfGenotypes;
  mistyped.replace(mistyped.find("5 0 1 1 1"), 1, "9");
  run_cases({
      {"a genotype id that no record has", snp_run("BayesA"),
       {"Geno.txt, line 2: animal 9 is in no record of the data file Data.txt, which holds animals 1 to 8"},
       qptest::kCalves, mistyped},
      {"no record left with a genotype", snp_run("BayesA"),
       {"Data.txt: 0 record(s) with a value in the response column WWG and a line in the genotype file Geno.txt; the "
        "analysis needs at least 2"},
       qptest::kCalves, "1 1 0 0 1\n"},
      {"an empty data file", Params{}, {"Data.txt: the data file holds no record; there is nothing to analyse"}, ""},
      {"no response value", Params{},
       {"Data.txt: no record has a value in the response column WWG (Yvariable, ", "DataFormatParameters.txt, line "
        "16): every one holds the MissingValue -99"},
       "1 0 0 -99 -99\n2 1 0 1 -99\n"},
      {"one response value", Params{},
       {"Data.txt: 1 record(s) with a value in the response column WWG; the analysis needs at least 2"},
       "1 0 0 -99 -99\n2 1 0 1 3.5\n"},
  });
}

// An animal that is the sire of one record and the dam of another is told in one WARNING with the
// count and the first ten animals; a record whose sire is its dam (selfing, a doubled haploid:
// normal in plant data) counts for neither role, so a data set of such records prints none.
TEST(BadInput, SiresThatAreDamsAreCountedInOneWarning) {
  const auto calves = [](const std::string& from, const std::string& to) {
    std::string data = qptest::kCalves;
    data.replace(data.find(from), from.size(), to);
    return data;
  };
  // Twelve founders, each the sire of one record and the dam of the next (animal 1 also of the
  // last record's dam), all of them both.
  std::string twelve;
  for (int a = 1; a <= 12; ++a) twelve += std::to_string(a) + " 0 0 -99 -99\n";
  for (int a = 1; a <= 12; ++a) twelve += std::to_string(12 + a) + " " + std::to_string(a) + " " + std::to_string(a % 12 + 1) + " 1 " + std::to_string(3 + a % 5) + "\n";
  // The screen's lines start with a blank; the data file is named by its path in the folder.
  const std::string header = "\n WARNING: ";
  struct Row {
    std::string what, data, warning;  // the whole WARNING line, or empty for none
  };
  const Row rows[] = {
      {"the calves as they are", qptest::kCalves, ""},
      {"a selfed animal", calves("7 4 5", "7 4 4"), ""},
      {"an animal selfed twice", calves("7 4 5 1 3.5\n8 3 6", "7 4 4 1 3.5\n8 4 4"), ""},
      {"a selfed animal that is the dam of a cross", calves("7 4 5 1 3.5\n8 3 6", "7 4 4 1 3.5\n8 3 4"), ""},
      // Animal 4 is the sire of 7 and, on line 8, the dam of 8.
      {"the sire of one record and the dam of another", calves("8 3 6", "8 3 4"),
       "WARNING: 1 animal(s) of ./Data.txt are the sire of one record and the dam of another, and are taken as both: 4 "
       "(sire on line 7, dam on line 8)"},
      {"selfing beside a sire that is a dam", calves("6 1 2 2 3.9\n7 4 5 1 3.5\n8 3 6", "6 1 1 2 3.9\n7 4 5 1 3.5\n8 3 4"),
       "WARNING: 1 animal(s) of ./Data.txt are the sire of one record and the dam of another, and are taken as both: 4 "
       "(sire on line 7, dam on line 8)"},
      {"twelve sires that are dams", twelve,
       "WARNING: 12 animal(s) of ./Data.txt are the sire of one record and the dam of another, and are taken as both: 1 "
       "(sire on line 13, dam on line 24), 2 (sire on line 14, dam on line 13), 3 (sire on line 15, dam on line 14), 4 "
       "(sire on line 16, dam on line 15), 5 (sire on line 17, dam on line 16), 6 (sire on line 18, dam on line 17), 7 "
       "(sire on line 19, dam on line 18), 8 (sire on line 20, dam on line 19), 9 (sire on line 21, dam on line 20), 10 "
       "(sire on line 22, dam on line 21), ..."},
  };
  for (const Row& r : rows) {
    const std::string screen = run_ok({r.what, Params{}, {}, r.data});
    std::vector<std::string> warnings;
    for (std::size_t at = screen.find(header); at != std::string::npos; at = screen.find(header, at + 1))
      warnings.push_back(screen.substr(at + 2, screen.find('\n', at + 1) - at - 2));
    if (r.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << r.what << ": " << screen;
    } else {
      ASSERT_EQ(warnings.size(), 1U) << r.what << ": " << screen;
      EXPECT_EQ(warnings[0], r.warning) << r.what;
    }
  }
}
