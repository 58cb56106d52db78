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
// The gamete, mutation, map and full-sequence routines and the genome-file codec work on any range
// of individuals, so the selection generations reuse them unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "common/farray.hpp"
#include "vexmoor/core/state.hpp"

namespace vx::genedrop {

// --- Block operations (60 sites per block, site k at the bit of weight 2^(nloci-k)) -------------

// Sites 1..recombloc of blockidin1 and sites recombloc+1..nloci of blockidin2 (0 <= recombloc <= nloci).
constexpr std::int64_t recombination(std::int64_t nloci, std::int64_t blockidin1, std::int64_t blockidin2,
                                     std::int64_t recombloc) {
  const std::uint64_t low = (std::uint64_t{1} << (nloci - recombloc)) - 1;  // sites after recombloc
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(blockidin1) & ~low) |
                                   (static_cast<std::uint64_t>(blockidin2) & low));
}

// blockidin with the allele at site mutationloc (1..nloci) exchanged, 0 for 1 and 1 for 0.
constexpr std::int64_t mutation(std::int64_t nloci, std::int64_t blockidin, std::int64_t mutationloc) {
  return blockidin ^ static_cast<std::int64_t>(std::uint64_t{1} << (nloci - mutationloc));
}

// --- File names ----------------------------------------------------------------------------------

std::filesystem::path genomefilepath(std::int64_t chrom, std::int64_t gen);
std::filesystem::path trackingfilepath(std::int64_t chrom);
std::filesystem::path basegametefilepath(std::int64_t chrom);
inline const std::filesystem::path kRecombCountFile = "./SimulatedData/RecombinationCount.txt";
inline const std::filesystem::path kRecombMaxFile = "./SimulatedData/GlobalRecombLocationMax.txt";
std::filesystem::path recombspecpath(std::int64_t chrom);
std::filesystem::path recombachievedpath(std::int64_t chrom);

// --- Genome files ----------------------------------------------------------------------------------

// Writes `genome` [1..n, 1..nblock, 1..2] as the single record of a genome file.
void writegenomefile(const std::filesystem::path& path, const Array3<std::int64_t>& genome);
// Reads the single record of a genome file of n individuals and nblock blocks into `genome`,
// sized [1..n, 1..nblock, 1..2]; a record of another size is an error naming the file.
void readgenomefile(const std::filesystem::path& path, std::int64_t n, std::int64_t nblock,
                    Array3<std::int64_t>& genome);

// --- Meiosis ---------------------------------------------------------------------------------------

// The crossovers of one gamete, drawn from the run's stream as a gamete draws them (one draw per
// block, 59 more per crossover) without touching any haplotype: their sites in ascending order in
// recomblocation[0..count-1] (the rest untouched), the count added to
// recombcount(individ, parentgender), globalrecomblocationmax(chrom) raised and, with gene drive on
// in a selection generation, the drive flags inherited. Returns the count.
std::int64_t drawcrossovers(core::Run& run, std::int64_t chrom, std::int64_t individ, std::int64_t parentgender,
                            std::int64_t firstpos, std::span<std::int64_t> recomblocation);

// One gamete of a parent whose two haplotypes are gametes[0..nblock-1] (haplotype 1) and
// gametes[nblock..2*nblock-1] (haplotype 2), starting with haplotype `firstpos`. Returns the
// crossover count in nrecombperind, their sites in recomblocation[0..] (the rest -99) and the
// gamete in recombinedgamete[0..nblock-1]; adds the count to recombcount(individ, parentgender) and
// raises globalrecomblocationmax(chrom). With gene drive on, an individual of a selection
// generation inherits the parent's drive flags along the gamete.
void recombinegametes(core::Run& run, std::int64_t chrom, std::int64_t individ, std::int64_t parentgender,
                      std::span<const std::int64_t> gametes, std::int64_t firstpos,
                      std::int64_t& nrecombperind, std::span<std::int64_t> recomblocation,
                      std::span<std::int64_t> recombinedgamete);

// Sets the de-novo mutations that the founder store assigns to `individ` on `chrom` in row
// `indivpos` of tmpgenome. Draws nothing.
void addmutinped(core::Run& run, std::int64_t chrom, std::int64_t individ, std::int64_t indivpos);

// Copies the parent's gene-drive flags of the chromosome's QTN into haplotype `parentgender` of
// `individ`, each QTN from the parental haplotype that the gamete carries at its site.
void definegenedriveinheritance(core::Global& global, std::int64_t individ, std::int64_t parentgender,
                                std::int64_t currchrom, std::span<const std::int64_t> recomblocation,
                                std::int64_t firstpos);

// --- Recombination map -------------------------------------------------------------------------------

// Block shares of the map length from the user's regions file of the chromosome
// ("RecombinationSpecifications/Chromosome<c>.txt"), into recombfactperblock[1..nblock]; writes the
// achieved map beside it. A bad regions file stops the run naming the file and line.
void readrecombspec(core::Global& global, std::int64_t chrom);

// Fills recombfactperblock (user map, or the uniform share 1/nblock in single precision) and
// recombrateperblock = morgans * share, for the chromosome about to be dropped.
void setrecombrates(core::Global& global, std::int64_t chrom);

// --- Gene drop of one generation ---------------------------------------------------------------------

// Shapes the generation array [1..nindiv, 1..nblock, 1..2] for a gene drop. The gene drop sets
// every element, so an array that already has this shape is kept as it is rather than cleared.
void shapegeneration(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock);

// Working memory of the gene drop that a caller may keep from one generation to the next, and from
// one chromosome to the next. It holds the parents' generation; when the next call finds the
// generation array as the last call left it (same memory, same shape, read but not changed in
// between), that generation becomes the parents without its genome file being read back, and the
// parents' memory becomes the new generation's array. Otherwise, and always without kept work, the
// parents come from their file.
//
// With kept work a generation's genome file is written in the background from the generation array
// while the caller reads the array and the next generation is formed. Until the next call with the
// work or finish(), the caller must neither change nor reshape the generation array nor read that
// genome file. finish() waits for the file and stops the run, naming the file, when it could not be
// written; a later call does the same for the file of the generation before it.
class GeneDropWork {
 public:
  GeneDropWork();
  ~GeneDropWork();
  GeneDropWork(const GeneDropWork&) = delete;
  GeneDropWork& operator=(const GeneDropWork&) = delete;
  void finish();
  struct Held;
  std::unique_ptr<Held> held_;
};

// shapegeneration for a caller that keeps `work`: a genome file still being written from the array
// is finished before the array changes shape.
void shapegeneration(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock, GeneDropWork& work);

// Acquires storage for a generation array of up to nindiv individuals and nblock blocks, asking
// for huge pages before anything writes it; an array that already has the storage is kept as it is,
// one that has to grow loses its contents.
void reservegeneration(Array3<std::int64_t>& genome, std::int64_t nindiv, std::int64_t nblock);

// Acquires the memory of two generations of up to nindiv individuals and nblock blocks, the
// generation array's and the work's, once, so that every later generation and chromosome of that
// size or less reuses it instead of faulting fresh pages in.
void reservegenerations(Array3<std::int64_t>& genome, GeneDropWork& work, std::int64_t nindiv, std::int64_t nblock);

// Drops chromosome `chrom` through the individuals startindiv..endindiv of generation `currentgen`
// into globalgenome.tmpgenome (acquired by the caller with their number of rows), continues the
// tracking and count files and writes the generation's genome file (in the background with kept
// work, see GeneDropWork).
void genedropburninindiv(core::Run& run, std::int64_t chrom, std::int64_t currentgen, std::int64_t startindiv,
                         std::int64_t endindiv);
void genedropburninindiv(core::Run& run, std::int64_t chrom, std::int64_t currentgen, std::int64_t startindiv,
                         std::int64_t endindiv, GeneDropWork& work);

// --- Full-sequence files -------------------------------------------------------------------------------

// Genotype and phase files of generation currentgen of chromosome chrom, individuals
// startindiv..endindiv in rows 1.. of tmpgenome.
void writeoutindivphase(const Array3<std::int64_t>& tmpgenome, std::int64_t chrom, std::int64_t currentgen,
                        std::int64_t startindiv, std::int64_t endindiv, std::int64_t nblock, std::int64_t nloci);
void writeoutindivphase(const core::Run& run, std::int64_t chrom, std::int64_t currentgen,
                        std::int64_t startindiv, std::int64_t endindiv, std::int64_t nblock, std::int64_t nloci);

// --- Burn-in driver ------------------------------------------------------------------------------------

// Acquire or release the arrays of the burn-in: the first word of chromlevel, lower-cased, is
// "allchrom" for the whole-run group, anything else for the per-chromosome group.
void allocatearraysfordrophaploburnin(core::Run& run, std::string_view chromlevel);
void deallocatearraysfordrophaploburnin(core::Run& run, std::string_view chromlevel);

// Drops every chromosome through the burn-in generations of the run's window, places the chips and
// QTN after generation 1 and writes every generation's files.
void drophaploburninandmakearrays(core::Run& run);

}  // namespace vx::genedrop
