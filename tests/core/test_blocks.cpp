/*
 * Packs blocks of 0/1 alleles into one 64-bit integer, unpacks them again, and counts alleles per
 * site from two packed haplotypes. The helpers are constexpr, so the 60-site hand cases run during
 * compilation and a wrong value there stops the build. The tests below them add other widths,
 * random ids and genotypes at run time. Site 1 is the most significant bit throughout, which lets
 * the expected ids be worked out by hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "vexmoor/core/blocks.hpp"

using namespace vx::core;

namespace {

// 60 sites with allele 1 at the listed sites (counted from 1).
constexpr std::array<std::int64_t, 60> sites_with_allele1(std::initializer_list<int> sites) {
  std::array<std::int64_t, 60> v{};
  for (int s : sites) v[static_cast<std::size_t>(s - 1)] = 1;
  return v;
}

constexpr std::int64_t pack60(const std::array<std::int64_t, 60>& v) { return block_identification_number(60, v); }

constexpr bool unpacks_to(std::int64_t id, const std::array<std::int64_t, 60>& want) {
  std::array<std::int64_t, 60> got{};
  block_permutation(id, 60, got);
  return got == want;
}

constexpr std::array<std::int64_t, 60> all_ones() {
  std::array<std::int64_t, 60> v{};
  for (auto& x : v) x = 1;
  return v;
}

// Site 1 weighs 2^59 = 576460752303423488 and site 60 weighs 1, so the two ends of the block
// together pin down the bit order.
static_assert(pack60(sites_with_allele1({1, 60})) == 576460752303423489);
static_assert(pack60(all_ones()) == 1152921504606846975);
static_assert(pack60(sites_with_allele1({})) == 0);
static_assert(unpacks_to(0, sites_with_allele1({})));
static_assert(unpacks_to(1152921504606846975, all_ones()));
static_assert(unpacks_to(576460752303423488, sites_with_allele1({1})));
static_assert(unpacks_to(1, sites_with_allele1({60})));

TEST(BlockPacking, SmallBlocksFollowTheWeightRule) {
  // Site k of n has weight 2^(n-k): 1011001 in binary is 89.
  const std::vector<std::int64_t> seven{1, 0, 1, 1, 0, 0, 1};
  EXPECT_EQ(block_identification_number(7, seven), 89);
  // The 9s are not alleles, so an entry that unpacking failed to write would show in the
  // comparison.
  std::vector<std::int64_t> back(7, 9);
  block_permutation(89, 7, back);
  EXPECT_EQ(back, seven);

  std::vector<std::int64_t> one(1, 9);
  block_permutation(1, 1, one);
  EXPECT_EQ(one[0], 1);
  block_permutation(0, 1, one);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(block_identification_number(1, std::vector<std::int64_t>{1}), 1);

  // The widest block that fits a signed word.
  std::vector<std::int64_t> ones63(63, 1);
  EXPECT_EQ(block_identification_number(63, ones63), INT64_MAX);
}

TEST(BlockPacking, RandomIdsRoundTrip) {
  std::mt19937_64 gen(20261213);
  std::array<std::int64_t, 60> alleles{};
  for (int r = 0; r < 100000; ++r) {
    const auto id = static_cast<std::int64_t>(gen() >> 4);  // 0 .. 2^60 - 1
    block_permutation(id, 60, alleles);
    std::int64_t weight = 1, sum = 0;
    // Decodes by the weight rule without the packing function, so an error shared by packing and
    // unpacking cannot cancel out. The weight is 1 at site 60 and 2^59 at site 1.
    for (int k = 60; k >= 1; --k, weight *= 2) {
      ASSERT_TRUE(alleles[static_cast<std::size_t>(k - 1)] == 0 || alleles[static_cast<std::size_t>(k - 1)] == 1);
      sum += alleles[static_cast<std::size_t>(k - 1)] * weight;
    }
    ASSERT_EQ(sum, id);
    ASSERT_EQ(block_identification_number(60, alleles), id);
  }
}

TEST(BlockPacking, IndividualGenotypeCountsAllelesPerSite) {
  std::array<std::int64_t, 60> g{};
  indiv_block_genotype(60, 1152921504606846975, 0, g);
  for (auto x : g) EXPECT_EQ(x, 1);

  const std::int64_t id = pack60(sites_with_allele1({2, 30, 59}));
  indiv_block_genotype(60, id, id, g);
  for (int k = 1; k <= 60; ++k) EXPECT_EQ(g[static_cast<std::size_t>(k - 1)], (k == 2 || k == 30 || k == 59) ? 2 : 0) << k;

  // Site 5 is set in both haplotypes and counts 2; sites 1 and 60 are set in one each and count 1.
  indiv_block_genotype(60, pack60(sites_with_allele1({1, 5})), pack60(sites_with_allele1({5, 60})), g);
  EXPECT_EQ(g[0], 1);
  EXPECT_EQ(g[4], 2);
  EXPECT_EQ(g[59], 1);
  EXPECT_EQ(g[1], 0);
}

}  // namespace
