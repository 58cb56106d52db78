// The merged pedigree of a base run and runs that continued it, against pedigrees written out by
// hand: new ids generation by generation, the base first, then each run in list order, parents
// following their individuals.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "vexmoor/merge/merge.hpp"

namespace {

using vx::merge::DirectoryPedigree;
using vx::merge::merge_pedigrees;

// (sire, dam) per individual, in id order, with the generation sizes.
struct Lineage {
  std::vector<std::int64_t> sizes;
  std::vector<std::array<std::int64_t, 2>> parents;
};

// A listed folder and its pedigree rows, which the merge reads through a row source.
struct Folder {
  DirectoryPedigree d;
  std::vector<vx::core::pedigreeline> rows;
};

Folder folder(const std::string& name, std::int64_t line, const Lineage& r) {
  Folder f;
  DirectoryPedigree& d = f.d;
  d.dir = name;
  d.line = line;
  for (const std::int64_t n : r.sizes) {
    d.sizes.size.push_back(n);
    d.sizes.last.push_back(d.sizes.total() + n);
  }
  for (std::size_t i = 0; i < r.parents.size(); ++i) {
    vx::core::pedigreeline row;
    row.newid = static_cast<std::int64_t>(i) + 1;
    row.generation = d.sizes.locate(row.newid).generation;
    row.oldglobalid = 1000 * line + row.newid;
    row.newsire = r.parents[i][0];
    row.newdam = r.parents[i][1];
    row.path = "/ran/in/" + name;
    f.rows.push_back(row);
  }
  return f;
}

// The merge of `folders`, their rows handed over one at a time as a file would give them.
vx::merge::MergedPedigree merged(const std::vector<Folder>& folders, std::int64_t generations) {
  std::vector<DirectoryPedigree> dirs;
  for (const Folder& f : folders) dirs.push_back(f.d);
  return merge_pedigrees(dirs, generations,
                        [&](std::size_t s, const std::function<void(const vx::core::pedigreeline&)>& take) {
                          for (const auto& row : folders[s].rows) take(row);
                        });
}

// The merge of `folders` stops, printing `said`, with a non-zero exit status.
void expect_merge_stop(const std::vector<Folder>& folders, std::int64_t generations, const std::string& said) {
  try {
    merged(folders, generations);
    ADD_FAILURE() << "no stop";
  } catch (const vx::Stop& s) {
    EXPECT_NE(s.text().find(said), std::string::npos) << s.text();
    EXPECT_NE(s.exit_status(), 0);
  }
}

// Expected merged row: generation, source folder, its id there, new sire, new dam.
struct Want {
  std::int64_t generation;
  std::string dir;
  std::int64_t id;
  std::int64_t sire, dam;
};

const std::vector<std::array<std::int64_t, 2>> kFounders = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};

std::vector<std::array<std::int64_t, 2>> with(std::vector<std::array<std::int64_t, 2>> more,
                                              std::vector<std::array<std::int64_t, 2>> base = kFounders) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

struct Case {
  const char* name;
  Lineage base;
  std::vector<Lineage> runs;
  std::int64_t generations;
  std::vector<Want> want;
  std::vector<std::int64_t> sizes;
};

TEST(DirectoryPedigree, RenumbersByGenerationAndTranslatesParents) {
  const Lineage twogens{{4, 2}, with({{1, 2}, {3, 4}})};
  const Case cases[] = {
      // Four founders; A adds 5, 6 and B adds 5, 6, 7, all of generation 2.
      {"two runs adding one generation",
       {{4}, kFounders},
       {{{4, 2}, with({{1, 2}, {3, 4}})}, {{4, 3}, with({{1, 3}, {2, 4}, {1, 4}})}},
       2,
       {{1, "base", 1, 0, 0}, {1, "base", 2, 0, 0}, {1, "base", 3, 0, 0}, {1, "base", 4, 0, 0},
        {2, "A", 5, 1, 2}, {2, "A", 6, 3, 4}, {2, "B", 5, 1, 3}, {2, "B", 6, 2, 4}, {2, "B", 7, 1, 4}},
       {4, 5}},
      // A adds three of generation 2 and one of generation 3; B two of generation 2 and, from
      // them, one of generation 3.
      {"runs adding generations of other sizes",
       {{4}, kFounders},
       {{{4, 3, 1}, with({{1, 2}, {3, 4}, {1, 4}, {5, 6}})}, {{4, 2, 1}, with({{1, 2}, {3, 4}, {5, 6}})}},
       3,
       {{1, "base", 1, 0, 0}, {1, "base", 2, 0, 0}, {1, "base", 3, 0, 0}, {1, "base", 4, 0, 0},
        {2, "A", 5, 1, 2}, {2, "A", 6, 3, 4}, {2, "A", 7, 1, 4}, {2, "B", 5, 1, 2}, {2, "B", 6, 3, 4},
        {3, "A", 8, 5, 6}, {3, "B", 7, 8, 9}},
       {4, 5, 2}},
      // The base's second generation has parents; the runs repeat it and it enters once.
      {"a base of two generations",
       twogens,
       {{{4, 2, 2}, with({{5, 6}, {6, 5}}, twogens.parents)}},
       3,
       {{1, "base", 1, 0, 0}, {1, "base", 2, 0, 0}, {1, "base", 3, 0, 0}, {1, "base", 4, 0, 0},
        {2, "base", 5, 1, 2}, {2, "base", 6, 3, 4}, {3, "A", 7, 5, 6}, {3, "A", 8, 6, 5}},
       {4, 2, 2}},
      // Both runs add generations 2 and 3: each run's generation-3 parents are its own
      // generation-2 individuals under their new ids, not the rows' places in a table by run.
      {"two runs each adding two generations",
       {{4}, kFounders},
       {{{4, 2, 2}, with({{1, 2}, {3, 4}, {5, 6}, {6, 5}})}, {{4, 3, 1}, with({{1, 3}, {2, 4}, {1, 4}, {5, 7}})}},
       3,
       {{1, "base", 1, 0, 0}, {1, "base", 2, 0, 0}, {1, "base", 3, 0, 0}, {1, "base", 4, 0, 0},
        {2, "A", 5, 1, 2}, {2, "A", 6, 3, 4}, {2, "B", 5, 1, 3}, {2, "B", 6, 2, 4}, {2, "B", 7, 1, 4},
        {3, "A", 7, 5, 6}, {3, "A", 8, 6, 5}, {3, "B", 8, 7, 9}},
       {4, 5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Folder> dirs = {folder("base", 1, c.base)};
    const char* names[] = {"A", "B"};
    for (std::size_t r = 0; r < c.runs.size(); ++r) dirs.push_back(folder(names[r], static_cast<std::int64_t>(r) + 2, c.runs[r]));
    const auto m = merged(dirs, c.generations);
    EXPECT_EQ(m.sizes, c.sizes);
    // The merged rows: each segment's source rows under their new ids, as the merged pedigree file
    // is written.
    std::vector<vx::core::pedigreeline> rows;
    for (const auto& generation : m.segments)
      for (const auto& seg : generation)
        for (std::int64_t id = seg.first; id < seg.first + seg.count; ++id)
          rows.push_back(m.translated(seg.source, dirs[seg.source].rows[static_cast<std::size_t>(id - 1)]));
    ASSERT_EQ(rows.size(), c.want.size());
    for (std::size_t k = 0; k < c.want.size(); ++k) {
      SCOPED_TRACE("merged individual " + std::to_string(k + 1));
      const Want& w = c.want[k];
      const auto& row = rows[k];
      const std::int64_t line = w.dir == "base" ? 1 : w.dir == "A" ? 2 : 3;
      EXPECT_EQ(row.newid, static_cast<std::int64_t>(k) + 1);
      EXPECT_EQ(row.generation, w.generation);
      EXPECT_EQ(row.oldglobalid, 1000 * line + w.id);
      EXPECT_EQ(row.path, "/ran/in/" + w.dir);
      EXPECT_EQ(row.newsire, w.sire);
      EXPECT_EQ(row.newdam, w.dam);
    }
    // The segments cover every merged individual once, in order, from the folder that holds it.
    std::int64_t next = 1;
    for (std::size_t g = 0; g < m.segments.size(); ++g)
      for (const auto& seg : m.segments[g]) {
        EXPECT_EQ(seg.newfirst, next);
        for (std::int64_t k = 0; k < seg.count; ++k) {
          const Want& w = c.want[static_cast<std::size_t>(next - 1 + k)];
          EXPECT_EQ(dirs[seg.source].d.dir, w.dir);
          EXPECT_EQ(seg.first + k, w.id);
        }
        next += seg.count;
      }
    EXPECT_EQ(next, static_cast<std::int64_t>(c.want.size()) + 1);
  }
}

TEST(DirectoryPedigree, StopsOnPedigreesThatCannotBeMerged) {
  const Lineage base{{4}, kFounders};
  const Lineage good{{4, 2}, with({{1, 2}, {3, 4}})};
  const Lineage twogens{{4, 2}, with({{1, 2}, {3, 4}})};
  struct Bad {
    const char* name;
    Lineage base;
    Lineage run;
    std::int64_t generations;
    const char* said;
  };
  const Bad cases[] = {
      {"a base individual with other parents", twogens, {{4, 2, 1}, with({{3, 4}, {1, 2}, {5, 6}})}, 3,
       "A (merge list line 2) did not continue from the base run base: its pedigree row of individual 5 differs"},
      {"a run that adds no generation", base, base, 2, "did not continue from the base run base: it holds 1 generations"},
      {"a parent of the same generation", base, {{4, 2}, with({{1, 2}, {5, 4}})}, 2, "parent 5 of individual 6"},
      {"a parent beyond the run", base, {{4, 2}, with({{1, 2}, {9, 4}})}, 2, "parent 9 of individual 6"},
      {"more generations than the data set", base, good, 1, "A (merge list line 2) holds 2 generations, more than the 1"},
      {"a merged generation with nobody", base, good, 3, "generation 3 of the merged data set holds no individual"},
      {"other generation sizes", base, {{3, 3}, with({{1, 2}, {3, 1}})}, 2, "its generation 1 holds 3 individuals"},
      // The rows are read once: a count that disagrees is still reported before a bad row.
      {"a row more than the generation sizes", base, {{4, 2}, with({{1, 2}, {9, 4}, {1, 2}})}, 2,
       "A/SimulatedData/Pedigree.txt holds 7 individuals, but the run's NbOfIndivInEachGen.txt counts 6"},
      {"a bad row of a run after the base's rows", twogens, {{4, 2, 1}, with({{1, 2}, {3, 4}, {5, 7}})}, 3,
       "parent 7 of individual 7 is not an individual of an earlier generation"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    expect_merge_stop({folder("base", 1, c.base), folder("A", 2, c.run)}, c.generations, c.said);
  }
}

// A run that holds fewer generations than the merged data set (its window ended early, or it
// was stopped) stops the merge naming it, the generations it holds and those it lacks, though
// another run reaches the last generation: the merged later generations would hold the other
// runs' individuals only.
TEST(DirectoryPedigree, ARunThatEndedBeforeTheLastGenerationStops) {
  const Lineage base{{4}, kFounders};
  const Lineage full{{4, 2, 1}, with({{1, 2}, {3, 4}, {5, 6}})};
  const Lineage short1{{4, 2}, with({{1, 3}, {2, 4}})};
  const Lineage short2{{4, 2, 2}, with({{1, 3}, {2, 4}, {5, 6}, {6, 5}})};
  struct Short {
    const char* name;
    std::vector<Lineage> runs;
    std::int64_t generations;
    const char* said;
  };
  const Short cases[] = {
      {"the second of two runs one generation short", {full, short1}, 3,
       "B (merge list line 3) is not complete: it holds generations 1..2, but the merged data set has 3 "
       "(NumberGenerationsBurnIn + NumberGenerationsSelection), and generation 3 would hold the other runs' "
       "individuals only; run it on to generation 3 (StartStopGeneration 3,3)"},
      {"the first of two runs two generations short", {short1, {{4, 2, 1, 1}, with({{1, 2}, {3, 4}, {5, 6}, {7, 7}})}}, 4,
       "A (merge list line 2) is not complete: it holds generations 1..2, but the merged data set has 4"},
      {"a run of three generations of four", {short2, {{4, 2, 1, 1}, with({{1, 2}, {3, 4}, {5, 6}, {7, 7}})}}, 4,
       "A (merge list line 2) is not complete: it holds generations 1..3"},
  };
  for (const Short& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Folder> dirs = {folder("base", 1, base)};
    const char* names[] = {"A", "B"};
    for (std::size_t r = 0; r < c.runs.size(); ++r) dirs.push_back(folder(names[r], static_cast<std::int64_t>(r) + 2, c.runs[r]));
    expect_merge_stop(dirs, c.generations, c.said);
  }
}

}  // namespace
