// Slips that the settings and the files they name decide, made in the folder of a finished run:
// each stops the built program with a message naming what to change, before the seed files, the
// earlier run's outputs or anything outside the folder change.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "finished_run.hpp"
#include "tests/faults/runs.hpp"

using namespace vxtest;

namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;

// The plant settings of the basic example: crossed by male and female parents.
Edits plants(Edits more) {
  // These lines turn the animal example into a plant one with 5 male and 20 female parents. Both
  // counts fit a generation of 40, which holds 20 of each gender, so a plant case stops on what
  // its own edits bring. A case of selfed plants has to set both back to 0, or it meets the
  // conflict between selfed and crossed parents first, as the last case of the table does on
  // purpose.
  Edits e{{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
          {"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
          {"performmatingsconsideringthegenderyesno", "performmatingsconsideringthegenderyesno,Yes"},
          {"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,5"},
          {"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,20"}};
  // The case's edits go last, so a key may stand in the list twice: a case with 21 male parents
  // gives NumberOfMaleParentsInEachGeneration with 5 first and with 21 after it. The expected
  // messages name 21, so these cases need the later entry to win.
  e.insert(e.end(), more.begin(), more.end());
  return e;
}

struct Case {
  std::string name;
  // Pairs of a key and the whole line that takes its place, so the second text repeats the key
  // before its first comma.
  Edits edits;
  // Pieces of the expected message, not the whole of it: some cases quote a full sentence with its
  // numbers, others only the part that tells them apart.
  std::vector<std::string> said;
};

// Every parent count above the males, females or individuals its generation will hold, and 0;
// genders are half of each generation, the odd one female.
TEST(EarlyStops, ParentCountsStopBeforeTheSeedNamingTheKeyAndTheGeneration) {
  const FinishedRun run;
  // With 40 individuals a generation holds 20 males and 20 females, so 21 is the smallest count
  // that must stop. With 41 the odd one is female: 21 dams then fit and 21 sires do not, which is
  // why that case sets both and expects the sires to be named. In the Variable list 5,5,21 the
  // first two generations pass, so generation 3 has to be the one reported. Counts without gender
  // are held against all 40, hence 41.
  const Case cases[] = {
      {"sires above the males",
       {{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,21"}},
       {"ERROR: Not enough sires for generation    1",
        "NumberOfSiresInEachGeneration gives 21 sires for generation 1, but generation 1 of 40 individuals holds 20 "
        "males (half of it, the odd one female): give at most 20"}},
      {"sires of generation 3 only",
       {{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Variable,5,5,21"}},
       {"ERROR: Not enough sires for generation    3", "gives 21 sires for generation 3"}},
      {"dams above the females",
       {{"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,21"}},
       {"ERROR: Not enough dams for generation    1", "NumberOfDamsInEachGeneration gives 21 dams for generation 1",
        "holds 20 females"}},
      {"an odd generation has one male fewer than females",
       {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,41"},
        {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,21"},
        {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,21"}},
       {"ERROR: Not enough sires for generation    1", "generation 1 of 41 individuals holds 20 males"}},
      {"no sires", {{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,0"}},
       {"must be non-null for generation    1", "NumberOfSiresInEachGeneration gives 0 sires for generation 1: it needs at least 1"}},
      {"no dams", {{"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,0"}},
       {"NumberOfDamsInEachGeneration gives 0 dams for generation 1: it needs at least 1"}},
      {"male plants above the males",
       plants({{"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,21"}}),
       {"ERROR: Not enough male plants for generation    1", "NumberOfMaleParentsInEachGeneration gives 21 male parents"}},
      {"female plants above the females",
       plants({{"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,21"}}),
       {"ERROR: Not enough female plants for generation    1", "NumberOfFemaleParentsInEachGeneration gives 21 female parents"}},
      {"no male plants",
       plants({{"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,0"}}),
       {"Number of parents cannot be null for generation", "NumberOfMaleParentsInEachGeneration gives 0 male parents for generation 1: it needs at least 1"}},
      {"plants crossed regardless of gender above the generation",
       plants({{"NumberOfParentsRegardlessTheGenderInEachGen", "NumberOfParentsRegardlessTheGenderInEachGen,Constant,41"},
               {"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,0"},
               {"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,0"}}),
       {"ERROR: Not enough plants to be crossed for generation    1",
        "NumberOfParentsRegardlessTheGenderInEachGen gives 41 parents regardless of gender for generation 1, but "
        "generation 1 of 40 individuals holds 40 individuals: give at most 40"}},
      {"one plant crossed at random",
       plants({{"NumberOfParentsRegardlessTheGenderInEachGen", "NumberOfParentsRegardlessTheGenderInEachGen,Constant,1"},
               {"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,0"},
               {"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,0"}}),
       {"crossing at random needs at least 2"}},
      {"selfed plants above the generation",
       plants({{"NumberOfSelfedParentsInEachGeneration", "NumberOfSelfedParentsInEachGeneration,Constant,41"},
               {"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration,Constant,0"},
               {"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Constant,0"}}),
       {"ERROR: Not enough plants to be selfed for generation    1", "NumberOfSelfedParentsInEachGeneration gives 41"}},
      {"selfed and crossed plants in one generation",
       plants({{"NumberOfSelfedParentsInEachGeneration", "NumberOfSelfedParentsInEachGeneration,Constant,5"}}),
       {"There is a conflict in the number of parents for generation", "NumberOfMaleParentsInEachGeneration gives 5",
        "NumberOfSelfedParentsInEachGeneration gives 5 selfed parents: give 0 for one of them"}},
  };
  for (const auto& c : cases) run.expect_stop(c.name, small_vexmoor_spec(c.edits), c.said);
}

// The settings of a merge of `runs` runs whose list is List.txt.
std::string merge(const std::string& type, int runs) {
  // `runs` is written as given and not compared with the list, so a case can make the two disagree
  // on purpose, as merge("Ids", 2) does with a list that forms one group. The case must supply
  // List.txt among its files.
  return small_vexmoor_spec({{"MergeTypes", "MergeTypes," + type},
                             {"NumberOfMergeRuns", "NumberOfMergeRuns," + std::to_string(runs)},
                             {"MergeFiles", "MergeFiles,List.txt"}});
}

// A line of a merge list choosing individual `id` of the run in `folder`.
std::string chosen(int id, const std::string& folder) {
  // The id stands at the start of the line and the folder begins at column 31: chosen(1, "base")
  // gives the digit 1, 29 blanks, then base.
  std::string line = std::to_string(id);
  // resize would also cut a longer text, but a 32-bit int prints in at most 11 characters, so here
  // it only adds blanks.
  line.resize(30, ' ');
  return line + folder + "\n";
}

// Files the settings name, empty or short, and merge lists that do not hold what the settings say.
TEST(EarlyStops, NamedInputFilesAndMergeListsStopBeforeTheSeed) {
  const FinishedRun run;
  // Holds a whole settings text instead of edits, because the cases start from different examples:
  // selection-gblup, gene-editing and the plain small one.
  struct FileCase {
    std::string name;
    std::string spec;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> said;
  };
  // For a Directories list the order of the checks shows: ../nowhere does not exist, yet the two
  // count cases expect the count to be reported, so the folders are counted before they are looked
  // up. The base folder comes first and the runs after it: three lines make 2 runs against
  // NumberOfMergeRuns 1, and two lines fall short of the 4 that NumberOfMergeRuns 3 needs. The Ids
  // list naming `base` gets a pedigree and a Chromosomes/ entry there, so that the group count, 1
  // against 2, is what stops it.
  const FileCase cases[] = {
      {"an empty training list",
       small_example_spec("selection-gblup", {{"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,SpecifiedIndiv"}}),
       {{"TrainIndiv.txt", ""}},
       {"TrainIndiv.txt was either empty or ill-formated",
        "TrainIndiv.txt holds no training id, one per line, which SelectionPhenotypingStrategy SpecifiedIndiv"}},
      {"a training id after the candidates",
       small_example_spec("selection-gblup", {{"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,SpecifiedIndiv"}}),
       {{"TrainIndiv.txt", "3\n100000\n"}},
       {"TrainIndiv.txt, line 2: training individual 100000 is not among the individuals"}},
      {"an empty list of QTN to edit",
       small_example_spec("gene-editing", {{"PerformGEOnUserQtnSelectionYesNo", "PerformGEOnUserQtnSelectionYesNo,Yes"}}),
       {{"UserSelectedQtnToBeEdited.txt", ""}},
       {"UserSelectedQtnToBeEdited.txt holds nothing: the file is empty; it must hold one flag",
        "which PerformGEOnUserQtnSelectionYesNo in VexmoorSpec.txt asks for"}},
      {"an empty cluster file",
       small_vexmoor_spec({{"QtnClustersOnOff", "QtnClustersOnOff,On"}}),
       {{"QtnSpecifications/Chromosome1.txt", "0.0 0.5 1.0\n"}, {"QtnSpecifications/Chromosome2.txt", "\n"},
        {"QtnSpecifications/Chromosome3.txt", "0.0 0.5 1.0\n"}},
       {"QtnSpecifications/Chromosome2.txt: the file lists no QTN cluster region", "which QtnClustersOnOff"}},
      {"a cluster region outside the chromosome",
       small_vexmoor_spec({{"QtnClustersOnOff", "QtnClustersOnOff,On"}}),
       {{"QtnSpecifications/Chromosome1.txt", "0.0 1.5 1.0\n"}, {"QtnSpecifications/Chromosome2.txt", "0.0 0.5 1.0\n"},
        {"QtnSpecifications/Chromosome3.txt", "0.0 0.5 1.0\n"}},
       {"QtnSpecifications/Chromosome1.txt, line 1: a region starts and ends at fractions"}},
      {"a merge list naming a missing folder", merge("Ids", 1), {{"List.txt", "../nowhere\n" + chosen(1, "../nowhere")}},
       {"List.txt, line 1: the base run's folder ../nowhere does not exist or is not a folder"}},
      {"a merge list of fewer groups than NumberOfMergeRuns", merge("Ids", 2),
       {{"List.txt", "base\n" + chosen(1, "base")}, {"base/SimulatedData/Pedigree.txt", "\n"}, {"base/Chromosomes/x", "\n"}},
       {"NumberOfMergeRuns is 2, but the merge list List.txt forms 1 groups"}},
      {"a directory merge list naming a missing folder", merge("Directories", 1), {{"List.txt", "../nowhere\n../neither\n"}},
       {"List.txt, line 1: the base run's folder ../nowhere does not exist or is not a folder"}},
      {"a directory merge list of more runs than NumberOfMergeRuns", merge("Directories", 1),
       {{"List.txt", "../nowhere\n../neither\n../either\n"}},
       {"NumberOfMergeRuns is 1, but the merge list List.txt names 2 run folders"}},
      {"a directory merge list of fewer runs than NumberOfMergeRuns", merge("Directories", 3),
       {{"List.txt", "../nowhere\n../neither\n"}},
       {"List.txt: the list names 2 folders; NumberOfMergeRuns 3 asks for the base run's folder and 3 run folders"}},
  };
  // The files go along with the settings because the slip may lie in them alone: the first two
  // cases share one settings text and differ only in TrainIndiv.txt.
  for (const auto& c : cases) run.expect_stop(c.name, c.spec, c.said, c.files);
}

// Values each within its own ceiling that no run can carry out, and a stage-2 import that would
// replace the data set of its stage 1.
TEST(EarlyStops, ImpossibleValuesNameTheKeyTheValueAndTheRange) {
  const FinishedRun run;
  // Stage 2 of an import at generation 6 must continue the data set that stage 1 left, so it needs
  // a window on that generation. These edits ask for stage 2 with no window at all, and the stop
  // has to advise StartStopGeneration,6,6.
  const Edits stage2{{"NumberGenerationsSelection", "NumberGenerationsSelection,2"},
                     {"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
                     {"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration,6"},
                     {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue,2"}};
  Edits stage2window = stage2;
  // Adds the window but opens it at generation 1 instead of 6, so switching the flexibility on
  // must not be enough to get past the check. The edits go into a copy, as the table also needs
  // `stage2` without a window.
  stage2window.insert(stage2window.end(), {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                           {"StartStopGeneration", "StartStopGeneration,1,6"}});
  // A genetic variance of 5e5 is itself below 1e6, but with a heritability of 0.2 the residual
  // variance is 5e5 * 0.8 / 0.2 = 2e6. To keep it below 1e6 the heritability must exceed 5e5 /
  // 1.5e6, about 0.333. The longest map is 10000000 sites / 60 per block, rounded down to 166666;
  // a length must lie below that, so the case of exactly 166666 pins the edge.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {small_example_spec("selection-ocs", {{"SizeOfXvectPopulationAndMaxNbOfGenerations", "SizeOfXvectPopulationAndMaxNbOfGenerations,0,100"}}),
       {"SizeOfXvectPopulationAndMaxNbOfGenerations not set properly",
        "a population of 0 vectors over at most 100 generations searches nothing: give 1 or more of each"}},
      {small_vexmoor_spec({{"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,External,1e30"}}),
       {"ChromosomeLengthMorgansVexmoor not set properly", "1e+30 Morgans is not below 166666, the most any chromosome's"}},
      {small_vexmoor_spec({{"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,External,166666"}}),
       {"ChromosomeLengthMorgansVexmoor not set properly",
        "166666 Morgans is not below 166666, the most any chromosome's map can be: the gene drop draws at most one "
        "crossover in each block of 60 segregating sites, and no chromosome holds more than 10000000 sites. A "
        "chromosome's own limit is the blocks of the sites the coalescent simulation gives it"}},
      {small_vexmoor_spec({{"TraitGeneticVariance", "TraitGeneticVariance,1e30,1.0"}}),
       {"TraitGeneticVariance not set properly",
        "the genetic variance of trait 1 is 1e+30; the variance tables hold variances below 1e+06: give a smaller one"}},
      {small_vexmoor_spec({{"TraitGeneticVariance", "TraitGeneticVariance,1.0,5e5"}}),
       {"TraitHeritability not set properly",
        "the heritability of trait 2 is 0.2, which with TraitGeneticVariance 5e+05 gives a residual variance of "
        "2e+06; the variance tables hold variances below 1e+06: give a heritability above 0.333"}},
      {small_vexmoor_spec({{"MutationRateMaCS", "MutationRateMaCS,External,2.5"}}),
       {"MutationRateMaCS not set properly", "a mutation rate of 2.5 per base", "give a rate of at most"}},
      {small_vexmoor_spec({{"ChromosomeLengthMorgansMaCS", "ChromosomeLengthMorgansMaCS,External,1e30"}}),
       {"ChromosomeLengthMorgansMaCS not set properly", "a map of 1e+30 Morgans", "give at most"}},
      {small_vexmoor_spec({{"EffectivePopulationSizeBaseMaCs", "EffectivePopulationSizeBaseMaCs,External,900000000"}}),
       {"MutationRateMaCS not set properly", "a population of 900000000"}},
      {small_vexmoor_spec(stage2),
       {"ImportStagePut1ToComputeBV2ToContinue not set properly", "GenerationFlexibilityOnOff is Off",
        "give GenerationFlexibilityOnOff,On and StartStopGeneration,6,6"}},
      {small_vexmoor_spec(stage2window),
       {"ImportStagePut1ToComputeBV2ToContinue not set properly", "StartStopGeneration starts at generation 1"}},
  };
  // The first expected piece also serves as the case's label, so each `said` needs at least one
  // entry: front() on an empty vector is undefined.
  for (const auto& [spec, said] : cases) run.expect_stop(said.front(), spec, said);
}

}  // namespace
