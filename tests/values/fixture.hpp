// A small simulated data set written the way the gene drop, the QTN placement and the effect draw
// leave it: pedigree files, founder-store counts, per-generation QTN genotype and frequency files,
// QTN information and effect tables, the recombination-trait table and the crossover counts. The
// genotypes and effects are kept in memory as well (rounded as the tables write them), so that
// tests can recompute every value independently of the code under test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "vexmoor/core/state.hpp"

namespace vx::values::testing {

struct DataSetup {
  std::vector<std::int64_t> qtnperchrom{3, 2};
  std::vector<std::int64_t> recombperchrom{2, 1};
  std::int64_t ngen = 3;
  std::int64_t nper = 40;  // individuals per generation
  std::int64_t ntraits = 2;
  bool gamma = true;
  bool dominance = true;
  bool recomb = true;
  bool keepgenotypes = true;
  std::uint64_t seed = 7;
};

// Effects and frequencies of one QTN set as the tables hold them, indexed [q-1][t-1].
struct SetTruth {
  std::vector<double> freq;                  // generation-1 frequency of the allele coded 1
  std::vector<std::vector<double>> add, addg;  // additive effects, normal and gamma model
  std::vector<std::vector<double>> dom, domg;  // dominance effects
  std::vector<std::vector<double>> alpha, alphag;  // allele-substitution effects
  // genos[gen-1][k-1][q-1], only with keepgenotypes.
  std::vector<std::vector<std::vector<int>>> genos;
  std::vector<std::vector<double>> genfreq;  // [gen-1][q-1] frequency written for the generation
};

struct Fixture {
  DataSetup setup;
  std::int64_t ntotqtn = 0;
  std::int64_t ntotqtnrecomb = 0;
  SetTruth unres, restr;
  std::vector<double> recombfreq, recombeff;
  std::vector<std::vector<std::vector<int>>> recombgenos;  // [gen-1][k-1][q-1]
};

// Writes the data set into the current directory (which it fills with "SimulatedData/" and
// "Chromosomes/") and returns what it wrote.
Fixture writefixture(const DataSetup& setup);

// The settings, generation sizes and QTN counts of the data set: window 1..ngen, heritabilities
// 0.3 and 0.6 (then 0.4), residual correlation 0.5, recombination heritability 0.3, one Morgan per
// chromosome.
void fixtureparts(const Fixture& fx, core::Settings& g, core::Population& pop, core::GenomeLayout& layout);

// A whole run with those parts and a random stream started from `seed`, for the phase entry.
core::Run fixturerun(const Fixture& fx, std::int64_t seed);

}  // namespace vx::values::testing
