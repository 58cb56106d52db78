// Test helpers: a temporary run folder with a small data set in the simulator's file layout, and
// simulated data held in memory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/fsutil.hpp"
#include "common/textin.hpp"
#include "quenrath/data.hpp"
#include "quenrath/globalzarn.hpp"

namespace qn_test {

namespace fs = std::filesystem;

inline fs::path fresh_dir(const std::string& tag) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path d =
      fs::temp_directory_path() / ("qn_" + std::to_string(::getpid()) + "_" + tag + "_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  // Removed, with all it holds, when the test program ends.
  static struct Made {
    std::vector<fs::path> dirs;
    ~Made() {
      std::error_code ec;
      for (const auto& p : dirs) fs::remove_all(p, ec);
    }
  } made;
  made.dirs.push_back(d);
  return d;
}

inline void write_text(const fs::path& p, const std::string& s) {
  std::ofstream f(p, std::ios::binary);
  f << s;
}

inline std::vector<std::string> read_lines(const fs::path& p) {
  vx::LineReader in(p);
  std::vector<std::string> lines;
  while (in.next()) lines.emplace_back(in.line());
  return lines;
}

// The 16 records of "QuenrathSpec.txt" as the simulator writes them (label padded to 22, comma,
// value), changeable one by one.
struct SpecFile {
  std::vector<std::pair<std::string, std::string>> records = {{"GenotypeTraining", "GenoTrain.txt"},
                                                              {"GenotypeTesting", "GenoTest.txt"},
                                                              {"PhenotypeTraining", "PhenTrain.txt"},
                                                              {"TbvTesting", "TbvTest.txt"},
                                                              {"FixedSnpFile", "None"},
                                                              {"nSnp", "4"},
                                                              {"nAnisTraining", "4"},
                                                              {"nAnisTest", "2"},
                                                              {"nRound", "1000"},
                                                              {"nBurn", "0"},
                                                              {"VarA", "0.4"},
                                                              {"VarE", "0.6"},
                                                              {"NumberOfProcessors", "1"},
                                                              {"ScalingOption", "2"},
                                                              {"MissingGenoCode", "9"},
                                                              {"MarkerSolver", "Ridge"}};
  std::string& value(const std::string& label) {
    for (auto& r : records)
      if (r.first == label) return r.second;
    ADD_FAILURE() << "no record " << label;
    return records[0].second;
  }
  std::string text() const {
    std::string s;
    for (const auto& [label, value] : records) {
      std::string l = " " + label;
      l.resize(23, ' ');
      s += l + "," + value + "\n";
    }
    return s;
  }
};

// A genotype line as the simulator writes it: id in 20 columns, one code per SNP in 2 columns.
inline std::string geno_line(std::int64_t id, const std::vector<int>& codes) {
  std::string s = std::to_string(id);
  s.insert(0, 20 - s.size(), ' ');
  for (int c : codes) {
    std::string v = std::to_string(c);
    s += std::string(2 - v.size(), ' ') + v;
  }
  return s + "\n";
}

inline std::string value_line(std::int64_t id, double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%20lld%20.10f\n", static_cast<long long>(id), v);
  return b;
}

// Simulated data: HWE genotypes at frequencies in [0.1, 0.5], additive effects on every SNP
// (many small effects), TBV scaled to variance vara, phenotypes TBV + normal noise of variance vare.
struct SimData {
  int ntrain = 0, ntest = 0, nsnp = 0;
  std::vector<std::vector<int>> geno;  // (ntrain + ntest) rows of nsnp codes
  std::vector<double> tbv, phen;       // phen for the training rows
};

inline SimData simulate(int ntrain, int ntest, int nsnp, double vara, double vare, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  SimData d;
  d.ntrain = ntrain;
  d.ntest = ntest;
  d.nsnp = nsnp;
  std::vector<double> p(static_cast<std::size_t>(nsnp)), a(static_cast<std::size_t>(nsnp));
  double genic = 0.0;
  for (std::size_t j = 0; j < p.size(); ++j) {
    p[j] = 0.1 + 0.4 * unif(gen);
    a[j] = normal(gen);
    genic += 2.0 * p[j] * (1.0 - p[j]) * a[j] * a[j];
  }
  for (double& v : a) v *= std::sqrt(vara / genic);
  for (int i = 0; i < ntrain + ntest; ++i) {
    std::vector<int> row(static_cast<std::size_t>(nsnp));
    double t = 0.0;
    for (std::size_t j = 0; j < row.size(); ++j) {
      row[j] = (unif(gen) < p[j]) + (unif(gen) < p[j]);
      t += a[j] * (row[j] - 2.0 * p[j]);
    }
    d.geno.push_back(std::move(row));
    d.tbv.push_back(t);
    if (i < ntrain) d.phen.push_back(t + std::sqrt(vare) * normal(gen));
  }
  return d;
}

// Loads simulated data into the raw arrays of a run (all SNP kept), as reading the files would.
inline void load(vx::quenrath::Globalzarn& z, const SimData& d) {
  z.nanistr = d.ntrain;
  z.naniste = d.ntest;
  z.nsnpexternal = z.nsnp = d.nsnp;
  z.fixedsnp.assign(1, d.nsnp, 1);
  vx::quenrath::acquire_data_arrays(z);
  for (int i = 1; i <= d.ntrain + d.ntest; ++i)
    for (int j = 1; j <= d.nsnp; ++j) {
      const auto v = static_cast<float>(d.geno[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)]);
      if (i <= d.ntrain)
        z.genostr(i, j) = v;
      else
        z.genoste(i - d.ntrain, j) = v;
    }
  for (int i = 1; i <= d.ntrain; ++i) z.phen(i) = static_cast<float>(d.phen[static_cast<std::size_t>(i - 1)]);
  for (int i = 1; i <= d.ntest; ++i) {
    z.tbv(i) = static_cast<float>(d.tbv[static_cast<std::size_t>(d.ntrain + i - 1)]);
    z.genoteid(i) = d.ntrain + i;
  }
}

// A run prepared in memory from simulated data: phenotypes standardised, genotypes scaled.
inline vx::quenrath::Globalzarn prepared(const SimData& d, float vara, float vare, int nround, int nburn) {
  vx::quenrath::Globalzarn z;
  load(z, d);
  z.vara = vara;
  z.vare = vare;
  z.nround = nround;
  z.nburn = nburn;
  z.scalingopt = 2;
  z.rng.idum = -4242;
  vx::quenrath::standardise_phenotypes(z);
  vx::quenrath::scale_genotypes(z);
  return z;
}

// Where SNPs outnumber records ten to one: 60 training individuals x 600 SNP, every SNP with a
// small effect.
inline vx::quenrath::Globalzarn wide(int nround, int nburn) {
  return prepared(simulate(60, 0, 600, 0.4, 0.6, 41), 0.4f, 0.6f, nround, nburn);
}

}  // namespace qn_test
