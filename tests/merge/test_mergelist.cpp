// The merge list, the generation sizes of a run, the generation-size rows of a gender table and
// the frequencies of the merged genotypes, each on small hand-made cases.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"
#include "vexmoor/merge/merge.hpp"

namespace {

using namespace vxtest;
using vx::merge::ListRecord;

// Fixture for the tests that need files. They write under bare names such as list.txt and hand the
// same name to the reader, so both must resolve to the same directory.
class MergeFiles : public vxtest::Scratch {
 protected:
  MergeFiles() : Scratch("merge") {}
};

// Builds one list line: blanks fill the id up to 30 characters, so the folder starts in column 31.
// The id "7" gets 29 blanks. An id may have at most 30 characters, since the subtraction is
// unsigned and would wrap round to a huge count.
std::string padded(const std::string& id, const std::string& dir) { return id + std::string(30 - id.size(), ' ') + dir; }

TEST_F(MergeFiles, TheListSkipsBlankLinesAndTakesTheIdFromColumnsOneToThirty) {
  // Ids left-aligned, inside the field and right-aligned; trailing blanks of folders are dropped.
  write_text("list.txt", "../Base  \n" + padded("7", "../A") + "\n\n" + padded("   3", "../A  ") + "\n" +
                             padded(std::string(28, ' ') + "12", "../B") + "\n  \n");
  const auto list = vx::merge::read_merge_list("list.txt");
  EXPECT_EQ(list.base, "../Base");
  ASSERT_EQ(list.records.size(), 3u);
  // The records stay in file order, neither sorted by id nor grouped: 7 comes before 3 though both
  // name ../A.
  const std::vector<std::pair<std::int64_t, std::string>> want = {{7, "../A"}, {3, "../A"}, {12, "../B"}};
  const std::vector<std::int64_t> wantline = {2, 4, 5};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(list.records[k].id, want[k].first);
    EXPECT_EQ(list.records[k].dir, want[k].second);
    EXPECT_EQ(list.records[k].line, wantline[k]);
  }
}

TEST_F(MergeFiles, BothListsPassOverBlankLinesThroughOneReader) {
  write_text("list.txt", "\n../Base\n \t \n../A\n\n../B \n\n");
  const auto got = vx::merge::read_list_lines(vx::DataFile::MergeFolders, "list.txt");
  // A fatal check, because the loop and the last expectation index into the result.
  ASSERT_EQ(got.size(), 3u);
  // The raw lines keep their trailing blanks, so "../B " still ends in one here; it is
  // listed_folder that drops it below. A line holding only blanks and a tab counts as blank, yet
  // still advances the numbering.
  const std::vector<std::pair<std::int64_t, std::string>> want = {{2, "../Base"}, {4, "../A"}, {6, "../B "}};
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].line, want[k].first);
    EXPECT_EQ(got[k].text, want[k].second);
  }
  EXPECT_EQ(vx::merge::listed_folder("list.txt", 6, got[2].text), "../B");
}

TEST_F(MergeFiles, AFaultyListStopsNamingTheFileAndLine) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no list at all
    std::string said;
  };
  const Case cases[] = {
      {"no list", std::nullopt, "MergeFiles: the merge list list.txt does not exist"},
      {"blank lines only", "\n  \n\t\n", "list.txt: the list names no folder; its first line must name the folder of the base run"},
      {"an id written after column 30", "../Base\n5 ../A\n", "list.txt, line 2: columns 1-30"},
      {"no folder", "../Base\n7\n", "list.txt, line 2: no run folder from column 31 on"},
      {"nobody chosen", "\n../Base\n\n", "list.txt, line 2: no chosen individual follows this line, the base run's"},
      {"a NUL in the base's folder", "../Ba\0se\n"s + padded("7", "../A") + "\n",
       "list.txt, line 1: the folder \"../Ba\\0se\" holds the control character"},
      {"a tab in a run's folder", "../Base\n" + padded("7", "../A\tB") + "\n",
       "list.txt, line 2: the folder \"../A\\tB\" holds the control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the list of the case before, so that a case without text really meets a missing file.
    // Removing a file that is not there is no error.
    std::filesystem::remove("list.txt");
    if (c.text) write_text("list.txt", *c.text);
    expect_stop([] { vx::merge::read_merge_list("list.txt"); }, {.kind = vx::StopKind::Error, .text_contains = {c.said}});
    // Reading a missing list must not leave an empty one behind.
    if (!c.text) {
      EXPECT_FALSE(std::filesystem::exists("list.txt"));
    }
  }
}

TEST(MergeGroups, AGroupIsAStretchOfLinesNamingOneFolder) {
  // Gives each record the same two numbers, so that only the folder can separate groups.
  const auto recs = [](std::vector<std::string> dirs) {
    std::vector<ListRecord> r;
    for (auto& d : dirs) r.push_back({0, 1, d});
    return r;
  };
  EXPECT_EQ(vx::merge::count_groups(recs({"A", "A", "B", "B", "B"})), 2);
  // Coming back to A opens a new group: stretches are counted, not distinct folders.
  EXPECT_EQ(vx::merge::count_groups(recs({"A", "B", "A"})), 3);
  // Folder names are compared with their case.
  EXPECT_EQ(vx::merge::count_groups(recs({"run1", "Run1"})), 2);
  EXPECT_EQ(vx::merge::count_groups(recs({"A"})), 1);
}

TEST_F(MergeFiles, IdsAreLocatedByTheRunsGenerationSizes) {
  write_text("sizes.txt", " Gen     nIndivInThisGen       nMalInThisGen       nFemInThisGen\n"
                          "   1                 100                  50                  50\n\n"
                          "   2                   0                   0                   0\n"
                          "   3                  50                  25                  25\n");
  const auto s = vx::merge::calc_indivs_in_gen("sizes.txt");
  // The blank line between the rows is passed over and the empty generation adds nothing: 100 + 0
  // + 50.
  EXPECT_EQ(s.total(), 150);
  // Positions count from 1 within the generation. Id 101 is the first one after the 100 of
  // generation 1, and as generation 2 is empty it is position 1 of generation 3. Generation 0 with
  // position 0 means the id was not found.
  struct Case {
    std::int64_t id, generation, position;
  };
  // An empty generation holds no id; 0 and ids past the last are nowhere.
  for (const Case c : {Case{1, 1, 1}, Case{100, 1, 100}, Case{101, 3, 1}, Case{150, 3, 50}, Case{151, 0, 0},
                       Case{0, 0, 0}, Case{-4, 0, 0}}) {
    SCOPED_TRACE(c.id);
    const auto place = s.locate(c.id);
    EXPECT_EQ(place.generation, c.generation);
    EXPECT_EQ(place.position, c.position);
  }
}

TEST_F(MergeFiles, AMissingShortOrUnreadableSizeTableStopsAndIsNeverMade) {
  const std::string header = " Gen     nIndivInThisGen       nMalInThisGen       nFemInThisGen\n";
  struct Case {
    const char* name;
    // Null means that no file is written; an empty string still writes one, of no length.
    const char* text;
    std::string said;
  };
  const Case cases[] = {
      {"missing", nullptr, "sizes.txt"},
      {"empty", "", "sizes.txt: the file is empty"},
      {"header only", "x\n", "sizes.txt: no row of generation 1"},
      {"unreadable count", "x\n   1   forty\n", "sizes.txt, line 2"},
      {"generation left out", "x\n   1   4   2   2\n   3   4   2   2\n", "sizes.txt, line 3: the row of generation 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("sizes.txt");
    if (c.text != nullptr) write_text("sizes.txt", c.text);
    expect_stop([] { vx::merge::calc_indivs_in_gen("sizes.txt"); }, {.kind = vx::StopKind::Error, .text_contains = {c.said}});
    if (c.text == nullptr) {
      EXPECT_FALSE(std::filesystem::exists("sizes.txt"));
    }
  }
}

TEST(MergeSizes, GenerationsAreCountedByTheirValue) {
  using Rows = std::vector<vx::merge::SizeRow>;
  struct Case {
    const char* name;
    // Pairs of generation and gender, one for each individual.
    std::vector<std::pair<std::int64_t, std::int64_t>> genders;
    Rows want;
  };
  // A wanted row holds generation, individuals, males, females: the first case has two of gender 1
  // and three others, giving 1, 5, 2, 3. Generations need not come sorted, since the stretch case
  // adds its third individual to the row of generation 1. A generation with nobody, below the
  // highest one, still gets a row of zeros.
  const Case cases[] = {
      {"one generation", {{1, 1}, {1, 2}, {1, 2}, {1, 1}, {1, 2}}, Rows{{1, 5, 2, 3}}},
      {"two generations", {{1, 1}, {1, 2}, {2, 1}, {2, 1}, {2, 2}}, Rows{{1, 2, 1, 1}, {2, 3, 2, 1}}},
      {"a gap keeps its row", {{1, 1}, {1, 1}, {3, 2}, {3, 2}}, Rows{{1, 2, 2, 0}, {2, 0, 0, 0}, {3, 2, 0, 2}}},
      {"a generation in two stretches", {{1, 1}, {2, 2}, {1, 2}}, Rows{{1, 2, 1, 1}, {2, 1, 0, 1}}},
      {"genders other than 1 are female", {{1, 0}, {1, 3}, {1, 1}}, Rows{{1, 3, 1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vx::merge::count_by_generation(c.genders), c.want);
  }
}

TEST(MergeFrequencies, QuotientsHaveTheSinglePrecisionDivisorOfTheRunsFiles) {
  struct Case {
    std::int64_t count1, nindiv;
    // Expected values are text, so the test compares the digits as printed rather than the
    // floating-point values.
    const char* p1;
    const char* maf;
  };
  // Three individuals 0, 1, 2 carry 3 of 6 alleles; one individual in three heterozygous carries 1
  // of 6, which prints with the divisor's single precision unchanged: 6 is exact.
  for (const Case c : {Case{0, 4, "0.0000000000", "0.0000000000"}, Case{3, 3, "0.5000000000", "0.5000000000"},
                       Case{1, 3, "0.1666666667", "0.1666666667"}, Case{5, 3, "0.8333333333", "0.1666666667"},
                       Case{8, 4, "1.0000000000", "0.0000000000"}, Case{0, 0, "0.0000000000", "0.0000000000"}}) {
    SCOPED_TRACE(std::to_string(c.count1) + " of " + std::to_string(2 * c.nindiv));
    // The divisor is twice the number of individuals, two alleles each. Five of 6 gives p1
    // 0.8333333333, and maf is the smaller of p1 and 1 - p1, here 0.1666666667. With no
    // individuals both are 0 instead of the result of 0 / 0.
    const auto f = vx::merge::allele_frequency(c.count1, c.nindiv);
    std::string p1, maf;
    // Ten decimals with the leading digit and the point fill the width of 12 exactly, so the
    // expected strings carry no leading blanks.
    vx::fmt::put_f(p1, f.p1, 12, 10);
    vx::fmt::put_f(maf, f.maf, 12, 10);
    EXPECT_EQ(p1, c.p1);
    EXPECT_EQ(maf, c.maf);
  }
}

}  // namespace
