#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "tests/support/smallrun.hpp"
#include "vexmoor/core/generations.hpp"

namespace vx::core {

// Ranges print as first..last in a failure message.
template <class Tag>
void PrintTo(const ClosedRange<Tag>& r, std::ostream* os) {
  *os << r.first << ".." << r.last;
}

}  // namespace vx::core

namespace {

using vx::core::GenRange;
using vx::core::IdRange;
using vx::core::Population;
using vx::core::Settings;

// The run's totals as the reader of VexmoorSpec.txt leaves them: element 0 is 0 and generation g
// adds sizes[g-1].
Population withsizes(const std::vector<std::int64_t>& sizes) {
  Settings s;
  Population p;
  vx::core::GenomeLayout layout;
  vxtest::SmallRun(sizes).fill(s, p, layout);
  return p;
}

TEST(Generations, RangesCountTheirMembers) {
  EXPECT_EQ((IdRange{4, 8}.size()), 5);
  EXPECT_EQ((IdRange{4, 4}.size()), 1);
  EXPECT_EQ((IdRange{4, 3}.size()), 0);
  EXPECT_TRUE((IdRange{4, 3}.empty()));
  // A range that ends well before it starts is empty too, never of negative size.
  EXPECT_EQ((GenRange{5, 1}.size()), 0);
  EXPECT_TRUE((GenRange{3, 4}.contains(3)));
  EXPECT_TRUE((GenRange{3, 4}.contains(4)));
  EXPECT_FALSE((GenRange{3, 4}.contains(2)));
  EXPECT_FALSE((GenRange{3, 4}.contains(5)));
  EXPECT_FALSE((GenRange{5, 4}.contains(5)));
}

// Generation sizes 3, 0, 5, 2 and 1: the ids 1-3, none, 4-8, 9-10 and 11.
TEST(Generations, IdsOfEachGenerationFollowTheSizes) {
  const Population g = withsizes({3, 0, 5, 2, 1});
  struct Case {
    std::int64_t gen;
    IdRange want;
  };
  const Case cases[] = {{1, {1, 3}}, {2, {4, 3}}, {3, {4, 8}}, {4, {9, 10}}, {5, {11, 11}}};
  for (const auto& c : cases) {
    const IdRange ids = vx::core::generation_ids(g, c.gen);
    EXPECT_EQ(ids, c.want) << "generation " << c.gen;
    EXPECT_EQ(ids.size(), g.nindivinthisgen(c.gen)) << "generation " << c.gen;
  }
}

TEST(Generations, IdsOfARangeOfGenerations) {
  const Population g = withsizes({3, 0, 5, 2, 1});
  struct Case {
    GenRange gens;
    IdRange want;
  };
  const Case cases[] = {
      {{1, 5}, {1, 11}},  // the whole run
      {{3, 4}, {4, 10}},  // a window in the middle
      {{2, 3}, {4, 8}},   // starting with an empty generation
      {{2, 2}, {4, 3}},   // only the empty generation
      {{5, 5}, {11, 11}},
      // No generations: no ids, placed where the first generation's ids would start, so that the
      // generations before a window count the rows a continued run keeps.
      {{1, 0}, {1, 0}},
      {{1, -3}, {1, 0}},
      {{4, 3}, {9, 8}},
      {{6, 5}, {12, 11}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vx::core::generation_ids(g, c.gens), c.want) << "generations " << c.gens.first << ".." << c.gens.last;
  for (std::int64_t gen = 1; gen <= 6; ++gen)
    EXPECT_EQ(vx::core::generation_ids(g, GenRange{1, gen - 1}).size(), g.cumindivnbtogen(gen - 1)) << gen;
}

// The burn-in and selection parts of windows over a run of 4 burn-in and 2 selection generations.
TEST(Generations, WindowSplitsIntoBurnInAndSelection) {
  struct Case {
    std::int64_t ngen, ngensel, start, end;
    GenRange burnin, selection;
  };
  const Case cases[] = {
      {4, 2, 1, 6, {1, 4}, {5, 6}},  // the whole run
      {4, 0, 1, 4, {1, 4}, {5, 4}},  // a burn-in-only run
      {4, 2, 1, 2, {1, 2}, {5, 2}},  // first half of the burn-in
      {4, 2, 3, 4, {3, 4}, {5, 4}},  // its continuation
      {4, 2, 4, 5, {4, 4}, {5, 5}},  // across the end of the burn-in
      {4, 2, 5, 6, {5, 4}, {5, 6}},  // selection only
      {4, 2, 6, 6, {6, 4}, {6, 6}},
      {1, 1, 1, 1, {1, 1}, {2, 1}},
  };
  for (const auto& c : cases) {
    Settings g;
    g.ngen = c.ngen;
    g.ngensel = c.ngensel;
    g.specstartgen = c.start;
    g.specendgen = c.end;
    EXPECT_EQ(vx::core::generation_window(g), (GenRange{c.start, c.end}));
    const GenRange burnin = vx::core::burnin_window(g);
    const GenRange selection = vx::core::selection_window(g);
    EXPECT_EQ(burnin, c.burnin) << "window " << c.start << ".." << c.end;
    EXPECT_EQ(selection, c.selection) << "window " << c.start << ".." << c.end;
    // Together the two parts are the window, each generation in exactly one of them.
    EXPECT_EQ(burnin.size() + selection.size(), c.end - c.start + 1);
    for (std::int64_t gen = c.start; gen <= c.end; ++gen)
      EXPECT_NE(burnin.contains(gen), selection.contains(gen)) << gen;
  }
}

}  // namespace
