// QTN genotypes of a generation, true breeding values and dominance deviations, the recombination
// trait, residuals and phenotypes, and the whole-run tables that grow by one generation per call.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/numerics.hpp"
#include "vexmoor/core/valuesettings.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/values/models.hpp"
#include "vexmoor/values/tables.hpp"
#include "vexmoor/values/values.hpp"

namespace vx::values {

namespace fs = std::filesystem;

namespace {

// The value tables have always been named from "." ("./SimulatedData/...").
const fs::path kUnresGenotypes = core::files::unrestricted_qtn_genotypes_file();
const fs::path kRestrGenotypes = core::files::restricted_qtn_genotypes_file();
const fs::path kRecombGenotypes = core::files::datafile("RecombinationQtnIndivGenotypes.txt", ".");
const fs::path kRecombTable = core::files::recomb_table_file();
const fs::path kRecombCount = core::files::recomb_count_file();
const fs::path kTrueValues = core::files::true_values_file();
const fs::path kGeneticMeans = core::files::datafile("GeneticMeansPerGeneration.txt", ".");

fs::path generation_file(std::int64_t chrom, chips::SiteSet set, std::int64_t gen) {
  return core::files::chromosome_file(chrom, chips::set_files(set, 0, gen).genotype);
}

// Reads the codes of `nind` individuals at `nq` QTN of one chromosome into columns
// offset+1..offset+nq of `genos`; line k of the file is row k, whatever id it carries.
void read_generation_file(const fs::path& file, std::int64_t nind, std::int64_t nq, std::int64_t offset,
                        Array2<std::int8_t>& genos) {
  LineReader in(file);
  std::vector<std::int8_t> row(static_cast<std::size_t>(nq));
  for (std::int64_t k = 1; k <= nind; ++k) {
    if (!in.next())
      in.fail("holds " + std::to_string(k - 1) + " lines; the generation has " + std::to_string(nind) +
              " individuals");
    // A row as the run writes them is read a block of codes at a time; any other goes word by word,
    // which names its faults.
    if (core::parse_code_row_in_layout(in.line(), row, 2)) {
      for (std::int64_t q = 1; q <= nq; ++q) genos(k, offset + q) = row[static_cast<std::size_t>(q - 1)];
      continue;
    }
    Fields f(in);
    f.i64("individual id");
    for (std::int64_t q = 1; q <= nq; ++q) {
      const std::int64_t code = f.i64("QTN genotype code");
      if (code < 0 || code > 2)
        in.fail("genotype code " + std::to_string(code) + " at QTN " + std::to_string(q) +
                " is not 0, 1 or 2");
      genos(k, offset + q) = static_cast<std::int8_t>(code);
    }
  }
}

void write_genotype_lines(TextOut& out, const Array2<std::int8_t>& genos, std::int64_t nind, std::int64_t nq,
                        std::int64_t startindiv) {
  // Codes 0..2, read checked: each row is formed a block of codes at a time.
  core::CodeRow row(nq);
  std::vector<std::int8_t> codes(static_cast<std::size_t>(nq));
  for (std::int64_t k = 1; k <= nind; ++k) {
    for (std::int64_t q = 1; q <= nq; ++q) codes[static_cast<std::size_t>(q - 1)] = genos(k, q);
    out.a(row.phase(startindiv + k - 1, codes.data())).nl();
  }
}

// Genotype tables with at least `nind` rows and `nq` columns.
void require_rows(const Array2<std::int8_t>& genos, std::int64_t nind, std::int64_t nq, std::string_view name) {
  if (nind > 0 && nq > 0 && (!genos.allocated() || genos.hi1() < nind || genos.hi2() < nq))
    fail("the genotype table " + std::string(name) + " is not acquired for " + std::to_string(nind) +
         " individuals and " + std::to_string(nq) + " QTN");
}

// The site set of the chromosome files that QTN set `set` is read from, and its whole-run genotype
// table.
chips::SiteSet siteset(core::QtnSet set) {
  return set == core::kUnres ? chips::SiteSet::Unrestricted : chips::SiteSet::Restricted;
}
const fs::path& genotypetable(core::QtnSet set) { return set == core::kUnres ? kUnresGenotypes : kRestrGenotypes; }

// The genotype table of a QTN set with at least `nind` rows and `nq` columns.
void requiregenotypes(const core::QtnModel& e, core::QtnSet set, std::int64_t nind, std::int64_t nq) {
  require_rows(e.sites[set].genos, nind, nq, set == core::kUnres ? "allqtngenosunres" : "allqtngenosrestr");
}

}  // namespace

void compile_qtn_genotypes(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e,
                         std::int64_t currentgen, std::int64_t startindiv, std::int64_t endindiv) {
  const std::int64_t nind = endindiv - startindiv + 1;
  for (const core::QtnSet set : core::kQtnSets) requiregenotypes(e, set, nind, layout.ntotqtn);
  if (g.recombselonoff) require_rows(e.allqtngenosrecomb, nind, layout.ntotqtnrecomb, "allqtngenosrecomb");

  // Every input is read before any table is touched, so a bad generation file leaves the tables
  // as they were.
  std::int64_t offset = 0;
  std::int64_t offsetrecomb = 0;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    const std::int64_t nq = layout.nqtnonthischrom(c);
    for (const core::QtnSet set : core::kQtnSets)
      read_generation_file(generation_file(c, siteset(set), currentgen), nind, nq, offset, e.sites[set].genos);
    offset += nq;
    if (g.recombselonoff) {
      const std::int64_t nr = layout.nqtnrecombonthischrom(c);
      read_generation_file(generation_file(c, chips::SiteSet::Recombination, currentgen), nind, nr, offsetrecomb,
                         e.allqtngenosrecomb);
      offsetrecomb += nr;
    }
  }

  // The tables hold one line per individual from id 1 on, without header.
  const std::int64_t keep = currentgen > 1 ? startindiv - 1 : 0;
  {
    core::PerSet<std::optional<TableContinuation>> tables;
    for (const core::QtnSet set : core::kQtnSets) tables[set].emplace(genotypetable(set), keep);
    std::optional<TableContinuation> recomb;
    if (g.recombselonoff) recomb.emplace(kRecombGenotypes, keep);
    for (const core::QtnSet set : core::kQtnSets) {
      TextOut out = tables[set]->open();
      write_genotype_lines(out, e.sites[set].genos, nind, layout.ntotqtn, startindiv);
      out.close();
    }
    if (recomb) {
      TextOut outc = recomb->open();
      write_genotype_lines(outc, e.allqtngenosrecomb, nind, layout.ntotqtnrecomb, startindiv);
      outc.close();
    }
  }
}

namespace {

// The terms are function objects rather than functions, so that each is inlined into the loop
// over the individuals, which then takes several individuals at a time.
// Effect times the genotype centred on twice the base-generation frequency.
struct BreedingTerm {
  double operator()(double a, double x, double p) const {
    const double twop = 2.0 * p;
    return a * (x - twop);
  }
};
constexpr BreedingTerm breedingterm;

// Dominance deviation of genotype x: -2p^2 d, 2p(1-p) d and -2(1-p)^2 d for x = 0, 1, 2.
struct DominanceTerm {
  double operator()(double d, double x, double p) const {
    const double s1 = d * x;
    const double s4 = (x - 1.0) - 2.0 * p;
    const double s6 = 0.0 - s1 * s4;
    const double s9 = (2.0 * (p * p)) * d;
    return s6 - s9;
  }
};
constexpr DominanceTerm dominanceterm;

// Adds term(effect(q, t), genotype, frequency of q) over the QTN q = 1..nq and traits t = 1..nt to
// value(i, t) of the individuals startindiv..endindiv, whose genotypes are rows 1.. of `genos`.
// Each value receives its terms in the order of the QTN. The individual runs innermost, through
// contiguous genotype and value columns.
template <class Effect, class Value, class Term>
void add_over_qtn(std::int64_t nq, std::int64_t nt, const Array2<std::int8_t>& genos, const Array1<double>& freq,
                Effect effect, Value value, std::int64_t startindiv, std::int64_t endindiv, Term term) {
  for (std::int64_t q = 1; q <= nq; ++q) {
    const double p = freq(q);
    for (std::int64_t t = 1; t <= nt; ++t) {
      const double a = effect(q, t);
      std::int64_t k = 0;
      for (std::int64_t i = startindiv; i <= endindiv; ++i) {
        ++k;
        const double x = static_cast<double>(genos(k, q));
        value(i, t) += term(a, x, p);
      }
    }
  }
}

// Every model's contribution to `values` of ids startindiv..endindiv: the model's genotypes
// against its matrix of `effects`.
template <class Term>
void add_over_models(const core::Settings& g, std::int64_t ntotqtn, const core::QtnModel& e, Array3<double>& values,
                   const core::PerModel<Array2<double>>& effects, std::int64_t startindiv, std::int64_t endindiv,
                   Term term) {
  if (endindiv < startindiv) return;
  for (const core::QtnSet set : core::kQtnSets) requiregenotypes(e, set, endindiv - startindiv + 1, ntotqtn);
  for (std::int64_t m = 1; m <= models_with_effects(g); ++m) {
    const Array2<double>& effect = effects[m];
    add_over_qtn(
        ntotqtn, g.ntraits, e.sites_of(m).genos, e.sites_of(m).freq,
        [&](std::int64_t q, std::int64_t t) { return effect(q, t); },
        [&](std::int64_t i, std::int64_t t) -> double& { return values(i, m, t); }, startindiv, endindiv, term);
  }
}


}  // namespace

void compute_tbv(const core::Settings& g, const core::GenomeLayout& layout, core::Population& pop, core::QtnModel& e,
                std::int64_t startindiv, std::int64_t endindiv) {
  // Effects and frequencies come from the tables, with the decimals written there, so every
  // generation and every continued run measures against the same base.
  effects::read_base_frequencies(layout.ntotqtn, e);
  effects::read_substitution_effects(g, layout.ntotqtn, e);
  add_over_models(g, layout.ntotqtn, e, pop.tbv, e.alpha, startindiv, endindiv, breedingterm);
  // Without the recombination trait every meiosis uses the chromosome length.
  if (!g.recombselonoff)
    for (auto& m : pop.recombperindperchr) m = g.morgans;
}

void compute_tdv(const core::Settings& g, const core::GenomeLayout& layout, core::Population& pop, core::QtnModel& e,
                std::int64_t startindiv, std::int64_t endindiv) {
  effects::read_base_frequencies(layout.ntotqtn, e);
  effects::read_dominance_effects(g, layout.ntotqtn, e);
  add_over_models(g, layout.ntotqtn, e, pop.tdv, e.domeff, startindiv, endindiv, dominanceterm);
}

void compute_tbvrecomb(const core::Settings& g, const core::GenomeLayout& layout, core::Population& pop,
                      core::QtnModel& e, std::int64_t currentgen, std::int64_t startindiv, std::int64_t endindiv,
                      CountFileMark& mark) {
  const std::int64_t nind = endindiv - startindiv + 1;
  if (!(g.heritrecomb >= 0.0 && g.heritrecomb < 1.0))
    fail("the heritability of the recombination trait must lie in 0 <= h2 < 1; it is " +
         fmt::shortest(g.heritrecomb));
  effects::read_recombination_effects(layout.ntotqtnrecomb, e);
  require_rows(e.allqtngenosrecomb, nind, layout.ntotqtnrecomb, "allqtngenosrecomb");

  // Crossover counts of the generation: the count file holds one line per individual from id 1,
  // so the generation's lines start after its first startindiv - 1 lines.
  if (!pop.recombcount.allocated() || pop.recombcount.hi1() < endindiv) {
    Array2<std::int64_t> grown(1, std::max(pop.nindivp, endindiv), 1, 2, 0);
    if (pop.recombcount.allocated())
      for (std::int64_t i = 1; i <= pop.recombcount.hi1(); ++i)
        for (std::int64_t c = 1; c <= 2; ++c) grown(i, c) = pop.recombcount(i, c);
    pop.recombcount = std::move(grown);
  }
  if (nind > 0) {
    // The generation's lines start where the generation before left the mark; without one, their
    // place is computed as for a file of one line width. Should the first line found there not be
    // the generation's first individual, the lines before it are counted instead. Lines are taken
    // by position, whatever id they carry.
    const std::uintmax_t start =
        mark.nextid == startindiv
            ? mark.offset
            : core::offset_after_rows(kRecombCount, 0, startindiv - 1, core::kMeasuredWidth, -1, "the crossover counts of the earlier generations");
    auto in = std::make_unique<LineReader>(kRecombCount, start, startindiv - 1);
    const bool found = in->next() && Fields(*in).i64("individual id") == startindiv;
    if (!found) {
      in = std::make_unique<LineReader>(kRecombCount);
      for (std::int64_t k = 1; k < startindiv; ++k)
        if (!in->next()) in->fail("ends before the crossover counts of individual " + std::to_string(startindiv));
      if (!in->next()) in->fail("ends before the crossover counts of individual " + std::to_string(startindiv));
    }
    for (std::int64_t i = startindiv; i <= endindiv; ++i) {
      if (i > startindiv && !in->next()) in->fail("ends before the crossover counts of individual " + std::to_string(i));
      Fields f(*in);
      f.i64("individual id");
      pop.recombcount(i, 1) = f.i64("crossovers in the gamete from the sire");
      pop.recombcount(i, 2) = f.i64("crossovers in the gamete from the dam");
    }
    mark = {endindiv + 1, in->offset()};
  }
  // Checked before anything is drawn or written; the recombination table keeps its header and
  // the earlier generations' lines.
  const std::int64_t keep = currentgen > 1 ? 1 + (startindiv - 1) : 0;
  TableContinuation table(kRecombTable, keep);

  // One trait, the same breeding-value terms as the QTN models'.
  add_over_qtn(
      layout.ntotqtnrecomb, 1, e.allqtngenosrecomb, e.allqtnfreqrecomb,
      [&](std::int64_t q, std::int64_t) { return e.addeffrecomb(q); },
      [&](std::int64_t i, std::int64_t) -> double& { return pop.tbvrecomb(i); }, startindiv, endindiv, breedingterm);
  if (nind < 2)
    stop_code(110003, {"ERROR: the recombination trait of generation " + std::to_string(currentgen) +
                           " needs at least two individuals; it has " + std::to_string(nind)});
  const auto mom = core::moment(std::span<const double>(&pop.tbvrecomb(startindiv), static_cast<std::size_t>(nind)),
                                nind);
  pop.recombmeanz = mom.ave;
  pop.recombstddevz = mom.sdev;
  const double genomelength = g.morgans * static_cast<double>(g.nchrom);
  pop.vararecombt = (g.heritrecomb * (1.0 / genomelength)) / (1.0 - g.heritrecomb);
  // Individuals that all share one raw value cannot be standardised: they keep the mean map length.
  const bool constant = !(pop.recombstddevz > 0.0) || !std::isfinite(pop.recombstddevz);
  if (constant)
    say("WARNING: the recombination-trait values of generation " + std::to_string(currentgen) +
        " do not vary; every individual keeps the chromosome length");
  const double scale = std::sqrt(pop.vararecombt);
  if (!e.recombeta.allocated() || e.recombeta.hi() < endindiv) {
    Array1<double> grown(1, std::max(pop.nindivp, endindiv), 0.0);
    for (std::int64_t i = e.recombeta.lo(); i <= e.recombeta.hi(); ++i) grown(i) = e.recombeta(i);
    e.recombeta = std::move(grown);
  }
  for (std::int64_t i = startindiv; i <= endindiv; ++i) {
    pop.tbvrecombz(i) = constant ? 0.0 : ((pop.tbvrecomb(i) - pop.recombmeanz) / pop.recombstddevz) * scale;
    e.recombeta(i) = std::log(genomelength) + pop.tbvrecombz(i);
    pop.recombperindperchr(i) = std::exp(e.recombeta(i)) / static_cast<double>(g.nchrom);
  }

  TextOut out = table.open();
  out.values_from(core::kRecombinationSettings);
  if (currentgen == 1) write_recomb_header(out);
  for (std::int64_t i = startindiv; i <= endindiv; ++i) {
    const auto ids = pop.ped(i).get_id_sire_dam();
    out.i(currentgen, 10).i(ids[0], 10).i(ids[1], 10).i(ids[2], 10);
    out.f(pop.tbvrecombz(i), 20, 10).f(pop.recombperindperchr(i), 20, 10);
    out.i(pop.recombcount(i, 1), 20).i(pop.recombcount(i, 2), 20).i(pop.recombcount(i, 1) + pop.recombcount(i, 2), 20);
    out.nl();
  }
  out.close();
}

void compute_tpv(const core::Settings& g, core::Population& pop, core::Ran1& rng, std::int64_t currentgen,
                std::int64_t startindiv, std::int64_t endindiv) {
  const std::int64_t nm = g.nqtnmodels;
  const std::int64_t nt = g.ntraits;
  const std::int64_t nind = endindiv - startindiv + 1;
  // Both tables are checked before anything is drawn: a short table stops the run with the stream
  // untouched.
  TableContinuation values(kTrueValues, currentgen > 1 ? 1 + (startindiv - 1) : 0);
  TableContinuation means(kGeneticMeans, currentgen > 1 ? 1 + (currentgen - 1) * nt * nm : 0);

  // The factors as the residual factor files hold them, also in the generation that wrote them.
  effects::read_residual_factors(g, pop);
  Array1<double> rangauss(1, nt);
  for (std::int64_t p = 1; p <= nm; ++p)
    for (std::int64_t i = startindiv; i <= endindiv; ++i)
      for (std::int64_t j = 1; j <= nt; ++j) {
        double tmpsumgauss = 0.0;
        rangauss(j) = rng.gasdev();
        for (std::int64_t h = 1; h <= j; ++h) tmpsumgauss += pop.cholcove(p, j, h) * rangauss(h);
        pop.tev(i, p, j) = tmpsumgauss;
        pop.tpv(i, p, j) = (pop.tbv(i, p, j) + pop.tdv(i, p, j)) + pop.tev(i, p, j);
      }

  TextOut out = values.open();
  if (currentgen == 1) write_true_value_header(out, nm, nt);
  for (std::int64_t i = startindiv; i <= endindiv; ++i) {
    const auto ids = pop.ped(i).get_id_sire_dam();
    out.i(currentgen, 10).i(ids[0], 10).i(ids[1], 10).i(ids[2], 10);
    for (const Array3<double>* v : {&pop.tbv, &pop.tdv, &pop.tpv}) {
      out.values_from(v == &pop.tpv ? core::kPhenotypeSettings : core::kBreedingValueSettings);
      for (std::int64_t t = 1; t <= nt; ++t)
        for (std::int64_t m = 1; m <= nm; ++m) out.f((*v)(i, m, t), 20, 10);
    }
    out.nl();
  }
  out.close();

  TextOut mout = means.open();
  mout.values_from(core::kBreedingValueSettings);
  if (currentgen == 1) mout.a("          Generation            QTNmodel              Trait              meanTBV").nl();
  for (std::int64_t p = 1; p <= nm; ++p)
    for (std::int64_t j = 1; j <= nt; ++j) {
      // An empty generation writes a mean of 0 so that every generation keeps its rows.
      double sum = 0.0;
      for (std::int64_t i = startindiv; i <= endindiv; ++i) sum += pop.tbv(i, p, j);
      const double mean = nind > 0 ? sum / static_cast<double>(nind) : 0.0;
      mout.i(currentgen, 20).i(p, 20).i(j, 20).f(mean, 20, 10).nl();
    }
  mout.close();
}

namespace {

// A value as a fixed-point field of 10 decimals shows it, read back.
double as_table(double v) {
  std::string field;
  fmt::put_f(field, v, 20, 10);
  return Fields(field, "a table field", 0).f64("value");
}

// Moves `in` past its header line to its next line, which must exist.
void next_row(LineReader& in, std::int64_t id) {
  if (!in.next()) in.fail("ends before the row of individual " + std::to_string(id));
}

}  // namespace

namespace {
// Each row of ids `ids` of a table with a header line and one row per individual from id 1, its
// fields after generation, individual, sire and dam handed to `take`.
template <class Take>
void read_rows(const std::filesystem::path& table, core::IdRange ids, Take take) {
  LineReader in(table);
  if (!in.next()) in.fail("has no header line");
  for (std::int64_t id = 1; id <= ids.last; ++id) {
    next_row(in, id);
    if (id < ids.first) continue;
    Fields f(in);
    for (const char* what : {"generation", "individual", "sire", "dam"}) f.i64(what);
    take(id, f);
  }
}
}  // namespace

void read_true_values(const core::Settings& g, core::Population& pop, core::IdRange ids) {
  if (ids.empty()) return;
  const std::int64_t nm = g.nqtnmodels;
  const std::int64_t nt = g.ntraits;
  read_rows(kTrueValues, ids, [&](std::int64_t id, Fields& f) {
    for (Array3<double>* v : {&pop.tbv, &pop.tdv, &pop.tpv})
      for (std::int64_t t = 1; t <= nt; ++t)
        for (std::int64_t m = 1; m <= nm; ++m) (*v)(id, m, t) = f.f64("true value");
    for (std::int64_t t = 1; t <= nt; ++t)
      for (std::int64_t m = 1; m <= nm; ++m) pop.tev(id, m, t) = pop.tpv(id, m, t) - pop.tbv(id, m, t) - pop.tdv(id, m, t);
  });
  if (!g.recombselonoff) return;
  read_rows(kRecombTable, ids, [&](std::int64_t id, Fields& f) {
    pop.tbvrecombz(id) = f.f64("standardised recombination value");
    pop.recombperindperchr(id) = f.f64("map length per chromosome");
    pop.recombcount(id, 1) = f.i64("crossovers from the sire");
    pop.recombcount(id, 2) = f.i64("crossovers from the dam");
  });
}

void round_as_tables(const core::Settings& g, core::Population& pop, core::IdRange ids) {
  for (std::int64_t id = ids.first; id <= ids.last; ++id) {
    for (Array3<double>* v : {&pop.tbv, &pop.tdv, &pop.tpv})
      for (std::int64_t t = 1; t <= g.ntraits; ++t)
        for (std::int64_t m = 1; m <= g.nqtnmodels; ++m) (*v)(id, m, t) = as_table((*v)(id, m, t));
    if (g.recombselonoff) {
      pop.tbvrecombz(id) = as_table(pop.tbvrecombz(id));
      pop.recombperindperchr(id) = as_table(pop.recombperindperchr(id));
    }
  }
}

void check_true_value_width(const core::Settings& g, const std::filesystem::path& file, std::string_view advice) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;
  LineReader in(file);
  if (!in.next()) return;  // the title
  bool row = false;
  while (!row && in.next()) row = !in.blank();
  if (!row) return;
  // A row: generation, id, sire and dam, then the true breeding value, dominance deviation and
  // phenotype of every QTN model and trait.
  const auto n_values = static_cast<std::int64_t>(split_blanks(in.line()).size()) - 4;
  const std::int64_t want = 3 * g.nqtnmodels * g.ntraits;
  if (n_values != want)
    in.fail("the row holds " + std::to_string(n_values) + " values, but NumberOfTraits " + std::to_string(g.ntraits) +
            " with " + std::to_string(g.nqtnmodels) + " QTN models (" + (g.nqtnmodels == 2 ? "no" : "with") +
            " gamma-distributed QTN) gives " + std::to_string(want) + "; " + std::string(advice));
}

}  // namespace vx::values
