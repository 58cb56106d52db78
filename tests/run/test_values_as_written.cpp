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
#include <tuple>
#include <vector>

#include "common/textin.hpp"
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

// The repeat form r*v of free-form input is read by nSnpPerChipPerChromosme alone, where it counts
// as r values; in every other number of every key it stops naming the file, the line, the key and
// the value ("2*150" is neither 150 nor 300).
TEST(ValuesAsWritten, TheRepeatFormStopsInEveryNumberButTheChipCounts) {
  int stops = 0;
  for (const Base& b : bases()) {
    const std::string spec = edited(kValidSpec, b.edits);
    const auto base = read_spec(spec);
    ASSERT_FALSE(base.stop) << b.name << base.out;
    for (const auto& k : key_lines(spec)) {
      if (lower(k.key) == "nsnpperchipperchromosme") continue;
      if (std::find(base.passed_over.begin(), base.passed_over.end(), k.key) != base.passed_over.end()) continue;
      // Each value that is a number, written as 2*v.
      const auto split = vx::run::parse_line(k.text);
      for (std::size_t v = 0; v < split.second.size(); ++v) {
        if (!vx::parse_f64(split.second[v])) continue;
        std::string line = k.text.substr(0, k.text.find(','));
        for (std::size_t w = 0; w < split.second.size(); ++w)
          line += std::string(",") + (w == v ? "2*" : "") + split.second[w];
        SCOPED_TRACE(std::string(b.name) + ": " + line);
        const auto r = read_spec(replace_line(spec, k.no, line));
        EXPECT_TRUE(r.stop) << r.out;
        const std::string want = "VexmoorSpec.txt, line " + std::to_string(k.no) + ": " + k.key + ", value " +
                                 std::to_string(v + 1) + ": '2*" + split.second[v] +
                                 "' is written in the repeat form r*v";
        EXPECT_NE(r.out.find(want), std::string::npos) << "want: " << want << "\n" << r.out;
        ++stops;
      }
    }
  }
  EXPECT_GT(stops, 100);
  // The two slips of the kind that ran: a generation size of 150 or 300, four burn-in generations.
  for (const auto& [key, line, value] :
       {std::tuple{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,2*150", 2},
        std::tuple{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,2*4", 1}}) {
    const auto r = read_spec(edited(kValidSpec, {{key, line}}));
    EXPECT_TRUE(r.stop) << line;
    EXPECT_NE(r.out.find(std::string(key) + ", value " + std::to_string(value) + ": '2*"), std::string::npos) << r.out;
  }
}

// nSnpPerChipPerChromosme: one number per chip, each of them or r*v for r chips in turn; the values
// counted so may not outnumber the chips, and a chip without a value has no SNP.
TEST(ValuesAsWritten, TheChipCountsTakeTheRepeatFormAsThatManyValues) {
  struct Case {
    const char* chips;
    const char* line;
    std::vector<std::int64_t> snp;  // empty: the line stops
    std::string stop = {};
  };
  const Case cases[] = {
      {"3", "nSnpPerChipPerChromosme,2*500,100", {500, 500, 100}},
      {"3", "nSnpPerChipPerChromosme,100,2*50", {100, 50, 50}},
      {"3", "nSnpPerChipPerChromosme,3*70", {70, 70, 70}},
      {"3", "nSnpPerChipPerChromosme,1*70,1*80,1*90,", {70, 80, 90}},
      {"2", "nSnpPerChipPerChromosme,3*70", {},
       "nSnpPerChipPerChromosme takes 2 values (one number for each of the 2 chips; r*v counts as r values); the line "
       "holds 3 values"},
      {"2", "nSnpPerChipPerChromosme,2*70,5", {}, "the line holds 3 values"},
      {"2", "nSnpPerChipPerChromosme,99999999999999999999*70", {}, "its r is not a whole number from 1 to"},
      {"2", "nSnpPerChipPerChromosme,0*70", {}, "'0*70' is in the repeat form r*v, but its r is not a whole number"},
      {"2", "nSnpPerChipPerChromosme,2*", {}, "'2*' is in the repeat form r*v, but gives no v"},
      {"2", "nSnpPerChipPerChromosme,2*x", {}, "'x' is not a whole number"},
      {"2", "nSnpPerChipPerChromosme,2*-5", {}, "-5 is below 0"},
      {"2", "nSnpPerChipPerChromosme,2*7 0", {}, "'2*7 0' holds a blank between two characters"},
      // A chip without a value keeps no SNP, which the checks of the whole file refuse.
      {"2", "nSnpPerChipPerChromosme,1*70", {}, "chip 2 has no SNP"},
      {"3", "nSnpPerChipPerChromosme,500,300", {}, "VexmoorSpec.txt, line 43: chip 3 has no SNP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto r = read_spec(edited(kValidSpec, {{"NumberOfSnpChips", std::string("NumberOfSnpChips,") + c.chips},
                                                 {"nSnpPerChipPerChromosme", c.line}}));
    if (c.snp.empty()) {
      EXPECT_TRUE(r.stop) << r.out;
      EXPECT_NE(r.out.find(c.stop), std::string::npos) << r.out;
      continue;
    }
    ASSERT_FALSE(r.stop) << r.out;
    ASSERT_EQ(r.g.nsnpperchipperchrom.hi(), static_cast<std::int64_t>(c.snp.size()));
    for (std::size_t chip = 1; chip <= c.snp.size(); ++chip)
      EXPECT_EQ(r.g.nsnpperchipperchrom(static_cast<std::int64_t>(chip)), c.snp[chip - 1]) << chip;
  }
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
