// Stand-in for the mate-allocation program `Tolvane`: run with no arguments in a selection
// folder, it reads "TolvaneSpec.txt", the relationship matrix and the breeding-value file named
// there, "GenderTesting.txt" and "Seed.txt", and writes "TolvaneResults/" with the frontier, the
// contributions and the mating list.
//
// Contributions c >= 0 (each sex summing to 1/2 when genders are used, all to 1 otherwise)
// maximise the merit b'c subject to c'Gc/2 <= C_min + ΔC, C_min being the least c'Gc/2 under the
// same constraints and ΔC "PercentageDifferenceInbreeding", an absolute increase. Both problems are
// solved by Ipopt with the quadratic constraint given as such. Where even the most meritorious
// choice (best male and best female at 1/2 each, or the best candidate alone) stays within the
// target, that choice is the solution and the frontier ends there, marked as not reaching the
// target. Offspring slots are the largest-remainder rounding of 2N·c, and sire and dam slots are
// paired at random by a generator seeded from "Seed.txt".
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vx::tools {

struct TolvaneSpec {
  std::string matrixfile;
  std::string valuefile;
  std::string genderfile = "GenderTesting.txt";
  bool genders = false;  // exactly when a GenderFile line is present
  std::int64_t nmales = 0, nfemales = 0, nindividuals = 0;
  std::int64_t nmatings = 0;
  double deltac = 0.0;
};

// Every key must be known; the breeding-value key present; the target at least 0.
TolvaneSpec read_tolvane_spec(const std::filesystem::path& path);

// The candidates in the order of the gender file, which positions in the results refer to.
struct Candidates {
  std::vector<std::int64_t> ids;
  std::vector<int> gender;  // 1 male, 2 female
  std::vector<double> value;
  std::vector<double> g;  // n x n, row-major
  std::int64_t n() const { return static_cast<std::int64_t>(ids.size()); }
};

// Reads and cross-checks the inputs named by `spec` in `folder` (one n for all, ids in the gender
// file's order, the sex counts of the spec, a candidate of each sex when genders are used, a
// symmetric matrix).
Candidates read_candidates(const std::filesystem::path& folder, const TolvaneSpec& spec);

// The constraint groups: with genders males (0) and females (1) each summing to 1/2, otherwise one
// group summing to 1.
struct Groups {
  std::vector<int> of;  // group of each candidate
  int count = 1;
  double total() const { return 1.0 / count; }
};
Groups groups_of(const Candidates& cand, bool genders);

struct Solution {
  std::vector<double> c;
  double coancestry = 0.0;  // c'Gc/2
  double merit = 0.0;       // b'c
  std::int64_t products = 0;  // G·c products the solver used
};

// c'Gc/2 and b'c of given contributions.
double coancestry_of(std::span<const double> g, std::span<const double> c);
double merit_of(std::span<const double> b, std::span<const double> c);

// The least coancestry, and the greatest merit within `limit`, by Ipopt; the result is clipped at 0
// and each group rescaled to its total. A solver failure stops, naming the solver's status.
Solution minimum_coancestry(const Candidates& cand, const Groups& groups);
Solution maximum_merit(const Candidates& cand, const Groups& groups, double limit, const Solution& start);
// Best candidate of each group (ties to the lower position) with the group's whole total.
Solution maximum_merit_vertex(const Candidates& cand, const Groups& groups);

// Largest-remainder rounding of total·c_i/share over the members of each group to `total` slots
// per group (`share` the group's sum of c), ties to the lower position.
std::vector<std::int64_t> offspring_slots(std::span<const double> c, const Groups& groups, std::int64_t total);

// N matings (sire position, dam position), positions from 1: with genders male slots paired with
// female slots in a random order; without genders the 2N slots paired at random, then anyone
// paired with itself swapped with another pair, unless it holds more than half the slots.
std::vector<std::pair<std::int64_t, std::int64_t>> pair_slots(std::span<const std::int64_t> slots,
                                                             const Groups& groups, std::int64_t nmatings,
                                                             std::int64_t seed);

// The whole program in `folder`.
void run_tolvane(const std::filesystem::path& folder);

}  // namespace vx::tools
