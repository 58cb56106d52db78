// The mate-allocation stand-in run as the simulator runs it, on generated candidates: the problem
// maker, the files written for it, its results read back, and the checks of a solution against
// independent truth (an active-set minimum, a KKT certificate, the largest-remainder rounding
// recomputed), shared by the quick cases and the large ones.
#pragma once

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

namespace tolvanetest {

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

inline Problem make_problem(std::int64_t n, std::int64_t m, bool genders, double deltac, std::uint64_t seed) {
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

inline std::string shortest(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

inline void write_inputs(const fs::path& f, const Problem& p) {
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

inline std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

inline Results read_results(const fs::path& f) {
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

inline Eigen::VectorXd gtimes(const Problem& p, const std::vector<double>& c) {
  Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> g(p.g.data(), p.n, p.n);
  return g * Eigen::Map<const Eigen::VectorXd>(c.data(), p.n);
}

inline double coancestry(const Problem& p, const std::vector<double>& c) {
  return 0.5 * Eigen::Map<const Eigen::VectorXd>(c.data(), p.n).dot(gtimes(p, c));
}

inline int group(const Problem& p, std::int64_t i) { return p.genders ? p.gender[static_cast<std::size_t>(i)] - 1 : 0; }

// The least c'Gc/2 on the group sums and c >= 0 by a primal active-set method on a positive
// definite G: solve the equality problem on the free set, drop the most negative, free the zero
// that most violates its sign condition, until the KKT conditions hold.
inline double active_set_minimum(const Problem& p) {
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
inline double kkt_violation(const Problem& p, const std::vector<double>& c) {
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
inline std::vector<std::int64_t> rounding(const Problem& p, const std::vector<double>& c) {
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

// One generated problem of the given shape solved by the stand-in in a folder under `root`, and
// every check of its results: sums and signs, the frontier against the target and an independent
// minimum, optimality by the KKT certificate, slots and matings.
inline void check_shape(const fs::path& root, const Shape& s, std::uint64_t seed) {
  SCOPED_TRACE(s.name);
  const Problem p = make_problem(s.n, s.m, s.genders, s.deltac, seed);
  const fs::path f = root / std::to_string(seed);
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

}  // namespace tolvanetest
