// Every input file the settings name, read whole before the seed: each in every wrong shape stops
// the built program naming the file and what to change, with the seed files, the earlier run's
// outputs and everything beside the folder unchanged; good files give a run that ends 0. With them
// the messages of a window that has no earlier run to continue, of an edit count above the parents
// picked and of a bound on inbreeding that the frontier never reaches, and the NOTEs printed only
// where they hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "finished_run.hpp"
#include "spec_fixture.hpp"
#include "tests/faults/runs.hpp"

using namespace vxtest;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// `n` lines "k value" for k = 1..n.
std::string indexed(std::int64_t n, const std::string& value) {
  // Numbers and line count both come from `n`, so a list one line short or over is made by passing
  // n - 1 or n + 1. indexed(2, "0.3") gives the lines "1 0.3" and "2 0.3".
  std::string out;
  for (std::int64_t k = 1; k <= n; ++k) out += std::to_string(k) + " " + value + "\n";
  return out;
}

// `n` lines of `flag`.
std::string flags(std::int64_t n, const std::string& flag) {
  // The lines carry no index, so a flag belongs to its locus or QTN by position alone. A bad flag
  // is therefore joined to n - 1 good ones: the count stays right and only the value is wrong.
  std::string out;
  for (std::int64_t k = 1; k <= n; ++k) out += flag + "\n";
  return out;
}

// The small genomic-selection example taking external SNP solutions: 3 chromosomes of 500 SNP,
// 1500 loci on the selection chip.
constexpr std::int64_t kLoci = 1500;
std::string external_spec() {
  return small_example_spec("selection-gblup", {{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,Yes"}});
}

// A whole set of external training results for kLoci loci, every locus flagged, with the file
// `name` replaced by `text` (or left out when `text` is null).
Files solutions(const std::string& name = {}, const char* text = "") {
  // The files depend on one another: every flag is 1, so the frequency file owes a line for each
  // of the 1500 loci, and clearing a flag would change how many are due. Three phenotypes are
  // enough, since fewer than two is what stops. The default `name` matches none of the files and
  // gives the whole set.
  Files files{{"SnpSolutions.txt", indexed(kLoci, "0.001")},
              {"FixedSnp.txt", flags(kLoci, "1")},
              {"AlleleFreqTrain.txt", indexed(kLoci, "0.3")},
              {"SelectionPhenTrain.txt", "1 0.5\n2 -0.25\n3 1.0\n"}};
  for (auto it = files.begin(); it != files.end(); ++it)
    if (it->first == name) {
      // Null and empty are different slips: null takes the file away, so the stop says it does not
      // exist, while "" keeps it and the stop says it holds nothing. The assignment below copies
      // the characters, so a caller may pass c_str() of a temporary, which lives until the full
      // expression of the call ends.
      if (text == nullptr)
        files.erase(it);
      else
        it->second = text;
      // The loop must end here: after erase() the iterator is no longer valid, and advancing it
      // would be undefined.
      break;
    }
  return files;
}

// The small gene-editing example (3 chromosomes of 20 QTN: 60 QTN) editing only the QTN its list
// marks.
constexpr std::int64_t kQtn = 60;
std::string user_qtn_spec() {
  return small_example_spec("gene-editing", {{"PerformGEOnUserQtnSelectionYesNo", "PerformGEOnUserQtnSelectionYesNo,Yes"}});
}

struct Case {
  std::string name;
  std::string spec;
  Files files;
  std::vector<std::string> said;
};

TEST(NamedInputs, EveryFileTheSettingsNameStopsInEachWrongShapeBeforeTheSeed) {
  const FinishedRun run;
  const std::string ext = external_spec();
  const std::string takes = "UseExternalSnpSolutionsYesNo,Yes in VexmoorSpec.txt takes the training results";
  const std::string mend = "mend the file, or give UseExternalSnpSolutionsYesNo,No";
  const std::string asks = "which PerformGEOnUserQtnSelectionYesNo in VexmoorSpec.txt asks for";
  const std::string history = small_vexmoor_spec({{"PopulationHistoryMaCS", "PopulationHistoryMaCS,History.txt"}});
  const std::string pedigree = small_vexmoor_spec({{"Pedigreestatus", "Pedigreestatus,Ped.txt"}});
  // Starts in mid-sentence: a pedigree case puts the parent in front, as in "the sire 9 of
  // individual 3 ". One text covers an id found nowhere, a negative id and a parent listed later,
  // because a parent has to stand on an earlier line.
  const std::string unknown = "is no individual of the lines before it (Pedigreestatus in VexmoorSpec.txt names this "
                              "pedigree): give each parent a line of its own before its offspring's, or 0 for an "
                              "unknown parent";
  std::vector<Case> cases = {
      {"external solutions: none at all", ext, {}, {"./SnpSolutions.txt does not exist: " + takes, "give UseExternalSnpSolutionsYesNo,No"}},
      {"external solutions: the SNP solutions empty", ext, solutions("SnpSolutions.txt", ""),
       {"./SnpSolutions.txt holds nothing: the file is empty; it must hold 1500 SNP solutions", takes, mend}},
      {"external solutions: one SNP solution short", ext, solutions("SnpSolutions.txt", indexed(kLoci - 1, "0.1").c_str()),
       {"./SnpSolutions.txt holds 1499 lines of a locus number and its SNP solution; it must hold 1500 SNP solutions",
        mend}},
      {"external solutions: one SNP solution over", ext, solutions("SnpSolutions.txt", indexed(kLoci + 1, "0.1").c_str()),
       {"./SnpSolutions.txt, line 1501: more SNP solutions than the 1500 expected", mend}},
      {"external solutions: a solution that is no number", ext, solutions("SnpSolutions.txt", ("1 x\n" + indexed(kLoci - 1, "0.1")).c_str()),
       {"./SnpSolutions.txt, line 1", mend}},
      {"external solutions: a flag of 2", ext, solutions("FixedSnp.txt", ("2\n" + flags(kLoci - 1, "1")).c_str()),
       {"./FixedSnp.txt, line 1: the flag of locus 1 is 2; a flag is 0 or 1", mend}},
      {"external solutions: a flag short", ext, solutions("FixedSnp.txt", flags(kLoci - 1, "1").c_str()),
       {"./FixedSnp.txt holds 1499 lines of the flag of one locus, 1 (it is used) or 0 (it is not); it must hold one "
        "for each of the 1500 loci of the selection chip",
        mend}},
      {"external solutions: a flag over", ext, solutions("FixedSnp.txt", flags(kLoci + 1, "1").c_str()),
       {"./FixedSnp.txt, line 1501: more flags than the 1500 loci of the selection chip", mend}},
      {"external solutions: a frequency short", ext, solutions("AlleleFreqTrain.txt", indexed(kLoci - 1, "0.3").c_str()),
       {"./AlleleFreqTrain.txt holds 1499 lines of a locus number and the training frequency of its allele; it must "
        "hold one for each of the 1500 loci flagged 1 in FixedSnp.txt",
        mend}},
      {"external solutions: a frequency over", ext, solutions("AlleleFreqTrain.txt", indexed(kLoci + 1, "0.3").c_str()),
       {"./AlleleFreqTrain.txt, line 1501: more frequencies than the 1500 loci flagged 1", mend}},
      {"external solutions: a frequency above 1", ext, solutions("AlleleFreqTrain.txt", ("1 1.5\n" + indexed(kLoci, "0.3").substr(6)).c_str()),
       {"./AlleleFreqTrain.txt, line 1: the allele frequency 1.5 lies outside 0..1", mend}},
      {"external solutions: one training phenotype", ext, solutions("SelectionPhenTrain.txt", "1 0.5\n"),
       {"./SelectionPhenTrain.txt holds fewer than two training phenotypes"}},
      {"edit list: a flag of 2", user_qtn_spec(), {{"UserSelectedQtnToBeEdited.txt", "2\n" + flags(kQtn - 1, "1")}},
       {"UserSelectedQtnToBeEdited.txt, line 1: the flag of QTN 1 is 2, " + asks + ": give 1 (may be edited) or 0 (not)"}},
      {"edit list: a flag of -1", user_qtn_spec(), {{"UserSelectedQtnToBeEdited.txt", flags(kQtn - 1, "1") + "-1\n"}},
       {"UserSelectedQtnToBeEdited.txt, line 60: the flag of QTN 60 is -1"}},
      {"edit list: a flag that is no number", user_qtn_spec(), {{"UserSelectedQtnToBeEdited.txt", "yes\n" + flags(kQtn - 1, "1")}},
       {"UserSelectedQtnToBeEdited.txt, line 1"}},
      {"edit list: a line short", user_qtn_spec(), {{"UserSelectedQtnToBeEdited.txt", flags(kQtn - 1, "1")}},
       {"UserSelectedQtnToBeEdited.txt holds 59 lines of the flag of one QTN, 1 (it may be edited) or 0 (it may not); "
        "it must hold one flag (1: may be edited, 0: not) for each of the 60 QTN, " + asks}},
      {"edit list: a line over", user_qtn_spec(), {{"UserSelectedQtnToBeEdited.txt", flags(kQtn + 1, "1")}},
       {"UserSelectedQtnToBeEdited.txt, line 61: the file holds more flags than the 60 QTN of the run, " + asks}},
      {"edit list: no QTN marked", user_qtn_spec(), {{"UserSelectedQtnToBeEdited.txt", flags(kQtn, "0")}},
       {"UserSelectedQtnToBeEdited.txt: the list marks no QTN (every flag is 0), " + asks +
        ", so editing would edit nothing: mark at least one QTN 1, or give PerformGEOnUserQtnSelectionYesNo,No"}},
      {"population history: an empty file", history, {{"History.txt", ""}},
       {"History.txt, named by PopulationHistoryMaCS in VexmoorSpec.txt, holds no history options on its first line"}},
      {"population history: options below a blank first line", history, {{"History.txt", "\n-eN 0.5 2.0\n"}},
       {"History.txt, named by PopulationHistoryMaCS in VexmoorSpec.txt, holds no history options on its first line"}},
      {"user pedigree: a sire that is no individual", pedigree, {{"Ped.txt", "1 0 0\n2 0 0\n3 9 2\n"}},
       {"Ped.txt, line 3: the sire 9 of individual 3 " + unknown}},
      {"user pedigree: a dam that is no individual", pedigree, {{"Ped.txt", "1 0 0\n2 0 0\n3 1 -4\n"}},
       {"Ped.txt, line 3: the dam -4 of individual 3 " + unknown}},
      {"user pedigree: a parent listed after its offspring", pedigree, {{"Ped.txt", "1 0 0\n2 3 1\n3 0 0\n"}},
       {"Ped.txt, line 2: the sire 3 of individual 2 " + unknown}},
      {"user pedigree: an id given twice", pedigree, {{"Ped.txt", "1 0 0\n2 0 0\n3 1 2\n2 0 0\n5 2 1\n"}},
       {"Ped.txt, line 4: individual 2 is given a second time (line 2 gives it first): a parent named 2 could be "
        "either; give each individual one line and an id of its own"}},
  };
  // Each training result missing, the others present.
  for (const auto& [name, text] : solutions())
    cases.push_back({"external solutions: " + name + " missing", ext, solutions(name, nullptr),
                     {"./" + name + " does not exist: " + takes}});
  // The list now also holds one case for each file of solutions() with that file missing, so a
  // file added to the set is tried as missing too.
  for (const auto& c : cases) run.expect_stop(c.name, c.spec, c.said, c.files);
}

// Good files of each kind: the run ends 0 and uses them as the guide says.
TEST(NamedInputs, GoodFilesGiveARunThatEndsWell) {
  {
    SCOPED_TRACE("external SNP solutions: every cycle's values come from them");
    const TempDir dir("extgood"), logs("extgoodlogs");
    dir.write("VexmoorSpec.txt", external_spec());
    dir.write("Seed.txt", "-2024\n");
    for (const auto& [name, text] : solutions()) dir.write(name, text);
    const auto ran = run_program("vexmoor", dir.path(), logs.path());
    ASSERT_EQ(ran.result.exit_code, 0) << describe(ran);
    // The file in the first selection folder must equal the given one byte for byte. The text is
    // built again with the arguments solutions() uses, so the two must change together.
    EXPECT_EQ(bytes(dir.path() / "Selection/SelectionFolder1/SnpSolutions.txt"), indexed(kLoci, "0.001"));
  }
  {
    SCOPED_TRACE("an edit list marking some QTN: only they are edited");
    const TempDir dir("qtngood"), logs("qtngoodlogs");
    dir.write("VexmoorSpec.txt", user_qtn_spec());
    dir.write("Seed.txt", "-2025\n");
    const std::set<std::int64_t> marked = {7, 8, 9, 30, 55};
    std::string list;
    for (std::int64_t q = 1; q <= kQtn; ++q) list += marked.contains(q) ? "1\n" : "0\n";
    dir.write("UserSelectedQtnToBeEdited.txt", list);
    const auto ran = run_program("vexmoor", dir.path(), logs.path());
    ASSERT_EQ(ran.result.exit_code, 0) << describe(ran);
    // GeneEditingInformation.txt: a header, then the sire, the QTN's global id, ... per edit.
    std::int64_t edits = 0;
    for (std::int64_t s = 1; s <= 5; ++s) {
      const auto ls = lines(dir.path() / ("Selection/SelectionFolder" + std::to_string(s) + "/GeneEditingInformation.txt"));
      // Starts at 1 to pass over the header; a file with no line after it adds no edits.
      for (std::size_t k = 1; k < ls.size(); ++k) {
        std::istringstream in(ls[k]);
        // The zeros matter: a line without readable numbers leaves `qtn` at 0, which is not among
        // the marked ids, so it fails the check instead of passing unseen.
        std::int64_t sire = 0, qtn = 0;
        in >> sire >> qtn;
        EXPECT_TRUE(marked.contains(qtn)) << ls[k];
        ++edits;
      }
    }
    // Without this the test would pass when nothing was edited, because the loop above would have
    // had nothing to check.
    EXPECT_GT(edits, 0);
  }
  {
    SCOPED_TRACE("a user pedigree whose parents are its own individuals");
    const TempDir dir("pedgood"), logs("pedgoodlogs");
    dir.write("VexmoorSpec.txt", small_vexmoor_spec({{"Pedigreestatus", "Pedigreestatus,Ped.txt"}}));
    dir.write("Seed.txt", "-2026\n");
    // The ids are not 1, 2 and 3, so that the checks below can tell renumbered parents from ids
    // copied over: by order in the file 11 becomes 1, 12 becomes 2 and 13 becomes 3.
    dir.write("Ped.txt", "11 0 0\n12 0 0\n13 11 12\n");
    const auto ran = run_program("vexmoor", dir.path(), logs.path());
    ASSERT_EQ(ran.result.exit_code, 0) << describe(ran);
    const auto ls = lines(dir.path() / "SimulatedData/Pedigree.txt");
    ASSERT_GT(ls.size(), 3u);
    // Row 3 (individual 3) has individuals 1 and 2 as its parents, the file's 11 and 12.
    EXPECT_EQ(std::stoll(ls[3].substr(60, 20)), 1) << ls[3];
    // The columns are 20 characters wide: the sire takes characters 60 to 79, counted from 0, and
    // the dam 80 to 99. stoll skips the blanks in front of a number.
    EXPECT_EQ(std::stoll(ls[3].substr(80, 20)), 2) << ls[3];
  }
}

// A window in a folder without an earlier run, or whose Chromosomes/ went, or whose chromosome
// folder is a link to nothing, says so and to start at generation 1, rather than blaming a
// setting; an edit count above the parents picked names both keys and counts.
TEST(NamedInputs, MessagesNameWhatIsWrongAndWhatToDo) {
  const FinishedRun run;
  // Starting at generation 3 makes the window a continuation, which has to build on generation 2.
  // The cases that use it each lack something different that an earlier run should have left.
  const std::string window = small_vexmoor_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                                 {"StartStopGeneration", "StartStopGeneration,3,4"}});
  {
    SCOPED_TRACE("a window in a folder without an earlier run");
    const TempDir dir("noearlier"), logs("noearlierlogs");
    dir.write("VexmoorSpec.txt", window);
    dir.write("Seed.txt", "-31\n");
    expect_stop_leaving_folder(dir.path(), logs.path(),
                               "StartStopGeneration,3,4 in VexmoorSpec.txt continues the data set in this folder from "
                               "generation 2, but the folder holds no earlier run (it has no ./SimulatedData/NbOfIndivInEachGen.txt): "
                               "start the window at generation 1",
                               true);
  }
  // Here only Chromosomes/ goes and the rest of the finished run stays, so the message must differ
  // from the one above: it names the folder and the setting that removes it. The empty braces mean
  // no extra files, and the function after them makes the change to the folder.
  run.expect_stop("Chromosomes/ gone", window,
                  {"StartStopGeneration,3,4 in VexmoorSpec.txt continues the run in this folder, but the folder has no "
                   "Chromosomes/ of that run (a run with KeepChromosomesFolderYesNo,No removes it at the end of its last "
                   "generation), which a window works on: start the window at generation 1"},
                  {}, [](const fs::path& dir) { fs::remove_all(dir / "Chromosomes"); });
  run.expect_stop("Chromosomes/ emptied", window, {"holds no chromosome folder", "start the window at generation 1"}, {},
                  [](const fs::path& dir) {
                    // Removes the entries but keeps Chromosomes/ itself, so that this case differs
                    // from the one where the folder is gone.
                    for (const auto& e : fs::directory_iterator(dir / "Chromosomes")) fs::remove_all(e.path());
                  });
  run.expect_stop("a chromosome folder that is a link to nothing", window,
                  {"but Chromosomes/Chromosome2 is a symbolic link to ../nowhere, which leads to nothing"}, {},
                  [](const fs::path& dir) {
                    // The real folder must go first, since a link cannot be made where something
                    // already stands. The target is resolved from the link's own directory, so
                    // ../nowhere means `nowhere` beside Chromosomes/, which must not exist for
                    // this case to hold.
                    fs::remove_all(dir / "Chromosomes/Chromosome2");
                    fs::create_directory_symlink("../nowhere", dir / "Chromosomes/Chromosome2");
                  });
  const std::string edits = small_example_spec("gene-editing", {{"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,25"}});
  // The message points at two settings lines, so with_lines is given the same `edits` text to put
  // line numbers in place of the {key} marks. Numbers typed in by hand would go wrong as soon as
  // the example gained a line.
  run.expect_stop("more individuals to edit than sires", edits,
                  {"ERROR: Number of sires/male parents to be edited is greater than the number of sires/male parents",
                   with_lines(edits, "VexmoorSpec.txt, line {NumberOfEditedIndividuals}: NumberOfEditedIndividuals gives 25 "
                                     "individuals to edit in each selection generation, but generation 5 picks 5 sires "
                                     "from generation 4 (VexmoorSpec.txt, line {NumberOfSiresInEachGeneration}: "
                                     "NumberOfSiresInEachGeneration), and only they are edited: give "
                                     "NumberOfEditedIndividuals,5 or less, or pick more sires")});
}

// A bound on inbreeding that even the most meritorious choice stays within stops the cycle (code
// 110001), giving the frontier's reach and the largest value to give, which lies within it.
TEST(NamedInputs, AnUnreachedInbreedingBoundGivesTheFrontiersReach) {
  const TempDir dir("ocsbound"), logs("ocsboundlogs");
  dir.write("VexmoorSpec.txt",
            small_example_spec("selection-ocs", {{"PercentageDifferenceInbreeding", "PercentageDifferenceInbreeding,1.0"}}));
  dir.write("Seed.txt", "-4711\n");
  const auto ran = run_program("vexmoor", dir.path(), logs.path());
  // An exit status keeps only the low 8 bits of the code, so 110001 arrives as 110001 - 429 * 256
  // = 177.
  EXPECT_EQ(ran.result.exit_code, 110001 % 256) << describe(ran);
  const std::string out = ran.out + ran.err;
  const auto reach_at = out.find("reaches an increase of ");
  const auto give_at = out.find("give PercentageDifferenceInbreeding,");
  // Both texts must be found before their positions are used below: npos plus an offset would send
  // strtod outside the text.
  ASSERT_NE(reach_at, std::string::npos) << out;
  ASSERT_NE(give_at, std::string::npos) << out;
  EXPECT_NE(out.find("where the most meritorious choice stays within the bound; PercentageDifferenceInbreeding in "
                     "VexmoorSpec.txt asks for an increase of 1 above the least c'Gc/2"),
            std::string::npos)
      << out;
  // 23 is the length of "reaches an increase of " with its last blank, and 36 that of "give
  // PercentageDifferenceInbreeding,", so each strtod starts right at its number. If either search
  // text changes, its length must be counted again.
  const double reach = std::strtod(out.c_str() + reach_at + 23, nullptr);
  const double give = std::strtod(out.c_str() + give_at + 36, nullptr);
  EXPECT_GT(reach, 0.0) << out;
  EXPECT_LT(reach, 1.0) << out;
  // The advised value must not exceed the reach, or following the advice would meet the same stop,
  // and may fall short of it by less than a thousandth: with a reach of 0.5 it has to lie above
  // 0.4995 and at most at 0.5.
  EXPECT_LE(give, reach) << out;
  EXPECT_GT(give, 0.999 * reach) << out;
}

// NOTEs only where they hold: the gene drive is named as unused with editing off in a run from
// generation 1, and only then; the index weight with one trait in a run that selects; a continued window is reminded that the full sequence must be on
// from generation 1 only when the run in the folder did not write it from there.
TEST(NamedInputs, NotesArePrintedOnlyWhereTheyHold) {
  const std::string drive = "NOTE: GeneDriveOnOff is not used: GeneEditingOnOff is Off, so no allele is edited to carry a gene drive";
  const struct {
    const char* name;
    std::vector<Edit> edits;
    bool note;
  } cases[] = {
      {"a drive without editing", {{"GeneDriveOnOff", "GeneDriveOnOff,On"}}, true},
      {"a drive with editing",
       {{"GeneDriveOnOff", "GeneDriveOnOff,On"}, {"GeneEditingOnOff", "GeneEditingOnOff,On"},
        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,1"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,1"}},
       false},
      {"no drive", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = read_spec(edited(kValidSpec, c.edits));
    ASSERT_FALSE(r.stop) << r.out;
    // Compares found with wanted, so a case with `note` false fails on a NOTE too many just as the
    // others fail on one missing.
    EXPECT_EQ(r.out.find(drive) != std::string::npos, c.note) << r.out;
  }

  // With one trait and no recombination trait no index is formed: the weight, whatever its sign,
  // is named as unused wherever the run selects.
  const std::string index = "  NOTE: IndexWeights is not used: NumberOfTraits is 1 and RecombinationOnOff is Off, so no "
                            "index is formed and selection ranks the trait's own criterion, highest first, whatever the "
                            "sign of its weight\n";
  // What holds one value per trait has to grow with NumberOfTraits: two weights, heritabilities
  // and variances, and two matrices given as lower triangles, a row of 1 value and a row of 2.
  const std::string two_traits =
      "NumberOfTraits,2\nIndexWeights,0.5,-0.5\nTraitHeritability,0.3,0.3\nTraitGeneticVariance,1,1\n"
      "GeneticCorrelationMatrix\n1\n0,1\nResidualCorrelationMatrix\n1\n0,1\n";
  // The first case is kValidSpec untouched, so it relies on those settings having one trait, no
  // recombination trait and a selection generation. The last three each lift one of these
  // conditions, and the NOTE must go.
  const struct {
    const char* name;
    std::string spec;
    bool note;
  } weights[] = {
      {"one trait", kValidSpec, true},
      {"one trait weighted -1", edited(kValidSpec, {{"IndexWeights", "IndexWeights,-1"}}), true},
      {"two traits", with_traits(kValidSpec, two_traits), false},
      {"the recombination trait", edited(kValidSpec, {{"RecombinationOnOff", "RecombinationOnOff,On"}}), false},
      {"no selection generation", edited(kValidSpec, {{"NumberGenerationsSelection", "NumberGenerationsSelection,0"}}),
       false},
  };
  for (const auto& c : weights) {
    SCOPED_TRACE(c.name);
    const auto r = read_spec(c.spec);
    ASSERT_FALSE(r.stop) << r.out;
    EXPECT_EQ(r.out.find(index) != std::string::npos, c.note) << r.out;
  }

  const std::string sequence = "WriteFullSequenceOutOnOff must be On from the first burn-in generation";
  const auto spec = [](bool first, const std::string& window) {
    return small_vexmoor_spec({{"WriteFullSequenceOutOnOff", std::string("WriteFullSequenceOutOnOff,") + (first ? "On" : "Off")},
                               {"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                               {"StartStopGeneration", "StartStopGeneration," + window}});
  };
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "the sequence on from generation 1" : "the sequence off in the first window");
    // Made anew in each pass, so the second window continues the run made with this pass's setting
    // and not the other's.
    const TempDir dir("seqnote"), logs("seqnotelogs");
    dir.write("Seed.txt", "-606\n");
    dir.write("VexmoorSpec.txt", spec(first, "1,2"));
    const auto one = run_program("vexmoor", dir.path(), logs.path());
    ASSERT_EQ(one.result.exit_code, 0) << describe(one);
    EXPECT_EQ(one.out.find(sequence), std::string::npos) << one.out;
    // The same folder gets new settings, with the sequence now on in both passes. Only what the
    // first window left behind differs, so the reminder has to rest on the folder and not on the
    // settings just read.
    dir.write("VexmoorSpec.txt", small_vexmoor_spec({{"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,On"},
                                                     {"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                                     {"StartStopGeneration", "StartStopGeneration,3,4"}}));
    const auto two = run_program("vexmoor", dir.path(), logs.path());
    // With `first` true, generations 1 and 2 already have the sequence and the reminder would be
    // untrue; with false they lack it, and it must be printed.
    EXPECT_EQ(two.out.find(sequence) != std::string::npos, !first) << two.out;
  }
}

}  // namespace
