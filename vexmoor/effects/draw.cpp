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
#include "vexmoor/core/drawsettings.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/numerics.hpp"
#include "vexmoor/core/variates.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/effects/effects.hpp"

namespace vx::effects {

namespace fs = std::filesystem;

namespace {

// Stops the run on a fault of the draw's settings.
[[noreturn]] void stop_on(const core::DrawSettingFault& f) {
  if (f.text.empty()) stop_code(f.code, {f.first});
  stop_code(f.code, {f.first, f.text});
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
  if (const auto f = core::draw_setting_fault(g, layout.ntotqtnrecomb)) stop_on(*f);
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
    if (const auto f = core::genetic_factor_fault(g)) stop_on(*f);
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
        if (core::outside_the_reals(pop.vare(p, i), pop.vare(p, j))) {
          const auto named = [&](std::int64_t t) {
            std::string s = "trait " + std::to_string(t) + " is " + fmt::shortest(pop.vare(p, t));
            if (g.herit.allocated()) s += " (from TraitHeritability " + fmt::shortest(g.herit(t)) + ")";
            return s;
          };
          stop_code(11000, {"Residual variance of QTN model " + std::to_string(p) + ", " + named(i) +
                                (i == j ? "" : ", and of " + named(j)) + ": " + core::outside_the_reals_why(pop.vare(p, i), pop.vare(p, j)),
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
