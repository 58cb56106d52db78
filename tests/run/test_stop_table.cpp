// The simulator's table of stops against its sources and against the runs: every stop code the
// sources raise has its entry with its cause, and every stop that the input causes stops the run
// (its main sequence, called in-process) before the seed, with every file of the folder, an earlier
// run's outputs among them, as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/stop.hpp"
#include "key_bases.hpp"
#include "slip_fixture.hpp"
#include "spec_fixture.hpp"
#include "tests/support/relist.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/run/mainsequence.hpp"
#include "vexmoor/run/readinparameters.hpp"
#include "vexmoor/run/stoptable.hpp"

using namespace vxtest;
using vx::run::StopCause;
using vx::run::StopEntry;

namespace {

// --- The sources ----------------------------------------------------------------------------------

// `text` with its comments, string literals and character literals made blank, so that only code is
// left to look for stop codes in.
std::string code_only(const std::string& text) {
  std::string out = text;
  enum { Code, Line, Block, Str, Chr } at = Code;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (at) {
      case Code:
        if (c == '/' && next == '/') at = Line;
        else if (c == '/' && next == '*') at = Block;
        else if (c == '"') at = Str;
        else if (c == '\'' && !(i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1])) != 0)) at = Chr;
        if (at != Code) out[i] = ' ';
        break;
      case Line:
        if (c == '\n') at = Code;
        else out[i] = ' ';
        break;
      case Block:
        out[i] = ' ';
        if (c == '*' && next == '/') {
          out[i + 1] = ' ';
          ++i;
          at = Code;
        }
        break;
      case Str:
      case Chr:
        out[i] = ' ';
        if (c == '\\') {
          if (i + 1 < out.size()) out[i + 1] = ' ';
          ++i;
        } else if (c == (at == Str ? '"' : '\'')) {
          at = Code;
        }
        break;
    }
  }
  return out;
}

struct Found {
  std::int64_t code;
  std::string where;  // file:line
};

// The stop codes the simulator's sources raise: every number a stop takes as its first argument
// (stop_code, stop_code_exact and every helper whose name holds "stop" and passes its code on, and
// every fault, whose name holds "fault", that carries a code to a stop), and
// every number of the ranges of the numbered stops (100000 .. 199999, and 11000), which the tables
// of checks and faults hold beside their messages. A stop whose code is neither a number nor one of
// the names below that carry a code from a table is reported, so that no way of raising a code
// passes the table by.
std::vector<Found> codes_in_sources(std::vector<std::string>& unread) {
  const std::regex call(R"(\b(\w*(?:stop|[Ff]ault)\w*)\s*(?:\(|\{)\s*([^,(){}]*?)\s*[,)}])");
  const std::regex number(R"((^|[^\w.'])(1[0-9]{5}|11000)(?![\w.']))");
  // The names under which a code passes from its table to the stop: the key's code, a check's row,
  // a fault of the parent counts, of the edit counts or of the training pool, and the helpers'
  // own parameter.
  const std::set<std::string> carried = {"k.code", "row.code", "f->code", "f.code", "code", "fault.code", "*f"};
  const std::set<std::string> not_stops = {"stop_success", "stop_plain", "stops_before_generation"};
  std::vector<Found> found;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(VX_SOURCE_DIR) / "vexmoor")) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    const std::string text = code_only(bytes(e.path()));
    const auto where = [&](std::size_t at) {
      return fs::relative(e.path(), VX_SOURCE_DIR).string() + ":" +
             std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1].str(), arg = (*it)[2].str();
      if (not_stops.contains(name) || arg.empty()) continue;
      if (std::all_of(arg.begin(), arg.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        found.push_back({std::stoll(arg), where(static_cast<std::size_t>(it->position()))});
      else if (!carried.contains(arg) && name.find("stop_code") != std::string::npos)
        unread.push_back(where(static_cast<std::size_t>(it->position())) + ": " + name + "(" + arg + ", ...)");
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
      found.push_back({std::stoll((*it)[2].str()), where(static_cast<std::size_t>(it->position()))});
  }
  return found;
}

TEST(StopTable, EveryStopCodeOfTheSourcesHasAnEntryAndEveryEntryIsRaised) {
  const std::vector<StopEntry> table = vx::run::stop_table();
  std::set<std::int64_t> entered;
  for (const StopEntry& e : table) entered.insert(e.code);
  std::vector<std::string> unread;
  const std::vector<Found> found = codes_in_sources(unread);
  std::set<std::int64_t> raised;
  for (const Found& f : found) {
    raised.insert(f.code);
    EXPECT_TRUE(entered.contains(f.code)) << f.where << " raises stop " << f.code << ", which the table of stops lacks";
  }
  for (const auto& u : unread) ADD_FAILURE() << u << ": a stop whose code the table cannot be checked for";
  // The sources hold the codes of the table's fixed entries; the keys' own come from their table.
  std::set<std::int64_t> keys;
  for (const auto& k : vx::run::spec_keys()) keys.insert(k.code);
  for (const StopEntry& e : table) {
    if (e.code != 0 && !keys.contains(e.code)) {
      EXPECT_TRUE(raised.contains(e.code)) << "the table's stop " << e.code << " (" << e.what << ") is raised nowhere";
    }
    EXPECT_EQ(e.cause == StopCause::Simulation, !e.late.empty()) << e.what << ": only a late stop says why it is late";
  }
  // Each entry is one stop's own.
  std::set<std::string_view> whats;
  for (const StopEntry& e : table) EXPECT_TRUE(whats.insert(e.what).second) << e.what << " has two entries";
  // The scan itself finds what it is meant to find.
  EXPECT_GT(found.size(), 100u);
}

TEST(StopTable, TheScanOfTheSourcesSkipsCommentsAndTexts) {
  EXPECT_EQ(code_only("a // 110001\nb /* 110002 */ c \"110003 \\\" x\" '1' 1'000"),
            "a          \nb              c" + std::string(19, ' ') + "1'000");
}

// --- The runs ------------------------------------------------------------------------------------

// What the main sequence did: the stop it ended with (none when it ended well), its text and what
// it printed.
struct Ended {
  std::optional<vx::StopKind> kind;
  std::int64_t code = 0;
  std::string text, out;
};

// Runs the simulator's main sequence in `dir`, made the working folder meanwhile.
Ended run_in(const fs::path& dir) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  Ended e;
  testing::internal::CaptureStdout();
  try {
    auto run = std::make_unique<vx::core::Run>();
    vx::run::vexmoor(*run);
  } catch (const vx::Stop& s) {
    e.kind = s.kind();
    e.code = s.code();
    e.text = s.text();
  } catch (const std::exception& x) {
    e.text = std::string("an exception: ") + x.what();
  }
  e.out = testing::internal::GetCapturedStdout();
  fs::current_path(old);
  return e;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// A fixture: the settings, the files beside them, and texts the stop must print ("{x}": the number
// of the line of the settings that reads x or gives key x).
struct Fixture {
  std::string spec;
  Files files = {};
  std::vector<std::string> said = {};
};

// `n` lines "k value".
std::string indexed(std::int64_t n, const std::string& value) {
  std::string out;
  for (std::int64_t k = 1; k <= n; ++k) out += std::to_string(k) + " " + value + "\n";
  return out;
}

std::string valid(const std::vector<Edit>& edits) { return edited(kValidSpec, edits); }

std::string two_traits(const std::string& genetic, const std::string& residual) {
  return with_traits(kValidSpec, "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.3\n"
                                 "TraitGeneticVariance,1,1\nGeneticCorrelationMatrix\n" + genetic +
                                     "ResidualCorrelationMatrix\n" + residual);
}

const std::vector<Edit> kGblup = {{"SelectionMethod", "SelectionMethod,Gblup"}};
std::vector<Edit> gblup(std::vector<Edit> more) {
  more.insert(more.begin(), kGblup.begin(), kGblup.end());
  return more;
}
std::vector<Edit> random_pool(const std::string& pool, const std::string& size, std::vector<Edit> more = {}) {
  more.insert(more.end(), {{"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,RandomPhenotypes"},
                           {"FirstAndLastTrainingGenForRandomPhenotypesStrat",
                            "FirstAndLastTrainingGenForRandomPhenotypesStrat," + pool},
                           {"TrainingSetSizeForRandomPhenotypesStrat", "TrainingSetSizeForRandomPhenotypesStrat," + size}});
  return gblup(std::move(more));
}
std::vector<Edit> plants(std::vector<Edit> more) {
  std::vector<Edit> e = {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
                         {"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
                         {"performmatingsconsideringthegenderyesno", "performmatingsconsideringthegenderyesno,Yes"}};
  e.insert(e.end(), more.begin(), more.end());
  return e;
}
std::vector<Edit> hotspots_on() { return {{"recombinationhotspotsonoff", "recombinationhotspotsonoff,On"}}; }
Files regions(const std::string& chromosome1) {
  return {{"RecombinationSpecifications/Chromosome1.txt", chromosome1},
          {"RecombinationSpecifications/Chromosome2.txt", "0 1 1\n"}};
}
std::vector<Edit> window(const std::string& first) {
  return {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
          {"StartStopGeneration", "StartStopGeneration," + first + ",5"}};
}

// A fixture for each stop of the input in the table, by the table's `what`; the keys' own stops
// are made apart.
std::map<std::string, Fixture, std::less<>> fixtures() {
  // External training results for the 2 x 100 loci of the selection chip, on one phenotype.
  std::string ones;
  for (int k = 0; k < 200; ++k) ones += "1\n";
  const Files external = {{"SnpSolutions.txt", indexed(200, "0.001")}, {"FixedSnp.txt", ones},
                          {"AlleleFreqTrain.txt", indexed(200, "0.3")}, {"SelectionPhenTrain.txt", "1 0.5\n"}};
  const std::vector<Edit> editing = {{"GeneEditingOnOff", "GeneEditingOnOff,On"},
                                     {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,1"}};
  const auto edits = [&](std::vector<Edit> more) {
    more.insert(more.begin(), editing.begin(), editing.end());
    return more;
  };
  // Two traits, uncorrelated, in a file with the edits given.
  const auto two_uncorrelated = [](const std::vector<Edit>& e) {
    return with_traits(valid(e), "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.5\n"
                                 "TraitGeneticVariance,1,1\nGeneticCorrelationMatrix\n1\n0,1\n"
                                 "ResidualCorrelationMatrix\n1\n0,1\n");
  };
  const std::string recomb_two_traits = two_uncorrelated({{"RecombinationOnOff", "RecombinationOnOff,On"}});
  const std::string edit_two_traits = two_uncorrelated(edits({{"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,1"}}));
  const std::string external_two_traits =
      two_uncorrelated({{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,Yes"}});
  return {
      {"a line of the settings that gives no key", {valid({{"NumberOfChromosomes", "NumberOfChromosome,2"}})}},
      {"no burn-in and no selection generation",
       {valid({{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,0"},
               {"NumberGenerationsSelection", "NumberGenerationsSelection,0"}})}},
      {"an internal pedigree without a breeding programme", {valid({{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"}})}},
      {"an internal pedigree under both breeding programmes", {valid({{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}})}},
      {"the word of DistributionOfQtnForRecombination", {valid({{"DistributionOfQtnForRecombination", ""}})}},
      {"gene editing with an external pedigree",
       {valid(edits({{"Pedigreestatus", "Pedigreestatus,ped.txt"}, {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"}})),
        {{"ped.txt", "1 0 0\n2 0 0\n"}}}},
      {"gene editing with an imported pedigree",
       {valid(edits({{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
                     {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"}}))}},
      {"an import stage other than 1 or 2",
       {valid({{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
               {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue,3"}})}},
      {"the word of snpchipincludesqtnyesnorandom", {valid({{"snpchipincludesqtnyesnorandom", ""}})}},
      {"chips not nested while the QTN they include are not random",
       {valid({{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,2*100"},
               {"snpchipsarenestedyesno", "snpchipsarenestedyesno,No"}})}},
      {"no QTN of either distribution",
       {valid({{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist,0"},
               {"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,0"}})}},
      {"more gamma QTN than normal ones",
       {valid({{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,20"}})}},
      {"the word of UseExternalSnpSolutionsYesNo", {valid({{"UseExternalSnpSolutionsYesNo", ""}})}},
      {"the words of the QTN model of selection", {valid({{"SelectionBasedOnRestrictedOrUnrestrictedQtn", ""}})}},
      {"phenotypic selection on the recombination trait",
       {valid({{"SelectionMethod", "SelectionMethod,Pheno"}, {"RecombinationOnOff", "RecombinationOnOff,On"}})}},
      {"the word of SelectionMethod", {valid({{"SelectionMethod", ""}})}},
      {"the word of AddQtnToTheSnpChipYesNo", {valid(gblup({{"AddQtnToTheSnpChipYesNo", ""}}))}},
      {"QTN added to a chip that includes them",
       {valid({{"SelectionMethod", "SelectionMethod,PedigreeBlup"}, {"AddQtnToTheSnpChipYesNo", "AddQtnToTheSnpChipYesNo,Yes"},
               {"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,Yes"}})}},
      {"the word of SelectionPhenotypingStrategy", {valid(gblup({{"SelectionPhenotypingStrategy", ""}}))}},
      {"one burn-in generation under a strategy that trains on earlier ones",
       {valid(gblup({{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,1"},
                     {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,PreviousGeneration"}}))}},
      {"AllPhenotypes with selection on the recombination trait",
       {valid(gblup({{"RecombinationOnOff", "RecombinationOnOff,On"}}))}},
      {"AllMales with selection on the recombination trait after one burn-in generation",
       {valid(gblup({{"RecombinationOnOff", "RecombinationOnOff,On"}, {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,1"},
                     {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,AllMales"}}))}},
      {"a RandomPhenotypes pool that ends before it starts", {valid(random_pool("3,1", "10"))}},
      {"a fixed training generation that is no selection generation",
       {valid(gblup({{"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
                     {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration,3"}}))}},
      {"ComputeAverageCoancestryYesNo not given", {valid(gblup({{"ComputeAverageCoancestryYesNo", ""}}))}},
      {"the average coancestry under phenotypic selection",
       {valid({{"SelectionMethod", "SelectionMethod,Pheno"},
               {"ComputeAverageCoancestryYesNo", "ComputeAverageCoancestryYesNo,Yes"}})}},
      {"optimal contributions under phenotypic selection",
       {valid({{"SelectionMethod", "SelectionMethod,Pheno"},
               {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}})}},
      {"optimal contributions with gene editing",
       {valid(gblup({{"OptimalContributionSelectionOnOff", ""},
                     {"Pedigreestatus", "OptimalContributionSelectionOnOff,On", true},
                     {"GeneEditingOnOff", "GeneEditingOnOff,On"},
                     {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
                     {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,1"}}))}},
      {"several traits with selection on the recombination trait", {recomb_two_traits}},
      {"several traits with gene editing", {edit_two_traits}},
      {"several traits with external SNP solutions", {external_two_traits}},
      {"index weights whose absolute values do not sum to 1", {valid({{"IndexWeights", "IndexWeights,0.9"}})}},
      {"pedigree BLUP with fixed training data or external solutions",
       {valid({{"SelectionMethod", "SelectionMethod,PedigreeBlup"},
               {"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"}})}},
      {"pedigree BLUP with selection on the recombination trait",
       {valid({{"SelectionMethod", "SelectionMethod,PedigreeBlup"}, {"RecombinationOnOff", "RecombinationOnOff,On"},
               {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,AllMales"}})}},
      {"the boxes of the settings out of turn", {valid({{"Box 7 - QTN", "Box 8 - QTN"}}), {}, {"line {Box 8 - QTN}"}}},
      {"selection without a burn-in generation", {valid({{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,0"}})}},
      {"a mutational proportion outside 0 .. 1",
       {valid({{"numberofmutationsperchr", "numberofmutationsperchr,10"},
               {"mutationalvarianceproportion", "mutationalvarianceproportion,1.5"}})}},
      {"pedigree BLUP with optimal contributions or the average coancestry",
       {valid({{"SelectionMethod", "SelectionMethod,PedigreeBlup"},
               {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}})}},
      {"a generation of fewer than the two individuals its variances need",
       {valid({{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Variable,20,20,20,20,1"}}),
        {},
        {"VexmoorSpec.txt, line {NumberOfIndividualsInEachGeneration}: NumberOfIndividualsInEachGeneration gives "
         "generation 5 1 individual: give it 2 or more"}}},
      // 3 burn-in generations of 20: a pool of generations 1 to 2 holds 40.
      {"a RandomPhenotypes training set larger than its pool",
       {valid(random_pool("1,2", "41")), {},
        {"VexmoorSpec.txt, line {TrainingSetSizeForRandomPhenotypesStrat}: TrainingSetSizeForRandomPhenotypesStrat asks "
         "for a training set of 41 individuals, but the pool of generations 1 to 2 that "
         "FirstAndLastTrainingGenForRandomPhenotypesStrat (VexmoorSpec.txt, line "
         "{FirstAndLastTrainingGenForRandomPhenotypesStrat}) gives holds 40: give at most 40, or a larger pool"}}},
      // The first selection cycle makes generation 4: it trains on generation 2 at the latest when
      // selecting on recombination, on generation 3 otherwise.
      {"a RandomPhenotypes pool too late for selection on the recombination trait",
       {valid(random_pool("1,3", "10", {{"RecombinationOnOff", "RecombinationOnOff,On"}})), {},
        {"ERROR: The last training generation must be prior or equal to    2",
         "trains on generation 2 at the latest (selecting for recombination): give a last generation of at most 2"}}},
      {"a RandomPhenotypes pool too late for the first selection cycle",
       {valid(random_pool("1,4", "10")), {},
        {"ERROR: The last training generation must be prior or equal to    3", "give a last generation of at most 3"}}},
      {"more selfed plants to edit than a generation picks",
       {valid(edits(plants({{"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,0"},
                            {"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,0"},
                            {"PerformSelfingInAtLeastOneGenerationYesNo", "PerformSelfingInAtLeastOneGenerationYesNo,Yes"},
                            {"NumberOfSelfedParentsInEachGeneration", "NumberOfSelfedParentsInEachGeneration,Constant,5"},
                            {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,6"}})))}},
      {"more individuals to edit than a generation picks",
       {valid(edits({{"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,3"}}))}},
      // The run in the folder made generation 1 of 30 individuals; the settings give it 20.
      {"a continued run that changes the size of a generation it continues",
       {valid(window("3")),
        {{"SimulatedData/NbOfIndivInEachGen.txt", "Generation Individuals Males Females\n1 30 15 15\n2 20 10 10\n"},
         {"Chromosomes/Chromosome2/SegSites.txt", "of the earlier run\n"}},
        {"ERROR: The number of individuals in generation   1", "NumberOfIndividualsInEachGeneration in VexmoorSpec.txt "
         "gives generation 1 20 individuals, but the run in this folder made it of 30"}}},
      {"selfed and crossed plants in one generation",
       {valid(plants({{"PerformSelfingInAtLeastOneGenerationYesNo", "PerformSelfingInAtLeastOneGenerationYesNo,Yes"},
                      {"NumberOfSelfedParentsInEachGeneration", "NumberOfSelfedParentsInEachGeneration,Constant,5"}}))}},
      {"more plants to self than a generation holds",
       {valid(plants({{"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,0"},
                      {"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,0"},
                      {"PerformSelfingInAtLeastOneGenerationYesNo", "PerformSelfingInAtLeastOneGenerationYesNo,Yes"},
                      {"NumberOfSelfedParentsInEachGeneration", "NumberOfSelfedParentsInEachGeneration,Constant,21"}}))}},
      {"no parents where a generation needs them",
       {valid(plants({{"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,0"}}))}},
      {"more male plants than a generation holds males",
       {valid(plants({{"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,11"}}))}},
      {"more female plants than a generation holds females",
       {valid(plants({{"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,11"}}))}},
      {"plants crossed regardless of gender: more than a generation holds, or fewer than two",
       {valid(plants({{"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,0"},
                      {"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,0"},
                      {"NumberOfParentsRegardlessTheGenderInEachGen", "NumberOfParentsRegardlessTheGenderInEachGen,Constant,21"}}))}},
      {"no sires or no dams", {valid({{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,0"}})}},
      {"more sires than a generation holds males",
       {valid({{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,11"}})}},
      {"more dams than a generation holds females",
       {valid({{"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,11"}})}},
      {"a population history without past sizes",
       {valid({{"PopulationHistoryMaCS", "PopulationHistoryMaCS,InternalPig"}}), {},
        {"TODO: need to find Ne values in the past for pig!!!"}}},
      {"training ids that TrainIndiv.txt does not give",
       {valid(gblup({{"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,SpecifiedIndiv"}})),
        {{"TrainIndiv.txt", ""}}}},
      {"hot spots that the coalescent simulation cannot take",
       {valid(hotspots_on()), regions("0.0 0.4 0.5\n0.0 0.6 0.5\n"),
        {"File: ./RecombinationSpecifications/Chromosome1.txt, line 2: the region 0 .. 0.6 must start and stop after "
         "the region of line 1, 0 .. 0.4"}}},
      {"recombination regions out of order or outside the chromosome",
       {valid(hotspots_on()), regions("0 0.5 1\n0.5 1.5 1\n"),
        {"a recombination region needs 0 <= start < stop <= 1", "File: ./RecombinationSpecifications/Chromosome1.txt, line 2"}}},
      // The regions of the report: the second overlaps the first.
      {"recombination regions that overlap, or whose shares sum to 0",
       {valid(hotspots_on()), regions("0.0 0.45 0.1\n0.4 0.5 0.6\n0.5 1.0 0.3\n"),
        {"ERROR: the region 0.4 .. 0.5 overlaps the region 0 .. 0.45 of line 1",
         "File: ./RecombinationSpecifications/Chromosome1.txt, line 2"}}},
      {"external training results on fewer than two phenotypes",
       {valid(gblup({{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,Yes"}})), external,
        {"./SelectionPhenTrain.txt holds fewer than two training phenotypes"}}},
      {"a gamma shape that is not above 0, or is 1",
       {valid({{"shapeandscaleofgammadistformodel3and4", "shapeandscaleofgammadistformodel3and4,1.0,1.66"}})}},
      {"a gamma shape too small for the gamma deviate",
       {valid({{"shapeandscaleofgammadistformodel3and4", "shapeandscaleofgammadistformodel3and4,1e-17,1.66"}})}},
      {"correlations without a factor, or variances whose products leave the 64-bit reals",
       {two_traits("1\n1,1\n", "1\n0,1\n"), {}, {"Genetic correlation matrix specified is not positive definite"}}},
      {"a genetic variance beyond the variance tables",
       {valid({{"TraitGeneticVariance", "TraitGeneticVariance,1e30"}}), {}, {"the variance tables hold variances below 1e+07"}}},
      {"a heritability whose residual variance is beyond the variance tables",
       {valid({{"TraitGeneticVariance", "TraitGeneticVariance,5e6"}, {"TraitHeritability", "TraitHeritability,0.2"}})}},
      // The shape of the report: G = k (k + 1) scale^2 = 1e4 x 10001 x 1.66^2 = 275587556 times the
      // genetic variance of 1, times (1 - 0.3) / 0.3 for the residual, over 2.
      {"gamma effects beyond the effect or the variance tables",
       {valid({{"shapeandscaleofgammadistformodel3and4", "shapeandscaleofgammadistformodel3and4,1e4,1.66"}}), {},
        {"the variances of the QTN models reach some", "= 321518815.3333334 (G = 275587556,",
         "VexmoorSpec.txt, line {shapeandscaleofgammadistformodel3and4} gives shapeandscaleofgammadistformodel3and4"}}},
      {"dominance beyond the effect or the variance tables",
       {valid({{"includedominanceeffectsonoff", "includedominanceeffectsonoff,On"},
               {"DominanceDegreeMeanAndVariance", "DominanceDegreeMeanAndVariance,1e7,0.1"}}),
        {},
        {"give degrees of dominance up to |mean| + 9.2 sd",
         "VexmoorSpec.txt, line {DominanceDegreeMeanAndVariance} gives DominanceDegreeMeanAndVariance"}}},
      {"the recombination trait's gamma effects beyond its tables",
       {valid({{"RecombinationOnOff", "RecombinationOnOff,On"},
               {"DistributionOfQtnForRecombination", "DistributionOfQtnForRecombination,Gamma"},
               {"ShapeAndScaleOfGammaDist", "ShapeAndScaleOfGammaDist,1e4,1.0"}})}},
  };
}

// The folder of a fixture: the settings, a seed and an earlier run's seed, outputs of an earlier run
// in each of the run's folders, and the fixture's files.
void lay_out(const fs::path& dir, const Fixture& f) {
  const Files earlier = {{"Seed.txt", "-4321\n"},
                         {"SeedOld.txt", "-99\n"},
                         {"SimulatedData/Pedigree.txt", "of the earlier run\n"},
                         {"Chromosomes/Chromosome1/SegSites.txt", "of the earlier run\n"},
                         {"Selection/SelectionFolder1/EbvTrait1.txt", "of the earlier run\n"}};
  write_text(dir / "VexmoorSpec.txt", f.spec);
  for (const auto& [name, text] : earlier) {
    fs::create_directories((dir / name).parent_path());
    write_text(dir / name, text);
  }
  for (const auto& [name, text] : f.files) {
    fs::create_directories((dir / name).parent_path());
    write_text(dir / name, text);
  }
  // Listed as a run that ended well lists its files, for a fixture of a continued run.
  relist(dir);
}


// Runs a fixture of the stop `entry` and checks that it stops with the entry's code before the seed,
// printing what the fixture says, every file as it was.
void expect_stop_before_seed(const StopEntry& entry, const Fixture& f) {
  SCOPED_TRACE(std::string(entry.what));
  const TempDir dir("stop");
  lay_out(dir.path(), f);
  const auto before = files_under(dir.path());
  const Ended e = run_in(dir.path());
  ASSERT_TRUE(e.kind.has_value()) << "the run did not stop: " << e.text << e.out;
  if (entry.code == 0) {
    EXPECT_EQ(*e.kind, vx::StopKind::Plain) << e.text;
  } else {
    EXPECT_EQ(*e.kind, vx::StopKind::Code) << e.text;
    EXPECT_EQ(e.code, entry.code) << e.text;
  }
  for (const auto& said : f.said) {
    const std::string want = with_lines(f.spec, said);
    EXPECT_NE(e.text.find(want), std::string::npos) << want << "\n" << e.text;
  }
  const auto after = files_under(dir.path());
  for (const auto& [name, text] : before) {
    const auto it = after.find(name);
    EXPECT_TRUE(it != after.end() && it->second == text) << name << " changed or went: " << e.text;
  }
  for (const auto& [name, text] : after) EXPECT_TRUE(before.contains(name)) << name << " was made: " << e.text;
}

// Every stop of the input: the fixed entries with the fixtures above, each key's with its line given
// twice in a file whose settings read the key.
TEST(StopTable, EveryStopOfTheInputComesBeforeTheSeedWithTheFolderUnchanged) {
  const auto fixed = fixtures();
  std::set<std::string_view> keys;
  for (const auto& k : vx::run::spec_keys()) keys.insert(k.name);
  std::set<std::string, std::less<>> used;
  int tried = 0;
  for (const StopEntry& entry : vx::run::stop_table()) {
    if (entry.cause != StopCause::Input) continue;
    if (const auto it = fixed.find(entry.what); it != fixed.end()) {
      expect_stop_before_seed(entry, it->second);
      used.insert(it->first);
    } else if (keys.contains(entry.what)) {
      const std::string key(entry.what);
      const std::string base = spec_reading(key);
      ASSERT_FALSE(base.empty()) << key;
      std::string twice;
      for (const auto& l : key_lines(base))
        if (l.key == key) twice = replace_line(base, l.no, l.text + "\n" + l.text);
      expect_stop_before_seed(entry, {twice, {}, {"given on line"}});
    } else {
      ADD_FAILURE() << "the stop of the input '" << entry.what << "' has no fixture";
    }
    ++tried;
  }
  for (const auto& [what, f] : fixed) EXPECT_TRUE(used.contains(what)) << what << ": a fixture of no entry";
  EXPECT_GT(tried, 150);
}

// The inputs of the report that ran on past the seed, each with what it now stops with, before the
// seed: population-history options one value short, that cannot be translated, out of their range
// or too many for a command line, and a mutation rate of -0.
TEST(StopTable, TheReportedInputsStopBeforeTheSeed) {
  const std::string history = valid({{"PopulationHistoryMaCS", "PopulationHistoryMaCS,History.txt"},
                                     {"ChromosomeLengthMorgansMaCS", "ChromosomeLengthMorgansMaCS,External,1.0"},
                                     {"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,External,1000000"},
                                     {"MutationRateMaCS", "MutationRateMaCS,External,2.5e-8"},
                                     {"EffectivePopulationSizeBaseMaCs", "EffectivePopulationSizeBaseMaCs,External,100"}});
  const std::string at = "ERROR: History.txt, line 1 (the population history that PopulationHistoryMaCS in VexmoorSpec.txt names): ";
  std::string many;
  for (int k = 0; k < 100000; ++k) many += "-eN 0.1 2 ";
  const struct {
    std::string name, spec, options;
    vx::StopKind kind;
    std::int64_t code;
    std::string said;
  } cases[] = {
      {"an option a value short", history, "-eN 0.01", vx::StopKind::Error, 0,
       at + "option -eN, word 1: takes 2 values, found 1"},
      {"genealogies", history, "-eN 0.01 2 -T", vx::StopKind::Error, 0,
       at + "option -T, word 4: printing genealogies cannot be translated"},
      {"a window without its value", history, "-h", vx::StopKind::Error, 0, at + "option -h, word 1: takes 1 value, found 0"},
      {"a time before the present", history, "-eN -1 2.0", vx::StopKind::Error, 0,
       at + "option -eN, word 1: the time (in 4·N0 generations) -1 lies outside 0 .. 1000000"},
      {"a size that would never end", history, "-eN 0.05 1e300", vx::StopKind::Error, 0,
       at + "option -eN, word 1: the size (relative to N0) 1e+300 lies outside 0.0001 .. 10000"},
      {"a migration rate that would never end", history, "-I 2 100 100 -eM 0.1 1e300", vx::StopKind::Error, 0,
       at + "option -eM, word 5: the migration rate (4·N0·m) 1e+300 lies outside 0 .. 10000"},
      {"a rate the run gives itself", history, "-eN 0.1 2 -t 0.5", vx::StopKind::Error, 0,
       at + "option -t, word 4: the run gives the scaled mutation rate itself"},
      {"a value before any option", history, "5 -eN 0.1 2", vx::StopKind::Error, 0,
       at + "word 1: '5' follows the start of the line but belongs to no option"},
      {"100,000 options", history, many, vx::StopKind::Error, 0,
       "characters, above the 100000 it may take with the history's options; give a history of fewer options"},
      {"a mutation rate of -0", valid({{"MutationRateMaCS", "MutationRateMaCS,External,-0"}}), "", vx::StopKind::Code, 58,
       "VexmoorSpec.txt, line 38: a mutation rate of -0 leaves the founders without a segregating site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir("reported");
    Fixture f{c.spec, {{"History.txt", c.options + "\n"}}};
    lay_out(dir.path(), f);
    const auto before = files_under(dir.path());
    const Ended e = run_in(dir.path());
    ASSERT_TRUE(e.kind.has_value()) << e.text << e.out;
    EXPECT_EQ(*e.kind, c.kind) << e.text;
    EXPECT_EQ(e.code, c.code) << e.text;
    EXPECT_NE(e.text.find(c.said), std::string::npos) << c.said << "\n" << e.text;
    EXPECT_TRUE(files_under(dir.path()) == before) << "a file changed";
  }
}

}  // namespace
