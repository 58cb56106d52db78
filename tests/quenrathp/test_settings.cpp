// Slips in "DataFormatParameters.txt" and a folder missing its inputs, run through the built
// program as a batch job: each stops with a non-zero status and a message naming the file, the line
// (or the missing key) and the key, before "Seed.txt" or any result file changes. A choice word in
// another letter case is the same word.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixture.hpp"
#include "gibbsrun.hpp"
#include "quenrathp/params.hpp"
#include "quenrathp/program.hpp"

namespace fs = std::filesystem;
namespace qp = vx::quenrathp;
using qptest::Params;
using qptest::TempDir;

namespace {

// setup stores it as a line with a leading space, " -3", the form the seed checks below compare
// with.
constexpr const char* kSeed = "-3";

// A short sampling analysis of the calves: it reads and rewrites the seed when it runs.
Params sampling() {
  Params p;
  p.analysis = " VarComp";
  p.niterations = "20";
  p.nburnin = "0";
  p.output = "2";
  return p;
}

// The parameter file without the keyed line of `label`, or with that line given twice.
std::string without(const std::string& text, const std::string& label) {
  // The label must be in the text. If it were not, npos + 1 would wrap to 0 and the second substr
  // would return the whole text again. The spaces and the comma around the label keep a longer key
  // that contains it from matching.
  const auto at = text.find(" " + label + " ,");
  return text.substr(0, at) + text.substr(text.find('\n', at) + 1);
}
std::string twice(const std::string& text, const std::string& label) {
  const auto at = text.find(" " + label + " ,");
  const auto end = text.find('\n', at) + 1;
  return text.substr(0, end) + text.substr(at, end - at) + text.substr(end);
}

}  // namespace

// Each case gets a new folder that is complete and valid apart from its parameter file, so the
// stop can only come from the slip. The whole outcome is checked: the exit, the message, the
// untouched seed and the absence of results.
TEST(QuenrathPSettings, SlipsStopNamingTheLineAndKeyAndLeaveTheSeed) {
  struct Case {
    const char* what;
    // A function rather than a string, so that an edit of the settings and an edit of the finished
    // text fit the same table.
    std::function<std::string()> text;
    std::vector<std::string> message;  // pieces of standard error
    std::string geno = "";
  };
  // Both lambdas hold the change by value, so the function returned stays valid after this call
  // ends. Each call starts from a new sampling(), and no case sees the change of another.
  auto with = [](std::function<void(Params&)> change) {
    return [change] {
      Params p = sampling();
      change(p);
      return p.text();
    };
  };
  // Cases that append to this pin the reported line too; those that leave it out check the message
  // from the key onwards.
  const std::string file = "DataFormatParameters.txt, line ";
  const std::vector<Case> cases = {
      {"analysis", with([](Params& p) { p.analysis = " VarCmop"; }),
       {file + "2: Error in second line of parameter file VarComp/BLUP: the analysis: 'VarCmop'",
        "it takes Blup, VarComp, VarCompSnp or VarCompSnpMultiBreed", "did you mean VarComp?"}},
      {"genotype format", with([](Params& p) {
         p.analysis = " VarCompSnp";
         p.files = "Data.txt,Geno.txt,OrderedAlleleFormatC";
       }),
       {file + "3: Error  Genotype format is incorrect: the genotype format: 'OrderedAlleleFormatC'",
        "it takes XmatFormat, OrderedAlleleFormatA or OrderedAlleleFormatB"}},
      {"group indicator", with([](Params& p) { p.columns[0] = " Animal ,!P,0,Fixed"; }),
       {file + "4: Genetic Group Parameter Not Specified Correctly: the genetic-group indicator: 'Fixed'",
        "it takes F or R"}},
      {"SNP solver", with([](Params& p) { p.solver = "BayesCpi2"; }),
       {file + "17: Error --- Snp Solver is incorrectly specified BayesCpi2: SnpSolver: 'BayesCpi2'", "BayesLasso2"}},
      {"PolygenicFixed", with([](Params& p) { p.polygenicfixed = "Ja"; }),
       {file + "24: PolygenicFixed: 'Ja' is not one of its words; it takes Yes or No"}},
      {"ResidualFixed", with([](Params& p) { p.residualfixed = "Noo"; }),
       {file + "25: ResidualFixed: 'Noo'", "it takes Yes or No", "did you mean No?"}},
      {"GeneticGroupVarianceFixed empty", with([](Params& p) { p.groupfixed = ""; }),
       {file + "26: GeneticGroupVarianceFixed: ''", "it takes Yes or No"}},
      {"PosteriorMeanOnly", with([](Params& p) { p.posteriormeanonly = "True"; }),
       {file + "27: PosteriorMeanOnly: 'True'", "it takes Yes or No"}},
      {"nBurnIn deleted", [] { return without(sampling().text(), "nBurnIn"); },
       {file + "8: nBurnIn: the key is missing; it belongs after nIterations (line 10)"}},
      {"MissingValue deleted", [] { return without(sampling().text(), "MissingValue"); },
       {file + "8: MissingValue: the key is missing; it belongs before nIterations (line 9)"}},
      {"Yvariable deleted", [] { return without(sampling().text(), "Yvariable"); },
       {"Yvariable: the key is missing; it belongs after FixedRegression (line 15)"}},
      {"PosteriorMeanOnly deleted", [] { return without(sampling().text(), "PosteriorMeanOnly"); },
       {"PosteriorMeanOnly: the key is missing; it belongs after GeneticGroupVarianceFixed (line 26)"}},
      {"StartValueResidualVariance deleted", [] { return without(sampling().text(), "StartValueResidualVariance"); },
       {"StartValueResidualVariance: the key is missing; it belongs after StartValuePolygenicVariance (line 21)"}},
      {"nIterations doubled", [] { return twice(sampling().text(), "nIterations"); },
       {file + "11: nIterations: the key is given twice, on line 10 and line 11"}},
      {"SnpSolver doubled", [] { return twice(sampling().text(), "SnpSolver"); },
       {file + "18: SnpSolver: the key is given twice, on line 17 and line 18"}},
      {"ResidualFixed doubled", [] { return twice(sampling().text(), "ResidualFixed"); },
       {file + "26: ResidualFixed: the key is given twice, on line 25 and line 26"}},
      // The file then reads as one line.
      {"lines ending in carriage returns alone",
       [] {
         std::string text = sampling().text();
         std::replace(text.begin(), text.end(), '\n', '\r');
         return text;
       },
       {file + "1: a carriage return stands at byte ", " of the line, before its end: the file's lines end in carriage "
                                                      "returns alone"}},
      // The repeat form is refused as the other programs refuse it.
      {"a count in the repeat form", with([](Params& p) { p.niterations = "2*50"; }),
       {file + "10: the number of iterations: '2*50' is written in the repeat form r*v"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // setup puts the data and seed files in place with a valid parameter file. The next write
    // replaces that one with the case's raw text, since a doubled or deleted line cannot be
    // expressed through Params.
    qptest::setup(dir, Params{}, qptest::kCalves, kSeed);
    dir.write("DataFormatParameters.txt", c.text());
    const auto seed = dir.read("Seed.txt");
    const auto r = qptest::run_qp(dir);
    // No signal and a non-zero status together mean that the program ended by its own stop and not
    // by a crash.
    EXPECT_EQ(r.res.signal, 0);
    EXPECT_NE(r.res.exit_code, 0);
    // The pieces are sought one by one, so wording between them may change without failing the
    // case.
    for (const auto& piece : c.message) EXPECT_NE(r.err.find(piece), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("Seed.txt"), seed);
    // The list needs one element type for its deduction, hence the explicit string_view around the
    // literal.
    for (std::string_view result : {qp::kEbvFile, qp::kFixedFile, std::string_view("ParsedData.txt")}) {
      EXPECT_FALSE(fs::exists(dir.path / result)) << result;
    }
  }
}

// The folder is first set up in full and the files of the case are then removed. One run has to
// name each expected file, so a program that stopped at the first missing one would fail the cases
// with two.
TEST(QuenrathPSettings, AFolderMissingInputsNamesEveryOne) {
  struct Case {
    const char* what;
    std::string analysis;
    std::vector<const char*> remove;
    std::vector<const char*> named;
  };
  const std::vector<Case> cases = {
      {"empty folder", " VarComp", {"DataFormatParameters.txt", "Data.txt", "Seed.txt"},
       {"DataFormatParameters.txt (the parameter file)", "Seed.txt (the seed file of the sampling analyses)"}},
      {"parameters only", " VarComp", {"Data.txt", "Seed.txt"},
       {"Data.txt (the data file named on line 3 of DataFormatParameters.txt)", "Seed.txt (the seed file"}},
      {"genotypes missing", " VarCompSnp", {"Geno.txt"},
       {"Geno.txt (the genotype file named on line 3 of DataFormatParameters.txt)"}},
      {"a BLUP needs no seed", " Blup", {"Data.txt", "Seed.txt"}, {"Data.txt (the data file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Params p = sampling();
    p.analysis = c.analysis;
    // Only an analysis with SNPs has a genotype file to miss, so this case needs the file name, a
    // solver and a SNP count that agree.
    if (c.analysis == " VarCompSnp") {
      p.files = "Data.txt,Geno.txt,OrderedAlleleFormatA";
      p.solver = "BayesA";
      p.numbersnp = "2";
    }
    qptest::setup(dir, p, qptest::kCalves, kSeed, "1 1 0\n");
    for (const char* f : c.remove) fs::remove(dir.path / f);
    const auto r = qptest::run_qp(dir);
    EXPECT_NE(r.res.exit_code, 0);
    for (const char* piece : c.named) EXPECT_NE(r.err.find(piece), std::string::npos) << r.err;
    // This case removes Seed.txt as well, so naming it would mean that a BLUP asks for a file it
    // does not use.
    if (c.analysis == " Blup") {
      EXPECT_EQ(r.err.find("Seed.txt"), std::string::npos) << r.err;
    }
    // Of the four cases only the one without genotypes keeps its seed file; there the stop must
    // leave it as setup wrote it.
    if (fs::exists(dir.path / "Seed.txt")) {
      EXPECT_EQ(dir.read("Seed.txt"), std::string(" ") + kSeed + "\n");
    }
  }
}

// The first pass sets the reference and the second, with the letter case changed, must reproduce
// it byte for byte.
TEST(QuenrathPSettings, ChoiceWordsInAnyCaseGiveTheSameRun) {
  std::string reference;
  for (const bool other_case : {false, true}) {
    SCOPED_TRACE(other_case ? "other case" : "as written");
    TempDir dir;
    Params p = sampling();
    if (other_case) {
      p.analysis = " varcomp";
      p.columns[0] = " Animal ,!p,0,f";
      // solver_code takes only the exact spelling, as the next test shows, so accepting this word
      // does not rest on that function alone.
      p.solver = "nosnp";
      p.polygenicfixed = "NO";
      p.residualfixed = "no";
      p.posteriormeanonly = "nO";
    }
    qptest::setup(dir, p, qptest::kCalves, kSeed);
    const auto r = qptest::run_qp(dir);
    ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
    // A rewritten seed shows that the sampler really ran; two runs that did nothing would also
    // agree with each other.
    EXPECT_NE(dir.read("Seed.txt"), std::string(" ") + kSeed + "\n");
    // The closing seed is compared along with the variance samples, so a pass that used another
    // number of draws shows up even where the samples agree.
    const std::string got = dir.read("SolutionsEstimatedVariances.txt") + dir.read("Seed.txt");
    if (reference.empty()) reference = got;
    EXPECT_EQ(got, reference);
  }
}

// Each SnpSolver word names its own solver, whatever order the list gives them, and the name of a
// solver reads back to it; a word that is none of them (in another letter case, say) names none.
TEST(QuenrathPSettings, EachSolverWordNamesItsSolver) {
  using S = qp::SnpSolver;
  const std::pair<std::string_view, S> table[] = {{"BayesA", S::BayesA},         {"BayesB", S::BayesB},
                                                  {"BayesLasso", S::BayesLasso}, {"SnpBlup", S::SnpBlup},
                                                  {"BayesBFast", S::BayesBFast}, {"NoSnp", S::NoSnp},
                                                  {"BayesCPi", S::BayesCPi},     {"BayesLasso2", S::BayesLasso2}};
  // The first four entries stand for the lines without a key. MissingValue is entry 4, and
  // SnpSolver comes eight keys later.
  const auto words = qp::settings()[4 + 8].words;
  // Equal sizes, together with finding each table name in the list below, mean that neither side
  // has a word the other lacks.
  ASSERT_EQ(words.size(), std::size(table));
  for (const auto& [name, solver] : table) {
    EXPECT_EQ(qp::solver_code(name), solver) << name;
    EXPECT_EQ(qp::solver_name(solver), name);
    EXPECT_NE(std::find(words.begin(), words.end(), name), words.end()) << name;
  }
  // Shortened, lengthened and lower-case forms: BayesC must not pass for BayesCPi, nor NoSnps for
  // NoSnp.
  for (const std::string_view word : {"", "Bayes", "bayesa", "BayesC", "NoSnps"}) EXPECT_EQ(qp::solver_code(word), S::Unknown) << word;
  EXPECT_EQ(qp::solver_name(S::Unknown), "");
}

TEST(QuenrathPSettings, TheListOfSettingsIsTheReadersOwn) {
  const auto s = qp::settings();
  // Four lines without a key and 19 keyed ones, 23 entries in all; the fixed indexes below depend
  // on this split.
  ASSERT_EQ(s.size(), 4u + 19u);
  EXPECT_EQ(s[0].words.size(), 4u);
  EXPECT_EQ(s[0].words[0], "Blup");
  EXPECT_EQ(s[4].name, "MissingValue");
  EXPECT_EQ(s[4 + 8].name, "SnpSolver");
  // Codes count from 1, so the first word has code 1 and the eighth code 8. Reordering the words
  // or the enumerators alone breaks this.
  ASSERT_EQ(s[4 + 8].words.size(), 8u);
  // The solver codes follow the list's order.
  for (std::size_t i = 0; i < s[4 + 8].words.size(); ++i) EXPECT_EQ(static_cast<int>(qp::solver_code(s[4 + 8].words[i])), static_cast<int>(i + 1));
  EXPECT_EQ(s.back().name, "PosteriorMeanOnly");
  EXPECT_EQ(s.back().words.size(), 2u);
  // The keyed labels the tests' files carry are the list's, in order.
  const std::string text = Params{}.text();
  // Carried from one label to the next, so each search starts at the previous hit and a label out
  // of order is not found. After one miss it is npos, and the labels that follow fail too: the
  // first failure is the one to read.
  std::size_t at = 0;
  for (std::size_t i = 4; i < s.size(); ++i) {
    at = text.find(" " + std::string(s[i].name) + " ,", at);
    EXPECT_NE(at, std::string::npos) << s[i].name;
  }
}
