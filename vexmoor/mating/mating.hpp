// Genotypes of the selection chip for the evaluation of a selection cycle, and the true QTN
// genotypes of its candidates for the relationship-matrix program.
//
// For every trait of selection cycle s (generation g = ngen + s) the selection driver assembles the
// cycle's chip files in "Selection/SelectionFolder<s>/" from the per-chromosome phase files of the
// earlier generations, one individual at a time:
//
//   SelChipFiles files(root);
//   zero sel.fixedsnp;
//   open_cycle_chip_files(g, files, s);
//   for M = 1..g-1 (the generations a pass reads):
//     open_phase_files(g, files, M);
//     determine_sel_tmp_chips(g, layout, sel, files, M, "Train", first id of M, last id of M);  // training window
//     determine_sel_tmp_chips(g, layout, sel, files, M, "Test_", first id of M, last id of M);  // M = g-1
//     close_phase_files(files, M);
//     flush_cycle_chip_files(files);
//   close_cycle_chip_files(files);
//
// Every row of these files, and of the QTN genotype files, is an id in 20 columns and then one code
// per locus, each a blank and a digit (vexmoor/core/coderows.hpp): nsnpforsel codes, the selection
// chip's SNPs of chromosomes 1..nchrom and, when the chip is used and the QTN are added to it
// (usesnpchiponoff), the QTN after them. Data-set words are matched by their first word
// in any case.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/chips/chipspool.hpp"
#include "vexmoor/chips/recentphase.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/pedigree/parentplan.hpp"

namespace vx::mating {

// The open files of one trait's selection-chip pass: the phase files of the generations being
// read, and the cycle's three output files. Owned by the selection driver for a selection
// generation; the coancestry report puts its own last-generation file on the test handle.
struct SelChipFiles {
  explicit SelChipFiles(std::filesystem::path root_ = ".") : root(std::move(root_)) {}

  // The phase files of one generation, chromosome c at [c-1]: the selection chip's, and the QTN
  // set's when the QTN are added to the chip. Each keeps its reading position between passes.
  struct PhaseFile {
    std::unique_ptr<LineReader> in;
    std::string name;     // for messages, made once rather than for every row
    bool passed = false;  // read by a pass: the next pass reads it again from its first row
  };
  struct Generation {
    std::vector<PhaseFile> chip;
    std::vector<PhaseFile> qtn;
  };

  std::filesystem::path root;
  // The selection chip's phase rows the gene drop kept: a generation kept whole, whose phase files
  // are still those its rows were taken from, is formed from them instead of read back.
  const chips::RecentPhase* recent = nullptr;
  // Every chip's phase rows the gene drop set aside for the whole-run files: a generation not kept
  // above is formed from them on the same terms, one generation's rows held at a time.
  chips::ChipSpool* spool = nullptr;
  std::int64_t spooledgen = -1;          // the generation whose rows `spooled` holds
  std::vector<chips::PhaseBits> spooled;  // chromosome c at [c-1]
  std::map<std::int64_t, Generation> filenames;  // by generation, from opening to closing
  std::optional<TextOut> phasetrain;     // "TmpChip<k>PhaseTrain.txt" (estimated values only)
  std::optional<TextOut> genotypetrain;  // "TmpChip<k>GenotypeTrain.txt" (estimated values only)
  std::optional<TextOut> genotypetest;   // "TmpChip<k>GenotypeTest.txt", or the coancestry's file

  // Row assembly: one individual's codes of both haplotypes, SNPs then appended QTN.
  std::optional<core::CodeRow> row;
  std::vector<std::int8_t> hap1, hap2;

  // Rows formed from the phase files wait here, up to about a mebibyte per file, and go to the
  // file in one write from where they lie: the three files in the order of phasetrain,
  // genotypetrain, genotypetest. A pass sends what is left before it returns.
  struct Pending {
    std::string text;
    std::size_t used = 0;
    std::int64_t rows = 0;
    // Room for one more row of `bytes` bytes, counted as written.
    char* row(std::size_t bytes);
    bool full() const;
    void send(TextOut& out);
  };
  std::array<Pending, 3> pending;
  std::array<std::string, 2> rowtext;  // the two haplotypes' rows of the individual being read
  std::string scratch;                 // a phase row not in the common layout, rewritten in it
};

// Opens generation `tmpgenid`'s phase file of chip `tmpchip` on every chromosome and, when the QTN
// are appended, its unrestricted (qtnmodel 1, 3) or restricted (2, 4) QTN phase file, in
// "Chromosomes/Chromosome<c>/" under the files' root; a missing file stops the run naming it.
// Read by determine_sel_tmp_chips until close_phase_files closes them.
void open_phase_files(const core::Settings& g, SelChipFiles& files, std::int64_t tmpgenid);
void close_phase_files(SelChipFiles& files, std::int64_t tmpgenid);

// Starts the cycle's output files anew (a file that gets no row is left empty, never with an
// earlier trait's or run's rows): the training phase and genotype files when selection is on
// estimated values, and in every case the test genotype file, in the selection folder of cycle
// `selectioncycle`, which must exist. Flushing writes out what they hold; closing checks that every
// byte reached its file. They are read by the prediction programs and the relationship-matrix
// program of the cycle.
void open_cycle_chip_files(const core::Settings& g, SelChipFiles& files, std::int64_t selectioncycle);
void flush_cycle_chip_files(SelChipFiles& files);
void close_cycle_chip_files(SelChipFiles& files);

// The genotype files open_cycle_chip_files starts are read again in the same cycle, by the programs it runs, so
// they stay in the page cache rather than leaving it as they are written (a prediction run that
// reads them after they have left it takes about a third longer); this lets go of those of cycle
// `selectioncycle` once the cycle is over.
void release_sel_tmp_chips_files(const core::Settings& g, std::int64_t selectioncycle,
                               const std::filesystem::path& root = ".");

// One reading pass over the open phase files of generation `tmpgenid`: the k-th pair of rows of
// every chromosome's files (haplotype 1, then 2) is individual startindiv+k-1, whose rows "Train"
// writes as write_sel_tmp_chips and "Test_" as write_sel_tmp_valid_chip would from its alleles,
// chromosomes joined (another word reads and writes nothing). The rows are formed from the phase
// rows' text directly; `allphase` and `allphaseqtn` are not used. The files then start again at
// their first row for another pass. A file that ends early, or a row that is not a row of allele
// codes of its chromosome's size, stops the run naming the file and line.
void determine_sel_tmp_chips(const core::Settings& g, const core::GenomeLayout& layout, core::GlobalSelection& sel,
                             SelChipFiles& files, std::int64_t tmpgenid, std::string_view dataset,
                             std::int64_t startindiv, std::int64_t endindiv);

// The individuals, in order, that a pass of `dataset` ("Train" or "Test_") over ids
// startindiv..endindiv gives rows, as determine_sel_tmp_chips chooses them.
std::vector<std::int64_t> sel_chip_row_ids(const core::Settings& g, const core::GlobalSelection& sel, std::string_view dataset,
                                        std::int64_t startindiv, std::int64_t endindiv);

// The training rows of individual `individ` from the row buffers: its genotype row, then its two
// phase rows. Pedigree BLUP writes every individual up to the last candidate;
// genomic prediction only those whose `phenvaltrain` entry inside the training window holds a
// phenotype, so that the genotype rows pair one by one with the training phenotype rows, and adds
// each written genotype to the `fixedsnp` sums of its loci. Other methods write nothing.
void write_sel_tmp_chips(const core::Settings& g, const core::GenomeLayout& layout, core::GlobalSelection& sel,
                         SelChipFiles& files, std::int64_t individ);

// The genotype row of individual `individ` on the test handle, when it lies in
// starttestindiv..endtestindiv.
void write_sel_tmp_valid_chip(const core::Settings& g, const core::GenomeLayout& layout,
                              const core::GlobalSelection& sel, SelChipFiles& files, std::int64_t individ);

// The true QTN genotypes of generation `testgen` (ids tmpstarttestindiv onwards) for the
// relationship-matrix program: its lines of the unrestricted (qtnmodel 1, 3) or restricted (2, 4)
// QTN genotype table under "SimulatedData/", copied unchanged into "TmpQtnGenotypeTest.txt" of the
// selection folder of cycle `selectioncycle`, or into "TmpQtnGenotypeLastGeneration.txt" when
// `testgen` is the cycle's own generation ngen + selectioncycle. The file is written whole or not
// at all: a table that is missing or ends early, or a line that is not a row of ntotqtn genotype
// codes, stops the run naming the table and line.
void write_testing_qtn_genotypes(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop,
                                 std::int64_t selectioncycle, std::int64_t testgen, std::int64_t tmpstarttestindiv,
                                 const std::filesystem::path& root = ".");

// --- Optimal contributions and coancestry ------------------------------------------------------------
//
// The relationship-matrix program (Ostrel) and the mate-allocation program (Tolvane) run in the
// cycle's folder "Selection/SelectionFolder<s>/" under `root`. Each is found in the working
// directory or beside the simulator, copied into the folder and started there with no arguments,
// its messages in "outDorr" or "outVelk". What an earlier run left (the matrix, "TolvaneResults/")
// is removed first; a run that fails or leaves no result prints the failure line
// "failure : Vexmoor : RunOstrel" (or RunTolvane) and stops naming program, folder and log.

inline constexpr std::string_view ostrel = "Ostrel";
inline constexpr std::string_view tolvane = "Tolvane";
inline constexpr std::string_view matrixfile = "GFullMatrix1-1.txt";
inline constexpr std::string_view resultsfolder = "TolvaneResults";
inline constexpr std::string_view frontierfile = "Frontier.txt";
inline constexpr std::string_view matinglistfile = "MatingListFinal.txt";

// "OstrelSpec.txt" of cycle `selectioncycle`: 31 lines, the four headers of 74 characters and the
// key records. The genotype file it names: "None" unless the method is genomic (or true values); else `genotdata`
// when not blank; else the cycle's chip testing file (estimated values) or "TmpQtnGenotypeTest.txt".
// `useprevallfreq` ("On" or "Off") asks for the frequencies of cycle 1 or the file's own.
void write_ostrel_spec(const core::Settings& g, const core::GenomeLayout& layout, std::int64_t selectioncycle,
                       std::string_view useprevallfreq, std::string_view genotdata,
                       const std::filesystem::path& root = ".");
void run_ostrel(std::int64_t selectioncycle, const std::filesystem::path& root = ".");

// "TolvaneSpec.txt" (keys in 40 columns, the target's in 41; the breeding-value file of the
// criterion; the gender lines when matings respect the genders, else the candidate count) and
// "GenderTesting.txt" (each candidate's id and gender in id order) of the cycle.
void write_tolvane_spec(const core::Settings& g, const core::Population& pop, const core::GlobalSelection& sel,
                        std::int64_t selectioncycle, std::int64_t currentgen, const std::filesystem::path& root = ".");
// "Seed.txt" of a selection folder: the stream's seed negated, without a draw.
void write_seed_file(const std::filesystem::path& folder, std::int64_t idum);
// Writes the seed file, then runs Tolvane; its frontier and mating list must be there after it.
void run_tolvane(std::int64_t selectioncycle, std::int64_t idum, const std::filesystem::path& root = ".");

// The spread of coancestry on Tolvane's frontier (last row's third item minus the first's) must
// come within 1.0e-4 in single precision of PercentageDifferenceInbreeding; when it does not, when
// the frontier holds no rows or a coancestry that is not a number, the two ERROR lines and stop
// 110001. A missing frontier file is an error naming it.
void check_delta_f_optim_contrib(const core::Settings& g, std::int64_t selectioncycle,
                             const std::filesystem::path& root = ".");

// The parents of selection generation `currentgen` by optimal contributions: the candidates' QTN
// genotypes when selecting on true values, the relationship matrix with the cycle's own
// frequencies, the mate allocation, the check of its coancestry, and the parents from its mating
// list. No random number is drawn.
pedigree::ParentPlan optimal_contribution_parents(const core::Settings& g, const core::GenomeLayout& layout,
                                                  const core::Population& pop, const core::GlobalSelection& sel,
                                                  std::int64_t idum, std::int64_t selectioncycle,
                                                  std::int64_t currentgen);

// One row per cycle in "SimulatedData/AverageCoancestry.txt": the candidates' average
// relationship (c'Gc, G against cycle 1's frequencies) with equal contributions and with their
// contributions as parents of generation `currentgen`; a later cycle keeps the header and the rows
// of the cycles before it. In the run's last generation a row for that generation follows, and the
// test window moves to it. Candidates without offspring: a WARNING and -99 after selection.
void compute_coancestry(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop,
                        core::GlobalSelection& sel, std::int64_t selectioncycle, std::int64_t currentgen,
                        const std::filesystem::path& root = ".");

// Both quadratic forms of the candidates' relationship matrix in one pass, a row at a time (memory
// O(n)): 1'G1/n² and x'Gx (0 when `x` is empty). Each record's label must be its candidate's id,
// `firstid` onwards.
struct CoancestryForms {
  double equal = 0.0;
  double given = 0.0;
};
CoancestryForms coancestry_forms(const std::filesystem::path& matrix, std::int64_t firstid, std::int64_t n,
                                const std::vector<double>& x);

}  // namespace vx::mating
