// The simulator's program-wide state. `Run` owns the whole-run records and the run's random
// stream; `main` builds it and hands each phase the parts it uses: the settings (`Settings`,
// read-only after the reader), the individuals (`Population`), the genome's layout
// (`GenomeLayout`), the packed genome and the QTN with their effects. The state of one selection
// generation (`GlobalSelection`) is the selection phase's own. The field names are the simulator's
// own names, so every routine that reads `nindivinthisgen` or `cumindivnbtogen` reads the same
// field.
//
// Conventions:
// - Integers are 64-bit, reals double; genotypes of the value phases take one byte each.
// - An array is either unallocated (`allocated()` false) or has the bounds that its comment gives;
//   bounds such as 1..ngen+ngensel use the values of the named fields when the array is allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/farray.hpp"
#include "vexmoor/core/pedigree.hpp"
#include "vexmoor/core/population.hpp"
#include "vexmoor/core/qtnmodel.hpp"
#include "vexmoor/core/rng.hpp"
#include "vexmoor/core/settings.hpp"
#include "vexmoor/core/words.hpp"

namespace vx::core {

// The whole-run record: the settings, the population and the genome's layout.
struct Global : Settings, Population, GenomeLayout {};

// Packed haplotypes of one chromosome: element (i, b, k) is block b of haplotype k (1 from the
// sire, 2 from the dam) of the i-th individual of the generation.
struct GlobalGenome {
  Array3<std::int64_t> tmpgenome;  // [1..nindivinthisgen(g), 1..nblock, 1..2]
};

// One selection generation, held by the selection phase; the test individuals are the candidates
// of the previous generation.
struct GlobalSelection {
  std::int64_t starttestindiv = 0;
  std::int64_t endtestindiv = 0;
  std::int64_t ntestindiv = 0;  // the test individuals starttestindiv..endtestindiv
  std::int64_t firsttmptraingen = 0;
  std::int64_t lasttmptraingen = 0;
  std::int64_t starttrainindiv = 0;
  std::int64_t endtrainindiv = 0;
  std::int64_t ntrainindivmax = 0;
  // Individuals of the cycle's training set: the window's phenotyped individuals, its males under
  // the all-males strategy, or the requested size drawn from the pool of the random strategy.
  std::int64_t ntrainindiv = 0;
  Array1<std::int64_t> trainindicator;    // [1..ntrainindivmax]
  Array1<std::int64_t> trainindiv;        // the SpecifiedIndiv strategy's training list, as read
  Array1<std::int64_t> gender;            // [1..ntestindiv]
  Array1<double> phenvaltrain;            // [1..endtrainindiv-starttrainindiv+1]; -99.0 none
  Array1<double> phenvalrecombtrain;      // as phenvaltrain
  Array1<double> selectionvaratr;         // [1..ntraits]
  Array1<double> selectionvarate;         // [1..ntraits]
  double selectionvararecombtr = 0.0;
  double selectionvararecombte = 0.0;
  Array2<double> estimatedbvtrait;        // [1..ntestindiv, 1..ntraits]
  Array1<double> estimatedbvrecomb;       // [1..ntestindiv]
  Array1<double> estimatedbvindex;        // [1..ntestindiv]
  Array1<double> estimatedbv;             // [1..ntestindiv]
  Array1<std::int64_t> indivtobeedited;   // positions among the test individuals
  // One individual's alleles (0 or 1) of the selection chip, chromosomes joined, a haplotype per
  // column; one byte each, so that a column is a row of codes as the row writers take it.
  Array2<std::int8_t> allphase;           // [1..nsnp, 1..2]; -99 until filled
  Array2<std::int8_t> allphaseqtn;        // [1..ntotqtn, 1..2]; only when the QTN are appended to the selection chip
  Array1<std::int64_t> fixedsnp;          // [1..nsnp] or [1..nsnp+ntotqtn]
  // Training phenotype rows the cycle's data files hold for the trait last written: the training
  // genotype rows pair with them one by one, so the prediction programs read this many.
  std::int64_t ntrainphenotyped = 0;
  // Ids 1..nindivfromtables hold the values the whole-run tables of true values, crossover counts
  // and the recombination trait give them, at the tables' precision; the cycle's data files read
  // only the rows after them. 0 whenever the whole-run value arrays are acquired anew.
  std::int64_t nindivfromtables = 0;
};

// Everything one simulator run owns. The seed lives in `rng` alone.
struct Run {
  Global global;
  GlobalGenome globalgenome;
  QtnModel globalsimulqtneffects;
  Ran1 rng;
};

}  // namespace vx::core
