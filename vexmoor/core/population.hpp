// What a run settles about its individuals and its genome as it goes: the generation sizes, the
// pedigree and genders, the true values, each individual's map length and crossover counts, the
// variances of generation 1 (`Population`), and the counts of sites, QTN and SNP the founder
// extraction and chip placement settle per chromosome (`GenomeLayout`).
//
// Individuals are numbered 1..nindivp over the whole run in generation order; generation g holds
// the ids cumindivnbtogen(g-1)+1 .. cumindivnbtogen(g) (`generation_ids` in generations.hpp); id 0
// means an unknown parent. Arrays of `m` run over the QTN models 1..nqtnmodels, of `t` over the
// traits 1..ntraits.
#pragma once

#include <cstdint>

#include "common/farray.hpp"
#include "vexmoor/core/pedigree.hpp"

namespace vx::core {

struct Population {
  // --- Generation sizes -------------------------------------------------------------------------
  Array1<std::int64_t> nindivinthisgen;  // [0..ngen+ngensel] size of generation g; element 0 is 0
  Array1<std::int64_t> cumindivnbtogen;  // [0..ngen+ngensel] last id of generation g; element 0 is 0
  std::int64_t nindivp = 0;              // individuals of the whole run
  // --- Pedigree and genders ---------------------------------------------------------------------
  Array1<pedigreeline> ped;            // [1..nindivp] by individual id
  Array1<std::int64_t> globalgender;   // [1..nindivp] 1 male, 2 female
  Array1<std::int64_t> nmalinthisgen;  // [1..ngen+ngensel]
  Array1<std::int64_t> nfeminthisgen;  // [1..ngen+ngensel]
  // --- Per-individual values (m = 1..nqtnmodels, t = 1..ntraits) --------------------------------
  Array3<double> tbv;  // [1..nindivp, 1..nqtnmodels, 1..ntraits] true breeding value
  Array3<double> tdv;  // true dominance value
  Array3<double> tev;  // environmental value
  Array3<double> tpv;  // phenotype tbv + tdv + tev
  Array1<double> tbvrecomb;           // [1..nindivp]
  Array1<double> tbvrecombz;          // [1..nindivp]
  Array1<double> recombperindperchr;  // [1..nindivp] map length of one chromosome, Morgans
  Array2<std::int64_t> recombcount;   // [1..nindivp, 1..2] crossovers in the sire's, dam's gamete
  double recombmeanz = 0.0;
  double recombstddevz = 0.0;
  double vararecombt = 0.0;
  double vararecomb = 0.0;
  double varerecomb = 0.0;
  // --- Variances and covariance matrices of generation 1 ----------------------------------------
  Array2<double> vara;  // [1..nqtnmodels, 1..ntraits]
  Array2<double> vard;
  Array2<double> vare;
  Array3<double> cova;  // [1..nqtnmodels, 1..ntraits, 1..ntraits]
  Array3<double> covd;
  Array3<double> cove;          // [1..4, 1..ntraits, 1..ntraits] residual covariance per model
  Array3<double> cholcove;      // as cove
};

struct GenomeLayout {
  // --- Selection chip ---------------------------------------------------------------------------
  std::int64_t nsnp = 0;             // SNP of the selection chip
  std::int64_t nsnpforsel = 0;       // loci of the genotypes used for genomic selection
  // --- QTN counts -------------------------------------------------------------------------------
  std::int64_t ntotqtn = 0;       // all QTN, de-novo mutation QTN included
  std::int64_t ntotqtngamma = 0;  // all QTN with gamma effects
  std::int64_t ntotqtnrecomb = 0;
  // --- Per-chromosome counts and de-novo mutations (h = 1..nchrom) ------------------------------
  Array1<std::int64_t> nsegreginclglobal;      // [1..nchrom]
  Array1<std::int64_t> nmutinclglobal;         // [1..nchrom]
  Array1<std::int64_t> nqtnonthischrom;        // [1..nchrom]
  Array1<std::int64_t> nqtnrecombonthischrom;  // [1..nchrom]
  Array2<std::int64_t> nsnponthischipchrom;    // [1..nchip, 1..nchrom]
  // [1..nchrom, 1..ndenovomutperchr, 1..5]: slot, carrier, haplotype, block, site; -99 unfilled.
  Array3<std::int64_t> denovoinfo;
  Array2<std::int64_t> indivmutindicator;        // [1..nchrom, 1..nindivp]
  Array1<std::int64_t> globalrecomblocationmax;  // [1..nchrom]
};

}  // namespace vx::core
