#include "vexmoor/run/readinparameters.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/run/specreader.hpp"

namespace vx::run {

SplitLine parseline(std::string_view line) {
  SplitLine s;
  std::string* out = &s.first;
  for (const char c : line) {
    if (c == ' ' || c == '\t') continue;
    if (c == ',') {
      s.second.emplace_back();
      out = &s.second.back();
      continue;
    }
    *out += c;
  }
  return s;
}

namespace detail {

using core::word_is;

struct KeyDef {
  std::string_view key;      // as compared, lower case
  std::string_view message;  // printed when the key fails
  std::int64_t code;         // 10 x box + item
  void (*handle)(SpecReader&);
};

Item free_item(std::string_view f) {
  Item it;
  // Repeat form r*v (r*: r empty items).
  const auto star = f.find('*');
  if (star != std::string_view::npos && star > 0 &&
      std::all_of(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(star),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    const auto r = parse_i64(f.substr(0, star));
    if (!r || *r < 1) return Item{Item::Error, {}, 1, false};
    it.repeat = *r;
    f.remove_prefix(star + 1);
  }
  if (!f.empty() && (f.front() == '\'' || f.front() == '"')) {
    const char q = f.front();
    std::size_t i = 1;
    for (;; ++i) {
      if (i >= f.size()) return Item{Item::Error, {}, 1, false};
      if (f[i] == q) {
        if (i + 1 < f.size() && f[i + 1] == q) {
          it.text += q;
          ++i;
          continue;
        }
        break;
      }
      it.text += f[i];
    }
    const std::string_view rest = f.substr(i + 1);
    if (!rest.empty() && rest.front() != '/') return Item{Item::Error, {}, 1, false};
    it.kind = Item::Value;
    it.quoted = true;
    return it;
  }
  // A slash ends the record: what follows it is not read.
  f = f.substr(0, f.find('/'));
  if (f.empty()) {
    it.kind = Item::Null;
    return it;
  }
  it.kind = Item::Value;
  it.text = std::string(f);
  return it;
}

void SpecReader::fail() const { stop_code(key->code, {key->message}); }

void SpecReader::need_value() const {
  if (!has_value()) fail();
}

void SpecReader::need_values(std::size_t n) const {
  if (nvalues() != n) fail();
}

std::int64_t SpecReader::int_at(std::size_t k) const {
  if (k > nvalues()) fail();
  const Item it = free_item(field(k));
  if (it.kind != Item::Value || it.quoted) fail();
  const auto v = parse_i64(it.text);
  if (!v) fail();
  return *v;
}

std::int64_t SpecReader::count_at(std::size_t k) const {
  const std::int64_t v = int_at(k);
  if (v < 0) fail();
  return v;
}

double SpecReader::real_at(std::size_t k) const {
  if (k > nvalues()) fail();
  const Item it = free_item(field(k));
  if (it.kind != Item::Value || it.quoted) fail();
  const auto v = parse_f64(it.text);
  if (!v) fail();
  return *v;
}

std::optional<std::string> SpecReader::text_at(std::size_t k) const {
  if (k > nvalues()) fail();
  const Item it = free_item(field(k));
  if (it.kind == Item::Error) fail();
  if (it.kind == Item::Null) return std::nullopt;
  return it.text;
}

std::string SpecReader::word_at(std::size_t k) const {
  if (k > nvalues()) return {};
  return core::parsestringwindows(field(k));
}

namespace {

// A free-form text value stored in a setting; an empty field leaves the setting as it was.
void store_text(SpecReader& r, core::Text& setting) {
  r.need_value();
  if (auto t = r.text_at(1)) setting.set(std::move(*t));
}

// Switches tested for "on": any other word is off.
bool switch_on(const SpecReader& r) {
  r.need_value();
  return r.word_at(1) == "on";
}
// Switches tested for "off": any other word is on.
bool switch_not_off(const SpecReader& r) {
  r.need_value();
  return r.word_at(1) != "off";
}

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

void read_list(SpecReader& r, const ListKey& k) {
  r.need_value();
  if (!r.gentables) {
    // Without burn-in generations the run is refused once the file is read; before both
    // generation counts the list has nowhere to go.
    if (r.g.ngen == 0 && r.g.ngensel != -1) return;
    r.fail();
  }
  const std::string w = r.word_at(1);
  if (w == "constant") {
    const std::int64_t v = r.count_at(2);
    for (std::int64_t g = 1; g <= k.array.hi(); ++g) k.array(g) = v;
    return;
  }
  if (!w.empty() || k.empty_is_list) {
    if (!k.note.empty()) {
      std::string line = "  NOTE: ";
      fmt::put_i(line, k.n, 6);
      line += k.note;
      say_exact(line);
    }
    for (std::int64_t g = 1; g <= k.n; ++g) k.array(g) = r.count_at(static_cast<std::size_t>(g) + 1);
    return;
  }
  if (k.warn_empty) say(std::string("WARNING - ") + std::string(k.name) + " is empty");
}

std::int64_t nparentgens(const SpecReader& r) { return r.g.ngen + r.g.ngensel - 1; }

// Generation-size keys that change after their tables exist would leave tables and counts at
// different sizes.
void set_size(SpecReader& r, std::int64_t& setting, std::int64_t value, bool tables_made) {
  if (tables_made && value != setting) r.fail();
  setting = value;
}

// A setting given as "Internal" (its value comes from the population-history case) or as any
// other word followed by the value.
template <class T, class Read>
void internal_or_value(SpecReader& r, bool& flag, T& value, Read read) {
  r.need_value();
  if (r.word_at(1) == "internal") {
    flag = true;
    value = T{};
    return;
  }
  flag = false;
  value = read(r);
}

void read_matrix_row(SpecReader& r, Array2<double>& m, std::int64_t& counter, std::int64_t code,
                     std::string_view message) {
  const std::int64_t i = counter;
  // The row is read from its own line: numbers separated by blanks, tabs or commas.
  Fields f(r.text, r.path, r.line_no);
  std::string v;
  for (std::int64_t j = 1; j <= i; ++j) {
    if (f.next(v) != Fields::Item::Value) stop_code(code, {message});
    const auto x = parse_f64(v);
    if (!x) stop_code(code, {message});
    m(i, j) = *x;
  }
  for (std::int64_t j = 1; j <= i; ++j) m(j, i) = m(i, j);
  ++counter;
}

const std::array kKeys = {
    // Box 1: generations and pedigree.
    KeyDef{"pedigreestatus", "Pedigreestatus not set properly in spec file", 11,
           [](SpecReader& r) {
             r.need_value();
             r.g.pedigreestatus.set(r.field(1));
             if (!word_is(r.g.pedigreestatus, "internal")) r.g.pedigreefile.set(r.field(1));
           }},
    KeyDef{"numbergenerationsburnin", "NumberGenerationsBurnIn not set properly in spec file", 12,
           [](SpecReader& r) { set_size(r, r.g.ngen, r.count_at(1), r.gentables); }},
    KeyDef{"numbergenerationsselection", "NumberGenerationsSelection not set properly in spec file", 13,
           [](SpecReader& r) { set_size(r, r.g.ngensel, r.count_at(1), r.gentables); }},
    KeyDef{"numberofindividualsineachgeneration", "NumberOfIndividualsInEachGeneration not set properly", 14,
           [](SpecReader& r) {
             auto& g = r.g;
             read_list(r, {g.nindivinthisgen, g.ngen + g.ngensel, {}, false, false, {}});
             if (!r.gentables) return;
             r.individualsgiven = true;
             const std::int64_t n = g.ngen + g.ngensel;
             g.nindivp = 0;
             for (std::int64_t k = 1; k <= n; ++k) {
               g.cumindivnbtogen(k) = g.cumindivnbtogen(k - 1) + g.nindivinthisgen(k);
               g.nindivp += g.nindivinthisgen(k);
             }
           }},
    // Box 2: animal breeding.
    KeyDef{"animalbreedingonoff", "AnimalBreedingOnOff not set properly", 21,
           [](SpecReader& r) {
             r.g.animbreedonoff = switch_on(r);
           }},
    KeyDef{"numberofsiresineachgeneration", "NumberOfSiresInEachGeneration not set properly", 22,
           [](SpecReader& r) {
             if (!r.g.animbreedonoff) return;
             read_list(r, {r.g.nsireinthisgen, nparentgens(r),
                           " values must be provided for NumberOfSiresInEachGeneration", false, true,
                           "NumberOfSiresInEachGeneration"});
           }},
    KeyDef{"numberofdamsineachgeneration", "NumberOfDamsInEachGeneration not set properly", 23,
           [](SpecReader& r) {
             if (!r.g.animbreedonoff) return;
             read_list(r, {r.g.ndaminthisgen, nparentgens(r),
                           " values must be provided for NumberOfDamsInEachGeneration", false, false, {}});
           }},
    // Box 3: plant breeding.
    KeyDef{"plantbreedingonoff", "PlantBreedingOnOff not set properly", 31,
           [](SpecReader& r) {
             r.g.plantbreedonoff = switch_on(r);
           }},
    KeyDef{"performmatingsconsideringthegenderyesno",
           "performmatingsconsideringthegenderyesno not set properly", 32,
           [](SpecReader& r) {
             if (r.g.animbreedonoff) return;
             r.need_value();
             r.g.gendermatters.set(r.field(1));
           }},
    KeyDef{"numberofmaleparentsineachgeneration", "NumberOfMaleParentsInEachGeneration not set properly", 33,
           [](SpecReader& r) {
             if (!r.g.plantbreedonoff) return;
             read_list(r, {r.g.nsireinthisgen, nparentgens(r),
                           " values must be provided for NumberOfMaleParentsInEachGeneration", false, false, {}});
           }},
    KeyDef{"numberoffemaleparentsineachgeneration", "NumberOfFemaleParentsInEachGeneration not set properly",
           34,
           [](SpecReader& r) {
             if (!r.g.plantbreedonoff) return;
             read_list(r, {r.g.ndaminthisgen, nparentgens(r),
                           " values must be provided for NumberOfFemaleParentsInEachGeneration", false, false,
                           {}});
           }},
    KeyDef{"numberofparentsregardlessthegenderineachgen",
           "NumberOfParentsRegardlessTheGenderInEachGen not set properly", 35,
           [](SpecReader& r) {
             if (!r.g.plantbreedonoff) return;
             read_list(r, {r.g.nrandparinthisgen, nparentgens(r),
                           " values must be provided for NumberOfParentsRegardlessTheGenderInEachGen", false,
                           false, {}});
           }},
    KeyDef{"performselfinginatleastonegenerationyesno",
           "PerformSelfingInAtLeastOneGenerationYesNo not set properly", 36,
           [](SpecReader& r) {
             if (!r.g.plantbreedonoff) return;
             r.need_value();
             r.text_at(1);
           }},
    KeyDef{"numberofselfedparentsineachgeneration", "NumberOfSelfedParentsInEachGeneration not set properly",
           37,
           [](SpecReader& r) {
             if (!r.g.plantbreedonoff) return;
             read_list(r, {r.g.nselfedparinthisgen, nparentgens(r),
                           " values must be provided for NumberOfSelfedParentsInEachGeneration", true, false,
                           {}});
           }},
    KeyDef{"numberofgenerationsincludingdoubledhaploids",
           "NumberOfGenerationsIncludingDoubledHaploids not set properly", 38,
           [](SpecReader& r) {
             if (!r.g.plantbreedonoff) return;
             set_size(r, r.g.ngendh, r.count_at(1), r.dhtables);
           }},
    KeyDef{"createdoubledhaploidsinthesegenerations",
           "error, CreateDoubledHaploidsInTheseGenerations has to be set before this", 39,
           [](SpecReader& r) {
             if (!r.g.plantbreedonoff || r.g.ngendh < 1) return;
             if (!r.dhtables || r.nvalues() < static_cast<std::size_t>(r.g.ngendh)) r.fail();
             auto& dh = r.g.createdhinthisgen;
             for (std::int64_t j = 1; j <= r.g.ngendh; ++j) {
               const std::int64_t gen = r.int_at(static_cast<std::size_t>(j));
               if (gen < dh.lo() || gen > dh.hi()) r.fail();
               dh(gen) = 1;
             }
           }},
    // Box 4: generation window, selection flexibility and merging.
    KeyDef{"generationflexibilityonoff", "GenerationFlexibilityOnOff not set properly", 41,
           [](SpecReader& r) { r.g.genflexibilityonoff = switch_not_off(r); }},
    KeyDef{"startstopgeneration", "StartStopGeneration not set properly", 42,
           [](SpecReader& r) { r.startstopgeneration = r.split.second; }},
    KeyDef{"selectionflexibilityonoff", "SelectionFlexibilityOnOff not set properly", 43,
           [](SpecReader& r) {
             r.g.selflexibilityonoff = switch_not_off(r);
             if (!r.g.selflexibilityonoff) {
               r.g.importstage = 2;
               r.g.importextpedforthisgen = 0;
             }
           }},
    KeyDef{"importanexternalpedigreeforthisgeneration",
           "ImportAnExternalPedigreeForThisGeneration not set properly", 44,
           [](SpecReader& r) {
             r.need_value();
             r.g.importextpedforthisgen = r.g.selflexibilityonoff ? r.int_at(1) : 0;
           }},
    KeyDef{"importstageput1tocomputebv2tocontinue", "ImportStagePut1ToComputeBV2ToContinue not set properly", 45,
           [](SpecReader& r) {
             r.need_value();
             r.g.importstage = r.g.selflexibilityonoff ? r.int_at(1) : 2;
           }},
    KeyDef{"mergetypes", "MergeTypes not set properly", 46,
           [](SpecReader& r) {
             r.need_value();
             // An empty value is the empty word, which asks for no merge.
             r.g.mergetypes.set(r.text_at(1).value_or(std::string()));
           }},
    KeyDef{"numberofmergeruns", "NumberOfMergeRuns not set properly", 47,
           [](SpecReader& r) { r.g.numberofmergeruns = r.count_at(1); }},
    KeyDef{"mergefiles", "MergeFiles not set properly", 48,
           [](SpecReader& r) {
             if (r.g.numberofmergeruns <= 0) return;
             r.need_value();
             r.g.mergefiles.set(r.field(1));
           }},
    // Box 5: genome and founders.
    KeyDef{"numberofchromosomes", "NumberOfChromosomes not set properly", 51,
           [](SpecReader& r) {
             r.g.nchrom = r.int_at(1);
             if (r.g.nchrom < 1) r.fail();
           }},
    KeyDef{"chromosomelengthmorgansmacs", "ChromosomeLengthMorgansMaCS not set properly", 52,
           [](SpecReader& r) {
             internal_or_value(r, r.g.internalmorgansmacs, r.g.morgansmacs,
                               [](SpecReader& s) { return s.real_at(2); });
           }},
    KeyDef{"chromosomelengthmorgansvexmoor", "ChromosomeLengthMorgansVexmoor not set properly", 53,
           [](SpecReader& r) {
             internal_or_value(r, r.g.internalmorgansvexmoor, r.g.morgans,
                               [](SpecReader& s) { return s.real_at(2); });
           }},
    KeyDef{"numberofhaplotypes", "numberofhaplotypes not set properly", 54,
           [](SpecReader& r) { r.g.nhaps = r.count_at(1); }},
    KeyDef{"populationhistorymacs", "PopulationHistoryMaCS not set properly", 55,
           [](SpecReader& r) {
             r.need_value();
             r.g.pophistorymacs.set(r.field(1));
             say("Modelling population history using " + r.field(1));
           }},
    KeyDef{"recombinationhotspotsonoff", "recombinationhotspotsonoff not set properly", 56,
           [](SpecReader& r) { r.g.recombhotspotsonoff = switch_not_off(r); }},
    KeyDef{"chromosomelengthbasesmacs", "ChromosomeLengthBasesMaCS not set properly", 57,
           [](SpecReader& r) {
             internal_or_value(r, r.g.internalchrlenbasesmacs, r.g.chrlengthbasesmacs,
                               [](SpecReader& s) { return s.count_at(2); });
           }},
    KeyDef{"mutationratemacs", "MutationRateMaCS not set properly", 58,
           [](SpecReader& r) {
             internal_or_value(r, r.g.internalmutationratemacs, r.g.mutationratemacs,
                               [](SpecReader& s) { return s.real_at(2); });
           }},
    KeyDef{"effectivepopulationsizebasemacs", "EffectivePopulationSizeBaseMaCs not set properly", 59,
           [](SpecReader& r) {
             internal_or_value(r, r.g.internaleffecpopsize, r.g.effecpopsize,
                               [](SpecReader& s) { return s.count_at(2); });
           }},
    // Box 6: SNP chips.
    KeyDef{"usesnpchiponoff", "usesnpchiponoff not set properly", 61,
           [](SpecReader& r) {
             r.g.usesnpchiponoff = switch_not_off(r);
             if (r.g.usesnpchiponoff) return;
             say_exact(" NOTE: A single chip with one locus will still be created");
             r.g.nchip = 1;
             if (r.chiptable) r.g.nsnpperchipperchrom.assign(1, 1);
             r.g.minsnpfreq = 0.0;
             r.g.maxsnpfreq = 1.0;
             r.g.chipsarenested.set("yes");
             r.g.tmpchip = 1;
             r.b6 = true;
           }},
    KeyDef{"numberofsnpchips", "NumberOfSnpChips not set properly", 62,
           [](SpecReader& r) {
             r.need_value();
             if (r.b6) return;
             const std::int64_t n = r.int_at(1);
             if (n < 1) r.fail();
             set_size(r, r.g.nchip, n, r.chiptable);
           }},
    KeyDef{"nsnpperchipperchromosme", "nSnpPerChipPerChromosme not set properly", 63,
           [](SpecReader& r) {
             r.need_value();
             if (!r.chiptable) r.fail();
             auto& a = r.g.nsnpperchipperchrom;
             if (r.b6) {
               for (auto& v : a) v = 1;
               return;
             }
             if (r.nvalues() >= static_cast<std::size_t>(r.g.nchip)) {
               // One value per chip.
               for (std::int64_t c = 1; c <= r.g.nchip; ++c) a(c) = r.count_at(static_cast<std::size_t>(c));
               return;
             }
             // One number for chip 1, or r*v for chips 1..r.
             const Item it = free_item(r.field(1));
             if (it.kind != Item::Value || it.quoted) r.fail();
             const auto v = parse_i64(it.text);
             if (!v || *v < 0) r.fail();
             for (std::int64_t c = 1; c <= std::min(it.repeat, r.g.nchip); ++c) a(c) = *v;
           }},
    KeyDef{"minmaxallelefreqforsnp", "minmaxallelefreqforsnp not set properly", 64,
           [](SpecReader& r) {
             r.need_values(2);
             if (r.b6) return;
             r.g.minsnpfreq = r.real_at(1);
             r.g.maxsnpfreq = r.real_at(2);
           }},
    KeyDef{"snpchipincludesqtnyesnorandom", "snpchipincludesqtnyesnorandom not set properly", 65,
           [](SpecReader& r) {
             r.need_value();
             const std::string w = r.word_at(1);
             if (w == "yes") r.g.snpchipinclqtn = 1;
             if (w == "no") r.g.snpchipinclqtn = 2;
             if (w == "random") r.g.snpchipinclqtn = 3;
           }},
    KeyDef{"snpchipsarenestedyesno", "snpchipsarenestedyesno not set properly", 66,
           [](SpecReader& r) {
             r.need_value();
             if (r.b6) return;
             store_text(r, r.g.chipsarenested);
           }},
    KeyDef{"idofchipusedforselection", "idofchipusedforselection not set properly", 67,
           [](SpecReader& r) {
             r.need_value();
             if (r.b6) return;
             r.g.tmpchip = r.int_at(1);
           }},
    // Box 7: QTN.
    KeyDef{"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomenormaldist not set properly", 71,
           [](SpecReader& r) { r.nqtnperchrom = r.count_at(1); }},
    KeyDef{"numberofqtnperchromosomegammadist", "numberofqtnperchromosomegammadist not set properly", 72,
           [](SpecReader& r) { r.nqtnperchromgamma = r.count_at(1); }},
    KeyDef{"numberofmutationsperchr", "numberofmutationsperchr not set properly", 73,
           [](SpecReader& r) { r.g.ndenovomutperchr = r.count_at(1); }},
    KeyDef{"mutationalvarianceproportion", "mutationalvarianceproportion not set properly", 74,
           [](SpecReader& r) { r.g.varamutprop = r.real_at(1); }},
    KeyDef{"minmaxallelefreqformodel2and4", "minmaxallelefreqformodel2and4 not set properly", 75,
           [](SpecReader& r) {
             r.need_values(2);
             r.g.minqtnfreq = r.real_at(1);
             r.g.maxqtnfreq = r.real_at(2);
           }},
    KeyDef{"shapeandscaleofgammadistformodel3and4", "shapeandscaleofgammadistformodel3and4 not set properly", 76,
           [](SpecReader& r) {
             r.need_values(2);
             r.g.shapeparam = r.real_at(1);
             r.g.scaleparam = r.real_at(2);
           }},
    KeyDef{"includedominanceeffectsonoff", "includedominanceeffectsonoff not set properly", 77,
           [](SpecReader& r) { r.g.dominonoff = switch_on(r); }},
    KeyDef{"dominancedegreemeanandvariance", "DominanceDegreeMeanAndVariance not set properly", 78,
           [](SpecReader& r) {
             r.need_values(2);
             r.g.domdegmean = r.real_at(1);
             r.g.domdegvar = r.real_at(2);
             // A variance below zero has no normal distribution to draw degrees from.
             if (!(r.g.domdegvar >= 0.0)) r.fail();
           }},
    KeyDef{"qtnclustersonoff", "QtnClustersOnOff not set properly", 79,
           [](SpecReader& r) { r.g.qtnclustersonoff = switch_not_off(r); }},
    // Box 8: recombination trait.
    KeyDef{"recombinationonoff", "RecombinationOnOff not set properly", 81,
           [](SpecReader& r) {
             r.g.recombselonoff = switch_on(r);
             if (r.g.recombselonoff) say_exact(" BOX 8 - RECOMBINATION");
           }},
    KeyDef{"heritabilityofrecombination", "HeritabilityOfRecombination not set properly", 82,
           [](SpecReader& r) { r.g.heritrecomb = r.real_at(1); }},
    KeyDef{"numberofqtnperchromforrecombination", "NumberOfQtnPerChromForRecombination not set properly", 83,
           [](SpecReader& r) { r.g.nqtnrecombperchrom = r.count_at(1); }},
    KeyDef{"initialrecombinationindexweight", "InitialRecombinationIndexWeight not set properly", 84,
           [](SpecReader& r) { r.g.recombindexwt = r.real_at(1); }},
    KeyDef{"numbergenerationsselectiononrecombination",
           "NumberGenerationsSelectionOnRecombination not set properly", 85,
           [](SpecReader& r) { r.g.ngenselectonrec = r.count_at(1); }},
    KeyDef{"latergenrecombinationindexweight", "LaterGenRecombinationIndexWeight not set properly", 86,
           [](SpecReader& r) { r.g.recombindexwtlatergen = r.real_at(1); }},
    KeyDef{"distributionofqtnforrecombination", "DistributionOfQtnForRecombination not set properly", 87,
           [](SpecReader& r) { store_text(r, r.g.recombdistrib); }},
    KeyDef{"shapeandscaleofgammadist", "ShapeAndScaleOfGammaDist not set properly", 88,
           [](SpecReader& r) { r.shapeandscaleofgammadist = r.split.second; }},
    // Box 9: gene editing and gene drive.
    KeyDef{"geneeditingonoff", "GeneEditingOnOff not set properly", 91,
           [](SpecReader& r) {
             r.g.geneditonoff = switch_on(r);
             if (r.g.geneditonoff) return;
             r.g.nindedited = 0;
             r.g.ngeneditsperind = 0;
             r.g.performgeonuserqtnselection.set("no");
             r.editskip = true;
           }},
    KeyDef{"edittoporbottom", "EditTopOrBottom not set properly", 92,
           [](SpecReader& r) { store_text(r, r.g.edittopbot); }},
    KeyDef{"numberofeditedindividuals", "NumberOfEditedIndividuals not set properly", 93,
           [](SpecReader& r) {
             r.need_value();
             if (!r.editskip) r.g.nindedited = r.count_at(1);
           }},
    KeyDef{"numberofgeneeditsperindividual", "NumberOfGeneEditsPerIndividual not set properly", 94,
           [](SpecReader& r) {
             r.need_value();
             if (!r.editskip) r.g.ngeneditsperind = r.count_at(1);
           }},
    KeyDef{"performgeonuserqtnselectionyesno", "PerformGEOnUserQtnSelectionYesNo not set properly", 95,
           [](SpecReader& r) {
             r.need_value();
             if (!r.editskip) store_text(r, r.g.performgeonuserqtnselection);
           }},
    KeyDef{"genedriveonoff", "GeneDriveOnOff not set properly", 96,
           [](SpecReader& r) { r.g.genedriveonoff = switch_on(r); }},
    // Box 10: selection.
    KeyDef{"selectionbasedonrestrictedorunrestrictedqtn",
           "SelectionBasedOnRestrictedOrUnrestrictedQtn not set properly", 101,
           [](SpecReader& r) { store_text(r, r.selectionbasedonqtn); }},
    KeyDef{"distributionofqtnofselectiontraits", "DistributionOfQtnOfSelectionTraits not set properly", 102,
           [](SpecReader& r) { store_text(r, r.qtneffectdistribution); }},
    KeyDef{"selectionmethod", "SelectionMethod not set properly", 103,
           [](SpecReader& r) { store_text(r, r.selmeth); }},
    KeyDef{"addqtntothesnpchipyesno", "AddQtnToTheSnpChipYesNo not set properly", 104,
           [](SpecReader& r) { store_text(r, r.tmpaddqtntosnpchip); }},
    KeyDef{"useexternalsnpsolutionsyesno", "UseExternalSnpSolutionsYesNo not set properly", 105,
           [](SpecReader& r) { store_text(r, r.g.useexternsnpsol); }},
    KeyDef{"selectionphenotypingstrategy", "SelectionPhenotypingStrategy not set properly", 106,
           [](SpecReader& r) { store_text(r, r.tmpselphenstrat); }},
    KeyDef{"firstandlasttraininggenforrandomphenotypesstrat",
           "FirstAndLastTrainingGenForRandomPhenotypesStrat not set properly", 107,
           [](SpecReader& r) {
             r.need_values(2);
             r.g.firsttraingenrp = r.int_at(1);
             r.g.lasttraingenrp = r.int_at(2);
           }},
    KeyDef{"trainingsetsizeforrandomphenotypesstrat",
           "TrainingSetSizeForRandomPhenotypesStrat not set properly", 108,
           [](SpecReader& r) { r.g.ntrainindiv = r.count_at(1); }},
    KeyDef{"fixthetrainingdataacrossgenerationsonoff",
           "FixTheTrainingDataAcrossGenerationsOnOff not set properly", 109,
           [](SpecReader& r) { store_text(r, r.tmpfixtraindataonoff); }},
    KeyDef{"usetrainingdatafromgeneration", "UseTrainingDataFromGeneration not set properly", 1010,
           [](SpecReader& r) { r.fixedtraingen = r.int_at(1); }},
    KeyDef{"computeaveragecoancestryyesno", "ComputeAverageCoancestryYesNo not set properly", 1011,
           [](SpecReader& r) { store_text(r, r.tmpcomputeavercoancestry); }},
    KeyDef{"generationsofpedigreepriortotraining", "GenerationsOfPedigreePriorToTraining not set properly", 1012,
           [](SpecReader& r) { r.g.ngenpedpriortrain = r.count_at(1); }},
    // Box 11: optimal-contribution selection.
    KeyDef{"optimalcontributionselectiononoff", "OptimalContributionSelectionOnOff not set properly", 111,
           [](SpecReader& r) {
             r.g.optcontribselonoff = switch_on(r);
             if (!r.g.optcontribselonoff) return;
             say_exact(" BOX 11 - OPTIMAL CONTRIBUTION SELECTION");
             if (r.g.geneditonoff)
               stop_code(100029, {"ERROR: Optimal contribution selection is not compatible with gene editing"});
           }},
    KeyDef{"sizeofxvectpopulationandmaxnbofgenerations",
           "SizeOfXvectPopulationAndMaxNbOfGenerations not set properly", 112,
           [](SpecReader& r) {
             r.need_values(2);
             r.g.sizeofxvecpopoc = r.count_at(1);
             r.g.maxnbofgenoc = r.count_at(2);
           }},
    KeyDef{"percentagedifferenceinbreeding", "PercentageDifferenceInbreeding not set properly", 113,
           [](SpecReader& r) { r.g.percentdeltaf = r.real_at(1); }},
    // Box 12: traits.
    KeyDef{"numberoftraits", "NumberOfTraits not set properly", 121,
           [](SpecReader& r) {
             const std::int64_t n = r.int_at(1);
             if (n < 1) r.fail();
             set_size(r, r.g.ntraits, n, r.traittables);
           }},
    KeyDef{"indexweights", "IndexWeights not set properly", 122,
           [](SpecReader& r) {
             if (!r.traittables || r.nvalues() != static_cast<std::size_t>(r.g.ntraits)) r.fail();
             for (std::int64_t t = 1; t <= r.g.ntraits; ++t) r.g.indexwt(t) = r.real_at(static_cast<std::size_t>(t));
             r.indexweightsgiven = true;
           }},
    KeyDef{"traitheritability", "TraitHeritability not set properly", 123,
           [](SpecReader& r) {
             if (!r.traittables || r.nvalues() != static_cast<std::size_t>(r.g.ntraits)) r.fail();
             for (std::int64_t t = 1; t <= r.g.ntraits; ++t) {
               const double h = r.real_at(static_cast<std::size_t>(t));
               // The residual variance is the genetic variance times (1 - h2) / h2.
               if (!(h > 0.0 && h < 1.0)) r.fail();
               r.g.herit(t) = h;
             }
           }},
    KeyDef{"traitgeneticvariance", "TraitGeneticVariance not set properly", 124,
           [](SpecReader& r) {
             if (!r.traittables || r.nvalues() != static_cast<std::size_t>(r.g.ntraits)) r.fail();
             for (std::int64_t t = 1; t <= r.g.ntraits; ++t) r.g.varaspec(t) = r.real_at(static_cast<std::size_t>(t));
           }},
    // Box 13: correlation matrices; the rows follow on lines of their own.
    KeyDef{"geneticcorrelationmatrix", "error, Genetic Correlation Matrix has not been set correctly", 131,
           [](SpecReader& r) { r.incora = 1; }},
    KeyDef{"residualcorrelationmatrix", "error, Residual Correlation Matrix has not been set correctly", 132,
           [](SpecReader& r) { r.incore = 1; }},
    // Box 14: output.
    KeyDef{"keepchromosomesfolderyesno", "KeepChromosomesFolderYesNo not set properly", 141,
           [](SpecReader& r) {
             r.need_value();
             const auto t = r.text_at(1);
             if (!t) r.fail();
             r.g.keepchromdata.set(*t);
           }},
    KeyDef{"writefullsequenceoutonoff", "WriteFullSequenceOutOnOff not set properly", 142,
           [](SpecReader& r) {
             r.need_value();
             const std::string w = r.word_at(1);
             if (w == "off") r.g.fullseqoutonoff = false;
             if (w == "on") r.g.fullseqoutonoff = true;
           }},
    KeyDef{"zipsequenceoutputfilesyesno", "ZipSequenceOutputFilesYesNo not set properly", 143,
           [](SpecReader& r) { store_text(r, r.g.zipseqoutputfiles); }},
    // Box 15: genome compression.
    KeyDef{"genomecompressiononoff", "GenomeCompressionOnOff not set properly", 151,
           [](SpecReader& r) { r.g.genomecompressiononoff = switch_not_off(r); }},
    KeyDef{"genomecompression", "GenomeCompression not set properly", 152,
           [](SpecReader& r) { r.g.genomecompression = r.real_at(1); }},
};

const KeyDef* find_key(std::string_view word) {
  for (const KeyDef& k : kKeys)
    if (k.key == word) return &k;
  return nullptr;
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
  if (!r.dhtables && g.ngendh > 0) {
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
  r.split = parseline(r.text);
  make_tables(r);
  const std::string& first = r.split.first;
  // Empty lines and lines of blanks and tabs only carry nothing.
  if (first.empty() && r.split.second.empty()) return;
  if (!first.empty() && first.front() == '#') return;
  const std::string word = core::parsestringwindows(first);
  if (word.size() >= 3 && word.compare(0, 3, "box") == 0) {
    ++r.box;
    const std::string expected = std::to_string(r.box);
    std::string got = first.size() > 3 ? first.substr(3, r.box <= 9 ? 1 : 2) : std::string();
    while (!got.empty() && got.back() == ' ') got.pop_back();
    if (got != expected)
      say("ERROR - Order of boxes is wrong! Expecting box: " + expected + " and got box: " + got);
    return;
  }
  if (const KeyDef* k = find_key(word)) {
    r.key = k;
    k->handle(r);
    return;
  }
  if (r.incora >= 1 && r.incora <= r.g.ntraits) {
    read_matrix_row(r, r.g.coraspec, r.incora, 131, find_key("geneticcorrelationmatrix")->message);
    return;
  }
  if (r.incore >= 1 && r.incore <= r.g.ntraits) {
    read_matrix_row(r, r.g.core, r.incore, 132, find_key("residualcorrelationmatrix")->message);
    return;
  }
  stop_code(100000, {"Line was unexpected: " + first});
}

}  // namespace

void fail_key(std::string_view key) {
  const KeyDef* k = find_key(key);
  stop_code(k->code, {k->message});
}

void as_key(SpecReader& r, std::string_view key, const std::vector<std::string>& values) {
  r.key = find_key(key);
  r.split.first.clear();
  r.split.second = values;
}

}  // namespace detail

void readinparameters(core::Global& global, const std::filesystem::path& dir) {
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
  g.snpchipinclqtn = 0;
  g.selmethindicator = 0;
  g.selontbvyes1no0 = 2;
  g.qtnmodel = 0;
  g.nqtnmodels = 4;
  g.numberofmergeruns = 0;
  g.animbreedonoff = false;
  g.plantbreedonoff = false;
  g.computeavercoancestryyes1no0 = -1;
  g.recombhotspotsonoff = false;
  g.qtnclustersonoff = false;
  g.genedriveonoff = false;

  say("");
  detail::SpecReader r(g);
  LineReader in(dir / "VexmoorSpec.txt");
  r.path = in.path().string();
  while (in.next()) {
    std::string_view line = in.line();
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    r.text = std::string(line);
    r.line_no = in.line_no();
    r.key = nullptr;
    detail::handle_line(r);
  }
  detail::crosschecks(r);
}

}  // namespace vx::run
