// The pedigree of whole runs of the built program, checked from the files it leaves against
// independent truths: doubled haploids, whatever their parents' kind and whoever chose the parents,
// are named with their sire as dam, which is what their genomes show (homozygous at every SNP,
// carrying only their sire's alleles); and a burn-in pedigree from the user's file says how many of
// its parent pairs random mating replaced, or stops, before the seed changes, when it has no row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "spec_fixture.hpp"
#include "tests/faults/runs.hpp"

using namespace vxtest;

namespace {

constexpr std::int64_t kSize = 20;  // individuals of every generation of kValidSpec
constexpr std::int64_t kGenerations = 5;

std::int64_t generation_of(std::int64_t id) { return (id - 1) / kSize + 1; }

// One row of SimulatedData/Pedigree.txt: fields of 20 columns.
struct Row {
  std::int64_t gen = 0, old = 0, id = 0, sire = 0, dam = 0;
};

std::vector<Row> pedigree_rows(const fs::path& dir) {
  std::vector<Row> rows;
  const auto ls = lines(dir / "SimulatedData/Pedigree.txt");
  for (std::size_t k = 1; k < ls.size(); ++k) {
    auto at = [&](std::size_t f) { return std::stoll(ls[k].substr(20 * f, 20)); };
    rows.push_back({at(0), at(1), at(2), at(3), at(4)});
  }
  return rows;
}

// The SNP codes (copies of allele 1) of every individual, by id, from the whole-run chip file.
std::map<std::int64_t, std::vector<int>> chip_genotypes(const fs::path& dir) {
  std::map<std::int64_t, std::vector<int>> out;
  for (const auto& line : lines(dir / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt")) {
    std::istringstream in(line);
    std::int64_t id = 0;
    in >> id;
    std::vector<int> codes;
    for (std::string w; in >> w;)
      for (const char c : w) codes.push_back(c - '0');
    out[id] = codes;
  }
  return out;
}

// Pedigree inbreeding by the tabular method: a(i,i) = 1 + a(sire,dam)/2, a(i,j) = (a(j,sire) +
// a(j,dam))/2 for an earlier j, an unknown parent (0) contributing nothing. F(i) = a(i,i) - 1.
std::vector<double> pedigree_inbreeding(const std::vector<Row>& rows) {
  const std::size_t n = rows.size();
  std::vector<std::vector<double>> a(n + 1, std::vector<double>(n + 1, 0.0));
  std::vector<double> f(n + 1, 0.0);
  for (std::size_t i = 1; i <= n; ++i) {
    const auto s = static_cast<std::size_t>(rows[i - 1].sire), d = static_cast<std::size_t>(rows[i - 1].dam);
    EXPECT_TRUE(s < i && d < i) << "the parents of " << i << " come after it";
    for (std::size_t j = 1; j < i; ++j) a[i][j] = a[j][i] = 0.5 * ((s ? a[j][s] : 0.0) + (d ? a[j][d] : 0.0));
    a[i][i] = 1.0 + (s && d ? 0.5 * a[s][d] : 0.0);
    f[i] = a[i][i] - 1.0;
  }
  return f;
}

enum class Kind { MaleAndFemale, RegardlessOfGender, Selfing };

// kValidSpec as a plant programme of the parents' kind, with doubled haploids in burn-in
// generation 3 and selection generation 5.
std::vector<Edit> plants(Kind kind) {
  const bool mf = kind == Kind::MaleAndFemale, selfing = kind == Kind::Selfing;
  return {
      {"AnimalBreedingOnOff", "AnimalBreedingOnOff,Off"},
      {"PlantBreedingOnOff", "PlantBreedingOnOff,On"},
      {"performmatingsconsideringthegenderyesno", std::string("performmatingsconsideringthegenderyesno,") + (mf ? "Yes" : "No")},
      {"NumberOfMaleParentsInEachGeneration", std::string("NumberOfMaleParentsInEachGeneration,Constant,") + (mf ? "3" : "0")},
      {"NumberOfFemaleParentsInEachGeneration", std::string("NumberOfFemaleParentsInEachGeneration,Constant,") + (mf ? "6" : "0")},
      {"NumberOfParentsRegardlessTheGenderInEachGen",
       std::string("NumberOfParentsRegardlessTheGenderInEachGen,Constant,") + (kind == Kind::RegardlessOfGender ? "6" : "0")},
      {"PerformSelfingInAtLeastOneGenerationYesNo", std::string("PerformSelfingInAtLeastOneGenerationYesNo,") + (selfing ? "Yes" : "No")},
      {"NumberOfSelfedParentsInEachGeneration", std::string("NumberOfSelfedParentsInEachGeneration,Constant,") + (selfing ? "4" : "0")},
      {"NumberOfGenerationsIncludingDoubledHaploids", "NumberOfGenerationsIncludingDoubledHaploids,2"},
      {"CreateDoubledHaploidsInTheseGenerations", "CreateDoubledHaploidsInTheseGenerations,3,5"},
  };
}

const std::set<std::int64_t> kDoubledHaploids = {3, 5};

// Doubled haploids with each kind of parents, their parents chosen by random mating (generation 3)
// and by selection (generation 5: truncation, or the mate allocation of optimal contributions):
// the pedigree names the sire as dam, the genome is homozygous and holds only alleles the sire
// carries, and the pedigree gives the doubled haploid the inbreeding of a selfed offspring of its
// sire, (1 + F(sire))/2, which the standard pedigree methods take for dam = sire. Its inbreeding
// by descent is 1, as its genome shows: a pedigree method knows a doubled haploid only by its
// generation. The other generations keep parents of their kind, and their genomes are not all
// homozygous, which shows the genome check would see a genome that is not doubled.
TEST(PedigreeRuns, ADoubledHaploidsDamIsItsSireWhateverItsParentsKind) {
  struct Case {
    const char* name;
    Kind kind;
    std::vector<Edit> more = {};
  };
  const Case cases[] = {
      {"male and female parents, truncation", Kind::MaleAndFemale},
      {"parents regardless of gender, truncation", Kind::RegardlessOfGender},
      {"selfing, truncation", Kind::Selfing},
      {"male and female parents, optimal contributions",
       Kind::MaleAndFemale,
       {{"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"},
        {"PercentageDifferenceInbreeding", "PercentageDifferenceInbreeding,0.01"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir("dh"), logs("dhlogs");
    std::vector<Edit> edits = plants(c.kind);
    edits.insert(edits.end(), c.more.begin(), c.more.end());
    dir.write("VexmoorSpec.txt", edited(kValidSpec, edits));
    dir.write("Seed.txt", "-4242\n");
    const auto ran = run_program("vexmoor", dir.path(), logs.path());
    ASSERT_EQ(ran.result.exit_code, 0) << describe(ran);

    const auto rows = pedigree_rows(dir.path());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSize * kGenerations));
    const auto geno = chip_genotypes(dir.path());
    ASSERT_EQ(geno.size(), rows.size());
    const auto f = pedigree_inbreeding(rows);
    std::int64_t heterozygousrows = 0;
    for (const Row& r : rows) {
      if (r.gen == 1) continue;
      const auto& codes = geno.at(r.id);
      const bool heterozygous = std::count(codes.begin(), codes.end(), 1) > 0;
      if (!kDoubledHaploids.contains(r.gen)) {
        heterozygousrows += heterozygous ? 1 : 0;
        EXPECT_EQ(r.dam == r.sire, c.kind == Kind::Selfing) << "individual " << r.id;
        continue;
      }
      ASSERT_NE(r.sire, 0) << r.id;
      EXPECT_EQ(generation_of(r.sire), r.gen - 1) << r.id;
      EXPECT_EQ(r.dam, r.sire) << "doubled haploid " << r.id << " of generation " << r.gen;
      EXPECT_FALSE(heterozygous) << "doubled haploid " << r.id;
      const auto& sire = geno.at(r.sire);
      for (std::size_t k = 0; k < codes.size(); ++k) {
        if (sire[k] != 1) {
          ASSERT_EQ(codes[k], sire[k]) << "doubled haploid " << r.id << ", SNP " << k + 1;
        }
      }
      EXPECT_NEAR(f[static_cast<std::size_t>(r.id)], 0.5 * (1.0 + f[static_cast<std::size_t>(r.sire)]), 1e-12) << r.id;
      EXPECT_GE(f[static_cast<std::size_t>(r.id)], 0.5) << r.id;
    }
    EXPECT_GT(heterozygousrows, 0);
  }
}

// An imported pedigree in `dir`, kValidSpec with `edits`: the first stage for generation `gen`, then
// `pedigree` as the cycle's ExternalPedigree.txt, then the second stage in the window gen..`last`.
// Returns the second stage's run; the first must end well.
Ran import_in_two_stages(const TempDir& dir, const TempDir& logs, std::vector<Edit> edits, std::int64_t gen,
                         std::int64_t last, const std::string& pedigree) {
  edits.push_back({"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"});
  edits.push_back({"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration," + std::to_string(gen)});
  edits.push_back({"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue,1"});
  dir.write("VexmoorSpec.txt", edited(kValidSpec, edits));
  dir.write("Seed.txt", "-77\n");
  const auto stage1 = run_program("vexmoor", dir.path(), logs.path());
  EXPECT_EQ(stage1.result.exit_code, 0) << describe(stage1);
  // Burn-in 3: generation gen is made by cycle gen - 3.
  dir.write("Selection/SelectionFolder" + std::to_string(gen - 3) + "/ExternalPedigree.txt", pedigree);
  edits.back() = {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue,2"};
  edits.push_back({"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"});
  edits.push_back({"StartStopGeneration", "StartStopGeneration," + std::to_string(gen) + "," + std::to_string(last)});
  dir.write("VexmoorSpec.txt", edited(kValidSpec, edits));
  return run_program("vexmoor", dir.path(), logs.path());
}

// A DH generation whose parents the user gives (a selection generation imported at stage 2): the
// dams the file gives are not the gamete's source, so the pedigree names the sire.
TEST(PedigreeRuns, AnImportedDoubledHaploidGenerationNamesItsSireAsDam) {
  const TempDir dir("dhimport"), logs("dhimportlogs");
  // Sires and dams of generation 4 (ids 61..80), the dam never the sire.
  std::string file;
  for (std::int64_t i = 0; i < kSize; ++i)
    file += std::to_string(81 + i) + " " + std::to_string(61 + i % 4) + " " + std::to_string(70 + i % 5) + "\n";
  const auto stage2 = import_in_two_stages(dir, logs, plants(Kind::MaleAndFemale), 5, 5, file);
  ASSERT_EQ(stage2.result.exit_code, 0) << describe(stage2);

  const auto rows = pedigree_rows(dir.path());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSize * kGenerations));
  const auto geno = chip_genotypes(dir.path());
  for (std::int64_t i = 0; i < kSize; ++i) {
    const Row& r = rows[static_cast<std::size_t>(80 + i)];
    EXPECT_EQ(r.sire, 61 + i % 4) << r.id;
    EXPECT_EQ(r.dam, r.sire) << r.id;
    const auto& codes = geno.at(r.id);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 1), 0) << r.id;
  }
}

// The first stage of an imported pedigree makes the generations before the import generation and
// sets the sizes of every generation of its window. The second stage, a window ending before the
// run's last generation, drops the rows of the generations never made, and its NOTE says which
// generations the folder was made to and which were only set; a window to the last one drops
// nothing and says nothing.
TEST(PedigreeRuns, TheSecondStageOfAnImportNamesTheGenerationsTheFolderReached) {
  const std::string note = "NOTE: this window ends at generation ";
  struct Case {
    std::int64_t last;  // of the stage-2 window, which starts at the import generation 4
    std::string said;   // the NOTE, or nothing
  };
  const Case cases[] = {
      {4, note + "4; the run in this folder made generations 1 to 3 but set the sizes of generations up to 5: the "
                 "rows of generation 5 go from the tables, so that the folder holds generations 1 to 4 alone"},
      {5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("window 4 to " + std::to_string(c.last));
    const TempDir dir("importnote"), logs("importnotelogs");
    // Parents of generation 3 (ids 41..60).
    std::string file;
    for (std::int64_t i = 0; i < kSize; ++i)
      file += std::to_string(61 + i) + " " + std::to_string(41 + i % 4) + " " + std::to_string(50 + i % 5) + "\n";
    const auto stage2 = import_in_two_stages(dir, logs, {}, 4, c.last, file);
    ASSERT_EQ(stage2.result.exit_code, 0) << describe(stage2);
    if (c.said.empty())
      EXPECT_EQ(stage2.out.find(note), std::string::npos) << stage2.out;
    else
      EXPECT_NE(stage2.out.find(c.said), std::string::npos) << c.said << "\n" << stage2.out;
    // The sizes table holds the generations the folder now holds, and the pedigree their individuals.
    EXPECT_EQ(lines(dir.path() / "SimulatedData/NbOfIndivInEachGen.txt").size(), static_cast<std::size_t>(1 + c.last));
    EXPECT_EQ(pedigree_rows(dir.path()).size(), static_cast<std::size_t>(kSize * c.last));
  }
}

// A doubled haploid's dam is its sire, so its generation takes no female parents: a female count of
// 0 in the generation before a doubled-haploid generation, of the burn-in (3) or of selection (5),
// is good settings. The run ends 0, every doubled haploid names its sire as dam, and the other
// generations keep a male sire and a female dam.
TEST(PedigreeRuns, ADoubledHaploidGenerationNeedsNoFemaleParents) {
  const TempDir dir("dhnofemale"), logs("dhnofemalelogs");
  std::vector<Edit> edits = plants(Kind::MaleAndFemale);
  edits.push_back({"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration,Variable,6,0,6,0"});
  dir.write("VexmoorSpec.txt", edited(kValidSpec, edits));
  dir.write("Seed.txt", "-515\n");
  const auto ran = run_program("vexmoor", dir.path(), logs.path());
  ASSERT_EQ(ran.result.exit_code, 0) << describe(ran);
  const auto rows = pedigree_rows(dir.path());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSize * kGenerations));
  std::int64_t doubled = 0;
  for (const Row& r : rows) {
    if (r.gen == 1) continue;
    ASSERT_NE(r.sire, 0) << r.id;
    EXPECT_EQ(generation_of(r.sire), r.gen - 1) << r.id;
    if (kDoubledHaploids.contains(r.gen)) {
      ++doubled;
      EXPECT_EQ(r.dam, r.sire) << "doubled haploid " << r.id << " of generation " << r.gen;
    } else {
      EXPECT_NE(r.dam, r.sire) << r.id;
      EXPECT_EQ(generation_of(r.dam), r.gen - 1) << r.id;
    }
  }
  EXPECT_EQ(doubled, 2 * kSize);
}

// The run's folder as a user leaves it before a run: the seed, the seed of the run before and an
// output of that run.
void earlier_run(const TempDir& dir, const std::string& spec) {
  dir.write("VexmoorSpec.txt", spec);
  dir.write("Seed.txt", "-12345\n");
  dir.write("SeedOld.txt", "-999\n");
  fs::create_directories(dir.path() / "SimulatedData");
  dir.write("SimulatedData/Pedigree.txt", "from an earlier run\n");
}

std::string with_ped() { return edited(kValidSpec, {{"Pedigreestatus", "Pedigreestatus,Ped.txt"}}); }

// "n 0 0" for the first `founders` ids, then rows whose parents are the two ids before them.
std::string ped_file(std::int64_t rows, std::int64_t founders = kSize) {
  std::string out;
  for (std::int64_t id = 1; id <= rows; ++id)
    out += id <= founders ? std::to_string(1000 + id) + " 0 0\n"
                          : std::to_string(1000 + id) + " " + std::to_string(998 + id) + " " + std::to_string(999 + id) + "\n";
  return out;
}

// The user's burn-in pedigree (3 burn-in generations of 20): the NOTE counts the rows of the file
// in burn-in generations 2 and 3, whose parents random mating drew anew, and names those
// generations; generation 1 keeps the file's parents and every row the file's id.
TEST(PedigreeRuns, AnImportedBurninPedigreeSaysHowManyParentPairsRandomMatingReplaced) {
  const std::string note = " NOTE: burn-in generations from 2 on take their parents by random mating, which replaced the ";
  struct Case {
    const char* name;
    std::string file;
    std::int64_t rows;  // of the file
    std::string note;   // empty: no NOTE
  };
  const Case cases[] = {
      {"generation 1 alone, half of it with parents", ped_file(20, 10), 20, ""},
      {"five rows into generation 2", ped_file(25), 25, note + "5 parent pairs that Ped.txt gives generation 2\n"},
      {"one row into generation 2, blank lines between", "\n" + ped_file(20) + "\n  \n1021 1001 1002\n", 21,
       note + "1 parent pair that Ped.txt gives generation 2\n"},
      {"into selection generation 4", ped_file(70), 70, note + "40 parent pairs that Ped.txt gives generations 2 to 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir("ped"), logs("pedlogs");
    earlier_run(dir, with_ped());
    dir.write("Ped.txt", c.file);
    const auto ran = run_program("vexmoor", dir.path(), logs.path());
    ASSERT_EQ(ran.result.exit_code, 0) << describe(ran);
    if (c.note.empty()) {
      EXPECT_EQ(ran.out.find("NOTE: burn-in generations"), std::string::npos) << ran.out;
    } else {
      EXPECT_NE(ran.out.find("  Pedigree imported for generation   1\n" + c.note), std::string::npos) << ran.out;
    }
    const auto rows = pedigree_rows(dir.path());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSize * kGenerations));
    for (const Row& r : rows) {
      EXPECT_EQ(r.old, r.id <= c.rows ? 1000 + r.id : r.id) << r.id;
      // Generation 1 keeps the file's parents: in the first case, the two rows before each of the
      // second half; random mating draws the parents of generations 2 and 3 from the one before.
      if (r.gen == 1) {
        const bool parents = c.rows == 20 && r.id > 10;
        EXPECT_EQ(r.sire, parents ? r.id - 2 : 0) << r.id;
        EXPECT_EQ(r.dam, parents ? r.id - 1 : 0) << r.id;
      } else if (r.gen <= 3) {
        EXPECT_EQ(generation_of(r.sire), r.gen - 1) << r.id;
        EXPECT_EQ(generation_of(r.dam), r.gen - 1) << r.id;
      }
    }
  }
}

// A burn-in pedigree file that the run cannot use stops it before the seed or an earlier output
// changes, naming the file (and the key, or the line).
TEST(PedigreeRuns, AnUnusableBurninPedigreeStopsBeforeTheSeedChanges) {
  const std::string norow = "Ped.txt, named by Pedigreestatus in VexmoorSpec.txt, holds no individual";
  const std::pair<std::string, std::string> cases[] = {
      {"", norow},
      {"\n   \n\t\n", norow},
      {ped_file(3) + "1004 1001\n", "Ped.txt, line 4: "},
      {ped_file(101), "Ped.txt, line 101: the pedigree holds more individuals than the 100 of generations 1 to 5"},
  };
  for (const auto& [file, said] : cases) {
    SCOPED_TRACE(said);
    const TempDir dir("pedstop"), logs("pedstoplogs");
    earlier_run(dir, with_ped());
    dir.write("Ped.txt", file);
    const auto before = files_under(dir.path());
    const auto ran = run_program("vexmoor", dir.path(), logs.path());
    EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
    EXPECT_NE(ran.err.find(said), std::string::npos) << describe(ran);
    EXPECT_EQ(files_under(dir.path()), before);
    EXPECT_FALSE(fs::exists(dir.path() / "Chromosomes"));
  }
}

}  // namespace
