// The founder store of each chromosome and its readers.
//
// A fresh run writes, in "Chromosomes/Chromosome<c>/", six files per chromosome that every later
// phase (and every later run continuing from the same data set) reads back:
//   "SegSitesIncluded.txt"        the number of included sites (a multiple of 60)
//   "MutDeNovoInfo.txt"           one line per included de-novo mutation: slot, carrier, haplotype
//                                 of the carrier (1 sire, 2 dam), block, included-site number (5 I20)
//   "MutIndivIndicator.txt"       one line per individual: id, 1 when it carries a mutation (2 I10)
//   "PhysicalMapIncluded.txt"     one line per included site: number, slot, position (F20.10),
//                                 mutation flag, carrier (I10 I10 F20.10 I10 I10)
//   "MacsHaplotypesIncluded.txt"  one line per founder haplotype: its alleles, " 0" or " 1" each
//   "MacsHaplotypesInBlocks.txt"  one binary record: the packed haplotypes, haplotype index fastest
// and beside them the counts file "NbOfQtnMutationsAndSnp.txt" (QTN, mutations and SNP per chip;
// a second line for the recombination trait).
//
// The readers check the form of every line they read and name the file and line on a fault; a
// missing file is an error naming its path, except "MutIndivIndicator.txt", whose absence means
// that no individual carries a mutation. They size the arrays they fill themselves, keeping an
// array that the caller already holds with the right bounds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "common/farray.hpp"
#include "common/held.hpp"
#include "vexmoor/core/chromosome.hpp"
#include "vexmoor/core/population.hpp"
#include "vexmoor/core/settings.hpp"

namespace vx::founders {

// The number of whole 60-site blocks that `nsites` sites fill. Integer division: the sites past the
// last whole block are left out, and the included sites never outnumber the sites there are.
std::int64_t block_count(std::int64_t nsites);

// Every chromosome's counts, de-novo mutation records and carrier flags, then the run totals
// ntotqtn, ntotqtngamma, ntotqtnrecomb (only with the recombination trait), nsnp (selection chip)
// and nsnpforsel, for a run of `nindivp` individuals. Reads nchrom, nchip, ndenovomutperchr,
// recombselonoff, nqtngamma, tmpchip, usesnpchiponoff and qtnonselectionchip of the settings. A
// chromosome without carrier file keeps its flags as they were.
void read_segsites_data_from_all_chrom(const core::Settings& settings, std::int64_t nindivp, core::GenomeLayout& layout);

// For a run that continues another: the counts files of the data set record the number of chips,
// the QTN and SNP counts per chromosome and the recombination trait that the earlier run fixed.
// A setting that differs from them stops, naming its key, both values and the file, and `keep`.
// The recombination trait's QTN count is the layout's ntotqtnrecomb.
void check_continued_counts(const core::Settings& settings, const core::GenomeLayout& layout, std::string_view keep);
// Acquires what read_segsites_data_from_all_chrom fills for a run of `nindivp` individuals, zero-filled
// (the de-novo mutation records with -99, the mark of a row without a mutation).
void allocate_segsites_data_from_all_chrom(const core::Settings& settings, std::int64_t nindivp, core::GenomeLayout& layout);
// Releases what read_segsites_data_from_all_chrom fills: the per-chromosome site, QTN and SNP counts,
// the de-novo mutation records and the carrier flags.
void release_segsites_data_from_all_chrom(core::GenomeLayout& layout);

// Every chromosome's counts and de-novo mutation records in `layout`, acquired
// (allocate_segsites_data_from_all_chrom) and released when the returned Held goes.
inline Held hold_chromosome_counts(const core::Settings& settings, std::int64_t nindivp, core::GenomeLayout& layout) {
  allocate_segsites_data_from_all_chrom(settings, nindivp, layout);
  return Held([&layout] { release_segsites_data_from_all_chrom(layout); });
}

// The included sites of chromosome chromosome.chrom (inclsnpid, inclphysicalmap, inclmutindicator,
// inclmutindicatorindivid, chromosome.nsegregincl rows) and chromosome.nhaplos, the number of
// founder haplotypes (founder_haplotype_count of the nsegregincl / 60 blocks).
void read_segsites_data_per_chrom(core::Chromosome& chromosome);

// The number of founder haplotypes of a chromosome of `nblock` blocks: the size of its packed
// record ("MacsHaplotypesInBlocks.txt") over nblock words, read from the record's framing alone; a
// size that is no whole number of haplotypes stops the run naming the file. Without a packed
// record or a whole block, the rows of the converter's haplotype file are counted.
std::int64_t founder_haplotype_count(std::int64_t chrom, std::int64_t nblock);

// The packed founder haplotypes of one chromosome into haplotypes[1..nhaplos, 1..nblock]; the
// record must hold exactly that many words.
void read_founder_haplotypes(std::int64_t chrom, std::int64_t nhaplos, std::int64_t nblock,
                           core::FounderHaplotypes& haplotypes);

}  // namespace vx::founders
