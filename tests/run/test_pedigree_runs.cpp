// The pedigree of whole runs of the built program, checked from the files it leaves: a burn-in
// pedigree from the user's file says how many of its parent pairs random mating replaced, or
// stops, before the seed changes, when it has no row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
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
