// "Blup" on records far from zero: a constant added to every record is taken up by the fixed
// effects, so the breeding values stay as they are, whatever the size of the constant (as long as
// the fixed-effect solutions fit their field).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "fixture.hpp"

namespace {

struct Record {
  int id, sire, dam, herd, sex;
  double y;
};

// A random-mating pedigree of `generations` generations of `per_generation` animals (the first
// founders), a record each: 100 + breeding value + residual, in 10 herds and 2 sexes.
std::vector<Record> population(int per_generation, int generations, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal;
  std::vector<Record> rows;
  std::vector<double> value;
  for (int g = 0; g < generations; ++g) {
    const int first = g * per_generation + 1;
    for (int i = first; i < first + per_generation; ++i) {
      int sire = 0, dam = 0;
      double a = std::sqrt(30.0) * normal(gen);
      if (g > 0) {
        const int prev = first - per_generation;
        sire = prev + static_cast<int>(gen() % static_cast<unsigned>(per_generation / 20));
        dam = prev + per_generation / 20 + static_cast<int>(gen() % static_cast<unsigned>(per_generation / 2));
        a = 0.5 * (value[static_cast<std::size_t>(sire - 1)] + value[static_cast<std::size_t>(dam - 1)]) +
            std::sqrt(15.0) * normal(gen);
      }
      value.push_back(a);
      rows.push_back({i, sire, dam, static_cast<int>(gen() % 10) + 1, static_cast<int>(gen() % 2) + 1,
                      100.0 + a + std::sqrt(70.0) * normal(gen)});
    }
  }
  return rows;
}

// The breeding values "Blup" gives for the records plus `offset`, by animal.
std::vector<double> ebvs(const std::vector<Record>& rows, double offset) {
  qptest::TempDir dir;
  qptest::Params p;
  p.columns = {" Animal ,!P,0,F", " Sire ,!P", " Dam ,!P", " Herd ,!I", " Sex ,!I", " Gain ,!R"};
  p.fixedeffects = "Herd,Sex";
  p.yvariable = "Gain";
  p.vara = "50.0";
  p.vare = "50.0";
  dir.write("DataFormatParameters.txt", p.text());
  std::string data;
  char line[128];
  for (const auto& r : rows) {
    std::snprintf(line, sizeof line, "%d %d %d %d %d %.4f\n", r.id, r.sire, r.dam, r.herd, r.sex, r.y + offset);
    data += line;
  }
  dir.write("Data.txt", data);
  const auto res = vx::run_process(std::filesystem::path(VX_BIN_DIR) / "QuenrathP", {}, dir.path,
                                   vx::Redirect{"out.txt", "err.txt", false, false});
  EXPECT_TRUE(res.ok()) << res.describe() << "\n" << dir.read("err.txt");
  EXPECT_EQ(dir.read("out.txt").find("WARNING"), std::string::npos) << dir.read("out.txt");
  std::vector<double> out;
  std::istringstream in(dir.read("ResultAverageEstimatedPolygenicBreedingValues.txt"));
  int id = 0;
  double v = 0.0;
  while (in >> id >> v) out.push_back(v);
  return out;
}

TEST(LargeRecords, AConstantAddedToEveryRecordLeavesTheBreedingValues) {
  // 80,000 animals: the right-hand side of records near 50,000 is then too large for the absolute
  // tolerance to be reached before rounding makes the singular system inconsistent. Whether the
  // iterations then run off depends on the rounding: these two populations showed it.
  for (const unsigned seed : {3u, 4u}) {
    const auto rows = population(16000, 5, seed);
    const auto plain = ebvs(rows, 0.0);
    ASSERT_EQ(plain.size(), rows.size());
    for (const double offset : {50000.0, 90000.0}) {
      SCOPED_TRACE("population " + std::to_string(seed) + ", records + " + std::to_string(offset));
      const auto shifted = ebvs(rows, offset);
      ASSERT_EQ(shifted.size(), plain.size());
      double most = 0.0;
      for (std::size_t i = 0; i < plain.size(); ++i) most = std::max(most, std::abs(shifted[i] - plain[i]));
      // The values are written to four decimals: at most one unit of the last apart.
      EXPECT_LE(most, 1.0e-4 + 1e-9);
    }
  }
}

}  // namespace
