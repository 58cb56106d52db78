// The QTN information and effect tables under "SimulatedData/": their writers and their readers.
//
// Rows hold integers in 10- or 20-character fields and reals in 20-character fields with 10
// decimals; row q describes QTN q. Readers take rows as blank-separated items, so a table whose
// integer columns were widened (the replicate merge writes them in 20 characters) reads alike.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/valuesettings.hpp"
#include "vexmoor/effects/effects.hpp"

namespace vx::effects {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInformationHeader =
    "GlobalQtnId  ChromId QtnSeqIdOnChrom  MinorAlelleFreq  NonZeroAlleleFreq   QtnPhysicalPosOnChrom  "
    "MutIndicator   IndivMutIndicator";
constexpr std::string_view kRecombinationHeader =
    "GlobalQtnId  ChromId QtnSeqIdOnChrom  MinorAlelleFreq  NonZeroAlleleFreq   QtnPhysicalPosOnChrom   "
    "AdditEffect";
constexpr std::string_view kEffectPrefix = "GlobalQtnId  ChromId  QtnSeqIdOnChrom ";
constexpr std::string_view kSubstitutionPrefix = "GlobalQtnId  ChromId  QtnSeqIdOnChrom  ";
constexpr std::string_view kRestrictedDominancePrefix = "GobalQtnId  ChromId  QtnSeqIdOnChrom ";
// Effect-table headers are padded to this many characters; a longer header (many traits) stays
// whole, so that every value column keeps its label.
constexpr std::size_t kHeaderWidth = 1000;

// One column group of an effect table: its label word, its values [1..ntotqtn, 1..ntraits], and the
// settings they scale with.
struct Group {
  std::string label;
  const Array2<double>* values;
  std::string_view from;
};

// The header of an effect table: the prefix, then one label per value column (label word and trait
// number), joined by four blanks, in a field of at least kHeaderWidth characters.
std::string effect_header(std::string_view prefix, const std::vector<Group>& groups, std::int64_t ntraits) {
  std::string text(prefix);
  bool first = true;
  for (const auto& grp : groups)
    for (std::int64_t t = 1; t <= ntraits; ++t) {
      if (!first) text += "    ";
      first = false;
      text += grp.label;
      text += std::to_string(t);
    }
  std::string header;
  fmt::put_a_atleast(header, text, kHeaderWidth);
  return header;
}

// The column group of a set's normal or gamma model: the family word, "Norm" or "Gamm", and the
// set's word make its label ("AddEffNormUnres", "AlphaGammRestr", ...).
Group model_group(std::string_view family, const core::PerModel<Array2<double>>& values, core::QtnSet set,
                  bool gamma, std::string_view from) {
  std::string label(family);
  label += gamma ? "Gamm" : "Norm";
  label += set == core::kUnres ? "Unres" : "Restr";
  return {std::move(label), &values[core::model_of(set, gamma)], from};
}

// The effect table of one set, rows walked chromosome by chromosome.
void write_effect_table(const core::Settings& g, const core::GenomeLayout& layout, const core::QtnModel& e,
                        core::QtnSet set, const fs::path& path, std::string_view prefix,
                        const std::vector<Group>& groups) {
  TextOut out{path, TextOut::Mode::Atomic};
  out.a(effect_header(prefix, groups, g.ntraits)).nl();
  std::int64_t q = 0;
  for (std::int64_t h = 1; h <= g.nchrom; ++h)
    for (std::int64_t j = 1; j <= layout.nqtnonthischrom(h); ++j) {
      ++q;
      out.i(q, 10).i(h, 10).i(e.sites[set].id(q), 10);
      for (const auto& grp : groups) {
        out.values_from(grp.from);
        for (std::int64_t t = 1; t <= g.ntraits; ++t) out.f((*grp.values)(q, t), 20, 10);
      }
      out.nl();
    }
  out.close();
}

// Passes over the header line of a table.
void skip_header(LineReader& in) {
  if (!in.next()) fail(in.path().string() + ": the file is empty, its header line is missing");
}

void skip_items(Fields& f, int n, std::string_view what) {
  for (int k = 0; k < n; ++k) f.text(what);
}

}  // namespace

const fs::path& informationtable(core::QtnSet set) {
  return set == core::kUnres ? kUnrestrictedInformation : kRestrictedInformation;
}
const fs::path& additivetable(core::QtnSet set) {
  return set == core::kUnres ? kUnrestrictedAdditive : kRestrictedAdditive;
}
const fs::path& substitutiontable(core::QtnSet set) {
  return set == core::kUnres ? kUnrestrictedSubstitution : kRestrictedSubstitution;
}
const fs::path& dominancetable(core::QtnSet set) {
  return set == core::kUnres ? kUnrestrictedDominance : kRestrictedDominance;
}

void compile_qtn_information(const core::Settings& g, const core::GenomeLayout& layout, const core::QtnModel& e) {
  for (const core::QtnSet set : core::kQtnSets) {
    const core::QtnSites& s = e.sites[set];
    TextOut out{informationtable(set), TextOut::Mode::Atomic};
    out.a(kInformationHeader).nl();
    std::int64_t q = 0;
    for (std::int64_t h = 1; h <= g.nchrom; ++h)
      for (std::int64_t j = 1; j <= layout.nqtnonthischrom(h); ++j) {
        ++q;
        out.i(q, 10).i(h, 10).i(s.id(q), 10).f(s.maf(q), 20, 10).f(s.freq(q), 20, 10).f(s.pos(q), 20, 10);
        out.i(s.mutind(q), 20).i(s.mutindiv(q), 20).nl();
      }
    out.close();
  }
}

void compile_qtn_recombination(const core::Settings& g, const core::GenomeLayout& layout, const core::QtnModel& e) {
  TextOut out{kRecombinationInformation, TextOut::Mode::Atomic};
  out.values_from(core::kRecombinationSettings);
  out.a(kRecombinationHeader).nl();
  std::int64_t q = 0;
  for (std::int64_t h = 1; h <= g.nchrom; ++h)
    for (std::int64_t j = 1; j <= layout.nqtnrecombonthischrom(h); ++j) {
      ++q;
      out.i(q, 10).i(h, 10).i(e.allqtnidrecomb(q), 10);
      out.f(e.allqtnmafrecomb(q), 20, 10).f(e.allqtnfreqrecomb(q), 20, 10).f(e.allqtnposrecomb(q), 20, 10);
      out.f(e.addeffrecomb(q), 20, 10).nl();
    }
  out.close();
}

void compile_qtn_additive_effects(const core::Settings& g, const core::GenomeLayout& layout, const core::QtnModel& e) {
  for (const core::QtnSet set : core::kQtnSets) {
    std::vector<Group> groups{model_group("AddEff", e.addeff, set, false, core::kAdditiveSettings)};
    if (g.nqtngamma > 0) groups.push_back(model_group("AddEff", e.addeff, set, true, core::kAdditiveSettings));
    write_effect_table(g, layout, e, set, additivetable(set), kEffectPrefix, groups);
  }
}

void compile_qtn_dominance_effects(const core::Settings& g, const core::GenomeLayout& layout, const core::QtnModel& e) {
  const bool gamma = g.nqtngamma > 0;
  for (const core::QtnSet set : core::kQtnSets) {
    // Effects of the normal and gamma models, then their degrees.
    std::vector<Group> groups;
    for (const auto* family : {&e.domeff, &e.domdeg}) {
      const bool effect = family == &e.domeff;
      const std::string_view word = effect ? "DomEff" : "DomDeg";
      const std::string_view from = effect ? core::kDominanceSettings : core::kDominanceDegreeSettings;
      groups.push_back(model_group(word, *family, set, false, from));
      if (gamma) groups.push_back(model_group(word, *family, set, true, from));
    }
    // The restricted table without gamma QTN has always carried this misspelt prefix.
    const std::string_view prefix = set == core::kRestr && !gamma ? kRestrictedDominancePrefix : kEffectPrefix;
    write_effect_table(g, layout, e, set, dominancetable(set), prefix, groups);
  }
}

void compile_qtn_aver_allele_subst_eff(const core::Settings& g, const core::GenomeLayout& layout,
                                  const core::QtnModel& e) {
  for (const core::QtnSet set : core::kQtnSets) {
    std::vector<Group> groups{model_group("Alpha", e.alpha, set, false, core::kDominanceSettings)};
    if (g.nqtngamma > 0) groups.push_back(model_group("Alpha", e.alpha, set, true, core::kDominanceSettings));
    write_effect_table(g, layout, e, set, substitutiontable(set), kSubstitutionPrefix, groups);
  }
}

QtnInformationTable read_qtn_information_table(const fs::path& path, std::int64_t n) {
  QtnInformationTable t;
  t.chrom.assign(1, n);
  t.site.assign(1, n);
  t.maf.assign(1, n);
  t.freq.assign(1, n);
  t.pos.assign(1, n);
  t.mutind.assign(1, n);
  t.mutindiv.assign(1, n);
  LineReader in(path);
  skip_header(in);
  for (std::int64_t q = 1; q <= n; ++q) {
    in.next_record("the row of QTN " + std::to_string(q));
    Fields f(in);
    f.i64("QTN number");
    t.chrom(q) = f.i64("chromosome");
    t.site(q) = f.i64("site index");
    t.maf(q) = f.f64("minor-allele frequency");
    t.freq(q) = f.f64("allele frequency");
    t.pos(q) = f.f64("position");
    t.mutind(q) = f.i64("de-novo mutation flag");
    t.mutindiv(q) = f.i64("carrier founder");
  }
  return t;
}

Array1<double> read_qtn_frequencies(const fs::path& path, std::int64_t n) {
  Array1<double> freq(1, n);
  LineReader in(path);
  skip_header(in);
  for (std::int64_t q = 1; q <= n; ++q) {
    in.next_record("the row of QTN " + std::to_string(q));
    Fields f(in);
    skip_items(f, 4, "QTN number, chromosome, site index and minor-allele frequency");
    freq(q) = f.f64("allele frequency");
  }
  return freq;
}

RecombinationQtnTable read_recombination_table(const fs::path& path, std::int64_t n) {
  RecombinationQtnTable t;
  t.freq.assign(1, n);
  t.addeff.assign(1, n);
  LineReader in(path);
  skip_header(in);
  for (std::int64_t q = 1; q <= n; ++q) {
    in.next_record("the row of QTN " + std::to_string(q));
    Fields f(in);
    skip_items(f, 4, "QTN number, chromosome, site index and minor-allele frequency");
    t.freq(q) = f.f64("allele frequency");
    f.f64("position");
    t.addeff(q) = f.f64("additive effect");
  }
  return t;
}

std::vector<Array2<double>> read_effect_table(const fs::path& path, std::int64_t n, std::int64_t ntraits,
                                            std::int64_t ngroups) {
  std::vector<Array2<double>> groups(static_cast<std::size_t>(ngroups));
  for (auto& a : groups) a.assign(1, n, 1, ntraits);
  LineReader in(path);
  skip_header(in);
  for (std::int64_t q = 1; q <= n; ++q) {
    in.next_record("the row of QTN " + std::to_string(q));
    Fields f(in);
    skip_items(f, 3, "QTN number, chromosome and site index");
    for (auto& a : groups)
      for (std::int64_t t = 1; t <= ntraits; ++t) a(q, t) = f.f64("effect of trait " + std::to_string(t));
  }
  return groups;
}

void read_base_frequencies(std::int64_t ntotqtn, core::QtnModel& e) {
  for (const core::QtnSet set : core::kQtnSets) e.sites[set].freq = read_qtn_frequencies(informationtable(set), ntotqtn);
}

namespace {

// The normal model's group, and the gamma model's when the run has gamma QTN (else zeros), of the
// table of one set.
void read_models(const fs::path& path, const core::Settings& g, std::int64_t ntotqtn,
                 core::PerModel<Array2<double>>& values, core::QtnSet set) {
  Array2<double>& normal = values[core::model_of(set, false)];
  Array2<double>& gamma = values[core::model_of(set, true)];
  const std::int64_t ngroups = g.nqtngamma > 0 ? 2 : 1;
  auto groups = read_effect_table(path, ntotqtn, g.ntraits, ngroups);
  normal = std::move(groups[0]);
  if (ngroups == 2)
    gamma = std::move(groups[1]);
  else
    gamma.assign(1, ntotqtn, 1, g.ntraits, 0.0);
}

}  // namespace

void read_substitution_effects(const core::Settings& g, std::int64_t ntotqtn, core::QtnModel& e) {
  // Without dominance the substitution effect is the additive effect.
  for (const core::QtnSet set : core::kQtnSets)
    read_models(g.dominonoff ? substitutiontable(set) : additivetable(set), g, ntotqtn, e.alpha, set);
}

void read_dominance_effects(const core::Settings& g, std::int64_t ntotqtn, core::QtnModel& e) {
  for (const core::QtnSet set : core::kQtnSets) read_models(dominancetable(set), g, ntotqtn, e.domeff, set);
}

void read_recombination_effects(std::int64_t ntotqtnrecomb, core::QtnModel& e) {
  auto t = read_recombination_table(kRecombinationInformation, ntotqtnrecomb);
  e.allqtnfreqrecomb = std::move(t.freq);
  e.addeffrecomb = std::move(t.addeff);
}

void read_residual_factors(const core::Settings& g, core::Population& pop) {
  const std::int64_t nt = g.ntraits;
  if (!pop.cholcove.allocated()) pop.cholcove.assign(1, 4, 1, nt, 1, nt);
  for (std::int64_t p = 1; p <= g.nqtnmodels; ++p) {
    LineReader in(residual_factor_file(p));
    for (std::int64_t i = 1; i <= nt; ++i) {
      // Row i starts on a new line and may continue on the lines after it.
      in.next_record("row " + std::to_string(i) + " of the residual factor");
      auto f = std::make_unique<Fields>(in);
      for (std::int64_t k = 1; k <= i; ++k) {
        while (f->at_end()) {
          in.next_record("the rest of row " + std::to_string(i) + " of the residual factor");
          f = std::make_unique<Fields>(in);
        }
        pop.cholcove(p, i, k) = f->f64("residual factor value");
      }
    }
  }
}

}  // namespace vx::effects
