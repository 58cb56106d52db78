#include "vexmoor/core/drawsettings.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/farray.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/numerics.hpp"
#include "vexmoor/core/words.hpp"

namespace vx::core {

namespace {

using Fault = std::optional<DrawSettingFault>;

std::string shortest(double v) { return fmt::shortest(v); }

// The variance tables give each variance 12 columns with 4 decimals, a row of the traits' covariances
// four to a line: a field after another number keeps a blank before its value, so a variance is
// below 10^6 and a negative covariance above -10^5 (its sign takes a column). With one trait each row
// holds its variance alone, at the start of its line, where all 12 columns are the value's.
constexpr double kVarianceFieldLimit = 1e6;
constexpr double kNegativeCovarianceLimit = 1e5;
constexpr double kLoneVarianceLimit = 1e7;
double variance_field_limit(std::int64_t ntraits) { return ntraits == 1 ? kLoneVarianceLimit : kVarianceFieldLimit; }

// The effects are written with 10 decimals in 20 columns, so below 10^7 with the blank before them.
constexpr double kEffectFieldLimit = 1e7;

// The gamma deviate for shapes below 1 refuses shapes below the relative precision of a double.
constexpr double kSmallestShape = 2.220446049250313e-16;

// The largest deviates the draws give. A normal deviate of the polar method is v sqrt(-2 ln(r) / r)
// with |v| <= sqrt(r); the uniforms come in steps of 2^-31, so v = 2u - 1 in steps of 2^-30, r is at
// least 2^-60 and the deviate within sqrt(120 ln 2) = 9.12 of 0. A gamma deviate of shape k (scale
// 1) has no such bound, but its tail is that of a sub-gamma variable of variance k: it exceeds
// k + sqrt(2 k x) + x with a probability below e^-x, so k + 12 sqrt(k) + 40 (x = 36) with one below
// 1e-15, which no run of the some 10^10 draws the ceilings allow comes near.
constexpr double kLargestNormal = 9.2;
double largest_gamma(double k) { return k + 12.0 * std::sqrt(k) + 40.0; }

// The gamma deviate refuses these shapes; a run that would draw with one stops before any draw,
// naming the key that gives it.
Fault gamma_shape_fault(double shape, std::string_view key) {
  const std::string given = std::string(key) + " gives the gamma shape " + shortest(shape) +
                            "; the gamma draws take a shape above 0 other than 1";
  if (!(shape > 0.0)) return DrawSettingFault{120001, "SHAPE PARAMETER VALUE MUST BE POSITIVE", given, key};
  if (shape == 1.0) return DrawSettingFault{120001, "IMPERMISSIBLE SHAPE PARAMETER VALUE", given, key};
  if (shape < kSmallestShape)
    return DrawSettingFault{120003, "SHAPE PARAMETER VALUE TOO SMALL",
                            given + " and not below " + shortest(kSmallestShape), key};
  return std::nullopt;
}

// A setting that fails its range: the program's first line names the key as the file writes it.
DrawSettingFault keyed(std::int64_t code, std::string_view key, std::string text = {}) {
  return {code, std::string(key) + " not set properly", std::move(text), key};
}

// One trait's value of a per-trait setting that fails its range.
DrawSettingFault trait_fault(std::int64_t code, std::string_view key, std::string_view what, std::int64_t t,
                             double value) {
  return keyed(code, key, std::string(what) + " of trait " + std::to_string(t) + " is " + shortest(value));
}

// Each setting on its own: what the draws can take.
Fault own_range_fault(const Settings& g, std::int64_t ntotqtnrecomb) {
  for (std::int64_t t = 1; t <= g.ntraits; ++t) {
    // Effects are scaled by the genetic standard deviation, and a trait without genetic variance
    // leaves nothing for the heritability to act on.
    const double v = g.varaspec(t);
    if (!(std::isfinite(v) && v > 0.0)) return trait_fault(124, "TraitGeneticVariance", "the genetic variance", t, v);
    // The residual variance is the genetic variance times (1 - h2) / h2.
    const double h = g.herit(t);
    if (!(h > 0.0 && h < 1.0)) return trait_fault(123, "TraitHeritability", "the heritability", t, h);
  }
  if (g.dominonoff && !(std::isfinite(g.domdegvar) && g.domdegvar >= 0.0 && std::isfinite(g.domdegmean)))
    return keyed(78, "DominanceDegreeMeanAndVariance", "the variance of the dominance degree must be a number of 0 or more");
  if (g.ndenovomutperchr > 0 && !(std::isfinite(g.varamutprop) && g.varamutprop >= 0.0))
    return keyed(74, "mutationalvarianceproportion");
  if (g.nqtngamma > 0) {
    if (auto f = gamma_shape_fault(g.shapeparam, "shapeandscaleofgammadistformodel3and4")) return f;
    if (!std::isfinite(g.scaleparam))
      return keyed(76, "shapeandscaleofgammadistformodel3and4");
  }
  if (g.recombselonoff && ntotqtnrecomb > 0 && !word_is(g.recombdistrib, "normal")) {
    if (auto f = gamma_shape_fault(g.shaperecomb, "ShapeAndScaleOfGammaDist")) return f;
    if (!std::isfinite(g.scalerecomb))
      return keyed(88, "ShapeAndScaleOfGammaDist");
  }
  return std::nullopt;
}

// The residual covariances are the residual correlations scaled by positive variances: they have a
// factor exactly when the correlation matrix has one.
Fault residual_factor_fault(const Settings& g) {
  const std::int64_t nt = g.ntraits;
  if (!g.core.allocated()) return std::nullopt;
  Array2<double> work(1, nt, 1, nt);
  for (std::int64_t i = 1; i <= nt; ++i)
    for (std::int64_t j = 1; j <= nt; ++j) work(i, j) = g.core(i, j);
  if (lower_factor(work)) return std::nullopt;
  return DrawSettingFault{11000,
                          "Cholesky Decomposition failed: Residual correlation matrix specified is not positive "
                          "definite. Please check specfile.",
                          "the residual correlations have no factor", "ResidualCorrelationMatrix"};
}

// Every value the draw writes fits its field, worked out from the settings before anything is drawn:
//
// Effects (20 columns, 10 decimals: below 1e7). The additive effect of a QTN on trait t is
// sum_h L(t, h) x_h s, L the factor of the genetic covariances (sum_h L(t, h)^2 = V_t, the trait's
// TraitGeneticVariance), s at most 1 (one over the root of the QTN count, or the root of the
// mutational proportion over the mutations), x_h a normal deviate (|x| <= 9.2) or a gamma deviate
// of shape k times the scale theta, with a random sign (|x| <= theta (k + 12 sqrt(k) + 40)). So
// |a| <= X sqrt(T V_t) over T traits (Cauchy-Schwarz), X the largest deviate. The degree of
// dominance is mu + sigma x (|degree| <= |mu| + 9.2 sigma, itself written in an effect column), the
// dominance effect the degree times |a|, the substitution effect a + d (q - p): at most
// |a| (1 + |degree|).
//
// Variances (12 columns, 4 decimals: see the limits above). A QTN at frequency p adds 2pq alpha^2 of additive
// and (2pq d)^2 of dominance variance, with 2pq <= 1/2. Over the QTN the squared normal effects
// sum to V_t in expectation, the squared gamma effects to k (k + 1) theta^2 V_t (the second moment
// of the gamma), the de-novo mutations add the mutational proportion m of that; with dominance,
// E[alpha^2] <= E[a^2] (1 + mu^2 + sigma^2) and E[d^2] = E[a^2] (mu^2 + sigma^2). So the expected
// genetic variance of a QTN model is at most
//   V_t G (1 + m) (1 + 1.5 (mu^2 + sigma^2)) / 2,     G = max(1, k (k + 1) theta^2),
// (every QTN at frequency 1/2), and the residual variance the genetic one times (1 - h2) / h2;
// that bound times max(1, (1 - h2) / h2) must stay below the limit. The selection cycles that
// estimate breeding values read the residual variance of the selected model back from a file of 10
// decimals: with the model's own G (k (k + 1) theta^2 for the gamma models, 1 for the normal ones),
// the bound times (1 - h2) / h2 must reach the smallest value that file holds, or even QTN all at
// frequency 1/2 would leave it 0 there in expectation. A sum over few gamma QTN, whose
// squares have a long tail, can come out well above its expectation: the writer then refuses the
// value, naming it, rather than let it run into its neighbour. The recombination trait's gamma
// effects are written likewise, and its variance is k (k + 1) theta^2 / 2 at most in expectation.
Fault field_fault(const Settings& g, std::int64_t ntotqtnrecomb) {
  const double vlimit = variance_field_limit(g.ntraits);
  const bool gamma = g.nqtngamma > 0;
  const double k = g.shapeparam, theta = std::fabs(g.scaleparam);
  const double mu = g.dominonoff ? g.domdegmean : 0.0;
  const double sigma = g.dominonoff ? std::sqrt(g.domdegvar) : 0.0;
  const double degree = std::fabs(mu) + kLargestNormal * sigma;
  const double m = g.ndenovomutperchr > 0 ? g.varamutprop : 0.0;
  const std::string fields =
      "the QTN tables write effects with 10 decimals in 20 columns, below " + shortest(kEffectFieldLimit);
  const DrawSettingFault gammafault = keyed(76, "shapeandscaleofgammadistformodel3and4");
  const DrawSettingFault dominancefault = keyed(78, "DominanceDegreeMeanAndVariance");
  const DrawSettingFault variancefault = keyed(124, "TraitGeneticVariance");
  const auto with = [](DrawSettingFault f, std::string text) {
    f.text = std::move(text);
    return f;
  };
  for (std::int64_t t = 1; t <= g.ntraits; ++t) {
    // The larger of the genetic and the residual variance must fit the variance tables.
    const double v = g.varaspec(t);
    const double h = g.herit(t);
    const double residual = v * (1.0 - h) / h;
    const std::string limit = "; the variance tables hold variances below " + shortest(vlimit);
    if (!(v < vlimit))
      return with(variancefault, "the genetic variance of trait " + std::to_string(t) + " is " + shortest(v) + limit +
                                     ": give a smaller one (a trait in larger units)");
    if (!(residual < vlimit))
      return keyed(123, "TraitHeritability",
                   "the heritability of trait " + std::to_string(t) + " is " + shortest(h) +
                       ", which with TraitGeneticVariance " + shortest(v) + " gives a residual variance of " +
                       shortest(residual) + limit + ": give a heritability above " + shortest(v / (vlimit + v)) +
                       ", or a smaller genetic variance");
  }
  if (g.dominonoff && !(degree < kEffectFieldLimit))
    return with(dominancefault, "a mean of " + shortest(mu) + " and a variance of " + shortest(g.domdegvar) +
                                    " give degrees of dominance up to |mean| + 9.2 sd = " + shortest(degree) + "; " +
                                    fields);
  const double gammalargest = gamma ? theta * largest_gamma(k) : 0.0;
  const double largest = std::max(kLargestNormal, gammalargest);
  const double gammafactor = gamma ? std::max(1.0, k * (k + 1.0) * theta * theta) : 1.0;
  const double dominancefactor = 1.0 + 1.5 * (mu * mu + sigma * sigma);
  std::vector<double> bound(static_cast<std::size_t>(g.ntraits) + 1, 0.0);
  for (std::int64_t t = 1; t <= g.ntraits; ++t) {
    const double v = g.varaspec(t);
    const double effect = largest * std::sqrt(static_cast<double>(g.ntraits) * v) * (1.0 + degree);
    const std::string trait = "TraitGeneticVariance " + shortest(v) + " of trait " + std::to_string(t) +
                              (g.ntraits > 1 ? " (of " + std::to_string(g.ntraits) + " traits)" : "");
    if (!(effect < kEffectFieldLimit)) {
      const std::string what = "with " + trait + ", QTN effects reach some " + shortest(effect) + "; " + fields;
      if (gammalargest > kLargestNormal)
        return with(gammafault, "the gamma effects of shape " + shortest(k) + " and scale " + shortest(g.scaleparam) +
                                    " reach scale (shape + 12 sqrt(shape) + 40) = " + shortest(gammalargest) + " " + what);
      return with(degree > 0.0 ? dominancefault : variancefault, what);
    }
    const double h = g.herit(t);
    const double variance = v * gammafactor * (1.0 + m) * dominancefactor * std::max(1.0, (1.0 - h) / h) / 2.0;
    if (!(variance < vlimit)) {
      const std::string what =
          "with " + trait + " and TraitHeritability " + shortest(h) + ", the variances of the QTN models reach some " +
          "V G (1 + m) (1 + 1.5 (mean^2 + variance of the dominance degree)) max(1, (1 - h2) / h2) / 2 = " +
          shortest(variance) + " (G = " + shortest(gammafactor) +
          ", the gamma effects' shape (shape + 1) scale^2, at least 1; m = " + shortest(m) +
          ", the mutational proportion); the variance tables write 4 decimals in 12 columns, below " +
          shortest(vlimit);
      return with(gammafactor > 1.0 ? gammafault : dominancefactor > 1.0 ? dominancefault : variancefault, what);
    }
    bound[static_cast<std::size_t>(t)] = variance;
  }
  if (g.ngensel > 0 && g.selectionvalues == SelectionValues::EstimatedValues && g.qtnmodel >= 1) {
    const bool gammamodel = gamma && g.qtnmodel >= 3;
    const double gp = gammamodel ? k * (k + 1.0) * theta * theta : 1.0;
    for (std::int64_t t = 1; t <= g.ntraits; ++t) {
      const double v = g.varaspec(t);
      const double h = g.herit(t);
      const double best = v * gp * (1.0 + m) * dominancefactor * (1.0 - h) / h / 2.0;
      if (best >= kSmallestReadBackVariance) continue;
      const std::string what =
          "with TraitGeneticVariance " + shortest(v) + " and TraitHeritability " + shortest(h) + " of trait " +
          std::to_string(t) + ", the residual variance of QTN model " + std::to_string(g.qtnmodel) +
          ", which the selection cycles read back from the variance components, comes to at most some V G (1 + m) "
          "(1 + 1.5 (mean^2 + variance of the dominance degree)) (1 - h2) / h2 / 2 = " + shortest(best) +
          " in expectation (G = " + shortest(gp) + (gammamodel ? ", the gamma effects' shape (shape + 1) scale^2" : "") +
          "; every QTN at frequency 1/2), which the 10 decimals of that file hold as 0 (they hold " +
          shortest(kSmallestReadBackVariance) + " and more): give ";
      if (gammamodel && gp < 1.0)
        return with(gammafault, what + "a larger shape or scale, or the trait in larger numbers");
      return with(variancefault, what + "the trait in larger numbers (a larger TraitGeneticVariance)");
    }
  }
  // A negative correlation gives negative covariances, of the correlation times the geometric mean
  // of the two variances in expectation; their sign takes a column of the field.
  for (std::int64_t t = 1; t <= g.ntraits; ++t)
    for (std::int64_t u = t + 1; u <= g.ntraits; ++u) {
      const double spread = std::sqrt(bound[static_cast<std::size_t>(t)] * bound[static_cast<std::size_t>(u)]);
      const struct {
        double r;
        std::int64_t code;
        std::string_view first, key;
      } pairs[] = {
          {g.coraspec(t, u), 131, "error, Genetic Correlation Matrix has not been set correctly", "GeneticCorrelationMatrix"},
          {g.core(t, u), 132, "error, Residual Correlation Matrix has not been set correctly", "ResidualCorrelationMatrix"}};
      for (const auto& p : pairs) {
        if (!(p.r < 0.0) || -p.r * spread < kNegativeCovarianceLimit) continue;
        return DrawSettingFault{p.code, std::string(p.first),
                                "the correlation " + shortest(p.r) + " of traits " + std::to_string(t) + " and " +
                                    std::to_string(u) + " gives covariances of some " + shortest(p.r * spread) +
                                    " with the variances their settings lead to; the variance tables write 4 "
                                    "decimals in 12 columns, negative covariances above -" +
                                    shortest(kNegativeCovarianceLimit) + ": give smaller variances",
                                p.key};
      }
    }
  if (g.recombselonoff && ntotqtnrecomb > 0 && !word_is(g.recombdistrib, "normal")) {
    const DrawSettingFault recombfault = keyed(88, "ShapeAndScaleOfGammaDist");
    const double kr = g.shaperecomb, thetar = std::fabs(g.scalerecomb);
    const double largestr = thetar * largest_gamma(kr);
    // The reader holds the heritability of the trait between 0 and 1 when the trait is selected on.
    const double hr = g.heritrecomb;
    const double residualr = hr > 0.0 && hr < 1.0 ? std::max(1.0, (1.0 - hr) / hr) : 1.0;
    const double variancer = kr * (kr + 1.0) * thetar * thetar * residualr / 2.0;
    if (!(largestr < kEffectFieldLimit))
      return with(recombfault, "the recombination trait's gamma effects of shape " + shortest(kr) + " and scale " +
                                   shortest(g.scalerecomb) + " reach scale (shape + 12 sqrt(shape) + 40) = " +
                                   shortest(largestr) + "; " + fields);
    if (!(variancer < kLoneVarianceLimit))
      return with(recombfault,
                  "the recombination trait's variances reach some shape (shape + 1) scale^2 max(1, (1 - h2) / h2) / 2 = " +
                      shortest(variancer) + " (HeritabilityOfRecombination " + shortest(g.heritrecomb) +
                      "); the variance tables write 4 decimals in 12 columns, below " + shortest(kLoneVarianceLimit));
  }
  return std::nullopt;
}

}  // namespace

bool outside_the_reals(double a, double b) { return a > 0.0 && b > 0.0 && !std::isnormal(a * b); }

std::string outside_the_reals_why(double a, double b) {
  return "the covariances are square roots of products of two variances, and " + shortest(a) + " times " +
         shortest(b) + (a * b > 1.0 ? " overflows" : " underflows") +
         " the range of 64-bit reals (about 2.2e-308 to 1.8e+308); give the variances in other units.";
}

std::optional<DrawSettingFault> genetic_factor_fault(const Settings& g) {
  const std::int64_t nt = g.ntraits;
  const std::string failed =
      "Cholesky Decomposition failed: Genetic correlation matrix specified is not positive definite. Please check specfile.";
  for (std::int64_t i = 1; i <= nt; ++i)
    for (std::int64_t j = i; j <= nt; ++j)
      if (outside_the_reals(g.varaspec(i), g.varaspec(j)))
        return DrawSettingFault{11000,
                                "TraitGeneticVariance of trait " + std::to_string(i) +
                                    (i == j ? " is " + shortest(g.varaspec(i))
                                            : " and of trait " + std::to_string(j) + " are " + shortest(g.varaspec(i)) +
                                                  " and " + shortest(g.varaspec(j))) +
                                    ": " + outside_the_reals_why(g.varaspec(i), g.varaspec(j)),
                                failed, "TraitGeneticVariance"};
  // The settings hold the factor only when the genetic covariance matrix has one.
  if (!g.cholcovaspec.allocated())
    return DrawSettingFault{11000, failed, "the genetic correlations have no factor", "GeneticCorrelationMatrix"};
  return std::nullopt;
}

std::optional<DrawSettingFault> draw_setting_fault(const Settings& g, std::int64_t ntotqtnrecomb) {
  if (auto f = own_range_fault(g, ntotqtnrecomb)) return f;
  if (auto f = field_fault(g, ntotqtnrecomb)) return f;
  if (auto f = genetic_factor_fault(g)) return f;
  return residual_factor_fault(g);
}

std::optional<DrawSettingFault> field_range_fault(const Settings& g, std::int64_t ntotqtnrecomb) {
  if (own_range_fault(g, ntotqtnrecomb)) return std::nullopt;
  return field_fault(g, ntotqtnrecomb);
}

}  // namespace vx::core
