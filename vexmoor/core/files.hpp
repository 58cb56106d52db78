// The run's folders, and the names of the files that one part of the simulator writes and another
// reads.
//
// Every path is relative to the run's working folder. Where a function takes a `root`, the path is
// put under it as it stands: "." gives the "./..." spelling by which some files have always been
// named, and which their messages show; the default leaves the path relative. Names that only one
// part of the simulator uses stay with that part (the chip and QTN files of a generation with the
// chips, the effect tables with the effects, the pedigree files with the pedigree).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vx::core::files {

// --- Folders ---------------------------------------------------------------------------------------

// One folder per chromosome inside, "Chromosome<c>": the founder store, the site sets and their
// files of every generation, the genome files.
inline constexpr std::string_view chromosomes = "Chromosomes";
// The run's data sets.
inline constexpr std::string_view simulateddata = "SimulatedData";
// Made anew by a fresh run beside the other two.
inline constexpr std::string_view selection = "Selection";
// The user's recombination regions of the chromosomes (an input).
inline constexpr std::string_view recombinationspecifications = "RecombinationSpecifications";
// The user's QTN cluster regions of the chromosomes (an input).
inline constexpr std::string_view qtnspecifications = "QtnSpecifications";

// "Chromosomes/Chromosome<c>".
std::filesystem::path chromosome_folder(std::int64_t chrom, const std::filesystem::path& root = {});
// The chromosome folders ("Chromosome<c>") that the run under `root` holds.
std::int64_t count_chromosome_folders(const std::filesystem::path& root = {});
// "Chromosomes/Chromosome<c>/<name>".
std::filesystem::path chromosome_file(std::int64_t chrom, std::string_view name,
                                     const std::filesystem::path& root = {});
// "SimulatedData/<name>".
std::filesystem::path datafile(std::string_view name, const std::filesystem::path& root = {});
// In "SimulatedData/": the values of the settings the data set was made with, which a run that
// continues it compares its own with.
inline constexpr std::string_view settingsused = "SettingsUsed.txt";

// The folders of a run's data set, which the list of its files covers.
inline constexpr std::string_view run_folders[] = {simulateddata, chromosomes, selection};
// In the run's folder beside them: the list of every file of the data set with its size and hash
// (common/filelist.hpp), written as the run ends well; the mark of a whole run.
inline constexpr std::string_view runfiles = "RunFiles.txt";

// --- The seed ----------------------------------------------------------------------------------------

// The seed a run starts from, rewritten with the seed of the next run...
inline constexpr std::string_view seed = "Seed.txt";
// ...and the seed it started from.
inline constexpr std::string_view seedold = "SeedOld.txt";

// --- Founders, in the chromosome's folder -------------------------------------------------------------

// What the converter of the coalescent simulator leaves: the site count, the haplotypes (one line
// each) and the sites' map positions.
inline constexpr std::string_view segsites = "SegSites.txt";
inline constexpr std::string_view macshaplotypes = "MacsHaplotypes.txt";
inline constexpr std::string_view physicalmapinput = "PhysicalMapInput.txt";
// The hot spots the coalescent simulator is given, made from the chromosome's regions file.
inline constexpr std::string_view hotspots = "Hotspots.txt";

// The founder store: included sites, de-novo mutations and their carriers, the included sites' map,
// the founder haplotypes (as text and packed in blocks), and the QTN, mutation and SNP counts.
inline constexpr std::string_view segsitesincluded = "SegSitesIncluded.txt";
inline constexpr std::string_view mutdenovoinfo = "MutDeNovoInfo.txt";
inline constexpr std::string_view mutindivindicator = "MutIndivIndicator.txt";
inline constexpr std::string_view physicalmapincluded = "PhysicalMapIncluded.txt";
inline constexpr std::string_view macshaplotypesincluded = "MacsHaplotypesIncluded.txt";
inline constexpr std::string_view macshaplotypesinblocks = "MacsHaplotypesInBlocks.txt";
inline constexpr std::string_view nbofqtnmutationsandsnp = "NbOfQtnMutationsAndSnp.txt";

// "RecombinationSpecifications/Chromosome<c>.txt": the regions that the coalescent simulator takes
// as hot spots and the gene drop as its map.
std::filesystem::path recomb_regions_file(std::int64_t chrom, const std::filesystem::path& root = {});

// --- Gene drop ---------------------------------------------------------------------------------------

// "Chromosomes/Chromosome<c>/GenomeGeneration<g>.txt": the packed genome of generation g.
std::filesystem::path genome_file(std::int64_t chrom, std::int64_t gen);
// "Chromosomes/Chromosome<c>/SequenceGenotypeGeneration<g>.bin" and "SequencePhaseGeneration<g>.bin":
// the full-sequence codes of generation g, which the gene drop writes and the sequence output joins.
std::filesystem::path sequence_genotype_file(std::int64_t chrom, std::int64_t gen);
std::filesystem::path sequence_phase_file(std::int64_t chrom, std::int64_t gen);
// "Chromosomes/Chromosome<c>/RecombinationTracking.txt": the crossovers of every gamete.
std::filesystem::path tracking_file(std::int64_t chrom);
// "./SimulatedData/RecombinationCount.txt": the crossovers per individual, which the gene drop
// writes and the recombination trait and the selection cycles read.
std::filesystem::path recomb_count_file(const std::filesystem::path& root = ".");
// "./SimulatedData/GlobalRecombLocationMax.txt": each chromosome's largest crossover site.
std::filesystem::path recomb_max_file();

// --- True values -------------------------------------------------------------------------------------

// "./SimulatedData/UnrestrictedQtnIndivGenotypes.txt" and "./SimulatedData/RestrictedQtnIndivGenotypes.txt":
// every individual's QTN genotypes, which the true values write and the fixed-QTN report and the
// selection cycles read.
std::filesystem::path unrestricted_qtn_genotypes_file(const std::filesystem::path& root = ".");
std::filesystem::path restricted_qtn_genotypes_file(const std::filesystem::path& root = ".");
// "./SimulatedData/PedigreeTbvTdvTpv.txt": every individual's true values and phenotypes, and
// "./SimulatedData/PedigreeTbvRecombination.txt": its recombination-trait values and crossovers;
// the true values write them and the selection cycles read them.
std::filesystem::path true_values_file(const std::filesystem::path& root = ".");
std::filesystem::path recomb_table_file(const std::filesystem::path& root = ".");

// --- Gene editing and drive ---------------------------------------------------------------------------

// Under "SimulatedData/": per generation and QTN of the selection model's set whether it is fixed,
// and the gene-drive marks of every individual, which a continuing run reads back.
inline constexpr std::string_view fixedqtn = "FixedQtn.txt";
inline constexpr std::string_view genedrivepresence = "GeneDriveQtnPresence.txt";

// --- Selection cycles --------------------------------------------------------------------------------

// "Selection/SelectionFolder<s>": the files of selection cycle s.
std::filesystem::path selection_folder(std::int64_t cycle, const std::filesystem::path& root = {});
// "Selection/AccuracyOfBreedingValueSelectionCycle<s>.txt": how well cycle s's criteria follow the
// candidates' true values.
std::filesystem::path accuracy_file(std::int64_t cycle, const std::filesystem::path& root = {});

}  // namespace vx::core::files
