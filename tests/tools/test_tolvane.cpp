// The mate-allocation stand-in on candidates of up to 200 (full-rank and low-rank G, with and
// without genders): the contributions are feasible and optimal by a KKT certificate, the least
// coancestry equals one computed by an active-set method, the frontier spans the target, slots are
// the largest-remainder rounding and matings respect the genders; the same inputs give the same
// bytes.
#include "tests/tools/tolvanecheck.hpp"

namespace {

using namespace tolvanetest;

TEST_F(TolvaneRun, ContributionsAreFeasibleOptimalAndRoundedBySlots) {
  const Shape shapes[] = {
      {"genders, full rank, n 30", 30, 300, true, 0.01, true},
      {"no genders, full rank, n 60", 60, 400, false, 0.01, true},
      {"genders, low rank (QTN-like), n 200", 200, 60, true, 0.005, false},
      {"no genders, low rank, n 80", 80, 25, false, 0.02, false},
      {"genders, full rank, target 0", 40, 300, true, 0.0, true},
  };
  std::uint64_t seed = 5;
  for (const auto& s : shapes) check_shape(root_, s, ++seed);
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

}  // namespace
