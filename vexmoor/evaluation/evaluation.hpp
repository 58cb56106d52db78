// Evaluation of the candidates of a selection cycle: who trains the prediction and who is tested,
// the variances of the selection criteria, how closely the criteria follow the true breeding values,
// and the selection index that parent selection ranks.
//
// Selection generation g runs cycle s = g - ngen. Its candidates (the test set) are every
// individual of generation g-1; row k of every per-candidate array of `GlobalSelection` belongs to
// id starttestindiv + k - 1. Within a cycle the calls come in this order:
// compute_descript_variables_for_selection; for every trait its data files
// (determine_train_and_test_datasets_for_selection), the trait's evaluation and
// compute_bv_accuracy_and_moments; then compute_selection_index, which closes the cycle's accuracy file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/textout.hpp"
#include "vexmoor/core/state.hpp"

namespace vx::evaluation {

// Training and testing sets of cycle `selectioncycle` (selection generation `currentgen`): prints
// the cycle line, sets the training window by the phenotyping strategy `selphenstrat`, the test set
// (generation currentgen-1) and the candidates' genders, and empties the gene-editing plan.
//
// Strategies: 1 every generation before currentgen; 2 those before currentgen-1; 3 generation
// currentgen-2 alone; 4 every generation before currentgen (before currentgen-1 with the
// recombination trait), counting only the males; 5 the pool firsttraingenrp..lasttraingenrp, whose
// `trainindicator` the training-data writer fills, with stops 110004 (pool smaller than the
// training set), 110005 and 110006 (pool too late) in that order; 6 the generations from the
// smallest to the largest id listed in `root`/"TrainIndiv.txt". Without a strategy (external SNP
// solutions) the training window is empty.
//
// "TrainIndiv.txt" holds one id per line; blank lines are skipped, lines holding 0 are dropped, and
// the list ends at the end of the file or at the first line that does not start with an integer.
// An id that is not a candidate or an individual before them (outside 1..endtestindiv) stops the run
// naming the file, the line and the id; a list without any id stops it too.
inline constexpr std::string_view kTrainIndivFile = "TrainIndiv.txt";
// The ids of such a file, in file order, each within 1..endtestindiv.
std::vector<std::int64_t> read_train_indiv(const std::filesystem::path& file, std::int64_t endtestindiv);
void compute_descript_variables_for_selection(const core::Settings& g, const core::Population& pop,
                                              core::GlobalSelection& sel, std::int64_t selectioncycle,
                                              std::int64_t currentgen, const std::filesystem::path& root = ".");

// The name of a per-trait file of a selection folder: "<stem>.txt" with one trait, and
// "<stem>Trait<t>.txt" for every trait, trait 1 included, when there are several.
std::string trait_filename(std::string_view stem, std::int64_t ntraits, std::int64_t selectedtrait);

// The data files of trait `selectedtrait` in the folder of cycle `selectioncycle`,
// "Selection/SelectionFolder<s>/" under `root`, which the trait-1 call makes anew (a folder that
// cannot be removed or made stops the run). Written for the prediction programs, the accuracy
// statistics, parent selection and mate allocation of the cycle, which read them from the folder;
// none has a header, each row is an id in 20 columns and a real in 20 columns with 10 decimals:
// - "SelectionTbvTest[Trait<t>].txt": the candidates' true breeding values of model `qtnmodel`;
// - "SelectionPhenTest[Trait<t>].txt" (selection on phenotypes): their phenotypes;
// - "SelectionPhenTrain[Trait<t>].txt" (selection on estimated values): the phenotypes of the
//   training window's individuals that the phenotyping strategy keeps, ascending; their number goes
//   into `ntrainphenotyped`, and `phenvaltrain` holds every window position's phenotype or -99.0;
// - "PedigreeBlupTrain<t>.txt" (selection on estimated values; rows only under pedigree BLUP): the
//   pedigree from the first generation of `pedigree_window` to the candidates, ids renumbered from
//   1 (an older parent, and every parent of the first generation, as 0), in columns of 10: id,
//   sire, dam, 1, then the training phenotype or -99.0 in 20 columns with 10 decimals;
// - with the recombination trait, "SelectionTbvRecombZTesting.txt" (the candidates' standardised
//   values) and, on estimated values, "SelectionPhenRecombTrain.txt" (ln(crossovers + 0.0001) in
//   single precision of the same phenotyped individuals, kept in `phenvalrecombtrain`).
// Before any file is made, the rows of ids nindivfromtables+1..endtestindiv of the true-value table,
// and of the recombination table (recombination trait on) or the crossover-count table (off), are
// read into the whole-run arrays, so that every later step sees the values the tables hold; a
// missing table or one that ends early stops the run naming it. Crossover counts of later ids
// become 0; the map length of every id becomes `morgans` without the recombination trait, and
// 0.0 after the candidates with it. Under RandomPhenotypes on estimated values each call draws the
// trait's training set from the pool (ntrainindivmax - 1 draws of `rng`). Only ids up to the last
// candidate keep a training phenotype: nobody later has genotype rows to pair with one. Expects
// the whole-run arrays of values and crossover data held, and the cycle's sets defined.
void determine_train_and_test_datasets_for_selection(const core::Settings& g, core::Population& pop, core::GlobalSelection& sel, core::Ran1& rng,
                                               std::int64_t selectioncycle, std::int64_t selectedtrait,
                                               const std::filesystem::path& root = ".");

// The sample variance (divisor n-1) of one trait's values over n = lastid-firstid+1 individuals.
// The first word of `dataset`, in any case, chooses them: "training" takes the true breeding values
// (model `qtnmodel`) of ids firstid..lastid into `selectionvaratr`; "test" the first n rows of the
// trait's criterion into `selectionvarate`; any other word computes the variance and stores it
// nowhere. A variance at or below 1e-25 (in single precision), or one of fewer than two values,
// becomes 0 with a warning. With the recombination trait on, the same set's variance of that trait
// (standardised true values, or its criterion) goes into `selectionvararecombtr` or
// `selectionvararecombte`, without floor or warning.
void compute_selection_vara(const core::Settings& g, const core::Population& pop, core::GlobalSelection& sel, std::int64_t selectedtrait,
                          std::string_view dataset, std::int64_t firstid, std::int64_t lastid);

// The accuracy file of one selection cycle, "Selection/AccuracyOfBreedingValueSelectionCycle<s>.txt"
// under `root`: made anew by the first trait of the cycle, continued by the others, and closed by
// the selection index (or, for the extra file of the window's last generation, by the driver
// before the run ends).
class AccuracyFile {
 public:
  explicit AccuracyFile(std::filesystem::path root = ".") : root_(std::move(root)) {}

  // The file of cycle `cycle`, made anew (replacing one an earlier run left) unless it is open
  // already; a file of another cycle still open is closed first.
  TextOut& of(std::int64_t cycle);
  bool is_open() const { return out_.has_value(); }
  // Closes the open file, checking that every byte reached it; nothing when none is open.
  void close();

 private:
  std::filesystem::path root_;
  std::int64_t cycle_ = 0;
  std::optional<TextOut> out_;
};

// Accuracy statistics of trait `selectedtrait` in cycle `selectioncycle`. Under selection on true
// breeding values or phenotypes it first puts the criterion in place: the candidates' values of the
// selection model `qtnmodel` go into the trait's column of `estimatedbvtrait` (and their
// standardised recombination values into `estimatedbvrecomb`), the arrays sized to the candidates.
// Then it writes the trait's line to the cycle's accuracy file and to the screen: the correlation
// of the criterion with the true breeding values, their mean and variance, and with the
// recombination trait the same for it and the candidates' mean genome length in Morgans. Fewer
// than two candidates stop the run with 110003.
void compute_bv_accuracy_and_moments(const core::Settings& g, const core::Population& pop, core::GlobalSelection& sel, AccuracyFile& accuracy,
                                 std::int64_t selectioncycle, std::int64_t selectedtrait);

// The selection index of cycle `selectioncycle` (generation `currentgen`) into `estimatedbv`: with
// one trait and no recombination trait the criterion itself; with several traits the sum of each
// criterion over its standard deviation among the candidates times its index weight; with the
// recombination trait the trait's and the recombination trait's standardised criteria weighted
// 1-w and w, w switching to the later weight after ngenselectonrec selection generations. The two
// index cases also write "Selection/SelectionFolder<s>/SelectionIndex.txt" under `root`, whose
// folder must exist. A criterion that does not vary among the candidates adds 0, with a warning
// naming it. Closes the cycle's accuracy file.
void compute_selection_index(const core::Settings& g, const core::Population& pop, core::GlobalSelection& sel, AccuracyFile& accuracy,
                           std::int64_t selectioncycle, std::int64_t currentgen,
                           const std::filesystem::path& root = ".");

}  // namespace vx::evaluation

namespace vx::evaluation {

// The candidates' estimated breeding values of trait `selectedtrait` in cycle `selectioncycle`, into
// column t of `estimatedbvtrait` (and `estimatedbvrecomb` with the recombination trait, trait 1),
// once the cycle's data and selection-chip files of the trait are in the folder. One of three ways:
// - fixed training results (fixed training data on, cycle after the frozen one): the frozen cycle's
//   SNP solutions, frequencies and flags are copied into this cycle's folder and applied to the
//   candidates' scaled genotypes;
// - external SNP solutions: the same with the user's files from the working folder;
// - otherwise the prediction program runs in the folder: `quenrath` (genomic) or `QuenrathP`
//   (pedigree BLUP), after the training variance, the fixed-SNP flags, the residual variances
//   (`read_vare`, which reads them back from the variance-component files) and the program's
//   specification files. With the recombination trait its run comes first.
// Each prediction run writes -|idum| into the folder's "Seed.txt" and leaves `idum` as it is.
// Any failure of a program or a copy prints its failure line and stops, naming the program or
// the file and the cycle folder.
void estimated_breeding_values(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop,
                             core::GlobalSelection& sel, std::int64_t idum,
                             std::int64_t selectioncycle, std::int64_t selectedtrait,
                             const std::function<void()>& read_vare);

// Reuse of training results from `selectioncycle` on: fixed training data from the cycle after the
// frozen one, external SNP solutions in every cycle.
bool reuses_training(const core::Settings& g, std::int64_t selectioncycle);

// The specification files of a prediction run (run id 1: the trait itself; 2: the recombination
// trait): "QuenrathSpec.txt" for every method, "DataFormatParameters.txt" for pedigree BLUP. The
// training count is the number of training phenotype rows the cycle's data files hold.
void write_quenrath_spec(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop, const core::GlobalSelection& sel, std::int64_t selectioncycle,
                       std::int64_t selectedtrait, std::int64_t runid, const std::filesystem::path& root = ".");
void write_quenrathp_spec(const core::Settings& g, const core::Population& pop, const core::GlobalSelection& sel, std::int64_t selectioncycle,
                        std::int64_t selectedtrait, std::int64_t runid, const std::filesystem::path& root = ".");

// "FixedSnp.txt": per locus of the selection chip, 1 when it segregates among the training
// individuals whose rows were written (its allele sum is neither 0 nor twice their number), else 0.
void write_fixed_snp(const core::GenomeLayout& layout, const core::GlobalSelection& sel, std::int64_t selectioncycle,
                   const std::filesystem::path& root = ".");

// The candidates' genotypes scaled as the genomic prediction program scales its own, with the
// training frequencies and flags of the folder (those of trait t when there are several traits):
// a flagged locus (flag 1) becomes (x - 2p) / sqrt(2p(1-p) + 0.00001) in single precision, a code
// outside -0.1..2.1 counting as 2p; any other locus becomes 0. Writes
// "TmpChip<h>GenotypeTestScaled[Recomb].txt" (run id 2: Recomb), an id in 20 columns and 40
// columns with 30 decimals per locus, and returns each candidate's sum of scaled genotype times
// the SNP solution of the same file's run ("SnpSolutions[Trait<t>|Recomb].txt"), which it also
// writes to "Ebv.txt" ("EbvRecomb.txt"). Frequencies outside [0, 1], a solution file whose line
// count is not the chip's number of loci, and a frequency file whose record count is not the
// number of flagged loci stop the run naming file and line.
std::vector<double> scaled_test_ebv(const core::Settings& g, const core::GenomeLayout& layout, const core::GlobalSelection& sel,
                                  std::int64_t selectioncycle, std::int64_t selectedtrait, std::int64_t runid,
                                  const std::filesystem::path& root = ".");

// The training results that UseExternalSnpSolutionsYesNo,Yes takes from the run's folder:
// "SnpSolutions.txt", "AlleleFreqTrain.txt", "FixedSnp.txt" and "SelectionPhenTrain.txt" (with the
// recombination trait also "SnpSolutionsRecomb.txt" and "SelectionPhenRecombTrain.txt").
std::vector<std::string> external_solution_files(const core::Settings& g);
// Reads those files whole, as the cycles will read them, for a selection chip of `nloci` loci (none:
// as many as "FixedSnp.txt" flags): a missing file, a flag other than 0 or 1, a count of flags or
// solutions other than the loci, a count of frequencies other than the loci flagged 1, a frequency
// outside 0..1 or fewer than two training phenotypes stops the run naming the file (and line) and
// what to change.
void check_external_solutions(const core::Settings& g, std::optional<std::int64_t> nloci);

// The pedigree-BLUP window of the cycle: its first generation and the id numbered 1 in the data file.
struct PedigreeWindow {
  std::int64_t firstgen = 1;
  std::int64_t firstid = 1;
};
PedigreeWindow pedigree_window(const core::Settings& g, const core::Population& pop, const core::GlobalSelection& sel);

}  // namespace vx::evaluation
