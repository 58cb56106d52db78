// SNP chips and QTN placement of one chromosome, and the chip and QTN files of every generation.
//
// Once per chromosome, when generation 1 has been dropped, the founders' minor-allele frequencies
// are counted and the sites of every SNP chip and of the QTN sets are chosen by walking random
// orders of the chromosome's included sites. The choice is written to information files in
// "Chromosomes/Chromosome<c>/" that fix the chips and QTN for the rest of the run:
//   "MinorAlleleFrequency.txt"           a report: the founders' minor-allele frequency per site
//   "Chip<h>SnpInformation.txt"          one record per SNP: index, site, frequency, position
//   "UnRestrictedQtnInformation.txt"     one record per QTN: index, site, frequency, position,
//   "RestrictedQtnInformation.txt"       de-novo mutation flag, carrier
//   "RecombinationQtnInformation.txt"    as a chip (recombination trait only)
// each with a one-line summary of the set's mean expected heterozygosity. Every reader takes the
// site from field 2; the sites of a file are distinct and ascending.
//
// After every generation's gene drop (burn-in or selection) the phase, genotype and, for the QTN
// sets, allele-frequency files of the generation are written from the packed genome.
#pragma once

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/farray.hpp"
#include "vexmoor/core/chromosome.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/chips/chipspool.hpp"
#include "vexmoor/chips/recentphase.hpp"

namespace vx::chips {

// --- Choice of the chips and QTN, generation 1 ---------------------------------------------------

// Minor-allele frequencies [1..nlociperblock*nblock] of the founders (sire and dam both unknown)
// of generation 1, held in `genome`; also written to "MinorAlleleFrequency.txt".
Array1<double> compute_minor_allele_frequency(const core::Population& population, const Array3<std::int64_t>& genome,
                                           std::int64_t chrom, std::int64_t nblock);

// Chooses the chromosome's SNP chips, its unrestricted and restricted QTN and, with the
// recombination trait, its recombination-trait QTN, and writes their information and summary
// files. Needs the founders' minor-allele frequencies and the included-site tables of the
// chromosome; draws the site orders and the cluster marks from `rng`, the run's stream.
void create_snp_chips_and_qtn_arrays(const core::Settings& settings, const core::GenomeLayout& layout, core::Ran1& rng,
                                const core::Chromosome& chromosome, const Array1<double>& minorallelefreq);

// --- QTN cluster regions --------------------------------------------------------------------------

// One region of a cluster file: candidate sites first..last (inclusive, 1-based) and the number
// of QTN it is to hold.
struct ClusterRegion {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t count = 0;
  double share = 0.0;
  std::int64_t line = 0;  // line of the file that gave the region
  double start = 0.0;     // and the fractions it gave
  double end = 0.0;
};

// "QtnSpecifications/Chromosome<c>.txt" relative to the working directory.
std::filesystem::path cluster_file_path(std::int64_t chrom);

// Reads a cluster file (one region per non-blank line: start and end as fractions of the
// chromosome, share of its QTN) for a chromosome of `nsites` sites carrying `nqtvonchr` QTN, and
// turns it into regions with their QTN counts: each share's count rounded down, the rest to the
// last region of the file, and a region's QTN beyond its number of sites passed on to the next
// region (beyond the last one the run stops with 110030). A malformed, empty, out-of-range or
// overlapping region, a share outside 0..1 or shares summing to 0 stop the run with a message
// naming the file and line. Shares that do not sum to exactly 1 are rescaled; with `warn` the
// rescaling is announced on the screen.
std::vector<ClusterRegion> read_qtn_cluster_file(const std::filesystem::path& path, std::int64_t chrom,
                                              std::int64_t nqtvonchr, std::int64_t nsites,
                                              bool warn);

// Marks nqtvonchr cluster sites of the chromosome in isqtvpos[1..nloci*nblock] at random inside
// the regions of its cluster file, never a site at order positions 1..lastsnp of snponarrays; the
// sites of each region are tried in an order drawn from `rng`.
void get_qtv_positions(core::Ran1& rng, std::int64_t nqtvonchr, std::int64_t nloci,
                     std::int64_t nblock, std::int64_t chrom, Array1<std::int64_t>& isqtvpos,
                     const Array1<std::int64_t>& snponarrays, std::int64_t lastsnp, bool first);

// --- Chip and QTN files of one generation ---------------------------------------------------------

// The site sets with generation files.
enum class SiteSet { Chip, Unrestricted, Restricted, Recombination };

// The names, inside a chromosome's folder, of a set's information file and of its phase, genotype
// and allele-frequency files of generation `gen` (`chip` numbers a chip; a chip has no frequency
// file). Every phase that reads these files takes the names from here.
struct SetFiles {
  std::string information;
  std::string phase;
  std::string genotype;
  std::string frequency;  // empty for a chip
};
SetFiles set_files(SiteSet set, std::int64_t chip, std::int64_t gen);

// The packed genome of a generation as the gene drop holds it (rows fastest, then blocks, then the
// two haplotypes), read through its words: the writers below only read it, and a writer that runs
// beside the next generation's drop keeps reading the same words while the array that held them
// changes hands.
struct GenomeWords {
  const std::int64_t* words = nullptr;
  std::int64_t rows = 0, nblock = 0;
  GenomeWords(const std::int64_t* w, std::int64_t r, std::int64_t b) : words(w), rows(r), nblock(b) {}
  // A generation array shaped [1..rows, 1..nblock, 1..2].
  GenomeWords(const Array3<std::int64_t>& genome)  // NOLINT(google-explicit-constructor): the arrays the callers hold
      : words(genome.data()), rows(genome.hi1()), nblock(genome.hi2()) {}
  // Row r, block b, haplotype h, each from 1.
  std::int64_t operator()(std::int64_t r, std::int64_t b, std::int64_t h) const {
    assert(r >= 1 && r <= rows && b >= 1 && b <= nblock && (h == 1 || h == 2));
    return words[static_cast<std::size_t>((r - 1) + (b - 1) * rows + (h - 1) * rows * nblock)];
  }
  const std::int64_t* at(std::int64_t r, std::int64_t b, std::int64_t h) const {
    return words + static_cast<std::size_t>((r - 1) + (b - 1) * rows + (h - 1) * rows * nblock);
  }
};

// Writes the phase and genotype files (and, for a QTN set, the allele-frequency file) of one set of
// chromosome `chrom` for generation `currentgen`, individuals startindiv..endindiv held in rows
// 1..endindiv-startindiv+1 of `tmpgenome`. The set's sites are the first nsnponarray records of
// its information file. `chip` is used only for SiteSet::Chip.
// The rows are formed on `threads` threads (0: two if the process may use more than one CPU) and
// written in order. With `keep`, the phase rows are also kept there in bits, with the stamp of the
// phase file as written. `way` Table forms the rows through the byte tables, as on processors
// without a quick bit extraction, whatever the processor (the same bytes).
void write_generation_files(const GenomeWords& tmpgenome, SiteSet set, std::int64_t chrom,
                          std::int64_t chip, std::int64_t currentgen, std::int64_t startindiv,
                          std::int64_t endindiv, std::int64_t nblock, std::int64_t nsnponarray, int threads = 0,
                          chips::PhaseBits* keep = nullptr, core::BitWay way = core::BitWay::Best);

// Every set of one chromosome and generation, in the order the gene-drop drivers use: chips
// 1..nchip, unrestricted QTN, restricted QTN, and recombination-trait QTN when that trait is on.
// With `recent`, the selection chip's phase rows are kept there for the selection cycles; with
// `spool`, every chip's are set aside there for the whole-run chip files.
void fill_chip_and_qtn_files(const core::Settings& settings, const core::GenomeLayout& layout, const GenomeWords& tmpgenome, std::int64_t chrom,
                         std::int64_t currentgen, std::int64_t startindiv, std::int64_t endindiv, std::int64_t nblock,
                         int threads = 0, chips::RecentPhase* recent = nullptr, chips::ChipSpool* spool = nullptr);

// Where the gene drop keeps generation `gen`'s selection-chip phase rows for the selection cycles:
// `recent`, or nullptr when they are not kept. Of the burn-in, only the last two generations are kept: a cycle reads the
// earlier ones of a longer training window from their files.
chips::RecentPhase* chip_phase_keeper(const core::Settings& settings, chips::RecentPhase& recent, std::int64_t gen);

}  // namespace vx::chips
