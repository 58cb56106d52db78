// The QTN of the run and their base frequencies, the covariance factors of the traits, and the draw
// of additive, dominance and recombination-trait effects.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/numerics.hpp"
#include "vexmoor/core/variates.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/effects/effects.hpp"

namespace vx::effects {

namespace fs = std::filesystem;

namespace {

// The variances of a trait must lie below this: see check_effect_settings.
constexpr double kVarianceFieldLimit = 1e7;

// The gamma deviate for shapes below 1 refuses shapes below the relative precision of a double.
constexpr double kSmallestShape = 2.220446049250313e-16;

// The gamma deviate refuses these shapes; a run that would draw with one stops before any draw,
// naming the key that gives it.
void check_gamma_shape(double shape, std::string_view key) {
  const std::string given = std::string(key) + " gives the gamma shape " + fmt::shortest(shape) +
                            "; the gamma draws take a shape above 0 other than 1";
  if (!(shape > 0.0)) stop_code(120001, {"SHAPE PARAMETER VALUE MUST BE POSITIVE", given});
  if (shape == 1.0) stop_code(120001, {"IMPERMISSIBLE SHAPE PARAMETER VALUE", given});
  if (shape < kSmallestShape)
    stop_code(120003, {"SHAPE PARAMETER VALUE TOO SMALL", given + " and not below " + fmt::shortest(kSmallestShape)});
}

// One trait's value of a per-trait setting that fails its range, named in the stop.
[[noreturn]] void stop_trait(std::int64_t code, std::string_view message, std::string_view what, std::int64_t t,
                             double value) {
  const std::string detail = std::string(what) + " of trait " + std::to_string(t) + " is " + fmt::shortest(value);
  stop_code(code, {message, detail});
}

// A covariance is the square root of the product of two variances. Variances whose product
// leaves the normal range of 64-bit reals (about 2.2e-308 to 1.8e308), each of a trait past about
// 1.3e154 or under 1.5e-154, give an infinite, zero or imprecise covariance, and the factor then
// fails although the correlations are valid: the variances are named instead.
bool out_of_range(double a, double b) { return a > 0.0 && b > 0.0 && !std::isnormal(a * b); }
std::string out_of_range_why(double a, double b) {
  return "the covariances are square roots of products of two variances, and " + fmt::shortest(a) + " times " +
         fmt::shortest(b) + (a * b > 1.0 ? " overflows" : " underflows") +
         " the range of 64-bit reals (about 2.2e-308 to 1.8e+308); give the variances in other units.";
}

// The factor of the genetic covariances that correlates the traits' effects, which the settings
// hold only when the covariance matrix has one.
void check_genetic_factor(const core::Settings& g) {
  const std::int64_t nt = g.ntraits;
  for (std::int64_t i = 1; i <= nt; ++i)
    for (std::int64_t j = i; j <= nt; ++j)
      if (out_of_range(g.varaspec(i), g.varaspec(j)))
        stop_code(11000, {"TraitGeneticVariance of trait " + std::to_string(i) +
                              (i == j ? " is " + fmt::shortest(g.varaspec(i))
                                      : " and of trait " + std::to_string(j) + " are " + fmt::shortest(g.varaspec(i)) +
                                            " and " + fmt::shortest(g.varaspec(j))) +
                              ": " + out_of_range_why(g.varaspec(i), g.varaspec(j)),
                          "Cholesky Decomposition failed: Genetic correlation matrix specified is not positive "
                          "definite. Please check specfile."});
  if (!g.cholcovaspec.allocated())
    stop_code(11000, {"Cholesky Decomposition failed: Genetic correlation matrix specified is not positive "
                      "definite. Please check specfile.",
                      "GeneticCorrelationMatrix in VexmoorSpec.txt: the correlations have no factor"});
}

// The residual covariances are the residual correlations scaled by positive variances: they have a
// factor exactly when the correlation matrix has one.
void check_residual_correlations(const core::Settings& g) {
  const std::int64_t nt = g.ntraits;
  if (!g.core.allocated()) return;
  Array2<double> work(1, nt, 1, nt);
  for (std::int64_t i = 1; i <= nt; ++i)
    for (std::int64_t j = 1; j <= nt; ++j) work(i, j) = g.core(i, j);
  if (!core::lower_factor(work))
    stop_code(11000, {"Cholesky Decomposition failed: Residual correlation matrix specified is not positive "
                      "definite. Please check specfile.",
                      "ResidualCorrelationMatrix in VexmoorSpec.txt: the correlations have no factor"});
}

}  // namespace

fs::path residual_factor_file(std::int64_t p) {
  return core::files::datafile("TraitVarianceComponentsResidualCholQtnModel" + std::to_string(p) + ".txt");
}

void check_dominance_drawn(const core::Settings& g, const fs::path& root, std::string_view whose,
                         std::string_view advice) {
  const fs::path table = root / kUnrestrictedDominance;
  std::error_code ec;
  const bool drawn = fs::exists(table, ec);
  if (drawn != g.dominonoff)
    fail(std::string("includedominanceeffectsonoff is ") + (g.dominonoff ? "On" : "Off") + ", but " + std::string(whose) +
         " drew its QTN effects " + (drawn ? "with" : "without") + " dominance (" + table.string() +
         (drawn ? " exists" : " does not exist") + "); " + std::string(advice));
}

void check_effect_settings(const core::Settings& g, const core::GenomeLayout& layout) {
  for (std::int64_t t = 1; t <= g.ntraits; ++t) {
    // Effects are scaled by the genetic standard deviation, and a trait without genetic variance
    // leaves nothing for the heritability to act on.
    const double v = g.varaspec(t);
    if (!(std::isfinite(v) && v > 0.0))
      stop_trait(124, "TraitGeneticVariance not set properly", "the genetic variance", t, v);
    // The residual variance is the genetic variance times (1 - h2) / h2.
    const double h = g.herit(t);
    if (!(h > 0.0 && h < 1.0)) stop_trait(123, "TraitHeritability not set properly", "the heritability", t, h);
    // The variance tables and the screen give each variance 12 columns with 4 decimals, so below
    // 10^7; the larger of the genetic and the residual variance (genetic times (1 - h2) / h2) must
    // fit there, which also keeps every effect and value within the 20 columns of its table.
    const double residual = v * (1.0 - h) / h;
    const std::string limit = "; the variance tables hold variances below " + fmt::shortest(kVarianceFieldLimit);
    if (!(v < kVarianceFieldLimit))
      stop_code(124, {"TraitGeneticVariance not set properly",
                      "the genetic variance of trait " + std::to_string(t) + " is " + fmt::shortest(v) + limit +
                          ": give a smaller one (a trait in larger units)"});
    if (!(residual < kVarianceFieldLimit))
      stop_code(123, {"TraitHeritability not set properly",
                      "the heritability of trait " + std::to_string(t) + " is " + fmt::shortest(h) +
                          ", which with TraitGeneticVariance " + fmt::shortest(v) + " gives a residual variance of " +
                          fmt::shortest(residual) + limit + ": give a heritability above " +
                          fmt::shortest(v / (kVarianceFieldLimit + v)) + ", or a smaller genetic variance"});
  }
  if (g.dominonoff && !(std::isfinite(g.domdegvar) && g.domdegvar >= 0.0 && std::isfinite(g.domdegmean)))
    stop_code(78, {"DominanceDegreeMeanAndVariance not set properly",
                   "the variance of the dominance degree must be a number of 0 or more"});
  if (g.ndenovomutperchr > 0 && !(std::isfinite(g.varamutprop) && g.varamutprop >= 0.0))
    stop_code(74, {"mutationalvarianceproportion not set properly"});
  if (g.nqtngamma > 0) {
    check_gamma_shape(g.shapeparam, "shapeandscaleofgammadistformodel3and4");
    if (!std::isfinite(g.scaleparam)) stop_code(76, {"shapeandscaleofgammadistformodel3and4 not set properly"});
  }
  if (g.recombselonoff && layout.ntotqtnrecomb > 0 && !core::word_is(g.recombdistrib, "normal")) {
    check_gamma_shape(g.shaperecomb, "ShapeAndScaleOfGammaDist");
    if (!std::isfinite(g.scalerecomb)) stop_code(88, {"ShapeAndScaleOfGammaDist not set properly"});
  }
  check_genetic_factor(g);
  check_residual_correlations(g);
  check_value_ranges(g, layout);
}

namespace {

// The largest deviates the draws give. A normal deviate of the polar method is v sqrt(-2 ln(r) / r)
// with |v| <= sqrt(r); the uniforms come in steps of 2^-31, so v = 2u - 1 in steps of 2^-30, r is at
// least 2^-60 and the deviate within sqrt(120 ln 2) = 9.12 of 0. A gamma deviate of shape k (scale
// 1) has no such bound, but its tail is that of a sub-gamma variable of variance k: it exceeds
// k + sqrt(2 k x) + x with a probability below e^-x, so k + 12 sqrt(k) + 40 (x = 36) with one below
// 1e-15, which no run of the some 10^10 draws the ceilings allow comes near.
constexpr double kLargestNormal = 9.2;
double largest_gamma(double k) { return k + 12.0 * std::sqrt(k) + 40.0; }

// The effects are written with 10 decimals in 20 columns, so below 10^7 with the blank before them.
constexpr double kEffectFieldLimit = 1e7;

std::string shortest(double v) { return fmt::shortest(v); }

}  // namespace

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
// Variances (12 columns, 4 decimals: below 1e7). A QTN at frequency p adds 2pq alpha^2 of additive
// and (2pq d)^2 of dominance variance, with 2pq <= 1/2. Over the QTN the squared normal effects
// sum to V_t in expectation, the squared gamma effects to k (k + 1) theta^2 V_t (the second moment
// of the gamma), the de-novo mutations add the mutational proportion m of that; with dominance,
// E[alpha^2] <= E[a^2] (1 + mu^2 + sigma^2) and E[d^2] = E[a^2] (mu^2 + sigma^2). So the expected
// genetic variance of a QTN model is at most
//   V_t G (1 + m) (1 + 1.5 (mu^2 + sigma^2)) / 2,     G = max(1, k (k + 1) theta^2),
// (every QTN at frequency 1/2), and the residual variance the genetic one times (1 - h2) / h2;
// that bound times max(1, (1 - h2) / h2) must stay below 1e7. A sum over few gamma QTN, whose
// squares have a long tail, can come out well above its expectation: the writer then refuses the
// value, naming it, rather than let it run into its neighbour. The recombination trait's gamma
// effects are written likewise, and its variance is k (k + 1) theta^2 / 2 at most in expectation.
void check_value_ranges(const core::Settings& g, const core::GenomeLayout& layout) {
  const bool gamma = g.nqtngamma > 0;
  const double k = g.shapeparam, theta = std::fabs(g.scaleparam);
  const double mu = g.dominonoff ? g.domdegmean : 0.0;
  const double sigma = g.dominonoff ? std::sqrt(g.domdegvar) : 0.0;
  const double degree = std::fabs(mu) + kLargestNormal * sigma;
  const double m = g.ndenovomutperchr > 0 ? g.varamutprop : 0.0;
  const std::string fields = "the QTN tables write effects with 10 decimals in 20 columns, below " +
                             shortest(kEffectFieldLimit);
  if (g.dominonoff && !(degree < kEffectFieldLimit))
    stop_code(78, {"DominanceDegreeMeanAndVariance not set properly",
                   "a mean of " + shortest(mu) + " and a variance of " + shortest(g.domdegvar) +
                       " give degrees of dominance up to |mean| + 9.2 sd = " + shortest(degree) + "; " + fields});
  const double gammalargest = gamma ? theta * largest_gamma(k) : 0.0;
  const double largest = std::max(kLargestNormal, gammalargest);
  const double gammafactor = gamma ? std::max(1.0, k * (k + 1.0) * theta * theta) : 1.0;
  const double dominancefactor = 1.0 + 1.5 * (mu * mu + sigma * sigma);
  for (std::int64_t t = 1; t <= g.ntraits; ++t) {
    const double v = g.varaspec(t);
    const double effect = largest * std::sqrt(static_cast<double>(g.ntraits) * v) * (1.0 + degree);
    const std::string trait = "TraitGeneticVariance " + shortest(v) + " of trait " + std::to_string(t) +
                              (g.ntraits > 1 ? " (of " + std::to_string(g.ntraits) + " traits)" : "");
    if (!(effect < kEffectFieldLimit)) {
      const std::string what = "with " + trait + ", QTN effects reach some " + shortest(effect) + "; " + fields;
      if (gammalargest > kLargestNormal)
        stop_code(76, {"shapeandscaleofgammadistformodel3and4 not set properly",
                       "the gamma effects of shape " + shortest(k) + " and scale " + shortest(g.scaleparam) +
                           " reach scale (shape + 12 sqrt(shape) + 40) = " + shortest(gammalargest) + " " + what});
      if (degree > 0.0) stop_code(78, {"DominanceDegreeMeanAndVariance not set properly", what});
      stop_code(124, {"TraitGeneticVariance not set properly", what});
    }
    const double h = g.herit(t);
    const double variance = v * gammafactor * (1.0 + m) * dominancefactor * std::max(1.0, (1.0 - h) / h) / 2.0;
    if (!(variance < kVarianceFieldLimit)) {
      const std::string what =
          "with " + trait + " and TraitHeritability " + shortest(h) + ", the variances of the QTN models reach some " +
          "V G (1 + m) (1 + 1.5 (mean^2 + variance of the dominance degree)) max(1, (1 - h2) / h2) / 2 = " + shortest(variance) +
          " (G = " + shortest(gammafactor) + ", the gamma effects' shape (shape + 1) scale^2, at least 1; m = " + shortest(m) +
          ", the mutational proportion); the variance tables write 4 decimals in 12 columns, below " +
          shortest(kVarianceFieldLimit);
      if (gammafactor > 1.0) stop_code(76, {"shapeandscaleofgammadistformodel3and4 not set properly", what});
      if (dominancefactor > 1.0) stop_code(78, {"DominanceDegreeMeanAndVariance not set properly", what});
      stop_code(124, {"TraitGeneticVariance not set properly", what});
    }
  }
  if (g.recombselonoff && layout.ntotqtnrecomb > 0 && !core::word_is(g.recombdistrib, "normal")) {
    const double kr = g.shaperecomb, thetar = std::fabs(g.scalerecomb);
    const double largestr = thetar * largest_gamma(kr);
    // The reader holds the heritability of the trait between 0 and 1 when the trait is selected on.
    const double hr = g.heritrecomb;
    const double residualr = hr > 0.0 && hr < 1.0 ? std::max(1.0, (1.0 - hr) / hr) : 1.0;
    const double variancer = kr * (kr + 1.0) * thetar * thetar * residualr / 2.0;
    if (!(largestr < kEffectFieldLimit))
      stop_code(88, {"ShapeAndScaleOfGammaDist not set properly",
                     "the recombination trait's gamma effects of shape " + shortest(kr) + " and scale " +
                         shortest(g.scalerecomb) + " reach scale (shape + 12 sqrt(shape) + 40) = " + shortest(largestr) +
                         "; " + fields});
    if (!(variancer < kVarianceFieldLimit))
      stop_code(88, {"ShapeAndScaleOfGammaDist not set properly",
                     "the recombination trait's variances reach some shape (shape + 1) scale^2 max(1, (1 - h2) / h2) / 2 = " +
                         shortest(variancer) + " (HeritabilityOfRecombination " + shortest(g.heritrecomb) +
                         "); the variance tables write 4 decimals in 12 columns, below " +
                         shortest(kVarianceFieldLimit)});
  }
}

void read_qtn_information(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e,
                        core::Ran1& rng) {
  std::int64_t q = 0;
  std::int64_t r = 0;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    const fs::path dir = core::files::chromosome_folder(c);
    const std::int64_t n = layout.nqtnonthischrom(c);
    // A chromosome without QTN needs none of its QTN files.
    if (n > 0) {
      struct Readers {
        LineReader information;
        LineReader frequency;
      };
      const auto open = [&](chips::SiteSet set) {
        const auto files = chips::set_files(set, 0, 1);
        return Readers{LineReader(dir / files.information), LineReader(dir / files.frequency)};
      };
      core::PerSet<Readers> in{{open(chips::SiteSet::Unrestricted), open(chips::SiteSet::Restricted)}};
      for (std::int64_t k = 1; k <= n; ++k) {
        ++q;
        if (q > layout.ntotqtn)
          fail(dir.string() + ": more QTN than the run's total of " + std::to_string(layout.ntotqtn));
        for (const core::QtnSet set : core::kQtnSets) {
          core::QtnSites& sites = e.sites[set];
          LineReader& info = in[set].information;
          info.next_record("the record of QTN " + std::to_string(k));
          Fields fi(info);
          fi.i64("QTN index");
          sites.id(q) = fi.i64("site index");
          sites.maf(q) = fi.f64("minor-allele frequency");
          sites.pos(q) = fi.f64("position");
          sites.mutind(q) = fi.i64("de-novo mutation flag");
          sites.mutindiv(q) = fi.i64("carrier founder");
          LineReader& freq = in[set].frequency;
          freq.next_record("the record of QTN " + std::to_string(k));
          Fields ff(freq);
          ff.i64("QTN index");
          ff.i64("site index");
          sites.freq(q) = ff.f64("allele frequency");
        }
      }
    }
    const std::int64_t nr = g.recombselonoff ? layout.nqtnrecombonthischrom(c) : 0;
    if (nr > 0) {
      const auto recomb = chips::set_files(chips::SiteSet::Recombination, 0, 1);
      LineReader info(dir / recomb.information);
      LineReader freq(dir / recomb.frequency);
      for (std::int64_t k = 1; k <= nr; ++k) {
        ++r;
        if (r > layout.ntotqtnrecomb)
          fail(dir.string() + ": more recombination-trait QTN than the run's total of " +
               std::to_string(layout.ntotqtnrecomb));
        info.next_record("the record of QTN " + std::to_string(k));
        Fields fi(info);
        fi.i64("QTN index");
        e.allqtnidrecomb(r) = fi.i64("site index");
        e.allqtnmafrecomb(r) = fi.f64("minor-allele frequency");
        e.allqtnposrecomb(r) = fi.f64("position");
        // The frequency record's site index is the one kept.
        freq.next_record("the record of QTN " + std::to_string(k));
        Fields ff(freq);
        ff.i64("QTN index");
        e.allqtnidrecomb(r) = ff.i64("site index");
        e.allqtnfreqrecomb(r) = ff.f64("allele frequency");
      }
    }
  }
  if (q != layout.ntotqtn)
    fail("the chromosome folders hold " + std::to_string(q) + " QTN, but the run's total is " +
         std::to_string(layout.ntotqtn));
  if (g.recombselonoff && r != layout.ntotqtnrecomb)
    fail("the chromosome folders hold " + std::to_string(r) + " recombination-trait QTN, but the run's total is " +
         std::to_string(layout.ntotqtnrecomb));

  // The gamma subset: the first ntotqtngamma numbers of a random permutation. The permutation is
  // drawn whatever the size of the subset, so later draws do not depend on it.
  std::vector<std::int64_t> order(static_cast<std::size_t>(layout.ntotqtn));
  rng.randomorder(order);
  for (std::int64_t k = 1; k <= layout.ntotqtn; ++k) e.qtngamma(k) = 0;
  for (std::int64_t j = 1; j <= layout.ntotqtngamma && j <= layout.ntotqtn; ++j)
    e.qtngamma(order[static_cast<std::size_t>(j - 1)]) = 1;
}

void work_out_cov_variances(const core::Settings& g, core::Population& pop, std::string_view variancetype) {
  const std::int64_t nt = g.ntraits;

  if (core::parse_string_windows(variancetype) == "additive") {
    check_genetic_factor(g);
    return;
  }

  if (!pop.cove.allocated()) pop.cove.assign(1, 4, 1, nt, 1, nt);
  if (!pop.cholcove.allocated()) pop.cholcove.assign(1, 4, 1, nt, 1, nt);
  Array2<double> work(1, nt, 1, nt);
  for (std::int64_t p = 1; p <= g.nqtnmodels; ++p) {
    // A residual variance that is zero, negative or not a number cannot be factorised; say which
    // one it is rather than blame the correlation matrix alone.
    for (std::int64_t t = 1; t <= nt; ++t) {
      const double v = pop.vare(p, t);
      if (!(std::isfinite(v) && v > 0.0))
        stop_code(11000, {"Residual variance of QTN model " + std::to_string(p) + ", trait " + std::to_string(t) +
                              " is " + fmt::shortest(v) + ": it must be a positive number.",
                          "Cholesky Decomposition failed: Residual correlation matrix specified is not positive "
                          "definite. Please check specfile."});
    }
    // The residual variances follow from the heritabilities: a heritability near 0 makes one large
    // (the genetic variance times (1 - h) / h), one near 1 small.
    for (std::int64_t i = 1; i <= nt; ++i)
      for (std::int64_t j = i; j <= nt; ++j)
        if (out_of_range(pop.vare(p, i), pop.vare(p, j))) {
          const auto named = [&](std::int64_t t) {
            std::string s = "trait " + std::to_string(t) + " is " + fmt::shortest(pop.vare(p, t));
            if (g.herit.allocated()) s += " (from TraitHeritability " + fmt::shortest(g.herit(t)) + ")";
            return s;
          };
          stop_code(11000, {"Residual variance of QTN model " + std::to_string(p) + ", " + named(i) +
                                (i == j ? "" : ", and of " + named(j)) + ": " + out_of_range_why(pop.vare(p, i), pop.vare(p, j)),
                            "Cholesky Decomposition failed: Residual correlation matrix specified is not positive "
                            "definite. Please check specfile."});
        }
    for (std::int64_t i = 1; i <= nt; ++i)
      for (std::int64_t j = 1; j <= nt; ++j) {
        pop.cove(p, i, j) = g.core(i, j) * std::sqrt(pop.vare(p, i) * pop.vare(p, j));
        pop.cholcove(p, i, j) = pop.cove(p, i, j);
        work(i, j) = pop.cove(p, i, j);
      }
    const bool ok = core::lower_factor(work);
    for (std::int64_t i = 1; i <= nt; ++i)
      for (std::int64_t j = 1; j <= nt; ++j) pop.cholcove(p, i, j) = work(i, j);
    if (!ok)
      stop_code(11000, {"Cholesky Decomposition failed: Residual correlation matrix specified is not positive "
                        "definite. Please check specfile."});
    // Row i holds L(i, 1..i) as shortest round-trip decimals, so every later generation draws its
    // environmental values from exactly this factor.
    TextOut out(residual_factor_file(p), TextOut::Mode::Atomic);
    for (std::int64_t i = 1; i <= nt; ++i) {
      out.ld();
      for (std::int64_t k = 1; k <= i; ++k) out.ldr(pop.cholcove(p, i, k));
      out.nl();
    }
    out.close();
  }
}

void simul_additive_effects(const core::Settings& g, const core::GenomeLayout& layout, core::Ran1& rng,
                          core::QtnModel& e, core::QtnSet set) {
  const Array1<std::int64_t>& allqtnmutind = e.sites[set].mutind;
  Array2<double>& addeffnormal = e.addeff[core::model_of(set, false)];
  Array2<double>& addeffgamma = e.addeff[core::model_of(set, true)];
  const auto& qtngamma = e.qtngamma;
  const std::int64_t nt = g.ntraits;
  // De-novo mutation QTN share the proportion varamutprop of the genetic variance; every other QTN
  // an equal part of the whole. The single-precision forms of the scales are part of the values.
  const std::int64_t nmutsites = g.nchrom * g.ndenovomutperchr;
  const double smut = nmutsites > 0
                          ? std::sqrt(g.varamutprop / static_cast<double>(static_cast<float>(nmutsites)))
                          : 0.0;
  const double snormal =
      layout.ntotqtn > 0 ? static_cast<double>(std::sqrt(1.0f / static_cast<float>(layout.ntotqtn))) : 0.0;
  const double sgamma =
      layout.ntotqtngamma > 0 ? static_cast<double>(std::sqrt(1.0f / static_cast<float>(layout.ntotqtngamma)))
                              : 0.0;

  for (std::int64_t q = 1; q <= layout.ntotqtn; ++q)
    for (std::int64_t j = 1; j <= nt; ++j) {
      addeffnormal(q, j) = 0.0;
      addeffgamma(q, j) = 0.0;
    }
  std::vector<double> rangauss(static_cast<std::size_t>(nt) + 1, 0.0);
  std::vector<double> rangamma(static_cast<std::size_t>(nt) + 1, 0.0);
  for (std::int64_t q = 1; q <= layout.ntotqtn; ++q) {
    const bool mutation = allqtnmutind(q) != 0;
    for (std::int64_t j = 1; j <= nt; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      rangauss[uj] = rng.gasdev() * (mutation ? smut : snormal);
      // Every QTN draws its gamma deviate and its sign deviate, inside the gamma subset or not.
      if (g.nqtngamma > 0)
        rangamma[uj] = core::random_gamma(rng, g.shapeparam, g.scaleparam, true) * (mutation ? smut : sgamma);
      if (rng.gasdev() < 0.0) rangamma[uj] = -rangamma[uj];
      double sumgauss = 0.0;
      double sumgamma = 0.0;
      for (std::int64_t h = 1; h <= j; ++h) {
        sumgauss += g.cholcovaspec(j, h) * rangauss[static_cast<std::size_t>(h)];
        sumgamma += g.cholcovaspec(j, h) * rangamma[static_cast<std::size_t>(h)];
      }
      addeffnormal(q, j) = sumgauss;
      if (qtngamma(q) == 1) addeffgamma(q, j) = sumgamma;
    }
  }
}

void simul_effects_for_recombination(const core::Settings& g, std::int64_t ntotqtnrecomb, core::Ran1& rng,
                                  Array1<double>& addeffrecomb) {
  const bool normal = core::word_is(g.recombdistrib, "normal");
  for (std::int64_t q = 1; q <= ntotqtnrecomb; ++q) addeffrecomb(q) = 0.0;
  const double r = static_cast<double>(std::sqrt(static_cast<float>(ntotqtnrecomb)));
  for (std::int64_t q = 1; q <= ntotqtnrecomb; ++q) {
    if (normal) {
      addeffrecomb(q) = rng.gasdev() / r;
    } else {
      addeffrecomb(q) = core::random_gamma(rng, g.shaperecomb, g.scalerecomb, true) / r;
      if (rng.gasdev() < 0.0) addeffrecomb(q) = -addeffrecomb(q);
    }
  }
}

void simul_dominance_effects(const core::Settings& g, std::int64_t ntotqtn, core::Ran1& rng, core::QtnModel& e,
                           core::QtnSet set) {
  const std::int64_t normal = core::model_of(set, false);
  const std::int64_t gamma = core::model_of(set, true);
  const double sd = std::sqrt(g.domdegvar);
  for (const std::int64_t m : {normal, gamma})
    for (std::int64_t q = 1; q <= ntotqtn; ++q)
      for (std::int64_t j = 1; j <= g.ntraits; ++j) {
        e.domdeg[m](q, j) = 0.0;
        e.domeff[m](q, j) = 0.0;
      }
  // Degrees are independent across QTN, traits and models; the dominance effect takes the sign of
  // the degree and the size of the additive effect. The gamma model draws after the normal one of
  // each QTN and trait.
  for (std::int64_t q = 1; q <= ntotqtn; ++q)
    for (std::int64_t j = 1; j <= g.ntraits; ++j)
      for (const std::int64_t m : {normal, gamma}) {
        if (m == gamma && g.nqtngamma <= 0) continue;
        e.domdeg[m](q, j) = rng.gasdev() * sd + g.domdegmean;
        e.domeff[m](q, j) = e.domdeg[m](q, j) * std::abs(e.addeff[m](q, j));
      }
}

void compute_average_allele_subst_effects(const core::Settings& g, std::int64_t ntotqtn, core::QtnModel& e,
                                      core::QtnSet set) {
  const Array1<double>& qtnfreq = e.sites[set].freq;
  const std::int64_t normal = core::model_of(set, false);
  const std::int64_t gamma = core::model_of(set, true);
  for (const std::int64_t m : {normal, gamma})
    for (std::int64_t q = 1; q <= ntotqtn; ++q)
      for (std::int64_t j = 1; j <= g.ntraits; ++j) e.alpha[m](q, j) = 0.0;
  // alpha = a + d (q - p), p being the base frequency of the allele coded 1.
  for (std::int64_t q = 1; q <= ntotqtn; ++q) {
    const double p = qtnfreq(q);
    const double factor = (1.0 - p) - p;
    for (std::int64_t j = 1; j <= g.ntraits; ++j)
      for (const std::int64_t m : {normal, gamma}) {
        if (m == gamma && g.nqtngamma <= 0) continue;
        e.alpha[m](q, j) = e.addeff[m](q, j) + e.domeff[m](q, j) * factor;
      }
  }
}

}  // namespace vx::effects
