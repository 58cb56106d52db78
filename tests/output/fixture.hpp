// A small simulated run on disk for the whole-run writers: founder counts, SNP information files,
// per-generation chip phase and genotype files and sequence record files of a few chromosomes and
// generations, with alleles that the tests can recompute for any individual, chromosome and site.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/binrec.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/chips/stores.hpp"

namespace fs = std::filesystem;

namespace outfix {

// "%20lld" then " %d" per code: the row layout, formatted independently of the writers.
inline std::string row(std::int64_t id, const std::vector<int>& codes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%20lld", static_cast<long long>(id));
  std::string s = buf;
  for (int c : codes) {
    s += ' ';
    s += static_cast<char>('0' + c);
  }
  return s;
}

struct Layout {
  std::vector<std::int64_t> gensize;  // individuals of generations 1..G
  std::int64_t ngen = 0;              // burn-in generations; the rest are selection generations
  std::vector<std::int64_t> sites;    // included sites of chromosomes 1..nchrom
  // chipsites[h-1][c-1]: the sites (1-based, ascending) of chip h on chromosome c.
  std::vector<std::vector<std::vector<std::int64_t>>> chipsites;
};

// Two chromosomes, two chips (chip 2 has no SNP on chromosome 2), four generations, one of them
// empty.
inline Layout small_layout() {
  Layout l;
  l.gensize = {3, 2, 0, 4};
  l.ngen = 2;
  l.sites = {7, 5};
  l.chipsites = {{{1, 3, 4}, {2, 5}}, {{6}, {}}};
  return l;
}

class Fixture {
 public:
  explicit Fixture(Layout layout) : l_(std::move(layout)) {
    const auto G = static_cast<std::int64_t>(l_.gensize.size());
    vxtest::SmallRun(l_.gensize)
        .burnin(l_.ngen)
        .chromosomes(static_cast<std::int64_t>(l_.sites.size()))
        .fill(settings, pop, sites);
    settings.nchip = static_cast<std::int64_t>(l_.chipsites.size());
    settings.tmpchip = 1;
    write_store();
    for (std::int64_t k = 1; k <= G; ++k) write_generation(k);
  }

  std::int64_t generations() const { return static_cast<std::int64_t>(l_.gensize.size()); }
  std::int64_t nchrom() const { return static_cast<std::int64_t>(l_.sites.size()); }
  std::int64_t firstid(std::int64_t gen) const { return vx::core::generation_ids(pop, gen).first; }
  const Layout& layout() const { return l_; }

  // The allele (0 or 1) of haplotype hap of individual i (1-based within its generation) of
  // generation gen, at site s of chromosome c.
  static int allele(std::int64_t gen, std::int64_t i, std::int64_t c, int hap, std::int64_t s) {
    std::uint64_t x = static_cast<std::uint64_t>(gen * 1000003 + i * 7919 + c * 104729 + hap * 31 + s * 613);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<int>(x & 1);
  }

  // Codes of an individual's haplotype (hap 1, 2) or genotype (hap 0) at the given sites.
  static std::vector<int> codes(std::int64_t gen, std::int64_t i, std::int64_t c, int hap,
                                const std::vector<std::int64_t>& sites) {
    std::vector<int> v;
    for (auto s : sites) v.push_back(hap == 0 ? allele(gen, i, c, 1, s) + allele(gen, i, c, 2, s) : allele(gen, i, c, hap, s));
    return v;
  }

  std::vector<std::int64_t> all_sites(std::int64_t c) const {
    std::vector<std::int64_t> v;
    for (std::int64_t s = 1; s <= l_.sites[static_cast<std::size_t>(c - 1)]; ++s) v.push_back(s);
    return v;
  }
  const std::vector<std::int64_t>& chip_sites(std::int64_t h, std::int64_t c) const {
    return l_.chipsites[static_cast<std::size_t>(h - 1)][static_cast<std::size_t>(c - 1)];
  }

  // The expected whole-genome rows (hap 1, 2: phase; 0: genotype) of generations first..last,
  // chromosomes side by side: of chip h, or of all sites when h is 0.
  std::string expected_rows(std::int64_t h, std::int64_t first, std::int64_t last, bool phase) const {
    std::string out;
    for (std::int64_t gen = first; gen <= last; ++gen) {
      for (std::int64_t i = 1; i <= pop.nindivinthisgen(gen); ++i) {
        for (int hap : phase ? std::vector<int>{1, 2} : std::vector<int>{0}) {
          std::vector<int> all;
          for (std::int64_t c = 1; c <= nchrom(); ++c) {
            auto v = codes(gen, i, c, hap, h == 0 ? all_sites(c) : chip_sites(h, c));
            all.insert(all.end(), v.begin(), v.end());
          }
          out += row(firstid(gen) + i - 1, all) + "\n";
        }
      }
    }
    return out;
  }

  static std::string position(std::int64_t c, std::int64_t s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10f", 0.01 * static_cast<double>(s) + 0.001 * static_cast<double>(c));
    return buf;
  }

  // What the writers read: the settings, the counts of sites per chromosome they fill, the generations.
  vx::core::Settings settings;
  vx::core::GenomeLayout sites;
  vx::core::Population pop;
  vx::chips::ChipStores stores;

 private:
  void write_store() {
    for (std::int64_t c = 1; c <= nchrom(); ++c) {
      const fs::path dir = vx::core::files::chromosome_folder(c);
      const auto L = l_.sites[static_cast<std::size_t>(c - 1)];
      vxtest::write_text(dir / vx::core::files::segsitesincluded, " " + std::to_string(L) + "\n");
      std::string counts = " 0 0";
      for (std::size_t h = 0; h < l_.chipsites.size(); ++h)
        counts += " " + std::to_string(l_.chipsites[h][static_cast<std::size_t>(c - 1)].size());
      vxtest::write_text(dir / vx::core::files::nbofqtnmutationsandsnp, counts + "\n");
      std::string map;
      char buf[128];
      for (std::int64_t s = 1; s <= L; ++s) {
        std::snprintf(buf, sizeof buf, "%10lld%10lld%20s%10d%10d\n", static_cast<long long>(s),
                      static_cast<long long>(2 * s), position(c, s).c_str(), 0, 0);
        map += buf;
      }
      vxtest::write_text(dir / vx::core::files::physicalmapincluded, map);
      for (std::int64_t h = 1; h <= static_cast<std::int64_t>(l_.chipsites.size()); ++h) {
        std::string info;
        std::int64_t j = 0;
        for (auto s : chip_sites(h, c)) {
          std::snprintf(buf, sizeof buf, "%20lld%20lld%20.10f%20s\n", static_cast<long long>(++j),
                        static_cast<long long>(s), 0.05 * static_cast<double>(s), position(c, s).c_str());
          info += buf;
        }
        // A further row beyond the chip's count is never read.
        info += "                 999                 999        0.0000000000        0.0000000000\n";
        vxtest::write_text(dir / ("Chip" + std::to_string(h) + "SnpInformation.txt"), info);
      }
    }
  }

  // The generation files carry ids of their own (the writers number individuals themselves).
  void write_generation(std::int64_t gen) {
    const std::int64_t n = pop.nindivinthisgen(gen);
    const std::string gs = std::to_string(gen);
    for (std::int64_t c = 1; c <= nchrom(); ++c) {
      const fs::path dir = vx::core::files::chromosome_folder(c);
      for (std::int64_t h = 1; h <= static_cast<std::int64_t>(l_.chipsites.size()); ++h) {
        std::string phase, geno;
        for (std::int64_t i = 1; i <= n; ++i) {
          phase += row(1000 + i, codes(gen, i, c, 1, chip_sites(h, c))) + "\n";
          phase += row(1000 + i, codes(gen, i, c, 2, chip_sites(h, c))) + "\n";
          geno += row(1000 + i, codes(gen, i, c, 0, chip_sites(h, c))) + "\n";
        }
        vxtest::write_text(dir / ("Chip" + std::to_string(h) + "PhaseGeneration" + gs + ".txt"), phase);
        vxtest::write_text(dir / ("Chip" + std::to_string(h) + "GenotypeGeneration" + gs + ".txt"), geno);
      }
      vx::BinOut ph(vx::core::files::sequence_phase_file(c, gen));
      vx::BinOut ge(vx::core::files::sequence_genotype_file(c, gen));
      for (std::int64_t i = 1; i <= n; ++i) {
        for (int hap : {0, 1, 2}) {
          std::vector<std::int64_t> rec{firstid(gen) + i - 1};
          for (int v : codes(gen, i, c, hap, all_sites(c))) rec.push_back(v);
          (hap == 0 ? ge : ph).record(std::span<const std::int64_t>(rec));
        }
      }
      ph.close();
      ge.close();
    }
  }

  Layout l_;
};

}  // namespace outfix
