// The builders of one SNP chip and the choosers of the QTN sets of one chromosome, called by
// create_snp_chips_and_qtn_arrays; declared here so that they can be driven with a given site order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/farray.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/chromosome.hpp"
#include "vexmoor/core/state.hpp"

namespace vx::chips {

// The site tables of the chromosome being placed (sites 1..nlociperblock*nblock) and its current
// site order.
struct SiteTables {
  std::int64_t chrom = 0;
  std::int64_t nblock = 0;
  const Array1<double>& minorallelefreq;
  const Array1<std::int64_t>& snponarrays;
  const Array1<double>& inclphysicalmap;
  const Array1<std::int64_t>& inclmutindicator;
  const Array1<std::int64_t>& inclmutindicatorindivid;

  std::int64_t nsites() const { return core::nlociperblock * nblock; }
  bool is_mutation(std::int64_t s) const { return inclmutindicator(s) == 1; }
};

// The tables of `chromosome` with the founders' minor-allele frequencies and a site order.
SiteTables site_tables(const core::Chromosome& chromosome, const Array1<double>& minorallelefreq,
                      const Array1<std::int64_t>& snponarrays);

// Builds chip `chip` from the first nsnponarray sites of the order that are not de-novo mutations
// and whose minor-allele frequency lies in [minsnpfreq, maxsnpfreq]; writes its information and
// summary files and returns the order position at which it took its last SNP.
std::int64_t make_array(const SiteTables& t, std::int64_t chip, std::int64_t nsnponarray,
                       double minsnpfreq, double maxsnpfreq);

// Unrestricted and frequency-restricted QTN: every de-novo mutation site, then the first further
// (qualifying) sites of the order from position firstqtnpos on.
void choose_qtn_unrestricted(const SiteTables& t, std::int64_t nsnponarray, std::int64_t firstqtnpos);
void choose_qtn_restricted(const SiteTables& t, std::int64_t nsnponarray, std::int64_t firstqtnpos,
                         double minqtnfreq, double maxqtnfreq);

// The same two sets with the QTN inside the cluster regions of the chromosome's cluster file; the
// sites at order positions 1..lastsnp are kept out of the clusters.
void choose_qtn_unrestricted_clusters(core::Ran1& rng, const SiteTables& t, std::int64_t nsnponarray,
                                   std::int64_t lastsnp);
void choose_qtn_restricted_clusters(core::Ran1& rng, const SiteTables& t, std::int64_t nsnponarray,
                                 double minqtnfreq, double maxqtnfreq, std::int64_t lastsnp);

// Recombination-trait QTN: the first nsnponarray sites of the order.
void choose_qtn_recombination(const SiteTables& t, std::int64_t nsnponarray);

// Writes a chosen set, `sites` in any order (sorted here): the summary file with the mean expected
// heterozygosity 1 - p^2 - (1-p)^2 of its sites (0 for an empty set), and the information file with
// one record per site (index, site, frequency, position and, with `mutationfields`, the de-novo
// mutation flag and carrier).
void write_site_set(const SiteTables& t, std::span<std::int64_t> sites,
                  const std::filesystem::path& information, const std::filesystem::path& summary,
                  bool mutationfields);

}  // namespace vx::chips
