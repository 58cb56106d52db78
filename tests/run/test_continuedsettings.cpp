// A run that continues an earlier one keeps the settings the earlier generations were made with:
// each setting the data set records, changed in turn, stops the continued run naming the key, the
// new value and the earlier run's, with the seed and every file of the folder as they were. An
// unchanged continuation runs; one that changes only the sizes of its own generations runs too;
// a data set made before the record existed is continued with a NOTE.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/faults/runs.hpp"

namespace {

using namespace vxtest;

using Edits = std::vector<std::pair<std::string, std::string>>;
using namespace std::string_literals;

const fs::path kRecord = fs::path("SimulatedData") / "SettingsUsed.txt";

Edits joined(Edits a, const Edits& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The generation window first..last over the settings `base` and the edits `more`.
std::string windowed(const Edits& base, int first, int last, const Edits& more = {}) {
  return small_vexmoor_spec(joined(joined(base, {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                                 {"StartStopGeneration", "StartStopGeneration," + std::to_string(first) +
                                                                             "," + std::to_string(last)}}),
                                   more));
}

// Animals, with the switches on whose settings are recorded only while they are on: de-novo
// mutations, two chips, a thinned genome.
const Edits kAnimals = {
    {"NumberOfSnpChips", "NumberOfSnpChips,2"},
    {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,40,20"},
    {"numberofmutationsperchr", "numberofmutationsperchr,3"},
    {"mutationalvarianceproportion", "mutationalvarianceproportion,0.1"},
    {"GenomeCompressionOnOff", "GenomeCompressionOnOff,On"},
    {"GenomeCompression", "GenomeCompression,90"},
};

// Plants of one trait crossed from male and female parents, generation 2 made of doubled haploids,
// and the recombination trait (which goes with one trait only) with gamma effects.
const Edits kPlants = with_one_trait({
    {"RecombinationOnOff", "RecombinationOnOff,On"},
    {"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination,2"},
    {"DistributionOfQtnForRecombination", "DistributionOfQtnForRecombination,Gamma"},
    {"ShapeAndScaleOfGammaDist", "ShapeAndScaleOfGammaDist,0.4,1.66"},
    {"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
    {"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
    {"performmatingsconsideringthegenderyesno", "performmatingsconsideringthegenderyesno,Yes"},
    {"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,6"},
    {"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,12"},
    {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,1"},
    {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,2"},
});

// Generations 1 and 2 of each scheme, run once; each case works on a copy.
class ContinuedSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    animals_ = new TempDir("settings_animals");
    plants_ = new TempDir("settings_plants");
    for (const auto& [dir, base] : {std::pair{animals_, &kAnimals}, std::pair{plants_, &kPlants}}) {
      write_text(dir->path() / "Seed.txt", "-4711\n");
      write_text(dir->path() / "VexmoorSpec.txt", windowed(*base, 1, 2));
      const TempDir logs("settings_first_logs");
      const auto ran = run_program("vexmoor", dir->path(), logs.path());
      ASSERT_TRUE(ran.result.ok()) << describe(ran);
    }
  }
  static void TearDownTestSuite() {
    delete animals_;
    delete plants_;
  }

  // A copy of the first window's folder, with the settings of a continuation over generations 3
  // and 4 in it.
  static void continuation(const TempDir& from, const fs::path& to, const Edits& base, const Edits& more) {
    fs::copy(from.path(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    write_text(to / "VexmoorSpec.txt", windowed(base, 3, 4, more));
  }

  // The keys the record of a first window holds, read back from it.
  static std::set<std::string> recorded_keys(const TempDir& dir) {
    std::set<std::string> keys;
    for (const auto& line : lines(dir.path() / kRecord)) keys.insert(line.substr(0, line.find(',')));
    return keys;
  }

  static inline TempDir* animals_ = nullptr;
  static inline TempDir* plants_ = nullptr;
};

struct Change {
  std::string key;  // the recorded setting changed
  Edits edits;
  std::string said;  // what the stop must print
  // Files the case puts in the folder besides the settings (path, text).
  std::vector<std::pair<std::string, std::string>> inputs = {};
};

std::string but(const std::string& key, const std::string& now, const std::string& then) {
  return key + " is " + now + ", but the run being continued used " + then + " (SimulatedData/SettingsUsed.txt, line ";
}

TEST_F(ContinuedSettings, EveryRecordedSettingChangedStopsTheContinuedRunBeforeAnythingChanges) {
  // Two crossover regions for each chromosome, for the hot spots turned on.
  std::vector<std::pair<std::string, std::string>> regions;
  for (int c = 1; c <= 3; ++c)
    regions.push_back({"RecombinationSpecifications/Chromosome" + std::to_string(c) + ".txt", "0.0 0.5 0.6\n0.5 1.0 0.4\n"});
  const Change animals[] = {
      {"Pedigreestatus", {{"Pedigreestatus", "Pedigreestatus,Ped.txt"}}, but("Pedigreestatus", "Ped.txt", "internal")},
      {"NumberGenerationsBurnIn", {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,5"}},
       but("NumberGenerationsBurnIn", "5", "4")},
      {"NumberOfIndividualsInEachGeneration",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Variable,40,48,40,40"}},
       "NumberOfIndividualsInEachGeneration is 48 for generation 2, but the run being continued used 40 "
       "(SimulatedData/SettingsUsed.txt, line "},
      {"NumberOfSiresInEachGeneration",
       {{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Variable,4,5,5"}},
       "NumberOfSiresInEachGeneration is 4 for the parents taken from generation 1, but the run being continued used 5"},
      {"NumberOfDamsInEachGeneration",
       {{"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Variable,16,20,20"}},
       "NumberOfDamsInEachGeneration is 16 for the parents taken from generation 1, but the run being continued used 20"},
      {"AnimalBreedingOnOff",
       {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
        {"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
        {"performmatingsconsideringthegenderyesno", "performmatingsconsideringthegenderyesno,Yes"},
        {"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,5"},
        {"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,20"}},
       but("AnimalBreedingOnOff", "Off", "On")},
      {"NumberOfChromosomes", {{"NumberOfChromosomes", "NumberOfChromosomes,2"}}, but("NumberOfChromosomes", "2", "3")},
      {"ChromosomeLengthMorgansMaCS", {{"ChromosomeLengthMorgansMaCS", "ChromosomeLengthMorgansMaCS,External,2.5"}},
       but("ChromosomeLengthMorgansMaCS", "2.5", "1")},
      {"ChromosomeLengthMorgansVexmoor",
       {{"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,External,0.5"}},
       but("ChromosomeLengthMorgansVexmoor", "0.5", "1")},
      {"numberofhaplotypes", {{"numberofhaplotypes", "numberofhaplotypes,100"}}, but("numberofhaplotypes", "100", "80")},
      {"PopulationHistoryMaCS", {{"PopulationHistoryMaCS", "PopulationHistoryMaCS,InternalCattle"}},
       but("PopulationHistoryMaCS", "internalcattle", "internaltest")},
      {"recombinationhotspotsonoff", {{"recombinationhotspotsonoff", "recombinationhotspotsonoff,On"}},
       but("recombinationhotspotsonoff", "On", "Off"), regions},
      {"ChromosomeLengthBasesMaCS", {{"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,External,200000000"}},
       but("ChromosomeLengthBasesMaCS", "200000000", "100000000")},
      // The built-in history's rate: its factor of 2.5 over 1e8 bases, in single precision.
      {"MutationRateMaCS", {{"MutationRateMaCS", "MutationRateMaCS,External,1e-8"}},
       but("MutationRateMaCS", "1e-08", "2.5000000292152436e-08")},
      {"EffectivePopulationSizeBaseMaCs",
       {{"EffectivePopulationSizeBaseMaCs", "EffectivePopulationSizeBaseMaCs,External,250"}},
       but("EffectivePopulationSizeBaseMaCs", "250", "100")},
      {"usesnpchiponoff", {{"usesnpchiponoff", "usesnpchiponoff,Off"}}, but("usesnpchiponoff", "Off", "On")},
      {"NumberOfSnpChips",
       {{"NumberOfSnpChips", "NumberOfSnpChips,1"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,40"}},
       but("NumberOfSnpChips", "1", "2")},
      {"nSnpPerChipPerChromosme", {{"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,40,30"}},
       but("nSnpPerChipPerChromosme", "40,30", "40,20")},
      {"minmaxallelefreqforsnp", {{"minmaxallelefreqforsnp", "minmaxallelefreqforsnp,0.05,0.45"}},
       but("minmaxallelefreqforsnp", "0.05,0.45", "0.05,0.5")},
      {"snpchipincludesqtnyesnorandom", {{"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,Random"}},
       but("snpchipincludesqtnyesnorandom", "random", "no")},
      // Chips that are not nested may only hold QTN at random.
      {"snpchipsarenestedyesno",
       {{"snpchipsarenestedyesno", "snpchipsarenestedyesno,No"},
        {"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,Random"}},
       but("snpchipsarenestedyesno", "no", "yes")},
      {"numberofqtnperchromosomenormaldist",
       {{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist,30"}},
       but("numberofqtnperchromosomenormaldist", "30", "20")},
      {"numberofqtnperchromosomegammadist",
       {{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,5"}},
       but("numberofqtnperchromosomegammadist", "5", "10")},
      {"numberofmutationsperchr", {{"numberofmutationsperchr", "numberofmutationsperchr,2"}},
       but("numberofmutationsperchr", "2", "3")},
      {"mutationalvarianceproportion", {{"mutationalvarianceproportion", "mutationalvarianceproportion,0.2"}},
       but("mutationalvarianceproportion", "0.2", "0.1")},
      {"minmaxallelefreqformodel2and4", {{"minmaxallelefreqformodel2and4", "minmaxallelefreqformodel2and4,0.01,0.2"}},
       but("minmaxallelefreqformodel2and4", "0.01,0.2", "0.01,0.1")},
      {"shapeandscaleofgammadistformodel3and4",
       {{"shapeandscaleofgammadistformodel3and4", "shapeandscaleofgammadistformodel3and4,0.4,2"}},
       but("shapeandscaleofgammadistformodel3and4", "0.4,2", "0.4,1.66")},
      {"includedominanceeffectsonoff", {{"includedominanceeffectsonoff", "includedominanceeffectsonoff,Off"}},
       but("includedominanceeffectsonoff", "Off", "On")},
      {"DominanceDegreeMeanAndVariance",
       {{"DominanceDegreeMeanAndVariance", "DominanceDegreeMeanAndVariance,0.25,0.1"}},
       but("DominanceDegreeMeanAndVariance", "0.25,0.1", "0.2,0.1")},
      {"QtnClustersOnOff", {{"QtnClustersOnOff", "QtnClustersOnOff,On"}}, but("QtnClustersOnOff", "On", "Off")},
      {"GeneDriveOnOff", {{"GeneDriveOnOff", "GeneDriveOnOff,On"}}, but("GeneDriveOnOff", "On", "Off")},
      {"NumberOfTraits", with_one_trait(), but("NumberOfTraits", "1", "2")},
      {"TraitHeritability", {{"TraitHeritability", "TraitHeritability,0.6,0.2"}},
       but("TraitHeritability", "0.6,0.2", "0.3,0.2")},
      {"TraitGeneticVariance", {{"TraitGeneticVariance", "TraitGeneticVariance,1.0,2.0"}},
       but("TraitGeneticVariance", "1,2", "1,1")},
      // The first rows as their lower triangle, so that one edit changes the second row alone.
      {"GeneticCorrelationMatrix", {{"1.0", "1.0"}, {"0.5", "0.4,1.0"}},
       but("GeneticCorrelationMatrix", "1,0.4,0.4,1", "1,0.5,0.5,1")},
      {"ResidualCorrelationMatrix", {{"1.0", "1.0"}, {"0.2", "-0.3,1.0"}},
       but("ResidualCorrelationMatrix", "1,-0.3,-0.3,1", "1,0.2,0.2,1")},
      {"GenomeCompressionOnOff", {{"GenomeCompressionOnOff", "GenomeCompressionOnOff,Off"}},
       but("GenomeCompressionOnOff", "Off", "On")},
      {"GenomeCompression", {{"GenomeCompression", "GenomeCompression,80"}}, but("GenomeCompression", "80", "90")},
  };
  const Change plants[] = {
      {"PlantBreedingOnOff",
       {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,On"}, {"PlantBreedingOnOff", "PlantBreedingOnOff,Off"}},
       but("PlantBreedingOnOff", "Off", "On")},
      {"performmatingsconsideringthegenderyesno",
       {{"performmatingsconsideringthegenderyesno", "performmatingsconsideringthegenderyesno,No"},
        {"NumberOfParentsRegardlessTheGenderInEachGen", "NumberOfParentsRegardlessTheGenderInEachGen,Constant,18"}},
       but("performmatingsconsideringthegenderyesno", "no", "yes")},
      {"NumberOfMaleParentsInEachGeneration",
       {{"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Variable,8,6,6"}},
       "NumberOfMaleParentsInEachGeneration is 8 for the parents taken from generation 1, but the run being continued "
       "used 6"},
      {"NumberOfFemaleParentsInEachGeneration",
       {{"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Variable,10,12,12"}},
       "NumberOfFemaleParentsInEachGeneration is 10 for the parents taken from generation 1, but the run being "
       "continued used 12"},
      {"NumberOfParentsRegardlessTheGenderInEachGen",
       {{"NumberOfParentsRegardlessTheGenderInEachGen", "NumberOfParentsRegardlessTheGenderInEachGen,Variable,4,0,0"}},
       "NumberOfParentsRegardlessTheGenderInEachGen is 4 for the parents taken from generation 1, but the run being "
       "continued used 0"},
      {"NumberOfSelfedParentsInEachGeneration",
       {{"NumberOfSelfedParentsInEachGeneration", "NumberOfSelfedParentsInEachGeneration,Variable,2,0,0"}},
       "NumberOfSelfedParentsInEachGeneration is 2 for the parents taken from generation 1, but the run being "
       "continued used 0"},
      {"RecombinationOnOff", {{"RecombinationOnOff", "RecombinationOnOff,Off"}}, but("RecombinationOnOff", "Off", "On")},
      {"HeritabilityOfRecombination", {{"HeritabilityOfRecombination", "HeritabilityOfRecombination,0.15"}},
       but("HeritabilityOfRecombination", "0.15", "0.1")},
      {"NumberOfQtnPerChromForRecombination",
       {{"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination,3"}},
       but("NumberOfQtnPerChromForRecombination", "3", "2")},
      {"DistributionOfQtnForRecombination",
       {{"DistributionOfQtnForRecombination", "DistributionOfQtnForRecombination,Normal"}},
       but("DistributionOfQtnForRecombination", "normal", "gamma")},
      {"ShapeAndScaleOfGammaDist", {{"ShapeAndScaleOfGammaDist", "ShapeAndScaleOfGammaDist,0.5,1.66"}},
       but("ShapeAndScaleOfGammaDist", "0.5,1.66", "0.4,1.66")},
      {"CreateDoubledHaploidsInTheseGenerations",
       {{"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,3"}},
       "CreateDoubledHaploidsInTheseGenerations makes doubled haploids of generations none of generations 1 to 2, but "
       "the run being continued made them of 2"},
  };

  std::set<std::string> tried;
  const auto run_case = [&](const TempDir& first, const Edits& base, const Change& c) {
    SCOPED_TRACE(c.key);
    tried.insert(c.key);
    const TempDir dir("settings_case"), logs("settings_case_logs");
    continuation(first, dir.path(), base, c.edits);
    for (const auto& [name, text] : c.inputs) write_text(dir.path() / name, text);
    const auto before = files_under(dir.path());
    const auto ran = run_program("vexmoor", dir.path(), logs.path());
    EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << c.said << "\n" << describe(ran);
    expect_same_files(files_under(dir.path()), before);
  };
  for (const Change& c : animals) run_case(*animals_, kAnimals, c);
  for (const Change& c : plants) run_case(*plants_, kPlants, c);

  // Every setting either record holds is changed above.
  std::set<std::string> recorded = recorded_keys(*animals_);
  recorded.merge(recorded_keys(*plants_));
  EXPECT_EQ(tried, recorded);
}

// The same settings continue the run; so do sizes changed for the window's own generations, which
// the record then gives. Only then does the record change, and it is rewritten whole.
TEST_F(ContinuedSettings, AContinuationWithTheEarlierSettingsRuns) {
  const TempDir same("settings_same"), later("settings_later"), logs("settings_logs");
  continuation(*animals_, same.path(), kAnimals, {});
  auto ran = run_program("vexmoor", same.path(), logs.path());
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  EXPECT_EQ(ran.out.find("SettingsUsed"), std::string::npos) << ran.out;
  EXPECT_EQ(bytes(same.path() / kRecord), bytes(animals_->path() / kRecord));

  continuation(*animals_, later.path(), kAnimals,
               {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Variable,40,40,44,40"},
                {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Variable,5,4,5"}});
  ran = run_program("vexmoor", later.path(), logs.path());
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  const auto record = lines(later.path() / kRecord);
  EXPECT_NE(std::find(record.begin(), record.end(), "NumberOfIndividualsInEachGeneration,40,40,44,40"), record.end());
  EXPECT_NE(std::find(record.begin(), record.end(), "NumberOfSiresInEachGeneration,5,4,5"), record.end());
  EXPECT_EQ(record.size(), lines(animals_->path() / kRecord).size());
}

// A continued window that rewrote the record for its own generations' sizes and then fails (here on
// a genome file of its parents that is gone) leaves the earlier record, as every file, as it was.
TEST_F(ContinuedSettings, AFailedContinuationPutsTheEarlierRecordBack) {
  const TempDir dir("settings_failed"), logs("settings_failed_logs");
  continuation(*animals_, dir.path(), kAnimals,
               {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Variable,40,40,44,40"}});
  fs::remove(dir.path() / "Chromosomes/Chromosome2/GenomeGeneration2.txt");
  relist(dir.path());
  // The seed files aside: the run fails after it has drawn from the seed.
  const auto before = data_under(dir.path());
  const auto ran = run_program("vexmoor", dir.path(), logs.path());
  EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
  EXPECT_NE(ran.err.find("Chromosomes/Chromosome2/GenomeGeneration2.txt"), std::string::npos) << describe(ran);
  EXPECT_EQ(bytes(dir.path() / kRecord), bytes(animals_->path() / kRecord));
  expect_same_files(data_under(dir.path()), before);
}

// The record of a first window, read back: each value as the settings give it, the "Internal"
// ones as the built-in history settles them.
TEST_F(ContinuedSettings, TheRecordGivesTheValuesTheRunUsed) {
  std::map<std::string, std::string> values;
  for (const auto& line : lines(animals_->path() / kRecord)) {
    const auto comma = line.find(',');
    values[line.substr(0, comma)] = comma == std::string::npos ? "" : line.substr(comma + 1);
  }
  const std::map<std::string, std::string> expected = {
      {"NumberOfIndividualsInEachGeneration", "40,40,40,40"},
      {"NumberOfSiresInEachGeneration", "5,5,5"},
      {"ChromosomeLengthMorgansMaCS", "1"},
      {"ChromosomeLengthBasesMaCS", "100000000"},
      {"EffectivePopulationSizeBaseMaCs", "100"},
      {"nSnpPerChipPerChromosme", "40,20"},
      {"TraitHeritability", "0.3,0.2"},
      {"GeneticCorrelationMatrix", "1,0.5,0.5,1"},
      {"GenomeCompression", "90"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(values[key], value) << key;
  // The rate reads back to the single-precision quotient of the history's factor and length.
  EXPECT_EQ(std::stod(values["MutationRateMaCS"]), static_cast<double>(2.5f * (1.0f / 1e8f)));
}

// The record with the line of `key` replaced by `line` (or removed, for an empty `line`).
std::string with_record_line(const std::string& record, const std::string& key, const std::string& line) {
  std::string out;
  std::size_t at = 0;
  while (at < record.size()) {
    const std::size_t end = record.find('\n', at) + 1;
    const std::string old = record.substr(at, end - at);
    if (old.starts_with(key + ",") || old == key + "\n") {
      if (!line.empty()) out += line + "\n";
    } else {
      out += old;
    }
    at = end;
  }
  return out;
}

// The number of the record's line that gives `key`.
std::int64_t line_of_key(const std::string& record, const std::string& key) {
  std::int64_t n = 1;
  for (std::size_t at = 0; at < record.size(); at = record.find('\n', at) + 1, ++n)
    if (record.compare(at, key.size() + 1, key + ",") == 0) return n;
  ADD_FAILURE() << key << " is not in the record";
  return 0;
}

// A record that cannot be read whole stops the continued window naming the record and the line,
// before the seed and before any file changes, though the window's settings are the earlier
// run's: what the earlier generations were made with is not known. A record that held a key twice
// let a changed heritability through; one emptied, cut, filled with random bytes or missing a line
// was taken for no record, and the window ran with a NOTE and rewrote it with its own values.
TEST_F(ContinuedSettings, ARecordThatCannotBeReadWholeStopsTheWindowNamingTheLine) {
  const std::string record = bytes(animals_->path() / kRecord);
  ASSERT_EQ(record.back(), '\n');
  const auto lines_in = [](const std::string& text) {
    return static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
  };
  const std::int64_t heritability = line_of_key(record, "TraitHeritability");
  struct Damage {
    std::string what, text;
    std::int64_t line;  // 0: the line is not known beforehand (random bytes)
    std::string said;
  };
  std::vector<Damage> damages = {
      {"emptied", "", 1, "the file is empty"},
      {"a key twice", record + "TraitHeritability,0.3,0.25\n", lines_in(record) + 1,
       "TraitHeritability is given a second time (first on line " + std::to_string(heritability) + ")"},
      {"a line without a comma", with_record_line(record, "NumberOfTraits", "NumberOfTraits 2"),
       line_of_key(record, "NumberOfTraits"), "\"NumberOfTraits 2\" is not a setting of the record and its values"},
      {"a NUL byte", with_record_line(record, "TraitHeritability", "TraitHeritability,0.3\0,0.2"s), heritability,
       "the byte 0x00 at byte 22 of the line is not text"},
      {"a trailing comma", with_record_line(record, "TraitHeritability", "TraitHeritability,0.3,0.2,"), heritability,
       "value 3 of TraitHeritability is empty: \"TraitHeritability,0.3,0.2,\""},
      {"the first line removed", with_record_line(record, "Pedigreestatus", ""), 1,
       "no line for Pedigreestatus comes before this line of NumberGenerationsBurnIn"},
      {"a line removed", with_record_line(record, "TraitHeritability", ""), heritability,
       "no line for TraitHeritability comes before this line of TraitGeneticVariance"},
      {"the last line removed", with_record_line(record, "GenomeCompression", ""), lines_in(record),
       "the file ends without a line for GenomeCompression"},
      {"a line of a run with other settings", record + "ShapeAndScaleOfGammaDist,0.4,1.66\n", lines_in(record) + 1,
       "ShapeAndScaleOfGammaDist is recorded, but a run with the settings the record gives records no "
       "ShapeAndScaleOfGammaDist"},
  };
  // Cut inside a line: the last line read has no end of line.
  for (std::size_t cut : {std::size_t{1}, std::size_t{100}, std::size_t{600}, record.size() - 1}) {
    if (record[cut - 1] == '\n') --cut;
    const std::string text = record.substr(0, cut);
    const std::string last = text.substr(text.rfind('\n') + 1);
    damages.push_back({"cut to " + std::to_string(cut) + " bytes", text, lines_in(text) + 1,
                       "\"" + last + "\" has no end of line: the file was cut short"});
  }
  std::mt19937 random(4711);
  for (int k = 0; k < 3; ++k) {
    std::string text(900, ' ');
    for (char& c : text) c = static_cast<char>(random() & 0xFF);
    damages.push_back({"random bytes " + std::to_string(k), text, 0, ""});
  }

  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const TempDir dir("settings_damaged"), logs("settings_damaged_logs");
    continuation(*animals_, dir.path(), kAnimals, {});
    write_text(dir.path() / kRecord, d.text);
    relist(dir.path());
    const auto before = files_under(dir.path());
    const auto ran = run_program("vexmoor", dir.path(), logs.path());
    EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
    const std::string where =
        "ERROR: SimulatedData/SettingsUsed.txt, line " + (d.line ? std::to_string(d.line) + ": " + d.said : "");
    EXPECT_NE(ran.err.find(where), std::string::npos) << where << "\n" << describe(ran);
    EXPECT_NE(ran.err.find("cannot be read whole"), std::string::npos) << describe(ran);
    expect_same_files(files_under(dir.path()), before);
  }

  // As the window: a changed heritability over a cut record stops on the record.
  const TempDir dir("settings_cut_changed"), logs("settings_cut_changed_logs");
  continuation(*animals_, dir.path(), kAnimals, {{"TraitHeritability", "TraitHeritability,0.6,0.2"}});
  write_text(dir.path() / kRecord, record.substr(0, 600));
  relist(dir.path());
  expect_stop_leaving_folder(dir.path(), logs.path(), "ERROR: SimulatedData/SettingsUsed.txt, line ", true);

  // As the window: a changed heritability over a record that is a link to nothing stops on
  // the link, which was once taken for no record, the window going on with a NOTE.
  const TempDir linked("settings_linked"), linked_logs("settings_linked_logs");
  continuation(*animals_, linked.path(), kAnimals, {{"TraitHeritability", "TraitHeritability,0.6,0.2"}});
  fs::remove(linked.path() / kRecord);
  fs::create_symlink("Gone.txt", linked.path() / kRecord);
  relist(linked.path());
  expect_stop_leaving_folder(linked.path(), linked_logs.path(),
                             "ERROR: cannot read SimulatedData/SettingsUsed.txt: it is a symbolic link (to 'Gone.txt')",
                             true);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(linked.path() / kRecord)));
}

// A setting written another way in the window's settings (other digits of the same number, a
// word in another letter case, the history's table value of a rate the run worked out in single
// precision) continues the run, and leaves the record as it was.
TEST_F(ContinuedSettings, TheSameValueWrittenAnotherWayInTheSettingsContinues) {
  const Edits cases[] = {
      {{"MutationRateMaCS", "MutationRateMaCS,External,2.5e-8"}},
      {{"MutationRateMaCS", "MutationRateMaCS,External,0.000000025"}},
      {{"ChromosomeLengthMorgansMaCS", "ChromosomeLengthMorgansMaCS,External,1.0"}},
      {{"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,External,100000000"}},
      {{"TraitHeritability", "TraitHeritability,0.30,2e-1"}},
      {{"TraitHeritability", "TraitHeritability,3e-1,.2"}},
      {{"mutationalvarianceproportion", "mutationalvarianceproportion,1e-1"}},
      {{"minmaxallelefreqforsnp", "minmaxallelefreqforsnp,5e-2,0.50"}},
      {{"GenomeCompression", "GenomeCompression,90.0"}},
      {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,ON"}},
      {{"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,NO"}},
      {{"PopulationHistoryMaCS", "PopulationHistoryMaCS,INTERNALTEST"}},
  };
  for (const Edits& edits : cases) {
    SCOPED_TRACE(edits.front().second);
    const TempDir dir("settings_written"), logs("settings_written_logs");
    continuation(*animals_, dir.path(), kAnimals, edits);
    const auto ran = run_program("vexmoor", dir.path(), logs.path());
    EXPECT_TRUE(ran.result.ok()) << describe(ran);
    EXPECT_EQ(bytes(dir.path() / kRecord), bytes(animals_->path() / kRecord));
  }
}

// A record whose values are written another way is compared by value: the window continues, and
// the record keeps every line as written but the entries of the window's own generations. A value
// that differs still stops.
TEST_F(ContinuedSettings, TheRecordIsComparedByValueAndKeepsItsLinesAsWritten) {
  std::string record = bytes(animals_->path() / kRecord);
  for (const auto& [key, line] : std::vector<std::pair<std::string, std::string>>{
           {"Pedigreestatus", "Pedigreestatus,Internal"},
           {"NumberOfChromosomes", "NumberOfChromosomes,3.0"},
           {"PopulationHistoryMaCS", "PopulationHistoryMaCS,InternalTest"},
           {"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,1e8"},
           {"MutationRateMaCS", "MutationRateMaCS,2.5e-8"},
           {"usesnpchiponoff", "usesnpchiponoff,ON"},
           {"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,No"},
           {"TraitHeritability", "TraitHeritability,0.30,2e-1"},
           {"GeneticCorrelationMatrix", "GeneticCorrelationMatrix,1.0,.5,5e-1,1"},
           {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,05,5,5"},
       })
    record = with_record_line(record, key, line);

  // The parents of generation 3 are the window's own: their count changes in the record, the
  // count of generation 1's as written.
  const TempDir dir("settings_record_written"), logs("settings_record_written_logs");
  continuation(*animals_, dir.path(), kAnimals,
               {{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Variable,5,4,5"}});
  write_text(dir.path() / kRecord, record);
  relist(dir.path());
  const auto ran = run_program("vexmoor", dir.path(), logs.path());
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  EXPECT_EQ(bytes(dir.path() / kRecord),
            with_record_line(record, "NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,05,4,5"));

  const std::pair<std::string, std::string> differing[] = {
      {"TraitHeritability,0.3000001,0.2", "TraitHeritability is 0.3,0.2, but the run being continued used 0.3000001,0.2"},
      {"MutationRateMaCS,2.6e-8", "MutationRateMaCS is 2.5000000292152436e-08, but the run being continued used 2.6e-8"},
      {"NumberOfChromosomes,3.5", "NumberOfChromosomes is 3, but the run being continued used 3.5"},
      {"usesnpchiponoff,Of", "usesnpchiponoff is On, but the run being continued used Of"},
  };
  for (const auto& [line, said] : differing) {
    SCOPED_TRACE(line);
    const std::string key = line.substr(0, line.find(','));
    const TempDir changed("settings_record_differs"), changed_logs("settings_record_differs_logs");
    continuation(*animals_, changed.path(), kAnimals, {});
    write_text(changed.path() / kRecord, with_record_line(bytes(animals_->path() / kRecord), key, line));
    relist(changed.path());
    expect_stop_leaving_folder(changed.path(), changed_logs.path(),
                               said + " (SimulatedData/SettingsUsed.txt, line " +
                                   std::to_string(line_of_key(bytes(animals_->path() / kRecord), key)) + ")",
                               true);
  }
}

// A data set without the record of its settings (one a merge made; it is listed whole): the
// continued run names the settings it could not compare, goes on with the checks of the data set's own tables, and leaves it without
// a record, whose earlier values it does not know.
TEST_F(ContinuedSettings, ADataSetWithoutTheRecordIsContinuedWithANote) {
  const TempDir dir("settings_old"), logs("settings_old_logs");
  continuation(*animals_, dir.path(), kAnimals, {});
  fs::remove(dir.path() / kRecord);
  relist(dir.path());
  auto ran = run_program("vexmoor", dir.path(), logs.path());
  ASSERT_TRUE(ran.result.ok()) << describe(ran);
  EXPECT_NE(ran.out.find(" NOTE: SimulatedData/SettingsUsed.txt is missing (the data set being continued was made by a "
                         "merge, or before runs recorded their settings), so these settings could not be compared with "
                         "the values the "
                         "run being continued used: Pedigreestatus, NumberGenerationsBurnIn, "),
            std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find(", TraitHeritability, TraitGeneticVariance, "), std::string::npos) << ran.out;
  EXPECT_FALSE(fs::exists(dir.path() / kRecord));

  // The shape checks still stop a changed chip count.
  const TempDir changed("settings_old_changed");
  continuation(*animals_, changed.path(), kAnimals, {{"NumberOfSnpChips", "NumberOfSnpChips,1"},
                                                     {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,40"}});
  fs::remove(changed.path() / kRecord);
  relist(changed.path());
  const auto before = files_under(changed.path());
  ran = run_program("vexmoor", changed.path(), logs.path());
  EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
  EXPECT_NE(ran.err.find("NumberOfSnpChips is 1, but the run being continued has 2 chips"), std::string::npos)
      << describe(ran);
  expect_same_files(files_under(changed.path()), before);
}

}  // namespace
