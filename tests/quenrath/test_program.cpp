/*
 * Runs the quenrath solver on small folders of text files and checks its stop messages, console
 * output and result files. The input tests call qn::run inside the test process, so they can catch
 * a stop or look at the parsed settings and solutions afterwards. The program tests start the
 * built executable instead and judge it by exit status, redirected output and the files it leaves.
 * Most start from a valid in-memory folder, change a few entries, write it to a fresh directory
 * and run there; the others work on a copy of the example folder.
 */
#include <gtest/gtest.h>

#include <regex>

#include <cmath>
#include <functional>
#include <map>
#include <source_location>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "helpers.hpp"
#include "quenrath/quenrath.hpp"
#include "quenrath/spec.hpp"
#include "tests/support/expect_stop.hpp"

namespace fs = std::filesystem;
namespace qn = vx::quenrath;
using qn_test::SpecFile;

namespace {

// A small valid run folder: four training and two testing individuals over four SNP.
struct Folder {
  // The specification as an ordered list of label and value pairs. value(label) gives access to
  // one value by its label, records by its position.
  SpecFile spec;
  // Whole file texts by path relative to the run folder. operator[] creates a missing entry as an
  // empty string, which is why the constructor can append to a file that has not been started.
  std::map<std::string, std::string> files;
  Folder() {
    // One row per individual, one column per SNP. The 9 in the last row is a missing genotype, so
    // that the plain folder already exercises missing codes in training.
    const std::vector<std::vector<int>> train = {{0, 2, 1, 1}, {1, 2, 2, 0}, {2, 1, 0, 1}, {9, 2, 2, 2}};
    for (int i = 0; i < 4; ++i) {
      files["GenoTrain.txt"] += qn_test::geno_line(i + 1, train[static_cast<std::size_t>(i)]);
      // Gives 0, 1.25, 2 and 2.25 for the four individuals. The values must differ, because
      // training phenotypes without variance stop the run.
      files["PhenTrain.txt"] += qn_test::value_line(i + 1, 1.5 * i - 0.25 * i * i);
    }
    // The testing ids 5 and 6 continue after the training ids 1 to 4. Individual 6 has a missing
    // code at its third SNP.
    files["GenoTest.txt"] = qn_test::geno_line(5, {1, 1, 1, 1}) + qn_test::geno_line(6, {2, 0, 9, 1});
    files["TbvTest.txt"] = qn_test::value_line(5, 0.1) + qn_test::value_line(6, -0.2);
    // The seed is negative because a positive one makes the program print a WARNING, and one test
    // below requires output without any.
    files["Seed.txt"] = " -5\n";
  }
  // Edits to files and spec reach the disk only here, so they have to be made before this call.
  // The specification goes last and would replace an entry of the same name in files.
  void write(const fs::path& dir) const {
    for (const auto& [name, text] : files) qn_test::write_text(dir / name, text);
    qn_test::write_text(dir / "QuenrathSpec.txt", spec.text());
  }
};

// Runs the folder in this process, requires a stop with a non-zero status and returns its message.
// The default argument is evaluated at the call, so a failure can be reported at the calling
// test's line rather than inside this helper.
std::string run_expecting_stop(const fs::path& dir, std::source_location where = std::source_location::current()) {
  qn::Globalzarn z;
  z.dir = dir;
  const auto s = vxtest::expect_stop([&] { qn::run(z); }, {}, where);
  EXPECT_NE(s.exit_status(), 0);
  return s.text();
}

TEST(QuenrathInput, BadInputStopsWithAMessageNamingTheProblem) {
  // One fault applied to an otherwise valid folder. The message is a part of the expected text,
  // not the whole of it, so it can leave out what follows.
  struct Case {
    const char* name;
    std::function<void(Folder&)> change;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"mask value 2",
       [](Folder& f) {
         f.spec.value("FixedSnpFile") = "Mask.txt";
         f.files["Mask.txt"] = "1\n2\n1\n1\n";
       },
       "Mask.txt, line 2: mask entry 2 is neither 0 nor 1"},
      {"mask shorter than nSnp",
       [](Folder& f) {
         f.spec.value("FixedSnpFile") = "Mask.txt";
         f.files["Mask.txt"] = "1\n1\n1\n";
       },
       "Mask.txt holds 3 lines of the flag of one SNP, 1 (it is kept) or 0 (it is not); it must hold one entry for "
       "each of the nSnp = 4 SNP of QuenrathSpec.txt"},
      {"'none' is a file name", [](Folder& f) { f.spec.value("FixedSnpFile") = "none"; },
       "none (the SNP mask, FixedSnpFile in QuenrathSpec.txt, line 5; for no mask write None"},
      {"unknown solver", [](Folder& f) { f.spec.value("MarkerSolver") = "Rdge"; },
       "QuenrathSpec.txt, line 16: MarkerSolver: 'Rdge' is not one of its words; it takes Ridge or BayesA"},
      {"one training individual", [](Folder& f) { f.spec.value("nAnisTraining") = "1"; },
       "1 training individuals: at least 2 are needed"},
      {"equal phenotypes",
       [](Folder& f) {
         // The constructor has already filled this text. Without the clear, the equal values would
         // follow the varying ones and the first four records would still vary.
         f.files["PhenTrain.txt"].clear();
         for (int i = 1; i <= 4; ++i) f.files["PhenTrain.txt"] += qn_test::value_line(i, 3.0);
       },
       "the training phenotypes have no variance"},
      {"nSnp above the genotype columns", [](Folder& f) { f.spec.value("nSnp") = "5"; },
       "GenoTrain.txt, line 1: the line holds 5 values ('                   1 0 2 1 1'); each line of the file holds 6 "
       "values: an id, then one genotype code per SNP (one genotype code (a number) per SNP, nSnp of them; 5 here, from nSnp in QuenrathSpec.txt)"},
      {"nSnp below the genotype columns", [](Folder& f) { f.spec.value("nSnp") = "3"; },
       "GenoTrain.txt, line 1: the line holds 5 values ('                   1 0 2 1 1'); each line of the file holds 4 "
       "values"},
      {"more training individuals than lines", [](Folder& f) { f.spec.value("nAnisTraining") = "5"; },
       "GenoTrain.txt, line 5: the file ends here: it holds 4 records, but nAnisTraining in QuenrathSpec.txt is 5"},
      {"fewer testing individuals than lines", [](Folder& f) { f.spec.value("nAnisTest") = "1"; },
       "GenoTest.txt, line 2: more records than nAnisTest = 1"},
      {"phenotype file shorter than the genotypes",
       [](Folder& f) { f.files["PhenTrain.txt"].resize(f.files["PhenTrain.txt"].size() / 2); },
       "PhenTrain.txt, line 3: the file ends here: it holds 2 records"},
      {"value that is not a number", [](Folder& f) { f.spec.value("VarE") = "0.6x"; },
       "QuenrathSpec.txt, line 12: VarE: '0.6x' is not a number"},
      {"negative variance", [](Folder& f) { f.spec.value("VarA") = "-1"; },
       "VarA: -1; the additive genetic variance"},
      {"spec file cut short", [](Folder& f) { f.spec.records.resize(15); },
       "ends before record 16 (MarkerSolver)"},
      {"no seed file", [](Folder& f) { f.files.erase("Seed.txt"); }, "Seed.txt"},
  };
  for (const Case& c : cases) {
    const auto dir = qn_test::fresh_dir("bad");
    Folder f;
    c.change(f);
    f.write(dir);
    const std::string text = run_expecting_stop(dir);
    EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
    // The stop has to come before results are written, so that a failed run cannot be taken for a
    // finished one.
    EXPECT_FALSE(fs::exists(dir / "SnpSolutions.txt")) << c.name;
    fs::remove_all(dir);
  }
}

TEST(QuenrathInput, LabelsAreFreeAndValuesFollowTheFreeFormRules) {
  const auto dir = qn_test::fresh_dir("grammar");
  Folder f;
  // The run can succeed only if records are recognised by position, since no known label is left.
  // From here on value() must be given the new labels: Any6 is the seventh record, nAnisTraining,
  // and Any8 the ninth, nRound.
  for (std::size_t k = 0; k < 16; ++k) f.spec.records[k].first = "Any" + std::to_string(k);
  fs::create_directories(dir / "sub");
  // This folder stays empty, but a path such as data/../GenoTest.txt opens on POSIX systems only
  // if data exists.
  fs::create_directories(dir / "data");
  f.files["sub/GenoTrain.txt"] = f.files["GenoTrain.txt"];
  f.files.erase("GenoTrain.txt");
  f.spec.records[0].second = "'sub/GenoTrain.txt'";         // quoted: the folder part is kept
  f.spec.records[1].second = "data/../GenoTest.txt";  // a file name keeps its slashes, quoted or not
  // The blanks at the end must be dropped, or the value would not match the solver word BayesA.
  f.spec.records[15].second = "BayesA   ";
  f.spec.value("Any8") = "20, ,";  // nRound; empty values at the end of a line are no values
  f.write(dir);
  // Blank lines between records are passed over.
  qn_test::write_text(dir / "QuenrathSpec.txt", "\n" + f.spec.text() + "\n");
  // Eight training individuals: the smallest number the residual-variance draw accepts.
  std::string g, p;
  // The codes stay within 0 to 2: individual 1 gets 1 0 1 1 and individual 8 gets 2 2 1 2. The
  // phenotypes vary, starting with 1.3, 2.6 and 0.9.
  for (int i = 1; i <= 8; ++i) {
    g += qn_test::geno_line(i, {i % 3, (i / 3) % 3, 1, 2 - i % 2});
    p += qn_test::value_line(i, 0.3 * i + (i % 3));
  }
  // These eight rows replace the four-row files that f.write has just put on disk, so they must be
  // written after it. The texts in f.files still hold four rows.
  qn_test::write_text(dir / "sub/GenoTrain.txt", g);
  qn_test::write_text(dir / "PhenTrain.txt", p);
  f.spec.value("Any6") = "8";
  qn_test::write_text(dir / "QuenrathSpec.txt", f.spec.text());

  qn::Globalzarn z;
  z.dir = dir;
  qn::run(z);
  // The quotes are gone from the first name, and the second keeps its ".." as typed: names are
  // stored without being normalised.
  EXPECT_EQ(z.genotrfile, "sub/GenoTrain.txt");
  EXPECT_EQ(z.genotefile, "data/../GenoTest.txt");
  EXPECT_EQ(z.markersolver, "BayesA");
  EXPECT_EQ(z.nround, 20);
  EXPECT_EQ(qn_test::read_lines(dir / "SnpSolutions.txt").size(), 4u);
  fs::remove_all(dir);
}

TEST(QuenrathInput, BayesABelowEightTrainingIndividualsStopsAtTheTrainingCount) {
  // Six training individuals would give the residual-variance draw the shape 6/2 - 2 = 1, which
  // the gamma generator refuses: the count is refused where it is given instead.
  const auto dir = qn_test::fresh_dir("shape");
  Folder f;
  std::string g, p;
  for (int i = 1; i <= 6; ++i) {
    g += qn_test::geno_line(i, {i % 3, 1, 2 - i % 2, 0});
    // The phenotypes 1 to 6 vary, so the check for zero variance cannot be what stops this run.
    p += qn_test::value_line(i, i);
  }
  f.files["GenoTrain.txt"] = g;
  f.files["PhenTrain.txt"] = p;
  f.spec.value("nAnisTraining") = "6";
  f.spec.value("MarkerSolver") = "BayesA";
  f.write(dir);
  const std::string text = run_expecting_stop(dir);
  EXPECT_NE(text.find("QuenrathSpec.txt, line 7: nAnisTraining: 6 training individuals: BayesA needs at least 8"),
            std::string::npos)
      << text;
  fs::remove_all(dir);
}

TEST(QuenrathInput, MaskedColumnsGetZeroSolutionsAndNoTestingIndividualGivesEmptyEbv) {
  const auto dir = qn_test::fresh_dir("mask");
  Folder f;
  f.spec.value("FixedSnpFile") = "Mask.txt";
  // Keeps SNP 1 and 3 and masks SNP 2 and 4, which is why the loop below tells them apart by odd
  // and even column.
  f.files["Mask.txt"] = "1\n0\n1\n0\n";
  // The count and the two testing files have to change together, since a genotype record beyond
  // nAnisTest stops the run.
  f.spec.value("nAnisTest") = "0";
  f.files["GenoTest.txt"].clear();
  f.files["TbvTest.txt"].clear();
  f.write(dir);
  qn::Globalzarn z;
  z.dir = dir;
  qn::run(z);
  const auto sol = qn_test::read_lines(dir / "SnpSolutions.txt");
  ASSERT_EQ(sol.size(), 4u);
  for (int i = 1; i <= 4; ++i) {
    vx::Fields fl(sol[static_cast<std::size_t>(i - 1)], "SnpSolutions.txt", i);
    EXPECT_EQ(fl.i32("column"), i);
    const double v = fl.f64("solution");
    // A masked column must read as exact zero text after the 20 columns of its number. A kept one
    // is compared with the solution in memory, indexed from 1 and rounded to ten decimals, because
    // the file holds no more digits than that.
    if (i % 2 == 0)
      EXPECT_EQ(sol[static_cast<std::size_t>(i - 1)].substr(20), "        0.0000000000");
    else
      EXPECT_EQ(v, std::round(double(z.snpout(i)) * 1e10) / 1e10);
  }
  // Frequencies are written for the kept SNP only, 2 of the 4, while the solutions file has a line
  // for each column.
  EXPECT_EQ(qn_test::read_lines(dir / "AlleleFreq.txt").size(), 2u);
  EXPECT_TRUE(qn_test::read_lines(dir / "Ebv.txt").empty());
  // Without testing individuals the correlation is not defined.
  EXPECT_EQ(qn_test::read_lines(dir / "TbvEbvCorrelation.txt"), std::vector<std::string>{"             NaN"});
  fs::remove_all(dir);
}

// A correlation with values that do not vary is not defined: the file holds NaN, never a 0 that
// would be averaged as an accuracy, and a WARNING on standard output says why. Values that vary
// give a number between -1 and 1.
TEST(QuenrathProgram, AnUndefinedCorrelationIsWrittenAsNaNWithAWarning) {
  // One way to make the correlation defined or undefined. A non-empty why is the start of the
  // reason that must follow the fixed WARNING text.
  struct Case {
    const char* name;
    std::function<void(Folder&)> change;
    const char* why;  // empty: defined
  };
  const std::vector<Case> cases = {
      {"true values that vary", [](Folder&) {}, ""},
      {"all true values equal",
       [](Folder& f) { f.files["TbvTest.txt"] = qn_test::value_line(5, 0.3) + qn_test::value_line(6, 0.3); },
       "all 2 true breeding values in"},
      {"all EBV equal (no additive variance)", [](Folder& f) { f.spec.value("VarA") = "0"; }, "all 2 EBV are equal (0)"},
      {"one testing individual",
       [](Folder& f) {
         // All three entries shrink together; lowering the count alone would stop the run at the
         // second genotype record instead of reaching the correlation.
         f.spec.value("nAnisTest") = "1";
         f.files["GenoTest.txt"] = qn_test::geno_line(5, {1, 1, 1, 1});
         f.files["TbvTest.txt"] = qn_test::value_line(5, 0.1);
       },
       "1 testing individual (nAnisTest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = qn_test::fresh_dir("cor");
    Folder f;
    c.change(f);
    f.write(dir);
    // The executable gets no arguments and finds its input in the working folder. Its standard
    // output and error go to the two named files there, which are read back below.
    const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"outZarn", "outZarn.err"});
    ASSERT_TRUE(res.ok()) << res.describe() << vx::read_file(dir / "outZarn.err");
    const std::string out = vx::read_file(dir / "outZarn");
    const auto cor = qn_test::read_lines(dir / "TbvEbvCorrelation.txt");
    ASSERT_EQ(cor.size(), 1u);
    if (std::string(c.why).empty()) {
      const double r = vx::Fields(cor[0], "cor", 1).f64("r");
      // With two individuals whose values differ, the correlation is 1 or -1 up to rounding, so
      // the bounds have to be inclusive.
      EXPECT_TRUE(r >= -1.0 && r <= 1.0) << r;
      EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    } else {
      // std::stod skips the leading blanks and accepts the word NaN. The test needs isnan, because
      // NaN compares unequal to everything, itself included.
      EXPECT_TRUE(std::isnan(std::stod(cor[0]))) << cor[0];
      EXPECT_NE(out.find(std::string("WARNING: the correlation of TBV and EBV is not defined: ") + c.why),
                std::string::npos)
          << out;
    }
    fs::remove_all(dir);
  }
}

// The missing code is the one the specification gives, whatever it is: a missing genotype becomes
// twice the training frequency, so that data with 9 for missing under MissingGenoCode 9 give the
// same files as the same data with 5 under 5, or -9 under -9.
TEST(QuenrathProgram, TheMissingCodeOfTheSpecificationMarksMissingGenotypes) {
  // Result texts of the first code, 9, by file name. The runs with 5 and -9 are compared against
  // them.
  std::map<std::string, std::string> first;
  for (const char* code : {"9", "5", "-9"}) {
    SCOPED_TRACE(code);
    const auto dir = qn_test::fresh_dir(std::string("missing") + code);
    Folder f;
    f.spec.value("MissingGenoCode") = code;
    for (auto* file : {&f.files["GenoTrain.txt"], &f.files["GenoTest.txt"]}) {
      // The new text is built apart from the old one because " -9" is longer than " 9". Replacing
      // in place would shift the columns that the position test below relies on.
      std::string t;
      // A line is 20 id columns, 4 codes of 2 columns and a line end, 29 characters in all, so at
      // % 29 is the column within the line. The missing code of individual 6 is at 29 + 24 = 53,
      // and 53 % 29 = 24 lies past the id. The id part is left alone even if it should contain a
      // 9.
      for (std::size_t at = 0; at < file->size(); ++at) {
        // Every code 9 after the id's 20 columns (as " 9") becomes the code of this case.
        if (at % 29 >= 20 && file->compare(at, 2, " 9") == 0) {
          t += std::string(" ") + code;
          // Skips the digit as well, since the blank and the 9 were replaced together.
          ++at;
        } else {
          t += (*file)[at];
        }
      }
      *file = t;
    }
    // Makes sure the replacement took place. The training ids are 1 to 4, so a " 5" here can only
    // be a missing code.
    ASSERT_NE(f.files["GenoTrain.txt"].find(std::string(" ") + code), std::string::npos);
    f.write(dir);
    const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"outZarn", "outZarn.err"});
    ASSERT_TRUE(res.ok()) << res.describe() << vx::read_file(dir / "outZarn.err");
    for (const char* name : {"AlleleFreq.txt", "SnpSolutions.txt", "Ebv.txt", "TbvEbvCorrelation.txt"}) {
      const std::string text = vx::read_file(dir / name);
      if (first.contains(name)) {
        EXPECT_EQ(text, first[name]) << name;
      } else {
        first[name] = text;
      }
    }
    fs::remove_all(dir);
  }
}

// Reads "<id> <value>" lines.
std::vector<std::pair<std::int64_t, double>> read_pairs(const fs::path& p) {
  std::vector<std::pair<std::int64_t, double>> v;
  vx::LineReader in(p);
  while (in.next()) {
    vx::Fields f(in);
    // The id is read in a statement of its own because fields are consumed in order, while C++
    // leaves the evaluation order of function arguments open. Both reads inside one call could
    // swap id and value.
    const auto id = f.i64("id");
    v.emplace_back(id, f.f64("value"));
  }
  return v;
}

TEST(QuenrathProgram, ExampleFolderRunsEndToEnd) {
  const auto dir = qn_test::fresh_dir("e2e");
  // Works on a copy, because a run rewrites Seed.txt and adds its result files to the folder.
  fs::copy(fs::path(VX_SOURCE_DIR) / "examples/quenrath", dir, fs::copy_options::recursive);
  // Has to be read before the run, which replaces the seed.
  const auto seed_before = vx::Fields(qn_test::read_lines(dir / "Seed.txt").at(0), "Seed.txt", 1).i64("seed");

  const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"outZarn", "outZarn.err"});
  ASSERT_TRUE(res.ok()) << res.describe() << vx::read_file(dir / "outZarn.err");
  EXPECT_NE(vx::read_file(dir / "outZarn").find("Stopped after"), std::string::npos);

  // Seed.txt: one line, a new negative seed.
  const auto seed_lines = qn_test::read_lines(dir / "Seed.txt");
  ASSERT_EQ(seed_lines.size(), 1u);
  const auto seed_after = vx::Fields(seed_lines[0], "Seed.txt", 1).i64("seed");
  EXPECT_LT(seed_after, 0);
  EXPECT_NE(seed_after, seed_before);

  // The mask, the frequencies and the solutions line up by column.
  std::vector<int> mask;
  for (const auto& l : qn_test::read_lines(dir / "FixedSnp.txt"))
    mask.push_back(vx::Fields(l, "mask", 0).i32("m"));
  const auto sol = read_pairs(dir / "SnpSolutions.txt");
  const auto freq = read_pairs(dir / "AlleleFreq.txt");
  ASSERT_EQ(sol.size(), mask.size());
  int kept = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    EXPECT_EQ(sol[i].first, static_cast<std::int64_t>(i + 1));
    if (mask[i] == 0) {
      EXPECT_EQ(sol[i].second, 0.0);
    }
    // The entries are 0 or 1, so their sum is the number of kept SNP.
    kept += mask[i];
  }
  ASSERT_EQ(freq.size(), static_cast<std::size_t>(kept));
  // The frequencies join the solutions on their first column: the k-th kept SNP's column.
  for (std::size_t c = 0, k = 0; c < mask.size(); ++c) {
    // k moves on only at a kept SNP. With a mask of 1 0 1 the first frequency belongs to column 1
    // and the second to column 3.
    if (mask[c] == 1) {
      EXPECT_EQ(freq[k++].first, static_cast<std::int64_t>(c + 1));
    }
  }

  // Each EBV is the sum of the solutions times the testing genotypes, centred and scaled by the
  // training frequencies (missing codes count as the mean), recomputed here from the files alone.
  const auto ebv = read_pairs(dir / "Ebv.txt");
  const auto tbv = read_pairs(dir / "SelectionTbvTest.txt");
  const auto geno = qn_test::read_lines(dir / "TmpChip1GenotypeTest.txt");
  ASSERT_EQ(ebv.size(), geno.size());
  ASSERT_EQ(ebv.size(), tbv.size());
  std::vector<double> e, t;
  for (std::size_t i = 0; i < geno.size(); ++i) {
    vx::Fields f(geno[i], "geno", static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(ebv[i].first, f.i64("id"));
    double s = 0.0;
    for (std::size_t c = 0, k = 0; c < mask.size(); ++c) {
      // The code is read before the mask is looked at: fields come one after the other, and
      // skipping the read for a masked SNP would give its code to the next column.
      const double x = f.f64("code");
      if (mask[c] == 0) continue;
      const double p = freq[k++].second;
      // A code outside 0 to 2, with a margin of 0.1, counts as missing and adds nothing. For p =
      // 0.25 and code 1 the centred value is 0.5 and the divisor about 0.612, so the solution is
      // weighted by about 0.816. The added 1e-5 keeps the divisor above zero when p is 0 or 1.
      const double centred = (x < -0.1 || x > 2.1) ? 0.0 : x - 2.0 * p;
      s += sol[c].second * centred / std::sqrt(2.0 * p * (1.0 - p) + 1e-5);
    }
    // The tolerance has a fixed and a relative part, 3e-4 for a sum of 2, because the sum is
    // rebuilt from values rounded in the files.
    EXPECT_NEAR(ebv[i].second, s, 1e-4 * (1.0 + std::fabs(s))) << "individual " << ebv[i].first;
    e.push_back(ebv[i].second);
    t.push_back(tbv[i].second);
  }
  // The correlation file holds the Pearson correlation of those EBV with the true values.
  double me = 0, mt = 0, see = 0, stt = 0, set = 0;
  for (std::size_t i = 0; i < e.size(); ++i)
    me += e[i] / static_cast<double>(e.size()), mt += t[i] / static_cast<double>(t.size());
  // Needs the finished means, hence a second pass. The sums are not divided by the number of
  // individuals, as that factor cancels in the correlation.
  for (std::size_t i = 0; i < e.size(); ++i) {
    see += (e[i] - me) * (e[i] - me);
    stt += (t[i] - mt) * (t[i] - mt);
    set += (e[i] - me) * (t[i] - mt);
  }
  const auto cor = qn_test::read_lines(dir / "TbvEbvCorrelation.txt");
  ASSERT_EQ(cor.size(), 1u);
  const double r = vx::Fields(cor[0], "cor", 1).f64("r");
  EXPECT_NEAR(r, set / std::sqrt(see * stt), 1e-5);
  // The comparison above would also hold for useless predictions; this floor requires them to
  // follow the true values on the example data.
  EXPECT_GT(r, 0.3);
  fs::remove_all(dir);
}

// Genotype files in the simulator's layout are held as codes, a byte an entry; the same genotypes
// written with tabs are read as numbers. Both must give the same result files, byte for byte, for
// both solvers: the BayesA chain runs past a refresh of its residuals (every 200 rounds).
// A training set without additive variance (VarA 0, as the simulator writes when its training
// values do not vary) shrinks every ridge effect to 0: the run ends normally, every solution and
// estimated value is 0, and so is the correlation.
TEST(QuenrathProgram, RidgeWithNoAdditiveVarianceGivesEffectsAndValuesOfZero) {
  const auto dir = qn_test::fresh_dir("vara0");
  fs::copy(fs::path(VX_SOURCE_DIR) / "examples/quenrath", dir, fs::copy_options::recursive);
  std::string spec = vx::read_file(dir / "QuenrathSpec.txt");
  // Captures the label with its padding and replaces the rest of that line, so "VarA  ,0.4" would
  // become "VarA  ,0". The class [^\n] keeps the match from running into the next record.
  const std::regex vara("(VarA *),[^\n]*");
  spec = std::regex_replace(spec, vara, "$1,0");
  qn_test::write_text(dir / "QuenrathSpec.txt", spec);
  const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"outZarn", "outZarn.err"});
  ASSERT_TRUE(res.ok()) << res.describe() << vx::read_file(dir / "outZarn.err");
  EXPECT_NE(vx::read_file(dir / "outZarn").find("every SNP effect is 0"), std::string::npos);
  for (const char* file : {"SnpSolutions.txt", "Ebv.txt"}) {
    const auto pairs = read_pairs(dir / file);
    // An empty file would let the loop below pass without checking a value.
    ASSERT_FALSE(pairs.empty()) << file;
    for (const auto& [id, v] : pairs) EXPECT_EQ(v, 0.0) << file << " " << id;
  }
  // Every EBV is 0: their correlation with the true values is not defined.
  EXPECT_TRUE(std::isnan(std::stod(qn_test::read_lines(dir / "TbvEbvCorrelation.txt").at(0))));
  EXPECT_NE(vx::read_file(dir / "outZarn").find("WARNING: the correlation of TBV and EBV is not defined"),
            std::string::npos);
  fs::remove_all(dir);
}

TEST(QuenrathProgram, GenotypesHeldAsCodesGiveTheFilesOfGenotypesReadAsNumbers) {
  for (const char* solver : {"Ridge", "BayesA"}) {
    // Holds the folder with the original layout first and the one with tabs second. Both stay on
    // disk until their files have been compared.
    std::vector<fs::path> dirs;
    for (const bool tabs : {false, true}) {
      const auto dir = qn_test::fresh_dir(tabs ? "astabs" : "ascodes");
      fs::copy(fs::path(VX_SOURCE_DIR) / "examples/quenrath", dir, fs::copy_options::recursive);
      std::string spec = vx::read_file(dir / "QuenrathSpec.txt");
      const auto at = spec.find("Ridge");
      ASSERT_NE(at, std::string::npos);
      spec.replace(at, 5, solver);
      // BayesA runs 250 rounds instead of 1000, which is shorter but still past round 200. The
      // trailing blank keeps the text the same length. If ",1000" were absent, replace would throw
      // std::out_of_range.
      if (std::string(solver) == "BayesA") spec.replace(spec.find(",1000"), 5, ",250 ");
      qn_test::write_text(dir / "QuenrathSpec.txt", spec);
      if (tabs)
        for (const char* name : {"TmpChip1GenotypeTrain.txt", "TmpChip1GenotypeTest.txt"}) {
          std::string text;
          for (const auto& line : qn_test::read_lines(dir / name)) {
            vx::Fields f(line, name, 1);
            text += std::to_string(f.i64("id"));
            // Reads the 300 codes of a line one by one and writes them after tabs, without the
            // padding of the original columns. The genotypes themselves do not change.
            for (std::size_t k = 0; k < 300; ++k) text += "\t" + std::to_string(f.i64("code"));
            text += "\n";
          }
          qn_test::write_text(dir / name, text);
        }
      const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"outZarn", "outZarn.err"});
      ASSERT_TRUE(res.ok()) << res.describe() << vx::read_file(dir / "outZarn.err");
      dirs.push_back(dir);
    }
    for (const char* name : {"SnpSolutions.txt", "Ebv.txt", "TbvEbvCorrelation.txt", "AlleleFreq.txt"})
      EXPECT_EQ(vx::read_file(dirs[0] / name), vx::read_file(dirs[1] / name)) << solver << ", " << name;
    for (const auto& dir : dirs) fs::remove_all(dir);
  }
}

TEST(QuenrathProgram, BadInputEndsWithNonZeroStatusAndNoResults) {
  const auto dir = qn_test::fresh_dir("e2ebad");
  Folder f;
  f.spec.value("MarkerSolver") = "Lasso";
  f.write(dir);
  const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"out", "err"});
  // Tells a program that ran and refused its input from one that could not be launched at all,
  // which might also show a non-zero code.
  EXPECT_TRUE(res.started);
  EXPECT_NE(res.exit_code, 0);
  EXPECT_NE(vx::read_file(dir / "err").find("'Lasso' is not one of its words"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "Ebv.txt"));
  fs::remove_all(dir);
}

TEST(QuenrathProgram, APositiveSeedWarnsAndIsReplacedByANegativeOne) {
  const auto dir = qn_test::fresh_dir("seed");
  Folder f;
  // Only the sign matters here: the run must still succeed, warn, and leave a single negative seed
  // for the next run.
  f.files["Seed.txt"] = "17\n";
  f.write(dir);
  const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"out", "err"});
  ASSERT_TRUE(res.ok()) << res.describe() << vx::read_file(dir / "err");
  EXPECT_NE(vx::read_file(dir / "out").find("WARNING"), std::string::npos);
  const auto lines = qn_test::read_lines(dir / "Seed.txt");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(vx::Fields(lines[0], "Seed.txt", 1).i64("seed"), 0);
  fs::remove_all(dir);
}

}  // namespace
