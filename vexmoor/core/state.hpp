// The simulator's program-wide state: the run settings and counts, the pedigree and the
// per-individual values, the packed genomes, the founder sites of the chromosome being extracted,
// the QTN and their effects, and the state of one selection generation.
//
// One `Run` owns every record and the run's random stream; `main` builds it and hands each phase
// the records it needs. The field names are the simulator's own names, so every routine that reads
// `nindivinthisgen` or `cumindivnbtogen` reads the same field.
//
// Conventions:
// - Integers are 64-bit, reals double; genotypes of the value phases take one byte each.
// - An array is either unallocated (`allocated()` false) or has the bounds that its comment gives;
//   bounds such as 1..ngen+ngensel use the values of the named fields when the array is allocated.
// - Individuals are numbered 1..nindivp over the whole run in generation order; generation g holds
//   the ids cumindivnbtogen(g-1)+1 .. cumindivnbtogen(g) (`generationids` in generations.hpp);
//   id 0 means an unknown parent.
// - A text setting that no line of the specification sets is unset and matches no keyword, not even
//   the empty word; one set from an empty value is blank and its word is the empty word.
// - The member initialisers are the values that the specification reader starts from before it
//   reads the first line; every other scalar starts at 0 (0.0, false).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/farray.hpp"
#include "vexmoor/core/chipspool.hpp"
#include "vexmoor/core/drivemarks.hpp"
#include "vexmoor/core/pedigree.hpp"
#include "vexmoor/core/recentphase.hpp"
#include "vexmoor/core/rng.hpp"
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

struct Global {
  // --- Generations, window and breeding scheme --------------------------------------------------
  std::int64_t ngen = 0;      // burn-in generations 1..ngen
  std::int64_t ngensel = -1;  // selection generations ngen+1..ngen+ngensel; -1 until read
  Array1<std::int64_t> nindivinthisgen;  // [0..ngen+ngensel] size of generation g; element 0 is 0
  Array1<std::int64_t> cumindivnbtogen;  // [0..ngen+ngensel] last id of generation g; element 0 is 0
  std::int64_t nindivp = 0;              // individuals of the whole run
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
  std::int64_t nsnp = 0;             // SNP of the selection chip
  std::int64_t nsnpforsel = 0;       // loci of the genotypes used for genomic selection

  // --- QTN --------------------------------------------------------------------------------------
  std::int64_t nqtn = 0;          // QTN with normal effects over all chromosomes
  std::int64_t nqtngamma = 0;     // of those, QTN that also carry gamma effects
  std::int64_t ntotqtn = 0;       // all QTN, de-novo mutation QTN included
  std::int64_t ntotqtngamma = 0;  // all QTN with gamma effects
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
  std::int64_t ntotqtnrecomb = 0;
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
  // The edit arrays exist only when nindedited and ngeneditsperind are both above 0.
  Array1<std::int64_t> idofgenomeeditinds;   // [1..nindedited]
  Array2<std::int64_t> genomeeditqtnpos;     // [1..nindedited, 1..ngeneditsperind]
  Array2<std::int64_t> genomeeditqtnchrom;   // as genomeeditqtnpos
  Array2<std::int64_t> genomeeditqtnposneg;  // as genomeeditqtnpos: 1 towards allele 1, 0 allele 0
  // Individuals 1..cumindivnbtogen(ngen+ngensel), QTN 1..ntotqtn, haplotypes 1..2; acquired by
  // the selection phase, only with gene drive.
  DriveMarks genedriveqtnpresence;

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
  std::int64_t ntestindiv = 0;

  // --- Traits -----------------------------------------------------------------------------------
  std::int64_t ntraits = 0;
  Array1<double> indexwt;   // [1..ntraits]
  Array1<double> herit;     // [1..ntraits]
  Array1<double> varaspec;  // [1..ntraits]
  Array2<double> coraspec;  // [1..ntraits, 1..ntraits] genetic correlations
  Array2<double> core;      // [1..ntraits, 1..ntraits] residual correlations
  Array2<double> covaspec;      // [1..ntraits, 1..ntraits]
  Array2<double> cholcovaspec;  // [1..ntraits, 1..ntraits] lower Cholesky factor of covaspec
  Array3<double> cove;          // [1..4, 1..ntraits, 1..ntraits] residual covariance per model
  Array3<double> cholcove;      // as cove

  // --- Output and merge -------------------------------------------------------------------------
  bool fullseqoutonoff = false;
  Text keepchromdata;      // word "no": remove "Chromosomes/" after the last generation
  Text zipseqoutputfiles;  // word "yes": compress the sequence and chip outputs
  Text mergetypes;         // word "none", "ids" or "directories"
  std::int64_t numberofmergeruns = 0;
  Text mergefiles;

  // --- Pedigree and genders ---------------------------------------------------------------------
  Array1<pedigreeline> ped;            // [1..nindivp] by individual id
  Array1<std::int64_t> globalgender;   // [1..nindivp] 1 male, 2 female
  Array1<std::int64_t> nmalinthisgen;  // [1..ngen+ngensel]
  Array1<std::int64_t> nfeminthisgen;  // [1..ngen+ngensel]

  // --- Per-individual values (m = 1..nqtnmodels, t = 1..ntraits) --------------------------------
  Array3<double> tbv;  // [1..nindivp, 1..nqtnmodels, 1..ntraits] true breeding value
  Array3<double> tdv;  // true dominance value
  Array3<double> tev;  // environmental value
  Array3<double> tpv;  // phenotype tbv + tdv + tev
  Array1<double> tbvrecomb;           // [1..nindivp]
  Array1<double> tbvrecombz;          // [1..nindivp]
  Array1<double> recombperindperchr;  // [1..nindivp] map length of one chromosome, Morgans
  Array2<std::int64_t> recombcount;   // [1..nindivp, 1..2] crossovers in the sire's, dam's gamete
  double recombmeanz = 0.0;
  double recombstddevz = 0.0;
  double vararecombt = 0.0;
  double vararecomb = 0.0;
  double varerecomb = 0.0;

  // --- Variances and covariance matrices of generation 1 ----------------------------------------
  Array2<double> vara;  // [1..nqtnmodels, 1..ntraits]
  Array2<double> vard;
  Array2<double> vare;
  Array3<double> cova;  // [1..nqtnmodels, 1..ntraits, 1..ntraits]
  Array3<double> covd;

  // --- Per-chromosome counts and de-novo mutations (h = 1..nchrom) ------------------------------
  Array1<std::int64_t> nsegreginclglobal;      // [1..nchrom]
  Array1<std::int64_t> nmutinclglobal;         // [1..nchrom]
  Array1<std::int64_t> nqtnonthischrom;        // [1..nchrom]
  Array1<std::int64_t> nqtnrecombonthischrom;  // [1..nchrom]
  Array2<std::int64_t> nsnponthischipchrom;    // [1..nchip, 1..nchrom]
  // [1..nchrom, 1..ndenovomutperchr, 1..5]: slot, carrier, haplotype, block, site; -99 unfilled.
  Array3<std::int64_t> denovoinfo;
  Array2<std::int64_t> indivmutindicator;        // [1..nchrom, 1..nindivp]
  Array1<std::int64_t> globalrecomblocationmax;  // [1..nchrom]

  // --- The founder extraction of one chromosome (the chromosome being processed is a
  // core::Chromosome of its own) ------------------------------------------------------------------
  std::int64_t nsegreg = 0;      // all site slots of the chromosome being extracted
  std::int64_t nindivpinit = 0;  // individuals that may carry a de-novo mutation

  // --- Gene-editing plan (q = rank 1..ntotqtn) --------------------------------------------------
  Array1<std::int64_t> qtnidsortedbyabsval;
  Array1<std::int64_t> qtnidsortedbyabsvalchrom;
  Array1<std::int64_t> qtnidsortedbyabsvalrecodedid;
  Array1<std::int64_t> qtnforgeneditposneg;

  // --- Training list of the SpecifiedIndiv strategy ---------------------------------------------
  Array1<std::int64_t> trainindiv;
};

// Packed haplotypes of one chromosome: element (i, b, k) is block b of haplotype k (1 from the
// sire, 2 from the dam) of the i-th individual of the generation.
struct GlobalGenome {
  Array3<std::int64_t> tmpgenome;  // [1..nindivinthisgen(g), 1..nblock, 1..2]
  // The selection chip's phase rows of the last generations written, for the selection cycles.
  RecentPhase recentchipphase;
  // Every chip's phase rows of the generations written, for the whole-run chip files.
  ChipSpool chipspool;
};

// The founder sites of the chromosome being extracted: "slots" are all nsegreg sites.
struct GlobalSegregSites {
  std::int64_t nsegregtmp = 0;
  std::int64_t nmut = 0;
  std::int64_t nsegregtmpcomp = 0;
  std::int64_t nsegregcomp = 0;
  Array1<std::int64_t> compressindicator;  // [1..nsegregtmp]
  Array1<std::int64_t> tmpwrk;             // [1..nsegreg]
  Array1<std::int64_t> tmpwrkcomp;         // [1..nsegregcomp]
  Array1<std::int64_t> mutindicator;       // [1..nsegreg]
  Array1<std::int64_t> mutsitesid;         // [1..ndenovomutperchr]
  Array1<double> allphysicalmap;           // [1..nsegreg]; -999.0 until assigned
  Array1<double> allphysicalmapcomp;       // [1..nsegregcomp]
  Array1<std::int64_t> randomsegreg;       // [1..nsegreg] or [1..nsegregcomp]
  Array1<std::int64_t> chunk;              // [1..nlociperblock]
};

// QTN q = 1..ntotqtn over the whole genome, chromosome by chromosome; "unres"/"unrestr" fields
// belong to models 1 and 3, "restr" fields to models 2 and 4. Recombination-trait QTN run
// 1..ntotqtnrecomb.
struct GlobalSimulQtnEffects {
  Array1<std::int64_t> allqtnidunres, allqtnidrestr;            // [1..ntotqtn]
  Array1<double> allqtnposunres, allqtnposrestr;                // [1..ntotqtn]
  Array1<double> allqtnmafunres, allqtnmafrestr;                // [1..ntotqtn]
  Array1<double> allqtnfrequnres, allqtnfreqrestr;              // [1..ntotqtn]
  Array1<std::int64_t> allqtnmutindunres, allqtnmutindrestr;    // [1..ntotqtn]
  Array1<std::int64_t> mutindivunres, mutindivrestr;            // [1..ntotqtn]
  Array1<std::int64_t> qtngamma;                                // [1..ntotqtn]
  Array1<std::int64_t> allqtnidrecomb;                          // [1..ntotqtnrecomb]
  Array1<double> allqtnmafrecomb;                               // [1..ntotqtnrecomb]
  Array1<double> allqtnfreqrecomb;                              // [1..ntotqtnrecomb]
  Array1<double> allqtnposrecomb;                               // [1..ntotqtnrecomb]

  // [1..ntotqtn, 1..ntraits] per model.
  Array2<double> addeffnormalunres, addeffnormalrestr, addeffgammaunrestr, addeffgammarestr;
  Array2<double> domdegnormalunres, domdegnormalrestr, domdeggammaunrestr, domdeggammarestr;
  Array2<double> domeffnormalunres, domeffnormalrestr, domeffgammaunres, domeffgammarestr;
  Array2<double> alphanormalunres, alphanormalrestr, alphagammaunrestr, alphagammarestr;
  Array1<double> addeffrecomb;  // [1..ntotqtnrecomb]

  std::int64_t nindivinsimulrun = 0;
  Array2<std::int8_t> allqtngenosunres, allqtngenosrestr;  // [1..nindivinsimulrun, 1..ntotqtn]
  Array2<std::int8_t> allqtngenosrecomb;  // [1..nindivinsimulrun, 1..ntotqtnrecomb]
  Array3<double> varagenicloc;            // [1..ntotqtn, 1..nqtnmodels, 1..ntraits]
  Array3<double> vardgenicloc;            // as varagenicloc
  Array1<double> varageniclocrecomb;      // [1..ntotqtnrecomb]
  Array2<double> varagenic, vardgenic;    // [1..nqtnmodels, 1..ntraits]
  Array2<double> varagenetic, vardgenetic;  // [1..nqtnmodels, 1..ntraits]
  Array1<double> recombeta;                 // [1..nindivp]
};

// One selection generation; the test individuals are the candidates of the previous generation.
struct GlobalSelection {
  std::int64_t starttestindiv = 0;
  std::int64_t endtestindiv = 0;
  std::int64_t firsttmptraingen = 0;
  std::int64_t lasttmptraingen = 0;
  std::int64_t starttrainindiv = 0;
  std::int64_t endtrainindiv = 0;
  std::int64_t ntrainindivmax = 0;
  Array1<std::int64_t> trainindicator;    // [1..ntrainindivmax]
  Array1<std::int64_t> gender;            // [1..ntestindiv]
  Array1<double> phenvaltrain;            // [1..endtrainindiv-starttrainindiv+1]; -99.0 none
  Array1<double> phenvalrecombtrain;      // as phenvaltrain
  Array1<double> selectionvaratr;         // [1..ntraits]
  Array1<double> selectionvarate;         // [1..ntraits]
  double selectionvararecombtr = 0.0;
  double selectionvararecombte = 0.0;
  Array2<double> estimatedbvtrait;        // [1..ntestindiv, 1..ntraits]
  Array1<double> estimatedbvrecomb;       // [1..ntestindiv]
  Array1<double> estimatedbvindex;        // [1..ntestindiv]
  Array1<double> estimatedbv;             // [1..ntestindiv]
  Array1<std::int64_t> indivtobeedited;   // positions among the test individuals
  // One individual's alleles (0 or 1) of the selection chip, chromosomes joined, a haplotype per
  // column; one byte each, so that a column is a row of codes as the row writers take it.
  Array2<std::int8_t> allphase;           // [1..nsnp, 1..2]; -99 until filled
  Array2<std::int8_t> allphaseqtn;        // [1..ntotqtn, 1..2]; only when the QTN are appended to the selection chip
  Array1<std::int64_t> fixedsnp;          // [1..nsnp] or [1..nsnp+ntotqtn]
  // Training phenotype rows the cycle's data files hold for the trait last written: the training
  // genotype rows pair with them one by one, so the prediction programs read this many.
  std::int64_t ntrainphenotyped = 0;
  // Ids 1..nindivfromtables hold the values the whole-run tables of true values, crossover counts
  // and the recombination trait give them, at the tables' precision; the cycle's data files read
  // only the rows after them. 0 whenever the whole-run value arrays are acquired anew.
  std::int64_t nindivfromtables = 0;
};

// Everything one simulator run owns. The seed lives in `rng` alone.
struct Run {
  Global global;
  GlobalGenome globalgenome;
  GlobalSegregSites globalsegregsites;
  GlobalSimulQtnEffects globalsimulqtneffects;
  GlobalSelection globalselection;
  Ran1 rng;
};

}  // namespace vx::core
