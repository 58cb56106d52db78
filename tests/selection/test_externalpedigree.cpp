// A selection generation whose pedigree the user supplies, end to end through the program as
// built: stage 1 stops after evaluating the generation's candidates, the user's file (parents from
// three generations) is checked whole, and stage 2 produces the generation from it: the pedigree
// rows are the file's, and every individual's haplotypes at the chip SNP and QTN are its parents'
// as its crossover tracking lines say.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/run/spec_fixture.hpp"
#include "tests/support/runprogram.hpp"
#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::bytes;
using vxtest::Edit;
using vxtest::edited;
using vxtest::lines;
using vxtest::TempDir;
using vxtest::words;

constexpr std::int64_t kBurnin = 2;
constexpr std::int64_t kSelection = 3;
constexpr std::int64_t kSize = 200;
constexpr std::int64_t kImport = kBurnin + 2;  // generation 4, cycle 2
constexpr std::int64_t kChromosomes = 2;

using vxtest::RunResult;

RunResult run_program(const fs::path& dir) { return vxtest::run_built(dir, "vexmoor"); }

std::string spec(std::int64_t stage, std::int64_t first) {
  return edited(bytes(fs::path(VX_SOURCE_DIR) / "examples/selection-tbv/VexmoorSpec.txt"),
                {
                    {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn," + std::to_string(kBurnin)},
                    {"NumberGenerationsSelection", "NumberGenerationsSelection," + std::to_string(kSelection)},
                    {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant," + std::to_string(kSize)},
                    {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,10"},
                    {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,50"},
                    {"GenerationFlexibilityOnOff", std::string("GenerationFlexibilityOnOff,") + (first > 1 ? "On" : "Off")},
                    {"StartStopGeneration", "StartStopGeneration," + std::to_string(first) + "," + std::to_string(kBurnin + kSelection)},
                    {"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
                    {"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration," + std::to_string(kImport)},
                    {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue," + std::to_string(stage)},
                    {"NumberOfChromosomes", "NumberOfChromosomes," + std::to_string(kChromosomes)},
                    {"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,Specified,1.0"},
                    {"numberofhaplotypes", "numberofhaplotypes,400"},
                    {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,100"},
                    {"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,Off"},
                });
}

const std::string kFile = "Selection/SelectionFolder2/ExternalPedigree.txt";

// A stage-1 run in a folder of its own.
struct Stage1 {
  Stage1() : dir("import") {
    dir.write("Seed.txt", "-13\n");
    dir.write("VexmoorSpec.txt", spec(1, 1));
    result = run_program(dir.path());
  }
  TempDir dir;
  RunResult result;
};

// The user's pedigree of generation 4: sires the males of generation 3, but every fifth individual
// the same male of generation 1 (a parent used 40 times); dams in turn females of generations 3, 2
// and 1.
std::vector<std::array<std::int64_t, 3>> userpedigree(const fs::path& dir) {
  std::map<std::int64_t, std::vector<std::int64_t>> males, females;  // by generation
  const auto genders = lines(dir / "SimulatedData/Gender.txt");
  for (std::size_t k = 1; k < genders.size(); ++k) {
    const auto w = words(genders[k]);
    (std::stoll(w[2]) == 1 ? males : females)[std::stoll(w[0])].push_back(std::stoll(w[1]));
  }
  std::vector<std::array<std::int64_t, 3>> rows;
  const std::int64_t first = (kImport - 1) * kSize + 1;
  for (std::int64_t i = 0; i < kSize; ++i) {
    const std::int64_t sire = i % 5 == 0 ? males.at(1).front() : males.at(kImport - 1)[static_cast<std::size_t>(i) % 7];
    const auto& d = females.at(kImport - 1 - i % 3);
    rows.push_back({first + i, sire, d[static_cast<std::size_t>(i / 3) % 30]});
  }
  return rows;
}

std::string text(const std::vector<std::array<std::int64_t, 3>>& rows) {
  std::string s;
  for (const auto& r : rows) s += std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + "\n";
  return s;
}

// Every file of the folder but the seed files, by path.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), dir).string();
    if (rel == "Seed.txt" || rel == "SeedOld.txt" || rel == "stdout.txt" || rel == "stderr.txt") continue;
    all[rel] = bytes(e.path());
  }
  return all;
}

// Haplotype h (1, 2) of every individual of a phase file, as allele strings, by id.
std::map<std::int64_t, std::array<std::string, 2>> phases(const fs::path& file) {
  std::map<std::int64_t, std::array<std::string, 2>> out;
  const auto l = lines(file);
  for (std::size_t k = 0; k + 1 < l.size(); k += 2) {
    auto w1 = words(l[k]), w2 = words(l[k + 1]);
    std::string a, b;
    for (std::size_t j = 1; j < w1.size(); ++j) a += w1[j], b += w2[j];
    out[std::stoll(w1[0])] = {a, b};
  }
  return out;
}

// Field 2 of each line of an information file: the sites.
std::vector<std::int64_t> sites(const fs::path& file, bool header) {
  std::vector<std::int64_t> s;
  const auto l = lines(file);
  for (std::size_t k = header ? 1 : 0; k < l.size(); ++k) s.push_back(std::stoll(words(l[k])[header ? 2 : 1]));
  return s;
}

TEST(ImportedPedigree, StageOneStopsAfterTheCriterionAndStageTwoProducesTheGenerationFromTheFile) {
  Stage1 one;
  ASSERT_EQ(one.result.status, 0) << one.result.out << one.result.err;
  const fs::path& dir = one.dir.path();
  EXPECT_NE(one.result.out.find("  You must now create an external pedigree file for the current selection generation\n"
                                "  Name this file ExternalPedigree.txt and store it in the current selection folder\n"),
            std::string::npos)
      << one.result.out;
  EXPECT_EQ(lines(dir / "SimulatedData/Pedigree.txt").size(), static_cast<std::size_t>((kImport - 1) * kSize + 1));
  EXPECT_TRUE(fs::exists(dir / "Chromosomes/Chromosome1/GenomeGeneration3.txt"));
  EXPECT_FALSE(fs::exists(dir / "Chromosomes/Chromosome1/GenomeGeneration4.txt"));
  EXPECT_EQ(lines(dir / "Selection/SelectionFolder2/SelectionTbvTestTrait1.txt").size(), static_cast<std::size_t>(kSize));
  // The last generation stage 1 produces (3) has its accuracy in the file of the cycle that
  // evaluated it as candidates (cycle 2): trait 1's true-value mean is that generation's, recomputed
  // from the pedigree table, and the accuracy of selection on true values is 1. Stage 1 leaves the loop
  // before the last-generation step, so there is no file of cycle 3 (it would be a second file for
  // the same individuals); the run that continues writes it.
  {
    const auto acc = lines(dir / "Selection/AccuracyOfBreedingValueSelectionCycle2.txt");
    ASSERT_EQ(acc.size(), 3u);  // header, then one line per trait
    double sum = 0.0;
    std::int64_t n = 0;
    for (const auto& row : lines(dir / "SimulatedData/PedigreeTbvTdvTpv.txt"))
      if (const auto w = words(row); !w.empty() && w[0] == std::to_string(kImport - 1)) {
        sum += std::stod(w[4]);
        ++n;
      }
    ASSERT_EQ(n, kSize);
    EXPECT_EQ(words(acc[1])[0], "1");
    EXPECT_NEAR(std::stod(words(acc[1])[1]), 1.0, 1e-5);
    EXPECT_NEAR(std::stod(words(acc[1])[2]), sum / static_cast<double>(n), 1e-5);
    EXPECT_FALSE(fs::exists(dir / "Selection/AccuracyOfBreedingValueSelectionCycle3.txt"));
  }

  const auto rows = userpedigree(dir);
  vxtest::write_text(dir / kFile, text(rows));
  one.dir.write("VexmoorSpec.txt", spec(2, kImport));
  const auto two = run_program(dir);
  ASSERT_EQ(two.status, 0) << two.out << two.err;
  EXPECT_NE(two.out.find("  External pedigree successfully imported\n"), std::string::npos);
  EXPECT_EQ(bytes(dir / kFile), text(rows));  // the user's file is still there
  // The continued run ends with the last-generation accuracy file (cycle 4, generation 5).
  EXPECT_EQ(lines(dir / "Selection/AccuracyOfBreedingValueSelectionCycle4.txt").size(), 3u);

  // The pedigree rows of generation 4 are the file's; the run goes on to the last generation.
  const auto pedigree = lines(dir / "SimulatedData/PedigreeTbvTdvTpv.txt");
  ASSERT_EQ(pedigree.size(), static_cast<std::size_t>((kBurnin + kSelection) * kSize + 1));
  for (const auto& r : rows) {
    const auto w = words(pedigree[static_cast<std::size_t>(r[0])]);
    EXPECT_EQ(std::stoll(w[1]), r[0]);
    EXPECT_EQ(std::stoll(w[2]), r[1]);
    EXPECT_EQ(std::stoll(w[3]), r[2]);
  }

  // Each haplotype of each individual of generation 4 at the chip SNP and QTN is its parent's as
  // the tracking line's first haplotype and crossover sites give it.
  std::int64_t compared = 0;
  std::set<std::int64_t> parentgens;
  for (std::int64_t c = 1; c <= kChromosomes; ++c) {
    const fs::path folder = dir / ("Chromosomes/Chromosome" + std::to_string(c));
    std::map<std::int64_t, std::array<std::vector<std::int64_t>, 2>> track;  // id -> firstpos + sites per gamete
    const auto tl = lines(folder / "RecombinationTracking.txt");
    for (std::int64_t id = rows.front()[0]; id <= rows.back()[0]; ++id) {
      for (std::size_t h = 0; h < 2; ++h) {
        const auto w = words(tl[static_cast<std::size_t>(2 * (id - 1)) + h]);
        ASSERT_EQ(std::stoll(w[0]), id);
        std::vector<std::int64_t> v;
        for (std::size_t k = 1; k < w.size(); ++k) if (k != 2) v.push_back(std::stoll(w[k]));
        track[id][h] = v;
      }
    }
    for (const auto& [info, phase] :
         {std::pair{std::string("Chip1SnpInformation.txt"), std::string("Chip1PhaseGeneration")},
          std::pair{std::string("UnRestrictedQtnInformation.txt"), std::string("UnrestrictedQtnPhaseGeneration")}}) {
      const auto at = sites(folder / info, false);
      const auto children = phases(folder / (phase + std::to_string(kImport) + ".txt"));
      std::map<std::int64_t, std::map<std::int64_t, std::array<std::string, 2>>> parents;
      for (std::int64_t pg = 1; pg < kImport; ++pg) parents[pg] = phases(folder / (phase + std::to_string(pg) + ".txt"));
      for (const auto& r : rows) {
        for (std::size_t h = 0; h < 2; ++h) {
          const std::int64_t parent = r[1 + h];
          const std::int64_t pg = (parent - 1) / kSize + 1;
          parentgens.insert(pg);
          const auto& hp = parents.at(pg).at(parent);
          const auto& t = track.at(r[0])[h];
          std::string want;
          for (const std::int64_t s : at) {
            std::int64_t before = 0;
            for (std::size_t k = 1; k < t.size(); ++k) before += t[k] < s ? 1 : 0;
            const std::int64_t from = before % 2 == 0 ? t[0] : 3 - t[0];
            want += hp[static_cast<std::size_t>(from - 1)][want.size()];
          }
          EXPECT_EQ(children.at(r[0])[h], want) << info << " individual " << r[0] << " haplotype " << h + 1;
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 2 * 2 * kChromosomes * kSize);
  EXPECT_EQ(parentgens, (std::set<std::int64_t>{1, 2, 3}));

  // Stage 2 can be run again: generation 4 comes from the file again.
  const auto again = run_program(dir);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  const auto table = lines(dir / "SimulatedData/PedigreeTbvTdvTpv.txt");
  ASSERT_EQ(table.size(), pedigree.size());
  for (const auto& r : rows) {
    const auto w = words(table[static_cast<std::size_t>(r[0])]);
    EXPECT_EQ(std::stoll(w[2]), r[1]);
    EXPECT_EQ(std::stoll(w[3]), r[2]);
  }
}

TEST(ImportedPedigree, ABadFileStopsNamingFileAndLineAndChangesNothing) {
  Stage1 one;
  ASSERT_EQ(one.result.status, 0) << one.result.out << one.result.err;
  const fs::path& dir = one.dir.path();
  const auto rows = userpedigree(dir);
  struct Case {
    const char* name;
    std::function<std::string()> file;  // empty: no file
    std::string said;
  };
  auto changed = [&](std::size_t line, std::size_t field, std::int64_t value) {
    auto r = rows;
    r[line - 1][field] = value;
    return text(r);
  };
  const std::int64_t last = (kImport - 1) * kSize;
  const std::vector<Case> cases = {
      {"missing", nullptr, kFile},
      {"short", [&] { auto r = rows; r.pop_back(); return text(r); }, kFile},
      {"a line too many", [&] { return text(rows) + "9999 1 2\n"; }, kFile + ", line " + std::to_string(kSize + 1)},
      {"another individual's id", [&] { return changed(5, 0, rows[5][0]); }, kFile + ", line 5"},
      {"an id given twice", [&] { return changed(6, 0, rows[2][0]); },
       kFile + ", line 6: individual " + std::to_string(rows[2][0]) + " is given a second time (line 3 gives it first)"},
      {"an unknown sire", [&] { return changed(7, 1, 0); }, kFile + ", line 7"},
      {"a dam of the generation itself", [&] { return changed(9, 2, last + 1); }, kFile + ", line 9"},
      {"a text where a dam belongs", [&] { auto t = text(rows); return t.replace(t.find('\n') - 1, 1, "x"); }, kFile + ", line 1"},
  };
  one.dir.write("VexmoorSpec.txt", spec(2, kImport));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / kFile);
    if (c.file) vxtest::write_text(dir / kFile, c.file());
    const auto before = tree(dir);
    const auto r = run_program(dir);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(tree(dir) == before) << "the folder changed";
  }
  // A dam that is male, a sire that is female and a sire that is also the dam: warnings, no stop.
  auto r = rows;
  r[1][2] = r[1][1];
  std::swap(r[3][1], r[3][2]);
  vxtest::write_text(dir / kFile, text(r));
  const auto warned = run_program(dir);
  ASSERT_EQ(warned.status, 0) << warned.out << warned.err;
  for (const std::string& w : {kFile + ", line 2: the sire " + std::to_string(r[1][1]) + " is also the dam",
                              kFile + ", line 4: the sire " + std::to_string(r[3][1]) + " is not male",
                              kFile + ", line 4: the dam " + std::to_string(r[3][2]) + " is not female"})
  {
    // Each once: the check before anything changes does not warn ahead of the read that imports.
    const auto at = warned.out.find("WARNING: " + w);
    EXPECT_NE(at, std::string::npos) << w << "\n" << warned.out;
    EXPECT_EQ(warned.out.find("WARNING: " + w, at + 1), std::string::npos) << w << "\n" << warned.out;
  }
}

// A run at stage 2 whose window starts at generation 1 would simulate anew the data set whose
// breeding values the user built the pedigree from, and import it into another: it stops before
// anything changes, naming both keys and the window to give, and the user's file stays.
TEST(ImportedPedigree, AStageTwoRunFromGenerationOneStopsBeforeAnythingChanges) {
  Stage1 one;
  ASSERT_EQ(one.result.status, 0) << one.result.out << one.result.err;
  const std::string user = text(userpedigree(one.dir.path()));
  for (const bool flexible : {false, true}) {
    SCOPED_TRACE(flexible ? "window from generation 1" : "no window");
    TempDir fresh("freshstage2");
    fresh.write("Seed.txt", "-13\n");
    std::string settings = spec(2, 1);
    if (flexible) settings = edited(settings, {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"}});
    fresh.write("VexmoorSpec.txt", settings);
    vxtest::write_text(fresh.path() / kFile, user);
    const auto r = run_program(fresh.path());
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ImportStagePut1ToComputeBV2ToContinue not set properly"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(flexible ? "StartStopGeneration starts at generation 1" : "GenerationFlexibilityOnOff is Off"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("give GenerationFlexibilityOnOff,On and StartStopGeneration," + std::to_string(kImport) + "," +
                         std::to_string(kBurnin + kSelection)),
              std::string::npos)
        << r.out;
    EXPECT_EQ(bytes(fresh.path() / "Seed.txt"), "-13\n");
    EXPECT_EQ(bytes(fresh.path() / kFile), user);
    EXPECT_FALSE(fs::exists(fresh.path() / "SimulatedData"));
    EXPECT_FALSE(fs::exists(fresh.path() / "SeedOld.txt"));
  }
}

// The screen lines of the generation whose pedigree is imported: the import comes right after the
// cycle line, before the traits are evaluated, and an empty line stands where parent selection
// would be, so the lines run: cycle line, the import's line, the accuracy lines, an empty line,
// the gene drop's progress lines.
TEST(ImportedPedigree, StageTwoScreenLinesFollowTheCyclesOrder) {
  Stage1 one;
  ASSERT_EQ(one.result.status, 0) << one.result.out << one.result.err;
  const fs::path& dir = one.dir.path();
  vxtest::write_text(dir / kFile, text(userpedigree(dir)));
  one.dir.write("VexmoorSpec.txt", spec(2, kImport));
  const auto two = run_program(dir);
  ASSERT_EQ(two.status, 0) << two.out << two.err;
  std::vector<std::string> out;
  for (std::size_t at = 0, nl; (nl = two.out.find('\n', at)) != std::string::npos; at = nl + 1)
    out.push_back(two.out.substr(at, nl - at));
  const auto find = [&](const std::string& prefix) {
    for (std::size_t k = 0; k < out.size(); ++k)
      if (out[k].starts_with(prefix)) return k;
    return out.size();
  };
  const std::size_t cycle = find("  Generation   3 / Selection cycle   2");
  const std::size_t drop = find("  Haplotypes dropped in selection generation   4");
  ASSERT_LT(cycle, out.size()) << two.out;
  ASSERT_LT(drop, out.size()) << two.out;
  ASSERT_LT(cycle + 1, drop);
  EXPECT_EQ(out[cycle + 1], "  External pedigree successfully imported") << two.out;
  EXPECT_EQ(out[drop - 1], " ") << two.out;
}

}  // namespace
