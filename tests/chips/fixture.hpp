// Shared pieces of the chip and QTN tests: a scratch folder to work in, a small chromosome built by
// hand (sites, founders and their packed genomes), and readers of the written files that do not go
// through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/chromosome.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"

namespace chiptest {

namespace fs = std::filesystem;

// Works in a fresh folder holding "Chromosomes/Chromosome1" and "QtnSpecifications".
class InScratch : public vxtest::Scratch {
 protected:
  InScratch() : Scratch("chips", {vx::core::files::chromosome_folder(1), vx::core::files::qtnspecifications}) {}
};

using vxtest::bytes;
using vxtest::lines;
using vxtest::words;
using vxtest::write_text;

inline fs::path chromfile(const std::string& name) { return vx::core::files::chromosome_file(1, name); }

// Field 2 of every record of an information file.
inline std::vector<std::int64_t> infosites(const fs::path& path) {
  std::vector<std::int64_t> s;
  for (const auto& l : lines(path)) s.push_back(std::stoll(words(l).at(1)));
  return s;
}

// A small generator of the test's own, for genomes and frequencies that need no particular value.
struct Bits {
  std::uint64_t x;
  explicit Bits(std::uint64_t seed) : x(seed * 2654435761ULL + 1) {}
  std::uint64_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
  std::int64_t block() { return static_cast<std::int64_t>(next() & ((1ULL << 60) - 1)); }
  // 1 with probability num/den.
  bool chance(std::uint64_t num, std::uint64_t den) { return next() % den < num; }
};

// The allele of site s in a packed haplotype (block b), straight from the layout: block
// (s-1)/60+1, bit of weight 2^(60-p).
inline int allele(const vx::Array3<std::int64_t>& genome, std::int64_t row, std::int64_t s, std::int64_t hap) {
  const auto b = (s - 1) / 60 + 1;
  const auto p = s - 60 * (b - 1);
  return static_cast<int>((static_cast<std::uint64_t>(genome(row, b, hap)) >> (60 - p)) & 1U);
}

struct Chromosome {
  std::int64_t nblock = 2;
  std::int64_t nindiv = 40;
  std::vector<std::int64_t> mutations;  // de-novo mutation sites, each carried by founder 1
  std::uint64_t seed = 7;
  // Probability (per mille) that a founder haplotype carries allele 1 at a site: varied by site
  // so that the frequencies spread over the whole range.
  std::function<std::uint64_t(std::int64_t)> permille = [](std::int64_t s) {
    return static_cast<std::uint64_t>((s * 37) % 1000);
  };
};

// One chromosome of `c.nblock` blocks whose generation 1 consists of `c.nindiv` founders with
// random haplotypes, and the settings of one chip of 20 SNP, 10 QTN per set and 5
// recombination-trait QTN, chips nested, QTN allowed on the chips, no clusters.
// What the chip choice and the generation files take: the settings, the individuals, the genome's
// layout, the founders' packed genomes and the run's random stream.
struct ChipRun {
  vx::core::Settings settings;
  vx::core::Population pop;
  vx::core::GenomeLayout layout;
  vx::Array3<std::int64_t> genome;
  vx::core::Ran1 rng;
};

inline ChipRun makerun(const Chromosome& c) {
  ChipRun run;
  auto& g = run.settings;
  auto& layout = run.layout;
  const auto n = 60 * c.nblock;
  vxtest::SmallRun({c.nindiv, c.nindiv})
      .chromosomes(1)
      .parents([](const vx::core::Population&, std::int64_t, std::int64_t gen) {
        return gen == 1 ? vxtest::Parents{} : vxtest::Parents{1, 2};
      })
      .fill(g, run.pop, layout);
  auto& genome = run.genome;
  genome.assign(1, c.nindiv, 1, c.nblock, 1, 2, 0);
  Bits bits(c.seed);
  for (std::int64_t i = 1; i <= c.nindiv; ++i)
    for (std::int64_t h = 1; h <= 2; ++h)
      for (std::int64_t site = 1; site <= n; ++site)
        if (bits.chance(c.permille(site), 1000)) {
          const auto b = (site - 1) / 60 + 1;
          genome(i, b, h) |= std::int64_t{1} << (60 - (site - 60 * (b - 1)));
        }
  g.nchip = 1;
  layout.nsnponthischipchrom.assign(1, 1, 1, 1, 20);
  layout.nqtnonthischrom.assign(1, 1, 10 + static_cast<std::int64_t>(c.mutations.size()));
  layout.nqtnrecombonthischrom.assign(1, 1, 5);
  g.minsnpfreq = 0.05;
  g.maxsnpfreq = 0.5;
  g.minqtnfreq = 0.1;
  g.maxqtnfreq = 0.4;
  g.chipsarenested.set("yes");
  g.chipincludesqtn = vx::core::ChipIncludesQtn::Yes;
  run.rng.idum = -1234;
  return run;
}

// The included-site tables of the chromosome that makerun(c) describes: site k at k/(n+1), the
// mutation sites flagged and carried by founder 1.
inline vx::core::Chromosome sitesof(const Chromosome& c) {
  vx::core::Chromosome s;
  const auto n = 60 * c.nblock;
  s.chrom = 1;
  s.nblock = c.nblock;
  s.nsegregincl = n;
  s.inclphysicalmap.assign(1, n);
  s.inclmutindicator.assign(1, n, 0);
  s.inclmutindicatorindivid.assign(1, n, 0);
  for (std::int64_t k = 1; k <= n; ++k) s.inclphysicalmap(k) = static_cast<double>(k) / static_cast<double>(n + 1);
  for (auto m : c.mutations) {
    s.inclmutindicator(m) = 1;
    s.inclmutindicatorindivid(m) = 1;
  }
  return s;
}

// The founders' minor-allele frequencies of generation 1 as makerun(c) holds it.
inline vx::Array1<double> frequencies(const ChipRun& run, const Chromosome& c) {
  return vx::chips::compute_minor_allele_frequency(run.pop, run.genome, 1, c.nblock);
}

// Runs `body` and returns the stop it raised; fails the test when it raised none.
inline vx::Stop stopof(const std::function<void()>& body,
                       const std::source_location where = std::source_location::current()) {
  return vxtest::expect_stop(body, {}, where);
}

}  // namespace chiptest
