#include "tools/stoptable.hpp"

namespace vx::tools {

namespace {

// Short names keep the rows of kStops readable. This cause goes to stops that depend on the
// simulated genotypes, relationships and values, and its two rows are the ones that fill the
// fourth field, with the reason why the case shows itself so late.
constexpr StopCause kSimulation = StopCause::Simulation;
// Given to a single case: a later cycle looks for allele frequencies that should have been kept by
// the first run.
constexpr StopCause kFolder = StopCause::Folder;
// Covers memory as well as files that cannot be written, removed or created. The fragment "macs: "
// in its row also begins the longer messages of tools/macs_main.cpp listed under kChild, so that
// fragment alone does not tell the two causes apart.
constexpr StopCause kSystem = StopCause::System;
constexpr StopCause kChild = StopCause::Child;
// Used for wrong command-line arguments alone. The simulator composes those command lines itself,
// so a mismatch points at the programs and not at a user's settings.
constexpr StopCause kProgram = StopCause::Program;

const StopEntry kStops[] = {
    // What the simulator gives a stand-in, which the simulator wrote from settings it checked.
    {0, kProgram, "a stand-in started with other arguments than the simulator gives it",
     {},
     {{"tools/macs_command.cpp", "macs: usage: macs NHAPS LENGTH -t T -r R [options]"},
      {"tools/macs_command.cpp", "macs: the number of haplotypes must be a whole number of 2 or more, not"},
      {"tools/macs_command.cpp", "macs: the sequence length must be a whole number of 2 or more bases, not"},
      {"tools/macs_command.cpp", "option"},
      {"tools/macs_command.cpp", "macs: option -t (scaled mutation rate per base) is missing"},
      {"tools/macs_command.cpp", "macs: option -r (scaled recombination rate per base) is missing"},
      {"tools/pellick_main.cpp", "Pellick: usage: Pellick NHAPS"},
      {"tools/pellick_main.cpp", "Pellick: the number of haplotypes must be a whole number of 1 or more, not"},
      {"tools/ostrel_main.cpp", "Ostrel: takes no arguments; it reads OstrelSpec.txt in the folder it runs in"},
      {"tools/tolvane_main.cpp", "Tolvane: takes no arguments; it reads TolvaneSpec.txt in the folder it runs in"}}},
    {0, kChild, "a settings file of a stand-in that the simulator wrote otherwise than it takes",
     {},
     {{"tools/settings.hpp", "a setting line must hold a key, a comma and a value"},
      {"tools/settings.hpp", "unknown key"},
      {"tools/ostrel.cpp", "must be a whole number of 1 or more, not"},
      {"tools/ostrel.cpp", "GenotypeFile names no genotype file; this program builds G from genotypes only"},
      {"tools/ostrel.cpp", "must be On or Off, not"},
      {"tools/ostrel.cpp", "must be Yes or No, not"},
      {"tools/ostrel.cpp", "Yes: this program builds the full genomic relationship matrix only"},
      {"tools/ostrel.cpp", ": no GenotypeFile line"},
      {"tools/ostrel.cpp", ": no NumberOfSnp line"},
      {"tools/ostrel.cpp", ": MakeG and VanRadenGFullMat must both be Yes: nothing else is built"},
      {"tools/tolvane.cpp", "must be a whole number of at least"},
      {"tools/tolvane.cpp", "names no file"},
      {"tools/tolvane.cpp", "PercentageDifferenceInbreeding must be a number of at least 0, not"},
      {"tools/tolvane.cpp", ": no RelationshipMatrixFile line"},
      {"tools/tolvane.cpp", ": no BreedingValueFile line: there is no merit to maximise"},
      {"tools/tolvane.cpp", ": no NumberOfMatings line"},
      {"tools/tolvane.cpp", ": no PercentageDifferenceInbreeding line"},
      {"tools/tolvane.cpp", ": with a GenderFile, NumberOfMales and NumberOfFemales must be given"},
      {"tools/tolvane.cpp", ": without a GenderFile, NumberOfIndividuals must be given"}}},
    {0, kChild, "an input of a stand-in that the simulator or another program wrote otherwise than it takes",
     {},
     {{"tools/macs_command.cpp", "expected three numbers: start, stop and relative recombination rate"},
      {"tools/macs_command.cpp", "is not a number"},
      {"tools/macs_command.cpp", "a region must lie between 0 and 1 (fractions of the sequence)"},
      {"tools/macs_command.cpp", "the region's stop must lie after its start"},
      {"tools/macs_command.cpp", "the relative recombination rate must not be negative"},
      {"tools/pellick_convert.cpp", "an allele must be 0 or 1, found '"},
      {"tools/pellick_convert.cpp", ": no simulation found (no line starting with //)"},
      {"tools/pellick_convert.cpp", "expected the line 'segsites: <number>'"},
      {"tools/pellick_convert.cpp", "the number of segregating sites is not a whole number of 0 or more"},
      {"tools/pellick_convert.cpp", "expected the line 'positions: ...'"},
      {"tools/pellick_convert.cpp", "is not a number"},
      {"tools/pellick_convert.cpp", "lies outside 0..1"},
      {"tools/pellick_convert.cpp", "is smaller than the one before it"},
      {"tools/pellick_convert.cpp", "positions, found"},
      {"tools/pellick_convert.cpp", "more than one simulation in the file"},
      {"tools/pellick_convert.cpp", "alleles, this one holds"},
      {"tools/pellick_convert.cpp", "haplotypes, expected"},
      {"tools/pellick_convert.cpp", "unexpected line after 'segsites: 0'"},
      {"tools/ostrel.cpp", "is not 0, 1 or 2"},
      {"tools/ostrel.cpp", "codes; NumberOfSnp is"},
      {"tools/ostrel.cpp", ": no genotype rows"},
      {"tools/ostrel.cpp", "loci; this genotype file has"},
      {"tools/ostrel.cpp", "an allele frequency must lie in 0..1"},
      {"tools/tolvane.cpp", "the gender must be 1 (male) or 2 (female)"},
      {"tools/tolvane.cpp", "candidates; the specification says"},
      {"tools/tolvane.cpp", "females; the specification says"},
      {"tools/tolvane.cpp", ": matings by gender need a male and a female candidate"},
      {"tools/tolvane.cpp", "more breeding values than candidates ("},
      {"tools/tolvane.cpp", "where the gender file has", 2},
      {"tools/tolvane.cpp", "the breeding value is not a finite number"},
      {"tools/tolvane.cpp", "breeding values for"},
      {"tools/tolvane.cpp", "a relationship of"},
      {"tools/tolvane.cpp", "the matrix is not symmetric: entries ("}}},
    {0, kChild, "the coalescent simulator the stand-in runs, failing or missing",
     {},
     {{"tools/macs_main.cpp", "macs: the coalescent simulator scrm is not installed (Debian package scrm)"},
      {"tools/macs_main.cpp", "macs: the coalescent simulator scrm failed:"}}},
    {0, kFolder, "allele frequencies a later cycle reuses that the first one did not keep",
     {},
     {{"tools/ostrel.cpp", "are missing: they are kept by the first run with"}}},
    // What the run simulated.
    {0, kSimulation, "candidates whose genotypes are all fixed",
     "the genotypes are those the run simulated for the cycle's candidates",
     {{"tools/ostrel.cpp", "every locus is fixed (2"}}},
    {0, kSimulation, "a mating problem the optimiser finds no solution for",
     "the problem is made of the candidates' simulated relationships and values, known only in the selection cycle",
     {{"tools/tolvane.cpp", "Tolvane: the solver could not be set up"},
      {"tools/tolvane.cpp", "Tolvane: the solver found no solution for"}}},
    // What the system refuses.
    {0, kSystem, "memory, or a file a stand-in writes, removes or makes, that the system refuses",
     {},
     {{"tools/blasbuffer.cpp", "out of memory: the BLAS library's working buffer (130 MB of address space)"},
      // A write of the simulator's output, which passes through the stand-in.
      {"tools/macs_main.cpp", "macs: "},
      {"tools/ostrel.cpp", "cannot remove the earlier"},
      {"tools/pellick_convert.cpp", "cannot remove the earlier result"},
      {"tools/tolvane.cpp", "cannot remove the earlier"},
      {"tools/tolvane.cpp", "cannot create"}}},
};

}  // namespace

// The span points into kStops, which has static storage, so a caller has nothing to free and may
// keep the view while the program runs. Its length comes from the array itself: adding a row needs
// no count changed here.
std::span<const StopEntry> stop_table() { return kStops; }

}  // namespace vx::tools
