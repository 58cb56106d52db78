// Planning of gene edits: the ranking by absolute effect, the gain prediction and its two tables,
// and the choice of edits with its report.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/parentcounts.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/editing/editing.hpp"
#include "vexmoor/effects/effects.hpp"

namespace vx::editing {

namespace fs = std::filesystem;

namespace {

bool unrestricted(std::int64_t qtnmodel) { return qtnmodel == 1 || qtnmodel == 3; }
bool gamma_model(std::int64_t qtnmodel) { return qtnmodel == 3 || qtnmodel == 4; }

// Only the four QTN models exist; anything else would read the wrong tables.
void check_model(std::int64_t qtnmodel) {
  if (qtnmodel < 1 || qtnmodel > 4) {
    say("ERROR: bad QTV model");
    fail("the QTN model of selection is " + std::to_string(qtnmodel) + ", not one of 1 to 4");
  }
}

// The ntotqtn rows of the additive effect table of the model's QTN set: id, chromosome, site and
// the first trait's effect under the model. The table holds one column per trait of the normal
// effects, then (with gamma QTN) one per trait of the gamma effects.
std::vector<QtnGain> read_effects(const core::Settings& g, std::int64_t ntotqtn) {
  check_model(g.qtnmodel);
  const fs::path& path = unrestricted(g.qtnmodel) ? effects::kUnrestrictedAdditive : effects::kRestrictedAdditive;
  const std::int64_t nt = std::max<std::int64_t>(g.ntraits, 1);
  const bool withgamma = g.nqtngamma > 0 && g.nqtn > 0;
  std::vector<QtnGain> rows;
  rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(ntotqtn, 0)));
  LineReader in(path);
  if (!in.next()) fail(path.string() + ": the file is empty, its header line is missing");
  for (std::int64_t q = 1; q <= ntotqtn; ++q) {
    in.next_record("a QTN's row");
    QtnGain& r = rows.emplace_back();
    double gamma = 0.0;
    Fields f(in);
    r.id = f.i64("QTN id");
    r.chromosome = f.i64("chromosome");
    r.snpid = f.i64("site index");
    const double normal = f.f64("normal effect of trait 1");
    if (withgamma) {
      // The normal effects of the later traits are not used.
      for (std::int64_t t = 2; t <= nt; ++t) f.f64("normal effect of a later trait");
      gamma = f.f64("gamma effect of trait 1");
    }
    r.addeff = withgamma && gamma_model(g.qtnmodel) ? gamma : normal;
    if (r.id != q) fail_at(path.string(), in.line_no(), "holds QTN " + std::to_string(r.id) + " where QTN " + std::to_string(q) + " belongs");
  }
  return rows;
}

fs::path frequency_file(std::int64_t qtnmodel, std::int64_t chrom, std::int64_t gen) {
  return core::files::chromosome_file(chrom, std::string(unrestricted(qtnmodel) ? "Unrestricted" : "Restricted") +
                                                "QtnAlleleFreqGeneration" + std::to_string(gen) + ".txt");
}

fs::path genotypefile(std::int64_t qtnmodel, std::int64_t chrom, std::int64_t gen) {
  return core::files::chromosome_file(chrom, std::string(unrestricted(qtnmodel) ? "Unrestricted" : "Restricted") +
                                                "QtnGenotypeGeneration" + std::to_string(gen) + ".txt");
}

}  // namespace

fs::path ranking_file(std::int64_t qtnmodel) {
  return core::files::datafile(unrestricted(qtnmodel) ? "UnrestrictedQtnSortedForGeneEditing.txt"
                                                      : "RestrictedQtnSortedForGeneEditing.txt");
}
fs::path gain_table_file(std::int64_t s, std::int64_t gen) {
  return core::files::selection_folder(s) / ("QtnGeneticGainAlleleFreqGener" + std::to_string(gen) + ".txt");
}
fs::path sorted_gain_table_file(std::int64_t s, std::int64_t gen, std::int64_t qtnmodel) {
  return core::files::selection_folder(s) / (std::string(unrestricted(qtnmodel) ? "Unrestricted" : "Restricted") +
                                            "QtnSortedForGeneEditingGener" + std::to_string(gen) + ".txt");
}
fs::path edit_report_file(std::int64_t s) { return core::files::selection_folder(s) / "GeneEditingInformation.txt"; }
fs::path user_qtn_file() { return "UserSelectedQtnToBeEdited.txt"; }

std::vector<char> read_user_qtn_flags(std::int64_t nq) { return read_user_qtn_flags(nq, nq); }

std::vector<char> read_user_qtn_flags(std::int64_t fewest, std::int64_t most) {
  const fs::path path = user_qtn_file();
  const std::string asks = ", which PerformGEOnUserQtnSelectionYesNo in VexmoorSpec.txt asks for";
  const std::string qtn = fewest == most ? "the " + std::to_string(fewest) + " QTN"
                                         : "the " + std::to_string(fewest) + " to " + std::to_string(most) +
                                               " QTN (with the de-novo mutations the founders keep)";
  if (!fs::exists(path)) fail(path.string() + ": the list of QTN that may be edited is missing" + asks);
  std::vector<char> allowed(1, 1);
  bool some = false;
  DataReader in(DataFile::EditList, path);
  while (in.next_record()) {
    const auto j = static_cast<std::int64_t>(allowed.size());
    if (j > most)
      in.fail("the file holds more flags than " + qtn + " of the run" + asks + ": give exactly one flag (1: may be " +
              "edited, 0: not) per QTN");
    const std::int64_t flag = DataLine(in).integer(1);
    if (flag != 0 && flag != 1)
      in.fail("the flag of QTN " + std::to_string(j) + " is " + std::to_string(flag) + asks +
              ": give 1 (may be edited) or 0 (not)");
    some = some || flag == 1;
    allowed.push_back(static_cast<char>(flag));
  }
  const auto have = static_cast<std::int64_t>(allowed.size()) - 1;
  if (have < fewest)
    in.fail_whole("it must hold one flag (1: may be edited, 0: not) for each of " + qtn + asks);
  // Editing with every QTN barred would edit nothing, cycle after cycle, and end 0.
  if (!some)
    fail(path.string() + ": the list marks no QTN (every flag is 0)" + asks + ", so editing would edit nothing: mark " +
         "at least one QTN 1, or give PerformGEOnUserQtnSelectionYesNo,No");
  return allowed;
}

std::int64_t parents_picked(const core::Settings& g, std::int64_t parentgen) { return core::parents_picked(g, parentgen); }

void check_edit_counts(const core::Settings& g) {
  if (const auto f = core::edit_count_fault(g)) stop_code(f->code, {f->first, f->text("VexmoorSpec.txt", "VexmoorSpec.txt")});
}

// --- Ranking by absolute effect -----------------------------------------------------------------------

std::vector<std::int64_t> rank_by_absolute(std::span<const double> effects) {
  std::vector<std::int64_t> ids(effects.size());
  std::iota(ids.begin(), ids.end(), std::int64_t{1});
  std::stable_sort(ids.begin(), ids.end(), [&](std::int64_t a, std::int64_t b) {
    return std::fabs(effects[static_cast<std::size_t>(a - 1)]) > std::fabs(effects[static_cast<std::size_t>(b - 1)]);
  });
  return ids;
}

void sort_qtn_for_genome_edit(const core::Settings& g, const core::GenomeLayout& layout, EditState& state) {
  const std::int64_t n = std::max<std::int64_t>(layout.ntotqtn, 0);
  for (auto* a :
       {&state.qtnidsortedbyabsval, &state.qtnidsortedbyabsvalchrom, &state.qtnidsortedbyabsvalrecodedid, &state.qtnforgeneditposneg})
    a->assign(1, n, 0);
  const std::vector<QtnGain> rows = read_effects(g, layout.ntotqtn);
  const effects::QtnInformationTable info = effects::read_qtn_information_table(
      unrestricted(g.qtnmodel) ? effects::kUnrestrictedInformation : effects::kRestrictedInformation, n);
  std::vector<double> effect(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) effect[i] = rows[i].addeff;
  const std::vector<std::int64_t> order = rank_by_absolute(effect);

  TextOut out(ranking_file(g.qtnmodel), TextOut::Mode::Atomic);
  out.a("              LineId         GlobalQtnId             ChromId     QtnSeqIdOnChrom      QtnEffPos1Neg0    "
        "IndivMutIndicator")
      .nl();
  for (std::int64_t l = 1; l <= n; ++l) {
    const std::int64_t i = order[static_cast<std::size_t>(l - 1)];
    const QtnGain& r = rows[static_cast<std::size_t>(i - 1)];
    state.qtnidsortedbyabsvalrecodedid(l) = i;
    state.qtnforgeneditposneg(l) = r.addeff > 0.0 ? 1 : 0;
    state.qtnidsortedbyabsvalchrom(l) = r.chromosome;
    state.qtnidsortedbyabsval(l) = r.snpid;
    out.i(l, 20).i(i, 20).i(r.chromosome, 20).i(r.snpid, 20).i(state.qtnforgeneditposneg(l), 20).i(info.mutindiv(i), 20).nl();
  }
  out.close();
}

// --- Gain prediction ------------------------------------------------------------------------------

std::pair<std::int64_t, double> qtv_effect(double addeff, double freq) {
  if (addeff > 0.0) return {1, freq};
  return {0, 1.0 - freq};
}

std::pair<double, double> change_mean(double addeff, std::int64_t nsires, std::int64_t nsiresge, double favallelefreq) {
  // Without sires there is nobody to edit: nothing changes (and nothing is divided by 0).
  if (nsires <= 0) return {0.0, favallelefreq};
  const auto calcmeanval = [](double a, double freq) { return (2.0 * a) * freq; };
  const double currmeanvalue = calcmeanval(addeff, favallelefreq);
  const auto nuneditedsires = static_cast<double>(nsires - nsiresge);
  const double sirenewfreq = (favallelefreq * nuneditedsires + static_cast<double>(nsiresge)) / static_cast<double>(nsires);
  const double progenyfreq = (sirenewfreq + favallelefreq) * 0.5;
  return {calcmeanval(addeff, progenyfreq) - currmeanvalue, progenyfreq};
}

namespace {

// An unsigned key whose ascending order is the descending order of the benefit, -0 and +0 alike.
std::uint64_t descending_key(double benefit) {
  if (benefit == 0.0) benefit = 0.0;
  const auto u = std::bit_cast<std::uint64_t>(benefit);
  const std::uint64_t ascending = (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
  return ~ascending;
}

// Rows in ascending id order with no NaN benefit: a stable least-significant-digit radix sort of
// the keys gives the order (ties keep ascending ids) without the comparison sort's branch misses.
std::vector<std::uint32_t> radix_order(const std::vector<QtnGain>& qtn) {
  const std::size_t n = qtn.size();
  std::vector<std::uint64_t> key(n), key2(n);
  std::vector<std::uint32_t> row(n), row2(n);
  for (std::size_t i = 0; i < n; ++i) {
    key[i] = descending_key(std::fabs(qtn[i].addeff) * (1.0 - qtn[i].favallelefreq));
    row[i] = static_cast<std::uint32_t>(i);
  }
  constexpr int kBits = 11;
  constexpr std::uint64_t kMask = (std::uint64_t{1} << kBits) - 1;
  std::vector<std::uint32_t> count(std::size_t{1} << kBits);
  for (int shift = 0; shift < 64; shift += kBits) {
    std::fill(count.begin(), count.end(), 0);
    for (std::size_t i = 0; i < n; ++i) ++count[(key[i] >> shift) & kMask];
    if (count[(key[0] >> shift) & kMask] == n) continue;  // one digit for all: nothing moves
    std::uint32_t at = 0;
    for (std::uint32_t& c : count) at += std::exchange(c, at);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t to = count[(key[i] >> shift) & kMask]++;
      key2[to] = key[i];
      row2[to] = row[i];
    }
    key.swap(key2);
    row.swap(row2);
  }
  return row;
}

}  // namespace

std::vector<QtnGain> edit_order(std::vector<QtnGain> qtn) {
  // Ids are distinct, so the order is total and the result does not depend on the sort. The
  // program's own rows come in ascending id order; any other input takes the comparison sort.
  std::vector<std::uint32_t> order;
  bool radix = !qtn.empty() && qtn.size() < std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; radix && i < qtn.size(); ++i)
    radix = (i == 0 || qtn[i - 1].id < qtn[i].id) && !std::isnan(std::fabs(qtn[i].addeff) * (1.0 - qtn[i].favallelefreq));
  if (radix) {
    order = radix_order(qtn);
  } else {
    struct Key {
      double benefit;
      std::int64_t id;
      std::uint32_t row;
    };
    std::vector<Key> keys(qtn.size());
    for (std::size_t i = 0; i < qtn.size(); ++i)
      keys[i] = {std::fabs(qtn[i].addeff) * (1.0 - qtn[i].favallelefreq), qtn[i].id, static_cast<std::uint32_t>(i)};
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (a.benefit != b.benefit) return a.benefit > b.benefit;
      return a.id < b.id;
    });
    order.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].row;
  }
  // Put the rows in place by following the permutation's cycles: no second table of rows.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == i) continue;
    const QtnGain first = qtn[i];
    std::size_t at = i;
    while (order[at] != i) {
      const std::size_t from = order[at];
      qtn[at] = qtn[from];
      order[at] = static_cast<std::uint32_t>(at);
      at = from;
    }
    qtn[at] = first;
    order[at] = static_cast<std::uint32_t>(at);
  }
  return qtn;
}

std::vector<QtnGain> runge(const core::Settings& g, const core::GenomeLayout& layout, std::int64_t s, std::int64_t gen) {
  std::vector<QtnGain> qtv = read_effects(g, layout.ntotqtn);
  // The frequency files list each chromosome's QTN in the order of the effect table.
  std::size_t k = 0;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    const fs::path path = frequency_file(g.qtnmodel, c, gen - 1);
    LineReader in(path);
    for (std::int64_t l = 1; l <= layout.nqtnonthischrom(c); ++l) {
      in.next_record("a QTN's frequency");
      Fields f(in);
      f.i64("line number");
      const std::int64_t site = f.i64("site index");
      const double p = f.f64("allele frequency");
      if (k >= qtv.size() || qtv[k].chromosome != c || qtv[k].snpid != site)
        fail_at(path.string(), in.line_no(), "site " + std::to_string(site) +
                                                 " is not the site the effect table gives this QTN of chromosome " +
                                                 std::to_string(c));
      std::tie(qtv[k].favallele, qtv[k].favallelefreq) = qtv_effect(qtv[k].addeff, p);
      ++k;
    }
  }
  if (k != qtv.size())
    fail("the frequency files of generation " + std::to_string(gen - 1) + " list " + std::to_string(k) + " QTN, the effect table " +
         std::to_string(qtv.size()));

  const std::int64_t ns = core::parents_picked(g, gen - 1);
  for (QtnGain& q : qtv) std::tie(q.gain, q.newfreq) = change_mean(q.addeff, ns, g.nindedited, q.favallelefreq);

  TextOut table(gain_table_file(s, gen), TextOut::Mode::Atomic);
  table.a("QtnGlobalID        QtnChrom        QtnSeqIdOnChrom     QtnFavAllele        QtnFavAlleleFreq        "
          "QtnMeanChange       QtnNewFreq")
      .nl();
  for (const QtnGain& q : qtv)
    table.i(q.id, 20).i(q.chromosome, 20).i(q.snpid, 20).i(q.favallele, 20).f(q.favallelefreq, 20, 10).f(q.gain, 20, 10).f(q.newfreq, 20, 10).nl();
  table.close();

  std::vector<QtnGain> ordered = edit_order(std::move(qtv));
  TextOut sorted(sorted_gain_table_file(s, gen, g.qtnmodel), TextOut::Mode::Atomic);
  sorted.a("              LineId         GlobalQtnId             ChromId     QtnSeqIdOnChrom      QtnEffPos1Neg0    "
           "IndivMutIndicator    GeneticGain    NewFreq")
      .nl();
  std::int64_t line = 0;
  for (const QtnGain& q : ordered)
    sorted.i(++line, 20).i(q.id, 20).i(q.chromosome, 20).i(q.snpid, 20).i(q.favallele, 20).i(0, 20).f(q.gain, 20, 10).f(q.newfreq, 20, 10).nl();
  sorted.close();
  return ordered;
}

// --- Choice of edits ---------------------------------------------------------------------------------

void edit_genome(const core::Settings& g, const core::GenomeLayout& layout, EditState& state,
                 const core::GlobalSelection& sel, std::int64_t s, std::int64_t gen,
                 const std::vector<QtnGain>& ordered) {
  const std::int64_t nq = static_cast<std::int64_t>(ordered.size());
  const std::int64_t ne = g.nindedited;
  // Set-up refuses more individuals to edit than parents picked; a plan that still names a position
  // 0 would edit nobody's genome silently.
  for (std::int64_t k = 1; k <= ne; ++k) {
    if (k > sel.indivtobeedited.hi() || sel.indivtobeedited(k) < 1 || sel.indivtobeedited(k) > sel.ntestindiv)
      fail("gene editing of generation " + std::to_string(gen) + ": individual " + std::to_string(k) + " of the " +
           std::to_string(ne) + " to edit is not one of the parents picked");
  }

  // Which QTN may be edited, by global id.
  std::vector<char> allowed(static_cast<std::size_t>(nq) + 1, 1);
  if (!core::word_is(g.performgeonuserqtnselection, "no")) allowed = read_user_qtn_flags(nq);

  // The ranking of this generation.
  for (auto* a :
       {&state.qtnidsortedbyabsval, &state.qtnidsortedbyabsvalchrom, &state.qtnidsortedbyabsvalrecodedid, &state.qtnforgeneditposneg})
    if (a->hi() != nq) a->assign(1, nq, 0);
  for (std::int64_t q = 1; q <= nq; ++q) {
    const QtnGain& r = ordered[static_cast<std::size_t>(q - 1)];
    state.qtnidsortedbyabsvalrecodedid(q) = r.id;
    state.qtnidsortedbyabsvalchrom(q) = r.chromosome;
    state.qtnidsortedbyabsval(q) = r.snpid;
    state.qtnforgeneditposneg(q) = r.favallele;
  }

  // Genotypes of the edited individuals in generation g-1, by global QTN id; every row of the files
  // must belong to the candidate it stands for.
  const std::int64_t base = sel.endtestindiv - sel.ntestindiv;
  std::vector<std::int64_t> rowof(static_cast<std::size_t>(sel.ntestindiv) + 1, 0);  // test position -> edited k
  for (std::int64_t k = ne; k >= 1; --k) rowof[static_cast<std::size_t>(sel.indivtobeedited(k))] = k;
  std::vector<std::vector<std::int8_t>> genotype(static_cast<std::size_t>(ne) + 1,
                                                 std::vector<std::int8_t>(static_cast<std::size_t>(nq) + 1, 0));
  std::int64_t o = 1;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    const fs::path path = genotypefile(g.qtnmodel, c, gen - 1);
    LineReader in(path);
    const std::int64_t nc = layout.nqtnonthischrom(c);
    for (std::int64_t p = 1; p <= sel.ntestindiv; ++p) {
      in.next_record("a candidate's QTN genotypes");
      // Most rows are of candidates not edited: only their id is read.
      const std::int64_t k = rowof[static_cast<std::size_t>(p)];
      std::int8_t* row = k == 0 ? nullptr : genotype[static_cast<std::size_t>(k)].data() + o;
      Fields f(in);
      const std::int64_t id = f.i64("individual id");
      if (id != base + p)
        fail_at(path.string(), in.line_no(), "holds individual " + std::to_string(id) + " where candidate " +
                                                 std::to_string(base + p) + " belongs");
      if (row == nullptr) continue;
      for (std::int64_t j = 0; j < nc; ++j) {
        const std::int64_t x = f.i64("QTN genotype");
        if (x < 0 || x > 2) fail_at(path.string(), in.line_no(), "genotype " + std::to_string(x) + " is not 0, 1 or 2");
        row[j] = static_cast<std::int8_t>(x);
      }
    }
    o += nc;
  }

  TextOut report(edit_report_file(s), TextOut::Mode::Atomic);
  report.a("    IdOfGenEditIndiv         GlobalQtnId   ObservedQtnGenotype   AimedQtnGenotype", 81).nl();
  const bool drive = g.genedriveonoff && state.genedriveqtnpresence.allocated();
  for (std::int64_t k = 1; k <= ne; ++k) {
    const std::int64_t id = base + sel.indivtobeedited(k);
    state.idofgenomeeditinds(k) = id;
    std::int64_t m = 0;
    for (std::int64_t q = 1; q <= nq && m < g.ngeneditsperind; ++q) {
      const std::int64_t j = state.qtnidsortedbyabsvalrecodedid(q);
      if (!allowed[static_cast<std::size_t>(j)]) continue;
      const std::int64_t x = genotype[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
      const std::int64_t aim = state.qtnforgeneditposneg(q);
      if (x == 2 * aim) continue;  // already the aimed homozygote
      ++m;
      state.genomeeditqtnpos(k, m) = state.qtnidsortedbyabsval(q);
      state.genomeeditqtnchrom(k, m) = state.qtnidsortedbyabsvalchrom(q);
      state.genomeeditqtnposneg(k, m) = aim;
      report.i(id, 20).i(j, 20).i(x, 20).a(aim == 1 ? "2" : "0", 10).nl();
      if (drive) {
        state.genedriveqtnpresence.set(id, j, 1, true);
        state.genedriveqtnpresence.set(id, j, 2, true);
      }
    }
  }
  report.close();
}

}  // namespace vx::editing
