// Values the run's settings give for one generation.
#include <gtest/gtest.h>

#include <cstdint>

#include "vexmoor/core/settings.hpp"

namespace {

// Burn-in of 4 and the initial weight 0.25 over the first 2 selection generations (5 and 6): the
// later weight 0.75 from generation 7 on.
TEST(Settings, RecombinationIndexWeightSwitchesAfterTheInitialGenerations) {
  vx::core::Settings s;
  s.ngen = 4;
  s.ngensel = 5;
  s.ngenselectonrec = 2;
  s.recombindexwt = 0.25;
  s.recombindexwtlatergen = 0.75;
  const struct {
    std::int64_t gen;
    double want;
  } cases[] = {{5, 0.25}, {6, 0.25}, {7, 0.75}, {9, 0.75}};
  for (const auto& c : cases) EXPECT_EQ(vx::core::recomb_index_weight(s, c.gen), c.want) << "generation " << c.gen;
  // No initial generations: the later weight from the first selection generation.
  s.ngenselectonrec = 0;
  EXPECT_EQ(vx::core::recomb_index_weight(s, 5), 0.75);
}

}  // namespace
