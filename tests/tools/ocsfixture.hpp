// Inputs for the relationship-matrix and mate-allocation stand-ins, made in the tests, and the
// stand-ins run as the simulator runs them: in a folder, with no arguments.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "tests/support/scratch.hpp"

namespace ocstest {

namespace fs = std::filesystem;

inline const fs::path bin_dir = VX_BIN_DIR;

// Codes 0/1/2 of n individuals at m loci, each locus at its own frequency.
struct Codes {
  std::int64_t n = 0, m = 0;
  std::vector<int> v;  // row-major
  int at(std::int64_t i, std::int64_t j) const { return v[static_cast<std::size_t>(i * m + j)]; }
};

inline Codes random_codes(std::int64_t n, std::int64_t m, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> freq(0.05, 0.95);
  Codes c{n, m, std::vector<int>(static_cast<std::size_t>(n * m))};
  for (std::int64_t j = 0; j < m; ++j) {
    std::bernoulli_distribution allele(freq(rng));
    for (std::int64_t i = 0; i < n; ++i) c.v[static_cast<std::size_t>(i * m + j)] = allele(rng) + allele(rng);
  }
  return c;
}

// Rows as the simulator writes them: the id in 20 columns, then a blank and a digit per locus.
inline void write_genotypes(const fs::path& path, const Codes& c, std::int64_t firstid) {
  std::ofstream out(path);
  for (std::int64_t i = 0; i < c.n; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "%20lld", static_cast<long long>(firstid + i));
    out << id;
    for (std::int64_t j = 0; j < c.m; ++j) out << ' ' << c.at(i, j);
    out << '\n';
  }
}

inline std::vector<double> frequencies(const Codes& c) {
  std::vector<double> p(static_cast<std::size_t>(c.m), 0.0);
  for (std::int64_t j = 0; j < c.m; ++j) {
    long s = 0;
    for (std::int64_t i = 0; i < c.n; ++i) s += c.at(i, j);
    p[static_cast<std::size_t>(j)] = static_cast<double>(s) / (2.0 * static_cast<double>(c.n));
  }
  return p;
}

// VanRaden's first G by its definition, element by element.
inline std::vector<double> vanraden_by_hand(const Codes& c, const std::vector<double>& p) {
  double denom = 0.0;
  for (const double q : p) denom += 2.0 * q * (1.0 - q);
  std::vector<double> g(static_cast<std::size_t>(c.n * c.n));
  for (std::int64_t i = 0; i < c.n; ++i)
    for (std::int64_t k = 0; k < c.n; ++k) {
      double s = 0.0;
      for (std::int64_t j = 0; j < c.m; ++j) {
        const double q = p[static_cast<std::size_t>(j)];
        s += (c.at(i, j) - 2.0 * q) * (c.at(k, j) - 2.0 * q);
      }
      g[static_cast<std::size_t>(i * c.n + k)] = s / denom;
    }
  return g;
}

// The matrix file read with the standard library: labels and rows.
struct Matrix {
  std::vector<std::string> labels;
  std::vector<double> g;
};
inline Matrix read_matrix(const fs::path& path) {
  Matrix m;
  for (const auto& line : vxtest::lines(path)) {
    std::istringstream in(line);
    std::string label;
    in >> label;
    m.labels.push_back(label);
    for (double v; in >> v;) m.g.push_back(v);
  }
  return m;
}

// The lines of the relationship-matrix program's specification that matter, as the simulator
// writes them, with the given genotype file, locus count and frequency switch.
inline std::string ostrel_spec(const std::string& genotypes, std::int64_t m, const std::string& previous) {
  std::string s = "#####################Input parameters#####################################\n";
  s += " GenotypeFile               ," + genotypes + "\n";
  s += " PedigreeFile               ,None\n WeightFile                 ,None\n NumberOfTraits             ,1\n";
  s += " NumberOfSnp                ,          " + std::to_string(m) + "\n";
  s += " InversionOfG               ,Ordinary\n DiagonalFudgeFactor        ,0.001\n";
  s += "#####################Matrices to be constructed###########################\n";
  s += " MakeG                      ,Yes\n MakeGinverse               ,No\n MakeA                      ,No\n";
  s += " MakeAinverse               ,No\n MakeH                      ,No\n MakeHinverse               ,No\n";
  s += "#####################Option for G matrices only to use inside Vexmoor#####\n";
  s += " UseAlleleFreqFromAPreviousSelCycleOnOff     ," + previous + "\n";
  s += " UseAlleleFreqFromThisSelCycle               ,1\n";
  s += "##############################Output options##############################\n";
  s += " VanRadenGFullMat      ,Yes\n VanRadenGIJA        ,No\n InverseVanRadenGFullMat   ,No\n";
  s += " InverseVanRadenGIJA     ,No\n AmatFullMat         ,No\n AmatIJA           ,No\n";
  s += " InverseAmatFullMat      ,No\n InverseAmatIJA        ,No\n HmatFullMat         ,No\n";
  s += " HmatIJA           ,No\n InverseHmatFullMat      ,No\n InverseHmatIJA        ,No\n";
  return s;
}

inline void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs a stand-in in `folder` with its messages in "log.txt" there.
inline vx::ProcessResult run_standin(const std::string& name, const fs::path& folder) {
  return vx::run_process(bin_dir / name, {}, folder, {.stdout_path = "log.txt", .stderr_path = {}, .stderr_to_stdout = true});
}

}  // namespace ocstest
