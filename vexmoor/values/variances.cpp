// Genic and genetic variances of a generation, the base-generation variance components that fix
// the residual variances, and their report.
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/drawsettings.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/numerics.hpp"
#include "vexmoor/core/valuesettings.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/values/models.hpp"
#include "vexmoor/values/tables.hpp"
#include "vexmoor/values/values.hpp"

namespace vx::values {

using core::SelectionValues;

namespace fs = std::filesystem;

namespace {

// The variance tables have always been named from "." ("./SimulatedData/...").
const fs::path kVarianceTable = core::files::datafile("TotalGenicAndGeneticVariancesPerGeneration.txt", ".");
// Written by print_out_var_components and read back by read_vare, which finds its values by line
// position. A change to the layout in one must be made in the other.
const fs::path kTraitFile = core::files::datafile("TraitVarianceComponents.txt", ".");
const fs::path kCovarianceFile = core::files::datafile("TraitVarianceComponentsCovariance.txt", ".");
// read_vare takes the residual variance from the second line of this file, after a label of 30
// columns.
const fs::path kRecombFile = core::files::datafile("RecombinationVarianceComponents.txt", ".");

fs::path frequency_file(std::int64_t chrom, chips::SiteSet set, std::int64_t gen) {
  return core::files::chromosome_file(chrom, chips::set_files(set, 0, gen).frequency);
}

// Stops a variance over fewer than two individuals with a message of its own.
void need_two(std::int64_t n, std::string_view what, std::int64_t gen) {
  // Both kinds of variance divide by n - 1, which is 0 for a single individual.
  if (n < 2)
    stop_code(110003, {"ERROR: the " + std::string(what) + " of generation " + std::to_string(gen) +
                           " need at least two individuals; it has " + std::to_string(n)});
}

// Sample variance (divisor n - 1) of values(first..first+n-1, m, t).
double sample_variance(const Array3<double>& values, std::int64_t first, std::int64_t n, std::int64_t m,
                      std::int64_t t) {
  // The span covers n neighbouring elements starting at the first individual, so it relies on the
  // individual being the index that runs contiguously in memory.
  return core::moment(std::span<const double>(&values(first, m, t), static_cast<std::size_t>(n)), n).var;
}

// Sample covariances (divisor n - 1) between the columns t, u = 1..nt of value(i, t) over the
// individuals first..last: the column means, then the sums of products of the deviations from
// them, each summed in the order of the individuals.
template <class Value>
Array2<double> sample_covariances(std::int64_t first, std::int64_t last, std::int64_t nt, Value value) {
  // Kept as a double for the two divisions below. The caller must pass at least two individuals,
  // or the last one divides by 0.
  const double count = static_cast<double>(last - first + 1);
  Array1<double> mean(1, nt, 0.0);
  for (std::int64_t i = first; i <= last; ++i)
    for (std::int64_t t = 1; t <= nt; ++t) mean(t) += value(i, t);
  for (std::int64_t t = 1; t <= nt; ++t) mean(t) /= count;
  Array2<double> cov(1, nt, 1, nt, 0.0);
  // The whole matrix is filled, not one triangle. cov(t, u) and cov(u, t) sum the same products in
  // the same order, so the result is exactly symmetric.
  for (std::int64_t i = first; i <= last; ++i)
    for (std::int64_t t = 1; t <= nt; ++t)
      for (std::int64_t u = 1; u <= nt; ++u) cov(t, u) += (value(i, t) - mean(t)) * (value(i, u) - mean(u));
  // For one trait with the values 1, 2 and 3 the mean is 2, the squared deviations sum to 2, and
  // the variance is 2 / (3 - 1) = 1.
  for (std::int64_t t = 1; t <= nt; ++t)
    for (std::int64_t u = 1; u <= nt; ++u) cov(t, u) /= (count - 1.0);
  return cov;
}

}  // namespace

// The genic variances are summed locus by locus from allele frequencies and effects, as if the
// loci were independent. The genetic variances are sample variances of pop.tbv and pop.tdv, so
// compute_tbv and, with dominance on, compute_tdv must have run for the range first.
void compute_total_genic_variances(const core::Settings& g, const core::GenomeLayout& layout,
                                const core::Population& pop, core::QtnModel& e, std::int64_t currentgen,
                                std::int64_t startindiv, std::int64_t endindiv) {
  const std::int64_t nq = layout.ntotqtn;
  const std::int64_t nm = g.nqtnmodels;
  const std::int64_t nt = g.ntraits;
  const std::int64_t nind = endindiv - startindiv + 1;
  // Everything starts at 0 because some entries are never set below, such as the dominance
  // variances with dominance off, and the table prints them all the same.
  e.varagenicloc.assign(1, nq, 1, nm, 1, nt, 0.0);
  e.vardgenicloc.assign(1, nq, 1, nm, 1, nt, 0.0);
  e.varagenic.assign(1, nm, 1, nt, 0.0);
  e.vardgenic.assign(1, nm, 1, nt, 0.0);
  e.varagenetic.assign(1, nm, 1, nt, 0.0);
  e.vardgenetic.assign(1, nm, 1, nt, 0.0);

  // The table is checked before its inputs are read, and written only once every row is known.
  TableContinuation table(kVarianceTable, currentgen > 1 ? 1 + (currentgen - 1) * nm : 0);

  // Effects of the base; frequencies of this generation.
  effects::read_substitution_effects(g, nq, e);
  if (g.dominonoff) effects::read_dominance_effects(g, nq, e);
  for (auto& s : e.sites) s.freq.assign(1, nq, 0.0);
  // Numbers the QTN across the whole genome while k restarts on each chromosome: if chromosome 1
  // has 5 QTN, the first of chromosome 2 is q = 6. The counts per chromosome must add up to
  // ntotqtn, or q would leave the range of the frequency arrays.
  std::int64_t q = 0;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    const std::int64_t nqc = layout.nqtnonthischrom(c);
    core::PerSet<std::optional<LineReader>> in;
    in[core::kUnres].emplace(frequency_file(c, chips::SiteSet::Unrestricted, currentgen));
    in[core::kRestr].emplace(frequency_file(c, chips::SiteSet::Restricted, currentgen));
    for (std::int64_t k = 1; k <= nqc; ++k) {
      ++q;
      // The files of the two QTN sets are read in step, one line of each per QTN, so both
      // frequencies land at the same q.
      for (const core::QtnSet set : core::kQtnSets) {
        LineReader& file = *in[set];
        // At this point k - 1 lines have been read, which is the number of QTN the file really
        // holds.
        if (!file.next())
          file.fail("holds " + std::to_string(k - 1) + " QTN; the chromosome has " + std::to_string(nqc));
        Fields f(file);
        // The first two fields are read only to reach the third. Their values are not compared
        // with k, so the order of the lines decides which QTN a frequency belongs to.
        f.i64("QTN number on the chromosome");
        f.i64("site of the QTN");
        e.sites[set].freq(q) = f.f64("allele frequency");
      }
    }
  }

  // Per locus, 2pq a^2 and (2pq d)^2 with the frequencies of the model's QTN set; the models
  // without effects keep 0.
  for (std::int64_t m = 1; m <= models_with_effects(g); ++m) {
    const Array1<double>& freq = e.sites_of(m).freq;
    const Array2<double>& alpha = e.alpha[m];
    const Array2<double>& dom = e.domeff[m];
    for (std::int64_t k = 1; k <= nq; ++k) {
      // This is 2pq. With a frequency of 0.25 it is 2 * 0.25 * 0.75 = 0.375, so an alpha of 2
      // gives 0.375 * 4 = 1.5 and a dominance effect of 2 gives (0.375 * 2) squared = 0.5625. A
      // fixed QTN, at frequency 0 or 1, adds nothing.
      const double h = (2.0 * freq(k)) * (1.0 - freq(k));
      for (std::int64_t t = 1; t <= nt; ++t) {
        e.varagenicloc(k, m, t) = h * (alpha(k, t) * alpha(k, t));
        if (g.dominonoff) {
          const double x = h * dom(k, t);
          e.vardgenicloc(k, m, t) = x * x;
        }
      }
    }
  }

  // Checked before the table is opened for writing, so a generation that is too small adds no rows
  // to it.
  need_two(nind, "genetic variances", currentgen);
  // Sum over the loci in their order.
  const auto genic = [nq](const Array3<double>& perlocus, std::int64_t m, std::int64_t t) {
    double sum = 0.0;
    for (std::int64_t k = 1; k <= nq; ++k) sum += perlocus(k, m, t);
    return sum;
  };
  for (std::int64_t m = 1; m <= nm; ++m)
    for (std::int64_t t = 1; t <= nt; ++t) {
      e.varagenic(m, t) = genic(e.varagenicloc, m, t);
      e.varagenetic(m, t) = sample_variance(pop.tbv, startindiv, nind, m, t);
      if (g.dominonoff) {
        e.vardgenetic(m, t) = sample_variance(pop.tdv, startindiv, nind, m, t);
        e.vardgenic(m, t) = genic(e.vardgenicloc, m, t);
      }
    }

  // The table must already hold the header and nm rows for each earlier generation: with 4 models,
  // generation 3 follows 1 + 2 * 4 = 9 lines. Generation 1 expects none and so writes the header
  // itself.
  TextOut out = table.open();
  out.values_from(core::kDominanceSettings);
  if (currentgen == 1) out.a(variance_table_header(nt)).nl();
  for (std::int64_t m = 1; m <= nm; ++m) {
    out.i(currentgen, 10).i(m, 10);
    // Each kind of variance fills nt columns before the next kind begins, so 2 traits give 8
    // values after the generation and model numbers. The order must agree with
    // variance_table_header.
    for (const Array2<double>* v : {&e.varagenic, &e.vardgenic, &e.varagenetic, &e.vardgenetic})
      for (std::int64_t t = 1; t <= nt; ++t) out.f((*v)(m, t), 20, 10);
    out.nl();
  }
  out.close();
}

// Takes the covariances between traits from the true values, reads the variances off their
// diagonals, and solves each trait's heritability for the residual variance. The true values of
// the range must be complete.
void compute_vara_vard_vare(const core::Settings& g, core::Population& pop, std::int64_t startindiv,
                         std::int64_t endindiv) {
  const std::int64_t nm = g.nqtnmodels;
  const std::int64_t nt = g.ntraits;
  const std::int64_t n = endindiv - startindiv + 1;
  need_two(n, "base variance components", 1);
  pop.cova.assign(1, nm, 1, nt, 1, nt, 0.0);
  pop.covd.assign(1, nm, 1, nt, 1, nt, 0.0);
  pop.vara.assign(1, nm, 1, nt, 0.0);
  pop.vard.assign(1, nm, 1, nt, 0.0);
  pop.vare.assign(1, nm, 1, nt, 0.0);

  for (std::int64_t p = 1; p <= nm; ++p) {
    const Array2<double> additive =
        sample_covariances(startindiv, endindiv, nt, [&](std::int64_t i, std::int64_t t) { return pop.tbv(i, p, t); });
    const Array2<double> dominance =
        sample_covariances(startindiv, endindiv, nt, [&](std::int64_t i, std::int64_t t) { return pop.tdv(i, p, t); });
    for (std::int64_t t = 1; t <= nt; ++t)
      for (std::int64_t u = 1; u <= nt; ++u) {
        pop.cova(p, t, u) = additive(t, u);
        pop.covd(p, t, u) = dominance(t, u);
      }
  }
  for (std::int64_t p = 1; p <= nm; ++p)
    for (std::int64_t t = 1; t <= nt; ++t) {
      pop.vara(p, t) = pop.cova(p, t, t);
      pop.vard(p, t) = pop.covd(p, t, t);
      const double gv = pop.vara(p, t) + pop.vard(p, t);
      const double h = g.herit(t);
      // Solves h = gv / (gv + vare) for vare. With gv = 2 and h = 0.4 it gives (2 - 0.8) / 0.4 =
      // 3, and 2 / (2 + 3) is 0.4 again. As gv includes the dominance variance, the heritability
      // of the settings is the broad-sense one.
      pop.vare(p, t) = (gv - h * gv) / h;
      // A residual variance that is not a positive number would make every phenotype of the run
      // meaningless; say which model and trait, with the code of a failed residual factorisation.
      // A genetic variance of 0 comes from effects all below what the effect tables hold (10
      // decimals): the gamma effects of a small shape, or a trait in small numbers.
      if (!(pop.vare(p, t) > 0.0) || !std::isfinite(pop.vare(p, t))) {
        // A heritability of 1 arrives here with a residual variance of 0, and one of 0 with
        // infinity. The negated comparison also catches NaN, for which every ordered comparison is
        // false.
        const std::string first = "ERROR: the residual variance of QTN model " + std::to_string(p) + ", trait " +
                                  std::to_string(t) + " is " + fmt::shortest(pop.vare(p, t)) + " (genetic variance " +
                                  fmt::shortest(gv) + ", heritability " + fmt::shortest(h) +
                                  "); it must be a positive number";
        // With some genetic variance present the figures in the first message have to explain the
        // failure. Only a genetic variance of exactly 0 goes on to the advice on effect sizes,
        // which depends on whether the model is a gamma one (3 and up).
        if (gv != 0.0) stop_code(11000, {first});
        stop_code(11000, {first, "the QTN of model " + std::to_string(p) +
                                     " give the base generation no genetic variance: their effects are all below the "
                                     "0.00000000005 the effect tables hold (10 decimals); give " +
                                     (p >= 3 ? "shapeandscaleofgammadistformodel3and4 in VexmoorSpec.txt a larger "
                                               "shape (now " + fmt::shortest(g.shapeparam) + ") or scale"
                                             : std::string("the trait in larger numbers (TraitGeneticVariance in "
                                                           "VexmoorSpec.txt)"))});
      }
    }

  if (!g.recombselonoff) return;
  // sample_covariances calls its argument with an individual and a trait. There is one
  // recombination trait, so the second argument is ignored and the result is a 1 by 1 matrix.
  const auto recombz = [&](std::int64_t i, std::int64_t) { return pop.tbvrecombz(i); };
  pop.vararecomb = sample_covariances(startindiv, endindiv, 1, recombz)(1, 1);
  // Unlike vare, this depends on neither a heritability nor the sampled values: 10 chromosomes
  // with morgans at 1 give 1 / 10 = 0.1. Both factors must be above 0.
  pop.varerecomb = 1.0 / (g.morgans * static_cast<double>(g.nchrom));
}

namespace {

// A row of values in fields of 12 columns with 4 decimals, four to a line.
void row12(TextOut& out, std::int64_t n, const auto& value) {
  // Six values give a line of four and a line of two. Four values give a single line end, since
  // both conditions share one test, and n = 0 writes nothing at all.
  for (std::int64_t j = 1; j <= n; ++j) {
    out.f(value(j), 12, 4);
    if (j % 4 == 0 || j == n) out.nl();
  }
}

// A label left-justified in a field of `width` columns.
std::string padded(std::string_view text, std::size_t width) {
  // A text longer than the width is kept whole, which would push the columns after it to the
  // right.
  std::string s(text);
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// With a = 1.5, d = 0.5 and e = 3 the narrow-sense value is 1.5 / 5 = 0.3 and the broad-sense one
// 2 / 5 = 0.4. They are equal when there is no dominance variance.
double narrow(double a, double d, double e) { return a / ((a + d) + e); }
double broad(double a, double d, double e) { return (a + d) / ((a + d) + e); }

}  // namespace

void print_out_var_components(const core::Settings& g, const core::Population& pop) {
  const std::int64_t nm = g.nqtnmodels;
  const std::int64_t nt = g.ntraits;
  const bool gamma = g.nqtngamma > 0;

  TextOut cov(kCovarianceFile, TextOut::Mode::Atomic);
  cov.values_from(core::kPhenotypeSettings);
  // Indexed by model number less 1, so the run may have at most four models.
  static constexpr std::string_view kNames[] = {"NormalUnrestr", "NormalRestr", "GammaUnrestr", "GammaRestr"};
  for (std::int64_t m = 1; m <= nm; ++m) {
    cov.a(" QTN model ").a(kNames[m - 1], 14).nl();
    cov.a(" ").nl().a(" Additive genetic co-variance ").nl();
    // One call per matrix row, so each row starts on a new line, and with more than four traits it
    // wraps onto further lines.
    for (std::int64_t i = 1; i <= nt; ++i) row12(cov, nt, [&](std::int64_t j) { return pop.cova(m, i, j); });
    cov.a(" ").nl().a(" Dominance genetic co-variance").nl();
    for (std::int64_t i = 1; i <= nt; ++i) row12(cov, nt, [&](std::int64_t j) { return pop.covd(m, i, j); });
    cov.a(" ").nl().a(padded(" Residual co-variance", 30)).nl();
    for (std::int64_t i = 1; i <= nt; ++i) row12(cov, nt, [&](std::int64_t j) { return pop.cove(m, i, j); });
    cov.a(" ").nl().a(padded(" Heritability (narrow-sense)", 30)).nl();
    row12(cov, nt, [&](std::int64_t t) { return narrow(pop.vara(m, t), pop.vard(m, t), pop.vare(m, t)); });
    cov.a(" ").nl().a(padded(" Heritability (broad-sense)", 30)).nl();
    row12(cov, nt, [&](std::int64_t t) { return broad(pop.vara(m, t), pop.vard(m, t), pop.vare(m, t)); });
  }
  cov.close();

  TextOut traits(kTraitFile, TextOut::Mode::Atomic);
  traits.values_from(core::kPhenotypeSettings);
  TextOut screen = TextOut::to_stdout();
  const std::string blanks40(40, ' ');
  for (std::int64_t t = 1; t <= nt; ++t) {
    screen.a("  Trait").i(t, 3).nl();
    traits.a("Variance components for trait").i(t, 2).nl();
    if (gamma) {
      screen.a(std::string(36, ' ')).a("NormalUnrestr NormalRestr GammaUnrestr GammaRestr").nl();
      traits.a(blanks40).a("NormalModelUnres    NormalModelRestr   GammaModelUnrestr     GammaModelRestr").nl();
    } else {
      screen.a(std::string(35, ' ')).a("NormalUnrestr NormalRestr").nl();
      traits.a(blanks40).a("NormalModelUnres    NormalModelRestr").nl();
    }
    // One list serves both the file and the screen, so they show the same rows in the same order.
    // VarE must stay third: after two heading lines it is the fifth line of a trait's block, where
    // read_vare looks for it.
    struct Line {
      std::string_view name;
      double (*value)(const core::Population&, std::int64_t, std::int64_t);
    };
    static constexpr Line kLines[] = {
        {"VarA", [](const core::Population& gl, std::int64_t m, std::int64_t tt) { return gl.vara(m, tt); }},
        {"VarD", [](const core::Population& gl, std::int64_t m, std::int64_t tt) { return gl.vard(m, tt); }},
        {"VarE", [](const core::Population& gl, std::int64_t m, std::int64_t tt) { return gl.vare(m, tt); }},
        {"Simulated narrow-sense heritability",
         [](const core::Population& gl, std::int64_t m, std::int64_t tt) {
           return narrow(gl.vara(m, tt), gl.vard(m, tt), gl.vare(m, tt));
         }},
        {"Simulated broad-sense heritability",
         [](const core::Population& gl, std::int64_t m, std::int64_t tt) {
           return broad(gl.vara(m, tt), gl.vard(m, tt), gl.vare(m, tt));
         }},
    };
    for (const auto& line : kLines) {
      // The longest label has 35 characters, so a width of 36 keeps the columns aligned and leaves
      // a blank after it.
      traits.a(padded(line.name, 36));
      for (std::int64_t m = 1; m <= nm; ++m) traits.f(line.value(pop, m, t), 20, 10);
      traits.nl();
    }
    for (const auto& line : kLines) {
      screen.a(padded("  " + std::string(line.name), 37));
      for (std::int64_t m = 1; m <= nm; ++m) screen.f(line.value(pop, m, t), 12, 4);
      screen.nl();
    }
    screen.a("      ").nl();
  }
  // Screen and file are finished before the check below, so the figures behind a stop can still be
  // looked up.
  screen.flush();
  traits.close();

  // The selection cycles that estimate breeding values take the residual variance back from this
  // file, and one that its 10 decimals round to 0 would stop the first cycle's analysis after the
  // whole burn-in, blaming a file the run wrote: stop now, saying what to change.
  if (g.ngensel > 0 && g.selectionvalues == SelectionValues::EstimatedValues && g.qtnmodel >= 1)
    for (std::int64_t t = 1; t <= nt; ++t) {
      // Only the model that selection works with is checked; the other models may have smaller
      // residual variances without stopping the run.
      const double v = pop.vare(g.qtnmodel, t);
      if (v < core::kSmallestReadBackVariance)
        fail("the residual variance of trait " + std::to_string(t) + " is " + fmt::shortest(v) + ", which the 10 decimals of " +
             std::string(kTraitFile) +
             " hold as 0, and the selection cycles read it there: give the trait in larger numbers "
             "(TraitGeneticVariance of VexmoorSpec.txt, in smaller units)" +
             (g.qtnmodel >= 3 ? std::string(", or the gamma effects a larger shape or scale "
                                            "(shapeandscaleofgammadistformodel3and4)")
                              : std::string()));
    }

  if (g.recombselonoff) {
    TextOut rec(kRecombFile, TextOut::Mode::Atomic);
    rec.values_from(core::kRecombinationSettings);
    rec.a(padded("Additive genetic variance", 30)).f(pop.vararecomb, 20, 10).nl();
    // Has to remain the second line, with its label filling exactly 30 columns, because read_vare
    // cuts the line there.
    rec.a(padded("Residual variance", 30)).f(pop.varerecomb, 20, 10).nl();
    rec.a(padded("Heritability (narrow-sense)", 30)).f(pop.vararecomb / (pop.varerecomb + pop.vararecomb), 20, 10).nl();
    rec.close();
  }
}

// Walks the trait file in blocks of seven lines per trait and keeps only the VarE row of each. The
// settings must have the same traits and models as the run that wrote the file, as no trait number
// is compared.
void read_vare(const core::Settings& g, core::Population& pop) {
  const std::int64_t nm = g.nqtnmodels;
  const std::int64_t nt = g.ntraits;
  // A table that is already large enough is kept, and only the entries of the models and traits
  // read below are overwritten.
  if (!pop.vare.allocated() || pop.vare.hi1() < nm || pop.vare.hi2() < nt) pop.vare.assign(1, nm, 1, nt, 0.0);
  LineReader in(kTraitFile);
  const auto line = [&](std::string_view what) {
    if (!in.next()) in.fail("ends before the " + std::string(what));
  };
  for (std::int64_t t = 1; t <= nt; ++t) {
    for (int k = 0; k < 4; ++k) line("VarE line of trait " + std::to_string(t));
    line("VarE line of trait " + std::to_string(t));
    Fields f(in);
    // The label VarE is a single word, so one text field moves past it to the values, which stand
    // in model order.
    f.text("label");
    for (std::int64_t m = 1; m <= nm; ++m) pop.vare(m, t) = f.f64("residual variance of QTN model " + std::to_string(m));
    // The two heritability lines complete the block and leave the reader at the next trait's
    // heading. They are required after the last trait too.
    line("heritability lines of trait " + std::to_string(t));
    line("heritability lines of trait " + std::to_string(t));
  }
  if (!g.recombselonoff) return;
  LineReader rin(kRecombFile);
  // The first line holds the additive variance and is skipped; the second becomes the current
  // line.
  if (!rin.next() || !rin.next()) rin.fail("ends before its residual variance line");
  // The label holds a blank, so the number is taken after the 30 columns of the label.
  const std::string_view text = rin.line().size() > 30 ? rin.line().substr(30) : std::string_view();
  // The number was written in a field of 20 columns, so the blanks that pad it are trimmed before
  // it is parsed.
  const auto v = parse_f64(trim(text));
  if (!v) rin.fail("holds no residual variance after its label");
  pop.varerecomb = *v;
}

}  // namespace vx::values
