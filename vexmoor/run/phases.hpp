// The phases of a simulator run, in the order in which the main sequence calls them. Each works in
// the current directory on the run's records; the generation arguments are the first and the last
// generation whose outputs are written.
#pragma once

#include <cstdint>
#include <string>

#include "vexmoor/core/state.hpp"

namespace vx::phases {

// Merge dispatch on the word of MergeTypes: "ids" and "directories" merge earlier runs and end the
// program; "none" or the empty word return; anything else ends the program with an error.
void startmerge(core::Run& run);
// Replicate merge: chosen individuals of several runs become the base of a new data set.
void mergeruns(core::Run& run, const std::string& mergefiles, std::int64_t numberofmergeruns,
               std::int64_t nchrom, std::int64_t nchip, const Array1<std::int64_t>& nsnpperchipperchrom,
               std::int64_t nqtnperchrom);
// Directory merge: run directories that continued one base run become one data set.
void mergedirectories(core::Run& run);

// Burn-in pedigree (internal random mating or an external file), genders and generation sizes.
void pedigreereadermaker(core::Run& run);
// Founder haplotypes: the coalescent simulator and its converter, once per chromosome.
void runmacs(core::Run& run);
void extractsegsites(core::Run& run);
// Gene drop through the burn-in generations; SNP chips and QTN in generation 1.
void drophaploburninandmakearrays(core::Run& run);
// QTN effects of all models and traits.
void simulateqtneffects(core::Run& run);
// True values, phenotypes and variances of the burn-in generations.
void computetbvvaravareandburnintpv(core::Run& run);
// The selection generations of the window.
void drophaploselection(core::Run& run);
// SNP-chip and full-sequence outputs of generations firstgen..lastgen, and their compression.
void writeoutsnpchips(core::Run& run, std::int64_t firstgen, std::int64_t lastgen);
void writeoutsequence(core::Run& run, std::int64_t firstgen, std::int64_t lastgen);
void zipsequenceoutputfiles(core::Run& run, std::int64_t firstgen, std::int64_t lastgen);

}  // namespace vx::phases
