// What the specification reader does once the whole file has been read: it completes the keys
// whose meaning depends on other keys, tests the settings against each other in one fixed order,
// derives the coded settings that later phases read instead of the file's words, and makes the
// tables that later phases fill.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/histories.hpp"
#include "vexmoor/core/numerics.hpp"
#include "vexmoor/core/parentcounts.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/output/rows.hpp"
#include "vexmoor/run/inputstops.hpp"
#include "vexmoor/run/specreader.hpp"

namespace vx::run::detail {

using core::SelectionMethod;
using core::SelectionValues;
using core::ChipIncludesQtn;
using core::QtnOnSelectionChip;
using core::AverageCoancestry;

namespace {

using core::word_is;

// Products of counts at their ceilings that size tables stay within 64-bit integers, so the
// products below can be formed before they are compared with their ceilings.
static_assert(ceiling::kIndividuals <= INT64_MAX / ceiling::kChromosomes / ceiling::kLociPerChromosome / 2);
static_assert(ceiling::kIndividuals <= INT64_MAX / ceiling::kLociPerChromosome);

// The keys whose lines can only be read once the whole file is known, and the counts that must
// have been given.
void complete_keys(SpecReader& r) {
  auto& g = r.g;
  check_missing_keys(r);

  if (g.ngensel == -1) fail_key(r, "numbergenerationsselection");
  const std::int64_t nall = g.ngen + g.ngensel;
  if (g.ngen > 0) {
    if (!r.individualsgiven) fail_key(r, "numberofindividualsineachgeneration");
    // A generation without individuals can neither be evaluated nor parent the next one.
    for (std::int64_t k = 1; k <= nall; ++k)
      if (g.nindivinthisgen(k) < 1)
        fail_key(r, "numberofindividualsineachgeneration", "generation " + num(k) + " has no individuals");
  }

  // Generation window: the whole run, or the window given by StartStopGeneration, which must lie
  // inside the run.
  if (!g.genflexibilityonoff) {
    g.specstartgen = 1;
    g.specendgen = nall;
    // A window given while the switch is off would otherwise be passed over without a word.
    if (r.lines.contains("startstopgeneration"))
      say_exact("  NOTE: StartStopGeneration is not used: GenerationFlexibilityOnOff is Off, so the run simulates "
                "generations 1 to " + num(nall));
  } else if (g.ngen > 0) {
    if (!r.startstopgeneration) fail_key(r, "startstopgeneration");
    as_key(r, "startstopgeneration", *r.startstopgeneration);
    r.need_values(2);
    g.specstartgen = r.int_at(1);
    g.specendgen = r.int_at(2);
    if (g.specstartgen < 1 || g.specstartgen > g.specendgen || g.specendgen > nall)
      r.fail("generations " + num(g.specstartgen) + " to " + num(g.specendgen) + " are not a window of the run's " +
             num(nall) + " generations");
  }

  // "Internal" settings of the population history, from its built-in history: settled here once,
  // for the founder simulation and every reader of the map length alike.
  if (const core::BuiltinHistory* history = core::builtin_history(g.pophistorymacs.view())) {
    const core::HistorySettings h = settle_history_settings(*history, history_settings(g));
    g.morgans = h.morgans;
    g.morgansmacs = h.morgansmacs;
    g.mutationratemacs = h.mutationratemacs;
    g.chrlengthbasesmacs = h.chrlengthbasesmacs;
    g.effecpopsize = h.effecpopsize;
  } else if (g.internalmorgansvexmoor) {
    say("Please check specfile, ChromosomeLengthMorgansVexmoor not set properly");
  }

  if (g.nchrom < 1) fail_key(r, "numberofchromosomes");
  if (!r.nqtnperchrom) fail_key(r, "numberofqtnperchromosomenormaldist");
  if (!r.nqtnperchromgamma) fail_key(r, "numberofqtnperchromosomegammadist");

  if (!r.b6) {
    if (g.nchip < 1) fail_key(r, "numberofsnpchips");
    for (std::int64_t c = 1; c <= g.nchip; ++c)
      if (g.nsnpperchipperchrom(c) < 1) fail_key(r, "nsnpperchipperchromosme", "chip " + num(c) + " has no SNP");
  }

  // The gamma deviate needs a positive shape; checked here, before the founders are simulated.
  if (*r.nqtnperchromgamma > 0 && !(g.shapeparam > 0.0))
    fail_key(r, "shapeandscaleofgammadistformodel3and4",
             "the shape " + num(g.shapeparam) + " of the gamma distribution must be above 0");

  g.ntotqtnrecomb = g.nchrom * g.nqtnrecombperchrom;
  if (word_is(g.recombdistrib, "gamma")) {
    if (!r.shapeandscaleofgammadist) fail_key(r, "shapeandscaleofgammadist");
    as_key(r, "shapeandscaleofgammadist", *r.shapeandscaleofgammadist);
    r.need_values(2);
    g.shaperecomb = r.real_at(1);
    g.scalerecomb = r.real_at(2);
    if (g.recombselonoff && g.ntotqtnrecomb > 0 && !(g.shaperecomb > 0.0))
      r.fail("the shape " + num(g.shaperecomb) + " of the gamma distribution must be above 0");
  }
  // The residual variance of the recombination trait is its genetic variance times (1 - h2) / h2.
  if (g.recombselonoff && !(g.heritrecomb > 0.0 && g.heritrecomb < 1.0))
    fail_key(r, "heritabilityofrecombination", "the heritability " + num(g.heritrecomb) + " must lie between 0 and 1");

  // A drive rides on edited alleles: a fresh run without editing has none to carry it.
  if (g.genedriveonoff && !g.geneditonoff && g.specstartgen == 1 && !merge_requested(g))
    say_exact("  NOTE: GeneDriveOnOff is not used: GeneEditingOnOff is Off, so no allele is edited to carry a gene drive");

  if (g.geneditonoff) {
    // Editing no individual is a valid plan: every cycle writes its gain tables and an edit report
    // that holds only its header. A count of edits below 1 for individuals that are edited would
    // leave the plan without a slot for the first edit that is due.
    if (g.nindedited < 0)
      fail_key(r, "numberofeditedindividuals", "the number of individuals to edit " + num(g.nindedited) +
                                                   " must not be negative");
    if (g.nindedited > 0 && g.ngeneditsperind < 1)
      fail_key(r, "numberofgeneeditsperindividual", "gene editing is on, and makes no edit");
    // The three plans of the edits hold one cell per edit of every edited individual.
    if (g.nindedited * g.ngeneditsperind > ceiling::kTableCells)
      fail_key(r, "numberofgeneeditsperindividual",
               num(g.nindedited) + " individuals x " + num(g.ngeneditsperind) + " edits is above the ceiling of " +
                   num(ceiling::kTableCells) + " cells of a table");
  }

  // A genome kept at 0 percent has no site left.
  if (g.genomecompressiononoff && !(g.genomecompression > 0.0))
    fail_key(r, "genomecompression",
             "compression is on, and keeps " + num(g.genomecompression) + " percent of the sites");

  if (g.ntraits < 1) fail_key(r, "numberoftraits");
  if (!r.indexweightsgiven) fail_key(r, "indexweights");
  // One trait without the recombination trait forms no index: its criterion is ranked as it is,
  // so a weight of -1 would not turn selection downwards.
  if (g.ntraits == 1 && !g.recombselonoff && g.ngensel > 0 && !merge_requested(g))
    say_exact("  NOTE: IndexWeights is not used: NumberOfTraits is 1 and RecombinationOnOff is Off, so no index is "
              "formed and selection ranks the trait's own criterion, highest first, whatever the sign of its weight");
  for (std::int64_t t = 1; t <= g.ntraits; ++t)
    if (g.herit(t) == 0.0) fail_key(r, "traitheritability");
  // A matrix key is followed by one row per trait; its counter is the row that comes next.
  const auto rows_given = [&](std::int64_t counter) {
    return num(std::max<std::int64_t>(counter - 1, 0)) + " of its " + num(g.ntraits) + " rows follow it";
  };
  if (r.incora <= g.ntraits) fail_key(r, "geneticcorrelationmatrix", rows_given(r.incora));
  if (r.incore <= g.ntraits) fail_key(r, "residualcorrelationmatrix", rows_given(r.incore));

  // The import of a pedigree, asked for with selection flexibility on wherever its switch stands in
  // the file: the generation to import (0: none) and the stage.
  g.importextpedforthisgen = 0;
  g.importstage = 2;
  if (g.selflexibilityonoff) {
    if (r.importextped) {
      as_key(r, "importanexternalpedigreeforthisgeneration", *r.importextped);
      g.importextpedforthisgen = r.int_at(1);
    }
    if (r.importstage) {
      as_key(r, "importstageput1tocomputebv2tocontinue", *r.importstage);
      g.importstage = r.int_at(1);
    }
  }
  // The imported pedigree belongs to a selection generation (0: none).
  if (g.selflexibilityonoff && g.importextpedforthisgen != 0 &&
      (g.importextpedforthisgen <= g.ngen || g.importextpedforthisgen > nall))
    fail_key(r, "importanexternalpedigreeforthisgeneration",
             "generation " + num(g.importextpedforthisgen) + " is not one of the selection generations " +
                 num(g.ngen + 1) + " to " + num(nall));

  // Stage 2 continues the data set that stage 1 left, whose breeding values the user built the
  // pedigree from: a window from generation 1 would simulate that data set anew from another seed
  // and import a pedigree written for the old one.
  if (g.selflexibilityonoff && g.importextpedforthisgen != 0 && g.importstage == 2 && g.specstartgen == 1) {
    const std::string window =
        g.genflexibilityonoff ? "StartStopGeneration starts at generation 1 (" + key_where(r, "startstopgeneration") + ")"
                              : "GenerationFlexibilityOnOff is Off (" + key_where(r, "generationflexibilityonoff") + ")";
    fail_key(r, "importstageput1tocomputebv2tocontinue",
             "stage 2 continues the run of stage 1 from generation " + num(g.importextpedforthisgen) + ", but " +
                 window + ", so the run would simulate generations 1 to " + num(nall) +
                 " anew: give GenerationFlexibilityOnOff,On and StartStopGeneration," +
                 num(g.importextpedforthisgen) + "," + num(nall));
  }

  // The flags of the gene drive hold one cell per individual, QTN and haplotype.
  if (g.genedriveonoff && r.gentables) {
    const std::int64_t cells = g.cumindivnbtogen(nall) * g.nchrom * *r.nqtnperchrom * 2;
    if (cells > ceiling::kTableCells)
      fail_key(r, "genedriveonoff",
               num(g.cumindivnbtogen(nall)) + " individuals x " + num(g.nchrom * *r.nqtnperchrom) +
                   " QTN x 2 haplotypes is above the ceiling of " + num(ceiling::kTableCells) + " cells of a table");
  }
}

enum class Outcome { GoOn, Code, Plain };

// One row of the checks: it runs when its group holds; its test (which may first derive a value)
// says whether it applies; an applying row prints its lines and stops or goes on. A row that stops
// also names the lines that gave the keys it tests.
struct Row {
  bool (*runs)(const SpecReader&);
  bool (*test)(SpecReader&);
  std::vector<std::string_view> lines;
  std::vector<std::string_view> keys = {};  // in lower case
  Outcome outcome = Outcome::GoOn;
  std::int64_t code = 0;
  bool exact = false;  // lines printed exactly as given, without the leading blank
};

bool always(const SpecReader&) { return true; }
bool internal_pedigree(const SpecReader& r) { return word_is(r.g.pedigreestatus, "internal"); }
bool sel_flex(const SpecReader& r) { return r.g.selflexibilityonoff; }
bool one_chip(const SpecReader& r) { return r.g.nchip == 1; }
bool denovo(const SpecReader& r) { return r.g.ndenovomutperchr > 0; }
bool editing(const SpecReader& r) { return r.g.geneditonoff; }
bool selection(const SpecReader& r) { return r.g.ngensel > 0; }
bool on_ebv(const SpecReader& r) { return selection(r) && r.g.selectionvalues == SelectionValues::EstimatedValues; }
bool on_own_ebv(const SpecReader& r) { return on_ebv(r) && word_is(r.g.useexternsnpsol, "no"); }
bool on_own_ebv_recomb(const SpecReader& r) { return on_own_ebv(r) && r.g.recombselonoff; }
bool multitrait(const SpecReader& r) { return r.g.ntraits > 1; }

// Whether the run in the folder wrote the full sequence from generation 1: its genotype file's
// first row is that of individual 1 (a window written without the sequence leaves no file, and a
// window that started it later leaves its own first individual there).
bool sequence_from_first_generation() {
  const std::filesystem::path file = std::filesystem::path(core::files::simulateddata) / output::kSequenceGenotype;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  LineReader in(file);
  if (!in.next() || !in.next()) return false;
  const auto words = split_blanks(in.line());
  return !words.empty() && parse_i64(words[0]) == std::optional<std::int64_t>(1);
}

core::QtnOnSelectionChip addqtn_code(const SpecReader& r, core::QtnOnSelectionChip otherwise) {
  if (word_is(r.tmpaddqtntosnpchip, "yes")) return QtnOnSelectionChip::Appended;
  if (word_is(r.tmpaddqtntosnpchip, "no")) return QtnOnSelectionChip::NotAppended;
  return otherwise;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> kRows = {
      {always, [](SpecReader& r) { return r.g.ngen == 0 && r.g.ngensel == 0; },
       {"ERROR- NumberGenerationsBurnIn and NumberGenerationsSelection can't both be 0"},
       {"numbergenerationsburnin", "numbergenerationsselection"}, Outcome::Code, 100001},
      // An internal pedigree needs exactly one breeding programme switched on.
      {internal_pedigree, [](SpecReader& r) { return !r.g.animbreedonoff && !r.g.plantbreedonoff; },
       {"ERROR: When using an internal pedigree, either AnimalBreedingOnOff or", "PlantBreedingOnOff must be On."},
       {"pedigreestatus", "animalbreedingonoff", "plantbreedingonoff"}, Outcome::Code, 100002},
      {internal_pedigree, [](SpecReader& r) { return r.g.animbreedonoff && r.g.plantbreedonoff; },
       {"ERROR: AnimalBreedingOnOff or PlantBreedingOnOff must be Off"},
       {"pedigreestatus", "animalbreedingonoff", "plantbreedingonoff"}, Outcome::Code, 100003},
      {always,
       [](SpecReader& r) { return !word_is(r.g.recombdistrib, "normal") && !word_is(r.g.recombdistrib, "gamma"); },
       {"ERROR: The recombination distribution is incorrectly set", "Should be Normal or Gamma"},
       {"distributionofqtnforrecombination"}, Outcome::Code, 100004},
      {sel_flex, [](SpecReader& r) { return r.g.importstage != 1 && r.g.importstage != 2; },
       {"ERROR: ImportStage must be 1 (to stop Vexmoor after the",
        "computation of BV) or 2 (to import the external pedigree and continue)"},
       {"importstageput1tocomputebv2tocontinue"}, Outcome::Code, 100008},
      {always, [](SpecReader& r) { return r.g.chipincludesqtn == ChipIncludesQtn::Unset; },
       {"ERROR: SnpChipIncludesQtn is incorrectly set", "Should be Yes, No or Random"},
       {"snpchipincludesqtnyesnorandom"}, Outcome::Code, 100009},
      {one_chip,
       [](SpecReader& r) {
         r.g.chipsarenested.set("yes");
         return false;
       },
       {}},
      {always,
       [](SpecReader& r) {
         return word_is(r.g.chipsarenested, "no") && r.g.chipincludesqtn != ChipIncludesQtn::Random;
       },
       {"ERROR: SNP chips must be nested to allow controlling", "the inclusion of QTN in the SNP chip(s)",
        "SnpChipsAreNestedYesNo should be changed to Yes, or", "SnpChipIncludesQtnYesNoRandom changed to Random"},
       {"snpchipsarenestedyesno", "snpchipincludesqtnyesnorandom"}, Outcome::Code, 100010},
      {one_chip,
       [](SpecReader& r) {
         r.g.tmpchip = 1;
         return false;
       },
       {}},
      {always,
       [](SpecReader& r) {
         if (r.g.tmpchip < 1 || r.g.tmpchip > r.g.nchip)
           fail_key(r, "idofchipusedforselection",
                    "chip " + num(r.g.tmpchip) + " is not one of the chips 1 to " + num(r.g.nchip));
         return false;
       },
       {}},
      {always, [](SpecReader& r) { return *r.nqtnperchrom == 0 && *r.nqtnperchromgamma == 0; },
       {"ERROR: NbOfQtnPerChromNormalDist or NbOfQtnPerChromGammaDist", "must be greater than zero"},
       {"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomegammadist"}, Outcome::Code, 100011},
      {always,
       [](SpecReader& r) {
         r.g.nqtn = r.g.nchrom * *r.nqtnperchrom;
         r.g.nqtngamma = r.g.nchrom * *r.nqtnperchromgamma;
         return false;
       },
       {}},
      {always, [](SpecReader& r) { return r.g.nqtngamma > r.g.nqtn; },
       {"ERROR: Number of QTN for Gamma distribution must be less than or equal to that for the Normal "
        "distribution"},
       {"numberofqtnperchromosomenormaldist", "numberofqtnperchromosomegammadist"}, Outcome::Code, 100012},
      {always,
       [](SpecReader& r) {
         if (r.g.nqtngamma == 0) r.g.nqtnmodels = 2;
         return false;
       },
       {}},
      // The proportion is read by now (a run with mutations and without it has stopped, naming the
      // key): only a null one is worth a NOTE.
      {denovo, [](SpecReader&) { return true; }, {"Insert mutations in chromosomes"}},
      {denovo, [](SpecReader& r) { return r.g.varamutprop == 0.0; },
       {" NOTE: The proportion of mutational in base additive genetic variance is null"}},
      {denovo, [](SpecReader& r) { return r.g.varamutprop < 0.0 || r.g.varamutprop > 1.0; },
       {"ERROR: The proportion of mutational in base additive genetic variance has to be between 0.0 and 1.0"},
       {"mutationalvarianceproportion"}, Outcome::Plain},
      // Editing plans rank the individuals of the run's own pedigree.
      {editing, [](SpecReader& r) { return !word_is(r.g.pedigreestatus, "internal"); },
       {"ERROR: Gene editing is not allowed with external pedigrees"},
       {"geneeditingonoff", "pedigreestatus"}, Outcome::Code, 100005},
      {editing, [](SpecReader& r) { return r.g.genflexibilityonoff && r.g.specstartgen > 1; },
       {" NOTE: When performing gene editing,", " GeneEditingOnOff must be On from the first burnin generation, and",
        " the QTN model used for selection must be the same", " across all selection generations",
        " The QTN model is determined by SelectionBasedOnRestrictedOrUnrestrictedQtn and",
        " DistributionOfQtnOfSelectionTraits (see Selection box)"}},
      {editing, [](SpecReader& r) { return r.g.selflexibilityonoff; },
       {" ERROR: Gene editing is not compatible with importing", " external pedigrees for some selection generations"},
       {"geneeditingonoff", "selectionflexibilityonoff"}, Outcome::Code, 100006},
      {editing, [](SpecReader& r) { return r.g.optcontribselonoff; },
       {"ERROR: Optimal contribution selection is not compatible with gene editing"},
       {"geneeditingonoff", "optimalcontributionselectiononoff"}, Outcome::Code, 100029},
      {selection, [](SpecReader& r) { return r.g.ngen == 0; }, {"ERROR: There must be some burnin generations"},
       {"numbergenerationsburnin"}, Outcome::Plain},
      {selection,
       [](SpecReader& r) {
         r.g.qtnonselectionchip = addqtn_code(r, r.g.qtnonselectionchip);
         return false;
       },
       {}},
      {selection,
       [](SpecReader& r) {
         auto& g = r.g;
         struct Method {
           std::string_view word;
           core::SelectionMethod method;
           core::SelectionValues values;
         };
         using M = core::SelectionMethod;
         using V = core::SelectionValues;
         constexpr Method kMethods[] = {{"pedigreeblup", M::PedigreeBlup, V::EstimatedValues},
                                        {"gblup", M::GenomicOrTrueValues, V::EstimatedValues},
                                        {"tbv", M::GenomicOrTrueValues, V::TrueValues},
                                        {"pheno", M::Phenotypes, V::Phenotypes}};
         for (const auto& m : kMethods) {
           if (word_is(r.selmeth, m.word)) {
             g.selectionmethod = m.method;
             g.selectionvalues = m.values;
           }
         }
         return false;
       },
       {}},
      {selection,
       [](SpecReader& r) { return !word_is(r.g.useexternsnpsol, "yes") && !word_is(r.g.useexternsnpsol, "no"); },
       {"ERROR: UseExternalSnpSolutions must Yes or No"}, {"useexternalsnpsolutionsyesno"}, Outcome::Code, 100013},
      {selection,
       [](SpecReader& r) {
         const bool unres = word_is(r.selectionbasedonqtn, "unrestricted");
         const bool res = word_is(r.selectionbasedonqtn, "restricted");
         const bool normal = word_is(r.qtneffectdistribution, "normal");
         const bool gamma = word_is(r.qtneffectdistribution, "gamma");
         if (unres && normal) r.g.qtnmodel = 1;
         if (res && normal) r.g.qtnmodel = 2;
         if (unres && gamma) r.g.qtnmodel = 3;
         if (res && gamma) r.g.qtnmodel = 4;
         return r.g.qtnmodel == 0;
       },
       {"ERROR: SelectionBasedOnRestrictedOrUnrestrictedQtn or DistributionOfQtnOfSelectionTraits are "
        "incorrectly set",
        "Selection should be based on Unrestricted or Restricted QTNs, and QTN distribution should be Normal or "
        "Gamma"},
       {"selectionbasedonrestrictedorunrestrictedqtn", "distributionofqtnofselectiontraits"}, Outcome::Code, 100014},
      // Models 3 and 4 exist only when some QTN carry gamma effects.
      {selection,
       [](SpecReader& r) {
         if (r.g.qtnmodel > r.g.nqtnmodels)
           fail_key(r, "distributionofqtnofselectiontraits", "there are no QTN with gamma effects to select on");
         return false;
       },
       {}},
      {selection,
       [](SpecReader& r) { return r.g.selectionmethod == SelectionMethod::Phenotypes && r.g.recombselonoff; },
       {"ERROR: Phenotypic selection is not compatible", "with selection for the recombination rate"},
       {"selectionmethod", "recombinationonoff"}, Outcome::Code, 100015},
      {selection,
       [](SpecReader& r) { return r.g.selectionmethod == SelectionMethod::Unset; },
       {"ERROR: Problem with selection method"},
       {"selectionmethod"}, Outcome::Code, 100016},
      {selection,
       [](SpecReader& r) { return r.g.optcontribselonoff && r.g.selectionmethod == SelectionMethod::Phenotypes; },
       {" ERROR: Optimal contribution selection is not compatible with selection based on phenotypic values"},
       {"selectionmethod", "optimalcontributionselectiononoff"}, Outcome::Code, 100028, true},
      {on_ebv,
       [](SpecReader& r) {
         r.g.qtnonselectionchip = addqtn_code(r, QtnOnSelectionChip::Unset);
         return r.g.qtnonselectionchip == QtnOnSelectionChip::Unset;
       },
       {"ERROR: SelectionChipIncludesQtn is incorrectly set", "Should be Yes or No"},
       {"addqtntothesnpchipyesno"}, Outcome::Code, 100017},
      {on_ebv,
       [](SpecReader& r) {
         return r.g.chipincludesqtn == ChipIncludesQtn::Yes && r.g.qtnonselectionchip == QtnOnSelectionChip::Appended;
       },
       {"ERROR: AddQtnToSnpChip must be 'No' when SnpChipInclQtn is 'Yes'",
        "to avoid that the selection chip includes twice the QTN"},
       {"addqtntothesnpchipyesno", "snpchipincludesqtnyesnorandom"}, Outcome::Code, 100018},
      {on_ebv,
       [](SpecReader& r) {
         return r.g.chipincludesqtn == ChipIncludesQtn::Random &&
                r.g.qtnonselectionchip == QtnOnSelectionChip::Appended;
       },
       {" NOTE: Selection chip might include some QTN twice"}},
      {on_ebv, [](SpecReader& r) { return word_is(r.g.useexternsnpsol, "yes"); },
       {"  NOTE: EBV will be computed using external SNP solutions",
        "  Please provide the required files in the Vexmoor directory"},
       {}, Outcome::GoOn, 0, true},
      {on_own_ebv,
       [](SpecReader& r) {
         constexpr std::string_view kStrategies[] = {"allphenotypes", "allhistoricalphenotypes", "previousgeneration",
                                                     "allmales",      "randomphenotypes",        "specifiedindiv"};
         r.g.selphenstrat = 0;
         for (std::int64_t k = 0; k < 6; ++k)
           if (word_is(r.tmpselphenstrat, kStrategies[k])) r.g.selphenstrat = k + 1;
         return r.g.selphenstrat == 6;
       },
       {"NOTE: SelectionPhenotypeStrategy is set to 'SpecifiedIndiv';",
        "      this requires IDs specified in 'TrainIndiv.txt'."}},
      {on_own_ebv, [](SpecReader& r) { return r.g.selphenstrat == 0; },
       {"ERROR: SelectionPhenotypingStrategy is incorrectly set",
        "Should be AllPhenotypes, AllHistoricalPhenotypes, AllMales, PreviousGeneration or RandomPhenotypes"},
       {"selectionphenotypingstrategy"}, Outcome::Code, 100020},
      {on_own_ebv, [](SpecReader& r) { return (r.g.selphenstrat == 2 || r.g.selphenstrat == 3) && r.g.ngen == 1; },
       {"ERROR: Number of burn-in generations must be at least 2"},
       {"selectionphenotypingstrategy", "numbergenerationsburnin"}, Outcome::Code, 100021},
      {on_own_ebv_recomb, [](SpecReader& r) { return r.g.selphenstrat == 1; },
       {"ERROR: SelectionPhenotypingStrategy cannot be AllPhenotypes when selecting for recombination"},
       {"selectionphenotypingstrategy", "recombinationonoff"}, Outcome::Code, 100022},
      {on_own_ebv_recomb, [](SpecReader& r) { return r.g.ngen == 1 && r.g.selphenstrat == 4; },
       {"ERROR: Number of burn-in generations must be at least 2 when selecting ",
        "for recombination using AllMales as selection strategy"},
       {"selectionphenotypingstrategy", "recombinationonoff", "numbergenerationsburnin"}, Outcome::Code, 100023},
      // The training pool of RandomPhenotypes lies inside the run and is not empty.
      {on_own_ebv,
       [](SpecReader& r) {
         if (r.g.selphenstrat != 5) return false;
         if (r.g.firsttraingenrp < 1 || r.g.lasttraingenrp > r.g.ngen + r.g.ngensel)
           fail_key(r, "firstandlasttraininggenforrandomphenotypesstrat",
                    "generations " + num(r.g.firsttraingenrp) + " to " + num(r.g.lasttraingenrp) +
                        " are not within the run's generations 1 to " + num(r.g.ngen + r.g.ngensel));
         if (r.g.ntrainindiv < 1) fail_key(r, "trainingsetsizeforrandomphenotypesstrat", "the training set is empty");
         return false;
       },
       {}},
      {on_ebv, [](SpecReader& r) { return r.g.lasttraingenrp < r.g.firsttraingenrp; },
       {"ERROR: The first and last training generations for the",
        "RandomPhenotypes phenotyping strategy are incorrectly set"},
       {"firstandlasttraininggenforrandomphenotypesstrat"}, Outcome::Code, 100024},
      {on_ebv,
       [](SpecReader& r) {
         auto& g = r.g;
         g.fixtraindataonoff = word_is(r.tmpfixtraindataonoff, "on");
         if (!g.fixtraindataonoff) return false;
         if (r.fixedtraingen <= g.ngen || r.fixedtraingen > g.ngen + g.ngensel) return true;
         g.fixedtrainselcycle = r.fixedtraingen - g.ngen;
         return false;
       },
       {"ERROR: The fixed training generation must be a selection generation"},
       {"fixthetrainingdataacrossgenerationsonoff", "usetrainingdatafromgeneration"}, Outcome::Code, 100025},
      {on_ebv,
       [](SpecReader& r) {
         if (word_is(r.tmpcomputeavercoancestry, "yes")) r.g.averagecoancestry = AverageCoancestry::Yes;
         if (word_is(r.tmpcomputeavercoancestry, "no")) r.g.averagecoancestry = AverageCoancestry::No;
         return r.g.averagecoancestry == AverageCoancestry::NotGiven;
       },
       {"ERROR: A value must be provided for ComputeAverageCoancestryYesNo"},
       {"computeaveragecoancestryyesno"}, Outcome::Code, 100026},
      {selection,
       [](SpecReader& r) {
         return r.g.selectionmethod == SelectionMethod::Phenotypes && word_is(r.tmpcomputeavercoancestry, "yes");
       },
       {"ERROR: The option ComputeAverageCoancestryYesNo is not available", "when selection is based on phenotypes",
        "ComputeAverageCoancestryYesNo must be No in that case"},
       {"selectionmethod", "computeaveragecoancestryyesno"}, Outcome::Code, 100027},
      // Under true values the key is honoured as under estimated ones; left out, it is off.
      {selection,
       [](SpecReader& r) {
         if (r.g.selectionvalues != SelectionValues::TrueValues) return false;
         r.g.averagecoancestry =
             word_is(r.tmpcomputeavercoancestry, "yes") ? AverageCoancestry::Yes : AverageCoancestry::No;
         return !r.lines.contains("computeaveragecoancestryyesno");
       },
       {"  NOTE: ComputeAverageCoancestryYesNo is not given: the average coancestry is not computed (No)"},
       {}, Outcome::GoOn, 0, true},
      // Pedigree BLUP hands no genotypes to the relationship-matrix program.
      {selection,
       [](SpecReader& r) {
         return r.g.selectionmethod == SelectionMethod::PedigreeBlup &&
                (r.g.optcontribselonoff || word_is(r.tmpcomputeavercoancestry, "yes"));
       },
       {"ERROR: Optimal contribution selection and the average coancestry need genomic relationships,",
        "which SelectionMethod PedigreeBlup does not provide"},
       {"selectionmethod", "optimalcontributionselectiononoff", "computeaveragecoancestryyesno"}, Outcome::Plain},
      {multitrait, [](SpecReader& r) { return r.g.recombselonoff; },
       {"ERROR: Multitrait simulation is not allowed when selecting for recombination",
        "NumberOfTraits must be 1 in that case"},
       {"numberoftraits", "recombinationonoff"}, Outcome::Code, 100030},
      {multitrait, [](SpecReader& r) { return r.g.geneditonoff; },
       {"ERROR: Multitrait simulation is not allowed when performing gene editing",
        "NumberOfTraits must be 1 in that case"},
       {"numberoftraits", "geneeditingonoff"}, Outcome::Code, 100031},
      {multitrait, [](SpecReader& r) { return word_is(r.g.useexternsnpsol, "yes"); },
       {"ERROR: Multitrait simulation is not allowed when using external SNP solutions",
        "NumberOfTraits must be 1 in that case"},
       {"numberoftraits", "useexternalsnpsolutionsyesno"}, Outcome::Code, 100032},
      // Pedigree BLUP needs its program's run in every cycle: reused training results hold no
      // pedigree values, so every candidate would be ranked on 0.
      {on_ebv,
       [](SpecReader& r) { return r.g.selectionmethod == SelectionMethod::PedigreeBlup && r.g.fixtraindataonoff; },
       {"ERROR: SelectionMethod PedigreeBlup cannot be used with FixTheTrainingDataAcrossGenerationsOnOff On",
        "Pedigree BLUP is run in every selection cycle"},
       {"selectionmethod", "fixthetrainingdataacrossgenerationsonoff"}, Outcome::Code, 100034},
      {on_ebv,
       [](SpecReader& r) {
         return r.g.selectionmethod == SelectionMethod::PedigreeBlup && word_is(r.g.useexternsnpsol, "yes");
       },
       {"ERROR: SelectionMethod PedigreeBlup cannot be used with UseExternalSnpSolutionsYesNo Yes",
        "Pedigree BLUP is run in every selection cycle"},
       {"selectionmethod", "useexternalsnpsolutionsyesno"}, Outcome::Code, 100034},
      // The recombination trait has no pedigree data file, and a criterion of zeros has no variance.
      {on_ebv, [](SpecReader& r) { return r.g.selectionmethod == SelectionMethod::PedigreeBlup && r.g.recombselonoff; },
       {"ERROR: SelectionMethod PedigreeBlup is not compatible", "with selection for the recombination rate"},
       {"selectionmethod", "recombinationonoff"}, Outcome::Code, 100035},
      // Weights written to a few decimals do not sum to 1 exactly in binary; a sum within 1e-9 of 1
      // is taken as 1.
      {always,
       [](SpecReader& r) {
         double sum = 0.0;
         for (std::int64_t t = 1; t <= r.g.ntraits; ++t) sum += std::fabs(r.g.indexwt(t));
         return !(std::fabs(sum - 1.0) <= 1e-9);
       },
       {"ERROR: The absolute sum of IndexWeights must be equal to 1"}, {"indexweights"}, Outcome::Code, 100033},
      // Only where the earlier run is not known to have written the sequence from generation 1.
      {always,
       [](SpecReader& r) {
         return r.g.genflexibilityonoff && r.g.specstartgen > 1 && r.g.fullseqoutonoff && !sequence_from_first_generation();
       },
       {" NOTE: When writing out the full sequences,",
        " WriteFullSequenceOutOnOff must be On from the first burn-in generation"}},
  };
  return kRows;
}

// The parent counts against what the generation they are chosen among will hold. Genders are
// drawn as exactly half of each generation, male, the odd one female, so the males and females are
// known before anything is drawn, and a count that no draw could meet stops here, before the seed
// or any file changes. The rule is the one the parents' choice applies again to the genders drawn.
void check_parent_counts(SpecReader& r) {
  auto& g = r.g;
  // A merge draws no parent.
  if (merge_requested(g) || g.ngen < 1) return;
  for (std::int64_t gen = std::max<std::int64_t>(2, g.specstartgen); gen <= g.specendgen; ++gen) {
    const std::int64_t n = g.nindivinthisgen(gen - 1);
    const std::int64_t males = n / 2;
    if (const auto f = core::parent_count_fault(g, gen, n, males, n - males))
      stop_code_exact(f->code, {f->first, " " + key_where(r, lowered_key(f->key)) + ": " + f->text});
  }
  // Only the parents picked are edited.
  if (const auto f = core::edit_count_fault(g))
    stop_code(f->code, {f->first, f->text(key_where(r, "numberofeditedindividuals"), key_where(r, lowered_key(f->parentkey)))});
}

// Settings whose values no run could carry out, though each lies within its own ceiling: a founder
// simulation that would not end, a map longer than any genome can hold, a search without vectors.
// `v` to three significant digits, rounded down when it is a limit to give, so that the value
// printed still lies within it.
std::string three_digits(double v, bool down = false) {
  if (!(v > 0.0) || !std::isfinite(v)) return num(v);
  const double unit = std::pow(10.0, std::floor(std::log10(v)) - 2.0);
  return num((down ? std::floor(v / unit) : std::round(v / unit)) * unit);
}

void check_ranges(SpecReader& r) {
  auto& g = r.g;
  if (merge_requested(g)) return;
  // The founder simulation samples numberofhaplotypes haplotypes from a population of 4 Ne
  // (Watterson): it meets some 4 Ne u L H segregating sites and 4 Ne M H recombination breakpoints,
  // H the harmonic number of the haplotypes less one, more still where the history makes the
  // population larger. The founder store holds at most a site ceiling of sites per chromosome, and
  // breakpoints beyond that many separate no two sites it could hold; the coalescent simulator would
  // take days, or never end, to simulate them.
  if (g.nhaps >= 2 && g.effecpopsize > 0 && g.chrlengthbasesmacs > 0) {
    double harmonic = 0.0;
    for (std::int64_t i = 1; i < g.nhaps; ++i) harmonic += 1.0 / static_cast<double>(i);
    const double fourne = 4.0 * static_cast<double>(g.effecpopsize);
    const double limit = static_cast<double>(ceiling::kLociPerChromosome);
    const std::string of = " for " + num(g.nhaps) + " haplotypes of a population of " + num(g.effecpopsize) +
                           " (EffectivePopulationSizeBaseMaCs)";
    const double sites = fourne * g.mutationratemacs * static_cast<double>(g.chrlengthbasesmacs) * harmonic;
    if (!(sites <= limit))
      fail_key(r, "mutationratemacs",
               "a mutation rate of " + num(g.mutationratemacs) + " per base over " + num(g.chrlengthbasesmacs) +
                   " bases (ChromosomeLengthBasesMaCS)" + of + " gives some " + three_digits(sites) +
                   " segregating sites a chromosome, above the " + num(ceiling::kLociPerChromosome) +
                   " a chromosome's founders can hold: give a rate of at most " +
                   three_digits(limit / (fourne * static_cast<double>(g.chrlengthbasesmacs) * harmonic), true));
    const double breakpoints = fourne * g.morgansmacs * harmonic;
    if (!(breakpoints <= limit))
      fail_key(r, "chromosomelengthmorgansmacs",
               "a map of " + num(g.morgansmacs) + " Morgans" + of + " gives some " + three_digits(breakpoints) +
                   " recombination breakpoints a chromosome, which the coalescent simulator cannot finish and "
                   "which no more than the " + num(ceiling::kLociPerChromosome) +
                   " sites a chromosome's founders can hold would show: give at most " + three_digits(limit / (fourne * harmonic), true) +
                   " Morgans");
  }
  // The gene drop draws at most one crossover in each block of sites of a chromosome, so a map
  // needs more blocks than Morgans. The blocks are those of the sites the coalescent simulation
  // gives a chromosome, known only once it has run; no chromosome holds more than the site ceiling,
  // so a map that not even those blocks would carry is refused now.
  const std::int64_t most = ceiling::kLociPerChromosome / core::nlociperblock;
  if (!g.internalmorgansvexmoor && !(g.morgans < static_cast<double>(most)))
    fail_key(r, "chromosomelengthmorgansvexmoor",
             num(g.morgans) + " Morgans is not below " + num(most) + ", the most any chromosome's map can be: the gene "
                 "drop draws at most one crossover in each block of " + num(core::nlociperblock) +
                 " segregating sites, and no chromosome holds more than " + num(ceiling::kLociPerChromosome) +
                 " sites. A chromosome's own limit is the blocks of the sites the coalescent simulation gives it, "
                 "far fewer as a rule: give a shorter map (chromosomes of farmed species are some 0.5 to 5 Morgans)");
  // The search for optimal contributions evolves a population of vectors over generations.
  if (g.optcontribselonoff && g.ngensel > 0 && (g.sizeofxvecpopoc < 1 || g.maxnbofgenoc < 1))
    fail_key(r, "sizeofxvectpopulationandmaxnbofgenerations",
             "a population of " + num(g.sizeofxvecpopoc) + " vectors over at most " + num(g.maxnbofgenoc) +
                 " generations searches nothing: give 1 or more of each (the examples take 100,100)");
}

// Tables that later phases fill, sized from the final settings.
void make_late_tables(SpecReader& r) {
  auto& g = r.g;
  const std::int64_t t = g.ntraits;
  settle_genetic_covariance(g);
  g.cove.assign(1, 4, 1, t, 1, t);
  g.cholcove.assign(1, 4, 1, t, 1, t);
}

}  // namespace

void cross_checks(SpecReader& r) {
  complete_keys(r);
  for (const Row& row : rows()) {
    if (!row.runs(r) || !row.test(r)) continue;
    for (const auto line : row.lines) {
      if (row.exact)
        say_exact(line);
      else
        say(line);
    }
    if (row.outcome == Outcome::GoOn) continue;
    for (const auto key : row.keys) say(key_gives(r, key));
    if (row.outcome == Outcome::Code) stop_code(row.code);
    stop_plain();
  }
  check_parent_counts(r);
  check_generation_sizes(r);
  check_training_pool(r);
  check_ranges(r);
  make_late_tables(r);
  check_draw_settings(r);
}

}  // namespace vx::run::detail

namespace vx::run {

void settle_genetic_covariance(core::Settings& s) {
  const std::int64_t t = s.ntraits;
  s.covaspec.assign(1, t, 1, t);
  s.cholcovaspec.assign(1, t, 1, t);
  for (std::int64_t i = 1; i <= t; ++i)
    for (std::int64_t j = 1; j <= t; ++j) {
      s.covaspec(i, j) = s.coraspec(i, j) * std::sqrt(s.varaspec(i) * s.varaspec(j));
      s.cholcovaspec(i, j) = s.covaspec(i, j);
    }
  if (!core::lower_factor(s.cholcovaspec)) s.cholcovaspec.clear();
}

}  // namespace vx::run
