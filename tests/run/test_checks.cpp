#include <gtest/gtest.h>

#include "spec_fixture.hpp"

using namespace vxtest;
using vx::StopKind;

namespace {

// One broken file: the edits of the valid file, the stop it must give and a line it must print
// (list-directed lines begin with one blank).
struct Fault {
  const char* name;
  std::vector<Edit> edits;
  std::int64_t code;  // 0: a stop without a code
  std::string line;
  std::string traits = {};
};

void expect_fault(const Fault& f) {
  SCOPED_TRACE(f.name);
  std::string spec = edited(kValidSpec, f.edits);
  if (!f.traits.empty()) spec = with_traits(spec, f.traits);
  const auto r = read_spec(spec);
  ASSERT_TRUE(r.stop) << r.out;
  if (f.code == 0) {
    EXPECT_EQ(*r.stop, StopKind::Plain);
  } else {
    EXPECT_EQ(*r.stop, StopKind::Code);
    EXPECT_EQ(r.code, f.code);
  }
  EXPECT_NE(r.out.find(f.line + "\n"), std::string::npos) << r.out;
}

TEST(ReaderFaults, EachKeyStopsWithItsMessageAndCode) {
  const Fault faults[] = {
      {"bad number", {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,three"}}, 12,
       " NumberGenerationsBurnIn not set properly in spec file"},
      {"real where an integer is due", {{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist,1.5"}},
       71, " numberofqtnperchromosomenormaldist not set properly"},
      {"negative count", {{"NumberGenerationsSelection", "NumberGenerationsSelection,-1"}}, 13,
       " NumberGenerationsSelection not set properly in spec file"},
      {"key without a value", {{"Pedigreestatus", "Pedigreestatus"}}, 11,
       " Pedigreestatus not set properly in spec file"},
      {"empty numeric value", {{"GenomeCompression", "GenomeCompression,"}}, 152, " GenomeCompression not set properly"},
      {"empty value of Constant", {{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,"}},
       14, " NumberOfIndividualsInEachGeneration not set properly"},
      {"list too short", {{"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,List,1,2,3"}}, 23,
       " NumberOfDamsInEachGeneration not set properly"},
      {"per-generation list before the counts",
       {{"NumberOfIndividualsInEachGeneration", ""},
        {"Pedigreestatus", "NumberOfIndividualsInEachGeneration,Constant,20", true}},
       14, " NumberOfIndividualsInEachGeneration not set properly"},
      {"missing key", {{"NumberOfChromosomes", ""}}, 51, " NumberOfChromosomes not set properly"},
      {"missing individuals", {{"NumberOfIndividualsInEachGeneration", ""}}, 14,
       " NumberOfIndividualsInEachGeneration not set properly"},
      {"missing gamma count", {{"numberofqtnperchromosomegammadist", ""}}, 72,
       " numberofqtnperchromosomegammadist not set properly"},
      {"size key given twice", {{"NumberOfDamsInEachGeneration", "NumberGenerationsSelection,3", true}}, 13,
       " NumberGenerationsSelection not set properly in spec file"},
      {"trait count given twice", {{"TraitGeneticVariance", "NumberOfTraits,2", true}}, 121,
       " NumberOfTraits not set properly"},
      {"chip count given twice", {{"idofchipusedforselection", "NumberOfSnpChips,2", true}}, 62,
       " NumberOfSnpChips not set properly"},
      {"unknown key", {{"NumberOfChromosomes", "NumberOfChromosome,2"}}, 100000, " Line was unexpected: NumberOfChromosome"},
      {"third matrix row", {{"ResidualCorrelationMatrix", "1.0\nResidualCorrelationMatrix"}}, 100000,
       " Line was unexpected: 1.0"},
      {"word in a matrix row", {{"GeneticCorrelationMatrix", "GeneticCorrelationMatrix\nhigh"}, {"1.0", ""}}, 131,
       " error, Genetic Correlation Matrix has not been set correctly"},
      {"matrix row shorter than its number", {}, 132,
       " error, Residual Correlation Matrix has not been set correctly",
       "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.5\nGeneticCorrelationMatrix\n1\n0,1\n"
       "ResidualCorrelationMatrix\n1\n0.2\n"},
      {"matrix rows never given", {{"ResidualCorrelationMatrix", ""}, {"GeneticCorrelationMatrix", ""}, {"1.0", ""}, {"1.0", ""}},
       131, " error, Genetic Correlation Matrix has not been set correctly"},
      {"index weights of the wrong count", {{"IndexWeights", "IndexWeights,0.5,0.5"}}, 122, " IndexWeights not set properly"},
      {"heritability outside (0,1)", {{"TraitHeritability", "TraitHeritability,1.0"}}, 123,
       " TraitHeritability not set properly"},
      {"StartStopGeneration needs two values",
       {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"}, {"StartStopGeneration", "StartStopGeneration,3"}},
       42, " StartStopGeneration not set properly"},
      {"window beyond the run",
       {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
        {"StartStopGeneration", "StartStopGeneration,4,6"}},
       42, " StartStopGeneration not set properly"},
      {"window on without StartStopGeneration",
       {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"}, {"StartStopGeneration", ""}}, 42,
       " StartStopGeneration not set properly"},
      {"External without its value", {{"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,External"}}, 57,
       " ChromosomeLengthBasesMaCS not set properly"},
      {"doubled-haploid generation outside the run",
       {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"}, {"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
        {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,1"},
        {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,6"}},
       39, " error, CreateDoubledHaploidsInTheseGenerations has to be set before this"},
      {"selfing key without a value",
       {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}, {"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
        {"PerformSelfingInAtLeastOneGenerationYesNo", "PerformSelfingInAtLeastOneGenerationYesNo"}},
       36, " PerformSelfingInAtLeastOneGenerationYesNo not set properly"},
      {"chip used for selection beyond the chips",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,2*100"},
        {"idofchipusedforselection", "idofchipusedforselection,3"}},
       67, " idofchipusedforselection not set properly"},
      {"chip without SNP", {{"NumberOfSnpChips", "NumberOfSnpChips,2"}}, 63,
       " nSnpPerChipPerChromosme not set properly"},
      {"negative dominance variance", {{"DominanceDegreeMeanAndVariance", "DominanceDegreeMeanAndVariance,0.2,-1"}},
       78, " DominanceDegreeMeanAndVariance not set properly"},
      {"three values for two", {{"minmaxallelefreqformodel2and4", "minmaxallelefreqformodel2and4,0.01,0.1,"}}, 75,
       " minmaxallelefreqformodel2and4 not set properly"},
      {"gamma recombination shape unreadable",
       {{"DistributionOfQtnForRecombination", "DistributionOfQtnForRecombination,Gamma"},
        {"ShapeAndScaleOfGammaDist", "ShapeAndScaleOfGammaDist,1.5"}},
       88, " ShapeAndScaleOfGammaDist not set properly"},
      {"recombination heritability of 1",
       {{"RecombinationOnOff", "RecombinationOnOff,On"}, {"HeritabilityOfRecombination", "HeritabilityOfRecombination,1"}},
       82, " HeritabilityOfRecombination not set properly"},
      {"editing on without edits", {{"GeneEditingOnOff", "GeneEditingOnOff,On"}}, 93,
       " NumberOfEditedIndividuals not set properly"},
      {"editing count unreadable with editing on",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"}, {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,x"}},
       94, " NumberOfGeneEditsPerIndividual not set properly"},
      {"optimal contribution after gene editing",
       {{"GeneEditingOnOff", "GeneEditingOnOff,On"}, {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}},
       100029, " ERROR: Optimal contribution selection is not compatible with gene editing"},
      {"training generation unreadable", {{"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration,last"}}, 1010,
       " UseTrainingDataFromGeneration not set properly"},
      {"selection on gamma QTN without gamma QTN",
       {{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,0"},
        {"DistributionOfQtnOfSelectionTraits", "DistributionOfQtnOfSelectionTraits,Gamma"}},
       102, " DistributionOfQtnOfSelectionTraits not set properly"},
      {"random training pool beyond the run",
       {{"SelectionMethod", "SelectionMethod,Gblup"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,RandomPhenotypes"},
        {"FirstAndLastTrainingGenForRandomPhenotypesStrat", "FirstAndLastTrainingGenForRandomPhenotypesStrat,4,6"}},
       107, " FirstAndLastTrainingGenForRandomPhenotypesStrat not set properly"},
      {"imported pedigree for a burn-in generation",
       {{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
        {"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration,2"}},
       44, " ImportAnExternalPedigreeForThisGeneration not set properly"},
  };
  for (const auto& f : faults) expect_fault(f);
}

TEST(ReaderFaults, CrossChecksStopInTheirOrder) {
  const Fault faults[] = {
      {"no generations",
       {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,0"}, {"NumberGenerationsSelection", "NumberGenerationsSelection,0"}},
       100001, " ERROR- NumberGenerationsBurnIn and NumberGenerationsSelection can't both be 0"},
      {"no burn-in", {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,0"}}, 0,
       " ERROR: There must be some burnin generations"},
      {"neither programme", {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Yes"}}, 100002,
       " PlantBreedingOnOff must be On."},
      {"both programmes", {{"PlantBreedingOnOff", "PlantBreedingOnOff,On"}}, 100003,
       " ERROR: AnimalBreedingOnOff or PlantBreedingOnOff must be Off"},
      {"recombination distribution missing", {{"DistributionOfQtnForRecombination", ""}}, 100004,
       " Should be Normal or Gamma"},
      {"import stage 3",
       {{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
        {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue,3"}},
       100008, " computation of BV) or 2 (to import the external pedigree and continue)"},
      {"chip inclusion word unknown", {{"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,maybe"}}, 100009,
       " ERROR: SnpChipIncludesQtn is incorrectly set"},
      {"chips not nested",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,2*100"},
        {"snpchipsarenestedyesno", "snpchipsarenestedyesno,No"}},
       100010, " SnpChipIncludesQtnYesNoRandom changed to Random"},
      {"no QTN",
       {{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist,0"},
        {"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,0"}},
       100011, " must be greater than zero"},
      {"more gamma QTN than normal", {{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist,20"}},
       100012,
       " ERROR: Number of QTN for Gamma distribution must be less than or equal to that for the Normal distribution"},
      {"mutational proportion above 1",
       {{"numberofmutationsperchr", "numberofmutationsperchr,10"},
        {"mutationalvarianceproportion", "mutationalvarianceproportion,1.5"}},
       0, " ERROR: The proportion of mutational in base additive genetic variance has to be between 0.0 and 1.0"},
      {"gene editing with an external pedigree",
       {{"Pedigreestatus", "Pedigreestatus,ped.txt"}, {"GeneEditingOnOff", "GeneEditingOnOff,On"},
        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,1"}},
       100005, " ERROR: Gene editing is not allowed with external pedigrees"},
      {"gene editing with imported pedigrees",
       {{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"}, {"GeneEditingOnOff", "GeneEditingOnOff,On"},
        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,1"}},
       100006, "  external pedigrees for some selection generations"},
      {"gene editing after optimal contribution",
       {{"OptimalContributionSelectionOnOff", ""},
        {"Pedigreestatus", "OptimalContributionSelectionOnOff,On", true},
        {"GeneEditingOnOff", "GeneEditingOnOff,On"},
        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,1"},
        {"SelectionMethod", "SelectionMethod,Gblup"}},
       100029, " ERROR: Optimal contribution selection is not compatible with gene editing"},
      {"external solutions word", {{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,Maybe"}}, 100013,
       " ERROR: UseExternalSnpSolutions must Yes or No"},
      {"selection QTN model", {{"SelectionBasedOnRestrictedOrUnrestrictedQtn", "SelectionBasedOnRestrictedOrUnrestrictedQtn,All"}},
       100014,
       " ERROR: SelectionBasedOnRestrictedOrUnrestrictedQtn or DistributionOfQtnOfSelectionTraits are incorrectly set"},
      {"phenotypes with the recombination trait",
       {{"SelectionMethod", "SelectionMethod,Pheno"}, {"RecombinationOnOff", "RecombinationOnOff,On"}}, 100015,
       " with selection for the recombination rate"},
      {"selection method unknown", {{"SelectionMethod", "SelectionMethod,Blup"}}, 100016,
       " ERROR: Problem with selection method"},
      {"optimal contribution on phenotypes",
       {{"SelectionMethod", "SelectionMethod,Pheno"}, {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}},
       100028, " ERROR: Optimal contribution selection is not compatible with selection based on phenotypic values"},
      {"selection chip word",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"AddQtnToTheSnpChipYesNo", "AddQtnToTheSnpChipYesNo,Both"}},
       100017, " Should be Yes or No"},
      {"QTN twice on the selection chip",
       {{"SelectionMethod", "SelectionMethod,PedigreeBlup"}, {"AddQtnToTheSnpChipYesNo", "AddQtnToTheSnpChipYesNo,Yes"},
        {"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,Yes"}},
       100018, " to avoid that the selection chip includes twice the QTN"},
      {"phenotyping strategy unknown",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,Some"}},
       100020, " ERROR: SelectionPhenotypingStrategy is incorrectly set"},
      {"previous generation with one burn-in generation",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,1"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,PreviousGeneration"},
        {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,2"}},
       100021, " ERROR: Number of burn-in generations must be at least 2"},
      {"all phenotypes with the recombination trait",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"RecombinationOnOff", "RecombinationOnOff,On"}}, 100022,
       " ERROR: SelectionPhenotypingStrategy cannot be AllPhenotypes when selecting for recombination"},
      {"training window reversed",
       {{"SelectionMethod", "SelectionMethod,Gblup"},
        {"FirstAndLastTrainingGenForRandomPhenotypesStrat", "FirstAndLastTrainingGenForRandomPhenotypesStrat,3,1"}},
       100024, " RandomPhenotypes phenotyping strategy are incorrectly set"},
      {"fixed training in the burn-in",
       {{"SelectionMethod", "SelectionMethod,Gblup"},
        {"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
        {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration,3"}},
       100025, " ERROR: The fixed training generation must be a selection generation"},
      {"fixed training beyond the run",
       {{"SelectionMethod", "SelectionMethod,Gblup"},
        {"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
        {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration,6"}},
       100025, " ERROR: The fixed training generation must be a selection generation"},
      {"coancestry not given",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"ComputeAverageCoancestryYesNo", ""}}, 100026,
       " ERROR: A value must be provided for ComputeAverageCoancestryYesNo"},
      {"coancestry on phenotypes",
       {{"SelectionMethod", "SelectionMethod,Pheno"}, {"ComputeAverageCoancestryYesNo", "ComputeAverageCoancestryYesNo,yes"}},
       100027, " ComputeAverageCoancestryYesNo must be No in that case"},
      {"two traits with the recombination trait", {{"RecombinationOnOff", "RecombinationOnOff,On"}}, 100030,
       " ERROR: Multitrait simulation is not allowed when selecting for recombination",
       "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.5\nGeneticCorrelationMatrix\n1\n0,1\n"
       "ResidualCorrelationMatrix\n1\n0,1\n"},
      {"two traits with external solutions",
       {{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,Yes"}}, 100032,
       " ERROR: Multitrait simulation is not allowed when using external SNP solutions",
       "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.5\nGeneticCorrelationMatrix\n1\n0,1\n"
       "ResidualCorrelationMatrix\n1\n0,1\n"},
      {"index weights not summing to one", {{"IndexWeights", "IndexWeights,0.9"}}, 100033,
       " ERROR: The absolute sum of IndexWeights must be equal to 1"},
  };
  for (const auto& f : faults) expect_fault(f);
}

// Notes and passing combinations of the checks.
TEST(ReaderChecks, NotesAndPassingCombinations) {
  struct Pass {
    const char* name;
    std::vector<Edit> edits;
    std::string line;  // printed exactly so
  };
  const Pass passes[] = {
      {"mutations with a null proportion",
       {{"numberofmutationsperchr", "numberofmutationsperchr,10"}},
       " Insert mutations in chromosomes\n  NOTE: Please provide a value for the proportion of mutational in base "
       "additive genetic variance\n  NOTE: The proportion of mutational in base additive genetic variance is null\n"},
      {"external solutions under genomic selection",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,yes"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,Nonsense"}},
       "  NOTE: EBV will be computed using external SNP solutions\n  Please provide the required files in the Vexmoor "
       "directory\n"},
      {"specified training individuals",
       {{"SelectionMethod", "SelectionMethod,Gblup"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,SpecifiedIndiv"}},
       " NOTE: SelectionPhenotypeStrategy is set to 'SpecifiedIndiv';\n       this requires IDs specified in "
       "'TrainIndiv.txt'.\n"},
      {"random chip inclusion with QTN added",
       {{"SelectionMethod", "SelectionMethod,Gblup"}, {"AddQtnToTheSnpChipYesNo", "AddQtnToTheSnpChipYesNo,Yes"},
        {"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,Random"}},
       "  NOTE: Selection chip might include some QTN twice\n"},
      {"phenotypic selection without coancestry",
       {{"SelectionMethod", "SelectionMethod,Pheno"}, {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,x"}},
       ""},
      {"an external pedigree needs no programme switch",
       {{"Pedigreestatus", "Pedigreestatus,ped.txt"}, {"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"}}, ""},
      {"one chip counts as nested",
       {{"snpchipsarenestedyesno", "snpchipsarenestedyesno,No"}, {"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom,Yes"}},
       ""},
      {"weights of opposite sign", {{"IndexWeights", "IndexWeights,-1.0"}}, ""},
  };
  for (const auto& p : passes) {
    SCOPED_TRACE(p.name);
    const auto r = read_spec(edited(kValidSpec, p.edits));
    ASSERT_FALSE(r.stop) << r.out;
    EXPECT_NE(r.out.find(p.line), std::string::npos) << r.out;
  }
}

}  // namespace
