// Values are read as written, over every key of the reader's table: a '/' or a blank between two
// characters of a number or a word stops naming the file, the line, the key and the value; empty
// values at the end of a line are no values; one value more than the key takes stops. A line whose
// switch is off is passed over whatever it holds. Each key is tried in the settings files that
// key_bases.hpp gives, which between them read every key.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "key_bases.hpp"

using namespace vxtest;

namespace {

TEST(ValuesAsWritten, EveryKeyIsReadInOneBaseAndPassedOverWhereItsSwitchIsOff) {
  std::set<std::string> read, passed;
  for (const Base& b : bases()) {
    SCOPED_TRACE(b.name);
    const auto r = read_spec(edited(kValidSpec, b.edits));
    ASSERT_FALSE(r.stop) << r.out;
    for (const auto& k : key_lines(edited(kValidSpec, b.edits))) {
      const bool over = std::find(r.passed_over.begin(), r.passed_over.end(), k.key) != r.passed_over.end();
      (over ? passed : read).insert(k.key);
    }
  }
  // A key added to the table needs a base that reads it, or this fails.
  for (const auto& k : vx::run::spec_keys()) EXPECT_TRUE(read.contains(std::string(k.name))) << k.name;
  // In the minimal file, the lines the guide's "line needed" column says are not read: the plant
  // keys (an animal programme), the window, imports and merge list (their switches off), the
  // SNP-chip keys of several chips (one chip), the mutations' share (no de-novo mutation), the
  // dominance, recombination and editing keys (off), the training keys of estimated values
  // (selection on true values), the optimal-contribution keys (off), the zip switch (no sequence
  // written) and the compression percentage (off).
  const auto r = read_spec(kValidSpec);
  const std::set<std::string> want = {"performmatingsconsideringthegenderyesno",
                                      "NumberOfMaleParentsInEachGeneration",
                                      "NumberOfFemaleParentsInEachGeneration",
                                      "NumberOfParentsRegardlessTheGenderInEachGen",
                                      "PerformSelfingInAtLeastOneGenerationYesNo",
                                      "NumberOfSelfedParentsInEachGeneration",
                                      "NumberOfGenerationsIncludingDoubledHaploids",
                                      "CreateDoubledHaploidsInTheseGenerations",
                                      "StartStopGeneration",
                                      "ImportAnExternalPedigreeForThisGeneration",
                                      "ImportStagePut1ToComputeBV2ToContinue",
                                      "NumberOfMergeRuns",
                                      "MergeFiles",
                                      "snpchipsarenestedyesno",
                                      "idofchipusedforselection",
                                      "mutationalvarianceproportion",
                                      "DominanceDegreeMeanAndVariance",
                                      "HeritabilityOfRecombination",
                                      "NumberOfQtnPerChromForRecombination",
                                      "InitialRecombinationIndexWeight",
                                      "NumberGenerationsSelectionOnRecombination",
                                      "LaterGenRecombinationIndexWeight",
                                      "ShapeAndScaleOfGammaDist",
                                      "EditTopOrBottom",
                                      "NumberOfEditedIndividuals",
                                      "NumberOfGeneEditsPerIndividual",
                                      "PerformGEOnUserQtnSelectionYesNo",
                                      "SelectionPhenotypingStrategy",
                                      "FirstAndLastTrainingGenForRandomPhenotypesStrat",
                                      "TrainingSetSizeForRandomPhenotypesStrat",
                                      "FixTheTrainingDataAcrossGenerationsOnOff",
                                      "UseTrainingDataFromGeneration",
                                      "GenerationsOfPedigreePriorToTraining",
                                      "SizeOfXvectPopulationAndMaxNbOfGenerations",
                                      "PercentageDifferenceInbreeding",
                                      "ZipSequenceOutputFilesYesNo",
                                      "GenomeCompression"};
  EXPECT_EQ(std::set<std::string>(r.passed_over.begin(), r.passed_over.end()), want);
}

// A run without selection generations passes over every line of boxes 10 and 11, as the guide's
// "line needed" column says (selection generations above 0, or a selection method, or optimal
// contributions on): a word written wrongly there stops nothing, since nothing is selected.
TEST(ValuesAsWritten, ABurnInOnlyRunPassesOverTheLinesOfSelection) {
  const auto base = std::find_if(bases().begin(), bases().end(),
                                 [](const Base& b) { return std::string(b.name) == "a burn-in-only run"; });
  ASSERT_NE(base, bases().end());
  const std::string spec = edited(kValidSpec, base->edits);
  const auto r = read_spec(spec);
  ASSERT_FALSE(r.stop) << r.out;
  std::set<std::string> selection;
  for (const auto& k : vx::run::spec_keys())
    if (k.box == 10 || k.box == 11) selection.insert(std::string(k.name));
  std::set<std::string> over;
  for (const auto& k : r.passed_over)
    if (selection.contains(k)) over.insert(k);
  EXPECT_EQ(over, selection);
  for (const std::string line : {"SelectionMethod,T/bv", "UseExternalSnpSolutionsYesNo,Maybe",
                                 "SelectionBasedOnRestrictedOrUnrestrictedQtn,Un restricted",
                                 "ComputeAverageCoancestryYesNo,Yes,No"}) {
    const auto slipped = read_spec(replace_line(spec, line_of(spec, line.substr(0, line.find(','))), line));
    EXPECT_FALSE(slipped.stop) << line << "\n" << slipped.out;
    EXPECT_EQ(slipped.out, r.out) << line;
  }
}

// Every key line of every base, each slip: on a line that is read, the slips stop naming the line,
// the key and the value; on a line passed over, the file reads as it did.
TEST(ValuesAsWritten, SlipsStopOnEveryLineThatIsReadAndNowhereElse) {
  int stops = 0, passes = 0;
  for (const Base& b : bases()) {
    const std::string spec = edited(kValidSpec, b.edits);
    const auto base = read_spec(spec);
    ASSERT_FALSE(base.stop) << b.name << base.out;
    for (const auto& k : key_lines(spec)) {
      SCOPED_TRACE(std::string(b.name) + ": " + k.text);
      const bool over = std::find(base.passed_over.begin(), base.passed_over.end(), k.key) != base.passed_over.end();
      const std::string where = "VexmoorSpec.txt, line " + std::to_string(k.no) + ": ";
      struct Slipped {
        std::string line, stop;
      };
      std::vector<Slipped> slips = {{k.text + ",7", where + k.key + " takes "}};
      if (!takes_a_path(k.key)) {
        for (const auto slip : {&with_slash, &with_blank}) {
          const std::string line = first_value_slipped(k.text, slip);
          if (line.empty()) continue;
          std::string v = line.substr(line.find(',') + 1);
          v = v.substr(0, v.find(','));
          slips.push_back({line, where + k.key + ", value 1: '" + v + "' holds a "});
        }
      }
      for (const auto& s : slips) {
        const auto r = read_spec(replace_line(spec, k.no, s.line));
        if (over) {
          EXPECT_FALSE(r.stop) << s.line << "\n" << r.out;
          EXPECT_EQ(r.out, base.out) << s.line;
          ++passes;
        } else {
          EXPECT_TRUE(r.stop) << s.line << "\n" << r.out;
          EXPECT_NE(r.out.find(s.stop), std::string::npos) << s.line << "\nwant: " << s.stop << "\n" << r.out;
          ++stops;
        }
      }
      // Empty values at the end of the line are no values, read or not.
      const auto trailing = read_spec(replace_line(spec, k.no, k.text + (k.text.find(',') == std::string::npos ? "" : ", ,\t,")));
      EXPECT_FALSE(trailing.stop) << trailing.out;
      EXPECT_EQ(trailing.out, base.out);
    }
  }
  EXPECT_GT(stops, 200);
  EXPECT_GT(passes, 50);
}

// A key given before the switch that makes the run read it is read once the whole file is: the
// boxes' order keeps this from happening, but a file that breaks it is read as it means.
TEST(ValuesAsWritten, AKeyBeforeItsSwitchIsReadOnceTheSwitchIsKnown) {
  const std::string spec = edited(kValidSpec, {{"GenomeCompressionOnOff", ""},
                                               {"GenomeCompression", "GenomeCompression,50"},
                                               {"GenomeCompression", "GenomeCompressionOnOff,On", true}});
  const auto r = read_spec(spec);
  ASSERT_FALSE(r.stop) << r.out;
  EXPECT_TRUE(r.g.genomecompressiononoff);
  EXPECT_EQ(r.g.genomecompression, 50.0);
  const auto slipped = read_spec(replace_line(spec, key_lines(spec).back().no - 1, "GenomeCompression,5 0"));
  EXPECT_NE(slipped.out.find("GenomeCompression, value 1: '5 0' holds a blank"), std::string::npos) << slipped.out;
}

}  // namespace
