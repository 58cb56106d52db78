/*
 * Checks one pedigree row: how it starts out, how init fills it, how its members are read by index
 * and which of them the comparison of two rows looks at. The rows are local values, so the tests
 * share no state. A row counts as filled once init has set initialised, and from then on a further
 * init must leave it alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/stop.hpp"
#include "vexmoor/core/pedigree.hpp"

using vx::core::compare_pedigree_line;
using vx::core::pedigreeline;

namespace {

TEST(PedigreeLine, FreshRowIsEmpty) {
  const pedigreeline row;
  EXPECT_EQ(row.get_id_sire_dam(), (std::array<std::int64_t, 3>{0, 0, 0}));
  EXPECT_EQ(row.generation, 0);
  EXPECT_EQ(row.oldglobalid, 0);
  EXPECT_FALSE(row.initialised);
  EXPECT_TRUE(row.path.empty());
}

TEST(PedigreeLine, FirstInitFillsTheRowAndLaterOnesChangeNothing) {
  pedigreeline row;
  // The arguments are oldglobalid, id, sire, dam and generation; with no path given, the row takes
  // the current working directory.
  row.init(17, 5, 0, 0, 1);
  EXPECT_TRUE(row.initialised);
  EXPECT_EQ(row.oldglobalid, 17);
  EXPECT_EQ(row.generation, 1);
  EXPECT_EQ(row.get_id_sire_dam(), (std::array<std::int64_t, 3>{5, 0, 0}));
  EXPECT_EQ(row.path, std::filesystem::current_path().string());

  const pedigreeline before = row;
  // Each value differs from the one in the first call, so a field overwritten by the second init
  // would show up below.
  row.init(99, 98, 3, 4, 7, "/elsewhere");
  EXPECT_EQ(row.oldglobalid, before.oldglobalid);
  EXPECT_EQ(row.generation, before.generation);
  EXPECT_EQ(row.get_id_sire_dam(), before.get_id_sire_dam());
  EXPECT_EQ(row.path, before.path);
}

TEST(PedigreeLine, GivenPathIsKeptWhole) {
  pedigreeline row;
  // At 606 characters, the path would reveal a cut to some shorter fixed length.
  const std::string longpath = "/runs/" + std::string(600, 'r');
  row.init(8, 8, 2, 3, 2, longpath);
  EXPECT_EQ(row.path, longpath);
}

TEST(PedigreeLine, MembersByIndex) {
  pedigreeline founder, child;
  founder.init(1, 1, 0, 0, 1);
  child.init(12, 30, 4, 9, 2);
  EXPECT_EQ(founder.get_sire_dam_by_index(2), 0);
  EXPECT_EQ(founder.get_sire_dam_by_index(3), 0);
  EXPECT_EQ(child.get_sire_dam_by_index(1), 30);
  EXPECT_EQ(child.get_sire_dam_by_index(2), 4);
  EXPECT_EQ(child.get_sire_dam_by_index(3), 9);
  // Index 1 is the id, 2 the sire and 3 the dam; 0 and 4 lie just outside that range and must
  // throw, as must a negative index.
  for (std::int64_t bad : {0, 4, -1}) EXPECT_THROW(child.get_sire_dam_by_index(bad), vx::Stop) << bad;
}

TEST(PedigreeLine, CompareLooksAtIdAndParentsOnly) {
  pedigreeline base;
  base.init(3, 10, 1, 2, 2, "/run/a");
  struct Case {
    const char* what;
    pedigreeline other;
    bool equal;
  };
  auto make = [](std::int64_t old, std::int64_t id, std::int64_t sire, std::int64_t dam, std::int64_t gen,
                 const char* path) {
    pedigreeline r;
    r.init(old, id, sire, dam, gen, path);
    return r;
  };
  const Case cases[] = {
      {"other generation", make(3, 10, 1, 2, 5, "/run/a"), true},
      {"other path", make(3, 10, 1, 2, 2, "/run/b"), true},
      {"other source id", make(77, 10, 1, 2, 2, "/run/a"), true},
      {"not initialised", pedigreeline{0, 0, 10, 1, 2, false, ""}, true},
      {"other dam", make(3, 10, 1, 6, 2, "/run/a"), false},
      {"other sire", make(3, 10, 6, 2, 2, "/run/a"), false},
      {"other id", make(3, 11, 1, 2, 2, "/run/a"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_pedigree_line(base, c.other), c.equal) << c.what;
    // The result must not depend on which row is passed first.
    EXPECT_EQ(compare_pedigree_line(c.other, base), c.equal) << c.what;
  }
}

}  // namespace
