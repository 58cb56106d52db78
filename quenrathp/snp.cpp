// The SNP-effect update of a round: the column loops the samplers' sweeps run on, what every
// method with SNP effects shares (its variance record, running sums and summary lines), and the
// choice of the method. Every method but NoSnp visits a breed's SNPs in a random order drawn anew
// for each breed pass; the records' SNP values change by what the residuals lost, added once at
// the end of the update.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bigalloc.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"
#include "quenrathp/gibbs.hpp"
#include "quenrathp/snpsweep.hpp"

namespace vx::quenrathp {

// The column loops run on whole vector registers, compiled for the widest the processor has.
// Arithmetic is element by element in a fixed order, so every width gives the same bits: the
// residuals and SNP values move exactly as in a scalar loop, and x'e is summed in four lanes
// (element i in lane i mod 4, the elements after the last whole group of four in lane 0) added as
// (lane 0 + lane 1) + (lane 2 + lane 3).
namespace {
constexpr std::int32_t kLanes = 4;

double sum_lanes(const double* acc) { return (acc[0] + acc[1]) + (acc[2] + acc[3]); }
}  // namespace

__attribute__((target_clones("avx512f", "avx2", "default"))) double dot_column(const double* __restrict x,
                                                                             const double* __restrict e,
                                                                             std::int32_t n) {
  double acc[kLanes] = {};
  std::int32_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
#pragma omp simd
    for (std::int32_t k = 0; k < kLanes; ++k) acc[k] += x[i + k] * e[i + k];
  }
  for (; i < n; ++i) acc[0] += x[i] * e[i];
  return sum_lanes(acc);
}

// Nothing is fetched inside the loop: the columns ahead fetched line by line made it slower than no
// fetching at all (the SNP benchmark compares ways of fetching); the sweep asks for the next
// column whole before the loop reads it.
__attribute__((target_clones("avx512f", "avx2", "default"))) double move_column(
    double* __restrict e, const double* __restrict x, double delta,
    const double* __restrict xn, std::int32_t n) {
  if (xn == nullptr) {
#pragma omp simd
    for (std::int32_t i = 0; i < n; ++i) e[i] -= delta * x[i];
    return 0.0;
  }
  double acc[kLanes] = {};
  std::int32_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
#pragma omp simd
    for (std::int32_t k = 0; k < kLanes; ++k) {
      e[i + k] -= delta * x[i + k];
      acc[k] += xn[i + k] * e[i + k];
    }
  }
  for (; i < n; ++i) {
    e[i] -= delta * x[i];
    acc[0] += xn[i] * e[i];
  }
  return sum_lanes(acc);
}

void SnpMethod::record(const State& st, std::vector<double>& out) const {
  for (std::int32_t b = 1; b <= st.gg.nbreed; ++b) out.push_back(st.ga.snpvar(b));
}

void SnpMethod::accumulate(State& st) const {
  for (std::int32_t b = 1; b <= st.gg.nbreed; ++b) st.gg.postmeansnpvar(b) += st.ga.snpvar(b);
}

void SnpMethod::sums(const Globalgibbs& gg, std::vector<double>& out) const {
  for (std::int32_t b = 1; b <= gg.nbreed; ++b) out.push_back(gg.postmeansnpvar(b));
}

void SnpMethod::summary_lines(const SummaryLine& line, std::int32_t nbreed, bool) const {
  for (std::int32_t b = 1; b <= nbreed; ++b) line("Snp Variance Breed ", 19, b, 20);
}

namespace {

// A solver name that has no sampler: a round with it stops with a message.
class Unavailable final : public SnpMethod {
 public:
  void draw(SnpSweep& s) const override { fail("the SNP solver " + s.st.gg.snpsolver + " has no sampler"); }
};

}  // namespace

const SnpMethod& snp_method(SnpSolver s) {
  switch (s) {
    case SnpSolver::BayesA:
      return bayes_a();
    case SnpSolver::BayesB:
      return bayes_b();
    case SnpSolver::BayesLasso:
      return bayes_lasso();
    case SnpSolver::SnpBlup:
      return snp_blup();
    case SnpSolver::BayesBFast:
      return bayes_b_fast();
    case SnpSolver::NoSnp:
      return no_snp();
    case SnpSolver::BayesCPi:
      return bayes_c_pi();
    case SnpSolver::BayesLasso2:
    case SnpSolver::Unknown:
      break;
  }
  static const Unavailable none;
  return none;
}

namespace {

// xmean'g: what the SNP values of the records have beyond the centred columns times the effects.
double mean_part(const Globalarrays& ga, const double* g) {
  const std::int64_t ncol = ga.xmean.size();
  const double* m = ga.xmean.data();
  double s = 0.0;
  for (std::int64_t c = 0; c < ncol; ++c) s += m[c] * g[c];
  return s;
}

}  // namespace

void snp_values(const State& st, const double* g, double* out) {
  const auto& ga = st.ga;
  const std::int32_t nrec = st.gg.naniswithphengen;
  const double shift = mean_part(ga, g);
  for (std::int32_t k = 0; k < nrec; ++k) out[k] = shift;
  const std::int64_t ncol = static_cast<std::int64_t>(st.gg.nsnp) * st.gg.nbreed;
  for (std::int64_t c = 1; c <= ncol; ++c) {
    const double gc = g[c - 1];
    if (gc == 0.0) continue;
    const double* x = ga.xmat.column(c).data();
    for (std::int32_t k = 0; k < nrec; ++k) out[k] += gc * x[k];
  }
}

// The sweeps move the residuals along the centred columns: the records' SNP values change by what
// the residuals lost and by the change of xmean'g, which the fixed effects of the dense class took
// in the centred terms.
void snp_update(State& st, SnpSolver solver, std::int32_t round, SnpKeep* keep) {
  const SnpMethod& method = snp_method(solver);
  SnpKeep own;
  SnpSweep s(st, round, keep ? *keep : own);
  const std::int32_t nrec = st.gg.naniswithphengen;
  std::vector<double> before;
  double shift = 0.0;
  if (method.has_effects()) {
    before.assign(s.e, s.e + nrec);
    shift = mean_part(st.ga, st.ga.g.data());
  }
  method.draw(s);
  if (method.has_effects()) {
    shift = mean_part(st.ga, st.ga.g.data()) - shift;
    double* sb = st.ga.snpbv.data();
    for (std::int32_t i = 0; i < nrec; ++i) sb[i] += (before[static_cast<std::size_t>(i)] - s.e[i]) + shift;
  }
}

}  // namespace vx::quenrathp
