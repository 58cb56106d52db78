// Packing of biallelic sites into 64-bit block ids.
//
// A haplotype's sites are stored in blocks of n consecutive sites (n = 60 throughout the
// simulator; any n from 1 to 63 works). Site k of a block (k = 1..n) is the bit of weight
// 2^(n-k): site 1 is the most significant of the n low bits, site n the least significant. With
// n = 60 the four highest bits of the word stay 0, so a block id is never negative.
//
// These sit in the innermost loops of the gene drop and of every genotype and phase writer, so
// they are inline and work with shifts and masks. For every id made by packing 0/1 alleles this is
// exactly the sum of the weights of the sites that carry allele 1.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>

namespace vx::core {

// Sites per block in the simulator.
inline constexpr std::int64_t nlociperblock = 60;

// Site s (1-based over a chromosome) lies in block site_block(s) (1-based) at position
// site_in_block(s) (1..nlociperblock) of that block.
constexpr std::int64_t site_block(std::int64_t site) { return (site - 1) / nlociperblock + 1; }
constexpr std::int64_t site_in_block(std::int64_t site) { return site - (site_block(site) - 1) * nlociperblock; }
// The shift that brings position `pos` (1..nlociperblock) of a block to the lowest bit.
constexpr int site_shift(std::int64_t pos) { return static_cast<int>(nlociperblock - pos); }
// The allele (0 or 1) at position `pos` of a block.
constexpr int allele(std::int64_t blockid, std::int64_t pos) {
  return static_cast<int>((static_cast<std::uint64_t>(blockid) >> site_shift(pos)) & 1U);
}

// Positions 1..recombloc of blockidin1 and recombloc+1..nloci of blockidin2 (0 <= recombloc <= nloci).
constexpr std::int64_t recombination(std::int64_t nloci, std::int64_t blockidin1, std::int64_t blockidin2,
                                     std::int64_t recombloc) {
  const std::uint64_t low = (std::uint64_t{1} << (nloci - recombloc)) - 1;  // positions after recombloc
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(blockidin1) & ~low) |
                                   (static_cast<std::uint64_t>(blockidin2) & low));
}

// blockidin with the allele at position mutationloc (1..nloci) exchanged, 0 for 1 and 1 for 0.
constexpr std::int64_t mutation(std::int64_t nloci, std::int64_t blockidin, std::int64_t mutationloc) {
  return blockidin ^ static_cast<std::int64_t>(std::uint64_t{1} << (nloci - mutationloc));
}

// The layout every genome, chip and sequence file relies on.
static_assert(nlociperblock == 60, "genome files hold 60 sites per 64-bit block");
static_assert(site_block(1) == 1 && site_in_block(1) == 1);
static_assert(site_block(60) == 1 && site_in_block(60) == 60);
static_assert(site_block(61) == 2 && site_in_block(61) == 1);
static_assert(site_shift(1) == 59 && site_shift(60) == 0);
static_assert(allele(std::int64_t{1} << 59, 1) == 1 && allele(1, 60) == 1 && allele(1, 59) == 0);
static_assert(recombination(60, 0x0FFFFFFFFFFFFFFF, 0, 0) == 0 && recombination(60, 0x0FFFFFFFFFFFFFFF, 0, 60) == 0x0FFFFFFFFFFFFFFF);
static_assert(mutation(60, 0, 60) == 1 && mutation(60, 1, 60) == 0);

// The block id of the alleles `blockpermut`[0..nloci-1] (site k in element k-1). An entry other
// than 0 or 1 adds its value times the site's weight (modulo 2^64).
constexpr std::int64_t block_identification_number(std::int64_t nloci, std::span<const std::int64_t> blockpermut) {
  assert(nloci >= 1 && nloci <= 63 && static_cast<std::int64_t>(blockpermut.size()) >= nloci);
  std::uint64_t id = 0;
  for (std::int64_t k = 1; k <= nloci; ++k) {
    id += static_cast<std::uint64_t>(blockpermut[static_cast<std::size_t>(k - 1)]) << (nloci - k);
  }
  return static_cast<std::int64_t>(id);
}

// The alleles (0 or 1) of the n sites of `blockid` into `blockpermut`[0..nloci-1]. Only the n
// low bits of the id are read: bits above them (which packing never sets) are ignored.
constexpr void block_permutation(std::int64_t blockid, std::int64_t nloci, std::span<std::int64_t> blockpermut) {
  assert(nloci >= 1 && nloci <= 63 && static_cast<std::int64_t>(blockpermut.size()) >= nloci);
  const auto bits = static_cast<std::uint64_t>(blockid);
  for (std::int64_t k = 1; k <= nloci; ++k) {
    blockpermut[static_cast<std::size_t>(k - 1)] = static_cast<std::int64_t>((bits >> (nloci - k)) & 1U);
  }
}

// Genotype (0, 1 or 2 copies of allele 1) per site of one block of an individual, from the same
// block of its two haplotypes.
constexpr void indiv_block_genotype(std::int64_t nloci, std::int64_t blockid1, std::int64_t blockid2,
                                  std::span<std::int64_t> individualgenotype) {
  assert(nloci >= 1 && nloci <= 63 && static_cast<std::int64_t>(individualgenotype.size()) >= nloci);
  const auto b1 = static_cast<std::uint64_t>(blockid1);
  const auto b2 = static_cast<std::uint64_t>(blockid2);
  for (std::int64_t k = 1; k <= nloci; ++k) {
    const int shift = static_cast<int>(nloci - k);
    individualgenotype[static_cast<std::size_t>(k - 1)] =
        static_cast<std::int64_t>(((b1 >> shift) & 1U) + ((b2 >> shift) & 1U));
  }
}

}  // namespace vx::core
