// Settings files that between them make the reader read every key of its table, and the slips the
// tables of values written wrongly try on a key's line: shared by the in-process table and the
// table of whole runs.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "spec_fixture.hpp"
#include "vexmoor/run/readinparameters.hpp"

namespace vxtest {

// The keys whose value is a file name (or a word for a built-in choice): a '/' and inner blanks are
// part of a file name.
inline const std::set<std::string, std::less<>> kPathKeys = {"pedigreestatus", "populationhistorymacs", "mergefiles"};

struct Base {
  const char* name;
  std::vector<Edit> edits;
};

// The settings files the table is tried in: the minimal file, and files that switch on what it
// leaves off.
inline const std::vector<Base>& bases() {
  static const std::vector<Base> b = {
      {"the minimal file", {}},
      {"a plant programme with doubled haploids",
       {{"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
        {"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
        {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,1"},
        {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,4"}}},
      {"a window", {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"}}},
      {"an imported pedigree", {{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
                                {"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration,4"},
                                {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue,1"}}},
      {"a merge", {{"MergeTypes", "MergeTypes,Ids"}, {"NumberOfMergeRuns", "NumberOfMergeRuns,2"}}},
      {"every trait option on",
       {{"NumberOfSnpChips", "NumberOfSnpChips,2"},
        {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,100,50"},
        {"numberofmutationsperchr", "numberofmutationsperchr,2"},
        {"mutationalvarianceproportion", "mutationalvarianceproportion,0.1"},
        {"includedominanceeffectsonoff", "includedominanceeffectsonoff,On"},
        {"RecombinationOnOff", "RecombinationOnOff,On"},
        {"DistributionOfQtnForRecombination", "DistributionOfQtnForRecombination,Gamma"},
        {"GeneEditingOnOff", "GeneEditingOnOff,On"},
        {"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,2"},
        {"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual,1"},
        {"SelectionMethod", "SelectionMethod,Gblup"},
        {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,RandomPhenotypes"},
        // With recombination selected on, the pool ends two generations before the first cycle's.
        {"FirstAndLastTrainingGenForRandomPhenotypesStrat", "FirstAndLastTrainingGenForRandomPhenotypesStrat,1,2"},
        {"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
        {"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,On"},
        {"GenomeCompressionOnOff", "GenomeCompressionOnOff,On"}}},
      {"optimal contributions", {{"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}}},
      {"a burn-in-only run",
       {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,5"}, {"NumberGenerationsSelection", "NumberGenerationsSelection,0"}}},
  };
  return b;
}

// The key lines of a file: (line number, key as the table names it, the line).
struct KeyLine {
  std::int64_t no;
  std::string key;
  std::string text;
};

inline std::vector<KeyLine> key_lines(const std::string& spec) {
  // The names in lower case once: a file of every key against every key is many thousand lookups.
  static const std::map<std::string, std::string, std::less<>> names = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& k : vx::run::spec_keys()) m.emplace(lower(k.name), std::string(k.name));
    return m;
  }();
  std::vector<KeyLine> out;
  std::istringstream in(spec);
  std::int64_t no = 0;
  for (std::string l; std::getline(in, l);) {
    ++no;
    if (const auto it = names.find(lower(l.substr(0, l.find(',')))); it != names.end()) out.push_back({no, it->second, l});
  }
  return out;
}

inline std::string replace_line(const std::string& spec, std::int64_t no, const std::string& line) {
  std::istringstream in(spec);
  std::string out;
  std::int64_t n = 0;
  for (std::string l; std::getline(in, l);) out += (++n == no ? line : l) + "\n";
  return out;
}

// The line with its first value written wrongly by `slip`; empty when the line has no value.
inline std::string first_value_slipped(const std::string& line, const std::string& (*slip)(std::string&)) {
  const auto comma = line.find(',');
  if (comma == std::string::npos) return {};
  const auto end = line.find(',', comma + 1);
  std::string v = line.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1);
  if (v.empty()) return {};
  return line.substr(0, comma + 1) + slip(v) + (end == std::string::npos ? "" : line.substr(end));
}

inline const std::string& with_slash(std::string& v) { return v += "/2"; }
inline const std::string& with_blank(std::string& v) {
  if (v.size() >= 2)
    v.insert(1, " ");
  else
    v += " " + v;
  return v;
}

// Whether the key's value is a file name.
inline bool takes_a_path(const std::string& key) { return kPathKeys.contains(lower(key)); }

// The first base, with its edits, whose reading reads `key`; empty when none does.
inline std::string spec_reading(const std::string& key) {
  for (const Base& b : bases()) {
    const std::string spec = edited(kValidSpec, b.edits);
    const auto r = read_spec(spec);
    if (r.stop) continue;
    if (std::find(r.passed_over.begin(), r.passed_over.end(), key) == r.passed_over.end()) return spec;
  }
  return {};
}

}  // namespace vxtest
