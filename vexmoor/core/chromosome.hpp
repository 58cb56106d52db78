// The chromosome being processed: what a phase that walks one chromosome needs of it, opened once
// per chromosome and handed to the gene drop, the chip and QTN placement and the writers, instead
// of living in the run-wide record where the next chromosome would silently overwrite it.
#pragma once

#include <cstdint>

#include "common/bigalloc.hpp"
#include "common/farray.hpp"

namespace vx::core {

// Tens of megabytes per chromosome, taken afresh for each one: in huge pages, and read into without
// being zeroed first where every word is read.
using FounderHaplotypes = Array2<std::int64_t, BigAllocator<std::int64_t>>;

struct Chromosome {
  std::int64_t chrom = 0;
  std::int64_t nsegregincl = 0;  // included sites of the founder store
  std::int64_t nblock = 0;       // whole 60-site blocks of the included sites
  std::int64_t nhaplos = 0;      // founder haplotypes
  // [1..nsegregincl] the included sites: slot among all sites, map position (0..1), de-novo
  // mutation flag and carrier.
  Array1<std::int64_t> inclsnpid;
  Array1<double> inclphysicalmap;
  Array1<std::int64_t> inclmutindicator;
  Array1<std::int64_t> inclmutindicatorindivid;
  // [1..nblock] share of the chromosome's map length in each block; the shares sum to 1 (up to
  // the rounding of a uniform share formed in single precision).
  Array1<double> recombfactperblock;
  // [1..nhaplos, 1..nblock] the packed founder haplotypes, read when the gene drop first needs them.
  FounderHaplotypes haplotypes;
};

}  // namespace vx::core
