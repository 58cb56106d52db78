// Data where SNPs outnumber records, and samplers of the SNP models written for the tests alone:
// unrelated animals with genotypes in Hardy-Weinberg proportions, a few SNPs of effect and an
// overall mean, written as QuenrathP's data and genotype files; and, on the same data, a Gibbs
// sampler of each SNP model (the mean and the residual variance with flat priors, the SNP priors
// with the constants the guide gives) and the SNP-BLUP solution by a dense solve.
//
// The samplers here work on covariates centred on their means over the records: under a flat
// prior on the mean, shifting a covariate by a constant only changes what the mean means, so the
// effects and variances have the same posterior as on counts 0, 1, 2, and the mean no longer moves
// with the sum of the effects.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cholesky.hpp"

namespace qptest {

struct WideSim {
  int n = 200;      // animals with a record
  int ntest = 0;    // animals without one, genotyped, for the accuracy of predictions
  int p = 2000;     // SNPs
  int nqtl = 20;    // SNPs of effect, spread evenly
  double varg = 0.4, vare = 0.6;
  double mean = 5.0;
  double lowfreq = 0.05, highfreq = 0.95;
  unsigned seed = 1;
};

struct WideData {
  int n = 0, ntest = 0, p = 0;
  std::string data, geno;           // QuenrathP's files: records (Mean as the only effect) and alleles
  std::vector<double> x;            // allele counts 0..2, SNP by SNP: x[j * n + i] for record i
  std::vector<double> xtest;        // the same for the animals without a record
  std::vector<double> y;            // records
  std::vector<double> truetest;     // true genetic values of the animals without a record
  std::vector<double> freq;         // frequency of the allele coded 1 among the records
};

inline WideData simulate_wide(const WideSim& s) {
  std::mt19937_64 rng(s.seed);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::normal_distribution<double> n01(0.0, 1.0);
  WideData d;
  d.n = s.n;
  d.ntest = s.ntest;
  d.p = s.p;
  const auto up = static_cast<std::size_t>(s.p);
  std::vector<double> f(up), effect(up, 0.0);
  for (auto& v : f) v = s.lowfreq + (s.highfreq - s.lowfreq) * u01(rng);
  double genic = 0.0;
  for (int q = 0; q < s.nqtl; ++q) {
    const auto j = static_cast<std::size_t>(q) * up / static_cast<std::size_t>(s.nqtl) + up / static_cast<std::size_t>(2 * s.nqtl);
    effect[j] = n01(rng);
    genic += 2.0 * f[j] * (1.0 - f[j]) * effect[j] * effect[j];
  }
  for (auto& e : effect) e *= genic > 0.0 ? std::sqrt(s.varg / genic) : 0.0;
  d.x.assign(up * static_cast<std::size_t>(s.n), 0.0);
  d.xtest.assign(up * static_cast<std::size_t>(s.ntest), 0.0);
  for (int i = 0; i < s.n + s.ntest; ++i) {
    const bool recorded = i < s.n;
    const int id = i + 1;
    std::string line = std::to_string(id);
    double value = 0.0;
    for (std::size_t j = 0; j < up; ++j) {
      const int a1 = u01(rng) < f[j] ? 1 : 0;
      const int a2 = u01(rng) < f[j] ? 1 : 0;
      const double c = a1 + a2;
      value += c * effect[j];
      if (recorded) {
        d.x[j * static_cast<std::size_t>(s.n) + static_cast<std::size_t>(i)] = c;
        line += " " + std::to_string(a1) + " " + std::to_string(a2);
      } else {
        d.xtest[j * static_cast<std::size_t>(s.ntest) + static_cast<std::size_t>(i - s.n)] = c;
      }
    }
    if (recorded) {
      const double y = s.mean + value + std::sqrt(s.vare) * n01(rng);
      d.y.push_back(y);
      d.geno += line + "\n";
      d.data += std::to_string(id) + " 0 0 1 " + std::to_string(y) + "\n";
    } else {
      d.truetest.push_back(value);
    }
  }
  d.freq.assign(up, 0.0);
  for (std::size_t j = 0; j < up; ++j) {
    double sum = 0.0;
    for (int i = 0; i < s.n; ++i) sum += d.x[j * static_cast<std::size_t>(s.n) + static_cast<std::size_t>(i)];
    d.freq[j] = sum / (2.0 * s.n);
  }
  return d;
}

enum class WideModel { BayesA, BayesB, BayesBFast, BayesCPi, BayesLasso };

// The settings of a run that the priors take.
struct WidePrior {
  double tgv = 0.4;    // TotalGeneticVariance
  double pi = 0.95;    // BayesB, BayesBFast, BayesCPi
  double vare = 0.6;   // start value of the residual variance (the lasso's prior takes it)
};

// Posterior means over the rounds after the burn-in: residual variance, SNP variance as the
// program reports it, Pi (BayesCPi), each record's SNP value x'g on the counts, and the effects.
struct WidePosterior {
  double vare = 0.0, snpvar = 0.0, pi = 0.0;
  std::vector<double> value, effect;
  // The residual variance and the sum of the effects of every round, for Monte Carlo errors.
  std::vector<double> vare_trace, sum_trace;
};

class WideSampler {
 public:
  WideSampler(const WideData& d, WideModel m, const WidePrior& pr, std::uint64_t seed)
      : d_(d), m_(m), rng_(seed) {
    n_ = d.n;
    p_ = d.p;
    const auto un = static_cast<std::size_t>(n_), up = static_cast<std::size_t>(p_);
    xc_.assign(d.x.begin(), d.x.end());
    xpx_.assign(up, 0.0);
    sum2pq_ = 0.0;
    for (std::size_t j = 0; j < up; ++j) {
      double* c = &xc_[j * un];
      double s = 0.0;
      for (std::size_t i = 0; i < un; ++i) s += c[i];
      const double mean = s / n_;
      double ss = 0.0;
      for (std::size_t i = 0; i < un; ++i) {
        c[i] -= mean;
        ss += c[i] * c[i];
      }
      xpx_[j] = ss;
      sum2pq_ += 2.0 * d.freq[j] * (1.0 - d.freq[j]);
    }
    mean2pq_ = sum2pq_ / p_;
    g_.assign(up, 0.0);
    v_.assign(up, 0.0);
    e_.assign(d.y.begin(), d.y.end());
    vare_ = pr.vare;
    const double vdf = 4.012, half = 2.006;
    switch (m) {
      case WideModel::BayesA:
        scale_ = pr.tgv * 2.012 / sum2pq_;
        for (auto& v : v_) v = scale_ / (vdf - 2.0);
        break;
      case WideModel::BayesB:
      case WideModel::BayesBFast:
        sc_ = 0.5 * pr.tgv * (2.012 / vdf) / ((1.0 - pr.pi) * p_ * mean2pq_);
        scv_ = sc_ * vdf;
        consta_ = half * std::log(2.0 * sc_) - std::lgamma(half);
        pi_ = pr.pi;
        break;
      case WideModel::BayesCPi:
        pi_ = pr.pi;
        vareff_ = pr.tgv / ((1.0 - pr.pi) * p_ * mean2pq_);
        scale_ = vareff_ * 2.0 / 4.0;
        beta_ = scale_;
        theta_ = beta_ * beta_;
        break;
      case WideModel::BayesLasso: {
        const double varb = pr.tgv / (mean2pq_ * p_);
        shape_ = 2.0 * pr.vare / varb / 50000.0;
        lambda2_ = 50000.0 * shape_;
        for (auto& v : v_) v = 1.0 / lambda2_;
        break;
      }
    }
  }

  WidePosterior run(int rounds, int burn) {
    WidePosterior post;
    const auto un = static_cast<std::size_t>(n_), up = static_cast<std::size_t>(p_);
    post.effect.assign(up, 0.0);
    for (int t = 1; t <= rounds; ++t) {
      round();
      post.vare_trace.push_back(vare_);
      double sg = 0.0;
      for (double g : g_) sg += g;
      post.sum_trace.push_back(sg);
      if (t <= burn) continue;
      post.vare += vare_;
      post.snpvar += snpvar();
      post.pi += pi_;
      for (std::size_t j = 0; j < up; ++j) post.effect[j] += g_[j];
    }
    const double kept = rounds - burn;
    post.vare /= kept;
    post.snpvar /= kept;
    post.pi /= kept;
    for (auto& v : post.effect) v /= kept;
    post.value.assign(un, 0.0);
    for (std::size_t j = 0; j < up; ++j) {
      for (std::size_t i = 0; i < un; ++i) post.value[i] += d_.x[j * un + i] * post.effect[j];
    }
    return post;
  }

 private:
  double normal() { return std::normal_distribution<double>(0.0, 1.0)(rng_); }
  double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
  double gamma(double shape, double scale) { return std::gamma_distribution<double>(shape, scale)(rng_); }
  double chisq(double df) { return gamma(0.5 * df, 2.0); }
  double beta(double a, double b) {
    const double u = gamma(a, 1.0);
    return u / (u + gamma(b, 1.0));
  }
  // Inverse Gaussian of mean mu and shape lambda (Michael, Schucany and Haas): the two roots of
  // the chi-square transform of a normal deviate, the smaller with probability mu / (mu + root).
  // The larger root is formed first, a sum of positive terms, and the smaller as mu^2 over it.
  double inverse_gaussian(double mu, double lambda) {
    const double z = normal();
    const double w = mu * z * z;
    const double big = mu + mu * w / (2.0 * lambda) + mu / (2.0 * lambda) * std::sqrt(4.0 * lambda * w + w * w);
    const double small = mu * mu / big;
    return uniform() <= mu / (mu + small) ? small : big;
  }

  // Log-likelihood of r = x'(e + x g) under an effect of variance v (0: none).
  double loglik(double v, double r, double xpx) const {
    const double s = v * xpx * xpx + vare_ * xpx;
    return -0.5 * (std::log(s) + r * r / s);
  }

  double snpvar() const {
    if (m_ == WideModel::BayesCPi) return vareff_;
    double ss = 0.0;
    for (double g : g_) ss += g * g;
    return ss * mean2pq_;
  }

  void round() {
    const auto un = static_cast<std::size_t>(n_), up = static_cast<std::size_t>(p_);
    // The mean: normal about the mean of the records less the SNP part.
    double s = 0.0;
    for (double v : e_) s += v;
    const double mu = s / n_ + std::sqrt(vare_ / n_) * normal();
    double sse = 0.0;
    for (auto& v : e_) {
      v -= mu;
      sse += v * v;
    }
    // The residual variance under a flat prior; the lasso's effects, whose variances scale with
    // it, add their own degrees of freedom and squares.
    double df = n_ - 2.0;
    if (m_ == WideModel::BayesLasso) {
      for (std::size_t j = 0; j < up; ++j) sse += g_[j] * g_[j] / v_[j];
      df += p_;
    }
    vare_ = sse / chisq(df);
    if (m_ == WideModel::BayesA) {
      for (std::size_t j = 0; j < up; ++j) v_[j] = (g_[j] * g_[j] + scale_) / chisq(4.012);
    }
    if (m_ == WideModel::BayesLasso) {
      double vs = 0.0;
      for (std::size_t j = 0; j < up; ++j) {
        const double g2 = std::max(g_[j] * g_[j], 1e-300);
        v_[j] = 1.0 / inverse_gaussian(std::sqrt(lambda2_ * vare_ / g2), lambda2_);
        vs += v_[j];
      }
      lambda2_ = gamma(p_ + shape_, 1.0 / (1.0 / 50000.0 + 0.5 * vs));
    }
    int in = 0;
    double tss = 0.0;
    for (std::size_t j = 0; j < up; ++j) {
      double* x = &xc_[j * un];
      double r = 0.0;
      for (std::size_t i = 0; i < un; ++i) r += x[i] * e_[i];
      const double old = g_[j];
      r += old * xpx_[j];
      double g = 0.0;
      auto draw = [&](double var) {
        const double c = 1.0 / (xpx_[j] / vare_ + 1.0 / var);
        return c * r / vare_ + std::sqrt(c) * normal();
      };
      switch (m_) {
        case WideModel::BayesA:
          g = draw(v_[j]);
          break;
        case WideModel::BayesLasso:
          g = draw(vare_ * v_[j]);
          break;
        case WideModel::BayesB:
        case WideModel::BayesBFast: {
          // Metropolis-Hastings on the variance with the effect integrated out: candidates 0 or
          // a draw of the non-zero part of the prior, each with probability one half, against the
          // prior density times the likelihood.
          const bool fast = m_ == WideModel::BayesBFast;
          const double nzscale = fast ? scv_ : 4.0 * scv_;
          // log of the density of nzscale / chi-square(4.012) at v, less its -3.006 log v and
          // -nzscale / (2 v) terms.
          const double lognz = 2.006 * std::log(nzscale / 2.0) - std::lgamma(2.006);
          const double logpi = std::log(pi_), logpicomp = std::log(1.0 - pi_), loghalf = std::log(0.5);
          auto logprior = [&](double v) {
            if (v == 0.0) return logpi;
            if (fast) return consta_ + logpicomp - scv_ / (2.0 * v) - 3.006 * std::log(v);
            // The non-zero part: nzscale / chi-square(4.012), weighted 1 - Pi.
            return logpicomp + lognz - nzscale / (2.0 * v) - 3.006 * std::log(v);
          };
          auto logproposal = [&](double v) {
            if (v == 0.0) return loghalf;
            return loghalf + lognz - nzscale / (2.0 * v) - 3.006 * std::log(v);
          };
          for (int c = 0; c < 5; ++c) {
            const double cand = uniform() < 0.5 ? 0.0 : nzscale / chisq(4.012);
            const double now = logprior(v_[j]) + loglik(v_[j], r, xpx_[j]) - logproposal(v_[j]);
            const double then = logprior(cand) + loglik(cand, r, xpx_[j]) - logproposal(cand);
            if (std::log(uniform()) < then - now) v_[j] = cand;
          }
          g = v_[j] > 0.0 ? draw(v_[j]) : 0.0;
          break;
        }
        case WideModel::BayesCPi: {
          const double l0 = loglik(0.0, r, xpx_[j]), l1 = loglik(vareff_, r, xpx_[j]);
          const double odds = std::exp(l0 - l1) * pi_ / (1.0 - pi_);
          if (uniform() < 1.0 / (1.0 + odds)) {
            g = draw(vareff_);
            ++in;
            tss += g * g;
          }
          break;
        }
      }
      g_[j] = g;
      if (g != old) {
        for (std::size_t i = 0; i < un; ++i) e_[i] -= (g - old) * x[i];
      }
    }
    if (m_ == WideModel::BayesCPi) {
      vareff_ = (tss + 4.0 * scale_) / chisq(in + 4.0);
      pi_ = beta(p_ - in + 1.0, in + 1.0);
      scale_ = gamma(2.0 + theta_, 1.0 / (beta_ + 4.0 / (2.0 * vareff_)));
    }
    for (auto& v : e_) v += mu;
  }

  const WideData& d_;
  WideModel m_;
  std::mt19937_64 rng_;
  int n_ = 0, p_ = 0;
  std::vector<double> xc_, xpx_, g_, v_, e_;
  double sum2pq_ = 0.0, mean2pq_ = 0.0, vare_ = 0.0;
  double scale_ = 0.0, sc_ = 0.0, scv_ = 0.0, consta_ = 0.0, pi_ = 0.0, vareff_ = 0.0, beta_ = 0.0, theta_ = 0.0;
  double shape_ = 0.0, lambda2_ = 0.0;
};

// The SNP-BLUP solution of records = mean + counts g + residual with effects of variance `varg`
// each and the given residual variance: the effects on centred counts by the push-through identity
// g = Xc' (Xc Xc' + lambda I)^-1 (y - mean y), from a dense solve of the n x n system,
// and the mean in the user's terms, the mean of the records less the mean counts times g.
struct WideSolution {
  double mean = 0.0;
  std::vector<double> effect;
};

inline WideSolution snp_blup_solution(const WideData& d, double varg, double vare) {
  const auto un = static_cast<std::size_t>(d.n), up = static_cast<std::size_t>(d.p);
  std::vector<double> xc(d.x), m(up, 0.0);
  for (std::size_t j = 0; j < up; ++j) {
    double s = 0.0;
    for (std::size_t i = 0; i < un; ++i) s += xc[j * un + i];
    m[j] = s / static_cast<double>(un);
    for (std::size_t i = 0; i < un; ++i) xc[j * un + i] -= m[j];
  }
  double ybar = 0.0;
  for (double v : d.y) ybar += v;
  ybar /= static_cast<double>(un);
  std::vector<double> b(un);
  for (std::size_t i = 0; i < un; ++i) b[i] = d.y[i] - ybar;
  WideSolution s;
  s.effect = vxtest::dual_ridge(xc, un, vare / varg, std::move(b));
  s.mean = ybar;
  for (std::size_t j = 0; j < up; ++j) s.mean -= m[j] * s.effect[j];
  return s;
}

}  // namespace qptest
