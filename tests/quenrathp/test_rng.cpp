// The generator and the seed step against values computed independently from the published
// algorithm (minimal standard generator with Bays-Durham shuffle, polar normal deviates).
#include <gtest/gtest.h>

#include "common/stop.hpp"
#include "fixture.hpp"
#include "quenrathp/rng.hpp"

namespace qp = vx::quenrathp;

TEST(Generator, UniformAndNormalDeviatesFromStateMinusOne) {
  qp::Generator g;
  std::int32_t idum = -1;
  EXPECT_DOUBLE_EQ(g.ran1(idum), 0.4159993566572666);
  EXPECT_DOUBLE_EQ(g.ran1(idum), 0.09196489071473479);
  EXPECT_DOUBLE_EQ(g.ran1(idum), 0.75641048559919);
  qp::Generator h;
  idum = -1;
  EXPECT_DOUBLE_EQ(h.gasdev(idum), -0.8368538020720964);
  EXPECT_DOUBLE_EQ(h.gasdev(idum), -0.17227992434524328);
}

TEST(Generator, SeedStepRewritesTheSeedFile) {
  struct Case {
    const char* seed;
    std::int32_t next;
  };
  // Every positive seed restarts the generator like 1, so 0, 5 and 7 give the run of -1.
  const Case cases[] = {{"-1", -2110010672}, {"0", -2110010672}, {"5", -2110010672}, {"7", -2110010672},
                        {"-5", -1960118772}};
  for (const auto& c : cases) {
    qptest::TempDir dir;
    dir.write("Seed.txt", std::string(" ") + c.seed + "\n");
    qp::Generator g;
    std::int32_t idum = 0;
    qp::initiate_seed(g, idum, dir.path);
    EXPECT_EQ(idum, c.next) << c.seed;
    EXPECT_EQ(dir.read("Seed.txt"), " " + std::to_string(c.next) + "\n") << c.seed;
  }
}

TEST(Generator, SeedStepNeedsASeed) {
  qptest::TempDir dir;
  qp::Generator g;
  std::int32_t idum = 0;
  EXPECT_THROW(qp::initiate_seed(g, idum, dir.path), vx::Stop);  // no file
  EXPECT_FALSE(std::filesystem::exists(dir.path / "Seed.txt"));
  dir.write("Seed.txt", "\n");
  EXPECT_THROW(qp::initiate_seed(g, idum, dir.path), vx::Stop);  // empty
}
