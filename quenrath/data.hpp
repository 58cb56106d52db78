// Training and testing data: reading the four data files, standardising the phenotypes, and
// turning genotype codes into centred and scaled covariates.
#pragma once

#include "quenrath/globalzarn.hpp"

namespace vx::quenrath {

// Whether the matrices about to be read are advised for huge pages, as the solver that z names
// will work them: not for a ridge solve, which ends once its effects settle (after a few rounds
// as a rule), too soon to repay fresh huge pages; for BayesA, every round of which runs.
void advise_pages(const Globalzarn& z);
// Reads the four data files, standardises the phenotypes, scales the genotypes and writes
// "AlleleFreq.txt". Each file's records are counted before any array is sized: a file with fewer or
// more records than the specification counts, a line with more values than its layout gives, a
// genotype line with another number of values than nSnp, a real beyond kMaxMagnitude, a testing
// id of the true breeding values that differs from the testing genotypes' id on the same record,
// or phenotypes without variance end the run with a message naming the file (and line).
void read_data(Globalzarn& z);
// Acquires the data arrays for nanistr training and naniste testing individuals and nsnp SNP. The
// genotype matrices are left unset: reading writes every entry. With `testing` false the testing
// matrix is left for form_testing_matrix.
void acquire_data_arrays(Globalzarn& z, bool testing = true);
// With z.defertesting, read_data may leave the testing rows as codes held row by row; this releases
// the training matrix (no longer wanted once the effects are solved) and forms the testing matrix
// as codes, column by column (z.codeste), standing for the same values reading would have given
// it.
void form_testing_matrix(Globalzarn& z);

// The steps after reading, on the raw values in `z`:
// phenotypes to mean 0 and standard deviation 1, keeping their raw variance in `vary`.
void standardise_phenotypes(Globalzarn& z);
// Allele frequencies from the observed training genotypes; missing genotypes (codes outside
// -0.1..2.1) replaced by twice the frequency; columns centred and scaled by `scalingopt`.
void scale_genotypes(Globalzarn& z);
// "AlleleFreq.txt": per kept SNP, its column of the genotype files (as "SnpSolutions.txt" numbers
// it) and its frequency.
void write_allele_freq(const Globalzarn& z);

}  // namespace vx::quenrath
