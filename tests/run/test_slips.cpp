// Slips in a settings file, as a user makes them, through the built program: each stops it with a
// message naming the file, the line (or the key that no line gives) and the key, before any file of
// the folder changes; the seed files included, so that the user can rerun the seed they set.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "spec_fixture.hpp"

using namespace vxtest;

namespace {

std::string example_spec(const std::string& example) {
  return bytes(fs::path(VX_SOURCE_DIR) / "examples" / example / "VexmoorSpec.txt");
}

// The settings of the optimal-contribution example, the fixture of the tables below.
const std::string& ocs_spec() {
  static const std::string spec = example_spec("selection-ocs");
  return spec;
}

// Every file under `dir` with its bytes.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = bytes(e.path());
  return out;
}

struct Stopped {
  int status = 0;
  std::string out, err;
};

// Runs the program on `spec` in a folder that holds a seed, the seed of an earlier run and an
// output of an earlier run, and checks that the run stops and that no file changes.
Stopped run_slip(const std::string& spec) {
  TempDir dir("slip");
  dir.write("VexmoorSpec.txt", spec);
  dir.write("Seed.txt", "-12345\n");
  dir.write("SeedOld.txt", "-999\n");
  fs::create_directories(dir.path() / "SimulatedData");
  dir.write("SimulatedData/Pedigree.txt", "from an earlier run\n");
  const auto before = files_under(dir.path());
  const TempDir logs("sliplogs");
  const auto r = vx::run_process(fs::path(VX_BIN_DIR) / "vexmoor", {}, dir.path(),
                                 vx::Redirect{logs.path() / "stdout.txt", logs.path() / "stderr.txt", false});
  Stopped s{r.exit_code, bytes(logs.path() / "stdout.txt"), bytes(logs.path() / "stderr.txt")};
  EXPECT_NE(s.status, 0) << s.out << s.err;
  EXPECT_EQ(files_under(dir.path()), before) << s.out;
  EXPECT_FALSE(fs::exists(dir.path() / "Chromosomes"));
  return s;
}

// A slip and what the stop must print ("{x}": the number of the line that reads x or gives key x).
struct Slip {
  std::string name;
  std::vector<Edit> edits;
  std::string printed;
  std::string spec = ocs_spec();
};

void expect_slip(const Slip& c) {
  SCOPED_TRACE(c.name);
  const std::string spec = edited(c.spec, c.edits);
  const auto s = run_slip(spec);
  const std::string want = with_lines(spec, c.printed);
  EXPECT_NE((s.out + s.err).find(want), std::string::npos) << want << "\n" << s.out << s.err;
}

// "KEY is 'WORD'; it takes ..." at the key's line.
std::string word_stop(const std::string& key, const std::string& word, const std::string& takes) {
  return " VexmoorSpec.txt, line {" + key + "}: " + key + " is " + word + "; it takes " + takes +
         " (in any letter case)\n";
}

TEST(Slips, TheSlipsUsersMadeStopBeforeAnythingChanges) {
  const Slip slips[] = {
      {"a switch written Yes", {{"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,Yes"}},
       " OptimalContributionSelectionOnOff not set properly\n" +
           word_stop("OptimalContributionSelectionOnOff", "'Yes'", "On or Off")},
      {"a switch word misspelt", {{"includedominanceeffectsonoff", "includedominanceeffectsonoff,Onn"}},
       " includedominanceeffectsonoff not set properly\n" + word_stop("includedominanceeffectsonoff", "'Onn'", "On or Off")},
      {"the inbreeding target left out", {{"PercentageDifferenceInbreeding", ""}},
       " PercentageDifferenceInbreeding not set properly\n VexmoorSpec.txt: no line gives PercentageDifferenceInbreeding, "
       "a key of box 11\n"},
      {"the edited individuals left out", {{"NumberOfEditedIndividuals", ""}},
       " NumberOfEditedIndividuals not set properly\n VexmoorSpec.txt: no line gives NumberOfEditedIndividuals, a key "
       "of box 9\n",
       example_spec("gene-editing")},
      {"the dominance switch left out", {{"includedominanceeffectsonoff", ""}},
       " VexmoorSpec.txt: no line gives includedominanceeffectsonoff, a key of box 7\n"},
      {"the dams left out", {{"NumberOfDamsInEachGeneration", ""}},
       " VexmoorSpec.txt: no line gives NumberOfDamsInEachGeneration, a key of box 2\n"},
      {"a heritability given twice", {{"TraitHeritability", "TraitHeritability,0.9", true}},
       " TraitHeritability not set properly\n VexmoorSpec.txt, line {TraitHeritability,0.9}: TraitHeritability is given "
       "on line {TraitHeritability} and again on line {TraitHeritability,0.9}; a key is given once\n"},
      {"box 8 where box 7 belongs", {{"Box 7 - QTN", "Box 8 - QTN"}},
       " ERROR - Order of boxes is wrong! Expecting box: 7 and got box: 8\n VexmoorSpec.txt, line {Box 8 - QTN}: "},
      {"a misspelt key", {{"NumberOfChromosomes", "NumberOfChromosome,3"}},
       " Line was unexpected: NumberOfChromosome\n VexmoorSpec.txt, line {NumberOfChromosome,3}: did you mean "
       "NumberOfChromosomes?\n"},
      {"a selection method cut short", {{"SelectionMethod", "SelectionMethod,Phen"}},
       " SelectionMethod not set properly\n" + word_stop("SelectionMethod", "'Phen'", "PedigreeBlup, Gblup, Tbv or Pheno")},
      {"a switch left empty", {{"GeneDriveOnOff", "GeneDriveOnOff,"}},
       " GeneDriveOnOff not set properly\n" + word_stop("GeneDriveOnOff", "empty", "On or Off")},
  };
  for (const auto& s : slips) expect_slip(s);
}

// Every switch and choice key refuses a word it does not take, naming the words it takes; a key that
// is passed over while its switch is off is tried with the switch on.
TEST(Slips, EverySwitchAndChoiceKeyRefusesOtherWords) {
  const std::map<std::string, std::vector<Edit>, std::less<>> switched_on = {
      {"performmatingsconsideringthegenderyesno",
       {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"}, {"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}},
      {"PerformSelfingInAtLeastOneGenerationYesNo", {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}},
      {"PerformGEOnUserQtnSelectionYesNo", {{"GeneEditingOnOff", "GeneEditingOnOff,On"}}},
  };
  int tried = 0;
  for (const auto& k : vx::run::spec_keys()) {
    if (k.words.empty()) continue;
    std::string takes;
    for (std::size_t i = 0; i < k.words.size(); ++i)
      takes += (i == 0 ? "" : i + 1 == k.words.size() ? " or " : ", ") + std::string(k.words[i]);
    const std::string key(k.name);
    std::vector<Edit> edits;
    if (const auto on = switched_on.find(key); on != switched_on.end()) edits = on->second;
    edits.push_back({key, key + ",Maybe"});
    expect_slip({key, edits, word_stop(key, "'Maybe'", takes)});
    ++tried;
  }
  // The 24 On/Off and Yes/No switches and the 8 other choice keys.
  EXPECT_EQ(tried, 32);
}

// The words of the switch and choice keys in the table the reader checks with, for a few keys
// written out by hand.
TEST(Slips, TheKeyListGivesBoxesAndWords) {
  const auto keys = vx::run::spec_keys();
  ASSERT_EQ(keys.size(), 89u);
  std::map<std::string_view, vx::run::KeyInfo> by_name;
  for (const auto& k : keys) by_name.emplace(k.name, k);
  using W = std::vector<std::string_view>;
  EXPECT_EQ(by_name.at("Pedigreestatus").box, 1);
  EXPECT_TRUE(by_name.at("Pedigreestatus").words.empty());
  EXPECT_EQ(by_name.at("snpchipincludesqtnyesnorandom").words, (W{"Yes", "No", "Random"}));
  EXPECT_EQ(by_name.at("SelectionPhenotypingStrategy").box, 10);
  EXPECT_EQ(by_name.at("ComputeAverageCoancestryYesNo").box, 10);
  EXPECT_EQ(by_name.at("GeneticCorrelationMatrix").box, 13);
  EXPECT_EQ(by_name.at("GenomeCompression").box, 15);
  EXPECT_EQ(by_name.at("MergeTypes").words, (W{"Ids", "Directories", "None"}));
  EXPECT_EQ(by_name.at("SelectionMethod").words, (W{"PedigreeBlup", "Gblup", "Tbv", "Pheno"}));
}

// Keys the run reads, left out in turn, each named with its box.
TEST(Slips, NeededKeysLeftOutAreNamedWithTheirBox) {
  const std::pair<const char*, int> needed[] = {
      {"Pedigreestatus", 1},         {"NumberOfIndividualsInEachGeneration", 1}, {"AnimalBreedingOnOff", 2},
      {"PlantBreedingOnOff", 3},     {"GenerationFlexibilityOnOff", 4},      {"SelectionFlexibilityOnOff", 4},
      {"MergeTypes", 4},             {"NumberOfChromosomes", 5},             {"recombinationhotspotsonoff", 5},
      {"usesnpchiponoff", 6},        {"numberofmutationsperchr", 7},         {"QtnClustersOnOff", 7},
      {"RecombinationOnOff", 8},     {"GeneEditingOnOff", 9},                {"GeneDriveOnOff", 9},
      {"OptimalContributionSelectionOnOff", 11}, {"SizeOfXvectPopulationAndMaxNbOfGenerations", 11},
      {"TraitGeneticVariance", 12},  {"KeepChromosomesFolderYesNo", 14},     {"WriteFullSequenceOutOnOff", 14},
      {"GenomeCompressionOnOff", 15},
  };
  for (const auto& [key, box] : needed)
    expect_slip({key, {{key, ""}},
                 " VexmoorSpec.txt: no line gives " + std::string(key) + ", a key of box " + std::to_string(box) + "\n"});
}

// A key given twice, one in each box, and box lines renumbered.
TEST(Slips, RepeatedKeysAndRenumberedBoxesStop) {
  std::map<std::int64_t, std::string> first_of_box;
  for (const auto& k : vx::run::spec_keys()) first_of_box.emplace(k.box, std::string(k.name));
  ASSERT_EQ(first_of_box.size(), 15u);
  for (const auto& [box, key] : first_of_box) {
    // The copy of the key's line goes right after it.
    std::string line;
    std::istringstream in(ocs_spec());
    for (std::string l; std::getline(in, l);)
      if (lower(l.substr(0, l.find(','))) == lower(key)) line = l;
    ASSERT_FALSE(line.empty()) << key;
    const std::int64_t n = line_of(ocs_spec(), key);
    expect_slip({"box " + std::to_string(box) + ": " + key, {{key, line, true}},
                 " VexmoorSpec.txt, line " + std::to_string(n + 1) + ": " + key + " is given on line " +
                     std::to_string(n) + " and again on line " + std::to_string(n + 1) + "; a key is given once\n"});
  }
  expect_slip({"box 12 numbered 13", {{"Box 12 - Traits", "Box 13 - Traits"}},
               " ERROR - Order of boxes is wrong! Expecting box: 12 and got box: 13\n"});
  expect_slip({"box 1 numbered 12", {{"Box 1 - Generations and pedigree", "Box 12 - Generations and pedigree"}},
               " ERROR - Order of boxes is wrong! Expecting box: 1 and got box: 12\n"});
  expect_slip({"box 2 numbered 1", {{"Box 2 - Animal breeding", "Box 1 - Animal breeding"}},
               " ERROR - Order of boxes is wrong! Expecting box: 2 and got box: 1\n"});
}

// "no value", "1 value", "N values", as the stops count the values of a line.
std::string values(std::size_t n) {
  return n == 0 ? "no value" : n == 1 ? "1 value" : std::to_string(n) + " values";
}

// The values that line `line` of `spec` holds: its fields after the first comma, up to the last
// that is not empty.
std::size_t held_values(const std::string& line) {
  std::vector<std::string> fields;
  for (auto at = line.find(','); at != std::string::npos;) {
    const auto next = line.find(',', at + 1);
    fields.push_back(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  while (!fields.empty() && fields.back().find_first_not_of(" \t") == std::string::npos) fields.pop_back();
  return fields.size();
}

// The stop of a line with more values than its key takes ("{x}": the line of key x).
std::string extra_stop(const std::string& key, std::size_t takes, std::size_t holds, const std::string& as = {}) {
  return " VexmoorSpec.txt, line {" + key + "}: " + key + " takes " + values(takes) + (as.empty() ? "" : " (" + as + ")") +
         "; the line holds " + values(holds) + "\n";
}

// The example with a last line that no key has: a reader that takes the line with the value too
// many stops on it at once, and fails the tests below, instead of simulating the whole run.
std::string ocs_spec_read_no_further() { return ocs_spec() + "NoKeyStopsAReaderThatGetsThisFar\n"; }

// Every key of the reader's table, its line in the example given one value more, stops naming the
// key, what it takes and what the line holds. A key that is passed over while its switch is off (a
// passed-over line is not read, whatever it holds) is tried with the switch on.
TEST(Slips, AValueMoreThanAKeyTakesStops) {
  const std::map<std::string, std::vector<Edit>, std::less<>> switched_on = {
      {"performmatingsconsideringthegenderyesno",
       {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"}, {"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}},
      {"NumberOfMaleParentsInEachGeneration", {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}},
      {"NumberOfFemaleParentsInEachGeneration", {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}},
      {"NumberOfParentsRegardlessTheGenderInEachGen", {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}},
      {"PerformSelfingInAtLeastOneGenerationYesNo", {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}},
      {"NumberOfSelfedParentsInEachGeneration", {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}},
      {"NumberOfGenerationsIncludingDoubledHaploids", {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}},
      {"CreateDoubledHaploidsInTheseGenerations",
       {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
        {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,2"},
        {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,3,5"}}},
      {"MergeFiles", {{"NumberOfMergeRuns", "NumberOfMergeRuns,2"}}},
      {"EditTopOrBottom", {{"GeneEditingOnOff", "GeneEditingOnOff,On"}}},
      {"NumberOfEditedIndividuals", {{"GeneEditingOnOff", "GeneEditingOnOff,On"}}},
      {"NumberOfGeneEditsPerIndividual", {{"GeneEditingOnOff", "GeneEditingOnOff,On"}}},
      {"PerformGEOnUserQtnSelectionYesNo", {{"GeneEditingOnOff", "GeneEditingOnOff,On"}}},
  };
  int tried = 0;
  for (const auto& k : vx::run::spec_keys()) {
    const std::string key(k.name);
    std::vector<Edit> edits;
    if (const auto on = switched_on.find(key); on != switched_on.end()) edits = on->second;
    const std::string spec = edited(ocs_spec_read_no_further(), edits);
    std::string line;
    std::istringstream in(spec);
    for (std::string l; std::getline(in, l);)
      if (lower(l.substr(0, l.find(','))) == lower(key)) line = l;
    ASSERT_FALSE(line.empty()) << key;
    const std::size_t takes = held_values(line);
    edits.push_back({key, line + ",7"});
    const auto s = run_slip(edited(ocs_spec_read_no_further(), edits));
    SCOPED_TRACE(key);
    const std::string at = with_lines(spec, " VexmoorSpec.txt, line {" + key + "}: " + key + " takes " + values(takes));
    EXPECT_NE(s.out.find(at), std::string::npos) << at << "\n" << s.out << s.err;
    EXPECT_NE(s.out.find("; the line holds " + values(takes + 1) + "\n"), std::string::npos) << s.out;
    ++tried;
  }
  EXPECT_EQ(tried, 89);
}

// The lists the users wrote one value too long, and the other shapes of a line whose values decide
// how many it takes.
TEST(Slips, ListsAndWordsWithAValueTooManyStop) {
  const std::string plants_on = "PlantBreedingOnOff,On";
  const Slip slips[] = {
      {"a second generation size",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,400,300"}},
       extra_stop("NumberOfIndividualsInEachGeneration", 2, 3, "Constant and the number of every generation")},
      {"sires of the later generations after Constant",
       {{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,40,40,15,15"}},
       extra_stop("NumberOfSiresInEachGeneration", 2, 5, "Constant and the number of every generation")},
      {"a list of the 9 generations one too long",
       {{"NumberOfIndividualsInEachGeneration",
         "NumberOfIndividualsInEachGeneration,Variable,300,300,300,300,300,300,300,300,300,300"}},
       extra_stop("NumberOfIndividualsInEachGeneration", 10, 11, "a list word and 9 numbers, one per generation")},
      {"a list of the 8 parent generations one too long",
       {{"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Variable,150,150,150,150,150,150,150,150,150"}},
       extra_stop("NumberOfDamsInEachGeneration", 9, 10, "a list word and 8 numbers, one per generation")},
      {"numbers after an empty list word",
       {{"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,,150"}},
       extra_stop("NumberOfDamsInEachGeneration", 1, 2, "an empty first word, which gives no number")},
      {"a value after Internal", {{"MutationRateMaCS", "MutationRateMaCS,Internal,2.5e-8"}},
       extra_stop("MutationRateMaCS", 1, 2, "Internal: the population history gives the value")},
      {"a value after an empty one", {{"NumberOfChromosomes", "NumberOfChromosomes,3,,10"}},
       extra_stop("NumberOfChromosomes", 1, 3)},
      {"a merge list named with a comma in its path",
       {{"NumberOfMergeRuns", "NumberOfMergeRuns,2"}, {"MergeFiles", "MergeFiles,runs,list.txt"}},
       extra_stop("MergeFiles", 1, 2)},
      {"a chip size for a chip not counted",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,500,300,100"},
        {"snpchipsarenestedyesno", "snpchipsarenestedyesno,Yes"}},
       extra_stop("nSnpPerChipPerChromosme", 2, 3, "one number for each of the 2 chips")},
      {"chip sizes fewer than the chips",
       {{"NumberOfSnpChips", "NumberOfSnpChips,3"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,500,300"}},
       extra_stop("nSnpPerChipPerChromosme", 1, 2, "one number or r*v, or one number for each of the 3 chips")},
      {"a window of three generations",
       {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"}, {"StartStopGeneration", "StartStopGeneration,1,4,9"}},
       extra_stop("StartStopGeneration", 2, 3, "the first and the last generation of the window")},
      {"a value on the line of a correlation matrix",
       {{"GeneticCorrelationMatrix", "GeneticCorrelationMatrix,1.0"}},
       extra_stop("GeneticCorrelationMatrix", 0, 1, "its rows follow on lines of their own")},
      {"a doubled-haploid generation more than their count",
       {{"PlantBreedingOnOff", plants_on},
        {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,1"},
        {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,4,5"}},
       extra_stop("CreateDoubledHaploidsInTheseGenerations", 1, 2,
                  "the generations of NumberOfGenerationsIncludingDoubledHaploids")},
      {"a doubled-haploid generation named twice",
       {{"PlantBreedingOnOff", plants_on},
        {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,2"},
        {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,4,4"}},
       " error, CreateDoubledHaploidsInTheseGenerations has to be set before this\n"
       " VexmoorSpec.txt, line {CreateDoubledHaploidsInTheseGenerations}: generation 4 is named twice, as values 1 "
       "and 2; each of the 2 generations is named once\n"},
      {"a doubled-haploid generation named twice among others",
       {{"PlantBreedingOnOff", plants_on},
        {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,3"},
        {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,6,3,6"}},
       " VexmoorSpec.txt, line {CreateDoubledHaploidsInTheseGenerations}: generation 6 is named twice, as values 1 "
       "and 3; each of the 3 generations is named once\n"},
  };
  for (auto s : slips) {
    s.spec = ocs_spec_read_no_further();
    expect_slip(s);
  }
}

// A folder without its inputs names each one that is missing, and makes nothing.
TEST(Slips, AFolderWithoutItsInputsNamesThemAll) {
  struct Case {
    bool spec, seed;
    std::string err;
  };
  const Case cases[] = {
      {false, false, "ERROR: this folder has no VexmoorSpec.txt and Seed.txt, which a run starts from\n"},
      {true, false, "ERROR: this folder has no Seed.txt, which a run starts from\n"},
      {false, true, "ERROR: this folder has no VexmoorSpec.txt, which a run starts from\n"},
  };
  for (const auto& c : cases) {
    TempDir dir("inputs");
    if (c.spec) dir.write("VexmoorSpec.txt", ocs_spec());
    if (c.seed) dir.write("Seed.txt", "-5\n");
    const auto before = files_under(dir.path());
    const TempDir logs("inputlogs");
    const auto r = vx::run_process(fs::path(VX_BIN_DIR) / "vexmoor", {}, dir.path(),
                                   vx::Redirect{logs.path() / "stdout.txt", logs.path() / "stderr.txt", false});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(bytes(logs.path() / "stderr.txt"), c.err);
    EXPECT_EQ(files_under(dir.path()), before);
  }
}

}  // namespace
