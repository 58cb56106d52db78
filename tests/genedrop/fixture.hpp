// Shared pieces of the gene-drop tests: a scratch folder, a small hand-made chromosome (founder
// haplotypes, included sites and their map) and a pedigree, and readers of the written files that
// do not go through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/binrec.hpp"
#include "common/stop.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/core/chromosome.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace gdtest {

namespace fs = std::filesystem;

// Works in a fresh folder holding "Chromosomes/Chromosome1", "SimulatedData" and
// "RecombinationSpecifications".
class InScratch : public vxtest::Scratch {
 protected:
  InScratch() : Scratch("genedrop", folders()) {}
  static std::vector<fs::path> folders() {
    namespace files = vx::core::files;
    return {files::chromosome_folder(1), files::simulateddata, files::recombinationspecifications};
  }
  static void makefolders(const fs::path& d) {
    for (const fs::path& f : folders()) fs::create_directories(d / f);
  }
};

using vxtest::bytes;
using vxtest::lines;
using vxtest::write_text;

inline fs::path chromfile(std::string_view name) { return vx::core::files::chromosome_file(1, name); }

// Every file below the working folder by its path, with its bytes.
inline std::map<std::string, std::string> allfiles() {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(".")) {
    if (e.is_regular_file()) out[e.path().lexically_normal().string()] = bytes(e.path());
  }
  return out;
}

// The same files with the same bytes, each difference named.
inline void expectsamefiles(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got) {
  for (const auto& [name, content] : want) {
    const auto at = got.find(name);
    if (at == got.end()) {
      ADD_FAILURE() << "missing " << name;
    } else {
      EXPECT_EQ(at->second, content) << name;
    }
  }
  for (const auto& [name, content] : got) EXPECT_EQ(want.count(name), 1U) << "new file " << name;
}

// The records of a binary record file, read by following the framing directly.
inline std::vector<std::vector<std::int64_t>> records(const fs::path& path) {
  const std::string b = bytes(path);
  std::vector<std::vector<std::int64_t>> out;
  std::size_t at = 0;
  while (at < b.size()) {
    std::int32_t head = 0, tail = 0;
    std::memcpy(&head, b.data() + at, 4);
    EXPECT_LE(at + 8 + static_cast<std::size_t>(head), b.size());
    std::memcpy(&tail, b.data() + at + 4 + static_cast<std::size_t>(head), 4);
    EXPECT_EQ(head, tail);
    std::vector<std::int64_t> r(static_cast<std::size_t>(head) / 8);
    std::memcpy(r.data(), b.data() + at + 4, static_cast<std::size_t>(head));
    out.push_back(std::move(r));
    at += 8 + static_cast<std::size_t>(head);
  }
  return out;
}

// Allele (0/1) at site s (1-based, over the chromosome) of a haplotype given as packed blocks.
inline int allele(const std::vector<std::int64_t>& blocks, std::int64_t s) {
  const std::int64_t b = (s - 1) / 60, p = (s - 1) % 60 + 1;
  return static_cast<int>((static_cast<std::uint64_t>(blocks[static_cast<std::size_t>(b)]) >> (60 - p)) & 1U);
}

inline std::int64_t randomblock(std::mt19937_64& gen) { return static_cast<std::int64_t>(gen() >> 4); }

// A chromosome of nblock blocks whose site l lies at (l-1)/(L-1), with nhaplos random founders;
// writes the founder files that the gene drop and the map read.
inline void writechromosome(std::int64_t nblock, std::int64_t nhaplos, std::uint64_t seed, bool zerofounders = false) {
  const std::int64_t nsites = nblock * 60;
  write_text(chromfile(vx::core::files::segsitesincluded), std::to_string(nsites) + "\n");
  std::ostringstream map;
  for (std::int64_t l = 1; l <= nsites; ++l) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%10lld%10lld%20.10f%10d%10d\n", static_cast<long long>(l),
                  static_cast<long long>(l), static_cast<double>(l - 1) / static_cast<double>(nsites - 1), 0, 0);
    map << buf;
  }
  write_text(chromfile(vx::core::files::physicalmapincluded), map.str());
  std::mt19937_64 gen(seed);
  std::vector<std::int64_t> words(static_cast<std::size_t>(nhaplos * nblock));
  for (auto& w : words) w = zerofounders ? 0 : randomblock(gen);
  vx::BinOut out(chromfile(vx::core::files::macshaplotypesinblocks));
  out.record(std::span<const std::int64_t>(words));
  out.close();
}

// Founder haplotype h (1-based) as blocks, read from the founder file directly.
inline std::vector<std::int64_t> founder(std::int64_t h, std::int64_t nhaplos, std::int64_t nblock) {
  const auto rec = records(chromfile(vx::core::files::macshaplotypesinblocks)).at(0);
  std::vector<std::int64_t> out(static_cast<std::size_t>(nblock));
  for (std::int64_t b = 0; b < nblock; ++b) out[static_cast<std::size_t>(b)] = rec[static_cast<std::size_t>(h - 1 + nhaplos * b)];
  return out;
}

// Run settings for a gene drop of one chromosome: generations of the given sizes, generation 1
// founders, every later individual with a sire and a dam drawn from the generation before. Returns
// chromosome 1 with its counts and the uniform map (the included-site tables are left empty: the
// gene drop does not read them).
inline vx::core::Chromosome setuprun(vx::core::Settings& g, vx::core::Population& pop, vx::core::GenomeLayout& layout,
                                     const std::vector<std::int64_t>& sizes, std::int64_t nblock, std::int64_t nhaplos,
                                     double morgans, std::uint64_t pedseed = 7) {
  vxtest::SmallRun(sizes).chromosomes(1).randomparents(pedseed).countarrays().fill(g, pop, layout);
  g.morgans = morgans;
  vx::core::Chromosome c;
  c.chrom = 1;
  c.nblock = nblock;
  c.nsegregincl = nblock * 60;
  c.nhaplos = nhaplos;
  vx::genedrop::set_recomb_rates(g, c);
  g.pedigreestatus = vx::core::Text("Internal");
  return c;
}

// The same for a whole record, as the benchmarks hold one.
inline vx::core::Chromosome setuprun(vx::core::Run& run, const std::vector<std::int64_t>& sizes, std::int64_t nblock,
                                     std::int64_t nhaplos, double morgans, std::uint64_t pedseed = 7) {
  return setuprun(run.global, run.global, run.global, sizes, nblock, nhaplos, morgans, pedseed);
}

}  // namespace gdtest
