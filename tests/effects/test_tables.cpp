// The QTN information and effect tables: exact layouts, and a round trip through their readers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/valuesettings.hpp"
#include "vexmoor/effects/effects.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = vx::effects;
// What the tables' writers and readers take: the settings, the genome's layout and the QTN
// effects.
using Parts = vxtest::EffectParts;

// Checks the text tables that carry QTN positions, frequencies and effects, by writing them from
// known values and then comparing the raw lines and what the readers return. Each test calls fill
// to set the settings, layout and effects in run_, then write_all to turn them into tables, and
// only then looks at the tables. The order matters, because the writers take their row counts,
// column groups and numbers from run_. Tests that go through several configurations replace run_
// with a fresh Parts before filling it again. Indices of QTN, traits, chromosomes and models start
// at 1, while the column groups returned by read_effect_table start at 0.
class Tables : public vxtest::ScratchDir {
 protected:
  // Three chromosomes holding 2, 0 and 3 QTN; recombination-trait QTN 1, 0 and 1. Every value is
  // distinct and fits the 10 decimals of the tables, so a read-back must give it exactly.
  void fill(std::int64_t ntraits, bool gamma, bool dominance) {
    auto& g = run_.g;
    auto& layout = run_.layout;
    vxtest::set_traits(g, ntraits);
    g.nchrom = 3;
    // The bounds run from 1 to 3 and chromosome 2 is left unassigned below, so it keeps its count
    // of none. That gap makes the tables step from chromosome 1 straight to 3, which a writer that
    // miscounts an empty chromosome would get wrong.
    layout.nqtnonthischrom.assign(1, 3);
    layout.nqtnonthischrom(1) = 2;
    layout.nqtnonthischrom(3) = 3;
    layout.nqtnrecombonthischrom.assign(1, 3);
    layout.nqtnrecombonthischrom(1) = 1;
    layout.nqtnrecombonthischrom(3) = 1;
    // These totals must equal the sums of the counts above, 2 + 0 + 3 and 1 + 0 + 1. The value
    // loops below and the comparisons in the tests use 5 and 2 as fixed limits, so a change here
    // has to be made there too.
    layout.ntotqtn = 5;
    layout.ntotqtnrecomb = 2;
    // Models 1 and 2 are the normal effects of the unrestricted and restricted QTN sets, and 3 and
    // 4 are the gamma effects of the same two sets. Without the gamma part only the first two
    // count.
    g.nqtngamma = gamma ? 2 : 0;
    g.nqtnmodels = gamma ? 4 : 2;
    g.dominonoff = dominance;
    g.recombselonoff = true;
    // The counts and switches have to be in place before this call, since it prepares the effect
    // arrays from them and the loops below write straight into those arrays.
    fx::acquire_effects(run_.g, run_.layout, run_.e);
    auto& e = run_.e;
    for (std::int64_t q = 1; q <= 5; ++q) {
      const double x = static_cast<double>(q);
      e.sites[vx::core::kUnres].id(q) = 10 * q;
      e.sites[vx::core::kRestr].id(q) = 10 * q + 3;
      e.sites[vx::core::kUnres].maf(q) = 0.01 * x;
      e.sites[vx::core::kRestr].maf(q) = 0.02 * x;
      e.sites[vx::core::kUnres].freq(q) = 0.9 - 0.1 * x;
      e.sites[vx::core::kRestr].freq(q) = 0.15 * x;
      e.sites[vx::core::kUnres].pos(q) = 0.125 * x;
      e.sites[vx::core::kRestr].pos(q) = 0.0625 * x;
      // Only QTN 4 of the unrestricted set is a mutation site, so the two mutation columns have
      // one row that differs from zero, and the restricted set has none.
      e.sites[vx::core::kUnres].mutind(q) = q == 4 ? 1 : 0;
      e.sites[vx::core::kUnres].mutindiv(q) = q == 4 ? 17 : 0;
      e.sites[vx::core::kRestr].mutind(q) = 0;
      e.sites[vx::core::kRestr].mutindiv(q) = 0;
      int k = 0;
      for (auto* a : {&e.addeff[1], &e.addeff[2], &e.addeff[3], &e.addeff[4],
                      &e.alpha[1], &e.alpha[2], &e.alpha[3], &e.alpha[4]}) {
        // k numbers the arrays, so no two share a value, and odd ones are negative to exercise the
        // sign. For QTN 1 and trait 1, addeff[1] gets -(0.001 + 0.0001 + 0.000001) = -0.001101 and
        // alpha[1] gets -0.005101. The parts for QTN and trait stay smaller than the step between
        // arrays, so a swapped row, column or group shows up as a wrong number.
        ++k;
        for (std::int64_t t = 1; t <= ntraits; ++t)
          (*a)(q, t) = (k % 2 ? -1.0 : 1.0) * (0.001 * k + 0.0001 * x + 1e-6 * static_cast<double>(t));
      }
      if (dominance)
        for (auto* a : {&e.domdeg[1], &e.domdeg[2], &e.domdeg[3], &e.domdeg[4],
                        &e.domeff[1], &e.domeff[2], &e.domeff[3], &e.domeff[4]}) {
          // k goes on from 8, so the degrees start near 4.5 and the dominance effects near 6.5,
          // far from the additive and substitution values.
          ++k;
          for (std::int64_t t = 1; t <= ntraits; ++t) (*a)(q, t) = 0.5 * k + 0.0001 * x + 1e-6 * static_cast<double>(t);
        }
    }
    for (std::int64_t r = 1; r <= 2; ++r) {
      e.allqtnidrecomb(r) = 100 + r;
      e.allqtnmafrecomb(r) = 0.3 + 0.01 * static_cast<double>(r);
      e.allqtnfreqrecomb(r) = 0.6 + 0.01 * static_cast<double>(r);
      e.allqtnposrecomb(r) = 0.5 * static_cast<double>(r);
      e.addeffrecomb(r) = -1.25 * static_cast<double>(r);
    }
  }

  void write_all() {
    fx::compile_qtn_information(run_.g, run_.layout, run_.e);
    fx::compile_qtn_additive_effects(run_.g, run_.layout, run_.e);
    // Dominance and substitution tables are written only when dominance is on.
    // WithoutDominanceTheAdditiveEffectsAreRead relies on their absence.
    if (run_.g.dominonoff) {
      fx::compile_qtn_dominance_effects(run_.g, run_.layout, run_.e);
      fx::compile_qtn_aver_allele_subst_eff(run_.g, run_.layout, run_.e);
    }
    fx::compile_qtn_recombination(run_.g, run_.layout, run_.e);
  }

  // The tables hold 10 decimals.
  static void expect_same(const vx::Array2<double>& read, const vx::Array2<double>& drawn, std::int64_t nt) {
    // The tolerance is half a unit of the tenth decimal, the most that rounding to the table's
    // format can move a value. The row limit is the fixed 5 QTN of fill, while the number of
    // traits varies by test.
    for (std::int64_t q = 1; q <= 5; ++q)
      for (std::int64_t t = 1; t <= nt; ++t) EXPECT_NEAR(read(q, t), drawn(q, t), 5e-11) << q << " " << t;
  }

  // Holds what the writers read and what the tests compare against, so changing it after write_all
  // makes it disagree with the tables.
  Parts run_;
};

TEST_F(Tables, InformationTablesHaveTheirExactLayout) {
  fill(1, false, false);
  write_all();
  const auto unres = vxtest::lines(fx::kUnrestrictedInformation);
  const auto restr = vxtest::lines(fx::kRestrictedInformation);
  // One header line and five QTN rows.
  ASSERT_EQ(unres.size(), 6u);
  ASSERT_EQ(restr.size(), 6u);
  const std::string header =
      "GlobalQtnId  ChromId QtnSeqIdOnChrom  MinorAlelleFreq  NonZeroAlleleFreq   QtnPhysicalPosOnChrom  "
      "MutIndicator   IndivMutIndicator";
  EXPECT_EQ(unres[0], header);
  EXPECT_EQ(restr[0], header);
  // The width is three integers of 10, three reals of 20 and two integers of 20: 30 + 60 + 40 =
  // 130. The header happens to fill the same width.
  for (const auto& l : unres) EXPECT_EQ(l.size(), 130u);
  // Row 4: the first QTN of chromosome 3, a mutation site carried by founder 17.
  EXPECT_EQ(unres[4], "         4         3        40        0.0400000000        0.5000000000        0.5000000000"
                      "                   1                  17");
  // The first 30 characters are the three integer columns. Site 43 is 10 * 4 + 3, which tells the
  // restricted set apart from site 40 in the unrestricted one.
  EXPECT_EQ(restr[4].substr(0, 30), "         4         3        43");

  const auto rec = vxtest::lines(fx::kRecombinationInformation);
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0],
            "GlobalQtnId  ChromId QtnSeqIdOnChrom  MinorAlelleFreq  NonZeroAlleleFreq   QtnPhysicalPosOnChrom   "
            "AdditEffect");
  // The second recombination QTN lies on chromosome 3, because chromosome 2 has none. Its values
  // follow from r = 2 in fill, for example 0.6 + 0.02 = 0.62 and -1.25 * 2 = -2.5.
  EXPECT_EQ(rec[2], "         2         3       102        0.3200000000        0.6200000000        1.0000000000"
                    "       -2.5000000000");

  // The readers take items, not columns.
  const auto t = fx::read_qtn_information_table(fx::kUnrestrictedInformation, 5);
  const auto& e = run_.e;
  // The leading 0 is a filler that lets the array be indexed by QTN number from 1.
  const std::int64_t chrom[] = {0, 1, 1, 3, 3, 3};
  for (std::int64_t q = 1; q <= 5; ++q) {
    EXPECT_EQ(t.chrom(q), chrom[q]);
    EXPECT_EQ(t.site(q), e.sites[vx::core::kUnres].id(q));
    // These values need fewer than 10 decimals, so nothing is lost in the table. The tiny
    // tolerance only allows for binary rounding in the arithmetic of fill, such as 0.9 - 0.1 * x.
    EXPECT_NEAR(t.maf(q), e.sites[vx::core::kUnres].maf(q), 1e-15);
    EXPECT_NEAR(t.freq(q), e.sites[vx::core::kUnres].freq(q), 1e-15);
    EXPECT_NEAR(t.pos(q), e.sites[vx::core::kUnres].pos(q), 1e-15);
    EXPECT_EQ(t.mutind(q), e.sites[vx::core::kUnres].mutind(q));
    EXPECT_EQ(t.mutindiv(q), e.sites[vx::core::kUnres].mutindiv(q));
  }
  const auto freq = fx::read_qtn_frequencies(fx::kRestrictedInformation, 5);
  for (std::int64_t q = 1; q <= 5; ++q) EXPECT_NEAR(freq(q), e.sites[vx::core::kRestr].freq(q), 1e-15);
  const auto r = fx::read_recombination_table(fx::kRecombinationInformation, 2);
  EXPECT_NEAR(r.freq(2), 0.62, 1e-15);
  EXPECT_EQ(r.addeff(2), -2.5);
}

TEST_F(Tables, EffectHeadersFollowTheFamilyAndTheGammaPart) {
  struct Case {
    fs::path file;
    bool gamma;
    std::string header;
  };
  // The headers are compared character for character, spelling and spacing included. The cases
  // show that gamma columns follow the normal ones within a family, and that all effects come
  // before the degrees in a dominance table.
  const std::vector<Case> cases = {
      {fx::kUnrestrictedAdditive, true,
       "GlobalQtnId  ChromId  QtnSeqIdOnChrom AddEffNormUnres1    AddEffNormUnres2    AddEffGammUnres1    "
       "AddEffGammUnres2"},
      {fx::kRestrictedAdditive, false, "GlobalQtnId  ChromId  QtnSeqIdOnChrom AddEffNormRestr1    AddEffNormRestr2"},
      {fx::kUnrestrictedSubstitution, false,
       "GlobalQtnId  ChromId  QtnSeqIdOnChrom  AlphaNormUnres1    AlphaNormUnres2"},
      {fx::kUnrestrictedDominance, true,
       "GlobalQtnId  ChromId  QtnSeqIdOnChrom DomEffNormUnres1    DomEffNormUnres2    DomEffGammUnres1    "
       "DomEffGammUnres2    DomDegNormUnres1    DomDegNormUnres2    DomDegGammUnres1    DomDegGammUnres2"},
      {fx::kRestrictedDominance, true,
       "GlobalQtnId  ChromId  QtnSeqIdOnChrom DomEffNormRestr1    DomEffNormRestr2    DomEffGammRestr1    "
       "DomEffGammRestr2    DomDegNormRestr1    DomDegNormRestr2    DomDegGammRestr1    DomDegGammRestr2"},
      {fx::kRestrictedDominance, false,
       "GobalQtnId  ChromId  QtnSeqIdOnChrom DomEffNormRestr1    DomEffNormRestr2    DomDegNormRestr1    "
       "DomDegNormRestr2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string() + (c.gamma ? " with gamma" : ""));
    run_ = Parts();
    fill(2, c.gamma, true);
    write_all();
    const auto lines = vxtest::lines(c.file);
    ASSERT_EQ(lines.size(), 6u);
    // Short headers are filled with blanks up to 1000 characters, but the rows are not. A
    // dominance table with gamma has 30 + 20 * 2 * 4 = 190 characters per row, an additive one
    // without gamma 30 + 20 * 2 = 70.
    EXPECT_EQ(lines[0], c.header + std::string(1000 - c.header.size(), ' '));
    // Rows: three integers of 10 and one real of 20 per value column.
    const std::size_t groups = (c.file.string().find("Domin") != std::string::npos ? 2u : 1u) * (c.gamma ? 2u : 1u);
    for (std::size_t k = 1; k < lines.size(); ++k) EXPECT_EQ(lines[k].size(), 30u + 20u * 2u * groups);
  }
}

// With many traits a header is longer than the 1000 characters short ones are padded to; it stays
// whole: one label above every value column, the last trait's last, and the rows read back as drawn.
// The dominance tables (four groups of columns) pass 1000 characters from 12 traits on, the
// additive tables (two groups) from 24, the substitution tables (a longer prefix, shorter labels)
// from 25.
TEST_F(Tables, LongHeadersLabelEveryValueColumn) {
  // Neighbouring counts lie on either side of the three limits named above: 11 and 12 for
  // dominance, 23 and 24 for additive, 24 and 25 for substitution tables.
  for (const std::int64_t nt : {11, 12, 23, 24, 25}) {
    SCOPED_TRACE(nt);
    run_ = Parts();
    fill(nt, true, true);
    write_all();
    const auto& e = run_.e;
    struct Table {
      fs::path path;
      std::int64_t groups;
      std::string last;
      const vx::Array2<double>* lastgroup;
    };
    const std::string t = std::to_string(nt);
    for (const Table& tb : {Table{fx::kUnrestrictedDominance, 4, "DomDegGammUnres" + t, &e.domdeg[3]},
                            Table{fx::kRestrictedDominance, 4, "DomDegGammRestr" + t, &e.domdeg[4]},
                            Table{fx::kUnrestrictedAdditive, 2, "AddEffGammUnres" + t, &e.addeff[3]},
                            Table{fx::kRestrictedSubstitution, 2, "AlphaGammRestr" + t, &e.alpha[4]}}) {
      SCOPED_TRACE(tb.path.string());
      const auto lines = vxtest::lines(tb.path);
      ASSERT_EQ(lines.size(), 6u);
      const auto head = vxtest::words(lines[0]);
      // QTN number, chromosome and site index, then one column per group and trait.
      EXPECT_EQ(head.size(), static_cast<std::size_t>(3 + tb.groups * nt));
      EXPECT_EQ(head.size(), vxtest::words(lines[1]).size());
      EXPECT_EQ(head.back(), tb.last);
      EXPECT_GE(lines[0].size(), 1000u);
      // A header of exactly 1000 characters may end in padding, so the last character is checked
      // only beyond that.
      if (lines[0].size() > 1000) {
        EXPECT_NE(lines[0].back(), ' ');  // no padding after a long header
      }
      const auto groups = fx::read_effect_table(tb.path, 5, nt, tb.groups);
      expect_same(groups.back(), *tb.lastgroup, nt);
    }
  }
}

TEST_F(Tables, EffectTablesReadBackAsWritten) {
  for (const bool gamma : {false, true}) {
    SCOPED_TRACE(gamma);
    run_ = Parts();
    fill(3, gamma, true);
    write_all();
    const auto& e = run_.e;
    // A fresh model receives what the readers find, so the values compared below come from the
    // tables and not from run_.
    vx::core::QtnModel b;
    fx::read_base_frequencies(run_.layout.ntotqtn, b);
    fx::read_substitution_effects(run_.g, run_.layout.ntotqtn, b);
    fx::read_dominance_effects(run_.g, run_.layout.ntotqtn, b);
    fx::read_recombination_effects(run_.layout.ntotqtnrecomb, b);
    for (std::int64_t q = 1; q <= 5; ++q) {
      EXPECT_NEAR(b.sites[vx::core::kUnres].freq(q), e.sites[vx::core::kUnres].freq(q), 1e-15);
      EXPECT_NEAR(b.sites[vx::core::kRestr].freq(q), e.sites[vx::core::kRestr].freq(q), 1e-15);
    }
    expect_same(b.alpha[1], e.alpha[1], 3);
    expect_same(b.alpha[2], e.alpha[2], 3);
    expect_same(b.domeff[1], e.domeff[1], 3);
    expect_same(b.domeff[2], e.domeff[2], 3);
    if (gamma) {
      expect_same(b.alpha[3], e.alpha[3], 3);
      expect_same(b.alpha[4], e.alpha[4], 3);
      expect_same(b.domeff[3], e.domeff[3], 3);
      expect_same(b.domeff[4], e.domeff[4], 3);
    } else {
      // Without gamma columns in the table, the gamma effects that were read must be zero.
      for (double v : b.alpha[3].column(2)) EXPECT_EQ(v, 0.0);
    }
    EXPECT_EQ(b.addeffrecomb(1), -1.25);
    // The degrees follow the effects in the dominance table.
    const auto groups = fx::read_effect_table(fx::kRestrictedDominance, 5, 3, gamma ? 4 : 2);
    // Groups count from 0. With gamma the order is normal effects, gamma effects, normal degrees,
    // gamma degrees, so the normal degrees are group 2; without gamma they are group 1.
    expect_same(groups[gamma ? 2 : 1], e.domdeg[2], 3);
  }
}

TEST_F(Tables, WithoutDominanceTheAdditiveEffectsAreRead) {
  fill(2, true, false);
  write_all();
  EXPECT_FALSE(fs::exists(fx::kUnrestrictedDominance));
  EXPECT_FALSE(fs::exists(fx::kUnrestrictedSubstitution));
  vx::core::QtnModel back;
  // With dominance off, the reader fills alpha from the additive tables. fill gives alpha and
  // addeff different values, such as -0.005101 and -0.001101, so taking the wrong family would
  // fail here.
  fx::read_substitution_effects(run_.g, run_.layout.ntotqtn, back);
  expect_same(back.alpha[1], run_.e.addeff[1], 2);
  expect_same(back.alpha[4], run_.e.addeff[4], 2);
}

TEST_F(Tables, ReadersNameTheFileAndLineOfAFault) {
  fill(1, false, false);
  write_all();
  struct Case {
    const char* name;
    std::string content;  // replaces the unrestricted additive table
    const char* expect;
  };
  const std::string header = vxtest::lines(fx::kUnrestrictedAdditive)[0] + "\n";
  const std::string row = "         1         1        10       -0.0011010000\n";
  const std::vector<Case> cases = {
      {"empty file", "", "header line is missing"},
      {"short file", header + row, "the row of QTN 2"},
      {"unreadable value", header + row + "         2         1        20       abc\n", "line 3"},
      {"missing value", header + row + "         2         1        20\n", "line 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::write_text(fx::kUnrestrictedAdditive, c.content);
    const auto seen = vxtest::catch_stop([] { fx::read_effect_table(fx::kUnrestrictedAdditive, 5, 1, 1); });
    EXPECT_TRUE(seen.stopped);
    EXPECT_NE(seen.text.find("UnrestrictedQtnAdditEffects.txt"), std::string::npos) << seen.text;
    EXPECT_NE(seen.text.find(c.expect), std::string::npos) << seen.text;
  }
  // A missing file must also be reported by name.
  fs::remove(fx::kRestrictedInformation);
  const auto seen = vxtest::catch_stop([] { fx::read_qtn_frequencies(fx::kRestrictedInformation, 5); });
  EXPECT_NE(seen.text.find("RestrictedQtnInformation.txt"), std::string::npos) << seen.text;
}

// The widest values an effect column takes: its 20 columns with 10 decimals follow a number, and a
// value that filled them would run into it, so 19 characters at most. Each with its text by the C
// library, and the value one step wider.
struct Widest {
  double v;
  double wider;
  std::string text;
};
Widest widest(double bound) {
  // The neighbouring double towards zero is the largest magnitude that still fits. Just below 1e8
  // it prints as 99999999.9999999851, which is 8 + 1 + 10 = 19 characters, while 1e8 itself needs
  // 20. For -1e7 the minus sign takes one of the places, so the limit is ten times smaller.
  const double v = std::nextafter(bound, 0.0);
  char b[64];
  std::snprintf(b, sizeof b, "%.10f", v);
  return {v, bound, b};
}

// Every value column of every effect table holds the widest values and reads back, through the
// readers that every later generation and continued run takes the effects with, as their texts
// say; a value one step wider stops the table's writer, naming the file, the value and the
// settings that scale it, and every table an earlier draw wrote stays as it was, byte for byte.
TEST_F(Tables, TheWidestEffectsReadBackAndOneWiderStopsWithTheTablesKept) {
  const Widest hi = widest(1e8), lo = widest(-1e7);
  ASSERT_EQ(hi.text, "99999999.9999999851");
  ASSERT_EQ(lo.text, "-9999999.9999999981");
  // The expected number is parsed from the text, so the comparison can be exact.
  const auto as_read = [](const Widest& w) { return std::strtod(w.text.c_str(), nullptr); };

  fill(2, true, true);
  auto& e = run_.e;
  std::vector<vx::Array2<double>*> columns;
  for (std::int64_t m = 1; m <= 4; ++m)
    for (auto* family : {&e.addeff, &e.alpha, &e.domeff, &e.domdeg}) columns.push_back(&(*family)[m]);
  // The two extremes alternate along both rows and columns, so full-width fields of either sign
  // stand next to each other and a shifted read gives the wrong one.
  for (auto* a : columns)
    for (std::int64_t q = 1; q <= 5; ++q)
      for (std::int64_t t = 1; t <= 2; ++t) (*a)(q, t) = (q + t) % 2 == 0 ? hi.v : lo.v;
  e.addeffrecomb(1) = hi.v;
  e.addeffrecomb(2) = lo.v;
  write_all();
  vx::core::QtnModel back;
  fx::read_substitution_effects(run_.g, run_.layout.ntotqtn, back);
  fx::read_dominance_effects(run_.g, run_.layout.ntotqtn, back);
  fx::read_recombination_effects(run_.layout.ntotqtnrecomb, back);
  for (std::int64_t m = 1; m <= 4; ++m) {
    const auto additive = fx::read_effect_table(fx::additivetable(vx::core::set_of_model(m)), 5, 2, 2);
    const auto dominance = fx::read_effect_table(fx::dominancetable(vx::core::set_of_model(m)), 5, 2, 4);
    // g picks the normal or gamma group of the table. The degrees come after the two effect
    // groups, hence 2 + g. Additive effects and degrees are read from their tables directly, as
    // back is only checked for alpha, domeff and the recombination effects.
    const std::size_t g = vx::core::is_gamma_model(m) ? 1 : 0;
    for (std::int64_t q = 1; q <= 5; ++q)
      for (std::int64_t t = 1; t <= 2; ++t) {
        const double want = as_read((q + t) % 2 == 0 ? hi : lo);
        EXPECT_EQ(additive[g](q, t), want) << m << " " << q << " " << t;
        EXPECT_EQ(back.alpha[m](q, t), want) << m << " " << q << " " << t;
        EXPECT_EQ(back.domeff[m](q, t), want) << m << " " << q << " " << t;
        EXPECT_EQ(dominance[2 + g](q, t), want) << m << " " << q << " " << t;
      }
  }
  EXPECT_EQ(back.addeffrecomb(1), as_read(hi));
  EXPECT_EQ(back.addeffrecomb(2), as_read(lo));

  // The tables as an earlier draw left them.
  std::map<fs::path, std::string> kept;
  // Keeps the full bytes of each file, so the checks below notice even a rewrite that changes
  // nothing but the layout.
  for (const auto& e2 : fs::directory_iterator(vx::core::files::simulateddata)) kept[e2.path()] = vxtest::bytes(e2.path());
  struct Case {
    const char* name;
    // Returns a reference, so the loop can overwrite one element in place and put it back
    // afterwards.
    std::function<double&(vx::core::QtnModel&)> value;
    std::function<void(const Parts&)> write;
    std::string_view from;
  };
  const auto write = [](void (*writer)(const vx::core::Settings&, const vx::core::GenomeLayout&, const vx::core::QtnModel&)) {
    return [writer](const Parts& p) { writer(p.g, p.layout, p.e); };
  };
  const Case cases[] = {
      {"normal additive effect", [](vx::core::QtnModel& m) -> double& { return m.addeff[1](2, 1); },
       write(fx::compile_qtn_additive_effects), vx::core::kAdditiveSettings},
      {"gamma additive effect", [](vx::core::QtnModel& m) -> double& { return m.addeff[4](5, 2); },
       write(fx::compile_qtn_additive_effects), vx::core::kAdditiveSettings},
      {"dominance effect", [](vx::core::QtnModel& m) -> double& { return m.domeff[2](3, 1); },
       write(fx::compile_qtn_dominance_effects), vx::core::kDominanceSettings},
      {"dominance degree", [](vx::core::QtnModel& m) -> double& { return m.domdeg[3](1, 2); },
       write(fx::compile_qtn_dominance_effects), vx::core::kDominanceDegreeSettings},
      {"substitution effect", [](vx::core::QtnModel& m) -> double& { return m.alpha[1](4, 2); },
       write(fx::compile_qtn_aver_allele_subst_eff), vx::core::kDominanceSettings},
      {"recombination-trait effect", [](vx::core::QtnModel& m) -> double& { return m.addeffrecomb(1); },
       write(fx::compile_qtn_recombination), vx::core::kRecombinationSettings},
  };
  for (const Case& c : cases) {
    for (const Widest* w : {&hi, &lo}) {
      SCOPED_TRACE(std::string(c.name) + " " + w->text);
      // Just one element is too wide at a time. It is restored before the checks, because a later
      // case may use the same writer, as the two additive ones do, and would otherwise stop on
      // this leftover value.
      double& v = c.value(run_.e);
      const double was = v;
      v = w->wider;
      const auto seen = vxtest::catch_stop([&] { c.write(run_); });
      v = was;
      EXPECT_TRUE(seen.stopped);
      for (const std::string& piece : {std::string("SimulatedData/"), "the value " + vx::fmt::shortest(w->wider) + " fills its field",
                                       "the value comes from " + std::string(c.from), std::string("is left as it was")})
        EXPECT_NE(seen.text.find(piece), std::string::npos) << piece << "\n" << seen.text;
      for (const auto& [file, bytes] : kept) EXPECT_EQ(vxtest::bytes(file), bytes) << file;
      // The loop over kept cannot see files that were added, so the count catches a partial or
      // temporary file left by the stopped writer.
      EXPECT_EQ(std::distance(fs::directory_iterator(vx::core::files::simulateddata), fs::directory_iterator()),
                static_cast<std::ptrdiff_t>(kept.size()));
    }
  }
}

}  // namespace
