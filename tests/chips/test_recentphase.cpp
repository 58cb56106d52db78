// The selection chip's phase rows kept from the generations just written, for the selection
// cycles that read them back.
#include <gtest/gtest.h>

#include <cstdint>

#include "vexmoor/chips/recentphase.hpp"

namespace {

// The gene drop keeps the last two generations of a chromosome; the rows of an older one are
// handed back for a later generation to fill once that generation no longer needs them.
TEST(RecentPhase, KeepsTheLastTwoGenerationsAndHandsBackOlderRows) {
  vx::chips::RecentPhase recent;
  const auto rows = [](std::int64_t first) {
    vx::chips::PhaseBits r;
    r.shape(first, first + 9, 100);
    return r;
  };
  recent.keep(1, 3, rows(21));
  recent.keep(1, 4, rows(31));
  recent.keep(2, 4, rows(31));
  EXPECT_EQ(recent.find(1, 3)->startindiv, 21);
  EXPECT_EQ(recent.find(2, 3), nullptr);
  // Generation 5 is dropped: the next cycle reads 4 and 5, so 3 is given back to be written over.
  const vx::chips::PhaseBits old = recent.reuse(1, 5);
  EXPECT_EQ(old.startindiv, 21);
  EXPECT_EQ(old.words.size(), 2U * 10U * 2U);
  EXPECT_EQ(recent.find(1, 3), nullptr);
  EXPECT_EQ(recent.reuse(2, 5).words.size(), 0U) << "generation 4 is still read";
  recent.keep(1, 5, rows(41));
  recent.keep(1, 6, rows(51));
  EXPECT_EQ(recent.find(1, 4), nullptr);
  EXPECT_EQ(recent.find(1, 5)->startindiv, 41);
  EXPECT_EQ(recent.find(1, 6)->startindiv, 51);
  EXPECT_EQ(recent.find(2, 4)->startindiv, 31);
}

}  // namespace
