// The sweep over a breed's SNP columns that every SNP-effect sampler shares. The residuals e keep
// every effect in them: a visit takes the right-hand side r = x'(e + g x) = x'e + g x'x, the
// sampler draws the new variance and effect, and the change of the effect moves the residuals. The
// move of one column and the right-hand side of the next column in the order are made in the same
// loop, so each column is read from memory once per visit and the residuals once per column, as a
// plain pass over the covariate matrix would read them; the sums are formed in the same order as a
// separate dot product would form them.
//
// The sweep is a template on the visit, so a sampler's per-SNP arithmetic is compiled into the
// loop: nothing is dispatched per SNP.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bigalloc.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"
#include "quenrathp/snpcolumns.hpp"
#include "quenrathp/snpmethod.hpp"
#include "quenrathp/state.hpp"

namespace vx::quenrathp {

struct SnpKeep;

class SnpSweep {
 public:
  State& st;
  SnpKeep& keep;  // what the run's updates keep from round to round
  std::int32_t round;
  std::int32_t nrec;
  double* e;
  std::vector<std::int32_t> order;
  double gold = 0.0;  // the effect of the column being visited, before the visit

  SnpSweep(State& s, std::int32_t t, SnpKeep& k)
      : st(s), keep(k), round(t), nrec(s.gg.naniswithphengen), e(s.ga.e.data()),
        order(static_cast<std::size_t>(s.gg.nsnp)) {}

  std::int64_t col(std::int32_t b, std::int32_t j) const { return static_cast<std::int64_t>(b - 1) * st.gg.nsnp + j; }
  const double* x(std::int64_t k) const { return st.ga.xmat.column(k).data(); }

  // The right-hand side of column k with its own effect left out of the residuals: x'e + g x'x.
  double take_out(std::int64_t k) {
    gold = st.ga.g(k, 1);
    return dot_column(x(k), e, nrec) + gold * st.ga.xpx(k, 1);
  }

  // Moves the residuals by the change of the effect of column k, and returns the right-hand side
  // of column `next` from the moved residuals.
  double move_and_take(std::int64_t k, std::int64_t next) {
    const double delta = st.ga.g(k, 1) - gold;
    const double r = delta == 0.0 ? dot_column(x(next), e, nrec) : move_column(e, x(k), delta, x(next), nrec);
    gold = st.ga.g(next, 1);
    return r + gold * st.ga.xpx(next, 1);
  }

  // Moves the residuals by the change of the effect of column k.
  void put_in(std::int64_t k) {
    const double delta = st.ga.g(k, 1) - gold;
    if (delta != 0.0) move_column(e, x(k), delta, nullptr, nrec);
  }

  // One pass over breed b's SNPs in a new random order: `visit(k, r)` draws the effect of column k
  // (and whatever goes with it) from its right-hand side r.
  template <class Visit>
  void sweep(std::int32_t b, Visit&& visit) {
    new_order();
    const std::int32_t n = st.gg.nsnp;
    if (n == 0) return;
    auto at = [&](std::int32_t j) { return col(b, order[static_cast<std::size_t>(j)]); };
    double r = take_out(at(0));
    for (std::int32_t j = 0; j < n; ++j) {
      const std::int64_t k = at(j);
      visit(k, r);
      if (j + 1 < n) {
        // The next column whole, as it is about to be read (fetch_lines), and a line of each page
        // of the column two after it (fetch_pages). Over the six samplers (2,000 x 50,000, two
        // turns each) the first made a round 2.2-2.7 streaming passes against 2.5-3.3 without; the
        // column after next fetched whole did no better, two columns of 16 KB ahead filling the
        // first-level cache. The pages took 2.09-2.40 passes against 2.16-2.47 without.
        const auto bytes = static_cast<std::size_t>(nrec) * sizeof(double);
        fetch_lines(x(at(j + 1)), bytes);
        if (j + 3 < n) fetch_pages(x(at(j + 3)), bytes);
        r = move_and_take(k, at(j + 1));
      } else {
        put_in(k);
      }
    }
  }

  void new_order() { random_order(st.gen, st.gg.idum, order); }
  double normal() { return st.gen.gasdev(st.gg.idum); }
  double uniform() { return st.gen.ran1(st.gg.idum); }
  double gamma(double shape, double scale) { return random_gamma(st.gen, st.gg.idum, shape, scale, true); }

  // The breed's SNP variance from the sum of its squared effects.
  void set_snp_var(std::int32_t b, double ss) {
    st.ga.snpvar(b) = ss / static_cast<double>(static_cast<float>(st.gg.nsnp)) * st.ga.twosumpqvector(b);
  }

  // A draw that the next rounds divide by or take the logarithm of must be a positive number.
  void check(double v, const char* what, std::int32_t b) {
    if (!(std::isfinite(v) && v > 0.0)) {
      fail("round " + std::to_string(round) + ": the sampled " + std::string(what) + " of breed " +
           std::to_string(b) + " is " + fmt::shortest(v) + "; the SNP sampler " + st.gg.snpsolver + " cannot go on");
    }
  }

  // exp(d) > u for a uniform u: every d >= 0 passes (exp(d) >= 1 and u < 1) without the exponential.
  static bool accept(double d, double u) { return d >= 0.0 || std::exp(d) > u; }

  // L(s2): log-likelihood of r under an effect of prior variance s2.
  static double log_likelihood(double s2, double r, double xpx, double v0) {
    const double v = s2 * xpx * xpx + v0;
    return -0.5 * (std::log(v) + r * r / v);
  }
};

// The prior degrees of freedom of the scaled inverse chi-square priors of BayesA, BayesB and
// BayesBFast (4.012), half of it and it less 2: single-precision literals kept as their double
// values.
inline constexpr double kPriorDf = static_cast<double>(4.012f);
inline constexpr double kPriorHalfDf = static_cast<double>(2.006f);
inline constexpr double kPriorDfLess2 = static_cast<double>(2.012f);

// The priors BayesB and BayesBFast share: five Metropolis-Hastings cycles per SNP and the scale of
// the variance of a SNP with an effect.
void set_bayes_b_priors(State& st);

// The methods, each defined in its own file.
const SnpMethod& bayes_a();
const SnpMethod& bayes_b();
const SnpMethod& bayes_b_fast();
const SnpMethod& bayes_c_pi();
const SnpMethod& bayes_lasso();
const SnpMethod& snp_blup();
const SnpMethod& no_snp();

}  // namespace vx::quenrathp
