// Long runs of QuenrathP's generator, pinned bit for bit: the 10,000th draw, a fingerprint of every
// draw, and the state left behind, from seeds that take each path of the seed handling (negative,
// zero, positive, the largest state, a multiple of the modulus, the most negative state).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "quenrathp/rng.hpp"
#include "tests/support/streamhash.hpp"

namespace qp = vx::quenrathp;

namespace {

using Pin = vxtest::StreamPin<std::int32_t>;

// QuenrathP keeps the state outside its generator: the two travel together here.
struct Held {
  qp::Generator g;
  std::int32_t idum;
};

void expect_pins(const std::vector<Pin>& want, double (*draw)(qp::Generator&, std::int32_t&)) {
  vxtest::expect_pins(
      want, [](std::int32_t seed) { return Held{qp::Generator(), seed}; },
      [draw](Held& h) { return draw(h.g, h.idum); }, [](const Held& h) { return h.idum; });
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(GeneratorStreams, StateAfterTenThousandStepsFromOneIsTheMinimalStandardCheckValue) {
  // 40 steps fill the table and every draw makes one more: after 9,960 draws the congruential
  // sequence has made 10,000 steps from 1, whose published check value is 1043618065.
  qp::Generator g;
  std::int32_t idum = -1;
  for (int i = 0; i < 9960; ++i) g.ran1(idum);
  EXPECT_EQ(idum, 1043618065);
}

TEST(GeneratorStreams, LongUniformStreams) {
  const std::vector<Pin> want = {
      {-1, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
      {-2, 0.50576425809413195, 0x3B8668B462546C8Fu, 482540499},
      {-12345, 0.23955344595015049, 0x01A855D4E09670DCu, 995153512},
      {-2147483646, 0.65965959755703807, 0x0EAEB0080569EAEAu, 832471574},
      {-2147483647, 0.83806571504101157, 0x3A48448AA983B795u, 1360862489},
      {kMin, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
      {0, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
      {1, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
      {987654321, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
      {2147483647, 0.69433174841105938, 0x68659AA3AD33F51Du, 1315012073},
  };
  expect_pins(want, [](qp::Generator& g, std::int32_t& idum) { return g.ran1(idum); });
}

TEST(GeneratorStreams, LongNormalStreams) {
  const std::vector<Pin> want = {
      {-1, -0.298469121254409, 0xB82A3ED1C0475718u, 830122815},
      {-777, 2.0833394461202706, 0x478D154DB2793645u, 719048633},
      {kMin, -0.298469121254409, 0xB82A3ED1C0475718u, 830122815},
  };
  expect_pins(want, [](qp::Generator& g, std::int32_t& idum) { return g.gasdev(idum); });
}

TEST(GeneratorStreams, ResettingTheStateMidStream) {
  qp::Generator g, fresh;
  std::int32_t idum = -5, fresh_idum = -5;
  vxtest::StreamHash h;
  for (int i = 0; i < 3; ++i) h.add(g.gasdev(idum));  // odd: a spare is left
  // A negative state drops the spare and rebuilds the table: the stream starts over.
  idum = -5;
  for (int i = 0; i < 3; ++i) {
    const double x = g.gasdev(idum);
    EXPECT_EQ(x, fresh.gasdev(fresh_idum));
    h.add(x);
  }
  // A zero state rebuilds the table from 1 on the next uniform, but keeps the spare.
  idum = 0;
  const double spare = g.gasdev(idum);
  h.add(spare);
  EXPECT_EQ(idum, 0) << "the spare costs no draw";
  for (int i = 0; i < 5; ++i) h.add(g.gasdev(idum));
  // A positive state mid-stream keeps the table and goes on from that state.
  idum = 77;
  for (int i = 0; i < 5; ++i) h.add(g.ran1(idum));
  h.add(idum);
  EXPECT_EQ(h.value(), 0x21C20C836544A5EEu) << std::hex << h.value();
}

}  // namespace
