// The state of one Quenrath run: the settings of "QuenrathSpec.txt", the SNP mask, the training
// and testing data, and the solver's working arrays.
//
// Genotype matrices are stored column by column (the individuals of one SNP next to each other),
// the layout that the per-SNP sweeps take, as single-precision numbers or as codes standing for
// them. Genotypes, phenotypes, effects and residuals are single precision throughout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bigalloc.hpp"
#include "common/farray.hpp"
#include "quenrath/random.hpp"

namespace vx::quenrath {

using GenoMatrix = Array2<float, BigAllocator<float>>;

// A genotype matrix as codes, a byte per entry instead of four, when every line of its file came in
// the simulator's layout (the common case): the sweeps then read a quarter of the bytes.
// Column k (from 1) holds row i's code at column(k)[i - 1]: 0, 1 or 2, and 3 for a missing
// genotype; table(k)[code] is exactly the number the single-precision matrix would hold there.
// Columns start on cache lines.
struct CodeMatrix {
  std::int64_t rows = 0, cols = 0, ld = 0;
  std::vector<std::uint8_t, BigAllocator<std::uint8_t>> codes;
  std::vector<float> tables;  // four per column

  // Not in use (a matrix of codes without rows is in use all the same).
  bool empty() const { return cols == 0; }
  const std::uint8_t* column(std::int64_t k) const { return codes.data() + (k - 1) * ld; }
  const float* table(std::int64_t k) const { return tables.data() + 4 * (k - 1); }
  float operator()(std::int64_t i, std::int64_t k) const { return table(k)[column(k)[i - 1]]; }
};

struct Globalzarn {
  // Folder the run works in: inputs named without an absolute path and all outputs are there.
  std::filesystem::path dir = ".";

  // Settings, in the order of the records of the specification file.
  std::string genotrfile, genotefile, phenotrfile, tbvfile, filefixedsnp;
  std::int32_t nsnpexternal = 0;
  std::int32_t nanistr = 0, naniste = 0;
  std::int32_t nround = 0, nburn = 0;
  float vara = 0.0f, vare = 0.0f;
  std::int32_t nprocessors = 1;
  std::int32_t scalingopt = 0;
  std::int32_t missinggenocode = 0;
  std::string markersolver;

  // SNP mask over the file columns (1 = the SNP takes part) and the number of kept SNP.
  Array1<std::int32_t> fixedsnp;
  std::int32_t nsnp = 0;

  // Data (kept SNP numbered 1..nsnp in file order).
  Array1<std::int32_t> snpposition;  // file column of each kept SNP
  GenoMatrix genostr;                // (nanistr, nsnp), centred and scaled after reading
  CodeMatrix codestr;                // the same as codes, in place of genostr when it is not empty
  GenoMatrix genoste;                // (naniste, nsnp), same treatment
  CodeMatrix codeste;                // the same as codes, in place of genoste when it is not empty
  // With `defertesting`, testing rows read in the simulator's layout are kept as their codes
  // (a row of nsnp bytes each) with each kept SNP's four scaled values (codes 0, 1, 2, missing),
  // and codeste is formed from them by form_testing_matrix once the training matrix has gone.
  bool defertesting = false;
  std::vector<std::uint8_t, BigAllocator<std::uint8_t>> testcodes;
  std::vector<float> testtables;
  Array1<std::int64_t> genoteid;     // id of each testing individual
  Array1<float> phen;                // standardised training phenotypes
  Array1<float> tbv;                 // true breeding values of the testing individuals
  Array1<float> allelefreq;          // frequency of the allele coded 1 per kept SNP
  float sum2pq = 0.0f;               // sum over kept SNP of 2p(1-p) + 1e-5
  float vary = 0.0f;                 // variance of the raw training phenotypes

  // Solver state and results.
  Array1<float> e;       // residuals
  Array1<float> g;       // SNP effects
  Array1<float> ebv;     // EBV of the testing individuals
  float mu = 0.0f;       // overall mean of the residuals
  Array1<float> xpx;     // sum of squares of each genotype column
  Array1<float> xg;      // genotypes times effects at a residual refresh
  Array1<float> lambda;  // ridge shrinkage per SNP
  Array1<float> snpout;  // effect per file column, 0 for masked SNP

  Rng rng;

  // Entry (i, k) of the training matrix, whichever way it is held.
  float training(std::int64_t i, std::int64_t k) const { return codestr.empty() ? genostr(i, k) : codestr(i, k); }
  float testing(std::int64_t i, std::int64_t k) const { return codeste.empty() ? genoste(i, k) : codeste(i, k); }
};

}  // namespace vx::quenrath
