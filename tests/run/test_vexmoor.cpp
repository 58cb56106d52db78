// Whole runs of the built program in a folder of their own.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "common/process.hpp"
#include "vexmoor/run/window.hpp"
#include "spec_fixture.hpp"
#include "tests/support/relist.hpp"

using namespace vxtest;

namespace {

struct RunResult {
  int status = -1;
  std::string out, err;
};

RunResult run_vexmoor(const TempDir& dir) {
  const auto r = vx::run_process(fs::path(VX_BIN_DIR) / "vexmoor", {}, dir.path(),
                                 vx::Redirect{"stdout.txt", "stderr.txt", false});
  return {r.exit_code, bytes(dir.path() / "stdout.txt"), bytes(dir.path() / "stderr.txt")};
}

std::string example_spec() { return bytes(fs::path(VX_SOURCE_DIR) / "examples/basic/VexmoorSpec.txt"); }

TEST(Vexmoor, FreshRunOfTheExampleMakesTheFoldersAndEndsWithTheTimeLine) {
  TempDir dir("run");
  dir.write("VexmoorSpec.txt", example_spec());
  dir.write("Seed.txt", "-1\n");
  fs::create_directories(dir.path() / "SimulatedData");
  dir.write("SimulatedData/Old.txt", "from an earlier run\n");
  const auto r = run_vexmoor(dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string framed = std::string(30, ' ') + "*      Vexmoor      *" + std::string(30, ' ') + "\n";
  EXPECT_EQ(r.out.rfind(" \n" + std::string(30, ' ') + "**********************", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(framed), std::string::npos);
  EXPECT_TRUE(std::regex_search(r.out, std::regex(" {30}VERSION:commit-[0-9a-f]{7} {30}\n")));
  EXPECT_NE(r.out.find("\n Modelling population history using InternalTest\n"), std::string::npos);
  // The run's own processor time, then its wall time (the programs it started included), which is
  // at least as long: this run of one process with helpers in others spends no more than that.
  std::smatch times;
  ASSERT_TRUE(std::regex_search(r.out, times,
                                std::regex("\n \n  Time duration of Vexmoor = ([ 0-9.]{20}) seconds\\.\n"
                                           "  Wall time of the run     = ([ 0-9.]{20}) seconds \\(the programs it "
                                           "started included\\)\\.\n \n$")))
      << r.out;
  EXPECT_GE(std::stod(times[2].str()) + 0.01, std::stod(times[1].str())) << r.out;
  for (const char* d : {"Chromosomes/Chromosome1", "Chromosomes/Chromosome3", "SimulatedData", "Selection"})
    EXPECT_TRUE(fs::is_directory(dir.path() / d)) << d;
  EXPECT_FALSE(fs::exists(dir.path() / "Chromosomes/Chromosome4"));
  EXPECT_FALSE(fs::exists(dir.path() / "SimulatedData/Old.txt"));  // a fresh run starts empty
  EXPECT_EQ(bytes(dir.path() / "SeedOld.txt"), " -1\n");
  EXPECT_EQ(bytes(dir.path() / "Seed.txt"), " -530511967\n");
}

// The example made smaller, so that whole runs in the tests stay quick.
std::string small_spec(std::vector<Edit> more = {}) {
  std::vector<Edit> edits{{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,40"},
                          {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,5"},
                          {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,20"},
                          {"numberofhaplotypes", "numberofhaplotypes,80"},
                          {"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,Off"}};
  edits.insert(edits.end(), more.begin(), more.end());
  return edited(example_spec(), edits);
}

// The window of generations 1..2 of the small example, run in `dir` from seed -7.
void runfirstwindow(TempDir& dir) {
  dir.write("VexmoorSpec.txt", small_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                           {"StartStopGeneration", "StartStopGeneration,1,2"}}));
  dir.write("Seed.txt", "-7\n");
  const auto first = run_vexmoor(dir);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
}

// A run over generations 1..2 followed by a run over 3..4: the second run never recreates the
// folders, keeps what the first one wrote for generations 1..2, and, reaching the last generation
// of a file that asks not to keep them, removes the chromosome folders at its end.
TEST(Vexmoor, ContinuedRunKeepsTheFoldersOfTheEarlierRun) {
  TempDir dir("run");
  runfirstwindow(dir);
  if (HasFatalFailure()) return;
  const auto pedigree_before = lines(dir.path() / "SimulatedData/Pedigree.txt");
  ASSERT_EQ(pedigree_before.size(), 1u + 80u);
  dir.write("Selection/kept.txt", "kept\n");

  dir.write("VexmoorSpec.txt", small_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                           {"StartStopGeneration", "StartStopGeneration,3,4"},
                                           {"KeepChromosomesFolderYesNo", "KeepChromosomesFolderYesNo,no"}}));
  const auto r = run_vexmoor(dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto pedigree_after = lines(dir.path() / "SimulatedData/Pedigree.txt");
  ASSERT_EQ(pedigree_after.size(), 1u + 160u);
  EXPECT_TRUE(std::equal(pedigree_before.begin(), pedigree_before.end(), pedigree_after.begin()));
  EXPECT_EQ(pedigree_after.back().substr(0, 20), std::string(19, ' ') + "4");
  EXPECT_TRUE(fs::exists(dir.path() / "Selection/kept.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "Chromosomes"));
  // The full sequence is off in both windows: nothing to remind of.
  EXPECT_EQ(r.out.find("NOTE: When writing out the full sequences,"), std::string::npos) << r.out;
}

// A run that stops after the breeding values of its import generation leaves the chromosome
// folder to the run that imports the pedigree; the run that completes the last generation removes it.
TEST(Vexmoor, ChromosomeFolderIsRemovedOnlyAfterTheLastGenerationIsProduced) {
  struct Case {
    const char* name;
    std::int64_t importstage, start, end;
    std::int64_t lastgen;
    bool removed;
  };
  const Case cases[] = {
      {"import stage 1 ends before the import generation", 1, 5, 6, 5, false},
      {"import stage 2 completes the run", 2, 6, 6, 6, true},
      {"window ending before the last generation", 2, 5, 5, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = read_spec(edited(
        example_spec(),
        {{"NumberGenerationsSelection", "NumberGenerationsSelection,2"},
         {"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
         {"StartStopGeneration", "StartStopGeneration," + std::to_string(c.start) + "," + std::to_string(c.end)},
         {"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
         {"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration,6"},
         {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue," + std::to_string(c.importstage)},
         {"KeepChromosomesFolderYesNo", "KeepChromosomesFolderYesNo,No"}}));
    ASSERT_FALSE(r.stop.has_value()) << r.out;
    const auto lastgen = vx::run::last_output_gen(r.g);
    EXPECT_EQ(lastgen, c.lastgen);
    EXPECT_EQ(vx::run::remove_chromosomes(r.g, lastgen), c.removed);
  }
}

TEST(Vexmoor, StopsAndMergeDispatchGiveTheirLinesAndExitStatus) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // all of standard error
  };
  const Case cases[] = {
      {"unexpected line", {{"NumberOfChromosomes", "NumberOfChromosome,3"}}, 100000 % 256,
       " Line was unexpected: NumberOfChromosome\n", "STOP 100000\n"},
      {"cross-check", {{"IndexWeights", "IndexWeights,0.5,0.4"}},
       100033 % 256, " ERROR: The absolute sum of IndexWeights must be equal to 1\n", "STOP 100033\n"},
      {"merge type unknown", {{"MergeTypes", "MergeTypes,Idz"}}, 46,
       " MergeTypes not set properly\n VexmoorSpec.txt, line 29: MergeTypes is 'Idz'; it takes Ids, Directories or "
       "None (in any letter case)\n",
       "STOP 46\n"},
      {"merge type missing", {{"MergeTypes", ""}}, 46,
       " MergeTypes not set properly\n VexmoorSpec.txt: no line gives MergeTypes, a key of box 4\n", "STOP 46\n"},
      // Phases that are not available yet stop naming their setting, never report a success.
      {"replicate merge without its runs", {{"MergeTypes", "MergeTypes,IDS"}}, 1, "",
       "ERROR: NumberOfMergeRuns: 0, so MergeFiles is never read; give the number of groups of the merge list "
       "(stretches of consecutive lines naming one run folder)\n"},
      {"directory merge without its runs", {{"MergeTypes", "MergeTypes,directories"}}, 1, "",
       "ERROR: NumberOfMergeRuns: 0, so there is nothing to merge (and MergeFiles is never read); give the number of "
       "runs that continued the base run\n"},
      {"pedigree BLUP on frozen training results",
       {{"NumberGenerationsSelection", "NumberGenerationsSelection,2"},
        {"SelectionMethod", "SelectionMethod,PedigreeBlup"},
        {"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
        {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration,5"}},
       100034 % 256, " ERROR: SelectionMethod PedigreeBlup cannot be used with FixTheTrainingDataAcrossGenerationsOnOff On\n",
       "STOP 100034\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("run");
    dir.write("VexmoorSpec.txt", edited(example_spec(), c.edits));
    dir.write("Seed.txt", "-1\n");
    const auto r = run_vexmoor(dir);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
    // Nothing is made before the specification and the merge request have been dealt with.
    EXPECT_FALSE(fs::exists(dir.path() / "Chromosomes"));
    EXPECT_EQ(r.out.find("Time duration"), std::string::npos);
  }
}

}  // namespace

namespace {

// Stops of the reader through the built program: the key's message and where, the key's code as
// the exit status, and nothing made before it. "{x}" stands for the number of the line that reads x
// or gives the key x.
TEST(Vexmoor, ReaderStopsNameWhereBeforeAnythingIsMade) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::int64_t code;
    std::string out;  // a part of standard output
  };
  const Case cases[] = {
      {"burn-in generations 2^31", {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,2147483648"}}, 12,
       " NumberGenerationsBurnIn not set properly in spec file\n VexmoorSpec.txt, line {NumberGenerationsBurnIn}: "
       "2147483648 is above the ceiling of 9999 generations of a run\n"},
      {"individuals of a generation 2^32",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,4294967296"}}, 14,
       " NumberOfIndividualsInEachGeneration not set properly\n VexmoorSpec.txt, line "
       "{NumberOfIndividualsInEachGeneration}: 4294967296 is above the ceiling of 100000000 individuals of a run\n"},
      {"chromosomes 2^32", {{"NumberOfChromosomes", "NumberOfChromosomes,4294967296"}}, 51,
       " NumberOfChromosomes not set properly\n VexmoorSpec.txt, line {NumberOfChromosomes}: 4294967296 is above the "
       "ceiling of 1000 chromosomes\n"},
      {"no Pedigreestatus line", {{"Pedigreestatus", ""}}, 11,
       " Pedigreestatus not set properly in spec file\n VexmoorSpec.txt: no line gives Pedigreestatus, a key of box 1\n"},
      {"no PopulationHistoryMaCS line", {{"PopulationHistoryMaCS", ""}}, 55,
       " PopulationHistoryMaCS not set properly\n VexmoorSpec.txt: no line gives PopulationHistoryMaCS, a key of box 5\n"},
      {"inf above the diagonal", {{"1.0", "1.0,inf"}}, 131,
       " error, Genetic Correlation Matrix has not been set correctly\n VexmoorSpec.txt, line {1.0,inf}: row 1, "
       "column 2: 'inf' is not a finite number\n"},
      {"NaN in a real setting", {{"TraitHeritability", "TraitHeritability,0.3,NaN"}}, 123,
       " TraitHeritability not set properly\n VexmoorSpec.txt, line {TraitHeritability}: 'NaN' is not a finite number\n"},
      // The gamma deviate refuses a shape of 1: the QTN effects could not be drawn, which the
      // founders would otherwise be simulated for.
      {"a gamma shape of 1 for the QTN effects",
       {{"shapeandscaleofgammadistformodel3and4", "shapeandscaleofgammadistformodel3and4,1.0,1.66"}}, 120001,
       " IMPERMISSIBLE SHAPE PARAMETER VALUE\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("run");
    const std::string spec = edited(example_spec(), c.edits);
    dir.write("VexmoorSpec.txt", spec);
    dir.write("Seed.txt", "-1\n");
    const auto r = run_vexmoor(dir);
    EXPECT_EQ(r.status, c.code % 256) << r.out << r.err;
    EXPECT_NE(r.out.find(with_lines(spec, c.out)), std::string::npos) << with_lines(spec, c.out) << r.out;
    EXPECT_EQ(r.err, "STOP " + std::to_string(c.code) + "\n");
    EXPECT_FALSE(fs::exists(dir.path() / "Chromosomes"));
    EXPECT_EQ(r.out.find("Time duration"), std::string::npos);
  }
}

// A bad recombination-regions file stops the run before the coalescent simulator runs, even when it
// is the last chromosome's and only the gene drop's own checks would refuse it.
TEST(Vexmoor, BadRegionFilesStopBeforeTheFoundersAreSimulated) {
  struct Case {
    const char* name;
    std::string chromosome3;
    int status;
    std::string err;  // part of standard error
    std::string out;  // part of standard output
  };
  const Case cases[] = {
      {"a stop beyond the chromosome", "0 0.6 1\n0.6 1.5 1\n", 110033 % 256, "STOP 110033", "0 <= start < stop <= 1"},
      {"unsorted regions", "0 0.6 1\n0 1 1\n", 110031 % 256, "STOP 110031", "sorted from start to end"},
      {"a share that is no number", "0 0.6 x\n", 1, "line 1", ""},
      {"no file", "", 1, "Chromosome3.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("run");
    dir.write("VexmoorSpec.txt", small_spec({{"recombinationhotspotsonoff", "recombinationhotspotsonoff,On"}}));
    dir.write("Seed.txt", "-1\n");
    fs::create_directories(dir.path() / "RecombinationSpecifications");
    for (int chrom : {1, 2}) dir.write("RecombinationSpecifications/Chromosome" + std::to_string(chrom) + ".txt", "0 1 1\n");
    if (!c.chromosome3.empty()) dir.write("RecombinationSpecifications/Chromosome3.txt", c.chromosome3);
    const auto r = run_vexmoor(dir);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir.path() / "Chromosomes")) << "the founders were simulated";
  }
}

// A continued run simulates no founders, so the gene drop is the only reader of the regions
// file: regions out of order stop it with the gene drop's own code, 110033.
TEST(Vexmoor, UnsortedRegionsInAContinuedRunStopWithTheGeneDropsCode) {
  TempDir dir("run");
  runfirstwindow(dir);
  if (HasFatalFailure()) return;
  dir.write("VexmoorSpec.txt", small_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                           {"StartStopGeneration", "StartStopGeneration,3,4"},
                                           {"recombinationhotspotsonoff", "recombinationhotspotsonoff,On"}}));
  fs::create_directories(dir.path() / "RecombinationSpecifications");
  for (int chrom : {1, 2}) dir.write("RecombinationSpecifications/Chromosome" + std::to_string(chrom) + ".txt", "0 1 1\n");
  dir.write("RecombinationSpecifications/Chromosome3.txt", "0 0.6 1\n0 1 1\n");
  const auto r = run_vexmoor(dir);
  EXPECT_EQ(r.status, 110033 % 256) << r.out << r.err;
  EXPECT_EQ(r.err, "STOP 110033\n");
  EXPECT_NE(r.out.find(" ERROR: Variable recombination file should be sorted from start to end of chromosome\n"),
            std::string::npos)
      << r.out;
}

// A run that continues another with settings that shaped the earlier run's data (the chromosomes,
// the traits and QTN models of its true-value table, dominance in its effects) would cut or misread
// the tables it continues: it stops naming the setting, and the data set stays as it was (the seed
// files aside, which every run rewrites first). The data set here is one made before runs recorded
// their settings, whose tables alone tell what they were made with.
TEST(Vexmoor, AContinuedRunWithSettingsThatShapedTheDataChangedStopsAndLeavesTheDataAsItWas) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::string said;
  };
  const Case cases[] = {
      {"one chromosome fewer", {{"NumberOfChromosomes", "NumberOfChromosomes,2"}},
       "NumberOfChromosomes is 2, but the run being continued has 3 chromosome folders"},
      {"no gamma QTN", {{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,0"}},
       "PedigreeTbvTdvTpv.txt, line 2: the row holds 24 values, but NumberOfTraits 2 with 2 QTN models"},
      {"dominance switched off", {{"includedominanceeffectsonoff", "includedominanceeffectsonoff,Off"}},
       "includedominanceeffectsonoff is Off, but the run being continued drew its QTN effects with dominance"},
      // The chromosomes' counts files record the QTN and SNP counts and chips the earlier run placed.
      {"more QTN", {{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist,25"}},
       "numberofqtnperchromosomenormaldist is 25, but the run being continued has 20 QTN on chromosome 1 "
       "(Chromosomes/Chromosome1/NbOfQtnMutationsAndSnp.txt, line 1)"},
      {"fewer SNP", {{"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,400"}},
       "nSnpPerChipPerChromosme is 400 for chip 1, but the run being continued has 500 SNP of chip 1 on chromosome 1"},
      {"no chips", {{"usesnpchiponoff", "usesnpchiponoff,Off"}},
       "usesnpchiponoff is Off, but the run being continued has 500 SNP of chip 1 on chromosome 1"},
      {"a second chip", {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,500,250"},
                         {"idofchipusedforselection", "idofchipusedforselection,1"}},
       "NumberOfSnpChips is 2, but the run being continued has 1 chip "},
  };
  const auto snapshot = [](const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const char* sub : {"SimulatedData", "Chromosomes"})
      for (const auto& e : fs::recursive_directory_iterator(root / sub))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = bytes(e.path());
    return files;
  };
  TempDir dir("run");
  runfirstwindow(dir);
  if (HasFatalFailure()) return;
  // A data set without the record (a merged one), whole.
  fs::remove(dir.path() / "SimulatedData/SettingsUsed.txt");
  relist(dir.path());
  const auto before = snapshot(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Edit> edits = {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                               {"StartStopGeneration", "StartStopGeneration,3,4"}};
    edits.insert(edits.end(), c.edits.begin(), c.edits.end());
    dir.write("VexmoorSpec.txt", small_spec(edits));
    const auto r = run_vexmoor(dir);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(snapshot(dir.path()) == before) << "the folder changed";
  }
}

// A genetic correlation of 1 between two traits, which the reader accepts, leaves the traits'
// genetic covariance without a factor, which the effect draw needs. A fresh run stops on it before
// the seed, with nothing of the folder changed. A continued run draws no effects: it stops on the
// correlations its data set records as other ones, and runs to its end over a data set made before
// runs recorded their settings.
TEST(Vexmoor, GeneticCorrelationsWithoutAFactorStopTheEffectDrawOnly) {
  const auto singular = [](std::string spec) {
    const std::string rows = "GeneticCorrelationMatrix\n1.0,0.5\n0.5,1.0\n";
    const auto at = spec.find(rows);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) spec.replace(at, rows.size(), "GeneticCorrelationMatrix\n1.0,1.0\n1.0,1.0\n");
    return spec;
  };
  {
    TempDir dir("run");
    dir.write("VexmoorSpec.txt", singular(small_spec()));
    dir.write("Seed.txt", "-7\n");
    const auto r = run_vexmoor(dir);
    EXPECT_EQ(r.status, 11000 % 256) << r.out << r.err;
    EXPECT_NE(r.out.find("\n Cholesky Decomposition failed: Genetic correlation matrix specified is not positive "
                         "definite. Please check specfile.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "STOP 11000\n");
    EXPECT_EQ(bytes(dir.path() / "Seed.txt"), "-7\n");
    EXPECT_FALSE(fs::exists(dir.path() / "Chromosomes"));
  }
  {
    TempDir dir("run");
    runfirstwindow(dir);
    if (HasFatalFailure()) return;
    dir.write("VexmoorSpec.txt", singular(small_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                                      {"StartStopGeneration", "StartStopGeneration,3,4"}})));
    const auto recorded = run_vexmoor(dir);
    EXPECT_EQ(recorded.status, 1) << recorded.out << recorded.err;
    EXPECT_NE(recorded.err.find("GeneticCorrelationMatrix is 1,1,1,1, but the run being continued used 1,0.5,0.5,1"),
              std::string::npos)
        << recorded.err;
    fs::remove(dir.path() / "SimulatedData/SettingsUsed.txt");
    relist(dir.path());
    const auto r = run_vexmoor(dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(lines(dir.path() / "SimulatedData/Pedigree.txt").size(), 1u + 160u);
  }
}

// Input files a run reads only after it has remade its folders (the pedigree or the population
// history a setting names, the QTN clusters, the training ids of SpecifiedIndiv, the QTN a gene
// editor may edit) are opened first: a misspelt or missing one stops the run naming the setting,
// before the files of the run that was in the folder are gone (the seed files aside, which every
// run rewrites first).
TEST(Vexmoor, AnInputFileThatCannotBeReadStopsTheRunBeforeTheEarlierRunsFilesGo) {
  struct Case {
    const char* name;
    const char* example;  // whose specification the edits apply to
    std::vector<Edit> edits;
    std::string said;  // a part of standard error
  };
  const Case cases[] = {
      {"a misspelt pedigree", "basic", {{"Pedigreestatus", "Pedigreestatus,Internl"}},
       "cannot open Internl, named by Pedigreestatus in VexmoorSpec.txt: No such file or directory"},
      {"a misspelt history case", "basic", {{"PopulationHistoryMaCS", "PopulationHistoryMaCS,InternalTset"}},
       "cannot open InternalTset, named by PopulationHistoryMaCS in VexmoorSpec.txt"},
      {"a history file holding a word that is no option", "basic",
       {{"PopulationHistoryMaCS", "PopulationHistoryMaCS,History.txt"}},
       "History.txt, line 1: 'rm' is neither a simulator option"},
      // A history file fills none of the settings left Internal: the founder simulation would stop on
      // them after the folders were remade.
      {"a history file with settings left Internal", "basic",
       {{"PopulationHistoryMaCS", "PopulationHistoryMaCS,Past.txt"}},
       "the population history is read from the file Past.txt, so these settings must be given as numbers, not "
       "Internal: "},
      {"no QTN cluster files", "basic", {{"QtnClustersOnOff", "QtnClustersOnOff,On"}},
       "cannot open QtnSpecifications/Chromosome1.txt, named by QtnClustersOnOff in VexmoorSpec.txt"},
      {"no training ids", "selection-gblup",
       {{"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,SpecifiedIndiv"}},
       "cannot open TrainIndiv.txt, named by SelectionPhenotypingStrategy SpecifiedIndiv in VexmoorSpec.txt"},
      {"no list of the QTN to edit", "gene-editing", {},
       "cannot open UserSelectedQtnToBeEdited.txt, named by PerformGEOnUserQtnSelectionYesNo in VexmoorSpec.txt"},
      // The earlier run's own pedigree: a fresh run would remove it with its folder before reading it.
      {"a pedigree in the folders the run remakes", "basic",
       {{"Pedigreestatus", "Pedigreestatus,SimulatedData/Pedigree.txt"}},
       "SimulatedData/Pedigree.txt, named by Pedigreestatus in VexmoorSpec.txt, lies in SimulatedData/, which a fresh "
       "run remakes"},
  };
  TempDir dir("run");
  dir.write("VexmoorSpec.txt", small_spec());
  dir.write("Seed.txt", "-7\n");
  dir.write("History.txt", "-eN 0.5 2 rm\n");
  dir.write("Past.txt", "-eN 0.5 2\n");
  const auto first = run_vexmoor(dir);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const std::string name = fs::relative(e.path(), dir.path()).string();
      if (e.is_regular_file() && !name.starts_with("Seed") && !name.starts_with("std") && name != "VexmoorSpec.txt")
        files[name] = bytes(e.path());
    }
    return files;
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("VexmoorSpec.txt",
              edited(bytes(fs::path(VX_SOURCE_DIR) / "examples" / c.example / "VexmoorSpec.txt"), c.edits));
    const auto r = run_vexmoor(dir);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_TRUE(snapshot() == before) << "the folder changed";
  }
}

// Regions in order that overlap: the map gives a block the share of one region, so the earlier
// region's share of the blocks they share would be lost. The run stops before the seed, naming the
// two lines, with nothing of the folder changed.
TEST(Vexmoor, OverlappingRegionsStopBeforeTheSeedNamingBothLines) {
  TempDir dir("run");
  dir.write("VexmoorSpec.txt", small_spec({{"recombinationhotspotsonoff", "recombinationhotspotsonoff,On"}}));
  dir.write("Seed.txt", "-1\n");
  fs::create_directories(dir.path() / "RecombinationSpecifications");
  for (int chrom : {1, 2}) dir.write("RecombinationSpecifications/Chromosome" + std::to_string(chrom) + ".txt", "0 1 1\n");
  dir.write("RecombinationSpecifications/Chromosome3.txt", "0 0.6 1\n0.4 1 1\n");
  const auto r = run_vexmoor(dir);
  EXPECT_EQ(r.status, 110035 % 256) << r.out << r.err;
  EXPECT_EQ(r.err, "STOP 110035\n");
  EXPECT_NE(r.out.find(" File: ./RecombinationSpecifications/Chromosome3.txt, line 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the region 0.4 .. 1 overlaps the region 0 .. 0.6 of line 1"), std::string::npos) << r.out;
  EXPECT_EQ(bytes(dir.path() / "Seed.txt"), "-1\n");
  EXPECT_FALSE(fs::exists(dir.path() / "Chromosomes"));
  EXPECT_FALSE(fs::exists(dir.path() / "RecombinationSpecifications/Chromosome3Achieved.txt"));
}

}  // namespace
