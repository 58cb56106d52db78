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

// One column group of an effect table: its label word and its values [1..ntotqtn, 1..ntraits].
struct Group {
  std::string_view label;
  const Array2<double>* values;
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

// The unrestricted and restricted table of one family, rows walked chromosome by chromosome.
void write_effect_tables(const core::Run& run, const fs::path& unres_path, const fs::path& restr_path,
                         std::string_view unres_prefix, std::string_view restr_prefix,
                         const std::vector<Group>& unres_groups, const std::vector<Group>& restr_groups) {
  const auto& g = run.global;
  const auto& e = run.globalsimulqtneffects;
  TextOut unres{unres_path, TextOut::Mode::Atomic};
  TextOut restr{restr_path, TextOut::Mode::Atomic};
  unres.a(effect_header(unres_prefix, unres_groups, g.ntraits)).nl();
  restr.a(effect_header(restr_prefix, restr_groups, g.ntraits)).nl();
  const auto row = [&](TextOut& out, std::int64_t q, std::int64_t h, std::int64_t site,
                       const std::vector<Group>& groups) {
    out.i(q, 10).i(h, 10).i(site, 10);
    for (const auto& grp : groups)
      for (std::int64_t t = 1; t <= g.ntraits; ++t) out.f((*grp.values)(q, t), 20, 10);
    out.nl();
  };
  std::int64_t q = 0;
  for (std::int64_t h = 1; h <= g.nchrom; ++h)
    for (std::int64_t j = 1; j <= g.nqtnonthischrom(h); ++j) {
      ++q;
      row(unres, q, h, e.allqtnidunres(q), unres_groups);
      row(restr, q, h, e.allqtnidrestr(q), restr_groups);
    }
  unres.close();
  restr.close();
}

// Passes over the header line of a table.
void skip_header(LineReader& in) {
  if (!in.next()) fail(in.path().string() + ": the file is empty, its header line is missing");
}

void skip_items(Fields& f, int n, std::string_view what) {
  for (int k = 0; k < n; ++k) f.text(what);
}

}  // namespace

void compileqtninformation(const core::Run& run) {
  const auto& g = run.global;
  const auto& e = run.globalsimulqtneffects;
  TextOut unres{kUnrestrictedInformation, TextOut::Mode::Atomic};
  TextOut restr{kRestrictedInformation, TextOut::Mode::Atomic};
  unres.a(kInformationHeader).nl();
  restr.a(kInformationHeader).nl();
  const auto row = [](TextOut& out, std::int64_t q, std::int64_t h, std::int64_t id, double maf, double freq,
                      double pos, std::int64_t mutind, std::int64_t mutindiv) {
    out.i(q, 10).i(h, 10).i(id, 10).f(maf, 20, 10).f(freq, 20, 10).f(pos, 20, 10).i(mutind, 20).i(mutindiv, 20).nl();
  };
  std::int64_t q = 0;
  for (std::int64_t h = 1; h <= g.nchrom; ++h)
    for (std::int64_t j = 1; j <= g.nqtnonthischrom(h); ++j) {
      ++q;
      row(unres, q, h, e.allqtnidunres(q), e.allqtnmafunres(q), e.allqtnfrequnres(q), e.allqtnposunres(q),
          e.allqtnmutindunres(q), e.mutindivunres(q));
      row(restr, q, h, e.allqtnidrestr(q), e.allqtnmafrestr(q), e.allqtnfreqrestr(q), e.allqtnposrestr(q),
          e.allqtnmutindrestr(q), e.mutindivrestr(q));
    }
  unres.close();
  restr.close();
}

void compileqtnrecombination(const core::Run& run) {
  const auto& g = run.global;
  const auto& e = run.globalsimulqtneffects;
  TextOut out{kRecombinationInformation, TextOut::Mode::Atomic};
  out.a(kRecombinationHeader).nl();
  std::int64_t q = 0;
  for (std::int64_t h = 1; h <= g.nchrom; ++h)
    for (std::int64_t j = 1; j <= g.nqtnrecombonthischrom(h); ++j) {
      ++q;
      out.i(q, 10).i(h, 10).i(e.allqtnidrecomb(q), 10);
      out.f(e.allqtnmafrecomb(q), 20, 10).f(e.allqtnfreqrecomb(q), 20, 10).f(e.allqtnposrecomb(q), 20, 10);
      out.f(e.addeffrecomb(q), 20, 10).nl();
    }
  out.close();
}

void compileqtnadditiveeffects(const core::Run& run) {
  const auto& e = run.globalsimulqtneffects;
  const bool gamma = run.global.nqtngamma > 0;
  std::vector<Group> unres{{"AddEffNormUnres", &e.addeffnormalunres}};
  std::vector<Group> restr{{"AddEffNormRestr", &e.addeffnormalrestr}};
  if (gamma) {
    unres.push_back({"AddEffGammUnres", &e.addeffgammaunrestr});
    restr.push_back({"AddEffGammRestr", &e.addeffgammarestr});
  }
  write_effect_tables(run, kUnrestrictedAdditive, kRestrictedAdditive, kEffectPrefix, kEffectPrefix, unres, restr);
}

void compileqtndominanceeffects(const core::Run& run) {
  const auto& e = run.globalsimulqtneffects;
  const bool gamma = run.global.nqtngamma > 0;
  std::vector<Group> unres{{"DomEffNormUnres", &e.domeffnormalunres}};
  std::vector<Group> restr{{"DomEffNormRestr", &e.domeffnormalrestr}};
  if (gamma) {
    unres.push_back({"DomEffGammUnres", &e.domeffgammaunres});
    restr.push_back({"DomEffGammRestr", &e.domeffgammarestr});
  }
  unres.push_back({"DomDegNormUnres", &e.domdegnormalunres});
  restr.push_back({"DomDegNormRestr", &e.domdegnormalrestr});
  if (gamma) {
    unres.push_back({"DomDegGammUnres", &e.domdeggammaunrestr});
    restr.push_back({"DomDegGammRestr", &e.domdeggammarestr});
  }
  write_effect_tables(run, kUnrestrictedDominance, kRestrictedDominance, kEffectPrefix,
                      gamma ? kEffectPrefix : kRestrictedDominancePrefix, unres, restr);
}

void compileqtnaverallelesubsteff(const core::Run& run) {
  const auto& e = run.globalsimulqtneffects;
  const bool gamma = run.global.nqtngamma > 0;
  std::vector<Group> unres{{"AlphaNormUnres", &e.alphanormalunres}};
  std::vector<Group> restr{{"AlphaNormRestr", &e.alphanormalrestr}};
  if (gamma) {
    unres.push_back({"AlphaGammUnres", &e.alphagammaunrestr});
    restr.push_back({"AlphaGammRestr", &e.alphagammarestr});
  }
  write_effect_tables(run, kUnrestrictedSubstitution, kRestrictedSubstitution, kSubstitutionPrefix,
                      kSubstitutionPrefix, unres, restr);
}

QtnInformationTable readqtninformationtable(const fs::path& path, std::int64_t n) {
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

Array1<double> readqtnfrequencies(const fs::path& path, std::int64_t n) {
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

RecombinationQtnTable readrecombinationtable(const fs::path& path, std::int64_t n) {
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

std::vector<Array2<double>> readeffecttable(const fs::path& path, std::int64_t n, std::int64_t ntraits,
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

void readbasefrequencies(core::Run& run) {
  auto& e = run.globalsimulqtneffects;
  e.allqtnfrequnres = readqtnfrequencies(kUnrestrictedInformation, run.global.ntotqtn);
  e.allqtnfreqrestr = readqtnfrequencies(kRestrictedInformation, run.global.ntotqtn);
}

namespace {

// The normal group, and the gamma group when the run has gamma QTN (else zeros), of one table.
void read_pair(const fs::path& path, const core::Global& g, Array2<double>& normal, Array2<double>& gamma) {
  const std::int64_t ngroups = g.nqtngamma > 0 ? 2 : 1;
  auto groups = readeffecttable(path, g.ntotqtn, g.ntraits, ngroups);
  normal = std::move(groups[0]);
  if (ngroups == 2)
    gamma = std::move(groups[1]);
  else
    gamma.assign(1, g.ntotqtn, 1, g.ntraits, 0.0);
}

}  // namespace

void readsubstitutioneffects(core::Run& run) {
  const auto& g = run.global;
  auto& e = run.globalsimulqtneffects;
  // Without dominance the substitution effect is the additive effect.
  const fs::path& unres = g.dominonoff ? kUnrestrictedSubstitution : kUnrestrictedAdditive;
  const fs::path& restr = g.dominonoff ? kRestrictedSubstitution : kRestrictedAdditive;
  read_pair(unres, g, e.alphanormalunres, e.alphagammaunrestr);
  read_pair(restr, g, e.alphanormalrestr, e.alphagammarestr);
}

void readdominanceeffects(core::Run& run) {
  const auto& g = run.global;
  auto& e = run.globalsimulqtneffects;
  read_pair(kUnrestrictedDominance, g, e.domeffnormalunres, e.domeffgammaunres);
  read_pair(kRestrictedDominance, g, e.domeffnormalrestr, e.domeffgammarestr);
}

void readrecombinationeffects(core::Run& run) {
  auto& e = run.globalsimulqtneffects;
  auto t = readrecombinationtable(kRecombinationInformation, run.global.ntotqtnrecomb);
  e.allqtnfreqrecomb = std::move(t.freq);
  e.addeffrecomb = std::move(t.addeff);
}

void readresidualfactors(core::Global& g) {
  const std::int64_t nt = g.ntraits;
  if (!g.cholcove.allocated()) g.cholcove.assign(1, 4, 1, nt, 1, nt);
  for (std::int64_t p = 1; p <= g.nqtnmodels; ++p) {
    LineReader in(residualfactorfile(p));
    for (std::int64_t i = 1; i <= nt; ++i) {
      // Row i starts on a new line and may continue on the lines after it.
      in.next_record("row " + std::to_string(i) + " of the residual factor");
      auto f = std::make_unique<Fields>(in);
      for (std::int64_t k = 1; k <= i; ++k) {
        while (f->at_end()) {
          in.next_record("the rest of row " + std::to_string(i) + " of the residual factor");
          f = std::make_unique<Fields>(in);
        }
        g.cholcove(p, i, k) = f->f64("residual factor value");
      }
    }
  }
}

}  // namespace vx::effects
