// The SNP-effect methods of the variance-component analyses. Each method lives in its own file and
// says, through this small interface, what sets its priors before the first round, how one round
// draws the SNP effects, what a stored round adds to the running sums and the variance samples,
// and which lines its variance summary writes. A round is handed to a method once; the per-SNP
// loops stay inside the method, where the compiler sees them whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vx::quenrathp {

struct State;
struct Globalgibbs;
class SnpSweep;

// The solvers the SnpSolver line of the parameter file names (the reader's table maps each name to
// its solver); Unknown before the name is read.
enum class SnpSolver : std::int32_t {
  Unknown = -99,
  BayesA = 1,
  BayesB = 2,
  BayesLasso = 3,
  SnpBlup = 4,
  BayesBFast = 5,
  NoSnp = 6,
  BayesCPi = 7,
  BayesLasso2 = 8,
};

// One line of the variance summary: its label and width, the breed it names (0 for none) and the
// width of its mean.
using SummaryLine = std::function<void(std::string_view label, int label_width, std::int32_t breed, int mean_width)>;

class SnpMethod {
 public:
  virtual ~SnpMethod() = default;

  // False for the method that runs without SNP effects.
  virtual bool has_effects() const { return true; }
  // The prior constants of the method, from the start values and the allele frequencies.
  virtual void set_priors(State&) const {}
  // One round's SNP effects drawn on the residuals the sweep holds.
  virtual void draw(SnpSweep& s) const = 0;
  // Where the prior variances of the effects scale with the residual variance, what the effects add
  // to the residual variance's full conditional: their squares over those variances (to the sum of
  // squares) and their number (to the degrees of freedom). Asked in the rounds after the method's
  // first, once it has drawn variances of its own; the degrees of freedom also before the first
  // round, to check the shape they give.
  virtual void residual_ss(const State&, double& /*ss*/) const {}
  virtual double residual_df(const Globalgibbs&) const { return 0.0; }
  // The warm-up rounds solve by SNP-BLUP with the start value of the SNP variance, unless the
  // method names a SNP-BLUP variance of its own.
  virtual bool has_own_blup_variance() const { return false; }

  // The values a stored round adds to the variance record after the residual, polygenic and group
  // variances: each breed's SNP variance, and whatever else the method samples.
  virtual void record(const State& st, std::vector<double>& out) const;
  // The number of those values.
  virtual std::int64_t record_columns(std::int32_t nbreed) const { return nbreed; }
  // Adds a stored round to the running sums of the posterior-mean mode.
  virtual void accumulate(State& st) const;
  // The running sums in the order of the variance record.
  virtual void sums(const Globalgibbs& gg, std::vector<double>& out) const;

  // The residual and polygenic lines take the wide layout (without random groups).
  virtual bool wide_summary() const { return false; }
  // The SNP lines of the variance summary; `full` for a summary with standard deviations.
  virtual void summary_lines(const SummaryLine& line, std::int32_t nbreed, bool full) const;
};

// The method of a solver: the one without SNP effects for NoSnp, one that stops the round with a
// message for a solver without a sampler.
const SnpMethod& snp_method(SnpSolver s);

}  // namespace vx::quenrathp
