// The run's folder and file names, spelt out by hand: every writer and reader takes its path from
// these, so a changed letter or separator would move a file or change the text of a message.
#include <gtest/gtest.h>

#include <string>

#include "vexmoor/core/files.hpp"

namespace {

namespace files = vx::core::files;

TEST(Files, PerChromosomeAndPerGenerationNames) {
  EXPECT_EQ(files::chromosomefolder(12).string(), "Chromosomes/Chromosome12");
  EXPECT_EQ(files::chromosomefile(3, files::macshaplotypesinblocks).string(),
            "Chromosomes/Chromosome3/MacsHaplotypesInBlocks.txt");
  EXPECT_EQ(files::genomefile(2, 10).string(), "Chromosomes/Chromosome2/GenomeGeneration10.txt");
  EXPECT_EQ(files::sequencegenotypefile(1, 4).string(), "Chromosomes/Chromosome1/SequenceGenotypeGeneration4.bin");
  EXPECT_EQ(files::sequencephasefile(1, 4).string(), "Chromosomes/Chromosome1/SequencePhaseGeneration4.bin");
  EXPECT_EQ(files::trackingfile(7).string(), "Chromosomes/Chromosome7/RecombinationTracking.txt");
  EXPECT_EQ(files::datafile("Pedigree.txt").string(), "SimulatedData/Pedigree.txt");
  EXPECT_EQ(files::recombregionsfile(5).string(), "RecombinationSpecifications/Chromosome5.txt");
  EXPECT_EQ(files::selectionfolder(3).string(), "Selection/SelectionFolder3");
  EXPECT_EQ(files::accuracyfile(12, ".").string(), "./Selection/AccuracyOfBreedingValueSelectionCycle12.txt");
}

TEST(Files, ARootGoesInFrontAsItStands) {
  // "." gives the spelling that messages have always shown for these files.
  EXPECT_EQ(files::recombregionsfile(1, ".").string(), "./RecombinationSpecifications/Chromosome1.txt");
  EXPECT_EQ(files::chromosomefile(3, files::hotspots, ".").string(), "./Chromosomes/Chromosome3/Hotspots.txt");
  EXPECT_EQ(files::datafile("Gender.txt", ".").string(), "./SimulatedData/Gender.txt");
  EXPECT_EQ(files::chromosomefolder(2, "/tmp/run").string(), "/tmp/run/Chromosomes/Chromosome2");
  EXPECT_EQ(files::recombcountfile().string(), "./SimulatedData/RecombinationCount.txt");
  EXPECT_EQ(files::recombmaxfile().string(), "./SimulatedData/GlobalRecombLocationMax.txt");
  EXPECT_EQ(files::unrestrictedqtngenotypesfile().string(), "./SimulatedData/UnrestrictedQtnIndivGenotypes.txt");
  EXPECT_EQ(files::restrictedqtngenotypesfile().string(), "./SimulatedData/RestrictedQtnIndivGenotypes.txt");
}

}  // namespace
