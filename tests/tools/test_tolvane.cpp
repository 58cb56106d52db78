// The mate-allocation stand-in run as the simulator runs it, on generated candidates (full-rank and
// low-rank G, with and without genders): the contributions are feasible and optimal by a KKT
// certificate checked here, the least coancestry equals one computed here by an active-set method,
// the frontier spans the target, slots are the largest-remainder rounding and matings respect the
// genders; an unreachable target ends at the most meritorious choice; bad inputs are refused.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <sstream>

#include "tests/support/scratch.hpp"
#include "tests/tools/ocsfixture.hpp"
#include "tools/tolvane.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ocstest;

struct Problem {
  std::int64_t n = 0;
  std::vector<int> gender;
  std::vector<double> value;
  std::vector<double> g;
  bool genders = true;
  double deltac = 0.01;
  std::int64_t nmatings = 0;
};

Problem make_problem(std::int64_t n, std::int64_t m, bool genders, double deltac, std::uint64_t seed) {
  Problem p;
  p.n = n;
  p.genders = genders;
  p.deltac = deltac;
  p.nmatings = n + 7;
  const Codes c = random_codes(n, m, seed);
  p.g = vanraden_by_hand(c, frequencies(c));
  std::mt19937_64 rng(seed + 100);
  std::normal_distribution<double> z(0.0, 1.0);
  for (std::int64_t i = 0; i < n; ++i) {
    p.gender.push_back(i % 3 == 0 ? 1 : 2);
    // Rounded to the breeding-value file's ten decimals.
    p.value.push_back(std::round((z(rng) + 0.3 * (c.at(i, 0) + c.at(i, 1))) * 1e10) / 1e10);
  }
  return p;
}

std::string shortest(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

void write_inputs(const fs::path& f, const Problem& p) {
  fs::create_directories(f);
  std::string matrix, values, genders;
  for (std::int64_t i = 0; i < p.n; ++i) {
    matrix += std::to_string(2001 + i);
    for (std::int64_t k = 0; k < p.n; ++k) matrix += " " + shortest(p.g[static_cast<std::size_t>(i * p.n + k)]);
    matrix += "\n";
    char line[64];
    std::snprintf(line, sizeof line, "%20lld%20.10f\n", static_cast<long long>(2001 + i),
                  p.value[static_cast<std::size_t>(i)]);
    values += line;
    genders += " " + std::to_string(2001 + i) + " " + std::to_string(p.gender[static_cast<std::size_t>(i)]) + "\n";
  }
  write_text(f / "GFullMatrix1-1.txt", matrix);
  write_text(f / "SelectionTbvTest.txt", values);
  write_text(f / "GenderTesting.txt", genders);
  write_text(f / "Seed.txt", " -9876543\n");
  const auto males = std::count(p.gender.begin(), p.gender.end(), 1);
  std::string spec = " RelationshipMatrixFile                  ,GFullMatrix1-1.txt\n"
                     " BreedingValueFile                       ,SelectionTbvTest.txt\n";
  if (p.genders)
    spec += " PerformMatingsConsideringTheGender      ,Yes\n GenderFile                              ,GenderTesting.txt\n"
            " NumberOfMales                           ,          " + std::to_string(males) +
            "\n NumberOfFemales                         ,          " + std::to_string(p.n - males) + "\n";
  else
    spec += " PerformMatingsConsideringTheGender      ,No\n NumberOfIndividuals                     ,          " +
            std::to_string(p.n) + "\n";
  spec += " NumberOfMatings                         ,          " + std::to_string(p.nmatings) + "\n";
  spec += " PercentageDifferenceInbreeding           ,  " + shortest(p.deltac) + "\n";
  spec += " SizeOfPopulationOfXvectors              ,         100\n MaximumNumberOfGenerations              ,        1000\n";
  write_text(f / "TolvaneSpec.txt", spec);
}

struct Results {
  std::vector<std::vector<std::string>> frontier;
  std::vector<double> c;
  std::vector<std::int64_t> slots;
  std::vector<std::pair<std::int64_t, std::int64_t>> matings;
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

Results read_results(const fs::path& f) {
  Results r;
  const auto frontier = vxtest::lines(f / "TolvaneResults" / "Frontier.txt");
  for (std::size_t k = 1; k < frontier.size(); ++k) r.frontier.push_back(words(frontier[k]));
  const auto contributions = vxtest::lines(f / "TolvaneResults" / "Contributions.txt");
  for (std::size_t k = 1; k < contributions.size(); ++k) {
    const auto w = words(contributions[k]);
    r.c.push_back(std::stod(w[4]));
    r.slots.push_back(std::stoll(w[5]));
  }
  for (const auto& line : vxtest::lines(f / "TolvaneResults" / "MatingListFinal.txt")) {
    const auto w = words(line);
    r.matings.emplace_back(std::stoll(w[0]), std::stoll(w[1]));
  }
  return r;
}

Eigen::VectorXd gtimes(const Problem& p, const std::vector<double>& c) {
  Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> g(p.g.data(), p.n, p.n);
  return g * Eigen::Map<const Eigen::VectorXd>(c.data(), p.n);
}

double coancestry(const Problem& p, const std::vector<double>& c) {
  return 0.5 * Eigen::Map<const Eigen::VectorXd>(c.data(), p.n).dot(gtimes(p, c));
}

int group(const Problem& p, std::int64_t i) { return p.genders ? p.gender[static_cast<std::size_t>(i)] - 1 : 0; }

// The least c'Gc/2 on the group sums and c >= 0 by a primal active-set method on a positive
// definite G: solve the equality problem on the free set, drop the most negative, free the zero
// that most violates its sign condition, until the KKT conditions hold.
double active_set_minimum(const Problem& p) {
  const int groups = p.genders ? 2 : 1;
  std::vector<bool> free(static_cast<std::size_t>(p.n), true);
  for (int round = 0; round < 10000; ++round) {
    std::vector<std::int64_t> idx;
    for (std::int64_t i = 0; i < p.n; ++i)
      if (free[static_cast<std::size_t>(i)]) idx.push_back(i);
    const auto k = static_cast<Eigen::Index>(idx.size());
    Eigen::MatrixXd kkt = Eigen::MatrixXd::Zero(k + groups, k + groups);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(k + groups);
    for (Eigen::Index a = 0; a < k; ++a) {
      for (Eigen::Index b = 0; b < k; ++b)
        kkt(a, b) = p.g[static_cast<std::size_t>(idx[static_cast<std::size_t>(a)] * p.n + idx[static_cast<std::size_t>(b)])];
      const int gr = group(p, idx[static_cast<std::size_t>(a)]);
      kkt(a, k + gr) = kkt(k + gr, a) = 1.0;
    }
    for (int gr = 0; gr < groups; ++gr) rhs(k + gr) = 1.0 / groups;
    const Eigen::VectorXd sol = kkt.fullPivLu().solve(rhs);
    Eigen::Index worst = -1;
    for (Eigen::Index a = 0; a < k; ++a)
      if (sol(a) < 0 && (worst < 0 || sol(a) < sol(worst))) worst = a;
    if (worst >= 0) {
      free[static_cast<std::size_t>(idx[static_cast<std::size_t>(worst)])] = false;
      continue;
    }
    std::vector<double> c(static_cast<std::size_t>(p.n), 0.0);
    for (Eigen::Index a = 0; a < k; ++a) c[static_cast<std::size_t>(idx[static_cast<std::size_t>(a)])] = sol(a);
    const Eigen::VectorXd gc = gtimes(p, c);
    std::int64_t add = -1;
    double most = -1e-13;
    for (std::int64_t i = 0; i < p.n; ++i) {
      if (free[static_cast<std::size_t>(i)]) continue;
      const double reduced = gc(i) + sol(k + group(p, i));  // multiplier enters with the sign of the solve
      if (reduced < most) {
        most = reduced;
        add = i;
      }
    }
    if (add < 0) return coancestry(p, c);
    free[static_cast<std::size_t>(add)] = true;
  }
  ADD_FAILURE() << "the active-set method did not settle";
  return NAN;
}

// Multipliers fitted on the positive contributions: b = λ Gc + μ_group there, and b - λ Gc - μ <= 0
// on the zero ones, λ >= 0. Returns the largest violation relative to the spread of b.
double kkt_violation(const Problem& p, const std::vector<double>& c) {
  const int groups = p.genders ? 2 : 1;
  const Eigen::VectorXd gc = gtimes(p, c);
  std::vector<std::int64_t> pos;
  for (std::int64_t i = 0; i < p.n; ++i)
    if (c[static_cast<std::size_t>(i)] > 1e-7) pos.push_back(i);
  Eigen::MatrixXd a(static_cast<Eigen::Index>(pos.size()), 1 + groups);
  Eigen::VectorXd b(static_cast<Eigen::Index>(pos.size()));
  a.setZero();
  for (std::size_t r = 0; r < pos.size(); ++r) {
    const auto i = pos[r];
    a(static_cast<Eigen::Index>(r), 0) = gc(i);
    a(static_cast<Eigen::Index>(r), 1 + group(p, i)) = 1.0;
    b(static_cast<Eigen::Index>(r)) = p.value[static_cast<std::size_t>(i)];
  }
  const Eigen::VectorXd m = a.colPivHouseholderQr().solve(b);
  const double scale = *std::max_element(p.value.begin(), p.value.end()) - *std::min_element(p.value.begin(), p.value.end());
  double worst = std::max(0.0, -m(0)) / scale;
  for (std::int64_t i = 0; i < p.n; ++i) {
    const double r = p.value[static_cast<std::size_t>(i)] - m(0) * gc(i) - m(1 + group(p, i));
    worst = std::max(worst, (c[static_cast<std::size_t>(i)] > 1e-7 ? std::abs(r) : r) / scale);
  }
  return worst;
}

// Largest-remainder rounding recomputed: floors, then one more to the largest remainders (ties to
// the lower position) until the group has its slots.
std::vector<std::int64_t> rounding(const Problem& p, const std::vector<double>& c) {
  std::vector<std::int64_t> s(static_cast<std::size_t>(p.n));
  for (int gr = 0; gr < (p.genders ? 2 : 1); ++gr) {
    const std::int64_t total = p.genders ? p.nmatings : 2 * p.nmatings;
    double share = 0.0;
    for (std::int64_t i = 0; i < p.n; ++i)
      if (group(p, i) == gr) share += c[static_cast<std::size_t>(i)];
    std::int64_t given = 0;
    std::vector<double> rest(static_cast<std::size_t>(p.n), -1.0);
    for (std::int64_t i = 0; i < p.n; ++i) {
      if (group(p, i) != gr) continue;
      const double x = static_cast<double>(total) * c[static_cast<std::size_t>(i)] / share;
      s[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(std::floor(x));
      rest[static_cast<std::size_t>(i)] = x - std::floor(x);
      given += s[static_cast<std::size_t>(i)];
    }
    for (; given < total; ++given) {
      const auto best = std::max_element(rest.begin(), rest.end());  // first of equal maxima
      ++s[static_cast<std::size_t>(best - rest.begin())];
      *best = -1.0;
    }
  }
  return s;
}

class TolvaneRun : public ::testing::Test {
 protected:
  void SetUp() override { root_ = vxtest::fresh_test_folder("tolvane"); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

struct Shape {
  const char* name;
  std::int64_t n, m;
  bool genders;
  double deltac;
  bool fullrank;
};

TEST_F(TolvaneRun, ContributionsAreFeasibleOptimalAndRoundedBySlots) {
  const Shape shapes[] = {
      {"genders, full rank, n 30", 30, 300, true, 0.01, true},
      {"no genders, full rank, n 60", 60, 400, false, 0.01, true},
      {"genders, low rank (QTN-like), n 200", 200, 60, true, 0.005, false},
      {"no genders, low rank, n 80", 80, 25, false, 0.02, false},
      {"genders, full rank, target 0", 40, 300, true, 0.0, true},
  };
  std::uint64_t seed = 5;
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    const Problem p = make_problem(s.n, s.m, s.genders, s.deltac, ++seed);
    const fs::path f = root_ / std::to_string(seed);
    write_inputs(f, p);
    const auto run = run_standin("Tolvane", f);
    ASSERT_TRUE(run.ok()) << vxtest::bytes(f / "log.txt");
    const Results r = read_results(f);

    double sums[2] = {0.0, 0.0};
    for (std::int64_t i = 0; i < p.n; ++i) {
      EXPECT_GE(r.c[static_cast<std::size_t>(i)], 0.0);
      sums[group(p, i)] += r.c[static_cast<std::size_t>(i)];
    }
    EXPECT_NEAR(sums[0], p.genders ? 0.5 : 1.0, 1e-12);
    if (p.genders) {
      EXPECT_NEAR(sums[1], 0.5, 1e-12);
    }

    ASSERT_EQ(r.frontier.size(), 2u);
    EXPECT_EQ(r.frontier[0][4], "Minimum");
    EXPECT_EQ(r.frontier[1][4], "Target");
    const double first = std::stod(r.frontier[0][2]), last = std::stod(r.frontier[1][2]);
    EXPECT_NEAR(last - first, p.deltac, 1e-8);
    EXPECT_NEAR(last, coancestry(p, r.c), 1e-12);
    if (s.fullrank) {
      EXPECT_NEAR(first, active_set_minimum(p), 1e-9);
    }
    // A target of 0 is the least coancestry itself: no merit is traded there.
    if (p.deltac > 0.0) {
      EXPECT_LT(kkt_violation(p, r.c), 1e-6);
    }

    EXPECT_EQ(r.slots, rounding(p, r.c));
    ASSERT_EQ(r.matings.size(), static_cast<std::size_t>(p.nmatings));
    std::vector<std::int64_t> used(static_cast<std::size_t>(p.n), 0);
    for (const auto& [sire, dam] : r.matings) {
      ASSERT_TRUE(sire >= 1 && sire <= p.n && dam >= 1 && dam <= p.n);
      ++used[static_cast<std::size_t>(sire - 1)];
      ++used[static_cast<std::size_t>(dam - 1)];
      if (p.genders) {
        EXPECT_EQ(p.gender[static_cast<std::size_t>(sire - 1)], 1);
        EXPECT_EQ(p.gender[static_cast<std::size_t>(dam - 1)], 2);
      } else {
        EXPECT_NE(sire, dam);
      }
    }
    EXPECT_EQ(used, r.slots);
  }
}

TEST_F(TolvaneRun, SameInputsGiveTheSameBytes) {
  const Problem p = make_problem(50, 200, true, 0.01, 77);
  std::string first;
  for (int k = 0; k < 2; ++k) {
    const fs::path f = root_ / std::to_string(k);
    write_inputs(f, p);
    ASSERT_TRUE(run_standin("Tolvane", f).ok());
    const std::string now = vxtest::bytes(f / "TolvaneResults" / "MatingListFinal.txt") +
                            vxtest::bytes(f / "TolvaneResults" / "Contributions.txt") +
                            vxtest::bytes(f / "TolvaneResults" / "Frontier.txt");
    if (k == 0) first = now;
    EXPECT_EQ(now, first);
  }
}

// A target beyond the most meritorious choice: best male and best female at 1/2 each (or the best
// candidate alone), the frontier ending there marked as not reached.
TEST_F(TolvaneRun, UnreachableTargetEndsAtTheMostMeritoriousChoice) {
  for (const bool genders : {true, false}) {
    SCOPED_TRACE(genders ? "genders" : "no genders");
    const Problem p = make_problem(30, 200, genders, 1.0, genders ? 91 : 92);
    const fs::path f = root_ / (genders ? "g" : "n");
    write_inputs(f, p);
    ASSERT_TRUE(run_standin("Tolvane", f).ok()) << vxtest::bytes(f / "log.txt");
    const Results r = read_results(f);
    ASSERT_EQ(r.frontier.size(), 2u);
    EXPECT_EQ(r.frontier[1][4], "MaxMeritTargetNotReached");
    std::vector<double> want(static_cast<std::size_t>(p.n), 0.0);
    for (int gr = 0; gr < (genders ? 2 : 1); ++gr) {
      std::int64_t best = -1;
      for (std::int64_t i = 0; i < p.n; ++i)
        if (group(p, i) == gr && (best < 0 || p.value[static_cast<std::size_t>(i)] > p.value[static_cast<std::size_t>(best)]))
          best = i;
      want[static_cast<std::size_t>(best)] = genders ? 0.5 : 1.0;
    }
    EXPECT_EQ(r.c, want);
    EXPECT_LT(std::stod(r.frontier[1][2]) - std::stod(r.frontier[0][2]), p.deltac);
    if (!genders) {  // one candidate holds every slot: it can only mate with itself
      for (const auto& m : r.matings) EXPECT_EQ(m.first, m.second);
    }
  }
}

TEST(TolvaneSlots, LargestRemainderTiesGoToTheLowerPosition) {
  vx::tools::Groups one;
  one.of = {0, 0, 0, 0};
  // 2N = 10 slots for contributions 0.25 each: 2.5 each, the two extra slots to positions 1 and 2.
  EXPECT_EQ(vx::tools::offspring_slots(std::vector<double>{0.25, 0.25, 0.25, 0.25}, one, 10),
            (std::vector<std::int64_t>{3, 3, 2, 2}));
  vx::tools::Groups two;
  two.count = 2;
  two.of = {0, 1, 0, 1, 1};
  // Males 0.3/0.2 of N = 7 -> 4.2, 2.8 -> 4, 3; females 0.1, 0.2, 0.2 -> 1.4, 2.8, 2.8 -> 1, 3, 3.
  EXPECT_EQ(vx::tools::offspring_slots(std::vector<double>{0.3, 0.1, 0.2, 0.2, 0.2}, two, 7),
            (std::vector<std::int64_t>{4, 1, 3, 3, 3}));
}

// Each refusal exits non-zero, names the file (and line where there is one) and leaves no results.
TEST_F(TolvaneRun, RefusesInconsistentInputs) {
  struct Case {
    const char* name;
    const char* file;
    std::string from, to;
    const char* said;
  };
  const Case cases[] = {
      {"unknown key", "TolvaneSpec.txt", "SizeOfPopulationOfXvectors", "SizeOfPopulation", "line 9"},
      {"no breeding values", "TolvaneSpec.txt", " BreedingValueFile                       ,SelectionTbvTest.txt\n", "",
       "BreedingValueFile"},
      {"negative target", "TolvaneSpec.txt", "PercentageDifferenceInbreeding           ,  0.01",
       "PercentageDifferenceInbreeding           ,  -0.01", "line 8"},
      {"male count", "TolvaneSpec.txt", "NumberOfMales                           ,          4",
       "NumberOfMales                           ,          5", "the specification says 11"},
      {"value id", "SelectionTbvTest.txt", "                2003", "                2099", "line 3"},
      {"matrix label", "GFullMatrix1-1.txt", "\n2005 ", "\n2050 ", "2050"},
      {"no male", "GenderTesting.txt", " 2001 1\n", " 2001 2\n", "GenderTesting.txt"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Problem p = make_problem(10, 100, true, 0.01, 3);
    const fs::path f = root_ / k.name;
    write_inputs(f, p);
    std::string text = vxtest::bytes(f / k.file);
    const auto at = text.find(k.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, k.from.size(), k.to);
    write_text(f / k.file, text);
    fs::create_directories(f / "TolvaneResults");
    write_text(f / "TolvaneResults" / "MatingListFinal.txt", "1 2\n");
    const auto r = run_standin("Tolvane", f);
    EXPECT_TRUE(r.started);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_FALSE(fs::exists(f / "TolvaneResults"));
    EXPECT_NE(vxtest::bytes(f / "log.txt").find(k.said), std::string::npos) << vxtest::bytes(f / "log.txt");
  }
  // An asymmetric matrix.
  Problem p = make_problem(10, 100, true, 0.01, 4);
  p.g[3] += 1e-6;
  write_inputs(root_ / "asym", p);
  EXPECT_FALSE(run_standin("Tolvane", root_ / "asym").ok());
  EXPECT_NE(vxtest::bytes(root_ / "asym" / "log.txt").find("symmetric"), std::string::npos);
}

}  // namespace
