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
  const char* what;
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
  }
}

}  // namespace

TEST(BadInput, CountsAreCheckedAgainstTheFilesBeforeAnythingIsSizedByThem) {
  run_cases({
      {"NumberSnp 2^31 - 1", snps("2147483647"),
       {"Geno.txt, line 1: the line holds 3 values, but the layout gives 4294967295 values",
        "NumberSnp (", "DataFormatParameters.txt, line 18)"},
       qptest::kCalves, "4 1 0\n5 0 1\n"},
      {"NumberSnp 2^30 in XmatFormat", with([](Params& p) {
         p = snps("1073741824");
         p.files = "Data.txt,Geno.txt,XmatFormat";
       }),
       {"Geno.txt, line 1: the line holds 2 values, but the layout gives 1073741825 values"}, qptest::kCalves,
       "4 0.5\n"},
      {"NumberSnp 2^31", with([](Params& p) { p.numbersnp = "2147483648"; }),
       {"DataFormatParameters.txt, line 18: the number of SNPs: '2147483648' is outside the range -2147483648 to 2147483647"}},
      {"NumberSnp 2^32", with([](Params& p) { p.numbersnp = "4294967296"; }),
       {"DataFormatParameters.txt, line 18: the number of SNPs: '4294967296' is outside the range -2147483648 to 2147483647"}},
      {"NumberSnp 0 with SNP effects", snps("0"),
       {"DataFormatParameters.txt, line 18: the number of SNPs must be at least 1 for the SNP solver BayesA"},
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
       {"DataFormatParameters.txt, line 22: the residual variance must be positive"}},
      {"residual variance negative", with([](Params& p) { p.vare = "-1"; }),
       {"DataFormatParameters.txt, line 22: the residual variance must be positive"}},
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
       {"DataFormatParameters.txt, line 21: the polygenic variance must not be negative"}},
      {"group variance negative", with([](Params& p) { p.vargrp = "-0.5"; }),
       {"DataFormatParameters.txt, line 23: the genetic-group variance must not be negative"}},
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
       {"DataFormatParameters.txt, line 10: the number of iterations must be at least 1"}, qptest::kCalves, "",
       {{" nIterations ,100", " nIterations ,0"}}},
      {"burn-in as long as the run", with([](Params& p) { p.analysis = " VarComp"; }),
       {"DataFormatParameters.txt, line 11: the burn-in must be at least 0 and below the 100 iterations"},
       qptest::kCalves, "", {{" nBurnIn ,10", " nBurnIn ,100"}}},
      {"Pi of 1 for BayesBFast", snps("1", "BayesBFast,1.0"), {"DataFormatParameters.txt, line 17: a Pi value of 1"},
       qptest::kCalves, "4 1 0\n"},
      {"Pi of 1 for BayesCPi", snps("1", "BayesCPi,1.0"), {"DataFormatParameters.txt, line 17: a Pi value of 1"},
       qptest::kCalves, "4 1 0\n"},
      {"total genetic variance 0 with SNP effects", with([](Params& p) {
         p = snps("1");
         p.tgv = "0";
       }),
       {"DataFormatParameters.txt, line 19: the total genetic variance must be positive"}, qptest::kCalves, "4 1 0\n"},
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
      {"extra field on a data line", Params{}, {"Data.txt, line 4: the line holds more values than the 5 columns"},
       "1 0 0 -99 -99\n2 0 0 -99 -99\n3 0 0 -99 -99\n4 1 0 1 4.5 7\n5 3 2 2 2.9\n"},
      {"extra field on a later genotype line", snps("1"),
       {"Geno.txt, line 2: the line holds more than the 3 values, the id and two allele codes for each of the 1 SNPs"},
       qptest::kCalves, "4 1 0\n5 0 1 1\n"},
      {"genotype line of two breeds short of its breeds", with([](Params& p) {
         p = snps("1");
         p.analysis = " VarCompSnpMultiBreed,2";
         p.tgv = "1.0 1.0";
         p.snpvar = "1.0 1.0";
       }),
       {"Geno.txt, line 1: the line holds 3 values, but the layout gives 5 values, the id, the two breeds of origin"},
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
