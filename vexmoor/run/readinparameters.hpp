// The reader of the simulator's specification file "VexmoorSpec.txt".
//
// The file holds key lines ("Key,value,value,...") grouped by box lines ("Box 1 - ...") into
// fifteen numbered boxes, with comment lines ("# ...") among them. Blanks and tabs carry no
// meaning: they are removed from a line before anything looks at it. Keys are recognised in any
// letter case; values keep their case. The two matrix keys are followed by one line per trait
// holding the lower triangle of that row or the whole row; a row given whole must agree with the
// lower triangle.
//
// Every failure prints the key's message and ends the run with the key's code (10 x box + item);
// the checks that need the whole file end it with 100001..100035; an unexpected line with 100000.
// A further line names where: "VexmoorSpec.txt, line N" with what is wrong on that line, or
// "VexmoorSpec.txt: no line gives Key, a key of box N" for a key that the run reads and the file
// lacks. A key is given once, and the words of a switch or choice key are exactly its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/core/state.hpp"
#include "vexmoor/run/settingsused.hpp"

namespace vx::run {

// Ceilings of the counts that the file gives. Every count is held to its ceiling on the line that
// gives it, before any table is sized by it, so that a mistyped count stops the run at once, naming
// its line, rather than after an allocation of that size has failed or filled the machine. Each
// ceiling is far above what a breeding programme uses, and low enough that sums and products of
// counts at their ceilings stay within 64-bit integers.
namespace ceiling {

// Generations of a run, burn-in and selection together (also the generation counts of the doubled
// haploids, of the pedigree before training, of selection on recombination and of optimal
// contributions). Tables of one entry per generation are made as soon as both counts are read;
// breeding programmes and drift studies run tens to a few thousand generations. The files that
// list generations give each number four digits.
inline constexpr std::int64_t kGenerations = 9'999;

// Individuals of the whole run: the sum over all generations, and so also the size of any one
// generation and every other count of individuals (parents, edited individuals, training set, the
// population of optimal contributions). Individuals are numbered through the run and every value
// phase keeps 4 QTN models x traits doubles per individual in four tables, so that a run of 10^8
// individuals already needs some 13 GB for one trait; whole national populations recorded over
// decades are of this order.
inline constexpr std::int64_t kIndividuals = 100'000'000;

// Chromosomes: each has a folder and a run of the coalescent simulator of its own. Farmed species
// have fewer than 100 pairs; some plants and fish a few hundred.
inline constexpr std::int64_t kChromosomes = 1'000;

// Founder haplotypes simulated per chromosome: one row of the founder store each. Real runs take
// thousands; a coalescent sample of a million already takes the outside simulator days.
inline constexpr std::int64_t kHaplotypes = 1'000'000;

// Loci of one chromosome given as a count: SNP of a chip, QTN of either distribution, QTN of the
// recombination trait and de-novo mutations, all of them sites of the chromosome; the longest
// chromosomes simulated hold fewer than 10^7 segregating sites. Gene edits of one individual, which
// go to QTN, are held to the same.
inline constexpr std::int64_t kLociPerChromosome = 10'000'000;

// SNP chips: a table of chips x chromosomes; programmes use a handful of densities.
inline constexpr std::int64_t kChips = 100;

// Traits: matrices of traits x traits and per-individual values for every trait; selection indices
// combine a few to some tens of traits. The variance files give each trait's number two digits.
inline constexpr std::int64_t kTraits = 99;

// Length of one chromosome in bases, as given to the coalescent simulator; the longest chromosomes
// known are below 10^10 bases.
inline constexpr std::int64_t kBases = 10'000'000'000;

// Effective population size given to the coalescent simulator, which takes 4 Ne; populations of
// farmed species are far below 10^9.
inline constexpr std::int64_t kEffectivePopulation = 1'000'000'000;

// Earlier runs merged into this one: one folder path each.
inline constexpr std::int64_t kMergeRuns = 10'000;

// Cells of one table that the reader itself sizes from a product of counts (the QTN flags of the
// gene drive, individuals x QTN x 2; the plans of gene editing, edited individuals x edits): 10^9
// cells of 8 bytes are 8 GB, a third of the memory of a 24 GB machine, before any other table.
inline constexpr std::int64_t kTableCells = 1'000'000'000;

}  // namespace ceiling

// One line split at its commas by the programs' one splitter (`Fields`, commas alone separating
// values): `first` is the key field with every blank and tab removed, and `second` holds one value
// field per comma, its blanks and tabs at both ends removed and those inside kept (a line without
// a comma has none; a line ending in its only comma has one, empty). A blank inside a value is
// part of a file name, and a slip in a number or a word. `held` counts the values the line holds:
// its value fields up to the last that is not empty, so that the trailing commas of a line written
// by a spreadsheet add no value.
struct SplitLine {
  std::string first;
  std::vector<std::string> second;
  std::size_t held = 0;
};
SplitLine parse_line(std::string_view line);

// A key of "VexmoorSpec.txt": its name as the file writes it, its box, the words it takes (none
// for a key of numbers, names or mode words), its stop code and how the record of the settings
// used holds it, from the table the reader checks the file with.
struct KeyInfo {
  std::string_view name;
  std::int64_t box;
  std::vector<std::string_view> words;
  std::int64_t code;  // the stop code of the key: 10 x box + item
  RecordRule record;
};
// Every key of the file, in the order of the boxes.
std::vector<KeyInfo> spec_keys();

// Whether MergeTypes asks for one of the two merges ("Ids" or "Directories").
bool merge_requested(const core::Settings& settings);

// The genetic covariances of the traits, covaspec(i, j) = coraspec(i, j) sqrt(varaspec(i)
// varaspec(j)) (the factor reads the upper triangle only), and their lower factor cholcovaspec,
// which the effect draw correlates the traits with. A matrix that has no factor (not positive
// definite, or a factor that is not all finite numbers) leaves cholcovaspec empty: the effect draw
// stops on it, while a continued run, which draws no effects, goes on.
void settle_genetic_covariance(core::Settings& settings);

// Reads "VexmoorSpec.txt" in `dir`, checks it and derives the coded settings into `global`.
// Returns the keys (as the table names them) whose lines the file gives and the run passed over
// unread, their switches being off.
std::vector<std::string_view> read_in_parameters(core::Global& global, const std::filesystem::path& dir = ".");

}  // namespace vx::run
