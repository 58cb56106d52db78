// The built stand-ins run as the simulator runs them: `macs` in a chromosome folder with its
// output sent to "output.txt" and "debug.txt", then `Pellick` with the haplotype count. The
// founders they leave are checked for form, for reproducibility, and against coalescent theory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fsutil.hpp"
#include "common/process.hpp"
#include "common/textin.hpp"
#include "tests/support/plantedlinks.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path bin_dir = VX_BIN_DIR;

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string w;
  for (char c : line + ' ') {
    if (c == ' ') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  return out;
}

class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vx_standins_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `macs` with the words of `command` (haplotype count first), then `Pellick`.
  vx::ProcessResult simulate(const std::string& command) {
    const auto args = words(command);
    const auto r = vx::run_process(bin_dir / "macs", args, dir_,
                                   {.stdout_path = "output.txt", .stderr_path = "debug.txt"});
    if (!r.ok()) return r;
    return vx::run_process(bin_dir / "Pellick", {args[0]}, dir_, {.stdout_path = {}, .stderr_path = "pellick.txt"});
  }

  std::string debug() const { return vx::read_file(dir_ / "debug.txt"); }
  std::string file(const char* name) const { return vx::read_file(dir_ / name); }

  fs::path dir_;
};

// The converter's files as the founder extraction reads them, each record checked on its own line.
struct Founders {
  std::int64_t nsites = 0;
  std::vector<double> positions;
  std::vector<std::vector<int>> haplotypes;
};

Founders read_founders(const fs::path& dir) {
  Founders f;
  {
    vx::LineReader in(dir / "SegSites.txt");
    EXPECT_TRUE(in.next());
    vx::Fields v(in);
    f.nsites = v.i64("number of segregating sites");
  }
  {
    vx::LineReader in(dir / "PhysicalMapInput.txt");
    while (in.next()) {
      vx::Fields v(in);
      while (!v.at_end()) f.positions.push_back(v.f64("position"));
    }
  }
  {
    vx::LineReader in(dir / "MacsHaplotypes.txt");
    while (in.next()) {
      if (in.blank()) continue;
      vx::Fields v(in);
      std::vector<int> h;
      while (!v.at_end()) {
        const auto a = v.i64("allele");
        EXPECT_TRUE(a == 0 || a == 1) << "line " << in.line_no();
        h.push_back(static_cast<int>(a));
      }
      f.haplotypes.push_back(std::move(h));
    }
  }
  return f;
}

// The form the founder extraction relies on: n positions inside the sequence, ascending, and one
// line of n alleles per haplotype.
void expect_consistent(const Founders& f, std::size_t nhaps) {
  const auto n = static_cast<std::size_t>(f.nsites);
  EXPECT_EQ(f.positions.size(), n);
  EXPECT_EQ(f.haplotypes.size(), nhaps);
  for (std::size_t k = 0; k < f.positions.size(); ++k) {
    EXPECT_GE(f.positions[k], 0.0);
    EXPECT_LE(f.positions[k], 1.0);
    if (k > 0) {
      EXPECT_LT(f.positions[k - 1], f.positions[k]) << "site " << k + 1;
    }
  }
  for (const auto& h : f.haplotypes) EXPECT_EQ(h.size(), n);
}

TEST_F(StandIns, RunTheCommandLinesTheSimulatorBuilds) {
  vx::fsx::write_file_atomic(dir_ / "Hotspots.txt",
                             "  0.10000000  0.20000000  5.00000000\n  0.60000000  0.61000000 50.00000000\n");
  struct Case {
    std::string what, command;
  };
  const Case cases[] = {
      {"built-in history with size changes",
       "20  1000000 -t   0.10E-04 -r   0.40E-05 -eN    0.06    2.0 -eN    0.13    3.0 -eN    0.25    5.0 -s 11"},
      {"no history, hot spots", "20  1000000 -t   0.10E-04 -r   0.40E-05  -R Hotspots.txt -s 12"},
      {"a user's history file with growth and two populations",
       "20  1000000 -t   0.10E-04 -r   0.40E-05 -I 2 12 8 0.5 -eG 0 2.5 -ej 0.4 2 1 -eG 0.4 0 -s 13"},
  };
  for (const auto& c : cases) {
    const auto r = simulate(c.command);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.describe() << "\n" << debug() << file("pellick.txt");
    const auto f = read_founders(dir_);
    EXPECT_GT(f.nsites, 0) << c.what;
    expect_consistent(f, 20);
  }
}

TEST_F(StandIns, SameSeedGivesTheSameBytesAndAnotherSeedOthers) {
  const std::string command = "12  500000 -t   0.10E-04 -r   0.40E-05 -eN 0.1 2.0 -R Hotspots.txt -s ";
  vx::fsx::write_file_atomic(dir_ / "Hotspots.txt", "  0.40000000  0.50000000 10.00000000\n");
  const char* names[] = {"SegSites.txt", "MacsHaplotypes.txt", "PhysicalMapInput.txt"};
  auto run = [&](const std::string& seed) {
    EXPECT_TRUE(simulate(command + seed).ok()) << debug();
    std::vector<std::string> content;
    for (const char* n : names) content.push_back(file(n));
    return content;
  };
  const auto first = run("2024");
  const auto again = run("2024");
  const auto other = run("2025");
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(first[k], again[k]) << names[k];
    EXPECT_NE(first[k], other[k]) << names[k];
  }
}

// Under the standard neutral model the number of segregating sites among n haplotypes has
// expectation theta * sum_{i=1}^{n-1} 1/i (Watterson), with theta = 4 * N * mu * L; a population
// that has been twice as large for all time doubles it. Its variance is at most that of a
// sequence without recombination, theta * a1 + theta^2 * a2 with a2 = sum 1/i^2.
TEST_F(StandIns, SegregatingSitesMatchTheNeutralExpectation) {
  constexpr int nhaps = 10;
  constexpr int replicates = 12;
  constexpr double theta = 1e-3 * 100000;  // -t per base times the length
  double a1 = 0, a2 = 0;
  for (int i = 1; i < nhaps; ++i) {
    a1 += 1.0 / i;
    a2 += 1.0 / (static_cast<double>(i) * i);
  }
  struct Case {
    std::string history;
    double size;  // population size relative to N0
  };
  const Case cases[] = {{"", 1.0}, {"-eN 0 2.0", 2.0}};
  for (const auto& c : cases) {
    double sum = 0, sum2 = 0;
    for (int s = 1; s <= replicates; ++s) {
      // Much recombination makes the replicates' counts vary little.
      const auto r = simulate("10 100000 -t 1E-03 -r 1E-02 " + c.history + " -s " + std::to_string(100 + s));
      ASSERT_TRUE(r.ok()) << debug();
      vx::LineReader in(dir_ / "SegSites.txt");
      ASSERT_TRUE(in.next());
      const auto n = static_cast<double>(vx::Fields(in).i64("number of segregating sites"));
      sum += n;
      sum2 += n * n;
    }
    const double mean = sum / replicates;
    const double var = (sum2 - replicates * mean * mean) / (replicates - 1);
    const double t = theta * c.size;
    const double expected = t * a1;
    const double var_bound = t * a1 + t * t * a2;
    EXPECT_LE(var, var_bound) << c.history;
    EXPECT_NEAR(mean, expected, 4.0 * std::sqrt(var / replicates)) << c.history << " expected " << expected;
  }
}

// Two sites between which no recombination happened never show all four gametes (infinite
// sites); so with recombination confined to a hot spot, only pairs of sites on either side of it
// can show them.
TEST_F(StandIns, HotSpotsConfineRecombinationToTheirRegion) {
  vx::fsx::write_file_atomic(dir_ / "Hotspots.txt", "0.45 0.55 2000000\n");
  struct Counts {
    int left = 0, right = 0, across = 0;
  };
  auto four_gamete_pairs = [&](const std::string& command) {
    EXPECT_TRUE(simulate(command).ok()) << debug();
    const auto f = read_founders(dir_);
    std::vector<std::uint32_t> carriers(static_cast<std::size_t>(f.nsites), 0);
    for (std::size_t h = 0; h < f.haplotypes.size(); ++h)
      for (std::size_t k = 0; k < carriers.size(); ++k)
        if (f.haplotypes[h][k] == 1) carriers[k] |= std::uint32_t{1} << h;
    const std::uint32_t all = (std::uint32_t{1} << f.haplotypes.size()) - 1;
    Counts c;
    for (std::size_t a = 0; a < carriers.size(); ++a)
      for (std::size_t b = a + 1; b < carriers.size(); ++b) {
        const auto x = carriers[a], y = carriers[b];
        if (!((x & y) && (x & ~y & all) && (~x & y & all) && (~x & ~y & all))) continue;
        if (f.positions[b] < 0.45) {
          ++c.left;
        } else if (f.positions[a] >= 0.55) {
          ++c.right;
        } else if (f.positions[a] < 0.45 && f.positions[b] >= 0.55) {
          ++c.across;
        }
      }
    return c;
  };
  // Baseline rho of 1e-4 over the whole sequence; the hot spot carries rho = 20.
  const std::string command = "20 100000 -t 2E-03 -r 1E-09 -s 7";
  const auto with = four_gamete_pairs(command + " -R Hotspots.txt");
  EXPECT_EQ(with.left, 0);
  EXPECT_EQ(with.right, 0);
  EXPECT_GT(with.across, 0);
  const auto without = four_gamete_pairs(command);
  EXPECT_EQ(without.left + without.right + without.across, 0);
}

TEST_F(StandIns, NoMutationGivesNoSitesAndEmptyFiles) {
  ASSERT_TRUE(simulate("8 10000 -t 0 -r 1E-03 -s 1").ok()) << debug();
  const auto f = read_founders(dir_);
  EXPECT_EQ(f.nsites, 0);
  EXPECT_TRUE(f.positions.empty());
  EXPECT_TRUE(f.haplotypes.empty());
}

TEST_F(StandIns, UntranslatableOptionsFailWithAMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {"10 10000 -t 1E-03 -r 1E-03 -F 0.05 -s 1", "option -F"},
      {"10 10000 -t 1E-03 -r 1E-03 -eN 0.1 2 ; -s 1", "option -eN"},
      {"10 10000 -t 1E-03 -r 1E-03 -R Missing.txt", "Missing.txt"},
  };
  for (const auto& [command, message] : cases) {
    const auto r = simulate(command);
    EXPECT_TRUE(r.started);
    EXPECT_NE(r.exit_code, 0) << command;
    EXPECT_NE(debug().find(message), std::string::npos) << debug();
  }
  // The converter refuses output that is not a complete simulation.
  vx::fsx::write_file_atomic(dir_ / "output.txt", "//\nsegsites: 2\npositions: 0.1 0.2\n01\n");
  const auto r = vx::run_process(bin_dir / "Pellick", {"2"}, dir_, {.stdout_path = {}, .stderr_path = "pellick.txt"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(file("pellick.txt").find("holds 1 haplotypes, expected 2"), std::string::npos) << file("pellick.txt");
  EXPECT_FALSE(fs::exists(dir_ / "SegSites.txt"));
}

// Links planted at every name the two write (the simulator's output, as the caller sends it there,
// and the converter's three files) are replaced, and the files they led to keep their bytes.
TEST_F(StandIns, NeverWriteThroughALinkAtAnOutputName) {
  ASSERT_TRUE(simulate("10 100000 -t 1E-03 -r 1E-03 -s 5").ok()) << debug();
  const auto clean = read_founders(dir_);
  const vxtest::TempDir outside("standins_outside");
  vxtest::PlantedLinks links(outside.path());
  for (const char* name : {"output.txt", "SegSites.txt", "MacsHaplotypes.txt", "PhysicalMapInput.txt"})
    links.plant(dir_, name);
  ASSERT_TRUE(simulate("10 100000 -t 1E-03 -r 1E-03 -s 5").ok()) << debug() << file("pellick.txt");
  links.expect_untouched(dir_);
  const auto again = read_founders(dir_);
  EXPECT_EQ(again.positions, clean.positions);
  EXPECT_EQ(again.haplotypes, clean.haplotypes);
}

}  // namespace
