// The run's settings: what the specification reader and its cross-checks settle, read-only for
// every phase after them. Derived values (map lengths of the built-in population histories,
// trait covariances, the generation window) are settled there once.
//
// A text setting that no line of the specification sets is unset and matches no keyword, not even
// the empty word; one set from an empty value is blank and its word is the empty word. The member
// initialisers are the values that the specification reader starts from before it reads the first
// line; every other scalar starts at 0 (0.0, false).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/farray.hpp"
#include "vexmoor/core/words.hpp"

namespace vx::core {

// A text setting. Unset (no line gave it) and blank (a line gave an empty value) are different:
// an unset setting matches no keyword, not even the empty word.
class Text {
 public:
  Text() = default;
  explicit Text(std::string value) : value_(std::move(value)) {}
  bool is_set() const { return value_.has_value(); }
  // The setting as written; nothing at all when it is unset.
  std::string_view view() const { return value_ ? std::string_view(*value_) : std::string_view(); }
  void set(std::string value) { value_ = std::move(value); }
  void reset() { value_.reset(); }
  bool operator==(const Text&) const = default;

 private:
  std::optional<std::string> value_;
};

// Does the first word of `setting`, lower-cased, equal the lower-case `literal`? Never for an
// unset setting.
inline bool word_is(const Text& setting, std::string_view literal) {
  return setting.is_set() && word_is(setting.view(), literal);
}

// How a chip's SNP relate to the QTN: QTN sites may be chosen as SNP, are kept off the chip, or
// fall on it by chance. Unset until the setting's word is read.
enum class ChipIncludesQtn : std::int64_t { Unset = 0, Yes = 1, No = 2, Random = 3 };

// Whether the QTN genotypes are appended to the selection chip's SNP for genomic prediction.
enum class QtnOnSelectionChip : std::int64_t { Unset = 0, Appended = 1, NotAppended = 2 };

// The program that ranks the candidates: pedigree BLUP, genomic prediction (or true values, which
// go through the same chip files), or the candidates' own phenotypes. Unset until read.
enum class SelectionMethod : std::int64_t { Unset = 0, PedigreeBlup = 1, GenomicOrTrueValues = 2, Phenotypes = 3 };

// What the candidates are ranked on.
enum class SelectionValues : std::int64_t { EstimatedValues = 0, TrueValues = 1, Phenotypes = 2 };

// Whether the average coancestry of the selected parents is computed each selection generation.
enum class AverageCoancestry : std::int64_t { NotGiven = -1, No = 0, Yes = 1 };

struct Settings {
  // --- Generations, window and breeding scheme --------------------------------------------------
  std::int64_t ngen = 0;      // burn-in generations 1..ngen
  std::int64_t ngensel = -1;  // selection generations ngen+1..ngen+ngensel; -1 until read
  std::int64_t specstartgen = 0;         // first generation simulated by this invocation (1: fresh run)
  std::int64_t specendgen = 0;           // last generation simulated by this invocation
  bool genflexibilityonoff = false;      // generation window: continue from an earlier run's files
  bool selflexibilityonoff = false;      // one selection generation may take an external pedigree
  std::int64_t importextpedforthisgen = 0;  // generation whose pedigree is imported; 0 none
  std::int64_t importstage = 2;  // 1: stop after the import generation's breeding values; 2: import
  bool animbreedonoff = false;   // animal breeding: sires and dams
  bool plantbreedonoff = false;  // plant breeding: random crosses, selfing, doubled haploids
  Text gendermatters;            // plant breeding: word "yes" when matings respect gender
  // [1..ngen+ngensel-1], or [1..1] for a run of one generation: parents taken from generation g to
  // produce generation g+1.
  Array1<std::int64_t> nsireinthisgen;
  Array1<std::int64_t> ndaminthisgen;
  Array1<std::int64_t> nrandparinthisgen;
  Array1<std::int64_t> nselfedparinthisgen;
  std::int64_t ngendh = 0;                 // generations made of doubled haploids
  Array1<std::int64_t> createdhinthisgen;  // [1..ngen+ngensel], only when ngendh > 0: 1 = DH
  Text pedigreestatus;                     // word "internal", or the external pedigree file
  Text pedigreefile;                       // set only when the pedigree is external
  std::int64_t ngenpedpriortrain = 0;      // pedigree generations before the first training one
  // --- Genome and founders ----------------------------------------------------------------------
  std::int64_t nchrom = 0;
  double morgans = 0.0;  // map length of one chromosome for the simulator's own meiosis
  bool internalmorgansvexmoor = false;
  double morgansmacs = 0.0;  // map length given to the coalescent simulator
  bool internalmorgansmacs = false;
  std::int64_t chrlengthbasesmacs = 0;
  bool internalchrlenbasesmacs = false;
  double mutationratemacs = 0.0;
  bool internalmutationratemacs = false;
  std::int64_t effecpopsize = 0;
  bool internaleffecpopsize = false;
  std::int64_t nhaps = 0;  // founder haplotypes per chromosome
  Text pophistorymacs;     // built-in history case ("internal...") or a file of history options
  bool recombhotspotsonoff = false;
  std::int64_t ndenovomutperchr = 0;
  double varamutprop = 0.0;  // share of the base additive variance due to de-novo mutations
  bool genomecompressiononoff = false;
  double genomecompression = 0.0;  // percentage of sites kept
  // --- SNP chips --------------------------------------------------------------------------------
  bool usesnpchiponoff = false;
  std::int64_t nchip = 0;
  Array1<std::int64_t> nsnpperchipperchrom;  // [1..nchip]
  double minsnpfreq = 0.0;
  double maxsnpfreq = 0.0;
  ChipIncludesQtn chipincludesqtn = ChipIncludesQtn::Unset;
  Text chipsarenested;              // word "yes": smaller chips are subsets of larger ones
  std::int64_t tmpchip = 0;         // the chip used for genomic selection
  QtnOnSelectionChip qtnonselectionchip = QtnOnSelectionChip::Unset;
  // --- QTN --------------------------------------------------------------------------------------
  std::int64_t nqtn = 0;          // QTN with normal effects over all chromosomes
  std::int64_t nqtngamma = 0;     // of those, QTN that also carry gamma effects
  std::int64_t nqtnmodels = 4;    // 4, or 2 without gamma QTN
  std::int64_t qtnmodel = 0;      // model used for selection, 1..4; 0 unset
  double minqtnfreq = 0.0;
  double maxqtnfreq = 0.0;
  double shapeparam = 0.0;
  double scaleparam = 0.0;
  bool dominonoff = false;
  double domdegmean = 0.0;
  double domdegvar = 0.0;
  bool qtnclustersonoff = false;
  // --- Recombination trait ----------------------------------------------------------------------
  bool recombselonoff = false;
  double heritrecomb = 0.0;
  std::int64_t nqtnrecombperchrom = 0;
  double recombindexwt = 0.0;
  double recombindexwtlatergen = 0.0;
  std::int64_t ngenselectonrec = 0;
  Text recombdistrib;  // word "normal" or "gamma"
  double shaperecomb = 0.0;
  double scalerecomb = 0.0;
  // --- Gene editing and gene drive --------------------------------------------------------------
  bool geneditonoff = false;
  Text edittopbot;  // word "top" or "bottom"
  std::int64_t nindedited = 0;
  std::int64_t ngeneditsperind = 0;
  Text performgeonuserqtnselection;  // word "no": every QTN may be edited
  bool genedriveonoff = false;
  // --- Selection and evaluation -----------------------------------------------------------------
  SelectionMethod selectionmethod = SelectionMethod::Unset;
  SelectionValues selectionvalues = SelectionValues::Phenotypes;
  Text useexternsnpsol;               // word "yes": SNP solutions supplied by the user
  std::int64_t selphenstrat = 0;      // phenotyping strategy 1..6
  std::int64_t firsttraingenrp = 0;
  std::int64_t lasttraingenrp = 0;
  std::int64_t ntrainindiv = 0;
  bool fixtraindataonoff = false;
  std::int64_t fixedtrainselcycle = 0;
  AverageCoancestry averagecoancestry = AverageCoancestry::NotGiven;
  bool optcontribselonoff = false;
  std::int64_t sizeofxvecpopoc = 0;
  std::int64_t maxnbofgenoc = 0;
  double percentdeltaf = 0.0;
  // --- Traits -----------------------------------------------------------------------------------
  std::int64_t ntraits = 0;
  Array1<double> indexwt;   // [1..ntraits]
  Array1<double> herit;     // [1..ntraits]
  Array1<double> varaspec;  // [1..ntraits]
  Array2<double> coraspec;  // [1..ntraits, 1..ntraits] genetic correlations
  Array2<double> core;      // [1..ntraits, 1..ntraits] residual correlations
  Array2<double> covaspec;      // [1..ntraits, 1..ntraits]
  Array2<double> cholcovaspec;  // [1..ntraits, 1..ntraits] lower Cholesky factor of covaspec; empty when it has none
  // --- Output and merge -------------------------------------------------------------------------
  bool fullseqoutonoff = false;
  Text keepchromdata;      // word "no": remove "Chromosomes/" after the last generation
  Text zipseqoutputfiles;  // word "yes": compress the sequence and chip outputs
  Text mergetypes;         // word "none", "ids" or "directories"
  std::int64_t numberofmergeruns = 0;
  Text mergefiles;
};

// The weight of the recombination trait in the selection index of generation `gen`: the initial
// weight over the first ngenselectonrec selection generations, the later weight from the next one
// on, for the rest of the run.
inline double recomb_index_weight(const Settings& s, std::int64_t gen) {
  return gen > s.ngen + s.ngenselectonrec ? s.recombindexwtlatergen : s.recombindexwt;
}

}  // namespace vx::core
