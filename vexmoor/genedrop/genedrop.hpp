// Meiosis and the gene drop of the burn-in generations.
//
// The founder haplotypes of every chromosome are dropped through the pedigree one generation at a
// time. Each individual receives one gamete from its sire and one from its dam; a gamete is a
// mosaic of the parent's two haplotypes, switching at crossovers that are drawn block by block (at
// most one per 60-site block) with the block's share of the chromosome's map length. An unknown
// parent is replaced by two founder haplotypes drawn at random. Pre-drawn de-novo mutations are
// then set in their carriers, and doubled haploids copy their paternal haplotype over the maternal
// one.
//
// Files of chromosome c ("Chromosomes/Chromosome<c>/"):
//   "GenomeGeneration<g>.txt"            binary, one record: the packed genome of generation g,
//                                        row fastest, then block, then haplotype (1 sire, 2 dam)
//   "RecombinationTracking.txt"          one line per gamete: id (I20), first haplotype (I4),
//                                        crossover count (I10), crossover sites (I20 each)
//   "BaseIndividualGameteTracking.txt"   founder haplotypes drawn for unknown parents (I20, 4 I10)
//   "SequenceGenotypeGeneration<g>.bin"  full-sequence genotypes and phases (binary records of
//   "SequencePhaseGeneration<g>.bin"     the id and one 64-bit code per site)
// and for the whole run "SimulatedData/RecombinationCount.txt" (id and the crossovers in the
// gametes from the sire and from the dam, totals over the chromosomes dropped so far) and
// "SimulatedData/GlobalRecombLocationMax.txt" (each chromosome's largest crossover site).
//
// The single random stream is consumed in a fixed order: chromosome by chromosome, generation by
// generation, individual by individual in id order, the sire's side before the dam's; per side two
// draws for the founder haplotypes of an unknown parent, one for the first haplotype, then one per
// block and 59 more after every block with a crossover.
//
// One routine drops one generation of one chromosome: the burn-in calls it generation after
// generation for each chromosome, the selection generations chromosome after chromosome for each
// generation. Its parents come from the founders, from the generation before held in memory, or
// from the genome file of any earlier generation; its meiosis takes one map length for every parent
// or one per parent, and may change a parent's haplotypes before its gametes form and the new
// genomes after (gene editing and gene drive).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "common/farray.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/chromosome.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/chips/stores.hpp"
#include "vexmoor/pedigree/parentplan.hpp"

namespace vx::genedrop {

using core::mutation;
using core::recombination;

// --- File names ----------------------------------------------------------------------------------
// The files that other parts read are named in vexmoor/core/files.hpp; these are the gene drop's own.

std::filesystem::path base_gamete_file_path(std::int64_t chrom);
std::filesystem::path recomb_achieved_path(std::int64_t chrom);

// --- Genome files ----------------------------------------------------------------------------------

// Writes the words of a generation array (rows fastest, then blocks, then haplotypes) as the single
// record of a genome file.
void write_genome_file(const std::filesystem::path& path, std::span<const std::int64_t> words);
inline void write_genome_file(const std::filesystem::path& path, const Array3<std::int64_t>& genome) {
  write_genome_file(path, std::span<const std::int64_t>(genome.data(), genome.size()));
}
// Reads the single record of a genome file of n individuals and nblock blocks into `genome`, shaped
// [1..n, 1..nblock, 1..2] with shape_generation; a record of another size is an error naming the file.
void read_genome_file(const std::filesystem::path& path, std::int64_t n, std::int64_t nblock,
                    Array3<std::int64_t>& genome);
// Reads the individuals in rows `rows` (0-based, any order) of the genome file of a generation of n
// individuals and nblock blocks, in one pass forward through the file, into a store laid out as a
// generation of `storerows` individuals: row rows[k] becomes the store's row k (0-based), so block
// j (0-based) of its haplotype h (0, 1) lands at store[(h * nblock + j) * storerows + k]. A record of
// another size is an error naming the file.
void read_genome_rows(const std::filesystem::path& path, std::int64_t n, std::int64_t nblock,
                    std::span<const std::int64_t> rows, std::int64_t* store, std::size_t storerows);

// --- The chromosome --------------------------------------------------------------------------------

// Opens chromosome `chrom` of the founder store for the gene drop: its included sites and block
// count, its founder-haplotype count and its recombination map (the user's regions with hot spots
// on, else uniform). The founder haplotypes themselves are read when a drop first needs them.
core::Chromosome open_chromosome(const core::Settings& settings, const core::GenomeLayout& layout, std::int64_t chrom);

// --- Meiosis ---------------------------------------------------------------------------------------

// How the gametes of a generation form.
struct Meiosis {
  // Map length of one chromosome in Morgans, for every parent, unless the parents' plan gives each
  // its own (the parents of a selection generation); an unknown parent takes this one. Only a
  // common length is checked against the chromosome's block count: a parent's own length is what
  // its meiosis has.
  double morgans = 0.0;
  // A doubled haploid is formed from its sire's gamete alone: with this set its dam's gamete is not
  // drawn at all (selection generations); otherwise it is drawn and discarded (the burn-in).
  bool doubledhaploidsireonly = false;
  // Gene editing: a parent for which `edited` says yes has its two haplotypes (nblock words each)
  // copied and handed to `edit` before its gametes form. The parents' generation itself is not
  // changed: its genome file may still be being written, and it is the parents as they were born.
  std::function<bool(std::int64_t parent)> edited;
  std::function<void(std::int64_t parent, std::span<std::int64_t> hap1, std::span<std::int64_t> hap2)> edit;
  // Gene drive: called once the crossovers of a gamete are drawn, with the offspring, the side (1
  // sire, 2 dam), the parent (0 unknown), the crossover sites in ascending order and the parental
  // haplotype the gamete starts from (1, 2)...
  std::function<void(std::int64_t individ, std::int64_t side, std::int64_t parent,
                     std::span<const std::int64_t> crossovers, std::int64_t firstpos)>
      inherit;
  // ...and once the generation is formed, before its files are written, with the first id of the
  // generation and its genome array.
  std::function<void(std::int64_t firstid, Array3<std::int64_t>& genome)> homing;
  // A doubled haploid, once both its gametes are drawn: what its sire's gamete carried stands for
  // both sides (gene drive: its marks go over to the dam's side too).
  std::function<void(std::int64_t individ)> doubledhaploid;
};

// The crossovers of one gamete, drawn from `rng` (one draw per block, 59 more per crossover) with
// the crossover probability rate[j] in block j+1: their sites in ascending order in
// recomblocation[0..count-1] (the rest untouched), the count added to `crossovers` (the
// individual's count from that parent) and `maxsite` (the chromosome's largest crossover site)
// raised. Returns the count.
std::int64_t draw_crossovers(core::Ran1& rng, std::span<const double> rate, std::span<std::int64_t> recomblocation,
                            std::int64_t& crossovers, std::int64_t& maxsite);

// --- Recombination map -------------------------------------------------------------------------------

// Block shares of the map length from the user's regions file of the chromosome
// ("RecombinationSpecifications/Chromosome<c>.txt") and its included sites' map positions, into
// chromosome.recombfactperblock[1..nblock]; writes the achieved map beside it. A bad regions file
// stops the run naming the file and line.
void read_recomb_spec(core::Chromosome& chromosome);

// Checks every chromosome's regions file, when the run has one, as the coalescent simulator (when
// `simulated`: a fresh run makes founders) and the gene drop each will (their own checks and stop
// codes, the simulator's first), and refuses regions that overlap (110035, naming both lines),
// whose shares the map cannot both give: a bad file stops the run before anything changes. A run
// that continues another (not `simulated`) prints a NOTE for each regions file that now gives
// another hot-spot file than the founders were made with.
void check_recomb_specs(const core::Settings& settings, bool simulated);

// Fills chromosome.recombfactperblock: the user's map with hot spots on, else the uniform share
// 1/nblock in single precision.
void set_recomb_rates(const core::Settings& settings, core::Chromosome& chromosome);

// --- Gene drop of one generation ---------------------------------------------------------------------

// Shapes the generation array [1..nindiv, 1..nblock, 1..2] for a gene drop, or for a genome file
// read into it. Either sets every element, so the array is not cleared: one that already has this
// shape is kept as it is, and one of another shape keeps its storage when that holds the new
// shape (else takes storage of exactly its size).
void shape_generation(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock);

// Working memory and file positions of the gene drop that a caller keeps from one generation to
// the next, and from one chromosome to the next.
//
// It holds the parents' generation: when a drop finds the generation array as the drop before left
// it (same memory, same shape, not reshaped in between), that generation becomes the parents
// without its genome file being read back, and the parents' memory becomes the new generation's
// array. A generation's genome file is written in the background from the generation array while
// the caller reads the array and the next generation is formed. Until the next drop with the work
// or finish(), the caller must neither change nor reshape the generation array nor read that genome
// file. finish() waits for the file and stops the run, naming the file, when it could not be
// written; a later drop does the same for the file of the generation before it.
//
// It also carries where the tracking and count files of the chromosome end, so a drop that
// continues the drop before appends there instead of counting the files' lines from their start.
class GeneDropWork {
 public:
  GeneDropWork();
  ~GeneDropWork();
  GeneDropWork(const GeneDropWork&) = delete;
  GeneDropWork& operator=(const GeneDropWork&) = delete;
  void finish();
  // Frees the parents' memory that the work keeps for the next generation of its chromosome (a
  // caller keeping one work per chromosome holds one generation, not one per chromosome); where
  // the files end is kept.
  void release_memory();
  // The count file is shared by every chromosome, and each chromosome's drop of a generation
  // rewrites that generation's lines: after the last of them it ends at `end`, which the next
  // generation's drop with this work continues from.
  void count_file_ends_at(std::uintmax_t end);
  struct Held;
  std::unique_ptr<Held> held_;
};

// shape_generation for a caller that keeps `work`: a genome file still being written from the array
// is finished before the array changes shape.
void shape_generation(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock, GeneDropWork& work);

// Acquires storage for a generation array of up to nindiv individuals and nblock blocks, asking
// for huge pages before anything writes it; an array that already has the storage is kept as it is,
// one that has to grow loses its contents.
void reserve_generation(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock);

// Acquires the memory of two generations of up to nindiv individuals and nblock blocks, the
// generation array's and the work's, once, so that every later generation and chromosome of that
// size or less reuses it instead of faulting fresh pages in.
void reserve_generations(Array3<std::int64_t>& genome, GeneDropWork& work, std::int64_t nindiv, std::int64_t nblock);

// Where the known parents of a generation come from. Unknown parents (id 0) always pass on
// founder haplotypes, and a parent earlier in the same generation (an imported pedigree) its
// finished haplotypes.
enum class ParentSource {
  Founders,  // no parent of an earlier generation: generation 1
  Memory,    // the generation before as the drop before with the work left it; any other from its file
  Files,     // every parent from the genome file of its generation
};

// Drops chromosome `chromosome` through the offspring of `plan` (all of its generation) into
// `genome` (shaped by the caller for their number of rows and the chromosome's blocks), each with
// the plan's parents and, when the plan gives them, the parents' own map lengths: takes every draw,
// continues the tracking and count files, and writes the generation's genome file (in the
// background, see GeneDropWork).
//
// It reads the generation's doubled-haploid setting and de-novo mutations and the parents'
// generations, and adds to the individuals' crossover counts and the chromosome's largest crossover
// site.
void drop_generation(const core::Settings& settings, core::Population& population, core::GenomeLayout& layout,
                    core::Ran1& rng, core::Chromosome& chromosome, const pedigree::ParentPlan& plan,
                    ParentSource source, const Meiosis& meiosis, Array3<std::int64_t>& genome, GeneDropWork& work);

// The genomes of a generation are formed in runs of blocks on the threads the process may use, a
// thread for at least this many words of the generation (some hundreds of thousands unless set);
// returns the value before. Lets a test share out even a small generation.
std::size_t set_words_per_thread(std::size_t words);

// A burn-in generation: drop_generation into `genome` with the run's common map length and the
// parents the pedigree gives, parents from memory where the work holds them.
void gene_drop_burnin_indiv(const core::Settings& settings, core::Population& population, core::GenomeLayout& layout,
                         core::Ran1& rng, core::Chromosome& chromosome, std::int64_t currentgen, std::int64_t startindiv,
                         std::int64_t endindiv, Array3<std::int64_t>& genome, GeneDropWork& work);
void gene_drop_burnin_indiv(const core::Settings& settings, core::Population& population, core::GenomeLayout& layout,
                         core::Ran1& rng, core::Chromosome& chromosome, std::int64_t currentgen, std::int64_t startindiv,
                         std::int64_t endindiv, Array3<std::int64_t>& genome);

// --- Full-sequence files -------------------------------------------------------------------------------

// Genotype and phase files of generation currentgen of chromosome chrom, individuals
// startindiv..endindiv in rows 1.. of tmpgenome.
void write_out_indiv_phase(const Array3<std::int64_t>& tmpgenome, std::int64_t chrom, std::int64_t currentgen,
                        std::int64_t startindiv, std::int64_t endindiv, std::int64_t nblock);

// --- Burn-in driver ------------------------------------------------------------------------------------

// "SimulatedData/GlobalRecombLocationMax.txt": one line per chromosome, its number and
// `globalrecomblocationmax`, written aside and put in place whole; read back by line order (the
// chromosome number a line carries is not looked at), a missing or short file naming file and line.
void write_recomb_location_max(const core::Settings& settings, const core::GenomeLayout& layout);
void read_recomb_location_max(const core::Settings& settings, core::GenomeLayout& layout);

// Drops every chromosome through the burn-in generations of the run's window, places the chips and
// QTN after generation 1 and writes every generation's files.
void drop_haplo_burnin_and_make_arrays(core::Run& run, chips::ChipStores& stores);

}  // namespace vx::genedrop
