// Small simulated data sets for the sampler tests: a pedigree with base animals (their parents
// unknown, or genetic groups) and offspring of earlier animals, a sex effect, breeding values drawn
// down the pedigree, residuals, and optionally SNP genotypes with a few effects.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace qptest {

struct Sim {
  int ngroups = 0;
  int nbase = 40;
  int noff = 80;
  double vara = 20.0, vare = 40.0;
  double groupsd = 5.0;
  unsigned seed = 1;
  int missing_every = 0;  // every k-th offspring has no phenotype (0: none)
  // SNP part: genotypes of every animal with a record, `nqtl` of the SNPs carry effects whose
  // values sum to variance `varsnp`.
  int nsnp = 0, nqtl = 0;
  double varsnp = 0.0;
  int nbreed = 1;  // with 2, each allele comes from breed 1 or 2 at random (same effects)
};

struct SimData {
  std::string data, geno;
  std::vector<double> truesnp;  // per animal line of the genotype file: its true SNP value
};

inline SimData simulate(const Sim& s) {
  std::mt19937_64 rng(s.seed);
  std::normal_distribution<double> n01(0.0, 1.0);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  SimData out;
  std::vector<double> a(1, 0.0);
  std::vector<double> gv(static_cast<std::size_t>(s.ngroups) + 1, 0.0);
  for (int h = 1; h <= s.ngroups; ++h) {
    gv[static_cast<std::size_t>(h)] = s.groupsd * n01(rng);
    out.data += std::to_string(h) + " 0 0 -99 -99\n";
    a.push_back(0.0);
  }
  const int first = s.ngroups + 1;
  const int last = s.ngroups + s.nbase + s.noff;
  std::vector<double> freq;
  std::vector<double> effect(static_cast<std::size_t>(s.nsnp), 0.0);
  for (int j = 0; j < s.nsnp; ++j) freq.push_back(0.1 + 0.8 * u01(rng));
  if (s.nqtl > 0) {
    double sum = 0.0;
    for (int q = 0; q < s.nqtl; ++q) {
      const auto j = static_cast<std::size_t>(q * (s.nsnp / s.nqtl));
      effect[j] = n01(rng);
      sum += 2.0 * freq[j] * (1.0 - freq[j]) * effect[j] * effect[j];
    }
    for (auto& e : effect) e *= std::sqrt(s.varsnp / sum);
  }
  for (int id = first; id <= last; ++id) {
    int sire = 0, dam = 0;
    double value;
    const int k = id - first;
    if (k < s.nbase) {
      if (s.ngroups > 0) {
        sire = 1 + k % s.ngroups;
        dam = 1 + (k + 1) % s.ngroups;
      }
      value = std::sqrt(s.vara) * n01(rng) + 0.5 * (gv[static_cast<std::size_t>(sire)] + gv[static_cast<std::size_t>(dam)]);
    } else {
      std::uniform_int_distribution<int> pick(first, id - 1);
      sire = pick(rng);
      do dam = pick(rng);
      while (dam == sire);
      value = 0.5 * (a[static_cast<std::size_t>(sire)] + a[static_cast<std::size_t>(dam)]) + std::sqrt(0.5 * s.vara) * n01(rng);
    }
    a.push_back(value);
    const int sex = 1 + id % 2;
    double snp = 0.0;
    std::string g;
    const bool recorded = !(s.missing_every > 0 && k >= s.nbase && k % s.missing_every == 0);
    if (s.nsnp > 0 && recorded) {
      g = std::to_string(id);
      if (s.nbreed > 1) g += u01(rng) < 0.5 ? " 1 2" : " 2 1";
      for (int j = 0; j < s.nsnp; ++j) {
        const int a1 = u01(rng) < freq[static_cast<std::size_t>(j)] ? 1 : 0;
        const int a2 = u01(rng) < freq[static_cast<std::size_t>(j)] ? 1 : 0;
        snp += (a1 + a2) * effect[static_cast<std::size_t>(j)];
        g += " " + std::to_string(a1) + " " + std::to_string(a2);
      }
      out.geno += g + "\n";
      out.truesnp.push_back(snp);
    }
    const double y = (sex == 1 ? 10.0 : 12.0) + value + snp + std::sqrt(s.vare) * n01(rng);
    out.data += std::to_string(id) + " " + std::to_string(sire) + " " + std::to_string(dam) + " " +
                std::to_string(sex) + " " + (recorded ? std::to_string(y) : std::string("-99")) + "\n";
  }
  return out;
}

}  // namespace qptest
