// Settings lines with more values than their keys take, through the built program: each stops it
// naming the file, the line, the key and both counts, before any file of the folder changes. A
// case per key of the reader's table, so a table of whole runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_bases.hpp"
#include "slip_fixture.hpp"

using namespace vxtest;

namespace {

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

// Every key of the reader's table, its line given one value more, a '/' in its first value or a
// blank inside it, stops the built program naming the file, the line, the key and what is wrong,
// with every file of the folder as it was. Each key is tried in a settings file whose switches make
// the run read it (a passed-over line is not read, whatever it holds): the first of the files of
// the in-process table that reads it, so a key added later is tried without a line of its own here.
TEST(Slips, EveryKeyWithAValueMoreASlashOrAnInnerBlankStops) {
  int tried = 0;
  for (const auto& k : vx::run::spec_keys()) {
    const std::string key(k.name);
    SCOPED_TRACE(key);
    const std::string spec = spec_reading(key);
    ASSERT_FALSE(spec.empty()) << "no settings file of the table reads " << key;
    std::string line;
    std::istringstream in(spec);
    for (std::string l; std::getline(in, l);)
      if (lower(l.substr(0, l.find(','))) == lower(key)) line = l;
    ASSERT_FALSE(line.empty()) << key;
    const std::size_t takes = held_values(line);
    {
      const auto s = run_slip(edited(spec, {{key, line + ",7"}}) + "NoKeyStopsAReaderThatGetsThisFar\n");
      const std::string at = with_lines(spec, " VexmoorSpec.txt, line {" + key + "}: " + key + " takes " + values(takes));
      EXPECT_NE(s.out.find(at), std::string::npos) << at << "\n" << s.out << s.err;
      EXPECT_NE(s.out.find("; the line holds " + values(takes + 1) + "\n"), std::string::npos) << s.out;
    }
    if (takes > 0 && !takes_a_path(key)) {
      for (const auto slip : {&with_slash, &with_blank}) {
        const std::string slipped = first_value_slipped(line, slip);
        // No stop line after the file here: the lines kept for later are read once the file is.
        const auto s = run_slip(edited(spec, {{key, slipped}}));
        const std::string at = with_lines(spec, " VexmoorSpec.txt, line {" + key + "}: " + key + ", value 1: '");
        EXPECT_NE(s.out.find(at), std::string::npos) << slipped << "\n" << at << "\n" << s.out << s.err;
      }
    }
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
       {{"MergeTypes", "MergeTypes,Ids"}, {"NumberOfMergeRuns", "NumberOfMergeRuns,2"}, {"MergeFiles", "MergeFiles,runs,list.txt"}},
       extra_stop("MergeFiles", 1, 2)},
      {"a chip size for a chip not counted",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,500,300,100"},
        {"snpchipsarenestedyesno", "snpchipsarenestedyesno,Yes"}},
       extra_stop("nSnpPerChipPerChromosme", 2, 3, "one number for each of the 2 chips; r*v counts as r values")},
      {"a repeat form for more chips than counted",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"}, {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,500,2*300"},
        {"snpchipsarenestedyesno", "snpchipsarenestedyesno,Yes"}},
       extra_stop("nSnpPerChipPerChromosme", 2, 3, "one number for each of the 2 chips; r*v counts as r values")},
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
       " CreateDoubledHaploidsInTheseGenerations not set properly\n"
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

}  // namespace
