// The program-wide state of QuenrathP: the four records that every step of an analysis reads and
// writes (settings and counts, the equation and record arrays, the per-animal pedigree and record
// arrays, the sampler parameter), plus what the parameter file says about the data file's columns
// and the model terms.
//
// Numbering follows the recoded pedigree: entries 1..ngroups are the genetic groups, then come the
// phantom parents, then the animals of the data file in record order; element 0 of every
// per-entry array stands for an unknown parent and is 0 wherever it is read. Fixed-effect equations
// are numbered 1..nfx; element 0 of the per-equation arrays belongs to no equation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bigalloc.hpp"
#include "common/farray.hpp"
#include "quenrathp/rng.hpp"
#include "quenrathp/snpmethod.hpp"

namespace vx::quenrathp {

// Analysis kinds of line 2 of the parameter file.
inline constexpr std::int32_t kBlup = 0;
inline constexpr std::int32_t kVarCompSnp = 1;  // also the multi-breed form
inline constexpr std::int32_t kVarComp = 2;
inline constexpr std::int32_t kUnknown = -99;

// A real datum is missing when it lies strictly within this distance of the missing-value code;
// the bound is the single-precision 0.01 widened to double.
inline constexpr double kMissingBand = static_cast<double>(0.01f);

// The largest magnitude taken for a real input (data, covariates, settings). Squares stay below
// 1e200, so the sums of squares of the moments and of the solver's residuals stay finite for any
// data set that fits in memory.
inline constexpr double kMaxMagnitude = 1e100;

// The most records the data file may hold: entries are numbered in 32 bits, and each record may
// add two phantom parents to the recoded pedigree.
inline constexpr std::int64_t kMaxRecords = 715827882;  // (2^31 - 1) / 3

// Settings, counts, variances, prior constants, posterior means and the generator state.
struct Globalgibbs {
  std::string jobtitle;
  std::int32_t varcompblup = kUnknown;
  std::int32_t nbreed = 1;
  std::int32_t ngroups = 0;
  std::int32_t randomgeneticgroups = 0;
  double missingvalue = 0.0;
  std::string cmissingvalue;
  std::int32_t niterations = 0, nburnin = 0, outputiterationnumber = 0, nblupiterations = 0;
  std::string snpsolver;
  SnpSolver snpsolvingoption = SnpSolver::Unknown;
  std::int32_t nsnp = 0;
  double startvaluepolygenicvariance = 0.0, startvalueresidualvariance = 0.0,
         startvaluegeneticgroupvariance = 0.0;
  std::string polygenicfixed, residualfixed, geneticgroupvariancefixed;
  std::int32_t posteriormeanonly = 0;

  // Counts of the data.
  std::int32_t nanis = 0;             // entries of the recoded pedigree, groups included
  std::int32_t naniswithphengen = 0;  // entries with a phenotype
  std::int32_t ndfx = 0;              // sparse effects plus covariates
  std::int32_t ndlevs = 0;            // equations before the dense effect's levels
  std::int32_t ncgs = 0;              // levels of the dense effect
  std::int32_t nfx = 0;               // fixed-effect equations

  double vara = 0.0, vare = 0.0, vargrp = 0.0;
  double lambdapoly = 0.0, lambdagrp = 0.0, lambdasnp = 0.0;
  std::int32_t iterationnumber = 0, countiterout = 0;
  // Conjugate-gradient iterations of each round's solve, and SNP-BLUP passes of each round that
  // solved the SNP effects by SNP-BLUP: the cost of a round, for reports.
  std::vector<std::int32_t> solveiterations, snpbluppasses;
  // Of the last SNP-BLUP solve, the change of the effects in its last pass relative to their size
  // (the root of the summed squared changes over the root of the summed squared effects); the
  // number of solves that stopped without converging, and the round of the first.
  double snpblupchange = 0.0;
  std::int32_t snpblupunsettled = 0, snpblupfirstunsettled = 0;
  // Wall seconds of the rounds' conjugate-gradient solves together, for reports of what a round
  // spends outside its solve.
  double solveseconds = 0.0;
  std::int32_t idum = 0;

  // Prior constants of the samplers.
  double vdf = 0.0, vdfm2 = 0.0, halfvdf = 0.0, halfvdfp2 = 0.0, gammahalfvdf = 0.0,
         loggammahalfvdf = 0.0, shapecoefficient = 0.0, gamp2 = 0.0, gampa1 = 0.0, gampe1 = 0.0,
         gampgrp1 = 0.0, scalegammalasso = 0.0;
  Array1<double> betag, thetag, varb, shapegammalasso, lambdasqrlasso;

  // Posterior means.
  double postmeanvara = 0.0, postmeanvare = 0.0, postmeanvargrp = 0.0;
  Array1<double> postmeanxa, postmeanfixedeffectsolutions, postmeansnpvar, postmeanpi;
  Array2<double> postmeang;
};

// Number of iterations a Gibbs run stores: those after the burn-in whose number is a multiple of
// the output interval (which must be positive).
inline std::int32_t stored_iterations(const Globalgibbs& gg) {
  const std::int32_t n = gg.niterations / gg.outputiterationnumber - gg.nburnin / gg.outputiterationnumber;
  return n > 0 ? n : 0;
}

// The mixed-model, record, SNP and result arrays.
struct Globalarrays {
  Array1<double> pi, totalgeneticvariance, blupsnpvar, snpvar;  // 1..nbreed
  Array1<std::string> fixedeffectsnames;                        // 1..nfx
  Array1<std::int32_t> fixedeffectsnameslevels;                 // 1..nfx
  Array2<std::int32_t> indexped;  // (1..nanis, 1..2): entry number, data-file id (0 for a phantom)
  Array2<std::int32_t> parbreed;  // (rows, 1..2): breeds of origin of the two alleles
  Array1<double> blupebv, fixedeffectsolutions;
  Array1<double> arhs, brhs, astar, dms, dms3, dms4;
  Array1<std::int32_t> efxk;
  Array1<double> efxv;
  Array2<std::int32_t> dfxk;  // (1..ndfx, 1..nanis)
  Array2<double> dfxv;
  Array2<double> tgroups;  // (0..nanis, 1..ngroups), only with groups
  // (1..naniswithphengen, 1..nsnp*nbreed), not for NoSnp; the samplers visit its columns in a
  // random order, hence huge pages.
  // Held centred: each column less its mean over the records, kept in xmean. Under the flat prior
  // of the fixed effects a shift of a covariate only changes what the effects of the dense class
  // (in which every record has a level) mean, so the SNP effects and variances have the same
  // posterior on centred columns; but the sum of the effects no longer moves with those fixed
  // effects, which on allele counts 0, 1, 2 are almost one direction with it, and a sampler that
  // draws them in turn barely moves along it. The SNP values of the records are the centred
  // columns times the effects plus xmean'g.
  Array2<double, BigAllocator<double>> xmat;
  Array1<double> xmean;
  Array2<double> e, snpbv, g, gvar, xpx;  // column vectors
  Array1<double> allelefreq;
  Array1<double> sumpqvector, twosumpqvector, twosumpqvectordnsnp;
  Array1<double> scalecoefficient, scalecoeffvdf, consta, logpi, logpicomp, vareffects, onedvareffects;
};

// Per entry of the recoded pedigree, 0..nanis.
struct Animaldata {
  Array1<std::int32_t> anim, sire, dam, kcg;
  Array1<double> why, fia;
};

struct Snppar {
  std::int32_t nmhcycles = 0;
};

// One column line of the parameter file.
struct Column {
  std::string name;
  std::string code;  // "!P", "!A", "!I" or "!R"
  std::int64_t line_no = 0;
};

// What the parameter file says beyond the program-wide settings: file names, the data columns and
// the names of the model terms. `*_line` are the parameter-file lines, for messages.
struct ModelSpec {
  std::filesystem::path paramfile;
  std::string datafile, genofile;
  std::int32_t genoformat = 0;  // 1 XmatFormat, 2 OrderedAlleleFormatA, 3 OrderedAlleleFormatB
  std::vector<Column> columns;
  std::string densename;
  std::vector<std::string> sparsenames;
  std::vector<std::string> regnames;
  std::string yvariable;
  std::int32_t numbersnp = 0;
  std::int64_t files_line = 0, fixedeffects_line = 0, fixedregression_line = 0, yvariable_line = 0,
               snpsolver_line = 0, numbersnp_line = 0;
};

struct State {
  Globalgibbs gg;
  Globalarrays ga;
  Animaldata ad;
  Snppar sp;
  ModelSpec ms;
  std::filesystem::path dir = ".";  // the working folder: inputs are read and outputs written here
  Generator gen;                    // the run's one random stream; its state is gg.idum
};

}  // namespace vx::quenrathp
