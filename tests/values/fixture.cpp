/*
 * Builds a synthetic QTN data set on disk and keeps the matching truth in memory, so that results
 * computed from the files can be checked against known values. One seeded sampler drives the
 * random draws: the pedigree comes first, then genotypes and effects of the unrestricted and
 * restricted sets, then the optional recombination set. Frequencies and effects are rounded to
 * file precision before they are stored or used further, so memory and files agree. The returned
 * Fixture carries the totals and the setup from which the settings, population and layout of a run
 * are then filled.
 */
#include "tests/values/fixture.hpp"

#include <algorithm>
#include <random>
#include <string>

#include "common/textin.hpp"
#include "common/textout.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

namespace vx::values::testing {

namespace fs = std::filesystem;

namespace {

// The value a reader gets back from a field of 20 columns with 10 decimals.
double rounded(double v) {
  // Goes through the same formatter as the files and parses the text back, so the result is the
  // double nearest to the printed decimals. Comparing an unrounded value with one read from file
  // would differ from about the eleventh decimal on.
  std::string s;
  fmt::put_f(s, v, 20, 10);
  return *parse_f64(trim(s));
}

fs::path chromdir(std::int64_t c) { return core::files::chromosome_folder(c); }

// Holds the one random state of a fixture. Distributions are built anew for each draw and so carry
// nothing over between calls. Adding, removing or reordering a draw shifts the values drawn after
// it.
struct Sampler {
  std::mt19937_64 gen;
  double normal(double sd) { return std::normal_distribution<double>(0.0, sd)(gen); }
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
  int binomial2(double p) { return std::binomial_distribution<int>(2, p)(gen); }
  std::int64_t pick(std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(gen); }
};

// Genotypes of every generation at nq QTN with drifting frequencies; returns [gen][k][q] and the
// generation frequencies [gen][q].
void drawgenotypes(Sampler& s, std::int64_t ngen, std::int64_t nper, std::int64_t nq,
                   std::vector<std::vector<std::vector<int>>>& genos, std::vector<std::vector<double>>& freqs) {
  // These are the underlying frequencies that drift. What goes into freqs is the frequency
  // realised in the sampled genotypes, which differs from them by sampling.
  std::vector<double> p(static_cast<std::size_t>(nq));
  for (auto& v : p) v = s.uniform(0.15, 0.85);
  genos.assign(static_cast<std::size_t>(ngen), {});
  freqs.assign(static_cast<std::size_t>(ngen), std::vector<double>(static_cast<std::size_t>(nq)));
  for (std::int64_t g = 0; g < ngen; ++g) {
    auto& gg = genos[static_cast<std::size_t>(g)];
    gg.assign(static_cast<std::size_t>(nper), std::vector<int>(static_cast<std::size_t>(nq)));
    for (std::int64_t q = 0; q < nq; ++q) {
      auto& pq = p[static_cast<std::size_t>(q)];
      // The first generation uses the starting frequency as drawn; later ones take a small step
      // from the previous generation. The clamp keeps the binomial probability valid and the QTN
      // from drifting to fixation in the underlying frequency.
      if (g > 0) pq = std::clamp(pq + s.normal(0.03), 0.05, 0.95);
      std::int64_t sum = 0;
      for (std::int64_t k = 0; k < nper; ++k) {
        const int x = s.binomial2(pq);
        gg[static_cast<std::size_t>(k)][static_cast<std::size_t>(q)] = x;
        sum += x;
      }
      // Each individual carries two alleles, hence the divisor: genotypes 0, 1, 2, 1 of four
      // individuals give 4 / 8 = 0.5. With few individuals this can still be exactly 0 or 1.
      freqs[static_cast<std::size_t>(g)][static_cast<std::size_t>(q)] =
          rounded(static_cast<double>(sum) / (2.0 * static_cast<double>(nper)));
    }
  }
}

std::vector<std::vector<double>> matrix(std::int64_t n, std::int64_t m) {
  return std::vector<std::vector<double>>(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(m), 0.0));
}

// Needs t.freq to be set already, since the substitution effects depend on it. Tables are indexed
// [q][trait] and start at zero, so effects that the setup switches off stay zero.
void draweffects(Sampler& s, const DataSetup& setup, std::int64_t nq, SetTruth& t) {
  const std::int64_t nt = setup.ntraits;
  t.add = matrix(nq, nt);
  t.addg = matrix(nq, nt);
  t.dom = matrix(nq, nt);
  t.domg = matrix(nq, nt);
  t.alpha = matrix(nq, nt);
  t.alphag = matrix(nq, nt);
  for (std::int64_t q = 0; q < nq; ++q) {
    const double p = t.freq[static_cast<std::size_t>(q)];
    // Every other QTN carries gamma effects.
    const bool isgamma = setup.gamma && q % 2 == 0;
    for (std::int64_t k = 0; k < nt; ++k) {
      const auto Q = static_cast<std::size_t>(q), K = static_cast<std::size_t>(k);
      t.add[Q][K] = rounded(s.normal(0.7));
      // The sign is drawn apart from the size, which is at least 0.1, so a gamma effect is never
      // close to zero. QTN without gamma effects use no draws here.
      t.addg[Q][K] = isgamma ? rounded((s.uniform(0, 1) < 0.5 ? -1.0 : 1.0) * s.uniform(0.1, 1.5)) : 0.0;
      if (setup.dominance) {
        // Dominance scales with the size of the additive effect of the same QTN and trait, so domg
        // is zero where addg is.
        t.dom[Q][K] = rounded(s.normal(0.3) * std::abs(t.add[Q][K]));
        t.domg[Q][K] = rounded(s.normal(0.3) * std::abs(t.addg[Q][K]));
      }
      // Computed from the already rounded inputs, as a reader of the files would do. With add 0.5,
      // dom 0.2 and p 0.3 this is 0.5 + 0.2 * 0.4 = 0.58; without dominance it equals the additive
      // effect.
      t.alpha[Q][K] = rounded(t.add[Q][K] + t.dom[Q][K] * (1.0 - 2.0 * p));
      t.alphag[Q][K] = rounded(t.addg[Q][K] + t.domg[Q][K] * (1.0 - 2.0 * p));
    }
  }
}

void writeinformation(const fs::path& file, const DataSetup& setup, const SetTruth& t) {
  TextOut out(file);
  out.a("GlobalQtnId   ChromId QtnSeqIdOnChrom  MinorAlelleFreq  NonZeroAlleleFreq").nl();
  std::int64_t q = 0;
  for (std::size_t c = 0; c < setup.qtnperchrom.size(); ++c)
    for (std::int64_t j = 1; j <= setup.qtnperchrom[c]; ++j) {
      // Read before q is advanced, because q counts from 0 as an index but from 1 as the global id
      // in the row. The id runs on across chromosomes, while j restarts on each.
      const double p = t.freq[static_cast<std::size_t>(q)];
      ++q;
      out.i(q, 10).i(static_cast<std::int64_t>(c) + 1, 10).i(10 * j, 10);
      // The minor frequency is folded from p: 0.7 is written as 0.3 followed by 0.7.
      out.f(std::min(p, 1.0 - p), 20, 10).f(p, 20, 10).f(0.1 * static_cast<double>(j), 20, 10).i(0, 10).i(0, 10).nl();
    }
  out.close();
}

// Each group adds one column per trait, in the order given. Two traits with additive and gamma
// groups give four columns: both additive effects, then both gamma effects. The groups are
// borrowed pointers and must outlive the call.
void writeeffects(const fs::path& file, const DataSetup& setup, const std::vector<const std::vector<std::vector<double>>*>& groups) {
  TextOut out(file);
  out.a("GlobalQtnId   ChromId QtnSeqIdOnChrom   Effects").nl();
  std::int64_t q = 0;
  for (std::size_t c = 0; c < setup.qtnperchrom.size(); ++c)
    for (std::int64_t j = 1; j <= setup.qtnperchrom[c]; ++j) {
      out.i(q + 1, 10).i(static_cast<std::int64_t>(c) + 1, 10).i(j, 10);
      for (const auto* grp : groups)
        for (double v : (*grp)[static_cast<std::size_t>(q)]) out.f(v, 20, 10);
      out.nl();
      ++q;
    }
  out.close();
}

// Splits one generation's genotypes, stored with all chromosomes side by side, into one file per
// chromosome. A null freqs leaves out the frequency files. Ids run from firstid in the order of
// the rows of genos.
void write_generation_files(const DataSetup& setup, std::int64_t gen, std::int64_t firstid, std::string_view set,
                          const std::vector<std::vector<int>>& genos, const std::vector<double>* freqs,
                          const std::vector<std::int64_t>& perchrom) {
  std::int64_t offset = 0;
  for (std::size_t c = 0; c < perchrom.size(); ++c) {
    const auto dir = chromdir(static_cast<std::int64_t>(c) + 1);
    TextOut out(dir / (std::string(set) + "QtnGenotypeGeneration" + std::to_string(gen) + ".txt"));
    for (std::int64_t k = 0; k < setup.nper; ++k) {
      out.i(firstid + k, 20);
      for (std::int64_t q = 0; q < perchrom[c]; ++q)
        out.i(genos[static_cast<std::size_t>(k)][static_cast<std::size_t>(offset + q)], 2);
      out.nl();
    }
    out.close();
    if (freqs != nullptr) {
      TextOut fo(dir / (std::string(set) + "QtnAlleleFreqGeneration" + std::to_string(gen) + ".txt"));
      for (std::int64_t q = 0; q < perchrom[c]; ++q)
        fo.i(q + 1, 20).i(10 * (q + 1), 20).f((*freqs)[static_cast<std::size_t>(offset + q)], 20, 10).nl();
      fo.close();
    }
    // Moves to the next chromosome's first column: with 3 and 2 QTN, the second chromosome reads
    // columns 3 and 4.
    offset += perchrom[c];
  }
}

}  // namespace

// The recombination draws come last, so switching that set on leaves the pedigree and the other
// two sets unchanged for the same seed. Switching gamma or dominance changes the number of draws
// and thus what follows them.
Fixture writefixture(const DataSetup& setup) {
  Fixture fx;
  fx.setup = setup;
  Sampler s{std::mt19937_64(setup.seed)};
  const std::int64_t nchrom = static_cast<std::int64_t>(setup.qtnperchrom.size());
  for (auto n : setup.qtnperchrom) fx.ntotqtn += n;
  if (setup.recomb)
    for (auto n : setup.recombperchrom) fx.ntotqtnrecomb += n;
  fs::create_directories(core::files::simulateddata);
  for (std::int64_t c = 1; c <= nchrom; ++c) {
    fs::create_directories(chromdir(c));
    TextOut seg(chromdir(c) / core::files::segsitesincluded);
    seg.ldi(600).nl();
    seg.close();
    TextOut counts(chromdir(c) / core::files::nbofqtnmutationsandsnp);
    counts.ldi(setup.qtnperchrom[static_cast<std::size_t>(c - 1)]).ldi(0).ldi(50).nl();
    // The second row is present only with recombination QTN.
    if (setup.recomb) counts.ldi(setup.recombperchrom[static_cast<std::size_t>(c - 1)]).ldi(0).ldi(50).nl();
    counts.close();
  }

  // Pedigree: generation 1 are founders, later generations have random parents in the one before.
  const std::int64_t nall = setup.ngen * setup.nper;
  {
    TextOut ped(pedigree::kPedigreeFile);
    TextOut gender(pedigree::kGenderFile);
    TextOut sizes(pedigree::kSizeFile);
    pedigree::write_pedigree_header(ped);
    pedigree::write_gender_header(gender);
    pedigree::write_size_header(sizes);
    for (std::int64_t id = 1; id <= nall; ++id) {
      // Ids are consecutive over generations: with 10 per generation, id 10 falls in generation 1
      // and id 11 in generation 2.
      const std::int64_t gen = (id - 1) / setup.nper + 1;
      core::pedigreeline row;
      row.generation = gen;
      row.oldglobalid = id;
      row.newid = id;
      if (gen > 1) {
        // Parents are picked by parity, relying on nper being even and at least 2. With nper 10
        // and generation 3, first is 11, so sires come from 11, 13, ..., 19 and dams from 12, 14,
        // ..., 20, matching the gender written below: 1 for odd ids, 2 for even.
        const std::int64_t first = (gen - 2) * setup.nper + 1;
        row.newsire = first + 2 * s.pick(0, setup.nper / 2 - 1);
        row.newdam = first + 1 + 2 * s.pick(0, setup.nper / 2 - 1);
      }
      pedigree::write_pedigree_row(ped, row);
      pedigree::write_gender_row(gender, gen, id, id % 2 == 1 ? 1 : 2);
    }
    for (std::int64_t gen = 1; gen <= setup.ngen; ++gen) pedigree::write_size_row(sizes, gen, setup.nper, setup.nper / 2, setup.nper - setup.nper / 2);
    ped.close();
    gender.close();
    sizes.close();
  }

  for (SetTruth* t : {&fx.unres, &fx.restr}) {
    std::vector<std::vector<std::vector<int>>> genos;
    drawgenotypes(s, setup.ngen, setup.nper, fx.ntotqtn, genos, t->genfreq);
    // The first generation serves as the base frequency, and must be copied before the effects are
    // drawn from it.
    t->freq = t->genfreq[0];
    draweffects(s, setup, fx.ntotqtn, *t);
    const std::string_view set = t == &fx.unres ? "Unrestricted" : "Restricted";
    for (std::int64_t gen = 1; gen <= setup.ngen; ++gen)
      write_generation_files(setup, gen, (gen - 1) * setup.nper + 1, set, genos[static_cast<std::size_t>(gen - 1)],
                           &t->genfreq[static_cast<std::size_t>(gen - 1)], setup.qtnperchrom);
    // Moved only after the files are written, since the genotypes are read until then. Without
    // keepgenotypes the truth holds frequencies and effects but no genotypes.
    if (setup.keepgenotypes) t->genos = std::move(genos);
  }
  writeinformation(effects::kUnrestrictedInformation, setup, fx.unres);
  writeinformation(effects::kRestrictedInformation, setup, fx.restr);
  // Returns pointers into the truth tables, not copies; they stay valid because fx outlives the
  // writing. The gamma group is left out altogether, not written as zeros, when the setup has no
  // gamma effects.
  const auto add = [&](const SetTruth& t) {
    std::vector<const std::vector<std::vector<double>>*> v{&t.add};
    if (setup.gamma) v.push_back(&t.addg);
    return v;
  };
  const auto alpha = [&](const SetTruth& t) {
    std::vector<const std::vector<std::vector<double>>*> v{&t.alpha};
    if (setup.gamma) v.push_back(&t.alphag);
    return v;
  };
  writeeffects(effects::kUnrestrictedAdditive, setup, add(fx.unres));
  writeeffects(effects::kRestrictedAdditive, setup, add(fx.restr));
  if (setup.dominance) {
    writeeffects(effects::kUnrestrictedSubstitution, setup, alpha(fx.unres));
    writeeffects(effects::kRestrictedSubstitution, setup, alpha(fx.restr));
    // Dominance tables: effects of both models, then degrees (not used by the values).
    for (const SetTruth* t : {&fx.unres, &fx.restr}) {
      std::vector<const std::vector<std::vector<double>>*> v{&t->dom};
      if (setup.gamma) v.push_back(&t->domg);
      v.push_back(&t->add);
      writeeffects(t == &fx.unres ? effects::kUnrestrictedDominance : effects::kRestrictedDominance, setup, v);
    }
  }

  // This set has a single effect per QTN, with no traits, gamma or dominance, and the effect sits
  // in the information file itself.
  if (setup.recomb) {
    std::vector<std::vector<double>> freqs;
    drawgenotypes(s, setup.ngen, setup.nper, fx.ntotqtnrecomb, fx.recombgenos, freqs);
    fx.recombfreq = freqs[0];
    TextOut info(effects::kRecombinationInformation);
    info.a("GlobalQtnId  ChromId QtnSeqIdOnChrom  MinorAlelleFreq  NonZeroAlleleFreq   QtnPhysicalPosOnChrom   AdditEffect", 110)
        .nl();
    std::int64_t q = 0;
    for (std::size_t c = 0; c < setup.recombperchrom.size(); ++c)
      for (std::int64_t j = 1; j <= setup.recombperchrom[c]; ++j) {
        const double p = fx.recombfreq[static_cast<std::size_t>(q)];
        // Drawn while the row is written and rounded first, so the stored effect is the one a
        // reader parses.
        fx.recombeff.push_back(rounded(s.normal(0.1)));
        ++q;
        info.i(q, 10).i(static_cast<std::int64_t>(c) + 1, 10).i(5 * j, 10);
        info.f(std::min(p, 1.0 - p), 20, 10).f(p, 20, 10).f(0.2 * static_cast<double>(j), 20, 10).f(fx.recombeff.back(), 20, 10).nl();
      }
    info.close();
    for (std::int64_t gen = 1; gen <= setup.ngen; ++gen)
      write_generation_files(setup, gen, (gen - 1) * setup.nper + 1, "Recombination",
                           fx.recombgenos[static_cast<std::size_t>(gen - 1)], nullptr, setup.recombperchrom);
    TextOut counts(core::files::recomb_count_file());
    // One row for every individual of all generations, with two independent counts from 0 to 4.
    for (std::int64_t id = 1; id <= nall; ++id) counts.ldi(id).ldi(s.pick(0, 4)).ldi(s.pick(0, 4)).nl();
    counts.close();
    // Kept until here because the generation files are written from it.
    if (!setup.keepgenotypes) fx.recombgenos.clear();
  }
  return fx;
}

void fixtureparts(const Fixture& fx, core::Settings& g, core::Population& pop, core::GenomeLayout& layout) {
  const auto& setup = fx.setup;
  // Must run first: the lines below read g.nchrom and then adjust what the small run filled in.
  vxtest::SmallRun(std::vector<std::int64_t>(static_cast<std::size_t>(setup.ngen), setup.nper))
      .chromosomes(static_cast<std::int64_t>(setup.qtnperchrom.size()))
      .fill(g, pop, layout);
  g.genflexibilityonoff = true;
  // These arrays are indexed from 1, unlike the vectors of the setup, hence the c - 1 below.
  layout.nqtnonthischrom.assign(1, g.nchrom, 0);
  layout.nqtnrecombonthischrom.assign(1, g.nchrom, 0);
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    layout.nqtnonthischrom(c) = setup.qtnperchrom[static_cast<std::size_t>(c - 1)];
    if (setup.recomb) layout.nqtnrecombonthischrom(c) = setup.recombperchrom[static_cast<std::size_t>(c - 1)];
  }
  g.nchip = 1;
  g.tmpchip = 1;
  g.ndenovomutperchr = 0;
  layout.ntotqtn = fx.ntotqtn;
  layout.ntotqtnrecomb = fx.ntotqtnrecomb;
  g.nqtngamma = setup.gamma ? 1 : 0;
  g.nqtnmodels = setup.gamma ? 4 : 2;
  g.ntraits = setup.ntraits;
  g.dominonoff = setup.dominance;
  g.recombselonoff = setup.recomb;
  g.heritrecomb = 0.3;
  g.morgans = 1.0;
  // Traits get different values so that a mix-up between them shows: three traits have 0.3, 0.6
  // and 0.4.
  g.herit.assign(1, setup.ntraits, 0.4);
  g.herit(1) = 0.3;
  if (setup.ntraits >= 2) g.herit(2) = 0.6;
  // Ones on the diagonal and 0.5 elsewhere give a symmetric, positive definite matrix for any
  // number of traits.
  g.core.assign(1, setup.ntraits, 1, setup.ntraits, 0.5);
  for (std::int64_t t = 1; t <= setup.ntraits; ++t) g.core(t, t) = 1.0;
}

core::Run fixturerun(const Fixture& fx, std::int64_t seed) {
  core::Run run;
  // The same object is passed for all three parameters, so settings, population and layout all end
  // up in run.global. The run's generator has its own seed, independent of the one that drew the
  // data.
  fixtureparts(fx, run.global, run.global, run.global);
  run.rng = core::Ran1(seed);
  return run;
}

}  // namespace vx::values::testing
