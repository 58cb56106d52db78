// Bad input run through the built program: every case ends with a non-zero status and a message
// naming the setting or the file and line, before anything is sized by a count the files do not
// bear out, and without a result file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "helpers.hpp"
#include "quenrath/data.hpp"
#include "quenrath/results.hpp"
#include "tests/support/expect_stop.hpp"

namespace fs = std::filesystem;
namespace qn = vx::quenrath;
using qn_test::SpecFile;

namespace {

// A small valid run folder with `ntrain` training and two testing individuals over four SNP.
struct Folder {
  // Holds the settings as label and value records; write() turns them into QuenrathSpec.txt, so a
  // change to a setting leaves the data files untouched and the two can disagree on purpose.
  SpecFile spec;
  // Text of each data file by its path relative to the run folder. A key may hold folders, as
  // "data/sub/Mask.txt" does, and write() then makes them.
  std::map<std::string, std::string> files;
  explicit Folder(int ntrain = 4) {
    for (int i = 1; i <= ntrain; ++i) {
      // Ids run from 1, so line i holds id i. Individual 2 gets the codes 2, 0, 1, 2, from 2 % 3,
      // (2 / 3) % 3, the constant 1 and 2 - 2 % 2; cases that rewrite its line rely on these.
      files["GenoTrain.txt"] += qn_test::geno_line(i, {i % 3, (i / 3) % 3, 1, 2 - i % 2});
      // The values differ from line to line (1.3, 2.6, 0.9, 2.2 for four individuals). Equal
      // phenotypes would be refused for having no variance and would hide the fault a case is
      // about.
      files["PhenTrain.txt"] += qn_test::value_line(i, 0.3 * i + (i % 3));
    }
    // Keeps the count in the specification equal to the lines just made, so a case that asks for 8
    // or 150 individuals starts out valid.
    spec.value("nAnisTraining") = std::to_string(ntrain);
    // The 9 is the missing code, so even the unchanged folder takes a missing genotype through the
    // run. The testing ids 5 and 6 stay fixed whatever ntrain is, and TbvTest.txt must list them
    // in the same order.
    files["GenoTest.txt"] = qn_test::geno_line(5, {1, 1, 1, 1}) + qn_test::geno_line(6, {2, 0, 9, 1});
    files["TbvTest.txt"] = qn_test::value_line(5, 0.1) + qn_test::value_line(6, -0.2);
    // run_cases compares this text byte for byte after the run, the leading blank and the newline
    // included.
    files["Seed.txt"] = " -5\n";
  }
  // Puts the whole folder on disk. It has to come after the changes of a case, since later edits
  // to spec or files no longer reach the program.
  void write(const fs::path& dir) const {
    for (const auto& [name, text] : files) {
      fs::create_directories((dir / name).parent_path());
      qn_test::write_text(dir / name, text);
    }
    // Written after the data files, so the text made from spec is what stands under this name.
    qn_test::write_text(dir / "QuenrathSpec.txt", spec.text());
  }
  // Changes line n (from 1) of a file.
  void edit(const std::string& file, std::size_t n, const std::function<std::string(std::string)>& change) {
    // A name not yet in the map would gain an empty entry here, so edit() is meant for files that
    // the folder already holds.
    std::string& text = files[file];
    std::size_t b = 0;
    // Each step moves b just past the next newline. For "a\nbc\n" and n = 2, b becomes 2. Line n
    // must exist: a failed find gives npos, and npos + 1 wraps to 0, back at the top of the text.
    for (std::size_t k = 1; k < n; ++k) b = text.find('\n', b) + 1;
    const std::size_t e = text.find('\n', b);
    // The line goes to change without its newline, and the newline stays in place. A replacement
    // must therefore bring none, which is why callers cut the text of geno_line with substr(0,
    // 28): 20 characters of id and four codes of two characters each.
    text.replace(b, e - b, change(text.substr(b, e - b)));
  }
};

// One way to spoil a valid folder and what the program must say about it. A case should carry a
// single fault, unless it tests which of two faults is reported first.
struct Case {
  std::string name;
  std::function<void(Folder&)> change;
  std::vector<std::string> message;  // pieces of standard error
  // BayesA cases use 8, the smallest training count that solver takes, so that the setting under
  // test is what stops the run and not the number of individuals.
  int ntrain = 4;
};

// Changes the specification only; the lines in the data files stay as they are. That is how a case
// makes a count disagree with its file.
std::string set(Folder& f, const char* label, const char* value) { return f.spec.value(label) = value; }

// Runs the built program once per case in a folder of its own and checks the refusal from outside:
// exit status, standard error and the files left behind. The checks are EXPECT, so one failing
// case does not keep the later ones from running.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto dir = qn_test::fresh_dir("badbin");
    Folder f(c.ntrain);
    // The change comes after the folder is filled and before it is written, so it can override
    // anything the constructor set, nAnisTraining included.
    c.change(f);
    f.write(dir);
    // The run folder is the working directory and no argument is passed, so the program finds
    // QuenrathSpec.txt by its fixed name. Its two output streams land in the files "out" and "err"
    // there.
    const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"out", "err"});
    EXPECT_TRUE(res.started) << c.name;
    // A process killed by a signal would also fail to exit with 0, so this check keeps a crash
    // from passing as an orderly refusal.
    EXPECT_EQ(res.signal, 0) << c.name;
    EXPECT_NE(res.exit_code, 0) << c.name;
    const std::string err = vx::read_file(dir / "err");
    // Each piece is searched for separately, so a message can be checked on both sides of text
    // that varies, such as the path of the run folder.
    for (const auto& piece : c.message) EXPECT_NE(err.find(piece), std::string::npos) << c.name << ": " << err;
    // A huge count must be refused by comparing it with the files. This message would mean that
    // the program had already tried to allocate memory for it.
    EXPECT_EQ(err.find("out of memory"), std::string::npos) << c.name << ": " << err;
    for (const char* result : {"SnpSolutions.txt", "Ebv.txt", "TbvEbvCorrelation.txt"})
      EXPECT_FALSE(fs::exists(dir / result)) << c.name << ": " << result;
    // A stop that the settings and the files decide leaves the seed as it was.
    if (f.files.contains("Seed.txt")) {
      // The comparison is with the text after the case's change, so the case that empties the seed
      // file expects its lone newline back.
      EXPECT_EQ(vx::read_file(dir / "Seed.txt"), f.files.at("Seed.txt")) << c.name;
    }
    fs::remove_all(dir);
  }
}

// The values sit around the limits of a 32-bit integer. 2^31 - 1 can be stored, so the stop must
// come from the files: one id and 2147483647 codes make 2147483648 values a line, a number that
// itself no longer fits 32 bits. 2^31 and 2^32 must stop at the specification line and be quoted
// in full; cut to 32 bits, 2^32 would read as 0.
TEST(QuenrathBadInput, CountsAreCheckedAgainstTheFilesBeforeAnythingIsSizedByThem) {
  run_cases({
      {"nSnp 2^31 - 1", [](Folder& f) { set(f, "nSnp", "2147483647"); },
       {"GenoTrain.txt, line 1: the line holds 5 values", "holds 2147483648 values: an id, then one genotype code per "
        "SNP (one genotype code (a number) per SNP, nSnp of them; 2147483647 here, from nSnp in QuenrathSpec.txt)"}},
      {"nSnp 2^31", [](Folder& f) { set(f, "nSnp", "2147483648"); },
       {"QuenrathSpec.txt, line 6: nSnp: '2147483648' is outside the range -2147483648 to 2147483647"}},
      {"nSnp 2^32", [](Folder& f) { set(f, "nSnp", "4294967296"); },
       {"QuenrathSpec.txt, line 6: nSnp: '4294967296' is outside the range -2147483648 to 2147483647"}},
      {"nSnp 0", [](Folder& f) { set(f, "nSnp", "0"); }, {"QuenrathSpec.txt, line 6: nSnp: 0 SNP: at least 1"}},
      {"nSnp with a mask, 2^31 - 1",
       [](Folder& f) {
         set(f, "nSnp", "2147483647");
         set(f, "FixedSnpFile", "Mask.txt");
         // The mask has four flags where nSnp asks for 2147483647, yet the expected message is
         // about the genotype line: the first genotype line is held against nSnp before the length
         // of the mask matters.
         f.files["Mask.txt"] = "1\n1\n1\n1\n";
       },
       {"GenoTrain.txt, line 1: the line holds 5 values", "nSnp of them; 2147483647 here, from nSnp in QuenrathSpec.txt)"}},
      {"nAnisTraining 2^31 - 1", [](Folder& f) { set(f, "nAnisTraining", "2147483647"); },
       {"GenoTrain.txt, line 5: the file ends here: it holds 4 records, but nAnisTraining in QuenrathSpec.txt is "
        "2147483647"}},
      {"nAnisTraining 2^32", [](Folder& f) { set(f, "nAnisTraining", "4294967296"); },
       {"QuenrathSpec.txt, line 7: nAnisTraining: '4294967296' is outside the range -2147483648 to 2147483647"}},
      {"nAnisTest 2^31 - 1", [](Folder& f) { set(f, "nAnisTest", "2147483647"); },
       {"GenoTest.txt, line 3: the file ends here: it holds 2 records, but nAnisTest"}},
      {"true breeding values short of nAnisTest", [](Folder& f) { f.files["TbvTest.txt"].resize(41); },
       {"TbvTest.txt, line 2: the file ends here: it holds 1 records, but nAnisTest in QuenrathSpec.txt is 2"}},
      {"threads 2^31 - 1", [](Folder& f) { set(f, "NumberOfProcessors", "2147483647"); },
       {"QuenrathSpec.txt, line 13: NumberOfProcessors: '2147483647' is outside the range 1 to 1024"}},
  });
}

// Each setting here can be read as a number but cannot be computed with. For the shrinkage case,
// 1e15 / (1e-30 / 4) is 4e45, past the single-precision maximum of about 3.4e38, although both
// variances pass on their own. A phenotype of 1e20 fits too, but its square, 1e40, does not; at
// the limit of 1e15 the square is 1e30.
TEST(QuenrathBadInput, ValuesThatMakeTheComputationMeaninglessStopAtTheirLine) {
  run_cases({
      {"no round", [](Folder& f) { set(f, "nRound", "0"); }, {"QuenrathSpec.txt, line 9: nRound: 0 rounds"}},
      {"negative rounds", [](Folder& f) { set(f, "nRound", "-1"); }, {"QuenrathSpec.txt, line 9: nRound: -1 rounds"}},
      {"no BayesA round after the burn-in",
       [](Folder& f) {
         set(f, "MarkerSolver", "BayesA");
         set(f, "nRound", "20");
         set(f, "nBurn", "20");
       },
       {"QuenrathSpec.txt, line 10: nBurn: 20 burn-in rounds of nRound = 20"}, 8},
      {"BayesA with zero rounds",
       [](Folder& f) {
         set(f, "MarkerSolver", "BayesA");
         set(f, "nRound", "0");
       },
       {"QuenrathSpec.txt, line 9: nRound: 0 rounds"}, 8},
      {"VarA 0 for BayesA",
       [](Folder& f) {
         set(f, "MarkerSolver", "BayesA");
         set(f, "VarA", "0");
       },
       {"QuenrathSpec.txt, line 11: VarA: 0; the additive genetic variance must be positive"}, 8},
      {"VarA huge", [](Folder& f) { set(f, "VarA", "3e38"); },
       {"QuenrathSpec.txt, line 11: VarA: '3e+38' is beyond the largest magnitude taken, 1e+15"}},
      {"VarE 0 for Ridge", [](Folder& f) { set(f, "VarE", "0"); },
       {"QuenrathSpec.txt, line 12: VarE: 0; the residual variance must be positive for Ridge"}},
      {"shrinkage overflows",
       [](Folder& f) {
         set(f, "VarA", "1e-30");
         set(f, "VarE", "1e15");
       },
       {"QuenrathSpec.txt, line 12: VarE: the shrinkage VarE / (VarA / nSnp)", "overflows single precision"}},
      {"mask keeps no SNP",
       [](Folder& f) {
         set(f, "FixedSnpFile", "Mask.txt");
         f.files["Mask.txt"] = "0\n0\n0\n0\n";
       },
       {"Mask.txt, line 4: the mask keeps none of the 4 SNP"}},
      {"phenotype not finite", [](Folder& f) { f.edit("PhenTrain.txt", 2, [](auto) { return "2 inf"; }); },
       {"PhenTrain.txt, line 2: value 2, 'inf', is not a number"}},
      {"phenotype whose square overflows", [](Folder& f) { f.edit("PhenTrain.txt", 2, [](auto) { return "2 1e20"; }); },
       {"PhenTrain.txt, line 2: the phenotype 1e+20 is beyond the largest magnitude taken, 1e+15"}},
      {"true breeding value huge", [](Folder& f) { f.edit("TbvTest.txt", 1, [](auto) { return "5 -3e38"; }); },
       {"TbvTest.txt, line 1: the true breeding value -3e+38 is beyond the largest magnitude taken"}},
  });
}

// Counts of values include the id, so a genotype line over four SNP holds 5 values and one more
// makes 6. A comma separates fields as a blank does, which is why ",0.5" counts as a third value.
// Messages about ids are checked in two pieces, leaving open how the path of the genotype file is
// written between them.
TEST(QuenrathBadInput, LinesHoldExactlyTheirFieldsAndTestingIdsCorrespond) {
  run_cases({
      {"extra field on a phenotype line", [](Folder& f) { f.edit("PhenTrain.txt", 3, [](auto l) { return l + " 7"; }); },
       {"PhenTrain.txt, line 3: the line holds 3 values", "each line of the file holds 2 values: an id (as the "
        "training genotypes give it) and a phenotype"}},
      {"extra field on a true-breeding-value line",
       [](Folder& f) { f.edit("TbvTest.txt", 2, [](auto l) { return l + ",0.5"; }); },
       {"TbvTest.txt, line 2: the line holds 3 values", "each line of the file holds 2 values: an id and a true "
        "breeding value"}},
      {"extra field on a later genotype line",
       [](Folder& f) { f.edit("GenoTrain.txt", 3, [](auto l) { return l + " 1"; }); },
       {"GenoTrain.txt, line 3: the line holds 6 values", "holds 5 values: an id, then one genotype code per SNP"}},
      {"true breeding value of another individual",
       [](Folder& f) { f.edit("TbvTest.txt", 2, [](auto) { return "7 0.5"; }); },
       {"TbvTest.txt, line 2: id 7, but line 2 of", "GenoTest.txt holds id 6"}},
      {"true breeding values in another order",
       [](Folder& f) { f.files["TbvTest.txt"] = qn_test::value_line(6, -0.2) + qn_test::value_line(5, 0.1); },
       {"TbvTest.txt, line 1: id 6, but line 1 of", "GenoTest.txt holds id 5"}},
      {"second value on a record of the specification", [](Folder& f) { set(f, "nSnp", "4, 5"); },
       {"QuenrathSpec.txt, line 6: nSnp takes 1 value; the line holds 2 values"}},
      {"lines after the 16 records",
       [](Folder& f) { f.spec.records.emplace_back("Extra", "1"); },
       {"QuenrathSpec.txt, line 17: the file holds more than its 16 records"}},
  });
}

TEST(QuenrathBadInput, EveryStopOfATextInputNamesTheFileAndLine) {
  run_cases({
      {"empty seed file", [](Folder& f) { f.files["Seed.txt"] = "\n"; }, {"Seed.txt holds nothing but a blank line; it must hold the seed"}},
      {"specification cut short", [](Folder& f) { f.spec.records.resize(12); },
       {"QuenrathSpec.txt, line 13: the file ends before record 13 (NumberOfProcessors)"}},
      {"empty training genotypes", [](Folder& f) { f.files["GenoTrain.txt"] = ""; },
       {"GenoTrain.txt holds nothing: the file is empty; it must hold the genotypes of the nAnisTraining training "
        "individuals"}},
      {"junk bytes in a genotype line",
       [](Folder& f) { f.edit("GenoTrain.txt", 2, [](auto l) { return l.substr(0, 21) + "\x01\xfe" + l.substr(23); }); },
       {"GenoTrain.txt, line 2: the line holds 4 values ('                   2 \\x01\xfe""0 1 2')"}},
      {"a value that is not a number after whole blocks of lines",
       [](Folder& f) { f.edit("GenoTrain.txt", 131, [](auto l) { return l.substr(0, 25) + "x" + l.substr(26); }); },
       {"GenoTrain.txt, line 131: value 4, 'x', is not a number"}, 150},
      {"a testing line one value short after whole blocks of lines",
       [](Folder& f) {
         // Rows 3 to 140 get the ids 7 to 144 in both testing files. Ids and counts keep agreeing,
         // so the line shortened below is the one fault of the case.
         for (int i = 3; i <= 140; ++i) {
           f.files["GenoTest.txt"] += qn_test::geno_line(i + 4, {1, 0, 2, 1});
           f.files["TbvTest.txt"] += qn_test::value_line(i + 4, 0.0);
         }
         set(f, "nAnisTest", "140");
         f.edit("GenoTest.txt", 133, [](auto l) { return l.substr(0, 26); });
       },
       {"GenoTest.txt, line 133: the line holds 4 values", "nSnp of them; 4 here, from nSnp in QuenrathSpec.txt)"}},
      {"mask cut short",
       [](Folder& f) {
         set(f, "FixedSnpFile", "Mask.txt");
         // Two flags for four SNP. The fault is the length of the file and not one of its lines,
         // so the message gives both counts and no line number.
         f.files["Mask.txt"] = "1\n1\n";
       },
       {"Mask.txt holds 2 lines of the flag of one SNP, 1 (it is kept) or 0 (it is not); it must hold one entry for "
        "each of the nSnp = 4 SNP of QuenrathSpec.txt"}},
  });
}

// A file that does not bear out its count is reported before a fault met in another file, however
// the files are read (a record missing from one file shifts the records of another against it); a
// fault of a file that is off its count itself is reported at its own line, where it begins (a
// header line is line 1, not the record past the count), with the count beside it. A fault of the
// testing files comes before phenotypes without variance.
TEST(QuenrathBadInput, ACountThatTheFilesDoNotBearOutIsReportedFirst) {
  // Overwrites offset 21, the first genotype code after the 20 characters of id and a blank. The
  // line keeps its number of values, and one of them is no longer a number.
  const auto junk = [](Folder& f) {
    f.edit("GenoTrain.txt", 2, [](auto l) { return l.substr(0, 21) + "x" + l.substr(22); });
  };
  // Gives the four individuals the same phenotype and leaves their ids in order, so the missing
  // variance is the only fault it adds. It writes exactly four lines and so suits folders of the
  // default size.
  const auto flat = [](Folder& f) {
    f.files["PhenTrain.txt"].clear();
    for (int i = 1; i <= 4; ++i) f.files["PhenTrain.txt"] += qn_test::value_line(i, 1.5);
  };
  run_cases({
      {"a bad training line and the true breeding values one short",
       [&](Folder& f) {
         // The bad line comes in the file that is read first, so a reader that stopped at the
         // first fault it met would name GenoTrain.txt. The expected message names the short file
         // instead.
         junk(f);
         f.files["TbvTest.txt"].resize(41);
       },
       {"TbvTest.txt, line 2: the file ends here: it holds 1 records, but nAnisTest in QuenrathSpec.txt is 2"}},
      {"a bad training line and a phenotype too many",
       [&](Folder& f) {
         junk(f);
         // The fifth record carries an id that no training line has; the count must be reported
         // before that id is compared with anything.
         f.files["PhenTrain.txt"] += qn_test::value_line(9, 0.5);
       },
       {"PhenTrain.txt, line 5: more records than nAnisTraining = 4 in QuenrathSpec.txt"}},
      {"one training individual more than the files hold", [](Folder& f) { set(f, "nAnisTraining", "5"); },
       {"GenoTrain.txt, line 5: the file ends here: it holds 4 records, but nAnisTraining in QuenrathSpec.txt is 5"}},
      {"a bad testing line and phenotypes without variance",
       [&](Folder& f) {
         // Two faults again, neither of them a count: the extra value on a testing line must win
         // over the variance of the phenotypes.
         flat(f);
         f.edit("GenoTest.txt", 2, [](auto l) { return l + " 1"; });
       },
       {"GenoTest.txt, line 2: the line holds 6 values"}},
      {"a header line above the phenotypes",
       [](Folder& f) { f.files["PhenTrain.txt"] = "id phenotype\n" + f.files["PhenTrain.txt"]; },
       {"PhenTrain.txt, line 1: value 2, 'phenotype', is not a number; each line of the file holds 2 values: an id "
        "(as the training genotypes give it) and a phenotype (and line 5: more records than nAnisTraining = 4 in "
        "QuenrathSpec.txt)"}},
      // The first genotype line is read before any file is counted: nSnp is checked against it.
      {"a header line above the genotypes, the phenotypes one short",
       [](Folder& f) {
         f.files["GenoTrain.txt"] = "id snp1 snp2 snp3 snp4\n" + f.files["GenoTrain.txt"];
         // Cuts the last line. The search starts at size - 2 to step over the final newline, finds
         // the newline before it, and the + 1 keeps that one, so three whole lines remain.
         f.files["PhenTrain.txt"].resize(f.files["PhenTrain.txt"].rfind('\n', f.files["PhenTrain.txt"].size() - 2) + 1);
       },
       {"GenoTrain.txt, line 1: value 2, 'snp1', is not a number"}},
      {"a header line above the true breeding values, the genotypes one short",
       [](Folder& f) {
         f.files["TbvTest.txt"] = "id tbv\n" + f.files["TbvTest.txt"];
         // Both testing files are now off their count, the true breeding values with 3 lines and
         // the genotypes with 1. The missing genotype record is the one that must be named.
         f.files["GenoTest.txt"].resize(f.files["GenoTest.txt"].find('\n') + 1);
       },
       {"GenoTest.txt, line 2: the file ends here: it holds 1 records, but nAnisTest in QuenrathSpec.txt is 2"}},
      {"phenotypes without variance", flat, {"PhenTrain.txt: the training phenotypes have no variance (all equal 1.5)"}},
      {"phenotypes that differ by less than single precision's variance holds",
       [](Folder& f) {
         f.files["PhenTrain.txt"].clear();
         // Gives 1e-20 to 4e-20. The values differ and each fits single precision, but their
         // variance is about 1.7e-40, below the smallest normal single-precision number of about
         // 1.2e-38. The message must differ from the one for equal phenotypes.
         for (int i = 1; i <= 4; ++i) f.files["PhenTrain.txt"] += std::to_string(i) + " " + std::to_string(i) + "e-20\n";
       },
       {"PhenTrain.txt: the training phenotypes vary too little for single precision (from 1e-20 to 4e-20"}},
  });
}

// Each phenotype belongs to the training genotypes of its line: a phenotype of another individual,
// rows in another order in either file, or a genotype line read by the general reader (commas)
// naming another individual, stops at the phenotype's line naming both ids.
TEST(QuenrathBadInput, TrainingIdsCorrespond) {
  run_cases({
      {"phenotype of another individual",
       [](Folder& f) { f.edit("PhenTrain.txt", 3, [](auto) { return "9 0.5"; }); },
       {"PhenTrain.txt, line 3: id 9, but line 3 of", "GenoTrain.txt holds id 3", "training genotypes"}},
      {"two genotype rows swapped",
       [](Folder& f) {
         std::string first;
         f.edit("GenoTrain.txt", 1, [&](auto l) { return first = l, qn_test::geno_line(2, {2, 0, 1, 2}).substr(0, 28); });
         f.edit("GenoTrain.txt", 2, [&](auto) { return first; });
       },
       {"PhenTrain.txt, line 1: id 1, but line 1 of", "GenoTrain.txt holds id 2"}},
      {"the last phenotype of another individual",
       [](Folder& f) { f.edit("PhenTrain.txt", 4, [](auto) { return "40 0.5"; }); },
       {"PhenTrain.txt, line 4: id 40, but line 4 of", "GenoTrain.txt holds id 4"}},
      {"a genotype line with commas naming another individual",
       [](Folder& f) { f.edit("GenoTrain.txt", 2, [](auto) { return "12,2,0,1,2"; }); },
       {"PhenTrain.txt, line 2: id 2, but line 2 of", "GenoTrain.txt holds id 12"}},
      {"text ids that differ", [](Folder& f) {
         f.edit("GenoTrain.txt", 2, [](auto) { return "calf2 2 0 1 2"; });
         // Ids that are not numbers are compared as text, so the extra zero makes another
         // individual. ValidEdgesStillRun has the opposite case, where 0002 and 2 are the same
         // number.
         f.edit("PhenTrain.txt", 2, [](auto) { return "calf02 0.5"; });
       },
       {"PhenTrain.txt, line 2: id calf02, but line 2 of", "GenoTrain.txt holds id calf2"}},
  });
}

// A genotype value is 0, 1, 2 or the missing code of the specification; any other value stops at
// its line naming the SNP column, in every layout and in columns the mask leaves out alike, and
// a missing code that is itself a genotype is refused.
TEST(QuenrathBadInput, GenotypesAreZeroOneTwoOrTheMissingCode) {
  // Begins with the quote that closes the value, so "is '3" + neither checks the whole value: a
  // code 11 reported as '1 would not match.
  const std::string neither = "', neither a genotype (0, 1 or 2) nor the missing code 9 (MissingGenoCode";
  run_cases({
      {"code 3 in the simulator's layout",
       [](Folder& f) { f.edit("GenoTrain.txt", 2, [](auto) { return qn_test::geno_line(2, {2, 3, 1, 2}).substr(0, 28); }); },
       {"GenoTrain.txt, line 2: the genotype of SNP column 2 is '3" + neither}},
      {"code -1", [](Folder& f) { f.edit("GenoTrain.txt", 3, [](auto) { return "3 0 1 -1 1"; }); },
       {"GenoTrain.txt, line 3: the genotype of SNP column 3 is '-1" + neither}},
      {"code 11", [](Folder& f) { f.edit("GenoTrain.txt", 1, [](auto) { return "1 11 0 1 1"; }); },
       {"GenoTrain.txt, line 1: the genotype of SNP column 1 is '11" + neither}},
      {"a value between genotypes", [](Folder& f) { f.edit("GenoTrain.txt", 4, [](auto) { return "4 1 1 1 1.5"; }); },
       {"GenoTrain.txt, line 4: the genotype of SNP column 4 is '1.5" + neither}},
      {"code 5 in a testing line",
       [](Folder& f) { f.edit("GenoTest.txt", 2, [](auto) { return qn_test::geno_line(6, {2, 0, 5, 1}).substr(0, 28); }); },
       {"GenoTest.txt, line 2: the genotype of SNP column 3 is '5" + neither}},
      {"code 7 in a column the mask leaves out",
       [](Folder& f) {
         set(f, "FixedSnpFile", "Mask.txt");
         f.files["Mask.txt"] = "1\n0\n1\n1\n";
         // Column 2 is the one the mask drops, and the rest of the row equals what the folder
         // already held. The 7 would never enter the computation, yet the line is refused.
         f.edit("GenoTrain.txt", 2, [](auto) { return qn_test::geno_line(2, {2, 7, 1, 2}).substr(0, 28); });
       },
       {"GenoTrain.txt, line 2: the genotype of SNP column 2 is '7" + neither}},
      {"a missing code that is a genotype", [](Folder& f) { set(f, "MissingGenoCode", "1"); },
       {"QuenrathSpec.txt, line 15: MissingGenoCode: 1 is a genotype (0, 1 or 2)"}},
  });
}

// The counterpart of the refusals: settings right at a limit must give a complete run. It keeps a
// check from being tightened until it rejects valid input. VarE 0, for example, stops Ridge but
// must pass for BayesA.
TEST(QuenrathBadInput, ValidEdgesStillRun) {
  // The smallest counts each solver takes, and a zero residual start for BayesA (which draws it).
  struct Edge {
    // Like Case but with no message, since success is expected; name labels the failures.
    const char* name;
    std::function<void(Folder&)> change;
    int ntrain;
  };
  const std::vector<Edge> edges = {
      {"one Ridge round", [](Folder& f) { set(f, "nRound", "1"); }, 2},
      {"BayesA at 8 training individuals, one round after the burn-in, VarE 0",
       [](Folder& f) {
         set(f, "MarkerSolver", "BayesA");
         set(f, "nRound", "5");
         set(f, "nBurn", "4");
         set(f, "VarE", "0");
       },
       8},
      {"ids alike as numbers, and text ids alike as text",
       [](Folder& f) {
         f.edit("PhenTrain.txt", 2, [](auto) { return "0002 0.7"; });
         f.edit("GenoTrain.txt", 3, [](auto) { return "calf3 0 1 1 1"; });
         f.edit("PhenTrain.txt", 3, [](auto) { return "calf3 1.9"; });
       },
       4},
      {"a mask keeping one SNP",
       [](Folder& f) {
         set(f, "FixedSnpFile", "Mask.txt");
         f.files["Mask.txt"] = "0\n0\n1\n0\n";
       },
       4},
  };
  for (const Edge& e : edges) {
    const auto dir = qn_test::fresh_dir("edge");
    Folder f(e.ntrain);
    e.change(f);
    f.write(dir);
    const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"out", "err"});
    EXPECT_TRUE(res.ok()) << e.name << ": " << res.describe() << vx::read_file(dir / "err");
    const std::string sol = vx::read_file(dir / "SnpSolutions.txt");
    // Four lines are expected from the edge that keeps one SNP too, so the length of the solutions
    // does not shrink with the mask.
    EXPECT_EQ(qn_test::read_lines(dir / "SnpSolutions.txt").size(), 4u) << e.name;
    // The exit status alone would not show a solution that came out as NaN and was printed as
    // text.
    EXPECT_EQ(sol.find("nan"), std::string::npos) << e.name;
    fs::remove_all(dir);
  }
}

// Calls the library directly, because a valid folder gives no dependable way to make a solver
// return NaN.
TEST(QuenrathBadInput, ResultsThatAreNotFiniteAreNeverWritten) {
  // The last guard: whatever produced them, effects that are not finite end the run before any
  // result file exists, naming the solver and the settings behind it.
  const auto dir = qn_test::fresh_dir("finite");
  qn::Globalzarn z;
  z.dir = dir;
  qn_test::load(z, qn_test::simulate(4, 2, 3, 0.4, 0.6, 7));
  // The solver and the phenotype file are set because the message must repeat both.
  z.markersolver = "Ridge";
  z.phenotrfile = "PhenTrain.txt";
  z.vary = 1.0f;
  // Placed straight into the effects with no solver run in between. The index counts from 1, so
  // the message must name file column 2.
  z.g(2) = std::numeric_limits<float>::quiet_NaN();
  vxtest::expect_stop([&] { qn::post_process_marker_effects(z); },
                      {.kind = vx::StopKind::Error,
                       .text_contains = {"the Ridge run gave a SNP effect that is not a finite number (file column 2)",
                                         "VarA", "PhenTrain.txt"}});
  for (const char* result : {"SnpSolutions.txt", "Ebv.txt", "TbvEbvCorrelation.txt"})
    EXPECT_FALSE(fs::exists(dir / result)) << result;
  fs::remove_all(dir);
}

TEST(QuenrathBadInput, AnAllocationThatFailsNamesItsSettingsAndBytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports a request this large as an error instead of failing it";
#else
  // Counts that the files would have to bear out first; given directly, they ask for some 2^54 bytes.
  qn::Globalzarn z;
  // Together the individuals number 2^31, and with 2^21 SNP that makes 2^52 genotypes, or 2^54 =
  // 18014398509481984 bytes at four bytes each. The expected total is 25778192384 bytes larger, so
  // the request counts more than the two matrices. The product needs 64-bit arithmetic.
  z.nanistr = 1 << 30;
  z.naniste = 1 << 30;
  z.nsnp = 1 << 21;
  vxtest::expect_stop([&] { qn::acquire_data_arrays(z); },
                      {.kind = vx::StopKind::Error,
                       .text_contains = {"out of memory for the data: nAnisTraining = 1073741824 and nAnisTest = "
                                         "1073741824 individuals over 2097152 kept SNP (nSnp in QuenrathSpec.txt) ask "
                                         "for 18014424287674368 bytes"}});
#endif
}

}  // namespace

namespace {

// The run of a folder that should succeed: its SNP solutions, or a failure naming the case.
std::string solutions_of(const std::string& name, const std::function<void(Folder&, const fs::path&)>& change) {
  // The folder is made before change is called, because a change may need its absolute path to
  // write into the specification.
  const auto dir = qn_test::fresh_dir("ok");
  Folder f;
  change(f, dir);
  f.write(dir);
  const auto res = vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"out", "err"});
  // A failed run is reported here but does not end the helper, so callers that compare two results
  // should also check that they are not empty.
  EXPECT_TRUE(res.ok()) << name << ": " << res.describe() << vx::read_file(dir / "err");
  std::string sol = vx::read_file(dir / "SnpSolutions.txt");
  fs::remove_all(dir);
  return sol;
}

// Moves the file that record `label` names into a folder: by a relative path, or an absolute one.
void move_into(Folder& f, const fs::path& dir, const std::string& label, bool absolute) {
  // A reference into the specification: assigning to name changes the record itself.
  std::string& name = f.spec.value(label);
  // The default folder holds no mask file, so there is nothing to move until one is made. Its
  // flags must equal those FileNamesTakePaths uses for the plain run, or the solutions would
  // differ for a reason other than the path.
  if (label == "FixedSnpFile") {
    name = "Mask.txt";
    f.files[name] = "1\n1\n0\n1\n";
  }
  const std::string moved = "data/sub/" + name;
  f.files[moved] = f.files.at(name);
  // With the old entry gone, a program that ignored the folders in the path would find no file at
  // the top and fail, instead of passing by accident.
  f.files.erase(name);
  // Comes last because the lookups above need the old name. The key in files stays relative even
  // for an absolute path, since write() joins it to the folder.
  name = absolute ? (dir / moved).string() : moved;
}

}  // namespace

// File names are paths: relative to the folder or absolute, with folders, quoted or not; the run
// gives the results of the same files at the top of the folder.
TEST(QuenrathBadInput, FileNamesTakePaths) {
  const std::vector<std::string> keys = {"GenotypeTraining", "GenotypeTesting", "PhenotypeTraining", "TbvTesting",
                                         "FixedSnpFile"};
  for (const auto& key : keys) {
    const std::string plain = solutions_of(key, [&](Folder& f, const fs::path&) {
      if (key == "FixedSnpFile") {
        f.spec.value(key) = "Mask.txt";
        f.files["Mask.txt"] = "1\n1\n0\n1\n";
      }
    });
    // Two empty texts would compare equal, so without this check runs that all produced nothing
    // would pass.
    ASSERT_FALSE(plain.empty()) << key;
    for (const bool absolute : {false, true}) {
      for (const bool quoted : {false, true}) {
        const std::string name = key + (absolute ? ", absolute" : ", relative") + (quoted ? ", quoted" : "");
        EXPECT_EQ(solutions_of(name,
                               [&](Folder& f, const fs::path& dir) {
                                 move_into(f, dir, key, absolute);
                                 // The quotes go on after the move; move_into looks the name up in
                                 // files, and a quoted name would not be found there.
                                 if (quoted) f.spec.value(key) = "'" + f.spec.value(key) + "'";
                               }),
                  plain)
            << name;
      }
    }
  }
}

// A name that leads to a folder or to nothing stops the run naming the file, line and key.
TEST(QuenrathBadInput, AFileNameLeadingToAFolderOrNothingIsNamed) {
  // The cases are gathered first and run after the loop, so each lambda keeps its own copy of key.
  std::vector<Case> cases;
  const std::vector<std::pair<std::string, int>> keys = {
      {"GenotypeTraining", 1}, {"GenotypeTesting", 2}, {"PhenotypeTraining", 3}, {"TbvTesting", 4}, {"FixedSnpFile", 5}};
  for (const auto& [key, line] : keys) {
    const std::string where = "QuenrathSpec.txt, line " + std::to_string(line);
    cases.push_back({key + " names a folder",
                     [key](Folder& f) {
                       f.spec.value(key) = "data/";
                       // Gives the folder "data" something to hold, so that write() creates it;
                       // otherwise the path would lead to nothing, which is the other case.
                       f.files["data/x.txt"] = "\n";
                     },
                     {"an input file is a folder, not a file:", key + " in " + where}});
    cases.push_back({key + " names nothing", [key](Folder& f) { f.spec.value(key) = "data/Nowhere.txt"; },
                     {"an input file is missing:", "data/Nowhere.txt (", key + " in " + where}});
  }
  run_cases(cases);
}

// Every record takes one value after its label; a second one stops the run naming both counts.
TEST(QuenrathBadInput, ExtraValuesOnEveryRecordStop) {
  // An unchanged specification, used for the labels and their order: record i stands on line i + 1
  // of the file.
  const SpecFile spec;
  std::vector<Case> cases;
  for (std::size_t i = 0; i < spec.records.size(); ++i) {
    const std::string label = spec.records[i].first;
    cases.push_back({label + " with a second value", [label](Folder& f) { f.spec.value(label) += ",7"; },
                     {"QuenrathSpec.txt, line " + std::to_string(i + 1) + ": " + label +
                      " takes 1 value; the line holds 2 values"}});
    // A slash once ended the record and dropped what followed it: in a value that is not a file
    // name it now stops, naming the key.
    if (i >= 5) {
      cases.push_back({label + " with a slash in its value", [label](Folder& f) { f.spec.value(label) += "/2"; },
                       {"QuenrathSpec.txt, line " + std::to_string(i + 1) + ": " + label + ": '", "/2' holds a '/'"}});
      cases.push_back({label + " with a lone slash", [label](Folder& f) { f.spec.value(label) += " / 2"; },
                       {"QuenrathSpec.txt, line " + std::to_string(i + 1) + ": " + label + ": a lone '/' follows"}});
    }
  }
  run_cases(cases);
}

// Every ranged setting at both sides of its range: outside stops naming the key, the value and the
// range; the ends run.
TEST(QuenrathBadInput, RangedSettingsStopOutsideTheirRange) {
  // Values one step outside a limit show where it lies: 0 and 1025 threads for 1 to 1024, options
  // -1 and 6 for 0 to 5, and one training individual where two are needed.
  run_cases({
      {"no thread", [](Folder& f) { set(f, "NumberOfProcessors", "0"); },
       {"QuenrathSpec.txt, line 13: NumberOfProcessors: '0' is outside the range 1 to 1024"}},
      {"negative threads", [](Folder& f) { set(f, "NumberOfProcessors", "-5"); },
       {"QuenrathSpec.txt, line 13: NumberOfProcessors: '-5' is outside the range 1 to 1024"}},
      {"1025 threads", [](Folder& f) { set(f, "NumberOfProcessors", "1025"); },
       {"QuenrathSpec.txt, line 13: NumberOfProcessors: '1025' is outside the range 1 to 1024"}},
      {"scaling option -1", [](Folder& f) { set(f, "ScalingOption", "-1"); },
       {"QuenrathSpec.txt, line 14: ScalingOption: '-1' is outside the range 0 to 5"}},
      {"scaling option -5", [](Folder& f) { set(f, "ScalingOption", "-5"); },
       {"QuenrathSpec.txt, line 14: ScalingOption: '-5' is outside the range 0 to 5"}},
      {"scaling option 6", [](Folder& f) { set(f, "ScalingOption", "6"); },
       {"QuenrathSpec.txt, line 14: ScalingOption: '6' is outside the range 0 to 5"}},
      {"one training individual", [](Folder& f) { set(f, "nAnisTraining", "1"); },
       {"QuenrathSpec.txt, line 7: nAnisTraining: 1 training individuals: at least 2"}},
      {"negative testing individuals", [](Folder& f) { set(f, "nAnisTest", "-1"); },
       {"QuenrathSpec.txt, line 8: nAnisTest: -1; the number of testing individuals must not be negative"}},
      {"negative burn-in", [](Folder& f) { set(f, "nBurn", "-1"); },
       {"QuenrathSpec.txt, line 10: nBurn: -1; the number of burn-in rounds must not be negative"}},
      {"negative VarA", [](Folder& f) { set(f, "VarA", "-0.1"); },
       {"QuenrathSpec.txt, line 11: VarA: -0.1; the additive genetic variance must not be negative"}},
      {"negative VarE", [](Folder& f) { set(f, "VarE", "-0.1"); },
       {"QuenrathSpec.txt, line 12: VarE: -0.1; the residual variance must not be negative"}},
  });
  // The ends of the ranges run, and options 0 and 1 both centre only.
  const auto with = [](const char* label, const char* value) {
    // Captures the two pointers by value, since the lambda outlives the call to with; they point
    // to string literals, which last as long as the program.
    return [=](Folder& f, const fs::path&) { f.spec.value(label) = value; };
  };
  // The solution files must match as text, character for character, which is stricter than a
  // numerical tolerance.
  EXPECT_EQ(solutions_of("scaling 0", with("ScalingOption", "0")), solutions_of("scaling 1", with("ScalingOption", "1")));
  EXPECT_FALSE(solutions_of("scaling 5", with("ScalingOption", "5")).empty());
  EXPECT_FALSE(solutions_of("one thread", with("NumberOfProcessors", "1")).empty());
}
