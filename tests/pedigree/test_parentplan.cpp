// The parents of one generation as a value: the check of its parents, the map lengths it gives each
// parent, and its way into and out of the pedigree rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/expect_stop.hpp"
#include "vexmoor/pedigree/parentplan.hpp"

namespace {

using vx::pedigree::ParentPlan;

// Offspring 5..8 of generation 2 (ids 1..4 the generation before), parents of an earlier generation.
ParentPlan fourfromfour() {
  ParentPlan plan(2, 5, 4);
  for (std::int64_t id = 5; id <= 8; ++id) plan.set_parents(id, 1 + (id % 2), 3 + (id % 2));
  return plan;
}

TEST(ParentPlan, HoldsEachOffspringsSireAndDam) {
  ParentPlan plan(3, 11, 3);
  EXPECT_EQ(plan.gen(), 3);
  EXPECT_EQ(plan.firstid(), 11);
  EXPECT_EQ(plan.lastid(), 13);
  EXPECT_EQ(plan.size(), 3);
  EXPECT_TRUE(plan.contains(11) && plan.contains(13));
  EXPECT_FALSE(plan.contains(10) || plan.contains(14));
  for (std::int64_t id = 11; id <= 13; ++id) EXPECT_EQ(plan.sire(id) + plan.dam(id), 0) << id;
  plan.set_parents(12, 4, 7);
  plan.set_parent(13, 2, 9);
  EXPECT_EQ(plan.parent(12, 1), 4);
  EXPECT_EQ(plan.parent(12, 2), 7);
  EXPECT_EQ(plan.sire(13), 0);
  EXPECT_EQ(plan.dam(13), 9);
  EXPECT_EQ(ParentPlan(1, 1, 0).size(), 0);
  EXPECT_EQ(ParentPlan(1, 1, 0).lastid(), 0);
}

// Every parent must be an individual of an earlier generation: an unknown parent (unless allowed),
// one of the same generation and one of a later one stop the run naming the individual and the parent.
TEST(ParentPlan, RefusesParentsThatAreNotOfAnEarlierGeneration) {
  struct Case {
    const char* name;
    std::int64_t id, sire, dam;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"unknown sire", 5, 0, 2, {"individual 5 of generation 2 the sire 0"}},
      {"dam of the same generation", 6, 1, 7, {"individual 6 of generation 2 the dam 7"}},
      {"sire of a later generation", 8, 9, 2, {"individual 8 of generation 2 the sire 9"}},
      {"negative dam", 7, 1, -3, {"individual 7 of generation 2 the dam -3"}},
      {"the first of the generation as a parent", 8, 5, 2, {"individual 8 of generation 2 the sire 5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParentPlan plan = fourfromfour();
    plan.set_parents(c.id, c.sire, c.dam);
    vxtest::expect_stop([&] { plan.check_parents(false); }, {.text_contains = c.said});
  }
  // Parents 1..4 and, when allowed, unknown ones pass.
  ParentPlan plan = fourfromfour();
  plan.set_parents(8, 4, 1);
  EXPECT_NO_THROW(plan.check_parents(false));
  plan.set_parents(6, 0, 0);
  EXPECT_NO_THROW(plan.check_parents(true));
  EXPECT_ANY_THROW(plan.check_parents(false));
}

// Each known parent's side takes its own length from the table by id; an unknown parent's keeps 0,
// and a plan without lengths leaves every parent the common length.
TEST(ParentPlan, GivesEachParentItsOwnMapLength) {
  ParentPlan plan(2, 5, 3);
  plan.set_parents(5, 1, 4);
  plan.set_parents(6, 4, 4);
  plan.set_parents(7, 2, 0);
  EXPECT_FALSE(plan.own_lengths());
  // Lengths of ids 1..7, the table starting at id 1.
  const std::vector<double> byid = {1.5, 0.25, 9.0, 0.75, 2.0, 3.0, 4.0};
  plan.set_lengths(byid, 1);
  ASSERT_TRUE(plan.own_lengths());
  EXPECT_EQ(plan.length(5, 1), 1.5);
  EXPECT_EQ(plan.length(5, 2), 0.75);
  EXPECT_EQ(plan.length(6, 1), 0.75);
  EXPECT_EQ(plan.length(6, 2), 0.75);
  EXPECT_EQ(plan.length(7, 1), 0.25);
  EXPECT_EQ(plan.length(7, 2), 0.0);
  // A table that starts at another id is read by id all the same.
  const std::vector<double> fromthree = {9.0, 0.5};
  ParentPlan one(2, 5, 1);
  one.set_parents(5, 4, 3);
  one.set_lengths(fromthree, 3);
  EXPECT_EQ(one.length(5, 1), 0.5);
  EXPECT_EQ(one.length(5, 2), 9.0);
}

// The pedigree rows of a generation make its plan, and a plan recorded in the rows reads back the
// same; rows of other generations stay as they are.
TEST(ParentPlan, RoundTripsThroughThePedigreeRows) {
  vx::core::Population pop;
  pop.ped.assign(1, 9);
  pop.cumindivnbtogen.assign(0, 3, 0);
  pop.cumindivnbtogen(1) = 3;
  pop.cumindivnbtogen(2) = 6;
  pop.cumindivnbtogen(3) = 9;
  for (std::int64_t id = 4; id <= 6; ++id) {
    pop.ped(id).newsire = id - 3;
    pop.ped(id).newdam = 7 - id;
  }
  const ParentPlan read = vx::pedigree::plan_from_pedigree(pop, 2);
  EXPECT_EQ(read.gen(), 2);
  EXPECT_EQ(read.firstid(), 4);
  EXPECT_EQ(read.lastid(), 6);
  for (std::int64_t id = 4; id <= 6; ++id) {
    EXPECT_EQ(read.sire(id), id - 3);
    EXPECT_EQ(read.dam(id), 7 - id);
  }
  EXPECT_FALSE(read.own_lengths());

  ParentPlan third(3, 7, 3);
  third.set_parents(7, 4, 5);
  third.set_parents(8, 6, 6);
  third.set_parents(9, 1, 5);
  vx::pedigree::record_plan(pop, third);
  const ParentPlan back = vx::pedigree::plan_from_pedigree(pop, 3);
  for (std::int64_t id = 7; id <= 9; ++id) {
    EXPECT_EQ(back.sire(id), third.sire(id)) << id;
    EXPECT_EQ(back.dam(id), third.dam(id)) << id;
  }
  for (std::int64_t id = 4; id <= 6; ++id) EXPECT_EQ(pop.ped(id).newsire, id - 3) << id;
  const ParentPlan part = vx::pedigree::plan_from_pedigree(pop, 3, vx::core::IdRange{8, 9});
  EXPECT_EQ(part.firstid(), 8);
  EXPECT_EQ(part.sire(9), 1);
}

}  // namespace
