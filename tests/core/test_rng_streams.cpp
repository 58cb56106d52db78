// Long runs of the run's stream, pinned bit for bit: the 10,000th draw, a fingerprint of every
// draw, and the state left behind, from seeds that take each path of the seed handling (negative,
// zero, positive, beyond 32 bits, a multiple of the modulus, the most negative value). A run is
// reproducible only while every one of these stays the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/streamhash.hpp"
#include "vexmoor/core/rng.hpp"
#include "vexmoor/core/variates.hpp"

using vx::core::Ran1;

namespace {

using Pin = vxtest::StreamPin<std::int64_t>;

void expect_pins(const std::vector<Pin>& want, double (*draw)(Ran1&)) {
  vxtest::expect_pins(want, [](std::int64_t seed) { return Ran1(seed); }, draw, [](const Ran1& r) { return r.idum; });
}

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(Ran1Streams, StateAfterTenThousandStepsFromOneIsTheMinimalStandardCheckValue) {
  // The table is filled by 40 steps from 1 and every draw makes one more, so after 9,960 draws
  // the congruential sequence has made 10,000 steps; its published check value for that is
  // 1043618065.
  Ran1 r(-1);
  for (int i = 0; i < 9960; ++i) r.ran1();
  EXPECT_EQ(r.idum, 1043618065);
}

TEST(Ran1Streams, SeedOneAboveTheModulusRunsLikeSeedOne) {
  // 2^31 = IM + 1: the first step maps it where it maps 1, and every later value agrees.
  Ran1 a(-1), b(-2147483648LL);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(a.ran1(), b.ran1()) << i;
  EXPECT_EQ(a.idum, b.idum);
}

TEST(Ran1Streams, LongUniformStreams) {
  const std::vector<Pin> want = {
      {-1LL, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073LL},
      {-2LL, 0.50576425809413195, 0x3B8668B462546C8Fu, 482540499LL},
      {-12345LL, 0.23955344595015049, 0x01A855D4E09670DCu, 995153512LL},
      {-2147483646LL, 0.65965959755703807, 0x0EAEB0080569EAEAu, 832471574LL},
      {-2147483647LL, 0.83806571504101157, 0x3A48448AA983B795u, 1360862489LL},
      {-9999999999LL, 0.058423717506229877, 0x975DCA0DBA29808Cu, 1338130524LL},
      {-4611686018427387904LL, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073LL},
      {-1234567890123456789LL, 0.44598050136119127, 0x90700ADA073997A1u, 1276227773LL},
      {kMin + 1, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073LL},
      {kMin, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073LL},
      {0LL, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073LL},
      {1LL, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073LL},
      {987654321LL, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073LL},
  };
  expect_pins(want, [](Ran1& r) { return r.ran1(); });
}

TEST(Ran1Streams, LongNormalStreams) {
  const std::vector<Pin> want = {
      {-1LL, -0.298469121254409, 0xB82A3ED1C0475718u, 830122815LL},
      {-777LL, 2.0833394461202706, 0x478D154DB2793645u, 719048633LL},
      {-9999999999LL, -0.13357661625805908, 0x494E9A76486FA1FFu, 275652532LL},
  };
  expect_pins(want, [](Ran1& r) { return r.gasdev(); });
}

TEST(Ran1Streams, ResettingTheStateMidStream) {
  const std::uint64_t hash = vxtest::reset_mid_stream_hash<Ran1>();
  EXPECT_EQ(hash, 0x21C20C836544A5EEu) << std::hex << hash;
}

TEST(Ran1Streams, LongRandomOrders) {
  Ran1 r(-3);
  vxtest::StreamHash h;
  for (std::size_t n : {1000u, 1u, 2u, 3u, 17u}) {
    std::vector<std::int64_t> order(n);
    r.randomorder(order);
    for (auto v : order) h.add(v);
  }
  h.add(r.ran1());
  h.add(r.idum);
  EXPECT_EQ(h.value(), 0x4C6137A97706BDBFu) << std::hex << h.value();
}

TEST(Ran1Streams, LongGammaChiSquareAndBetaStreams) {
  using namespace vx::core;
  Ran1 r(-21);
  vxtest::StreamHash h;
  for (double s : {0.3, 2.5, 1.0, 0.05, 48.0}) {
    for (int i = 0; i < 2000; ++i) h.add(random_gamma(r, s, 1.7, i == 0));
  }
  for (int i = 0; i < 2000; ++i) h.add(random_chisq(r, 5.0, i == 0));
  struct Shapes {
    double a, b;
  };
  for (const Shapes c : {Shapes{2.0, 5.0}, Shapes{0.5, 0.5}, Shapes{7.0, 0.8}}) {
    for (int i = 0; i < 2000; ++i) h.add(random_beta(r, c.a, c.b, i == 0));
  }
  h.add(r.ran1());
  h.add(r.idum);
  EXPECT_EQ(h.value(), 0x1ECD7834E6FA08ABu) << std::hex << h.value();
}

}  // namespace
