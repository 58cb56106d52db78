// Reading the data file (and the genotype file of a SNP analysis), recoding the pedigree and the
// model terms, writing "ParsedData.txt" (and "ParsedGenotypes.txt"), and the MODEL block and data
// summary on the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quenrathp/state.hpp"

namespace vx::quenrathp {

inline constexpr std::string_view kParsedData = "ParsedData.txt";
inline constexpr std::string_view kParsedGenotypes = "ParsedGenotypes.txt";

// Reads the data file named in the parameter file (read_parameters must have run) and leaves the
// counts, `indexped`, the fixed-effect names and "ParsedData.txt" for the equation set-up. A data
// or genotype line must hold exactly the values its layout gives (the genotype file's first line
// is checked against NumberSnp before anything is sized by it), reals within kMaxMagnitude and
// allele codes 0 or 1; at most kMaxRecords records. A data file without records, or with fewer than
// two records that have a response (and, in a SNP analysis, a genotype line), stops the run naming
// the file and the response column; so does a genotype line of an animal that no record holds.
// Records with a response but no genotype line are left out of a SNP analysis, and the screen
// says how many and which (a NOTE); animals that are the sire of one record and the dam of another
// are counted and named in one WARNING (a record whose sire is its dam counts for neither). With
// `sampling`, a sampling analysis that could not run (a variance it cannot sample, no seed file) is
// refused once the data are known and before the parsed files are written: a run refused on its
// input leaves its folder as it was.
void parse_data(State& st, bool sampling = false);

// Runs `acquire`, which sizes arrays by counts of the input; running out of memory ends the run
// with a message naming `what` the arrays hold (and the settings they are sized by) and the bytes
// asked.
void sized(std::string_view what, std::uint64_t bytes, const std::function<void()>& acquire);

// Codes of one text column: 1..k in the order of first appearance, `missingcode` for a text equal
// to `missingtext`.
std::vector<std::int32_t> parse_out_alpha(const std::vector<std::string>& texts, const std::string& missingtext,
                                        std::int32_t missingcode);

struct Moments {
  double ave = 0.0;
  double sdev = 0.0;
  double var = 0.0;
};
// Mean, standard deviation and variance (divisor n - 1, with the two-pass rounding correction).
// Fewer than two values stop the run (its caller names the data first).
Moments moment(std::span<const double> data);
// The same from the second pass's sums over n values: ep = sum of deviations from `ave`, ss = sum
// of their squares. Below two values the spread is 0.
Moments finish_moments(double ave, double ep, double ss, std::int64_t n);

// True when a real datum is missing: within the missing band of the missing-value code.
inline bool is_missing(double x, double missingvalue) {
  const double d = x - missingvalue;
  return (d < 0 ? -d : d) < kMissingBand;
}
// True when a phenotype is present: farther than the missing band from the missing-value code.
inline bool has_phenotype(double y, double missingvalue) {
  const double d = y - missingvalue;
  return (d < 0 ? -d : d) > kMissingBand;
}

}  // namespace vx::quenrathp
