// A small valid specification and the means to break it one line at a time, read in-process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop.hpp"
#include "tests/support/scratch.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/run/readinparameters.hpp"

namespace vxtest {

// 3 burn-in and 2 selection generations of 20 animals, 2 chromosomes, one chip, one trait.
inline const char* const kValidSpec = R"(# Minimal valid specification
Box 1 - Generations and pedigree
Pedigreestatus,Internal
NumberGenerationsBurnIn,3
NumberGenerationsSelection,2
NumberOfIndividualsInEachGeneration,Constant,20
Box 2 - Animal breeding
AnimalBreedingOnOff,On
NumberOfSiresInEachGeneration,Constant,2
NumberOfDamsInEachGeneration,Constant,10
Box 3 - Plant breeding
PlantBreedingOnOff,Off
performmatingsconsideringthegenderyesno,No
NumberOfMaleParentsInEachGeneration,Constant,2
NumberOfFemaleParentsInEachGeneration,Constant,10
NumberOfParentsRegardlessTheGenderInEachGen,Constant,0
PerformSelfingInAtLeastOneGenerationYesNo,No
NumberOfSelfedParentsInEachGeneration,Constant,0
NumberOfGenerationsIncludingDoubledHaploids,0
CreateDoubledHaploidsInTheseGenerations,0
Box 4 - Generation window, selection flexibility and merging
GenerationFlexibilityOnOff,Off
StartStopGeneration,1,5
SelectionFlexibilityOnOff,Off
ImportAnExternalPedigreeForThisGeneration,0
ImportStagePut1ToComputeBV2ToContinue,2
MergeTypes,None
NumberOfMergeRuns,0
MergeFiles,None
Box 5 - Genome and founders
NumberOfChromosomes,2
ChromosomeLengthMorgansMaCS,Internal
ChromosomeLengthMorgansVexmoor,External,1.0
numberofhaplotypes,200
PopulationHistoryMaCS,InternalTest
recombinationhotspotsonoff,Off
ChromosomeLengthBasesMaCS,Internal
MutationRateMaCS,Internal
EffectivePopulationSizeBaseMaCs,Internal
Box 6 - SNP chips
usesnpchiponoff,On
NumberOfSnpChips,1
nSnpPerChipPerChromosme,100
minmaxallelefreqforsnp,0.0,0.5
snpchipincludesqtnyesnorandom,No
snpchipsarenestedyesno,Yes
idofchipusedforselection,1
Box 7 - QTN
numberofqtnperchromosomenormaldist,10
numberofqtnperchromosomegammadist,5
numberofmutationsperchr,0
mutationalvarianceproportion,0.0
minmaxallelefreqformodel2and4,0.01,0.1
shapeandscaleofgammadistformodel3and4,0.4,1.66
includedominanceeffectsonoff,Off
DominanceDegreeMeanAndVariance,0.0,0.0
QtnClustersOnOff,Off
Box 8 - Recombination trait
RecombinationOnOff,Off
HeritabilityOfRecombination,0.1
NumberOfQtnPerChromForRecombination,10
InitialRecombinationIndexWeight,0.0
NumberGenerationsSelectionOnRecombination,0
LaterGenRecombinationIndexWeight,0.0
DistributionOfQtnForRecombination,Normal
ShapeAndScaleOfGammaDist,1.0,1.0
Box 9 - Gene editing and gene drive
GeneEditingOnOff,Off
EditTopOrBottom,Top
NumberOfEditedIndividuals,0
NumberOfGeneEditsPerIndividual,0
PerformGEOnUserQtnSelectionYesNo,No
GeneDriveOnOff,Off
Box 10 - Selection
SelectionBasedOnRestrictedOrUnrestrictedQtn,Unrestricted
DistributionOfQtnOfSelectionTraits,Normal
SelectionMethod,Tbv
AddQtnToTheSnpChipYesNo,No
UseExternalSnpSolutionsYesNo,No
SelectionPhenotypingStrategy,AllPhenotypes
FirstAndLastTrainingGenForRandomPhenotypesStrat,1,3
TrainingSetSizeForRandomPhenotypesStrat,10
FixTheTrainingDataAcrossGenerationsOnOff,Off
UseTrainingDataFromGeneration,4
ComputeAverageCoancestryYesNo,No
GenerationsOfPedigreePriorToTraining,0
Box 11 - Optimal contribution selection
OptimalContributionSelectionOnOff,Off
SizeOfXvectPopulationAndMaxNbOfGenerations,100,100
PercentageDifferenceInbreeding,1.0
Box 12 - Traits
NumberOfTraits,1
IndexWeights,1.0
TraitHeritability,0.3
TraitGeneticVariance,1.0
Box 13 - Correlation matrices
GeneticCorrelationMatrix
1.0
ResidualCorrelationMatrix
1.0
Box 14 - Output
KeepChromosomesFolderYesNo,Yes
WriteFullSequenceOutOnOff,Off
ZipSequenceOutputFilesYesNo,No
Box 15 - Genome compression
GenomeCompressionOnOff,Off
GenomeCompression,100
)";

inline std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// One change of a specification: the line of `key` becomes `line` (removed when empty); with
// `after` set, `line` is inserted after the line of `key` instead.
struct Edit {
  std::string key;
  std::string line;
  bool after = false;
};

inline std::string edited(std::string spec, const std::vector<Edit>& edits) {
  for (const auto& e : edits) {
    std::istringstream in(spec);
    std::string out, l;
    bool found = false;
    while (std::getline(in, l)) {
      const std::string k = lower(l.substr(0, l.find(',')));
      if (!found && k == lower(e.key)) {
        found = true;
        if (e.after) {
          out += l + "\n";
          out += e.line + "\n";
        } else if (!e.line.empty()) {
          out += e.line + "\n";
        }
        continue;
      }
      out += l + "\n";
    }
    EXPECT_TRUE(found) << "no line for " << e.key;
    spec = out;
  }
  return spec;
}

// The number of the first line of `spec` that reads `text` exactly, or else that gives the key
// `text` (its field before the first comma, in any case); 0 when there is none.
inline std::int64_t line_of(const std::string& spec, std::string_view text) {
  for (const bool exact : {true, false}) {
    std::istringstream in(spec);
    std::string l;
    std::int64_t n = 0;
    while (std::getline(in, l)) {
      ++n;
      if (exact ? l == text : lower(l.substr(0, l.find(','))) == lower(text)) return n;
    }
  }
  return 0;
}

// `text` with every "{x}" replaced by the number of the line of `spec` that `line_of` finds for x.
inline std::string with_lines(const std::string& spec, std::string text) {
  for (auto open = text.find('{'); open != std::string::npos; open = text.find('{')) {
    const auto close = text.find('}', open);
    const auto n = line_of(spec, text.substr(open + 1, close - open - 1));
    EXPECT_NE(n, 0) << "no line for " << text.substr(open + 1, close - open - 1);
    text.replace(open, close - open + 1, std::to_string(n));
  }
  return text;
}

// The valid file with its boxes 12 and 13 (traits and correlation matrices) replaced by `traits`;
// a box 13 line goes before the first matrix key of `traits` that has none.
inline std::string with_traits(std::string spec, std::string_view traits) {
  std::string block(traits);
  if (block.find("Box 13") == std::string::npos) {
    const auto genetic = block.find("GeneticCorrelationMatrix");
    const auto residual = block.find("ResidualCorrelationMatrix");
    const auto at = std::min(std::min(genetic, residual), block.size());
    block.insert(at, "Box 13 - Correlation matrices\n");
  }
  const auto from = spec.find("Box 12 - Traits\n");
  const auto to = spec.find("Box 14 - Output\n");
  spec.replace(from, to - from, "Box 12 - Traits\n" + block);
  return spec;
}

// What reading a specification gave: the settings, everything printed (the stop's own lines
// included) and, for a stop, its kind and code.
struct ReadResult {
  vx::core::Global g;
  std::string out;
  std::optional<vx::StopKind> stop;
  std::int64_t code = 0;
  std::vector<std::string> passed_over;  // keys given and passed over unread
};

inline ReadResult read_spec(const std::string& text) {
  TempDir dir("run");
  dir.write("VexmoorSpec.txt", text);
  ReadResult r;
  testing::internal::CaptureStdout();
  try {
    for (const auto key : vx::run::read_in_parameters(r.g, dir.path())) r.passed_over.emplace_back(key);
  } catch (const vx::Stop& s) {
    r.stop = s.kind();
    r.code = s.code();
    std::fputs(s.text().c_str(), stdout);
  }
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

}  // namespace vxtest
