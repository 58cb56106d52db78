// Slips in a settings file, as a user makes them, through the built program: each stops it with a
// message naming the file, the line (or the key that no line gives) and the key, before any file of
// the folder changes; the seed files included, so that the user can rerun the seed they set.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "key_bases.hpp"
#include "slip_fixture.hpp"

using namespace vxtest;

namespace {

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
  int tried = 0;
  for (const auto& k : vx::run::spec_keys()) {
    if (k.words.empty()) continue;
    std::string takes;
    for (std::size_t i = 0; i < k.words.size(); ++i)
      takes += (i == 0 ? "" : i + 1 == k.words.size() ? " or " : ", ") + std::string(k.words[i]);
    const std::string key(k.name);
    // A settings file whose switches make the run read the key: a passed-over line is not read.
    Slip slip{key, {{key, key + ",Maybe"}}, word_stop(key, "'Maybe'", takes)};
    slip.spec = spec_reading(key);
    ASSERT_FALSE(slip.spec.empty()) << key;
    expect_slip(slip);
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
