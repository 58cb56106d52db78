// Segregating-site extraction: from the converter's files of each chromosome to its founder store.
//
// A chromosome is laid out as nsegreg numbered slots: the converter's segregating sites, in their
// order, and ndenovomutperchr de-novo mutation slots at random places among them, which no founder
// carries. Optionally a share of the converter's sites is dropped at random (genome compression).
// A random subset of the remaining slots that fills whole 60-site blocks becomes the included
// sites; each included mutation gets a carrier among the run's individuals and one of its two
// haplotypes, and the founder haplotypes are packed 60 sites to a 64-bit word.
//
// Random draws per chromosome, in this order: one per converter site for compression, the slot
// permutation, the permutation that picks the included sites, then two per included mutation
// (carrier, haplotype); chromosome c draws before chromosome c + 1.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/farray.hpp"
#include "common/held.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/chromosome.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/population.hpp"
#include "vexmoor/core/rng.hpp"
#include "vexmoor/core/settings.hpp"

namespace vx::founders {

// Compression thins the converter's sites when it is switched on and keeps below 100 percent (a
// percentage that is not a number keeps everything).
bool compression_in_effect(const core::Settings& settings);

// The sites of the chromosome being extracted, held while it is: "slots" are all nsegreg sites
// (the converter's nsegregtmp sites and nmut mutation slots); under compression nsegregcomp of
// them (nsegregtmpcomp converter sites and every mutation slot) may be included.
struct SiteSlots {
  std::int64_t nsegreg = 0;
  std::int64_t nsegregtmp = 0;
  std::int64_t nmut = 0;
  std::int64_t nsegregtmpcomp = 0;
  std::int64_t nsegregcomp = 0;
  Array1<std::int64_t> compressindicator;  // [1..nsegregtmp] 1: the converter's site is kept
  Array1<std::int64_t> tmpwrk;             // [1..nsegreg]
  Array1<std::int64_t> tmpwrkcomp;         // [1..nsegregcomp]
  Array1<std::int64_t> mutindicator;       // [1..nsegreg]
  Array1<std::int64_t> mutsitesid;         // [1..ndenovomutperchr]
  Array1<double> allphysicalmap;           // [1..nsegreg]; -999.0 until assigned
  Array1<double> allphysicalmapcomp;       // [1..nsegregcomp]
  Array1<std::int64_t> randomsegreg;       // [1..nsegreg] or [1..nsegregcomp]
};

// Places the mutation slots among the converter's sites, gives every slot its map position and,
// under compression, lists the slots that may be included.
void insert_mutations(const core::Settings& settings, core::Ran1& rng, SiteSlots& slots, std::int64_t chrom);
// Chooses the included sites, the carriers of the included mutations among individuals
// 1..ncarriers, packs the founder haplotypes and writes the chromosome's founder store.
void restrict_segsites(const core::Settings& settings, std::int64_t ncarriers, core::GenomeLayout& layout,
                      core::Ran1& rng, SiteSlots& slots, core::Chromosome& chromosome);
// SNP per chip and QTN of the chromosome, checked against its included sites (stops 110007,
// 110008, 110009) and written to its counts file.
void determine_nb_of_snp_and_qtn(const core::Settings& settings, core::GenomeLayout& layout, std::int64_t chrom,
                            std::int64_t nsegregincl);

// The alleles of founder haplotype `h`, the next line of the converter's haplotype file `in` that
// holds anything: exactly `n` values 0 or 1, separated by blanks, tabs or commas. Allele k (from
// 0) is character 2k of the returned text, which is the line itself when it has the converter's
// layout (single blanks) and otherwise `row`, rebuilt in that layout. A missing line, a value other
// than a single 0 or 1, or too few or too many values stop the run naming the file and the line.
std::string_view read_haplotype_row(LineReader& in, std::int64_t h, std::int64_t n, std::string& row);

// The source of an included site that is a mutation slot: no founder carries it.
inline constexpr std::int64_t no_site = -1;

// Reads `nhaplos` rows of `nsites` alleles from the converter's haplotype file `in` and packs row
// h into haplotypes(h, 1..nblock), nblock = source.size() / nlociperblock. Included site j takes its
// allele from character source[j] of a row (2k for converter site k, from 0), or 0 when source[j]
// is `no_site`; the first site of a block goes to the highest of the block's bits. `each_row`
// receives every row's included alleles as the founder store writes them, " 0" or " 1" per site.
// `way` Table packs without the wide vectors the processor may have (the same result).
void pack_haplotype_rows(LineReader& in, std::int64_t nhaplos, std::int64_t nsites, std::span<const std::int64_t> source,
                         core::FounderHaplotypes& haplotypes, const std::function<void(std::string_view)>& each_row,
                         core::BitWay way = core::BitWay::Best);

// The extraction of a fresh run of `nindivp` individuals, one chromosome at a time: chromosome(c)
// for c = 1..nchrom in that order (their random draws are one stream), then finish() for the
// totals. Constructing it checks the settings it needs and holds every chromosome's counts in
// `layout` until it goes.
class Extraction {
 public:
  Extraction(const core::Settings& settings, std::int64_t nindivp, core::GenomeLayout& layout, core::Ran1& rng);
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;

  void chromosome(std::int64_t chrom);
  void finish();

 private:
  const core::Settings& settings_;
  core::GenomeLayout& layout_;
  core::Ran1& rng_;
  Held heldcounts_;
  // The individuals that may carry a de-novo mutation.
  std::int64_t ncarriers_;
  SiteSlots slots_;
  std::vector<std::array<std::int64_t, 3>> rows_;  // chromosome, slots, included sites so far
};

// The whole extraction of a fresh run of `nindivp` individuals, chromosome after chromosome.
void extract_segsites(const core::Settings& settings, std::int64_t nindivp, core::GenomeLayout& layout, core::Ran1& rng);

// Takes back what the extraction of chromosome `chrom` wrote (its founder store, map and counts
// files, the converter's site count it replaced, and the run's site-count table), leaving the
// chromosome as its converter left it. Best effort: used when the run fails elsewhere.
void undo_extraction(std::int64_t chrom);

}  // namespace vx::founders
