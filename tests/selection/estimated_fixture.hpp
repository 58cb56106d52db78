// Small whole runs of the program as built under selection on estimated breeding values, and what
// the tests recompute from the files such a run leaves: the individuals of the true-value table,
// the selection chip's genotypes of each generation, the residual variances of the report, and a
// cycle's estimated values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "tests/run/spec_fixture.hpp"
#include "tests/support/scratch.hpp"

namespace vxtest::estimated {

namespace fs = std::filesystem;

inline constexpr std::int64_t kBurnin = 3;
inline constexpr std::int64_t kSelection = 3;
inline constexpr std::int64_t kSize = 200;
inline constexpr std::int64_t kChromosomes = 2;
inline constexpr std::int64_t kSnpPerChromosome = 100;
inline constexpr std::int64_t kModels = 4;

// The example's specification made small: 3 burn-in and 3 selection generations of 200 animals (10
// sires, 100 dams), 2 chromosomes of 1 Morgan, a chip of 100 SNP per chromosome.
inline std::string small_spec(const std::string& example, const std::vector<Edit>& more = {}) {
  std::vector<Edit> edits = {
      {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn," + std::to_string(kBurnin)},
      {"NumberGenerationsSelection", "NumberGenerationsSelection," + std::to_string(kSelection)},
      {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant," + std::to_string(kSize)},
      {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,10"},
      {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,100"},
      {"StartStopGeneration", "StartStopGeneration,1," + std::to_string(kBurnin + kSelection)},
      {"NumberOfChromosomes", "NumberOfChromosomes," + std::to_string(kChromosomes)},
      {"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,Specified,1.0"},
      {"numberofhaplotypes", "numberofhaplotypes,400"},
      {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme," + std::to_string(kSnpPerChromosome)},
  };
  edits.insert(edits.end(), more.begin(), more.end());
  return edited(bytes(fs::path(VX_SOURCE_DIR) / "examples" / example / "VexmoorSpec.txt"), edits);
}

// Two traits instead of the example's one.
inline std::string two_traits(const std::string& spec) {
  return with_traits(spec,
                     "NumberOfTraits,2\nIndexWeights,0.5,0.5\nTraitHeritability,0.3,0.4\nTraitGeneticVariance,1.0,1.0\n"
                     "Box 13 - Correlation matrices\nGeneticCorrelationMatrix\n1.0,0.3\n0.3,1.0\n"
                     "ResidualCorrelationMatrix\n1.0,0.1\n0.1,1.0\n");
}

struct Status {
  int exit = -1;
  int signal = 0;
  std::string out, err;
};

// Runs `program` (the built vexmoor unless another path is given) in `dir`.
inline Status run_in(const fs::path& dir, fs::path program = fs::path(VX_BIN_DIR) / "vexmoor") {
  const auto r = vx::run_process(program, {}, dir, vx::Redirect{"stdout.txt", "stderr.txt", false, false});
  return {r.exit_code, r.signal, bytes(dir / "stdout.txt"), bytes(dir / "stderr.txt")};
}

// A finished run in a folder of its own.
struct Finished {
  explicit Finished(const std::string& spec, const std::string& seed = "-1", bool go = true) : dir("est") {
    dir.write("VexmoorSpec.txt", spec);
    dir.write("Seed.txt", seed + "\n");
    if (go) status = run_in(dir.path());
  }
  fs::path cycle(std::int64_t s) const { return dir.path() / "Selection" / ("SelectionFolder" + std::to_string(s)); }
  TempDir dir;
  Status status;
};

// The run's individuals as its true-value table gives them (QTN model 1), by id; element 0 unused.
struct Table {
  std::vector<std::int64_t> gen, sire, dam;
  std::vector<std::vector<double>> tbv, tpv;  // [id][trait]

  Table(const fs::path& dir, std::int64_t nt) {
    const auto rows = lines(dir / "SimulatedData/PedigreeTbvTdvTpv.txt");
    const std::size_t n = rows.size() - 1;
    gen = sire = dam = std::vector<std::int64_t>(n + 1, 0);
    tbv = tpv = std::vector<std::vector<double>>(n + 1, std::vector<double>(static_cast<std::size_t>(nt)));
    for (std::size_t id = 1; id <= n; ++id) {
      const auto w = words(rows[id]);
      gen[id] = std::stoll(w[0]);
      sire[id] = std::stoll(w[2]);
      dam[id] = std::stoll(w[3]);
      for (std::int64_t t = 0; t < nt; ++t) {
        tbv[id][static_cast<std::size_t>(t)] = std::stod(w[static_cast<std::size_t>(4 + t * kModels)]);
        tpv[id][static_cast<std::size_t>(t)] = std::stod(w[static_cast<std::size_t>(4 + (2 * nt + t) * kModels)]);
      }
    }
  }
  std::vector<std::int64_t> ofgenerations(std::int64_t first, std::int64_t last) const {
    std::vector<std::int64_t> ids;
    for (std::size_t id = 1; id < gen.size(); ++id)
      if (gen[id] >= first && gen[id] <= last) ids.push_back(static_cast<std::int64_t>(id));
    return ids;
  }
};

// The selection chip's genotype codes of generation `g`, chromosomes joined, by id.
inline std::map<std::int64_t, std::vector<double>> chip_genotypes(const fs::path& dir, std::int64_t g) {
  std::map<std::int64_t, std::vector<double>> out;
  for (std::int64_t c = 1; c <= kChromosomes; ++c) {
    const fs::path f = dir / "Chromosomes" / ("Chromosome" + std::to_string(c)) /
                       ("Chip1GenotypeGeneration" + std::to_string(g) + ".txt");
    for (const auto& l : lines(f)) {
      const auto w = words(l);
      auto& row = out[std::stoll(w[0])];
      for (std::size_t k = 1; k < w.size(); ++k) row.push_back(std::stod(w[k]));
    }
  }
  return out;
}

// The residual variance of trait t (QTN model 1) that the variance report gives.
inline double report_vare(const fs::path& dir, std::int64_t t) {
  const auto rows = lines(dir / "SimulatedData/TraitVarianceComponents.txt");
  const auto w = words(rows[static_cast<std::size_t>((t - 1) * 7 + 4)]);
  EXPECT_EQ(w[0], "VarE");
  return std::stod(w[1]);
}

// The second column of an id-value file.
inline std::vector<double> values_of(const fs::path& file) {
  std::vector<double> v;
  for (const auto& l : lines(file)) v.push_back(std::stod(words(l)[1]));
  return v;
}

inline double mean(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}
inline double variance(const std::vector<double>& v) {
  const double m = mean(v);
  double s = 0.0;
  for (const double x : v) s += (x - m) * (x - m);
  return s / static_cast<double>(v.size() - 1);
}
inline double correlation(const std::vector<double>& x, const std::vector<double>& y) {
  const double mx = mean(x), my = mean(y);
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

// The accuracy the cycle's accuracy file gives for trait t (one line per trait after the header).
inline double accuracy_of(const fs::path& dir, std::int64_t s, std::int64_t t, std::int64_t ntraits) {
  const auto rows = lines(dir / "Selection" / ("AccuracyOfBreedingValueSelectionCycle" + std::to_string(s) + ".txt"));
  const auto w = words(rows[static_cast<std::size_t>(t)]);
  return std::stod(w[ntraits > 1 ? 1 : 0]);
}

}  // namespace vxtest::estimated
