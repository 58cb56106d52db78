// The files a merge takes, through one table of what each merge copies and what it writes anew:
// small runs that between them write every kind of file a run writes (founders with mutations, hot
// spots and compression, two chips, the recombination trait, the full sequence, gene editing and
// drive, genomic and pedigree selection of one and two traits, training kept from an earlier cycle,
// optimal contributions) are merged whole by both merges, which stop on a file the table does not
// know; every entry has a file of its kind in those runs; and each copied entry's check, on such a
// file, passes the file as it is and stops on it cut inside a number or with a digit made a letter,
// naming the file and the line.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/stop.hpp"
#include "tests/faults/runs.hpp"
#include "tests/merge/basedamage.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/relist.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/merge/copied.hpp"
#include "vexmoor/merge/merge.hpp"
#include "vexmoor/merge/shared.hpp"
#include "vexmoor/output/rows.hpp"

namespace {

using namespace vxtest;
using vx::merge::Check;
using vx::merge::CopiedFile;
namespace files = vx::core::files;

using Edits = std::vector<std::pair<std::string, std::string>>;

Edits with(const Edits& edits) {
  Edits out = {{"NumberOfChromosomes", "NumberOfChromosomes,1"},
               {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,2"},
               {"NumberGenerationsSelection", "NumberGenerationsSelection,2"}};
  out.insert(out.end(), edits.begin(), edits.end());
  return out;
}

std::string edited(const std::string& spec, const Edits& edits) {
  std::istringstream in(spec);
  std::string out, l;
  while (std::getline(in, l)) {
    for (const auto& [key, replacement] : edits)
      if (l.starts_with(key + ",")) l = replacement;
    out += l + "\n";
  }
  return out;
}

struct Zoo {
  TempDir root{"copied_zoo"};
  fs::path logs = root.path() / "logs";
  fs::path dir(const std::string& run) const { return root.path() / run; }
  // The runs whose files are sampled; "editing" is "editingbase" continued by a generation.
  const std::vector<std::string> runs = {"editingbase", "editing", "twotraits", "kepttraining", "pedigree"};
};

void make_run(const Zoo& z, const std::string& name, const std::string& spec, const std::string& seed) {
  fs::create_directories(z.dir(name));
  write_text(z.dir(name) / "VexmoorSpec.txt", spec);
  write_text(z.dir(name) / "Seed.txt", seed + "\n");
  must_run(z.dir(name), z.logs);
}

const Zoo& zoo() {
  static Zoo made;
  static const bool ready = [] {
    const Zoo& z = made;
    fs::create_directories(z.logs);
    // Founders with de-novo mutations, hot spots and compression, two chips, the recombination
    // trait, the full sequence, editing with a drive, the average coancestry.
    const std::string editing = small_example_spec(
        "gene-editing", with({{"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,On"},
                              {"GenomeCompressionOnOff", "GenomeCompressionOnOff,On"},
                              {"GenomeCompression", "GenomeCompression,80"},
                              {"ComputeAverageCoancestryYesNo", "ComputeAverageCoancestryYesNo,Yes"},
                              {"numberofmutationsperchr", "numberofmutationsperchr,2"},
                              {"mutationalvarianceproportion", "mutationalvarianceproportion,0.1"},
                              {"RecombinationOnOff", "RecombinationOnOff,On"},
                              {"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination,5"},
                              {"recombinationhotspotsonoff", "recombinationhotspotsonoff,On"},
                              {"PerformGEOnUserQtnSelectionYesNo", "PerformGEOnUserQtnSelectionYesNo,No"},
                              {"NumberOfSnpChips", "NumberOfSnpChips,2"},
                              {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,300,100"},
                              {"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"}}));
    write_text(z.dir("editingbase") / "RecombinationSpecifications/Chromosome1.txt", "0.0 0.4 0.1\n0.5 1.0 0.3\n");
    make_run(z, "editingbase", edited(editing, {{"StartStopGeneration", "StartStopGeneration,1,3"}}), "-21");
    fs::copy(z.dir("editingbase"), z.dir("editing"), fs::copy_options::recursive);
    make_run(z, "editing", edited(editing, {{"StartStopGeneration", "StartStopGeneration,4,4"}}), "-22");
    // Genomic selection of two traits on an index, optimal contributions.
    make_run(z, "twotraits",
             small_example_spec("basic", with({{"SelectionMethod", "SelectionMethod,Gblup"},
                                               {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"},
                                               {"ComputeAverageCoancestryYesNo", "ComputeAverageCoancestryYesNo,Yes"},
                                               {"PercentageDifferenceInbreeding", "PercentageDifferenceInbreeding,0.01"}})),
             "-23");
    // Genomic selection on the recombination trait too, its training kept from the first cycle.
    make_run(z, "kepttraining",
             small_example_spec(
                 "selection-gblup",
                 with({{"NumberGenerationsSelection", "NumberGenerationsSelection,3"},
                       {"RecombinationOnOff", "RecombinationOnOff,On"},
                       {"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination,5"},
                       {"NumberGenerationsSelectionOnRecombination", "NumberGenerationsSelectionOnRecombination,3"},
                       {"InitialRecombinationIndexWeight", "InitialRecombinationIndexWeight,0.5"},
                       {"LaterGenRecombinationIndexWeight", "LaterGenRecombinationIndexWeight,0.5"},
                       {"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
                       {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration,3"}})),
             "-24");
    make_run(z, "pedigree", small_example_spec("selection-pblup", with({})), "-25");
    // A pedigree of a selection generation, as the user writes it for the cycle that imports it.
    write_text(z.dir("twotraits") / "Selection/SelectionFolder1/ExternalPedigree.txt", "121 81 82\n122,83,84\n");
    // As the second stage of an import lists it, with the rest of the run's files.
    relist(z.dir("twotraits"));
    return true;
  }();
  (void)ready;
  return made;
}

// A merge in `dir` of the run `run` by itself (Ids: two of its individuals) or of `run` and the
// run `next` that continued it (Directories), with the run's settings.
Ran merge(const Zoo& z, const std::string& kind, const std::string& run, const std::string& next = {}) {
  const fs::path dir = z.dir("merge-" + kind + "-" + run);
  fs::create_directories(dir);
  write_text(dir / "Seed.txt", "-3\n");
  write_text(dir / "VexmoorSpec.txt",
             edited(bytes(z.dir(next.empty() ? run : next) / "VexmoorSpec.txt"),
                    {{"MergeTypes", "MergeTypes," + kind},
                     {"NumberOfMergeRuns", "NumberOfMergeRuns,1"},
                     {"MergeFiles", "MergeFiles,list.txt"}}));
  const auto id = [&](const std::string& n) { return merge_list_line(n, "../" + run); };
  write_text(dir / "list.txt", kind == "Ids" ? "../" + run + "\n" + id("3") + id("50") : "../" + run + "\n../" + next + "\n");
  return run_program("vexmoor", dir, z.logs);
}

// A digit inside a number of more than one digit, or else (a file of one-digit values) one inside a
// line; from the middle of the text on, else from its start; or none.
std::optional<std::size_t> inside_number(const std::string& text) {
  for (const bool longer : {true, false})
    for (const std::size_t from : {text.size() / 2, std::size_t{1}})
      for (std::size_t k = std::max<std::size_t>(from, 1); k < text.size(); ++k)
        if (is_digit(text[k]) && (longer ? is_digit(text[k - 1]) : text[k - 1] != '\n')) return k;
  return std::nullopt;
}

TEST(CopiedFiles, EveryFileOfRunsOfEveryKindIsInTheTableAndEachEntryStopsOnItsFileCutOrChanged) {
  const Zoo& z = zoo();
  // Whole merges: a file the table does not know would stop them.
  for (const auto& run : {"editing", "twotraits", "kepttraining", "pedigree"}) {
    SCOPED_TRACE(run);
    const Ran ran = merge(z, "Ids", run);
    EXPECT_TRUE(ran.result.ok()) << describe(ran);
  }
  {
    const Ran ran = merge(z, "Directories", "editingbase", "editing");
    EXPECT_TRUE(ran.result.ok()) << describe(ran);
  }

  // A file of every entry, from the runs, checked against the lists of the runs' files as a merge
  // checks them (copy_checked compares each copy with the file as that check found it).
  for (const std::string& run : z.runs) EXPECT_EQ(vxtest::check_listed(z.dir(run)), "");
  const auto table = vx::merge::copied_files();
  std::map<const CopiedFile*, fs::path> sample;
  for (const std::string& run : z.runs)
    for (const std::string_view folder : files::run_folders)
      for (const auto& e : fs::recursive_directory_iterator(z.dir(run) / folder)) {
        if (!e.is_regular_file()) continue;
        const CopiedFile* entry = vx::merge::copied_file(fs::relative(e.path(), z.dir(run)));
        if (entry == nullptr) continue;
        auto& path = sample[entry];
        if (path.empty() || fs::file_size(path) == 0) path = e.path();
      }
  const fs::path out = z.root.path() / "copy", spoilt = z.root.path() / "spoilt";
  const std::string source = "the run zoo (merge list line 1)";
  for (const CopiedFile& entry : table) {
    SCOPED_TRACE(std::string(entry.name));
    const auto found = sample.find(&entry);
    if (found == sample.end()) {
      ADD_FAILURE() << "no run here writes a file of the entry";
      continue;
    }
    const fs::path& file = found->second;
    // A file both merges write anew is not copied: its rows are checked as the merge reads them.
    if (entry.ids != vx::merge::Taken::Copied && entry.directories != vx::merge::Taken::Copied) continue;
    const std::string text = bytes(file);
    EXPECT_NO_THROW(vx::merge::copy_checked(entry, file, out, source)) << file;
    EXPECT_EQ(bytes(out), text);
    if (text.empty()) {
      EXPECT_TRUE(entry.empty) << file << " is empty";
      continue;
    }
    // Each damage the entry's check can see: the file cut inside a number (or, a binary file, in
    // half), and a digit of a number made a letter.
    struct Damage {
      std::string bytes, said;
    };
    std::vector<Damage> damages;
    const auto at = inside_number(text);
    const std::string path = spoilt.string();
    switch (entry.check) {
      case Check::Framed:
        damages.push_back({text.substr(0, text.size() / 2), path + ": the file ends inside record 1"});
        break;
      case Check::Program:
        damages.push_back({text.substr(0, text.size() / 2), path + ": the executable holds"});
        break;
      case Check::Text:
        ASSERT_TRUE(at) << file;
        damages.push_back({text.substr(0, *at), path + ": the last line is not ended"});
        break;
      case Check::Table:
      case Check::Report:
        ASSERT_TRUE(at) << file;
        damages.push_back({text.substr(0, *at), path + ", line " + line_of(text, *at) + ": the line is not ended"});
        [[fallthrough]];
      case Check::Values: {
        ASSERT_TRUE(at) << file;
        std::string changed = text;
        changed[*at] = 'x';
        damages.push_back({changed, path + ", line " + line_of(text, *at) + ": "});
        break;
      }
    }
    for (const Damage& d : damages) {
      write_text(spoilt, d.bytes);
      fs::remove(out);
      vxtest::expect_stop([&] { vx::merge::copy_checked(entry, spoilt, out, source); },
                          {.kind = vx::StopKind::Error,
                           .text_contains = {d.said, "the file of " + source + " was cut short or changed"}});
      EXPECT_FALSE(fs::exists(out)) << "the cut copy is left";
    }
  }
}

// The files the merges write anew, as the functions that name them for the merges give them (the
// tables of individuals, the files of a generation, the tracking files, the map of the sequence
// tables' sites and the state a run reads back), are each of an entry of the table that both merges
// write anew, and every such entry is of one of them: the two lists name the same files. The
// largest crossover sites the merge of directories writes anew, the replicate merge copies.
TEST(CopiedFiles, TheFilesTheMergesWriteAnewAreTheTablesRewrittenEntries) {
  using vx::merge::Merge;
  using vx::merge::Taken;
  constexpr std::int64_t nchip = 2, nchrom = 2, ngen = 3;
  std::vector<fs::path> written;
  for (const auto& t : vx::merge::individual_tables(nchip, true, true)) written.push_back(t.file);
  for (std::int64_t c = 1; c <= nchrom; ++c) {
    for (std::int64_t gen = 1; gen <= ngen; ++gen)
      for (const fs::path& f : vx::merge::detail::generation_files(c, gen, nchip, true, true)) written.push_back(f);
    written.push_back(files::tracking_file(c));
  }
  written.push_back(files::datafile(vx::output::kSequenceMap));
  for (const std::string_view name : {std::string_view("NbOfIndivInEachGen.txt"), files::fixedqtn, files::genedrivepresence,
                                      files::settingsused})
    written.push_back(files::datafile(name));

  std::vector<const CopiedFile*> named;
  for (const fs::path& rel : written) {
    SCOPED_TRACE(rel.string());
    const CopiedFile* entry = vx::merge::copied_file(rel);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->taken_by(Merge::Ids), Taken::Rewritten);
    EXPECT_EQ(entry->taken_by(Merge::Directories), Taken::Rewritten);
    named.push_back(entry);
  }
  for (const CopiedFile& entry : vx::merge::copied_files())
    if (entry.ids == Taken::Rewritten && entry.directories == Taken::Rewritten) {
      EXPECT_NE(std::find(named.begin(), named.end(), &entry), named.end())
          << entry.name << " is written anew by both merges, but none of their files is of it";
    }

  const CopiedFile* recombmax = vx::merge::copied_file(files::recomb_max_file().lexically_normal());
  ASSERT_NE(recombmax, nullptr);
  EXPECT_EQ(recombmax->taken_by(Merge::Ids), Taken::Copied);
  EXPECT_EQ(recombmax->taken_by(Merge::Directories), Taken::Rewritten);
}

// A name is of an entry's pattern as a whole: numbers where "<...>" stands, one of the texts of
// "{...}", the rest as it is.
TEST(CopiedFiles, ANameIsOfAnEntryWhole) {
  struct Case {
    const char* pattern;
    const char* name;
    bool of;
  };
  const Case cases[] = {
      {"Chromosomes/Chromosome<c>/SegSites.txt", "Chromosomes/Chromosome12/SegSites.txt", true},
      {"Chromosomes/Chromosome<c>/SegSites.txt", "Chromosomes/Chromosome/SegSites.txt", false},
      {"Chromosomes/Chromosome<c>/SegSites.txt", "Chromosomes/Chromosome1x/SegSites.txt", false},
      {"Chromosomes/Chromosome<c>/SegSites.txt", "Chromosomes/Chromosome1/SegSites.txt.gz", false},
      {"S/{A|B}Info.txt", "S/BInfo.txt", true},
      {"S/{A|B}Info.txt", "S/ABInfo.txt", false},
      {"S/Ebv{|Trait<t>}.txt", "S/Ebv.txt", true},
      {"S/Ebv{|Trait<t>}.txt", "S/EbvTrait2.txt", true},
      {"S/Ebv{|Trait<t>}.txt", "S/EbvTrait.txt", false},
      {"S/Chip<h>Genotype<g>.txt", "S/Chip12Genotype3.txt", true},
  };
  for (const Case& c : cases) EXPECT_EQ(vx::merge::matches(c.pattern, c.name), c.of) << c.pattern << " " << c.name;
}

}  // namespace
