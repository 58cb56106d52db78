// The tables of stops against the sources and against the runs: every stop any source raises,
// numbered or plain and however raised, has its entry with its cause in the table of its folder,
// every entry is raised, and every stop that the input causes stops its program (the simulator's
// main sequence, quenrath or QuenrathP, called in-process) before the seed, with every file of the
// folder, an earlier run's outputs among them, as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/coalescentoptions.hpp"
#include "common/stop.hpp"
#include "common/stoptable.hpp"
#include "key_bases.hpp"
#include "quenrath/quenrath.hpp"
#include "quenrathp/program.hpp"
#include "slip_fixture.hpp"
#include "spec_fixture.hpp"
#include "stop_scan.hpp"
#include "tests/quenrath/helpers.hpp"
#include "tests/quenrathp/fixture.hpp"
#include "tests/support/relist.hpp"
#include "tools/stoptable.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/run/mainsequence.hpp"
#include "vexmoor/run/readinparameters.hpp"
#include "vexmoor/run/stoptable.hpp"

using namespace vxtest;
using vx::StopCause;
using vx::StopEntry;

namespace {

namespace scan = vxtest::scan;

// --- The sources ----------------------------------------------------------------------------------

// Each folder's table of the stops its sources raise.
const std::map<std::string, std::vector<StopEntry>>& tables() {
  static const std::map<std::string, std::vector<StopEntry>> all = [] {
    std::map<std::string, std::vector<StopEntry>> t;
    const auto put = [&](const std::string& folder, std::span<const StopEntry> entries) {
      t[folder].assign(entries.begin(), entries.end());
    };
    put("common", vx::common_stops());
    t["vexmoor"] = vx::run::stop_table();
    put("quenrath", vx::quenrath::stop_table());
    put("quenrathp", vx::quenrathp::stop_table());
    put("tools", vx::tools::stop_table());
    return t;
  }();
  return all;
}

std::string folder_of(const std::string& rel) { return rel.substr(0, rel.find('/')); }

// The settings reader's member that stops on the key of the line being read, with the key's code.
const std::set<std::string> kKeyed = {"vexmoor/run/readinparameters.cpp", "vexmoor/run/crosschecks.cpp"};

// The names under which a numbered stop's code passes from its table to the stop: the key's code,
// a check's row, a fault of the parent counts, of the edit counts or of the training pool, and the
// helpers' own parameter.
const std::set<std::string> kCarried = {"k.code", "row.code", "f->code", "f.code", "code", "fault.code", "*f"};

// Places that raise no stop of their own: the bodies of the helpers that pass on a message their
// callers word (each call of the helper is a place of its own), by file and what they pass on.
const std::set<std::pair<std::string, std::string>> kRelays = {
    {"common/stop.cpp", "Stop(StopKind::Plain, 0, join_lines(lines, true))"},
    {"common/stop.cpp", "Stop(StopKind::Error, 0, std::move(s))"},
    {"common/stop.cpp", "Stop(StopKind::Error, 0, error_line(message))"},
    {"common/stop.cpp", "Stop(StopKind::Busy, 0, error_line(message))"},
    {"common/textin.cpp", "path_.string(), line_no_, message"},
    {"common/textin.cpp", "file(), line_no_, message"},
    {"common/coalescentoptions.cpp", "OptionFault{g_.name, g_.word, std::move(why)}"},
    {"common/folderprogram.cpp", "failure_line, folder, what"},
    {"quenrath/spec.cpp", "what_ + \": \" + std::string(message)"},
    {"quenrath/spec.cpp",
     "in_.path().string(), lines_[static_cast<std::size_t>(n - 1)], "
     "std::string(kLabels[static_cast<std::size_t>(n - 1)]) + \": \" + std::string(message)"},
    {"quenrath/data.cpp", "Stop(fault.kind(), fault.code(), text + \" (and line \" + std::to_string(own_count->line) + "
                          "\": \" + own_count->text + \")\\n\")"},
    {"quenrathp/params.cpp", "std::string(kKeys[key]) + \": \" + std::to_string(v) + \"; \" + why"},
    {"quenrathp/params.cpp", "std::string(kKeys[key]) + \": \" + fmt::shortest(v) + \"; \" + why"},
};

// Names of other things that a stop's name would match: the local helper of a copy that says why
// it failed, and returns.
const std::set<std::pair<std::string, std::string>> kNotStops = {{"common/fsutil.cpp", "failed"}};

std::string shown(const vxtest::stops::Raise& r) {
  std::string s = r.where + ": " + r.name + "(";
  if (r.literals.empty()) return s + r.expression + ")";
  for (const auto& l : r.literals) s += "\"" + l + "\" ";
  return s + ")";
}

// Whether site `s` stands for raise `r`: its words are a piece of one of the texts of the message,
// or, for a message made elsewhere, the whole expression that passes it on.
bool says(const vx::StopSite& s, const vxtest::stops::Raise& r) {
  if (s.says == r.expression) return true;
  for (const auto& l : r.literals)
    if (!s.says.empty() && l.find(s.says) != std::string::npos) return true;
  return false;
}

TEST(StopTable, EveryStopOfTheSourcesHasAnEntryAndEveryEntryIsRaised) {
  const auto files = scan::sources(VX_SOURCE_DIR);
  const auto found = vxtest::stops::raises(files, kKeyed);
  std::set<std::int64_t> codes;
  for (const StopEntry& e : tables().at("vexmoor")) codes.insert(e.code);
  // Every numbered stop is the simulator's: its code is a number of its table, or a name that
  // carries one from a table (the key's, a check's).
  std::set<std::int64_t> raised;
  const auto check_code = [&](std::int64_t code, const std::string& where) {
    raised.insert(code);
    EXPECT_TRUE(codes.contains(code)) << where << " raises stop " << code << ", which the table of stops lacks";
  };
  // The plain stops, each matched to the one site of its folder's table that says it.
  std::map<const vx::StopSite*, int> calls;
  std::size_t plain = 0;
  for (const auto& r : found) {
    if (r.coded) {
      if (vxtest::stops::is_code_number(r.code)) {
        check_code(std::stoll(r.code), r.where);
      } else {
        EXPECT_TRUE(r.code.starts_with("carried by ") || kCarried.contains(r.code))
            << r.where << ": a stop whose code the table cannot be checked for: " << r.code;
      }
      continue;
    }
    if (kNotStops.contains({r.rel, r.name}) || kRelays.contains({r.rel, r.expression})) continue;
    // A helper called without words of its own: its stop is the message its body makes.
    if (r.helper && r.literals.empty()) continue;
    ++plain;
    const vx::StopSite* best = nullptr;
    bool tie = false;
    for (const StopEntry& e : tables().at(folder_of(r.rel)))
      for (const vx::StopSite& s : e.sites) {
        if (s.file != r.rel || !says(s, r)) continue;
        if (best == nullptr || s.says.size() > best->says.size()) {
          best = &s;
          tie = false;
        } else if (s.says.size() == best->says.size() && s.says != best->says) {
          tie = true;
        }
      }
    if (best == nullptr)
      ADD_FAILURE() << shown(r) << "\n  a stop without an entry in the table of " << folder_of(r.rel)
                    << ": give it one, with its cause";
    else if (tie)
      ADD_FAILURE() << shown(r) << "\n  is said by two sites of the table; give one the words that tell them apart";
    else
      ++calls[best];
  }
  // Numbers of the ranges of the numbered stops that the tables of checks and faults hold beside
  // their messages are raised as well.
  for (const auto& f : files) {
    if (!f.rel.starts_with("vexmoor/")) continue;
    for (std::size_t at = 0; at < f.code.size(); ++at) {
      if (!std::isdigit(static_cast<unsigned char>(f.code[at])) || (at > 0 && (scan::word_char(f.code[at - 1]) ||
                                                                              f.code[at - 1] == '.' || f.code[at - 1] == '\'')))
        continue;
      std::size_t end = at;
      while (end < f.code.size() && std::isdigit(static_cast<unsigned char>(f.code[end]))) ++end;
      const std::string n = f.code.substr(at, end - at);
      const bool followed = end < f.code.size() && (scan::word_char(f.code[end]) || f.code[end] == '.' || f.code[end] == '\'');
      if (!followed && vxtest::stops::is_code_number(n)) check_code(std::stoll(n), f.where(at));
      at = end;
    }
  }
  std::set<std::int64_t> keys;
  for (const auto& k : vx::run::spec_keys()) keys.insert(k.code);
  std::set<std::string_view> whats;
  for (const auto& [folder, entries] : tables())
    for (const StopEntry& e : entries) {
      EXPECT_TRUE(whats.insert(e.what).second) << e.what << " has two entries";
      EXPECT_EQ(e.cause == StopCause::Simulation, !e.late.empty()) << e.what << ": only a late stop says why it is late";
      if (e.code != 0) {
        EXPECT_EQ(folder, "vexmoor") << e.what << ": numbered stops are the simulator's";
        EXPECT_EQ(e.sites.size(), 0u) << e.what << ": a numbered stop is known by its code";
        if (!keys.contains(e.code)) {
          EXPECT_TRUE(raised.contains(e.code)) << "the table's stop " << e.code << " (" << e.what << ") is raised nowhere";
        }
        continue;
      }
      EXPECT_GT(e.sites.size(), 0u) << e.what << ": a plain stop without a place that raises it";
      for (const vx::StopSite& s : e.sites) {
        EXPECT_EQ(folder_of(std::string(s.file)), folder) << s.file << ": a place of another folder's table";
        EXPECT_EQ(calls[&s], s.calls) << e.what << ": " << s.file << " says \"" << s.says << "\" at " << calls[&s]
                                      << " places, the table at " << s.calls;
      }
    }
  // The scan finds what it is meant to find.
  EXPECT_GT(plain, 550u);
  EXPECT_GT(raised.size(), 60u);
}

TEST(StopTable, TheScanOfTheSourcesSkipsCommentsAndTexts) {
  EXPECT_EQ(scan::code_only("a // 110001\nb /* 110002 */ c \"110003 \\\" x\" '1' 1'000"),
            "a          \nb              c" + std::string(19, ' ') + "1'000");
  EXPECT_EQ(scan::literals("fail(\"a \\\"b\\\"\" + x + 'c' + \"d\")"), (std::vector<std::string>{"a \"b\"", "d"}));
}

// --- The runs ------------------------------------------------------------------------------------

// What a program did: the stop it ended with (none when it ended well), its text and what it
// printed.
struct Ended {
  std::optional<vx::StopKind> kind;
  std::int64_t code = 0;
  std::string text, out;
};

// The program a fixture runs.
enum class Program { Vexmoor, Quenrath, QuenrathP };

// Runs a program in `dir`, made the working folder meanwhile: the simulator's main sequence, or an
// analysis program's run.
Ended run_in(const fs::path& dir, Program program = Program::Vexmoor) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  Ended e;
  testing::internal::CaptureStdout();
  try {
    if (program == Program::Vexmoor) {
      auto run = std::make_unique<vx::core::Run>();
      vx::run::vexmoor(*run);
    } else if (program == Program::Quenrath) {
      auto z = std::make_unique<vx::quenrath::Globalzarn>();
      vx::quenrath::run(*z);
    } else {
      auto st = std::make_unique<vx::quenrathp::State>();
      vx::quenrathp::run(*st);
    }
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

// A fixture: the simulator's settings, the files beside them (an analysis program's settings among
// them), texts the stop must print ("{x}": the number of the line of the simulator's settings that
// reads x or gives key x), the program, files of the earlier run that are absent, the name of the
// working folder when it matters, and files of the earlier run changed after it listed its files.
struct Fixture {
  std::string spec;
  Files files = {};
  std::vector<std::string> said = {};
  Program program = Program::Vexmoor;
  std::vector<std::string> absent = {};
  std::string folder = {};
  Files changed = {};
};

// quenrath's folder: four training and two testing individuals over four SNP, the settings as the
// simulator writes them; `change` makes the fixture's fault.
Fixture quenrath(const std::function<void(qn_test::SpecFile&, std::map<std::string, std::string>&)>& change,
                 std::vector<std::string> said = {}) {
  qn_test::SpecFile spec;
  std::map<std::string, std::string> files;
  for (int i = 1; i <= 4; ++i) {
    files["GenoTrain.txt"] += qn_test::geno_line(i, {i % 3, (i / 3) % 3, 1, 2 - i % 2});
    files["PhenTrain.txt"] += qn_test::value_line(i, 0.3 * i + (i % 3));
  }
  files["GenoTest.txt"] = qn_test::geno_line(5, {1, 1, 1, 1}) + qn_test::geno_line(6, {2, 0, 9, 1});
  files["TbvTest.txt"] = qn_test::value_line(5, 0.1) + qn_test::value_line(6, -0.2);
  change(spec, files);
  files.emplace("QuenrathSpec.txt", spec.text());
  Fixture f{{}, Files(files.begin(), files.end()), std::move(said), Program::Quenrath};
  return f;
}

// QuenrathP's folder: the calves' records under the parameters given; `data` and `genotypes` replace
// the data and give a genotype file.
Fixture quenrathp(const qptest::Params& p, std::vector<std::string> said = {}, const std::string& data = qptest::kCalves,
                  const std::string& genotypes = {}) {
  Files files = {{"DataFormatParameters.txt", p.text()}, {"Data.txt", data}};
  if (!genotypes.empty()) files.emplace_back("Geno.txt", genotypes);
  return Fixture{{}, std::move(files), std::move(said), Program::QuenrathP};
}
// A SNP analysis of one SNP by `solver`, its genotypes in Geno.txt in the format of ordered alleles.
void one_snp(qptest::Params& p, const char* solver) {
  p.analysis = " VarCompSnp";
  p.files = "Data.txt,Geno.txt,OrderedAlleleFormatA";
  p.solver = solver;
  p.numbersnp = "1";
}
qptest::Params params(const std::function<void(qptest::Params&)>& change) {
  qptest::Params p;
  change(p);
  return p;
}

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

// A history file named by the settings, with the values a file needs given as numbers.
std::string history_spec() {
  return valid({{"PopulationHistoryMaCS", "PopulationHistoryMaCS,History.txt"},
                {"ChromosomeLengthMorgansMaCS", "ChromosomeLengthMorgansMaCS,External,1.0"},
                {"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS,External,1000000"},
                {"MutationRateMaCS", "MutationRateMaCS,External,2.5e-8"},
                {"EffectivePopulationSizeBaseMaCs", "EffectivePopulationSizeBaseMaCs,External,100"}});
}
// History options too many for a command line: ten characters each, 100,010 in all, just above
// what the command line may take.
std::string many_options() {
  static_assert(vx::coalescent::kMostCommandCharacters == 100'000);
  std::string many;
  for (int k = 0; k < 10'001; ++k) many += "-eN 0.1 2 ";
  return many + "\n";
}
std::vector<Edit> merge_ids() {
  return {{"MergeTypes", "MergeTypes,Ids"}, {"NumberOfMergeRuns", "NumberOfMergeRuns,1"}, {"MergeFiles", "MergeFiles,List.txt"}};
}
std::vector<Edit> clusters_on() { return {{"QtnClustersOnOff", "QtnClustersOnOff,On"}}; }
Files clusters(const std::string& chromosome1) {
  return {{"QtnSpecifications/Chromosome1.txt", chromosome1}, {"QtnSpecifications/Chromosome2.txt", "0 1 1\n"}};
}
// Stage 2 of an import of generation 4's pedigree, a window from generation 4 on.
std::vector<Edit> import_stage2() {
  std::vector<Edit> e = window("4");
  e.insert(e.end(), {{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
                     {"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration,4"},
                     {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue,2"}});
  return e;
}
// Records of 100,000 animals, each of a sex level of its own: more fixed-effect equations than the
// results' five digits number.
std::string many_levels() {
  std::string data;
  for (int a = 1; a <= 100000; ++a) data += std::to_string(a) + " 0 0 " + std::to_string(a) + " 1.5\n";
  return data;
}
// The calves with four records that have a phenotype.
std::string four_phenotypes() {
  return "1 0 0 -99 -99\n2 0 0 -99 -99\n3 0 0 -99 -99\n4 1 0 1 4.5\n5 3 2 2 2.9\n6 1 2 2 3.9\n7 4 5 1 3.5\n";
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
      {"a check of the settings that stops without a code",
       {valid({{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,0"}}), {}, {"ERROR: There must be some burnin generations"}}},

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
      {"a residual variance the selection cycles would read back as 0, whatever the simulation",
       {valid(gblup({{"TraitGeneticVariance", "TraitGeneticVariance,1e-11"}})), {},
        {"which the 10 decimals of that file hold as 0"}}},

      // The plain stops of the simulator.
      {"a settings file or a seed that the folder lacks", {kValidSpec, {}, {"this folder has no Seed.txt"}, Program::Vexmoor, {"Seed.txt"}}},
      {"a training id of no individual born before the candidates' offspring",
       {valid(gblup({{"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,SpecifiedIndiv"}})),
        {{"TrainIndiv.txt", "3\n100000\n"}}}},
      {"a population history file without options on its first line", {history_spec(), {{"History.txt", ""}}}},
      {"a population history of a word that is neither an option nor a number",
       {history_spec(), {{"History.txt", "-eN 0.1 2 ;\n"}}}},
      {"a population history whose options the coalescent simulation cannot take",
       {history_spec(), {{"History.txt", "-eN 0.01\n"}}}},
      {"a population history whose options make too long a command line", {history_spec(), {{"History.txt", many_options()}}}},
      {"a population history file with settings left Internal",
       {valid({{"PopulationHistoryMaCS", "PopulationHistoryMaCS,History.txt"}}), {{"History.txt", "-eN 0.1 2\n"}}}},
      {"scaled rates of the coalescent simulation beyond the field of its command line",
       {valid({{"MutationRateMaCS", "MutationRateMaCS,External,1e-200"}})}},
      {"a QTN cluster region outside the chromosome, or shares that sum to 0",
       {valid(clusters_on()), clusters("0.0 1.5 1.0\n")}},
      {"QTN cluster regions that overlap",
       {valid(clusters_on()), clusters("0.0 0.01 0.5\n0.005 0.51 0.5\n"), {"overlaps the region 0 .. 0.01 of line 1"}}},
      {"a merge without its list, or a list that is missing",
       {valid({{"MergeTypes", "MergeTypes,Ids"}, {"NumberOfMergeRuns", "NumberOfMergeRuns,0"}}), {}}},
      {"a merge list of other lines than it takes",
       {valid(merge_ids()), {{"List.txt", "\nBase\n"}}}},
      {"a merge list naming a folder that is no run, the working folder, or a folder twice",
       {valid(merge_ids()), {{"List.txt", "Base\n1                             Run1\n"}}}},
      {"a QTN cluster file without a region", {valid(clusters_on()), clusters("\n")}},
      {"a recombination region file without a region", {valid(hotspots_on()), regions("\n \n")}},
      {"a burn-in pedigree whose parents are no individuals of lines before them, or too long, or empty",
       {valid({{"Pedigreestatus", "Pedigreestatus,ped.txt"}}), {{"ped.txt", "1 0 0\n2 3 0\n3 0 0\n"}}}},
      // Stage 2 of an import reads the user's pedigree of generation 4 (selection cycle 1) right
      // after the settings, before the folder is looked at.
      {"the pedigree of an imported generation that is missing", {valid(import_stage2()), {}}},
      {"the pedigree of an imported generation out of the generation's ids, or of other parents",
       {valid(import_stage2()), {{"Selection/SelectionFolder1/ExternalPedigree.txt", "62 41 42\n"}},
        {"names individual 62 where individual 61 of generation 4 belongs"}}},
      {"a list of QTN to edit that is missing, of another count of flags, or marking none",
       {valid(edits({{"NumberOfEditedIndividuals", "NumberOfEditedIndividuals,1"},
                     {"PerformGEOnUserQtnSelectionYesNo", "PerformGEOnUserQtnSelectionYesNo,Yes"}})),
        {{"UserSelectedQtnToBeEdited.txt", "2\n"}}}},
      {"external training results that are missing, or of other loci than the selection chip's",
       {valid(gblup({{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,Yes"}}))}},
      {"a file the settings name inside a folder a fresh run remakes",
       {valid({{"Pedigreestatus", "Pedigreestatus,SimulatedData/ped.txt"}}), {{"SimulatedData/ped.txt", "1 0 0\n"}}}},
      {"a working folder whose name holds a line break", {kValidSpec, {}, {}, Program::Vexmoor, {}, "two\nlines"}},
      {"a window that continues a folder without an earlier run, or past its end", {valid(window("3")), {}}},
      // The earlier run's pedigree, 19 bytes as the run listed it, was changed by hand to 16; the list
      // gives it line 9, after its header and the seven folders and files before it in byte order.
      {"a window over a run in the folder that is not as it ended well",
       {valid(window("3")), {},
        {"continues the run in this folder, but that run is not whole: RunFiles.txt, line 9: "
         "SimulatedData/Pedigree.txt holds 16 bytes, where the run wrote 19"},
        Program::Vexmoor, {}, {}, {{"SimulatedData/Pedigree.txt", "changed by hand\n"}}}},
      // The run in the folder made two generations of 20 over one chromosome; the settings give two.
      {"a window whose settings differ from those the run in the folder was made with",
       {valid(window("3")),
        {{"SimulatedData/NbOfIndivInEachGen.txt", "Generation Individuals Males Females\n1 20 10 10\n2 20 10 10\n"}},
        {"NumberOfChromosomes is 2, but the run being continued has 1 chromosome folders"}}},

      // The plain stops of the code the programs share.
      {"a quoted value that is not closed", quenrath([](auto& s, auto&) { s.value("nSnp") = "'4"; })},
      {"a value its line lacks", quenrath([](auto& s, auto&) { s.value("nSnp") = ""; }, {"missing value for nSnp"})},
      {"a value that is no number, or a number beyond its range",
       quenrath([](auto& s, auto&) { s.value("VarA") = "1e-400"; }, {"VarA: '1e-400' is a number outside the range"})},
      {"a '/' or a blank inside a value that is no file name",
       quenrath([](auto& s, auto&) { s.value("nSnp") = "4/5"; }, {"holds a '/', which belongs to file names only"})},
      {"a keyed line that holds more values than its key takes",
       quenrath([](auto& s, auto&) { s.value("nSnp") = "4, 5"; }, {"nSnp takes 1 value; the line holds 2 values"})},
      {"a settings file whose lines end in carriage returns alone",
       quenrath([](auto& s, auto& f) {
         std::string text = s.text();
         std::replace(text.begin(), text.end(), '\n', '\r');
         s.records.clear();
         f["QuenrathSpec.txt"] = text;
       })},
      {"a file read as text that is no text file (a line longer than 64 MiB)",
       quenrath([](auto&, auto& f) { f["Seed.txt"] = std::string((std::size_t{64} << 20) + 1, '7'); },
                {"a line longer than 67108864 bytes"})},
      {"a keyed line given twice", quenrath([](auto& s, auto&) { s.records[6].first = "nSnp"; })},
      {"keyed lines out of their order, or one missing",
       quenrath([](auto& s, auto&) { std::swap(s.records[8], s.records[9]); })},
      {"a word that is none of its setting's words",
       quenrath([](auto& s, auto&) { s.value("MarkerSolver") = "Rdge"; }, {"'Rdge' is not one of its words"})},
      {"input files the settings name that are missing or folders",
       quenrath([](auto&, auto& f) { f.erase("GenoTrain.txt"); }, {"an input file is missing: "})},
      {"a line of a data file that holds other values than its entry says",
       quenrath([](auto&, auto& f) { f["PhenTrain.txt"] = replace_line(f["PhenTrain.txt"], 2, "2 1.0 7"); })},
      {"a file that lists individuals giving one a second time",
       quenrath([](auto&, auto& f) {
         for (const char* name : {"GenoTrain.txt", "PhenTrain.txt"}) {
           const std::string& text = f[name];
           const std::string first = text.substr(0, text.find('\n') + 1);
           f[name] = first + first + text.substr(2 * first.size());
         }
       })},
      {"a line past the lines its file holds", quenrath([](auto&, auto& f) { f["Seed.txt"] = "-5\n-6\n"; })},
      {"a data file short of its records, or empty",
       quenrath([](auto& s, auto& f) {
         s.value("FixedSnpFile") = "Mask.txt";
         f["Mask.txt"] = "1\n1\n";
       }, {"Mask.txt holds 2 lines of the flag of one SNP"})},
      {"a seed file without its seed", quenrath([](auto&, auto& f) { f["Seed.txt"] = "\n"; })},
      {"coalescent options out of their shape or their range", {history_spec(), {{"History.txt", "-eN 0.01\n"}}}},
      {"coalescent options beyond the length of a command line", {history_spec(), {{"History.txt", many_options()}}}},

      // quenrath's own.
      {"QuenrathSpec.txt short of its sixteen records", quenrath([](auto& s, auto&) { s.records.resize(12); })},
      {"QuenrathSpec.txt holding more than its sixteen records",
       quenrath([](auto& s, auto&) { s.records.emplace_back("Extra", "1"); })},
      {"a count or a variance of QuenrathSpec.txt out of its range", quenrath([](auto& s, auto&) { s.value("nSnp") = "0"; })},
      {"settings of QuenrathSpec.txt that its solver cannot run with",
       quenrath([](auto& s, auto&) { s.value("VarE") = "0"; })},
      {"a SNP mask of other entries than nSnp flags 0 or 1, or keeping no SNP",
       quenrath([](auto& s, auto& f) {
         s.value("FixedSnpFile") = "Mask.txt";
         f["Mask.txt"] = "1\n2\n1\n1\n";
       })},
      {"training genotypes without a record", quenrath([](auto&, auto& f) { f["GenoTrain.txt"] = "\n"; })},
      {"a data file of another count of records than QuenrathSpec.txt gives",
       quenrath([](auto& s, auto&) { s.value("nAnisTraining") = "5"; }, {"the file ends here: it holds 4 records"})},
      {"a phenotype or a true breeding value beyond the largest magnitude taken",
       quenrath([](auto&, auto& f) { f["PhenTrain.txt"] = replace_line(f["PhenTrain.txt"], 2, "2 1e20"); })},
      {"value files that do not list the individuals of their genotype files in order",
       quenrath([](auto&, auto& f) { f["TbvTest.txt"] = replace_line(f["TbvTest.txt"], 2, "7 0.5"); })},
      {"a genotype that is neither 0, 1, 2 nor the missing code",
       quenrath([](auto&, auto& f) { f["GenoTrain.txt"] = replace_line(f["GenoTrain.txt"], 2, "2 5 0 1 1"); })},
      {"a testing id that is no whole number",
       quenrath([](auto&, auto& f) { f["GenoTest.txt"] = replace_line(f["GenoTest.txt"], 1, "x 1 1 1 1"); })},
      {"training phenotypes without a variance single precision holds",
       quenrath([](auto&, auto& f) {
         f["PhenTrain.txt"].clear();
         for (int i = 1; i <= 4; ++i) f["PhenTrain.txt"] += qn_test::value_line(i, 3.0);
       })},

      // QuenrathP's own.
      {"a parameter file short of its lines", {{}, {{"DataFormatParameters.txt", " Test\n Blup\nData.txt\n"}, {"Data.txt", qptest::kCalves}}, {}, Program::QuenrathP}},
      {"column lines of another code, out of their order, or without the three !P columns",
       quenrathp(params([](qptest::Params& p) { p.columns[3] = " Sex ,!X"; }))},
      {"a count or a number of the parameter file out of its range",
       quenrathp(params([](qptest::Params& p) {
         p.analysis = " VarComp";
         p.niterations = "0";
       }))},
      {"settings that leave an analysis nothing to do, or that its solvers cannot take",
       quenrathp(params([](qptest::Params& p) {
         p.analysis = " VarComp";
         p.niterations = "15";
         p.nburnin = "10";
         p.output = "20";
       }))},
      {"a genotype format the analysis cannot take",
       quenrathp(params([](qptest::Params& p) {
         one_snp(p, "BayesA");
         p.analysis = " VarCompSnpMultiBreed,2";
         p.tgv = "1.0 1.0";
         p.snpvar = "1.0 1.0";
         p.files = "Data.txt,Geno.txt,XmatFormat";
       }), {}, qptest::kCalves, "4 1 1 0.5\n")},
      {"a data file whose pedigree is not numbered in record order, parents first",
       quenrathp(qptest::Params{}, {}, "1 0 0 -99 -99\n2 0 0 -99 -99\n3 0 0 -99 -99\n4 5 0 1 4.5\n5 3 2 2 2.9\n")},
      {"model terms that are no columns of the data, or records without their values",
       quenrathp(params([](qptest::Params& p) { p.fixedeffects = "Breed"; }))},
      {"data that leave nothing to analyse",
       quenrathp(qptest::Params{}, {}, "1 0 0 -99 -99\n2 0 0 -99 -99\n3 1 2 1 -99\n")},
      {"records that give more fixed-effect equations than the results number",
       quenrathp(qptest::Params{}, {}, many_levels())},
      {"a value of the data beyond the largest magnitude taken",
       quenrathp(qptest::Params{}, {}, "1 0 0 -99 -99\n2 0 0 1 1e200\n3 1 2 1 4.5\n")},
      {"a genotype line of an animal the data do not hold, or of another code",
       quenrathp(params([](qptest::Params& p) {
         one_snp(p, "BayesA");
       }), {}, qptest::kCalves, "4 1 0\n99 0 1\n")},
      // Four records with a phenotype give the residual variance a gamma shape of exactly 1.
      {"a variance a sampling analysis cannot sample from its records",
       quenrathp(params([](qptest::Params& p) { p.analysis = " VarComp"; }), {}, four_phenotypes())},
      {"a sampling analysis without its seed file",
       {{}, quenrathp(params([](qptest::Params& p) { p.analysis = " VarComp"; })).files, {}, Program::QuenrathP,
        {"Seed.txt"}}},
  };
}

// The further fixtures of an entry whose stop stands for several checks.
std::vector<std::pair<std::string, Fixture>> more_fixtures() {
  return {
      {"a check of the settings that stops without a code",
       {valid({{"numberofmutationsperchr", "numberofmutationsperchr,10"},
               {"mutationalvarianceproportion", "mutationalvarianceproportion,1.5"}}),
        {},
        {"ERROR: The proportion of mutational in base additive genetic variance has to be between 0.0 and 1.0"}}},
      {"a check of the settings that stops without a code",
       {valid({{"SelectionMethod", "SelectionMethod,PedigreeBlup"},
               {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"}}),
        {},
        {"ERROR: Optimal contribution selection and the average coancestry need genomic relationships,"}}},
      // The lasso's residual draws take a degree of freedom more for each SNP effect: three records
      // with a phenotype and one SNP make a gamma shape of exactly 1.
      {"a variance a sampling analysis cannot sample from its records",
       quenrathp(params([](qptest::Params& p) {
         one_snp(p, "BayesLasso");
         p.polygenicfixed = "Yes";
       }), {"the residual variance of BayesLasso cannot be sampled from 3 records with a phenotype and 1 SNP effect"},
                 "1 0 0 1 3.0\n2 0 0 2 4.0\n3 1 2 1 5.5\n4 1 2 2 -99\n", "1 0 1\n2 1 1\n3 0 0\n")},
      {"a merge list of other lines than it takes",
       {valid(merge_ids()), {{"List.txt", "\n \n"}}, {"List.txt: the list names no folder"}}},
      {"a merge list of other lines than it takes",
       {valid(merge_ids()), {{"List.txt", "Base\n1                             Ru\x01n1\n"}},
        {"List.txt, line 2: the folder \"Ru"}}},
  };
}

// The folder of a fixture: the settings, a seed and an earlier run's seed, outputs of an earlier run
// in each of the run's folders (or, of an analysis program, its results), and the fixture's files;
// the files of the earlier run that the fixture lacks are removed.
void lay_out(const fs::path& dir, const Fixture& f) {
  const Files earlier = f.program == Program::Vexmoor
                            ? Files{{"Seed.txt", "-4321\n"},
                                    {"SeedOld.txt", "-99\n"},
                                    {"SimulatedData/Pedigree.txt", "of the earlier run\n"},
                                    {"Chromosomes/Chromosome1/SegSites.txt", "of the earlier run\n"},
                                    {"Selection/SelectionFolder1/EbvTrait1.txt", "of the earlier run\n"}}
                            : Files{{"Seed.txt", "-4321\n"},
                                    {"SnpSolutions.txt", "of the earlier run\n"},
                                    {"ResultAverageEstimatedPolygenicBreedingValues.txt", "of the earlier run\n"}};
  fs::create_directories(dir);
  if (f.program == Program::Vexmoor) write_text(dir / "VexmoorSpec.txt", f.spec);
  for (const auto& [name, text] : earlier) write_text(dir / name, text);
  for (const auto& [name, text] : f.files) write_text(dir / name, text);
  for (const auto& name : f.absent) fs::remove(dir / name);
  // Listed as a run that ended well lists its files, for a fixture of a continued run.
  relist(dir);
  for (const auto& [name, text] : f.changed) write_text(dir / name, text);
}


// Runs a fixture of the stop `entry` and checks that it stops with the entry's code before the seed,
// printing what the fixture says, every file as it was.
void expect_stop_before_seed(const StopEntry& entry, const Fixture& f) {
  SCOPED_TRACE(std::string(entry.what));
  const TempDir top("stop");
  const fs::path dir = f.folder.empty() ? top.path() : top.path() / f.folder;
  lay_out(dir, f);
  const auto before = files_under(dir);
  const Ended e = run_in(dir, f.program);
  ASSERT_TRUE(e.kind.has_value()) << "the run did not stop: " << e.text << e.out;
  const std::string printed = e.text + e.out;
  if (entry.code == 0) {
    EXPECT_TRUE(*e.kind == vx::StopKind::Plain || *e.kind == vx::StopKind::Error) << e.text;
    // The stop is the entry's: it says the words of one of its places, or what the fixture says.
    bool own = !f.said.empty();
    for (const vx::StopSite& s : entry.sites) own = own || (!s.says.empty() && printed.find(s.says) != std::string::npos);
    EXPECT_TRUE(own) << "the stop is not one of the entry's: " << printed;
  } else {
    EXPECT_EQ(*e.kind, vx::StopKind::Code) << e.text;
    EXPECT_EQ(e.code, entry.code) << e.text;
  }
  for (const auto& said : f.said) {
    const std::string want = f.program == Program::Vexmoor ? with_lines(f.spec, said) : said;
    EXPECT_NE(printed.find(want), std::string::npos) << want << "\n" << printed;
  }
  const auto after = files_under(dir);
  for (const auto& [name, text] : before) {
    const auto it = after.find(name);
    EXPECT_TRUE(it != after.end() && it->second == text) << name << " changed or went: " << e.text;
  }
  for (const auto& [name, text] : after) EXPECT_TRUE(before.contains(name)) << name << " was made: " << e.text;
}

// Every stop of the input of every table: the fixed entries with the fixtures above, each key's with
// its line given twice in a file whose settings read the key.
TEST(StopTable, EveryStopOfTheInputComesBeforeTheSeedWithTheFolderUnchanged) {
  const auto fixed = fixtures();
  std::set<std::string_view> keys;
  for (const auto& k : vx::run::spec_keys()) keys.insert(k.name);
  std::set<std::string, std::less<>> used;
  int tried = 0;
  std::vector<const StopEntry*> inputs;
  for (const auto& [folder, entries] : tables())
    for (const StopEntry& entry : entries)
      if (entry.cause == StopCause::Input) inputs.push_back(&entry);
  for (const auto& [what, f] : more_fixtures())
    for (const StopEntry* entry : inputs)
      if (entry->what == what) expect_stop_before_seed(*entry, f);
  for (const StopEntry* e : inputs) {
    const StopEntry& entry = *e;
    if (const auto it = fixed.find(entry.what); it != fixed.end()) {
      expect_stop_before_seed(entry, it->second);
      used.insert(it->first);
    } else if (entry.code != 0 && keys.contains(entry.what)) {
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
  const std::string history = history_spec();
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
