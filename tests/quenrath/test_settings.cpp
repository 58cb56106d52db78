// Slips in "QuenrathSpec.txt" and a folder missing its inputs, run through the built program: each
// stops with a non-zero status and a message naming the file, the line (or the missing key) and the
// key, before "Seed.txt" or any result file changes. A choice word in another letter case is the
// same word, and the run it gives is the one the usual spelling gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "common/textin.hpp"
#include "helpers.hpp"
#include "quenrath/spec.hpp"

namespace fs = std::filesystem;
namespace qn = vx::quenrath;
using qn_test::SpecFile;

namespace {

// Compared byte for byte with Seed.txt after a run. A run that succeeds rewrites that file, so
// equality shows that the program stopped before doing so.
constexpr const char* kSeed = " -12345\n";

// A valid folder of four training and two testing individuals over four SNP.
void write_folder(const fs::path& dir, const SpecFile& spec) {
  std::string gtr, ptr;
  // Individuals 1 to 4 get the genotypes 1 0 1 1, 2 0 1 2, 0 1 1 1 and 1 1 1 2, and the phenotypes
  // 1.3, 2.6, 0.9 and 2.2. The third SNP is 1 for everyone, testing individuals included, so the
  // folder also holds a SNP without variation.
  for (int i = 1; i <= 4; ++i) {
    gtr += qn_test::geno_line(i, {i % 3, (i / 3) % 3, 1, 2 - i % 2});
    ptr += qn_test::value_line(i, 0.3 * i + (i % 3));
  }
  qn_test::write_text(dir / "GenoTrain.txt", gtr);
  qn_test::write_text(dir / "PhenTrain.txt", ptr);
  qn_test::write_text(dir / "GenoTest.txt", qn_test::geno_line(5, {1, 1, 1, 1}) + qn_test::geno_line(6, {2, 0, 1, 1}));
  qn_test::write_text(dir / "TbvTest.txt", qn_test::value_line(5, 0.1) + qn_test::value_line(6, -0.2));
  qn_test::write_text(dir / "Seed.txt", kSeed);
  qn_test::write_text(dir / "QuenrathSpec.txt", spec.text());
}

// Runs the built program without arguments, with dir as its working folder. Its output streams
// land in the files "out" and "err" there, so read "err" before removing the folder.
vx::ProcessResult run(const fs::path& dir) {
  return vx::run_process(fs::path(VX_BIN_DIR) / "quenrath", {}, dir, {"out", "err"});
}

}  // namespace

TEST(QuenrathSettings, SlipsStopNamingTheLineAndKeyAndLeaveTheSeed) {
  struct Case {
    const char* name;
    // Edits a fresh, valid SpecFile in place before it is written out, so each case carries its
    // own slip and nothing from the case before.
    std::function<void(SpecFile&)> change;
    std::vector<std::string> message;  // pieces of standard error
  };
  auto drop = [](const char* label) {
    // The label is captured by value because the returned function runs long after drop has ended.
    return [label](SpecFile& s) {
      std::erase_if(s.records, [&](const auto& r) { return r.first == label; });
    };
  };
  auto twice = [](const char* label) {
    return [label](SpecFile& s) {
      for (auto it = s.records.begin(); it != s.records.end(); ++it)
        if (it->first == label) {
          s.records.insert(it + 1, *it);
          return;
        }
    };
  };
  const std::vector<Case> cases = {
      {"solver misspelt", [](SpecFile& s) { s.value("MarkerSolver") = "Ridg"; },
       {"QuenrathSpec.txt, line 16: MarkerSolver: 'Ridg' is not one of its words; it takes Ridge or BayesA",
        "did you mean Ridge?"}},
      {"solver of another program", [](SpecFile& s) { s.value("MarkerSolver") = "BayesB"; },
       {"QuenrathSpec.txt, line 16: MarkerSolver: 'BayesB'", "it takes Ridge or BayesA"}},
      {"solver empty", [](SpecFile& s) { s.value("MarkerSolver") = ""; },
       {"QuenrathSpec.txt, line 16: MarkerSolver: ''", "it takes Ridge or BayesA"}},
      {"nRound deleted", drop("nRound"),
       {"QuenrathSpec.txt, line 9: nRound: the key is missing; it belongs after nAnisTest (line 8)"}},
      {"GenotypeTraining deleted", drop("GenotypeTraining"),
       {"QuenrathSpec.txt, line 1: GenotypeTraining: the key is missing; it belongs before GenotypeTesting (line 1)"}},
      {"VarE deleted", drop("VarE"), {"line 12: VarE: the key is missing; it belongs after VarA (line 11)"}},
      {"MarkerSolver deleted", drop("MarkerSolver"), {"line 16", "record 16 (MarkerSolver)"}},
      {"VarA doubled", twice("VarA"), {"line 12: VarA: the key is given twice, on line 11 and line 12"}},
      {"nSnp doubled", twice("nSnp"), {"line 7: nSnp: the key is given twice, on line 6 and line 7"}},
      {"two records swapped",
       [](SpecFile& s) { std::swap(s.records[10], s.records[11]); },
       {"line 11: the line holds the key VarE where VarA belongs"}},
      // The repeat form is refused as the other programs refuse it.
      {"a count in the repeat form", [](SpecFile& s) { s.value("nAnisTraining") = "2*2"; },
       {"QuenrathSpec.txt, line 7: nAnisTraining: '2*2' is written in the repeat form r*v"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = qn_test::fresh_dir("slip");
    SpecFile spec;
    c.change(spec);
    write_folder(dir, spec);
    const auto res = run(dir);
    // No signal means that the program ended by itself; a crash would not count as a refusal.
    EXPECT_EQ(res.signal, 0);
    EXPECT_NE(res.exit_code, 0);
    const std::string err = vx::read_file(dir / "err");
    for (const auto& piece : c.message) EXPECT_NE(err.find(piece), std::string::npos) << err;
    EXPECT_EQ(vx::read_file(dir / "Seed.txt"), kSeed);
    // The folder was written without these files, so finding one would mean that the run had begun
    // its output before refusing the settings.
    for (const char* result : {"SnpSolutions.txt", "Ebv.txt", "AlleleFreq.txt"}) EXPECT_FALSE(fs::exists(dir / result)) << result;
    fs::remove_all(dir);
  }
}

// A settings file whose lines end in carriage returns alone reads as one line: it is named so,
// rather than as a first record holding the whole file.
TEST(QuenrathSettings, LinesEndingInCarriageReturnsAloneAreNamedSo) {
  const auto dir = qn_test::fresh_dir("cr");
  write_folder(dir, SpecFile{});
  std::string text = SpecFile{}.text();
  std::replace(text.begin(), text.end(), '\n', '\r');
  qn_test::write_text(dir / "QuenrathSpec.txt", text);
  const auto res = run(dir);
  EXPECT_NE(res.exit_code, 0);
  const std::string err = vx::read_file(dir / "err");
  // find counts from 0 and the message counts bytes from 1: a first record of 40 characters has
  // its carriage return at offset 40, which is byte 41.
  EXPECT_NE(err.find("QuenrathSpec.txt, line 1: a carriage return stands at byte " + std::to_string(text.find('\r') + 1) +
                     " of the line, before its end: the file's lines end in carriage returns alone"),
            std::string::npos)
      << err;
  EXPECT_EQ(vx::read_file(dir / "Seed.txt"), kSeed);
  fs::remove_all(dir);
}

TEST(QuenrathSettings, AStopOnTheDataLeavesTheSeed) {
  const auto dir = qn_test::fresh_dir("data");
  write_folder(dir, SpecFile{});
  // The settings still announce two testing individuals, so the slip lies in the data and not in
  // the specification.
  qn_test::write_text(dir / "TbvTest.txt", qn_test::value_line(5, 0.1));  // one testing value short
  const auto res = run(dir);
  EXPECT_NE(res.exit_code, 0);
  EXPECT_NE(vx::read_file(dir / "err").find("TbvTest.txt"), std::string::npos);
  EXPECT_EQ(vx::read_file(dir / "Seed.txt"), kSeed);
}

TEST(QuenrathSettings, AFolderMissingInputsNamesEveryOne) {
  struct Case {
    const char* name;
    std::vector<const char*> remove;
    std::vector<const char*> named;
  };
  // The names of the data files come from the specification. With that file gone as well, only it
  // and the seed file are looked for in the message; with it present, each missing data file is
  // expected with the key and line that name it.
  const std::vector<Case> cases = {
      {"empty folder", {"QuenrathSpec.txt", "Seed.txt", "GenoTrain.txt", "GenoTest.txt", "PhenTrain.txt", "TbvTest.txt"},
       {"QuenrathSpec.txt (the specification file)", "Seed.txt (the seed file)"}},
      {"settings only", {"Seed.txt", "GenoTrain.txt", "TbvTest.txt"},
       {"Seed.txt (the seed file)", "GenoTrain.txt (the training genotypes, GenotypeTraining in QuenrathSpec.txt, line 1)",
        "TbvTest.txt (the testing true breeding values, TbvTesting in QuenrathSpec.txt, line 4)"}},
      {"data without a seed", {"PhenTrain.txt"}, {"PhenTrain.txt (the training phenotypes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = qn_test::fresh_dir("missing");
    write_folder(dir, SpecFile{});
    for (const char* f : c.remove) fs::remove(dir / f);
    const auto res = run(dir);
    EXPECT_NE(res.exit_code, 0);
    const std::string err = vx::read_file(dir / "err");
    for (const char* piece : c.named) EXPECT_NE(err.find(piece), std::string::npos) << err;
    // Some cases remove the seed file themselves, so its contents can be compared only where it
    // was left in place.
    if (fs::exists(dir / "Seed.txt")) {
      EXPECT_EQ(vx::read_file(dir / "Seed.txt"), kSeed);
    }
    fs::remove_all(dir);
  }
}

TEST(QuenrathSettings, ChoiceWordsInAnyCaseAndFreeLabelsGiveTheSameRun) {
  std::string reference;
  // Three spellings with and without the usual labels make six runs. The first sets the reference
  // and the other five must match it.
  for (const std::string solver : {"Ridge", "ridge", "RIDGE"}) {
    for (const bool own_labels : {false, true}) {
      SCOPED_TRACE(solver + (own_labels ? ", labels of the user's own" : ""));
      const auto dir = qn_test::fresh_dir("same");
      SpecFile spec;
      spec.value("MarkerSolver") = solver;
      // The labels r1, r2 and so on match no key, so the records can be told apart only by their
      // position.
      if (own_labels)
        for (std::size_t i = 0; i < spec.records.size(); ++i) spec.records[i].first = "r" + std::to_string(i + 1);
      write_folder(dir, spec);
      const auto res = run(dir);
      // Asserted, because a failed run leaves no results to compare and could otherwise set the
      // reference.
      ASSERT_EQ(res.exit_code, 0) << vx::read_file(dir / "err");
      // The seed file is joined to the solutions so that the runs must agree in the random state
      // they leave as well as in the effects.
      const std::string got = vx::read_file(dir / "SnpSolutions.txt") + vx::read_file(dir / "Seed.txt");
      // Shows that a successful run does change the seed, without which the checks for an
      // unchanged seed in the other tests would prove nothing.
      EXPECT_NE(vx::read_file(dir / "Seed.txt"), kSeed);
      if (reference.empty()) reference = got;
      EXPECT_EQ(got, reference);
      fs::remove_all(dir);
    }
  }
}

TEST(QuenrathSettings, TheListOfSettingsIsTheReadersOwn) {
  const auto s = qn::settings();
  // Asserted, since front, back and the indexing below rely on this size. The position in the list
  // is also the line number that the messages give, MarkerSolver being the sixteenth.
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s.front().key, "GenotypeTraining");
  EXPECT_EQ(s.back().key, "MarkerSolver");
  ASSERT_EQ(s.back().words.size(), 2u);
  EXPECT_EQ(s.back().words[0], "Ridge");
  EXPECT_EQ(s.back().words[1], "BayesA");
  // The labels the tests' folders carry, as the simulator writes them, are the list's, in order.
  const SpecFile spec;
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].key, spec.records[i].first);
}
