// The gene drop of a whole burn-in against what the pedigree says relatives share: genomic
// relationships from the chip genotypes (centred on the first generation's allele frequencies, the
// base the pedigree's founders stand for) against twice the kinship of the pedigree by the tabular
// method, for full sibs, half sibs and pairs with no common parent; and a gamete that
// starts on either of its parent's haplotypes with probability one half. The gametes are checked
// site by site against their tracked crossovers elsewhere; these catch what that cannot, a
// gene drop that follows the wrong parents or favours one haplotype.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/run/spec_fixture.hpp"
#include "tests/support/runprogram.hpp"
#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::bytes;
using vxtest::lines;
using vxtest::words;

constexpr std::size_t kGenerations = 4;
constexpr std::size_t kAnimals = 600;  // a generation: 10 sires and 20 dams, so that many are full sibs
constexpr std::size_t kChromosomes = 3;
constexpr std::size_t kSnp = 1000;  // per chromosome

struct Burnin {
  vxtest::TempDir dir{"population"};
  vxtest::RunResult result;
  Burnin() {
    dir.write("VexmoorSpec.txt",
              vxtest::edited(bytes(fs::path(VX_SOURCE_DIR) / "examples/basic/VexmoorSpec.txt"),
                             {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn," + std::to_string(kGenerations)},
                              {"NumberOfIndividualsInEachGeneration",
                               "NumberOfIndividualsInEachGeneration,Constant," + std::to_string(kAnimals)},
                              {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,10"},
                              {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,20"},
                              {"StartStopGeneration", "StartStopGeneration,1," + std::to_string(kGenerations)},
                              {"NumberOfChromosomes", "NumberOfChromosomes," + std::to_string(kChromosomes)},
                              {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme," + std::to_string(kSnp)},
                              {"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,Off"}}));
    dir.write("Seed.txt", "-2027\n");
    result = vxtest::run_built(dir.path(), "vexmoor");
  }
  fs::path chromfile(std::size_t c, const std::string& name) const {
    return dir.path() / ("Chromosomes/Chromosome" + std::to_string(c)) / name;
  }
};

TEST(GeneDropPopulation, RelativesShareTheirGenomesAsThePedigreeSays) {
  const Burnin run;
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  const std::size_t n = kGenerations * kAnimals;

  // Pedigree, ids 1..n, and twice the kinship by the tabular method (generation 1 unrelated).
  std::vector<std::size_t> sire(n + 1, 0), dam(n + 1, 0), gen(n + 1, 0);
  const auto ped = lines(run.dir.path() / "SimulatedData/PedigreeTbvTdvTpv.txt");
  ASSERT_EQ(ped.size(), n + 1);
  for (std::size_t i = 1; i <= n; ++i) {
    const auto w = words(ped[i]);
    ASSERT_EQ(std::stoul(w[1]), i);
    gen[i] = std::stoul(w[0]);
    sire[i] = std::stoul(w[2]);
    dam[i] = std::stoul(w[3]);
  }
  std::vector<double> a(n * n, 0.0);
  auto at = [&](std::size_t i, std::size_t j) -> double& { return a[(i - 1) * n + (j - 1)]; };
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j < i; ++j) {
      double v = 0.0;
      if (sire[i] > 0) v += 0.5 * at(j, sire[i]);
      if (dam[i] > 0) v += 0.5 * at(j, dam[i]);
      at(i, j) = at(j, i) = v;
    }
    at(i, i) = 1.0 + (sire[i] > 0 && dam[i] > 0 ? 0.5 * at(sire[i], dam[i]) : 0.0);
  }

  // Genotype codes of every individual and SNP, and the first generation's frequencies.
  const std::size_t m = kChromosomes * kSnp;
  std::vector<double> x(n * m);
  for (std::size_t c = 1; c <= kChromosomes; ++c) {
    for (std::size_t g = 1; g <= kGenerations; ++g) {
      const auto rows = lines(run.chromfile(c, "Chip1GenotypeGeneration" + std::to_string(g) + ".txt"));
      ASSERT_EQ(rows.size(), kAnimals);
      for (const auto& row : rows) {
        const auto w = words(row);
        ASSERT_EQ(w.size(), kSnp + 1);
        const std::size_t id = std::stoul(w[0]);
        ASSERT_EQ(gen[id], g);
        for (std::size_t k = 0; k < kSnp; ++k) x[(id - 1) * m + (c - 1) * kSnp + k] = std::stod(w[k + 1]);
      }
    }
  }
  std::vector<double> twop(m, 0.0);
  for (std::size_t i = 1; i <= kAnimals; ++i)
    for (std::size_t k = 0; k < m; ++k) twop[k] += x[(i - 1) * m + k] / kAnimals;
  double scale = 0.0;
  for (std::size_t k = 0; k < m; ++k) scale += twop[k] * (1.0 - twop[k] / 2.0);
  ASSERT_GT(scale, 0.0);
  auto genomic = [&](std::size_t i, std::size_t j) {
    double s = 0.0;
    for (std::size_t k = 0; k < m; ++k) s += (x[(i - 1) * m + k] - twop[k]) * (x[(j - 1) * m + k] - twop[k]);
    return s / scale;
  };

  // Pairs of the later generations by what their parents share, up to a number of each kind per
  // generation.
  struct Class {
    const char* name;
    double genomic = 0.0, pedigree = 0.0;
    int pairs = 0;
  };
  Class full{"full sibs"}, half{"half sibs"}, other{"no common parent"};
  constexpr int kCap = 500;
  for (std::size_t g = 2; g <= kGenerations; ++g) {
    int counted[3] = {0, 0, 0};
    const std::size_t lo = (g - 1) * kAnimals + 1, hi = g * kAnimals;
    for (std::size_t i = lo; i <= hi; ++i) {
      for (std::size_t j = i + 1; j <= hi; ++j) {
        const int shared = (sire[i] == sire[j] ? 1 : 0) + (dam[i] == dam[j] ? 1 : 0);
        if (counted[shared]++ >= kCap) continue;
        Class& k = shared == 2 ? full : shared == 1 ? half : other;
        k.genomic += genomic(i, j);
        k.pedigree += at(i, j);
        ++k.pairs;
      }
    }
  }
  for (Class* k : {&full, &half, &other}) {
    SCOPED_TRACE(k->name);
    ASSERT_GT(k->pairs, 1000);
    k->genomic /= k->pairs;
    k->pedigree /= k->pairs;
    EXPECT_NEAR(k->genomic, k->pedigree, 0.04) << k->pairs << " pairs";
  }
  // The pedigree's own values lie apart, so that a gene drop that mixed the kinds up shows.
  EXPECT_GT(full.pedigree - half.pedigree, 0.2);
  EXPECT_GT(half.pedigree - other.pedigree, 0.2);

  // Each gamete starts on its parent's first or second haplotype with probability one half.
  long first = 0, gametes = 0;
  for (std::size_t c = 1; c <= kChromosomes; ++c) {
    for (const auto& l : lines(run.chromfile(c, "RecombinationTracking.txt"))) {
      const auto w = words(l);
      ASSERT_GE(w.size(), 3U) << l;
      first += std::stoi(w[1]) == 1;
      ++gametes;
    }
  }
  ASSERT_EQ(gametes, 2L * kChromosomes * kGenerations * kAnimals);  // generation 1 from founder haplotypes too
  const double share = static_cast<double>(first) / static_cast<double>(gametes);
  EXPECT_NEAR(share, 0.5, 4.0 * std::sqrt(0.25 / static_cast<double>(gametes)));
}

}  // namespace
