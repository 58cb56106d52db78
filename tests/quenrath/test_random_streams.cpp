// Long runs of Quenrath's stream, pinned bit for bit: the 10,000th draw, a fingerprint of every
// draw, and the state left behind, from seeds that take each path of the seed handling (negative,
// zero, positive, the largest state, a multiple of the modulus). One seed reproduces an analysis
// only while every one of these stays the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "quenrath/random.hpp"
#include "tests/support/streamhash.hpp"

using vx::quenrath::Rng;

namespace {

using Pin = vxtest::StreamPin<std::int32_t>;

void expect_pins(const std::vector<Pin>& want, double (*draw)(Rng&)) {
  vxtest::expect_pins(want, [](std::int32_t seed) { return Rng(seed); }, draw, [](const Rng& r) { return r.idum; });
}

TEST(QuenrathRngStreams, StateAfterTenThousandStepsFromOneIsTheMinimalStandardCheckValue) {
  // 40 steps fill the table and every draw makes one more: after 9,960 draws the congruential
  // sequence has made 10,000 steps from 1, whose published check value is 1043618065.
  Rng r(-1);
  for (int i = 0; i < 9960; ++i) r.ran1();
  EXPECT_EQ(r.idum, 1043618065);
}

TEST(QuenrathRngStreams, LongUniformStreams) {
  const std::vector<Pin> want = {
      {-1, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
      {-2, 0.50576425809413195, 0x3B8668B462546C8Fu, 482540499},
      {-12345, 0.23955344595015049, 0x01A855D4E09670DCu, 995153512},
      {-20261213, 0.79859165335074067, 0xA6DAE9506770BF9Du, 294608723},
      {-2147483646, 0.65965959755703807, 0x0EAEB0080569EAEAu, 832471574},
      {-2147483647, 0.83806571504101157, 0x3A48448AA983B795u, 1360862489},
      {0, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
      {1, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
      {987654321, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
      {2147483647, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
  };
  expect_pins(want, [](Rng& r) { return r.ran1(); });
}

TEST(QuenrathRngStreams, MostNegativeSeedRunsLikeMinusOne) {
  // Its magnitude 2^31 is 1 modulo 2^31 - 1: the table is built from 1, as for -1.
  Rng a(std::numeric_limits<std::int32_t>::min()), b(-1);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(a.gasdev(), b.gasdev()) << i;
  EXPECT_EQ(a.idum, b.idum);
}

TEST(QuenrathRngStreams, LongNormalStreams) {
  const std::vector<Pin> want = {
      {-1, -0.298469121254409, 0xB82A3ED1C0475718u, 830122815},
      {-777, 2.0833394461202706, 0x478D154DB2793645u, 719048633},
      {-2147483646, -0.23767913352420322, 0xA665D92765650E74u, 974655286},
  };
  expect_pins(want, [](Rng& r) { return r.gasdev(); });
}

TEST(QuenrathRngStreams, ResettingTheStateMidStream) {
  const std::uint64_t hash = vxtest::reset_mid_stream_hash<Rng>();
  EXPECT_EQ(hash, 0x21C20C836544A5EEu) << std::hex << hash;
}

TEST(QuenrathRngStreams, LongRandomOrders) {
  Rng r(-3);
  vxtest::StreamHash h;
  for (std::size_t n : {1000u, 1u, 2u, 3u, 17u}) {
    std::vector<std::int32_t> order(n);
    r.random_order(order);
    for (auto v : order) h.add(v);
  }
  h.add(r.ran1());
  h.add(r.idum);
  EXPECT_EQ(h.value(), 0x4C6137A97706BDBFu) << std::hex << h.value();
}

TEST(QuenrathRngStreams, LongGammaStreams) {
  Rng r(-21);
  vxtest::StreamHash h;
  // Kept constants (first only on the first call) and recomputed ones (first on every call, as the
  // BayesA rounds draw) for shapes on both sides of 1, the BayesA prior's 2.006 among them.
  for (double s : {0.4, 2.006, 48.0, 0.05, 123.0}) {
    for (int i = 0; i < 2000; ++i) h.add(r.random_gamma(s, 2.0, i == 0));
    for (int i = 0; i < 2000; ++i) h.add(r.random_gamma(s, 3.0, true));
  }
  h.add(r.ran1());
  h.add(r.idum);
  EXPECT_EQ(h.value(), 0x136DC7312BBACE8Cu) << std::hex << h.value();
}

}  // namespace
