// The run's folder and file names, spelt out by hand: every writer and reader takes its path from
// these, so a changed letter or separator would move a file or change the text of a message.
#include <gtest/gtest.h>

#include <string>

#include "vexmoor/core/files.hpp"

namespace {

namespace files = vx::core::files;

TEST(Files, PerChromosomeAndPerGenerationNames) {
  EXPECT_EQ(files::chromosome_folder(12).string(), "Chromosomes/Chromosome12");
  EXPECT_EQ(files::chromosome_file(3, files::macshaplotypesinblocks).string(),
            "Chromosomes/Chromosome3/MacsHaplotypesInBlocks.txt");
  EXPECT_EQ(files::genome_file(2, 10).string(), "Chromosomes/Chromosome2/GenomeGeneration10.txt");
  EXPECT_EQ(files::sequence_genotype_file(1, 4).string(), "Chromosomes/Chromosome1/SequenceGenotypeGeneration4.bin");
  EXPECT_EQ(files::sequence_phase_file(1, 4).string(), "Chromosomes/Chromosome1/SequencePhaseGeneration4.bin");
  EXPECT_EQ(files::tracking_file(7).string(), "Chromosomes/Chromosome7/RecombinationTracking.txt");
  EXPECT_EQ(files::datafile("Pedigree.txt").string(), "SimulatedData/Pedigree.txt");
  EXPECT_EQ(files::recomb_regions_file(5).string(), "RecombinationSpecifications/Chromosome5.txt");
  EXPECT_EQ(files::selection_folder(3).string(), "Selection/SelectionFolder3");
  EXPECT_EQ(files::accuracy_file(12, ".").string(), "./Selection/AccuracyOfBreedingValueSelectionCycle12.txt");
}

TEST(Files, ARootGoesInFrontAsItStands) {
  // "." gives the spelling that messages have always shown for these files.
  EXPECT_EQ(files::recomb_regions_file(1, ".").string(), "./RecombinationSpecifications/Chromosome1.txt");
  EXPECT_EQ(files::chromosome_file(3, files::hotspots, ".").string(), "./Chromosomes/Chromosome3/Hotspots.txt");
  EXPECT_EQ(files::datafile("Gender.txt", ".").string(), "./SimulatedData/Gender.txt");
  EXPECT_EQ(files::chromosome_folder(2, "/tmp/run").string(), "/tmp/run/Chromosomes/Chromosome2");
  EXPECT_EQ(files::recomb_count_file().string(), "./SimulatedData/RecombinationCount.txt");
  EXPECT_EQ(files::recomb_max_file().string(), "./SimulatedData/GlobalRecombLocationMax.txt");
  EXPECT_EQ(files::unrestricted_qtn_genotypes_file().string(), "./SimulatedData/UnrestrictedQtnIndivGenotypes.txt");
  EXPECT_EQ(files::restricted_qtn_genotypes_file().string(), "./SimulatedData/RestrictedQtnIndivGenotypes.txt");
}

}  // namespace
