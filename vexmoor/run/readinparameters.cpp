#include "vexmoor/run/readinparameters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "common/settingwords.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/histories.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/run/specreader.hpp"

namespace vx::run {

using core::SelectionMethod;
using core::SelectionValues;
using core::ChipIncludesQtn;
using core::AverageCoancestry;

SplitLine parse_line(std::string_view line) {
  SplitLine s;
  Fields f(line, {}, 0, Separators::Commas);
  std::string_view v;
  f.next(v);
  for (const char c : v)
    if (c != ' ' && c != '\t') s.first += c;
  s.held = f.remaining();
  while (f.next(v) != Fields::Item::End) s.second.emplace_back(v);
  return s;
}

namespace detail {

using core::word_is;

// The words a switch or choice key takes, as the file writes them (compared in any letter case);
// none for a key of numbers, names or mode words.
using Words = std::array<std::string_view, 6>;

struct KeyDef {
  std::string_view name;     // as the file writes it; compared in lower case
  std::string_view message;  // printed when the key fails
  std::int64_t code;         // 10 x box + item
  void (*handle)(SpecReader&);
  Words words;
  // Whether the run reads the key, given the switches and counts of the whole file: a key that is
  // read and that no line gives stops the run once the file has been read. None for a key that is
  // never needed, or whose absence a check of the whole file reports with a code of its own.
  bool (*needed)(const SpecReader&);
  // When the run reads a line of the key, where that is not `needed`: a key that may be left out
  // but whose line means nothing while its switch is off. None: the line is read when `needed`
  // says (always, for a key without it).
  bool (*read)(const SpecReader&) = nullptr;
  // Whether and how the record of the settings used ("SimulatedData/SettingsUsed.txt") holds the
  // key, so that a later window can tell whether it keeps what the earlier generations were made
  // with. None: not recorded. A key added to the table decides here whether what it sets shapes
  // the generations a run leaves.
  RecordRule record = {};

  // Whether a line of the key is read, given the settings so far: a line whose switch is off is
  // passed over, whatever it holds.
  bool is_read(const SpecReader& r) const {
    const auto when = read ? read : needed;
    return when == nullptr || when(r);
  }
};

std::int64_t box_of(const KeyDef& k) { return k.code >= 1000 ? k.code / 100 : k.code / 10; }

namespace {
// Does `name` read `lowered` once its capitals are lowered?
constexpr bool same_key(std::string_view name, std::string_view lowered) {
  if (name.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != lowered[i]) return false;
  }
  return true;
}
}  // namespace

std::string num(std::int64_t v) { return std::to_string(v); }
std::string num(double v) { return fmt::shortest(v); }

std::string SpecReader::where() const { return file + ", line " + std::to_string(line_no); }

namespace {

// With more than one trait, a stop on a key that holds a value or a row per trait first says what
// each of them must hold; a file that gives them rightly is read without it.
void recall_trait_keys(const SpecReader& r, const KeyDef& k) {
  const std::int64_t box = box_of(k);
  if (r.g.ntraits <= 1 || !((box == 12 && k.code != 121) || box == 13)) return;
  for (const std::string_view line :
       {" NOTE: When there is more than one trait, you must specify",
        " a heritability, a genetic variance and a weight for each trait, and",
        " the genetic and residual correlation matrices must be", " of dimension nTraits*nTraits"})
    say(line);
}

[[noreturn]] void stop_on_key(const SpecReader& r, const KeyDef& k, const std::string& where) {
  recall_trait_keys(r, k);
  stop_code(k.code, {k.message, where});
}

}  // namespace

void SpecReader::fail() const { stop_on_key(*this, *key, where()); }

void SpecReader::fail(std::string_view why) const { stop_on_key(*this, *key, where() + ": " + std::string(why)); }

void SpecReader::need_value() const {
  if (!has_value()) fail("a value must follow the key");
}

void SpecReader::need_values(std::size_t n) const {
  taken = std::max(taken, n);
  if (n_held() < n)
    fail(num(static_cast<std::int64_t>(n)) + " values must follow the key; " +
         num(static_cast<std::int64_t>(n_held())) + " do");
  check_extra_values();
}

void SpecReader::takes(std::size_t n, std::string as) {
  taken = std::max(taken, n);
  taken_as = std::move(as);
}

void SpecReader::check_extra_values() const {
  // A value after those the key reads would be passed over without a word, and the run would
  // simulate something other than what the line says (a second generation size, a list one too long).
  if (passed_over || n_held() <= taken) return;
  fail(extra_values_message(key->name, taken, n_held(), taken_as));
}

void SpecReader::check_written(std::size_t k, ValueKind kind) const {
  if (const auto slip = value_slip(field(k), kind))
    fail(std::string(key->name) + ", value " + num(static_cast<std::int64_t>(k)) + ": " + *slip);
}

std::string SpecReader::number_text(std::size_t k) const {
  const std::string nth = "value " + num(static_cast<std::int64_t>(k));
  if (k > n_values()) fail(nth + " is missing");
  // A '/', an inner blank or the repeat form r*v stops naming the key and the value.
  check_written(k, ValueKind::Number);
  if (field(k).empty()) fail(nth + " is empty");
  return field(k);
}

std::int64_t SpecReader::int_at(std::size_t k) const { return whole_number(number_text(k)); }

std::int64_t SpecReader::whole_number(std::string_view t) const {
  const auto v = parse_i64(t);
  if (!v) fail(quoted_value(t) + " is not a whole number");
  return *v;
}

std::int64_t SpecReader::count_at(std::size_t k) const { return count_of(int_at(k)); }

std::int64_t SpecReader::count_at(std::size_t k, std::int64_t most, std::string_view what) const {
  return count_of(int_at(k), most, what);
}

std::int64_t SpecReader::count_of(std::int64_t v, std::optional<std::int64_t> most, std::string_view what) const {
  if (v < 0) fail(num(v) + " is below 0");
  if (most && v > *most) fail(num(v) + " is above the ceiling of " + num(*most) + " " + std::string(what));
  return v;
}

double SpecReader::real_at(std::size_t k) const {
  const std::string t = number_text(k);
  const auto v = parse_f64(t);
  // Every real setting is a finite number. The number grammar has no words for the others and
  // refuses numbers beyond the doubles, but the test holds whatever it comes to accept.
  if (!v || !std::isfinite(*v)) fail(quoted_value(t) + " " + real_fault(t, false, "is not a finite number"));
  return *v;
}

std::string SpecReader::word_at(std::size_t k) const {
  taken = std::max(taken, k);
  if (k > n_values()) return {};
  check_written(k, ValueKind::Word);
  return core::parse_string_windows(field(k));
}

const std::string& SpecReader::path_at(std::size_t k) const {
  const std::string& p = field(k);
  if (p.empty()) fail("the value is empty");
  return p;
}

namespace {

// The words a key takes: the leading entries of its table row that are not empty.
std::span<const std::string_view> words_of(const KeyDef& k) {
  const auto n = static_cast<std::size_t>(std::find(k.words.begin(), k.words.end(), std::string_view{}) - k.words.begin());
  return std::span<const std::string_view>(k.words.data(), n);
}

// The word of a switch or choice key: value 1 in lower case, which must be one of the key's words.
// A slip in a switch word would otherwise switch the feature the other way without a word, and the
// run would simulate another scenario than the one the file describes.
std::string choice(const SpecReader& r) {
  r.need_value();
  const std::string w = r.word_at(1);
  if (find_word(w, words_of(*r.key))) return w;
  const std::string found = r.field(1).empty() ? "empty" : quoted_value(r.field(1));
  r.fail(std::string(r.key->name) + " is " + found + "; it takes " + word_list(words_of(*r.key)) +
         " (in any letter case)");
}

// A choice word kept in a setting as the file writes it.
void store_word(SpecReader& r, core::Text& setting) {
  choice(r);
  setting.set(r.field(1));
}

bool switch_on(const SpecReader& r) { return choice(r) == "on"; }

// When the run reads a key, from the final settings of the file. Box 10 is read from its words,
// which become codes only in the checks of the whole file.
bool always(const SpecReader&) { return true; }
bool animals(const SpecReader& r) { return r.g.animbreedonoff; }
bool plants(const SpecReader& r) { return r.g.plantbreedonoff; }
// The gender key is taken only while animal breeding is off.
bool plants_by_gender(const SpecReader& r) { return r.g.plantbreedonoff && !r.g.animbreedonoff; }
bool doubled_haploids(const SpecReader& r) { return r.g.plantbreedonoff && r.g.ngendh >= 1; }
bool window(const SpecReader& r) { return r.g.genflexibilityonoff; }
bool importing(const SpecReader& r) { return r.g.selflexibilityonoff; }
bool merging(const SpecReader& r) { return merge_requested(r.g); }
bool merge_list(const SpecReader& r) { return merging(r) && r.g.numberofmergeruns > 0; }
bool chips(const SpecReader& r) { return !r.b6; }
// With one chip, it is nested and used for selection whatever the file says.
bool several_chips(const SpecReader& r) { return !r.b6 && r.g.nchip > 1; }
bool mutations(const SpecReader& r) { return r.g.ndenovomutperchr > 0; }
bool gamma_qtn(const SpecReader& r) { return r.nqtnperchromgamma.value_or(0) > 0; }
bool dominance(const SpecReader& r) { return r.g.dominonoff; }
bool recombination(const SpecReader& r) { return r.g.recombselonoff; }
bool gamma_recombination(const SpecReader& r) { return word_is(r.g.recombdistrib, "gamma"); }
bool editing(const SpecReader& r) { return r.g.geneditonoff; }
bool edits(const SpecReader& r) { return r.g.geneditonoff && r.g.nindedited > 0; }
bool selecting(const SpecReader& r) { return r.g.ngensel > 0; }
// Selection on estimated breeding values, whose training the keys of box 10 describe.
bool on_estimates(const SpecReader& r) {
  return selecting(r) && (word_is(r.selmeth, "pedigreeblup") || word_is(r.selmeth, "gblup"));
}
// Estimated values trained on the run's own records, not on external SNP solutions.
bool own_training(const SpecReader& r) { return on_estimates(r) && word_is(r.g.useexternsnpsol, "no"); }
bool random_training(const SpecReader& r) {
  return own_training(r) && word_is(r.tmpselphenstrat, "randomphenotypes");
}
bool fixed_training(const SpecReader& r) { return on_estimates(r) && word_is(r.tmpfixtraindataonoff, "on"); }
bool contributions(const SpecReader& r) { return selecting(r) && r.g.optcontribselonoff; }
bool sequence_out(const SpecReader& r) { return r.g.fullseqoutonoff; }
bool compression(const SpecReader& r) { return r.g.genomecompressiononoff; }

// A per-generation list: "Constant,v" gives every generation v; any other non-empty first word
// announces one value per generation in values 2..n+1.
struct ListKey {
  Array1<std::int64_t>& array;
  std::int64_t n;
  std::string_view note;  // text of the NOTE line that announces the list form (parent lists)
  bool empty_is_list;     // an empty first word announces the list form too
  bool warn_empty;        // an empty first word prints a WARNING
  std::string_view name;
};

// Counts of individuals (of one generation, parents, edited, trained): none exceeds the
// individuals of a whole run.
std::int64_t individuals_at(const SpecReader& r, std::size_t k) {
  return r.count_at(k, ceiling::kIndividuals, "individuals of a run");
}

// Counts of loci of one chromosome (SNP of a chip, QTN, mutations, edits).
std::int64_t loci_at(const SpecReader& r, std::size_t k) {
  return r.count_at(k, ceiling::kLociPerChromosome, "loci of a chromosome");
}

// A real that cannot be negative: `what` names it.
double non_negative_at(const SpecReader& r, std::size_t k, std::string_view what) {
  const double v = r.real_at(k);
  if (v < 0.0) r.fail(std::string(what) + " of " + num(v) + " is below 0");
  return v;
}

// The lowest and highest minor allele frequency of a window of sites: frequencies, low to high.
void read_frequency_range(const SpecReader& r, double& lo, double& hi) {
  lo = r.real_at(1);
  hi = r.real_at(2);
  if (!(0.0 <= lo && lo <= hi && hi <= 1.0))
    r.fail("the frequencies " + num(lo) + " and " + num(hi) + " must lie within 0..1, the lower first");
}

void read_list(SpecReader& r, const ListKey& k) {
  r.need_value();
  if (!r.gentables) {
    // Without burn-in generations the run is refused once the file is read; before both
    // generation counts the list has nowhere to go.
    if (r.g.ngen == 0 && r.g.ngensel != -1) return r.pass_over();
    r.fail("NumberGenerationsBurnIn and NumberGenerationsSelection must come first");
  }
  const std::string w = r.word_at(1);
  if (w == "constant") {
    r.takes(2, "Constant and the number of every generation");
    const std::int64_t v = individuals_at(r, 2);
    for (std::int64_t g = 1; g <= k.array.hi(); ++g) k.array(g) = v;
    return;
  }
  if (!w.empty() || k.empty_is_list) {
    r.takes(static_cast<std::size_t>(k.n) + 1, "a list word and " + num(k.n) + " numbers, one per generation");
    if (!k.note.empty()) {
      std::string line = "  NOTE: ";
      fmt::put_i(line, k.n, 6);
      line += k.note;
      say_exact(line);
    }
    if (r.n_held() < static_cast<std::size_t>(k.n) + 1)
      r.fail(num(k.n) + " values must follow the first word; " + num(static_cast<std::int64_t>(r.n_held()) - 1) +
             " do");
    for (std::int64_t g = 1; g <= k.n; ++g) k.array(g) = individuals_at(r, static_cast<std::size_t>(g) + 1);
    return;
  }
  // An empty first word leaves the list as it stands: numbers after it would be passed over.
  r.takes(1, "an empty first word, which gives no number");
  if (k.warn_empty) say(std::string("WARNING - ") + std::string(k.name) + " is empty");
}

std::int64_t n_parent_gens(const SpecReader& r) { return r.g.ngen + r.g.ngensel - 1; }

// The keys of box 12 give one value per trait, once the trait count has made their tables.
void need_per_trait(SpecReader& r) {
  if (!r.traittables) r.fail("NumberOfTraits must come first");
  r.takes(static_cast<std::size_t>(r.g.ntraits), "one per trait");
  if (r.n_held() < static_cast<std::size_t>(r.g.ntraits))
    r.fail(num(static_cast<std::int64_t>(r.n_held())) + " values for " + num(r.g.ntraits) + " traits");
  r.check_extra_values();
}

// The two generation counts: each, and their sum once both are known, within the generations of a
// run, since the per-generation tables are made from the sum on the next line.
void set_generations(SpecReader& r, std::int64_t& setting, std::int64_t other) {
  const std::int64_t v = r.count_at(1, ceiling::kGenerations, "generations of a run");
  if (other > 0 && v + other > ceiling::kGenerations)
    r.fail("with the " + num(other) + " generations of the other count, " + num(v + other) +
           " is above the ceiling of " + num(ceiling::kGenerations) + " generations of a run");
  setting = v;
}

// A setting given as "Internal" (its value comes from the population-history case) or as any
// other word followed by the value.
template <class T, class Read>
void internal_or_value(SpecReader& r, bool& flag, T& value, Read read) {
  r.need_value();
  if (r.word_at(1) == "internal") {
    r.takes(1, "Internal: the population history gives the value");
    flag = true;
    value = T{};
    return;
  }
  flag = false;
  value = read(r);
}

// Entries of a correlation matrix given on both sides of the diagonal must agree, and its diagonal
// must be 1, to within this: the triangles of a matrix computed in single precision elsewhere and
// printed in full agree to about 1e-7, so a larger difference is a different number, not rounding.
constexpr double kCorrelationTolerance = 1e-6;

// Row i of a correlation matrix, from its own line: numbers separated by blanks, tabs or commas.
// The row holds its lower triangle (i values, the entries above the diagonal then come from the
// rows below) or the whole row (one value per trait); empty values at the end of the line (the
// trailing commas of a spreadsheet) are no values. Every value read is a finite correlation: 1 on
// the diagonal, within -1..1 off it, and equal to its mirror entry when the row that holds that
// was read whole. The matrix keeps the lower triangle and its mirror, as written.
void read_matrix_row(SpecReader& r, Array2<double>& m, std::int64_t& counter, MatrixRows& rows) {
  const std::int64_t i = counter;
  const std::int64_t nt = r.g.ntraits;
  Fields f(r.text, r.path, r.line_no);
  const auto n = static_cast<std::int64_t>(f.remaining());
  std::vector<std::optional<std::string>> items;
  std::string v;
  for (std::int64_t j = 1; j <= n; ++j)
    items.push_back(f.next(v) == Fields::Item::Value ? std::optional<std::string>(v) : std::nullopt);
  const std::string row = "row " + num(i);
  if (n < i || (n > i && n != nt))
    r.fail(row + " holds " + num(n) + " values; it must hold " + num(i) + " (its lower triangle)" +
           (i < nt ? " or " + num(nt) + " (the whole row)" : std::string()));
  rows.line.push_back(r.line_no);
  rows.upper.emplace_back();
  for (std::int64_t j = 1; j <= n; ++j) {
    const std::string at = row + ", column " + num(j);
    const auto& text = items[static_cast<std::size_t>(j - 1)];
    if (!text) r.fail(at + " is empty");
    const auto x = parse_f64(*text);
    if (const auto slip = value_slip(*text, ValueKind::Number); !x && slip) r.fail(at + ": " + *slip);
    if (!x || !std::isfinite(*x))
      r.fail(at + ": " + quoted_value(*text) + " " + real_fault(*text, false, "is not a finite number"));
    if (j == i && !(std::fabs(*x - 1.0) <= kCorrelationTolerance))
      r.fail(at + " is " + num(*x) + "; the diagonal must be 1 (to within 1e-6)");
    if (j != i && !(std::fabs(*x) <= 1.0)) r.fail(at + " is " + num(*x) + "; a correlation lies within -1..1");
    if (j < i) {
      const auto& mirror = rows.upper[static_cast<std::size_t>(j - 1)];
      if (!mirror.empty()) {
        const double u = mirror[static_cast<std::size_t>(i - j - 1)];
        if (!(std::fabs(*x - u) <= kCorrelationTolerance))
          r.fail(at + " is " + num(*x) + ", but row " + num(j) + ", column " + num(i) + " (line " +
                 num(rows.line[static_cast<std::size_t>(j - 1)]) + ") is " + num(u) +
                 "; the matrix must be symmetric (to within 1e-6)");
      }
    }
    if (j <= i) m(i, j) = *x;
    if (j > i) rows.upper.back().push_back(*x);
  }
  for (std::int64_t j = 1; j <= i; ++j) m(j, i) = m(i, j);
  ++counter;
}

// The record's rule for a key: the kind its values compare as, what they are for a run's settings
// and, where not every run records the key, the runs that do (`when`).
using core::Population;
using core::Settings;
using Kind = UsedSetting::Kind;
using Part = UsedSetting::Part;
using Values = std::vector<std::string>;
namespace rec = recorded;
constexpr RecordRule recorded_as(Kind kind, Values (*values)(const Settings&, const Population&),
                                 bool (*when)(const Settings&) = nullptr, Part part = Part::Whole) {
  return {part, kind, values, when};
}

// The runs that record a key, from their settings: those whose earlier generations hold what the
// key sets. The parents of the breeding scheme the run follows (an animal programme takes its sires
// and dams, a plant programme without it its parents, selfed parents and doubled haploids), and the
// settings of a switch while it is on.
bool animal_lists(const Settings& g) { return g.animbreedonoff; }
bool plant_lists(const Settings& g) { return g.plantbreedonoff && !g.animbreedonoff; }
// With one chip, it is nested whatever the file says.
bool several_chips_made(const Settings& g) { return g.nchip > 1; }
bool mutations_made(const Settings& g) { return g.ndenovomutperchr > 0; }
bool gamma_qtn_made(const Settings& g) { return g.nqtngamma > 0; }
bool dominance_made(const Settings& g) { return g.dominonoff; }
bool recombination_kept(const Settings& g) { return g.recombselonoff; }
bool gamma_recombination_kept(const Settings& g) { return g.recombselonoff && word_is(g.recombdistrib, "gamma"); }
bool compression_kept(const Settings& g) { return g.genomecompressiononoff; }

const std::array kKeys = {
    // Box 1: generations and pedigree.
    KeyDef{"Pedigreestatus", "Pedigreestatus not set properly in spec file", 11,
           [](SpecReader& r) {
             r.need_value();
             // "Internal", or the name of the pedigree file (a path: it may hold blanks and slashes).
             const std::string& v = r.path_at(1);
             // "Internal" is a word and a file name a path: "Internal x" is neither.
             if (word_is(v, "internal")) r.check_written(1, ValueKind::Word);
             r.g.pedigreestatus.set(v);
             if (!word_is(r.g.pedigreestatus, "internal")) r.g.pedigreefile.set(v);
           },
           {}, always, nullptr,
           recorded_as(Kind::Name,
                       [](const Settings& g, const Population&) {
                         const std::string_view v = g.pedigreestatus.view();
                         return Values{word_is(v, "internal") ? "internal" : std::string(v)};
                       })},
    KeyDef{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn not set properly in spec file", 12,
           [](SpecReader& r) { set_generations(r, r.g.ngen, r.g.ngensel); },
           {}, always, nullptr,
           recorded_as(Kind::Whole, [](const Settings& g, const Population&) { return Values{rec::whole(g.ngen)}; })},
    KeyDef{"NumberGenerationsSelection", "NumberGenerationsSelection not set properly in spec file", 13,
           [](SpecReader& r) { set_generations(r, r.g.ngensel, r.g.ngen); },
           {}, always},
    KeyDef{"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration not set properly", 14,
           [](SpecReader& r) {
             auto& g = r.g;
             read_list(r, {g.nindivinthisgen, g.ngen + g.ngensel, {}, false, false, {}});
             if (!r.gentables) return;
             r.individualsgiven = true;
             const std::int64_t n = g.ngen + g.ngensel;
             // Individuals are numbered through the run and the per-individual tables are sized
             // from the sum; each term is within the ceiling, so checking the sum as it grows keeps
             // it from overflowing.
             g.nindivp = 0;
             for (std::int64_t k = 1; k <= n; ++k) {
               g.cumindivnbtogen(k) = g.cumindivnbtogen(k - 1) + g.nindivinthisgen(k);
               g.nindivp += g.nindivinthisgen(k);
               if (g.nindivp > ceiling::kIndividuals)
                 r.fail("generations 1 to " + num(k) + " hold " + num(g.nindivp) +
                        " individuals, above the ceiling of " + num(ceiling::kIndividuals) + " individuals of a run");
             }
           },
           {}, always, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings&, const Population& p) {
                         return rec::per_generation(p.nindivinthisgen);
                       }, nullptr, Part::PerGeneration)},
    // Box 2: animal breeding.
    KeyDef{"AnimalBreedingOnOff", "AnimalBreedingOnOff not set properly", 21,
           [](SpecReader& r) {
             r.g.animbreedonoff = switch_on(r);
           },
           Words{"On", "Off"}, always, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) { return Values{rec::on_off(g.animbreedonoff)}; })},
    KeyDef{"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration not set properly", 22,
           [](SpecReader& r) {
             read_list(r, {r.g.nsireinthisgen, n_parent_gens(r),
                           " values must be provided for NumberOfSiresInEachGeneration", false, true,
                           "NumberOfSiresInEachGeneration"});
           },
           {}, animals, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         return rec::per_generation(g.nsireinthisgen);
                       }, animal_lists, Part::PerParentGeneration)},
    KeyDef{"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration not set properly", 23,
           [](SpecReader& r) {
             read_list(r, {r.g.ndaminthisgen, n_parent_gens(r),
                           " values must be provided for NumberOfDamsInEachGeneration", false, false, {}});
           },
           {}, animals, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         return rec::per_generation(g.ndaminthisgen);
                       }, animal_lists, Part::PerParentGeneration)},
    // Box 3: plant breeding.
    KeyDef{"PlantBreedingOnOff", "PlantBreedingOnOff not set properly", 31,
           [](SpecReader& r) {
             r.g.plantbreedonoff = switch_on(r);
           },
           Words{"On", "Off"}, always, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) { return Values{rec::on_off(g.plantbreedonoff)}; })},
    KeyDef{"performmatingsconsideringthegenderyesno",
           "performmatingsconsideringthegenderyesno not set properly", 32,
           [](SpecReader& r) {
             store_word(r, r.g.gendermatters);
           },
           Words{"Yes", "No"}, plants_by_gender, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) {
                         return Values{rec::word(g.gendermatters)};
                       }, plant_lists)},
    KeyDef{"NumberOfMaleParentsInEachGeneration", "NumberOfMaleParentsInEachGeneration not set properly", 33,
           [](SpecReader& r) {
             read_list(r, {r.g.nsireinthisgen, n_parent_gens(r),
                           " values must be provided for NumberOfMaleParentsInEachGeneration", false, false, {}});
           },
           {}, plants, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         return rec::per_generation(g.nsireinthisgen);
                       }, plant_lists, Part::PerParentGeneration)},
    KeyDef{"NumberOfFemaleParentsInEachGeneration", "NumberOfFemaleParentsInEachGeneration not set properly",
           34,
           [](SpecReader& r) {
             read_list(r, {r.g.ndaminthisgen, n_parent_gens(r),
                           " values must be provided for NumberOfFemaleParentsInEachGeneration", false, false,
                           {}});
           },
           {}, plants, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         return rec::per_generation(g.ndaminthisgen);
                       }, plant_lists, Part::PerParentGeneration)},
    KeyDef{"NumberOfParentsRegardlessTheGenderInEachGen",
           "NumberOfParentsRegardlessTheGenderInEachGen not set properly", 35,
           [](SpecReader& r) {
             read_list(r, {r.g.nrandparinthisgen, n_parent_gens(r),
                           " values must be provided for NumberOfParentsRegardlessTheGenderInEachGen", false,
                           false, {}});
           },
           {}, plants, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         return rec::per_generation(g.nrandparinthisgen);
                       }, plant_lists, Part::PerParentGeneration)},
    KeyDef{"PerformSelfingInAtLeastOneGenerationYesNo",
           "PerformSelfingInAtLeastOneGenerationYesNo not set properly", 36,
           [](SpecReader& r) {
             // The word changes nothing: selfing follows from NumberOfSelfedParentsInEachGeneration.
             choice(r);
           },
           Words{"Yes", "No"}, nullptr, plants},
    KeyDef{"NumberOfSelfedParentsInEachGeneration", "NumberOfSelfedParentsInEachGeneration not set properly",
           37,
           [](SpecReader& r) {
             read_list(r, {r.g.nselfedparinthisgen, n_parent_gens(r),
                           " values must be provided for NumberOfSelfedParentsInEachGeneration", true, false,
                           {}});
           },
           {}, plants, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         return rec::per_generation(g.nselfedparinthisgen);
                       }, plant_lists, Part::PerParentGeneration)},
    KeyDef{"NumberOfGenerationsIncludingDoubledHaploids",
           "NumberOfGenerationsIncludingDoubledHaploids not set properly", 38,
           [](SpecReader& r) {
             r.g.ngendh = r.count_at(1, ceiling::kGenerations, "generations of a run");
           },
           {}, plants},
    KeyDef{"CreateDoubledHaploidsInTheseGenerations",
           "CreateDoubledHaploidsInTheseGenerations not set properly", 39,
           [](SpecReader& r) {
             // The flags cover the run's generations, whose number must be known by now.
             if (!r.gentables) r.fail("NumberGenerationsBurnIn and NumberGenerationsSelection must come first");
             r.takes(static_cast<std::size_t>(r.g.ngendh),
                     "the generations of NumberOfGenerationsIncludingDoubledHaploids");
             if (r.n_held() < static_cast<std::size_t>(r.g.ngendh))
               r.fail(num(r.g.ngendh) + " generations must be given; " + num(static_cast<std::int64_t>(r.n_held())) +
                      " are");
             auto& dh = r.g.createdhinthisgen;
             for (std::int64_t j = 1; j <= r.g.ngendh; ++j) {
               const std::int64_t gen = r.int_at(static_cast<std::size_t>(j));
               if (gen < dh.lo() || gen > dh.hi())
                 r.fail("generation " + num(gen) + " is not one of the run's generations 1 to " + num(dh.hi()));
               // A generation named twice leaves the run with fewer doubled-haploid generations than
               // its count says.
               if (dh(gen) == 1) {
                 std::int64_t first = 1;
                 while (r.int_at(static_cast<std::size_t>(first)) != gen) ++first;
                 r.fail("generation " + num(gen) + " is named twice, as values " + num(first) + " and " + num(j) +
                        "; each of the " + num(r.g.ngendh) + " generations is named once");
               }
               dh(gen) = 1;
             }
           },
           {}, doubled_haploids, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         // The generations whose individuals are doubled haploids, in order.
                         Values dh;
                         const auto& flags = g.createdhinthisgen;
                         if (flags.allocated())
                           for (std::int64_t k = flags.lo(); k <= flags.hi(); ++k)
                             if (flags(k) == 1) dh.push_back(rec::whole(k));
                         return dh;
                       }, plant_lists, Part::DoubledHaploidGenerations)},
    // Box 4: generation window, selection flexibility and merging.
    KeyDef{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff not set properly", 41,
           [](SpecReader& r) { r.g.genflexibilityonoff = switch_on(r); },
           Words{"On", "Off"}, always},
    KeyDef{"StartStopGeneration", "StartStopGeneration not set properly", 42,
           [](SpecReader& r) {
             r.takes(2, "the first and the last generation of the window");
             r.startstopgeneration = r.split;
           },
           {}, window},
    KeyDef{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff not set properly", 43,
           [](SpecReader& r) {
             r.g.selflexibilityonoff = switch_on(r);
           },
           Words{"On", "Off"}, always},
    KeyDef{"ImportAnExternalPedigreeForThisGeneration",
           "ImportAnExternalPedigreeForThisGeneration not set properly", 44,
           [](SpecReader& r) {
             r.need_value();
             r.takes(1, "the generation");
             r.importextped = r.split;
           },
           {}, importing},
    KeyDef{"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue not set properly", 45,
           [](SpecReader& r) {
             r.need_value();
             r.takes(1, "the stage");
             r.importstage = r.split;
           },
           {}, importing},
    KeyDef{"MergeTypes", "MergeTypes not set properly", 46,
           [](SpecReader& r) {
             r.need_value();
             // An empty value is the empty word, which asks for no merge.
             if (r.field(1).empty()) {
               r.g.mergetypes.set("");
               return;
             }
             store_word(r, r.g.mergetypes);
           },
           Words{"Ids", "Directories", "None"}, always},
    KeyDef{"NumberOfMergeRuns", "NumberOfMergeRuns not set properly", 47,
           [](SpecReader& r) { r.g.numberofmergeruns = r.count_at(1, ceiling::kMergeRuns, "merged runs"); },
           {}, merging},
    KeyDef{"MergeFiles", "MergeFiles not set properly", 48,
           [](SpecReader& r) {
             r.need_value();
             r.g.mergefiles.set(r.path_at(1));
           },
           {}, merge_list},
    // Box 5: genome and founders.
    KeyDef{"NumberOfChromosomes", "NumberOfChromosomes not set properly", 51,
           [](SpecReader& r) {
             r.g.nchrom = r.count_at(1, ceiling::kChromosomes, "chromosomes");
             if (r.g.nchrom < 1) r.fail("a genome has at least one chromosome");
           },
           {}, always, nullptr,
           recorded_as(Kind::Whole, [](const Settings& g, const Population&) { return Values{rec::whole(g.nchrom)}; })},
    KeyDef{"ChromosomeLengthMorgansMaCS", "ChromosomeLengthMorgansMaCS not set properly", 52,
           [](SpecReader& r) {
             internal_or_value(r, r.g.internalmorgansmacs, r.g.morgansmacs,
                               [](SpecReader& s) { return non_negative_at(s, 2, "a map length"); });
           },
           {}, always, nullptr,
           recorded_as(Kind::Single,
                       [](const Settings& g, const Population&) { return Values{rec::real(g.morgansmacs)}; })},
    KeyDef{"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor not set properly", 53,
           [](SpecReader& r) {
             internal_or_value(r, r.g.internalmorgansvexmoor, r.g.morgans,
                               [](SpecReader& s) { return non_negative_at(s, 2, "a map length"); });
           },
           {}, always, nullptr,
           recorded_as(Kind::Single,
                       [](const Settings& g, const Population&) { return Values{rec::real(g.morgans)}; })},
    KeyDef{"numberofhaplotypes", "numberofhaplotypes not set properly", 54,
           [](SpecReader& r) {
             r.g.nhaps = r.count_at(1, ceiling::kHaplotypes, "haplotypes");
             // A sample of one haplotype has no coalescence, hence no segregating site.
             if (r.g.nhaps < 2) r.fail("the founders need a sample of at least 2 haplotypes");
           },
           {}, always, nullptr,
           recorded_as(Kind::Whole, [](const Settings& g, const Population&) { return Values{rec::whole(g.nhaps)}; })},
    KeyDef{"PopulationHistoryMaCS", "PopulationHistoryMaCS not set properly", 55,
           [](SpecReader& r) {
             r.need_value();
             // "Internal..." or the name of a file of history options (a path: blanks and slashes are part of it).
             r.g.pophistorymacs.set(r.path_at(1));
             say("Modelling population history using " + r.field(1));
           },
           {}, always, nullptr,
           recorded_as(Kind::Name,
                       [](const Settings& g, const Population&) {
                         // A built-in history by its word; a file of history options by its name.
                         const std::string_view h = g.pophistorymacs.view();
                         return Values{core::builtin_history(h) ? rec::word(g.pophistorymacs) : std::string(h)};
                       })},
    KeyDef{"recombinationhotspotsonoff", "recombinationhotspotsonoff not set properly", 56,
           [](SpecReader& r) { r.g.recombhotspotsonoff = switch_on(r); },
           Words{"On", "Off"}, always, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) {
                         return Values{rec::on_off(g.recombhotspotsonoff)};
                       })},
    KeyDef{"ChromosomeLengthBasesMaCS", "ChromosomeLengthBasesMaCS not set properly", 57,
           [](SpecReader& r) {
             internal_or_value(r, r.g.internalchrlenbasesmacs, r.g.chrlengthbasesmacs, [](SpecReader& s) {
               const std::int64_t v = s.count_at(2, ceiling::kBases, "bases");
               if (v < 1) s.fail("a chromosome has at least one base");
               return v;
             });
           },
           {}, always, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) { return Values{rec::whole(g.chrlengthbasesmacs)}; })},
    KeyDef{"MutationRateMaCS", "MutationRateMaCS not set properly", 58,
           [](SpecReader& r) {
             internal_or_value(r, r.g.internalmutationratemacs, r.g.mutationratemacs, [](SpecReader& s) {
               // Without mutations the founders hold no segregating site, among which the chips
               // and the QTN are chosen: -0 is no rate either.
               const double v = non_negative_at(s, 2, "a mutation rate");
               if (!(v > 0.0))
                 s.fail("a mutation rate of " + num(v) + " leaves the founders without a segregating site: give a rate above 0");
               return v;
             });
           },
           {}, always, nullptr,
           recorded_as(Kind::Single,
                       [](const Settings& g, const Population&) { return Values{rec::real(g.mutationratemacs)}; })},
    KeyDef{"EffectivePopulationSizeBaseMaCs", "EffectivePopulationSizeBaseMaCs not set properly", 59,
           [](SpecReader& r) {
             internal_or_value(r, r.g.internaleffecpopsize, r.g.effecpopsize, [](SpecReader& s) {
               const std::int64_t v = s.count_at(2, ceiling::kEffectivePopulation, "individuals");
               if (v < 1) s.fail("a population has at least one individual");
               return v;
             });
           },
           {}, always, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) { return Values{rec::whole(g.effecpopsize)}; })},
    // Box 6: SNP chips.
    KeyDef{"usesnpchiponoff", "usesnpchiponoff not set properly", 61,
           [](SpecReader& r) {
             r.g.usesnpchiponoff = switch_on(r);
             if (r.g.usesnpchiponoff) return;
             say_exact(" NOTE: A single chip with one locus will still be created");
             // The one chip of one locus: its table is made here, as nothing else fills it.
             r.g.nchip = 1;
             r.g.nsnpperchipperchrom.assign(1, 1);
             r.g.nsnpperchipperchrom(1) = 1;
             r.chiptable = true;
             r.g.minsnpfreq = 0.0;
             r.g.maxsnpfreq = 1.0;
             r.g.chipsarenested.set("yes");
             r.g.tmpchip = 1;
             r.b6 = true;
           },
           Words{"On", "Off"}, always, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) { return Values{rec::on_off(g.usesnpchiponoff)}; })},
    KeyDef{"NumberOfSnpChips", "NumberOfSnpChips not set properly", 62,
           [](SpecReader& r) {
             const std::int64_t n = r.count_at(1, ceiling::kChips, "chips");
             if (n < 1) r.fail("a run has at least one chip");
             r.g.nchip = n;
           },
           {}, chips, nullptr,
           recorded_as(Kind::Whole, [](const Settings& g, const Population&) { return Values{rec::whole(g.nchip)}; })},
    KeyDef{"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme not set properly", 63,
           [](SpecReader& r) {
             r.need_value();
             if (!r.chiptable) r.fail("NumberOfSnpChips must come first");
             auto& a = r.g.nsnpperchipperchrom;
             // One number per chip, in the order of the chips; a value in the repeat form r*v gives
             // v to r chips in turn and counts as r values. Chips after the last value keep 0,
             // which the checks of the whole file refuse.
             const std::string as = "one number for each of the " + num(r.g.nchip) + " chips; r*v counts as r values";
             r.takes(r.n_held(), as);
             std::size_t values = 0;
             for (std::size_t k = 1; k <= r.n_held(); ++k) {
               const auto rep = repeat_form(r.field(k));
               const auto copies = static_cast<std::size_t>(rep ? std::max<std::int64_t>(rep->count, 1) : 1);
               values = copies > SIZE_MAX - values ? SIZE_MAX : values + copies;
             }
             if (values > static_cast<std::size_t>(r.g.nchip))
               r.fail(extra_values_message(r.key->name, static_cast<std::size_t>(r.g.nchip), values, as));
             std::int64_t chip = 0;
             for (std::size_t k = 1; k <= r.n_held(); ++k) {
               const std::string_view f = r.field(k);
               const auto rep = repeat_form(f);
               if (!rep) {
                 a(++chip) = loci_at(r, k);
                 continue;
               }
               const std::string value = std::string(r.key->name) + ", value " + num(static_cast<std::int64_t>(k));
               r.check_written(k, ValueKind::Word);
               const std::string written = value + ": " + quoted_value(f) + " is in the repeat form r*v, but ";
               if (rep->count < 1)
                 r.fail(written + "its r is not a whole number from 1 to " +
                        num(std::numeric_limits<std::int64_t>::max()));
               if (rep->value.empty()) r.fail(written + "gives no v");
               const std::int64_t v =
                   r.count_of(r.whole_number(rep->value), ceiling::kLociPerChromosome, "loci of a chromosome");
               for (std::int64_t c = 0; c < rep->count; ++c) a(++chip) = v;
             }
           },
           {}, chips, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         Values snp;
                         for (std::int64_t c = 1; c <= g.nchip; ++c)
                           snp.push_back(rec::whole(g.nsnpperchipperchrom(c)));
                         return snp;
                       })},
    KeyDef{"minmaxallelefreqforsnp", "minmaxallelefreqforsnp not set properly", 64,
           [](SpecReader& r) {
             r.need_values(2);
             read_frequency_range(r, r.g.minsnpfreq, r.g.maxsnpfreq);
           },
           {}, chips, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) {
                         return Values{rec::real(g.minsnpfreq), rec::real(g.maxsnpfreq)};
                       })},
    KeyDef{"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom not set properly", 65,
           [](SpecReader& r) {
             const std::string w = choice(r);
             if (w == "yes") r.g.chipincludesqtn = ChipIncludesQtn::Yes;
             if (w == "no") r.g.chipincludesqtn = ChipIncludesQtn::No;
             if (w == "random") r.g.chipincludesqtn = ChipIncludesQtn::Random;
           },
           Words{"Yes", "No", "Random"}, nullptr, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) {
                         constexpr std::string_view words[] = {"", "yes", "no", "random"};
                         return Values{std::string(words[static_cast<std::size_t>(g.chipincludesqtn)])};
                       })},
    KeyDef{"snpchipsarenestedyesno", "snpchipsarenestedyesno not set properly", 66,
           [](SpecReader& r) {
             store_word(r, r.g.chipsarenested);
           },
           Words{"Yes", "No"}, several_chips, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) {
                         return Values{rec::word(g.chipsarenested)};
                       }, several_chips_made)},
    KeyDef{"idofchipusedforselection", "idofchipusedforselection not set properly", 67,
           [](SpecReader& r) {
             r.g.tmpchip = r.int_at(1);
           },
           {}, several_chips},
    // Box 7: QTN.
    KeyDef{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist not set properly", 71,
           [](SpecReader& r) { r.nqtnperchrom = loci_at(r, 1); },
           {}, always, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         return Values{rec::whole(g.nqtn / std::max<std::int64_t>(g.nchrom, 1))};
                       })},
    KeyDef{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist not set properly", 72,
           [](SpecReader& r) { r.nqtnperchromgamma = loci_at(r, 1); },
           {}, always, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         return Values{rec::whole(g.nqtngamma / std::max<std::int64_t>(g.nchrom, 1))};
                       })},
    KeyDef{"numberofmutationsperchr", "numberofmutationsperchr not set properly", 73,
           [](SpecReader& r) { r.g.ndenovomutperchr = loci_at(r, 1); },
           {}, always, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) { return Values{rec::whole(g.ndenovomutperchr)}; })},
    KeyDef{"mutationalvarianceproportion", "mutationalvarianceproportion not set properly", 74,
           [](SpecReader& r) { r.g.varamutprop = r.real_at(1); },
           {}, mutations, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) {
                         return Values{rec::real(g.varamutprop)};
                       }, mutations_made)},
    KeyDef{"minmaxallelefreqformodel2and4", "minmaxallelefreqformodel2and4 not set properly", 75,
           [](SpecReader& r) {
             r.need_values(2);
             read_frequency_range(r, r.g.minqtnfreq, r.g.maxqtnfreq);
           },
           {}, always, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) {
                         return Values{rec::real(g.minqtnfreq), rec::real(g.maxqtnfreq)};
                       })},
    KeyDef{"shapeandscaleofgammadistformodel3and4", "shapeandscaleofgammadistformodel3and4 not set properly", 76,
           [](SpecReader& r) {
             r.need_values(2);
             r.g.shapeparam = r.real_at(1);
             r.g.scaleparam = r.real_at(2);
           },
           {}, gamma_qtn, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) {
                         return Values{rec::real(g.shapeparam), rec::real(g.scaleparam)};
                       }, gamma_qtn_made)},
    KeyDef{"includedominanceeffectsonoff", "includedominanceeffectsonoff not set properly", 77,
           [](SpecReader& r) { r.g.dominonoff = switch_on(r); },
           Words{"On", "Off"}, always, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) { return Values{rec::on_off(g.dominonoff)}; })},
    KeyDef{"DominanceDegreeMeanAndVariance", "DominanceDegreeMeanAndVariance not set properly", 78,
           [](SpecReader& r) {
             r.need_values(2);
             r.g.domdegmean = r.real_at(1);
             r.g.domdegvar = r.real_at(2);
             // A variance below zero has no normal distribution to draw degrees from.
             if (!(r.g.domdegvar >= 0.0)) r.fail("the variance " + num(r.g.domdegvar) + " is below 0");
           },
           {}, dominance, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) {
                         return Values{rec::real(g.domdegmean), rec::real(g.domdegvar)};
                       }, dominance_made)},
    KeyDef{"QtnClustersOnOff", "QtnClustersOnOff not set properly", 79,
           [](SpecReader& r) { r.g.qtnclustersonoff = switch_on(r); },
           Words{"On", "Off"}, always, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) { return Values{rec::on_off(g.qtnclustersonoff)}; })},
    // Box 8: recombination trait.
    KeyDef{"RecombinationOnOff", "RecombinationOnOff not set properly", 81,
           [](SpecReader& r) {
             r.g.recombselonoff = switch_on(r);
             if (r.g.recombselonoff) say_exact(" BOX 8 - RECOMBINATION");
           },
           Words{"On", "Off"}, always, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) { return Values{rec::on_off(g.recombselonoff)}; })},
    KeyDef{"HeritabilityOfRecombination", "HeritabilityOfRecombination not set properly", 82,
           [](SpecReader& r) { r.g.heritrecomb = r.real_at(1); },
           {}, recombination, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) {
                         return Values{rec::real(g.heritrecomb)};
                       }, recombination_kept)},
    KeyDef{"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination not set properly", 83,
           [](SpecReader& r) { r.g.nqtnrecombperchrom = loci_at(r, 1); },
           {}, recombination, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) {
                         return Values{rec::whole(g.nqtnrecombperchrom)};
                       }, recombination_kept)},
    KeyDef{"InitialRecombinationIndexWeight", "InitialRecombinationIndexWeight not set properly", 84,
           [](SpecReader& r) { r.g.recombindexwt = r.real_at(1); },
           {}, recombination},
    KeyDef{"NumberGenerationsSelectionOnRecombination",
           "NumberGenerationsSelectionOnRecombination not set properly", 85,
           [](SpecReader& r) {
             r.g.ngenselectonrec = r.count_at(1, ceiling::kGenerations, "generations of a run");
           },
           {}, recombination},
    KeyDef{"LaterGenRecombinationIndexWeight", "LaterGenRecombinationIndexWeight not set properly", 86,
           [](SpecReader& r) { r.g.recombindexwtlatergen = r.real_at(1); },
           {}, recombination},
    KeyDef{"DistributionOfQtnForRecombination", "DistributionOfQtnForRecombination not set properly", 87,
           [](SpecReader& r) { store_word(r, r.g.recombdistrib); },
           Words{"Normal", "Gamma"}, nullptr, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) {
                         return Values{rec::word(g.recombdistrib)};
                       }, recombination_kept)},
    KeyDef{"ShapeAndScaleOfGammaDist", "ShapeAndScaleOfGammaDist not set properly", 88,
           [](SpecReader& r) {
             r.takes(2, "the shape and the scale");
             r.shapeandscaleofgammadist = r.split;
           },
           {}, gamma_recombination, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) {
                         return Values{rec::real(g.shaperecomb), rec::real(g.scalerecomb)};
                       }, gamma_recombination_kept)},
    // Box 9: gene editing and gene drive.
    KeyDef{"GeneEditingOnOff", "GeneEditingOnOff not set properly", 91,
           [](SpecReader& r) {
             r.g.geneditonoff = switch_on(r);
             if (r.g.geneditonoff) return;
             r.g.nindedited = 0;
             r.g.ngeneditsperind = 0;
             r.g.performgeonuserqtnselection.set("no");
           },
           Words{"On", "Off"}, always},
    KeyDef{"EditTopOrBottom", "EditTopOrBottom not set properly", 92,
           [](SpecReader& r) { store_word(r, r.g.edittopbot); },
           Words{"Top", "Bottom"}, editing},
    KeyDef{"NumberOfEditedIndividuals", "NumberOfEditedIndividuals not set properly", 93,
           [](SpecReader& r) {
             r.g.nindedited = individuals_at(r, 1);
           },
           {}, editing},
    KeyDef{"NumberOfGeneEditsPerIndividual", "NumberOfGeneEditsPerIndividual not set properly", 94,
           [](SpecReader& r) {
             r.g.ngeneditsperind = loci_at(r, 1);
           },
           {}, edits},
    KeyDef{"PerformGEOnUserQtnSelectionYesNo", "PerformGEOnUserQtnSelectionYesNo not set properly", 95,
           [](SpecReader& r) {
             store_word(r, r.g.performgeonuserqtnselection);
           },
           Words{"Yes", "No"}, editing},
    KeyDef{"GeneDriveOnOff", "GeneDriveOnOff not set properly", 96,
           [](SpecReader& r) { r.g.genedriveonoff = switch_on(r); },
           Words{"On", "Off"}, always, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) { return Values{rec::on_off(g.genedriveonoff)}; })},
    // Box 10: selection. A run without selection generations passes over its lines, as it does
    // those of box 11: nothing is selected, so nothing they say is used.
    KeyDef{"SelectionBasedOnRestrictedOrUnrestrictedQtn",
           "SelectionBasedOnRestrictedOrUnrestrictedQtn not set properly", 101,
           [](SpecReader& r) { store_word(r, r.selectionbasedonqtn); },
           Words{"Unrestricted", "Restricted"}, nullptr, selecting},
    KeyDef{"DistributionOfQtnOfSelectionTraits", "DistributionOfQtnOfSelectionTraits not set properly", 102,
           [](SpecReader& r) { store_word(r, r.qtneffectdistribution); },
           Words{"Normal", "Gamma"}, nullptr, selecting},
    KeyDef{"SelectionMethod", "SelectionMethod not set properly", 103,
           [](SpecReader& r) { store_word(r, r.selmeth); },
           Words{"PedigreeBlup", "Gblup", "Tbv", "Pheno"}, nullptr, selecting},
    KeyDef{"AddQtnToTheSnpChipYesNo", "AddQtnToTheSnpChipYesNo not set properly", 104,
           [](SpecReader& r) { store_word(r, r.tmpaddqtntosnpchip); },
           Words{"Yes", "No"}, nullptr, selecting},
    KeyDef{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo not set properly", 105,
           [](SpecReader& r) { store_word(r, r.g.useexternsnpsol); },
           Words{"Yes", "No"}, nullptr, selecting},
    KeyDef{"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy not set properly", 106,
           [](SpecReader& r) { store_word(r, r.tmpselphenstrat); },
           Words{"AllPhenotypes", "AllHistoricalPhenotypes", "PreviousGeneration", "AllMales", "RandomPhenotypes", "SpecifiedIndiv"},
           nullptr, own_training},
    KeyDef{"FirstAndLastTrainingGenForRandomPhenotypesStrat",
           "FirstAndLastTrainingGenForRandomPhenotypesStrat not set properly", 107,
           [](SpecReader& r) {
             r.need_values(2);
             r.g.firsttraingenrp = r.int_at(1);
             r.g.lasttraingenrp = r.int_at(2);
           },
           {}, random_training},
    KeyDef{"TrainingSetSizeForRandomPhenotypesStrat",
           "TrainingSetSizeForRandomPhenotypesStrat not set properly", 108,
           [](SpecReader& r) { r.g.ntrainindiv = individuals_at(r, 1); },
           {}, random_training},
    KeyDef{"FixTheTrainingDataAcrossGenerationsOnOff",
           "FixTheTrainingDataAcrossGenerationsOnOff not set properly", 109,
           [](SpecReader& r) { store_word(r, r.tmpfixtraindataonoff); },
           Words{"On", "Off"}, on_estimates},
    KeyDef{"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration not set properly", 1010,
           [](SpecReader& r) { r.fixedtraingen = r.int_at(1); },
           {}, fixed_training},
    KeyDef{"ComputeAverageCoancestryYesNo", "ComputeAverageCoancestryYesNo not set properly", 1011,
           [](SpecReader& r) { store_word(r, r.tmpcomputeavercoancestry); },
           Words{"Yes", "No"}, nullptr, selecting},
    KeyDef{"GenerationsOfPedigreePriorToTraining", "GenerationsOfPedigreePriorToTraining not set properly", 1012,
           [](SpecReader& r) {
             r.g.ngenpedpriortrain = r.count_at(1, ceiling::kGenerations, "generations of a run");
           },
           {}, on_estimates},
    // Box 11: optimal-contribution selection.
    KeyDef{"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff not set properly", 111,
           [](SpecReader& r) {
             r.g.optcontribselonoff = switch_on(r);
             if (!r.g.optcontribselonoff) return;
             say_exact(" BOX 11 - OPTIMAL CONTRIBUTION SELECTION");
             if (r.g.geneditonoff)
               stop_code(100029, {"ERROR: Optimal contribution selection is not compatible with gene editing",
                                  key_gives(r, "geneeditingonoff"), key_gives(r, "optimalcontributionselectiononoff")});
           },
           Words{"On", "Off"}, selecting},
    KeyDef{"SizeOfXvectPopulationAndMaxNbOfGenerations",
           "SizeOfXvectPopulationAndMaxNbOfGenerations not set properly", 112,
           [](SpecReader& r) {
             r.need_values(2);
             r.g.sizeofxvecpopoc = individuals_at(r, 1);
             r.g.maxnbofgenoc = r.count_at(2, ceiling::kGenerations, "generations of a run");
           },
           {}, contributions},
    KeyDef{"PercentageDifferenceInbreeding", "PercentageDifferenceInbreeding not set properly", 113,
           [](SpecReader& r) {
             // The increase of coancestry allowed above its least possible value: below 0 no
             // contributions can meet it, and the mate allocation refuses it in the first cycle.
             r.g.percentdeltaf = r.g.optcontribselonoff
                                     ? non_negative_at(r, 1, "the increase of coancestry above its least value")
                                     : r.real_at(1);
           },
           {}, contributions},
    // Box 12: traits.
    KeyDef{"NumberOfTraits", "NumberOfTraits not set properly", 121,
           [](SpecReader& r) {
             const std::int64_t n = r.count_at(1, ceiling::kTraits, "traits");
             if (n < 1) r.fail("a run has at least one trait");
             r.g.ntraits = n;
           },
           {}, always, nullptr,
           recorded_as(Kind::Whole,
                       [](const Settings& g, const Population&) { return Values{rec::whole(g.ntraits)}; })},
    KeyDef{"IndexWeights", "IndexWeights not set properly", 122,
           [](SpecReader& r) {
             need_per_trait(r);
             for (std::int64_t t = 1; t <= r.g.ntraits; ++t) r.g.indexwt(t) = r.real_at(static_cast<std::size_t>(t));
             r.indexweightsgiven = true;
           },
           {}, always},
    KeyDef{"TraitHeritability", "TraitHeritability not set properly", 123,
           [](SpecReader& r) {
             need_per_trait(r);
             for (std::int64_t t = 1; t <= r.g.ntraits; ++t) {
               const double h = r.real_at(static_cast<std::size_t>(t));
               // The residual variance is the genetic variance times (1 - h2) / h2.
               if (!(h > 0.0 && h < 1.0))
                 r.fail("the heritability of trait " + num(t) + " is " + num(h) + "; it must lie between 0 and 1");
               r.g.herit(t) = h;
             }
           },
           {}, always, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) { return rec::per_trait(g.herit, g.ntraits); })},
    KeyDef{"TraitGeneticVariance", "TraitGeneticVariance not set properly", 124,
           [](SpecReader& r) {
             need_per_trait(r);
             for (std::int64_t t = 1; t <= r.g.ntraits; ++t) {
               const double v = r.real_at(static_cast<std::size_t>(t));
               // Effects are scaled by the genetic standard deviation, and a heritability within
               // 0..1 needs a genetic variance to act on.
               if (!(v > 0.0))
                 r.fail("the genetic variance of trait " + num(t) + " is " + num(v) + "; it must be above 0");
               r.g.varaspec(t) = v;
             }
           },
           {}, always, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) { return rec::per_trait(g.varaspec, g.ntraits); })},
    // Box 13: correlation matrices; the rows follow on lines of their own.
    KeyDef{"GeneticCorrelationMatrix", "error, Genetic Correlation Matrix has not been set correctly", 131,
           [](SpecReader& r) {
             // A matrix given again replaces the earlier one whole: its rows are checked against
             // each other, not against the earlier matrix's.
             r.takes(0, "its rows follow on lines of their own");
             r.incora = 1;
             r.corarows = {};
           },
           {}, always, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) { return rec::matrix(g.coraspec, g.ntraits); })},
    KeyDef{"ResidualCorrelationMatrix", "error, Residual Correlation Matrix has not been set correctly", 132,
           [](SpecReader& r) {
             r.takes(0, "its rows follow on lines of their own");
             r.incore = 1;
             r.corerows = {};
           },
           {}, always, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) { return rec::matrix(g.core, g.ntraits); })},
    // Box 14: output.
    KeyDef{"KeepChromosomesFolderYesNo", "KeepChromosomesFolderYesNo not set properly", 141,
           [](SpecReader& r) {
             store_word(r, r.g.keepchromdata);
           },
           Words{"Yes", "No"}, always},
    KeyDef{"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff not set properly", 142,
           [](SpecReader& r) {
             r.g.fullseqoutonoff = switch_on(r);
           },
           Words{"On", "Off"}, always},
    KeyDef{"ZipSequenceOutputFilesYesNo", "ZipSequenceOutputFilesYesNo not set properly", 143,
           [](SpecReader& r) { store_word(r, r.g.zipseqoutputfiles); },
           Words{"Yes", "No"}, sequence_out},
    // Box 15: genome compression.
    KeyDef{"GenomeCompressionOnOff", "GenomeCompressionOnOff not set properly", 151,
           [](SpecReader& r) { r.g.genomecompressiononoff = switch_on(r); },
           Words{"On", "Off"}, always, nullptr,
           recorded_as(Kind::Word,
                       [](const Settings& g, const Population&) {
                         return Values{rec::on_off(g.genomecompressiononoff)};
                       })},
    KeyDef{"GenomeCompression", "GenomeCompression not set properly", 152,
           [](SpecReader& r) {
             // The percentage of sites kept: 100 or more keeps every site; with compression on, one
             // that keeps no site is refused once the whole file is read.
             r.g.genomecompression = r.real_at(1);
           },
           {}, compression, nullptr,
           recorded_as(Kind::Real,
                       [](const Settings& g, const Population&) {
                         return Values{rec::real(g.genomecompression)};
                       }, compression_kept)},
};

const KeyDef* find_key(std::string_view word) {
  for (const KeyDef& k : kKeys)
    if (same_key(k.name, word)) return &k;
  return nullptr;
}

std::string lowered(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The key that a misspelt one most likely meant, when it is near enough to be a slip of the hand.
std::optional<std::string_view> nearest_key(std::string_view word) {
  static const auto names = [] {
    std::array<std::string_view, kKeys.size()> n{};
    std::transform(kKeys.begin(), kKeys.end(), n.begin(), [](const KeyDef& k) { return k.name; });
    return n;
  }();
  return nearest_word(word, names);
}

// Tables whose sizes the file fixes are made at the head of the first line after their sizes are
// known, so that the keys filling them can follow on later lines.
void make_tables(SpecReader& r) {
  auto& g = r.g;
  if (!r.gentables && g.ngen != 0 && g.ngensel != -1) {
    const std::int64_t n = g.ngen + g.ngensel;
    g.cumindivnbtogen.assign(0, n);
    g.nindivinthisgen.assign(0, n);
    const std::int64_t np = n == 1 ? 1 : n - 1;
    g.nsireinthisgen.assign(1, np);
    g.ndaminthisgen.assign(1, np);
    g.nrandparinthisgen.assign(1, np);
    g.nselfedparinthisgen.assign(1, np);
    r.gentables = true;
  }
  if (!r.dhtables && r.gentables && g.ngendh > 0) {
    g.createdhinthisgen.assign(1, g.ngen + g.ngensel);
    r.dhtables = true;
  }
  if (!r.chiptable && g.nchip > 0) {
    g.nsnpperchipperchrom.assign(1, g.nchip);
    r.chiptable = true;
  }
  if (!r.traittables && g.ntraits > 0) {
    const std::int64_t t = g.ntraits;
    g.indexwt.assign(1, t);
    g.herit.assign(1, t);
    g.varaspec.assign(1, t);
    g.coraspec.assign(1, t, 1, t);
    g.core.assign(1, t, 1, t);
    r.traittables = true;
  }
}

void handle_line(SpecReader& r) {
  r.split = parse_line(r.text);
  make_tables(r);
  const std::string& first = r.split.first;
  // Empty lines and lines of blanks and tabs only carry nothing.
  if (first.empty() && r.split.second.empty()) return;
  if (!first.empty() && first.front() == '#') return;
  const std::string word = core::parse_string_windows(first);
  if (word.size() >= 3 && word.compare(0, 3, "box") == 0) {
    ++r.box;
    const std::string expected = std::to_string(r.box);
    // The whole number after "Box": "Box 12" where box 1 is due is out of turn too, though its
    // first digit is the one expected.
    std::string got;
    for (std::size_t i = 3; i < first.size() && first[i] >= '0' && first[i] <= '9'; ++i) got += first[i];
    // A box out of turn is a file whose keys may stand where the user did not mean them.
    if (got != expected)
      stop_plain({"ERROR - Order of boxes is wrong! Expecting box: " + expected + " and got box: " + got,
                  r.where() + ": the box lines number the boxes 1 to 15 in turn"});
    return;
  }
  if (const KeyDef* k = find_key(word)) {
    r.key = k;
    // Of two lines of one key only the later would count, which the writer of the earlier one
    // would not see.
    if (const auto earlier = r.lines.find(word); earlier != r.lines.end())
      r.fail(std::string(k->name) + " is given on line " + num(earlier->second) + " and again on line " +
             num(r.line_no) + "; a key is given once");
    r.lines[word] = r.line_no;
    r.taken = 0;
    r.taken_as.clear();
    r.passed_over = false;
    // A key whose switch is off is not read: whatever its line holds means nothing to the run.
    // Whether it is read comes from the key's own row of the table, the one the guide's "line
    // needed" is checked against, so that no handler has to remember it.
    if (!k->is_read(r)) {
      r.pass_over();
      r.unread.push_back({k, r.line_no, r.text});
      return;
    }
    k->handle(r);
    r.check_extra_values();
    return;
  }
  if (r.incora >= 1 && r.incora <= r.g.ntraits) {
    r.key = find_key("geneticcorrelationmatrix");
    read_matrix_row(r, r.g.coraspec, r.incora, r.corarows);
    return;
  }
  if (r.incore >= 1 && r.incore <= r.g.ntraits) {
    r.key = find_key("residualcorrelationmatrix");
    read_matrix_row(r, r.g.core, r.incore, r.corerows);
    return;
  }
  // In the box of the matrices, most likely a row more than the traits.
  if (r.box == 13) recall_trait_keys(r, *find_key("geneticcorrelationmatrix"));
  const auto near = nearest_key(word);
  stop_code(100000, {"Line was unexpected: " + first,
                     near ? r.where() + ": did you mean " + std::string(*near) + "?" : r.where()});
}

}  // namespace

std::string_view key_name(std::string_view key) { return find_key(key)->name; }

std::string lowered_key(std::string_view key) {
  std::string k(key);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return k;
}

namespace {
std::string no_line_gives(const SpecReader& r, std::string_view key) {
  const KeyDef* k = find_key(key);
  return r.file + ": no line gives " + std::string(k->name) + ", a key of box " + num(box_of(*k));
}
}  // namespace

std::string key_where(const SpecReader& r, std::string_view key) {
  const auto it = r.lines.find(key);
  if (it == r.lines.end()) return no_line_gives(r, key);
  return r.file + ", line " + std::to_string(it->second);
}

std::string key_gives(const SpecReader& r, std::string_view key) {
  const auto it = r.lines.find(key);
  if (it == r.lines.end()) return no_line_gives(r, key);
  return r.file + ", line " + std::to_string(it->second) + " gives " + std::string(key_name(key));
}

void fail_key(const SpecReader& r, std::string_view key, std::string_view why) {
  const KeyDef* k = find_key(key);
  std::string where = key_where(r, key);
  if (!why.empty() && r.lines.contains(key)) where += ": " + std::string(why);
  stop_on_key(r, *k, where);
}

void read_switched_on_later(SpecReader& r) {
  make_tables(r);
  for (const auto& u : r.unread) {
    if (!u.key->is_read(r)) continue;
    r.key = u.key;
    r.line_no = u.line_no;
    r.text = u.text;
    r.split = parse_line(u.text);
    r.taken = 0;
    r.taken_as.clear();
    r.passed_over = false;
    u.key->handle(r);
    r.check_extra_values();
  }
}

void check_missing_keys(const SpecReader& r) {
  for (const KeyDef& k : kKeys)
    if (k.needed && !r.lines.contains(lowered(k.name)) && k.needed(r)) fail_key(r, lowered(k.name));
}

void as_key(SpecReader& r, std::string_view key, const SplitLine& line) {
  r.key = find_key(key);
  r.line_no = r.lines.find(key)->second;
  r.taken = 0;
  r.taken_as.clear();
  r.passed_over = false;
  r.split = line;
}

}  // namespace detail

std::vector<KeyInfo> spec_keys() {
  std::vector<KeyInfo> out;
  for (const detail::KeyDef& k : detail::kKeys) {
    const auto words = detail::words_of(k);
    out.push_back({k.name, detail::box_of(k), {words.begin(), words.end()}, k.code, k.record});
  }
  return out;
}

bool merge_requested(const core::Settings& s) {
  return core::word_is(s.mergetypes, "ids") || core::word_is(s.mergetypes, "directories");
}

std::vector<std::string_view> read_in_parameters(core::Global& global, const std::filesystem::path& dir) {
  auto& g = global;
  g.importextpedforthisgen = 0;
  g.importstage = 2;
  g.ngenpedpriortrain = 0;
  g.ngendh = 0;
  g.ngensel = -1;
  g.ngen = 0;
  g.nchip = 0;
  g.nindedited = 0;
  g.ngeneditsperind = 0;
  g.ntraits = 0;
  g.chipincludesqtn = ChipIncludesQtn::Unset;
  g.selectionmethod = SelectionMethod::Unset;
  g.selectionvalues = SelectionValues::Phenotypes;
  g.qtnmodel = 0;
  g.nqtnmodels = 4;
  g.numberofmergeruns = 0;
  g.animbreedonoff = false;
  g.plantbreedonoff = false;
  g.averagecoancestry = AverageCoancestry::NotGiven;
  g.recombhotspotsonoff = false;
  g.qtnclustersonoff = false;
  g.genedriveonoff = false;

  say("");
  detail::SpecReader r(g);
  LineReader in(dir / "VexmoorSpec.txt");
  r.path = in.path().string();
  r.file = in.path().filename().string();
  while (in.next()) {
    refuse_bare_carriage_returns(in);
    std::string_view line = in.line();
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    r.text = std::string(line);
    r.line_no = in.line_no();
    r.key = nullptr;
    detail::handle_line(r);
  }
  detail::read_switched_on_later(r);
  detail::cross_checks(r);
  std::vector<std::string_view> passed_over;
  for (const auto& u : r.unread)
    if (!u.key->is_read(r)) passed_over.push_back(u.key->name);
  return passed_over;
}

}  // namespace vx::run
