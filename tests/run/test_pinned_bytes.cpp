// The bytes of a small burn-in, pinned: the built program runs a two-chromosome burn-in from a
// fixed founder store and every file it leaves is hashed and compared with the hashes it gave when
// the table was last pinned. Any change of bytes in the genomes, the tracking and count files, the
// chip and QTN files or the whole-run tables fails here, naming the files.
//
// The founders come from stand-ins for the coalescent simulator and its converter placed in the
// working folder (where the program looks first), so that nothing depends on the outside
// simulator's output. A deliberate change of bytes is re-pinned by running this test with
// VX_PRINT_PINS=1 and pasting the tables it prints.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "common/process.hpp"
#include "tests/support/relist.hpp"
#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::bytes;
using vxtest::TempDir;
using vxtest::write_text;

// The 64-bit FNV-1a hash behind every pin: bytes are folded in one at a time, in order, so a swap
// of two unequal bytes changes the result as a changed byte does. An empty text runs the loop zero
// times and returns the starting value, which is why folders and empty files such as debug.txt and
// output.txt stand in the tables with 0xcbf29ce484222325.
constexpr std::uint64_t fnv1a(std::string_view s) {
  // The starting value and the multiplier below are the algorithm's fixed 64-bit constants;
  // changing either would invalidate both pinned tables at once.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : s) {
    // The byte is widened as unsigned. Where plain char is signed, a byte of 0x80 or more, as
    // binary files may hold, would otherwise be sign-extended and flip the upper 56 bits of the
    // hash, giving another value than on a platform with unsigned char.
    h ^= static_cast<unsigned char>(c);
    // The product is meant to overflow: unsigned arithmetic wraps modulo 2 to the 64th, which is
    // defined and part of the hash. The XOR comes before the multiplication; the other order is a
    // different hash (FNV-1) and gives different values.
    h *= 0x100000001b3ULL;
  }
  return h;
}

// The settings of every run here: 40 plants a generation over 4 burn-in generations, crossed from
// male and female parents, generation 3 made of doubled haploids; two chips, QTN with normal and
// gamma effects and dominance, de-novo mutations, a thinned genome and the full sequence written.
// Only the generation window varies.
std::string spec(bool window, int start, int stop) {
  // The text is built from two raw literals around the window settings. The first stops right
  // after the comma of GenerationFlexibilityOnOff so that On or Off completes the line, and the
  // second begins with the newline that ends StartStopGeneration. For (true, 3, 4) the joint reads
  // GenerationFlexibilityOnOff,On and then StartStopGeneration,3,4. Two tests find and replace the
  // Zip and Keep lines by their exact text, so rewording those lines here breaks the tests. The
  // explicit std::string is needed because two character pointers cannot be joined with a plus.
  return std::string(R"(Box 1 - Generations and pedigree
Pedigreestatus,Internal
NumberGenerationsBurnIn,4
NumberGenerationsSelection,0
NumberOfIndividualsInEachGeneration,Constant,40
Box 2 - Animal breeding
AnimalBreedingOnOff,Off
NumberOfSiresInEachGeneration,Constant,0
NumberOfDamsInEachGeneration,Constant,0
Box 3 - Plant breeding
PlantBreedingOnOff,On
performmatingsconsideringthegenderyesno,Yes
NumberOfMaleParentsInEachGeneration,Constant,6
NumberOfFemaleParentsInEachGeneration,Constant,12
NumberOfParentsRegardlessTheGenderInEachGen,Constant,0
PerformSelfingInAtLeastOneGenerationYesNo,No
NumberOfSelfedParentsInEachGeneration,Constant,0
NumberOfGenerationsIncludingDoubledHaploids,1
CreateDoubledHaploidsInTheseGenerations,3
Box 4 - Generation window, selection flexibility and merging
GenerationFlexibilityOnOff,)") +
         (window ? "On" : "Off") + "\nStartStopGeneration," + std::to_string(start) + "," + std::to_string(stop) +
         R"(
SelectionFlexibilityOnOff,Off
ImportAnExternalPedigreeForThisGeneration,0
ImportStagePut1ToComputeBV2ToContinue,2
MergeTypes,None
NumberOfMergeRuns,0
MergeFiles,None
Box 5 - Genome and founders
NumberOfChromosomes,2
ChromosomeLengthMorgansMaCS,Internal
ChromosomeLengthMorgansVexmoor,Internal
numberofhaplotypes,80
PopulationHistoryMaCS,InternalTest
recombinationhotspotsonoff,Off
ChromosomeLengthBasesMaCS,Internal
MutationRateMaCS,Internal
EffectivePopulationSizeBaseMaCs,Internal
Box 6 - SNP chips
usesnpchiponoff,On
NumberOfSnpChips,2
nSnpPerChipPerChromosme,40,20
minmaxallelefreqforsnp,0.05,0.5
snpchipincludesqtnyesnorandom,No
snpchipsarenestedyesno,Yes
idofchipusedforselection,1
Box 7 - QTN
numberofqtnperchromosomenormaldist,8
numberofqtnperchromosomegammadist,4
numberofmutationsperchr,3
mutationalvarianceproportion,0.1
minmaxallelefreqformodel2and4,0.01,0.1
shapeandscaleofgammadistformodel3and4,0.4,1.66
includedominanceeffectsonoff,On
DominanceDegreeMeanAndVariance,0.2,0.1
QtnClustersOnOff,Off
Box 8 - Recombination trait
RecombinationOnOff,Off
HeritabilityOfRecombination,0.1
NumberOfQtnPerChromForRecombination,0
InitialRecombinationIndexWeight,0.0
NumberGenerationsSelectionOnRecombination,0
LaterGenRecombinationIndexWeight,0.0
DistributionOfQtnForRecombination,Normal
ShapeAndScaleOfGammaDist,1.0,1.0
Box 9 - Gene editing and gene drive
GeneEditingOnOff,Off
EditTopOrBottom,Top
NumberOfEditedIndividuals,0
NumberOfGeneEditsPerIndividual,0
PerformGEOnUserQtnSelectionYesNo,No
GeneDriveOnOff,Off
Box 10 - Selection
SelectionBasedOnRestrictedOrUnrestrictedQtn,Unrestricted
DistributionOfQtnOfSelectionTraits,Normal
SelectionMethod,Tbv
AddQtnToTheSnpChipYesNo,No
UseExternalSnpSolutionsYesNo,No
SelectionPhenotypingStrategy,AllPhenotypes
FirstAndLastTrainingGenForRandomPhenotypesStrat,1,4
TrainingSetSizeForRandomPhenotypesStrat,10
FixTheTrainingDataAcrossGenerationsOnOff,Off
UseTrainingDataFromGeneration,0
ComputeAverageCoancestryYesNo,No
GenerationsOfPedigreePriorToTraining,0
Box 11 - Optimal contribution selection
OptimalContributionSelectionOnOff,Off
SizeOfXvectPopulationAndMaxNbOfGenerations,100,100
PercentageDifferenceInbreeding,1.0
Box 12 - Traits
NumberOfTraits,2
IndexWeights,0.5,0.5
TraitHeritability,0.3,0.2
TraitGeneticVariance,1.0,1.0
Box 13 - Correlation matrices
GeneticCorrelationMatrix
1.0,0.5
0.5,1.0
ResidualCorrelationMatrix
1.0,0.2
0.2,1.0
Box 14 - Output
KeepChromosomesFolderYesNo,Yes
WriteFullSequenceOutOnOff,On
ZipSequenceOutputFilesYesNo,No
Box 15 - Genome compression
GenomeCompressionOnOff,On
GenomeCompression,90
)";
}

constexpr int kHaplotypes = 80;
// With the 3 de-novo mutation slots and thinned to 90 percent, chromosome 1 keeps 4 blocks of 60
// sites and chromosome 2 keeps 3, so the chromosomes differ in length.
constexpr int kSitesOf[] = {0, 250, 190};
// Shared by write_founders, which fills the folder, by the converter's script, which copies from
// it, and by is_input, which keeps it out of the program's outputs. It sits at the top of the
// working folder, beside the program's own Chromosomes folder.
constexpr const char* kFounderFolder = "FixedFounders";

// The converter's three files for each chromosome, under FixedFounders/Chromosome<c>/: distinct
// ascending positions printed with eight decimals, and haplotypes whose sites each have an allele
// frequency of their own. Only the generator's raw output and integer arithmetic are used, so the
// bytes are the same with every standard library.
void write_founders(const fs::path& dir) {
  // The engine's output for a given seed is fixed by the C++ standard, while the results of the
  // library's distributions are not, hence the plain remainders below. One engine serves both
  // chromosomes, so one draw more or less for chromosome 1 shifts all of chromosome 2 and changes
  // the pins of both. Within a chromosome the order of draws is positions, then frequencies, then
  // alleles.
  std::mt19937_64 gen(20240613);
  // Chromosomes are numbered from 1, as in the program's folder names; the upper bound must agree
  // with NumberOfChromosomes in spec().
  for (int c = 1; c <= 2; ++c) {
    // Indexed by the chromosome number itself, so entry 0 of the array is filler: 250 sites for
    // chromosome 1 and 190 for chromosome 2.
    const int n = kSitesOf[c];
    // The last part of this path must be the name of the program's own chromosome folder, because
    // the converter's script finds its source by the name of the folder it runs in.
    const fs::path folder = dir / kFounderFolder / ("Chromosome" + std::to_string(c));
    // The set does two jobs: it drops a position drawn twice, so the loop below keeps drawing
    // until n distinct ones are held, and it hands them back in ascending order. Draws lie between
    // 1 and 99999999, so a position is neither 0 nor 1 once printed as a fraction.
    std::set<std::uint64_t> positions;
    while (positions.size() < static_cast<std::size_t>(n)) positions.insert(1 + gen() % 99999999);
    // The text of the physical map, one position a line. It is gathered in memory and written in
    // one go once the chromosome's other files are built too.
    std::string map;
    // Room for the 11 characters of a line, which are the leading "0.", eight digits and the
    // newline, and for the closing null.
    char text[16];
    // Walking the set gives increasing positions, so line k of the map belongs to column k of the
    // haplotypes written below.
    for (const std::uint64_t p : positions) {
      // The integer is printed as the eight decimals themselves, padded with zeros: 1234 becomes
      // 0.00001234. No floating-point number is involved, so no rounding can differ between
      // platforms. The cast matches the argument to the format where the 64-bit type is not
      // unsigned long long.
      std::snprintf(text, sizeof text, "0.%08llu\n", static_cast<unsigned long long>(p));
      map += text;
    }
    std::string freq;  // per site, the percentage of haplotypes carrying allele 1
    // Percentages run from 1 to 99, which fits a char whether it is signed or not. Neither 0 nor
    // 100 can be drawn, so no site is bound to be fixed, though a site with a percentage near
    // either end may still turn out so among 80 haplotypes.
    for (int k = 0; k < n; ++k) freq += static_cast<char>(1 + gen() % 99);
    std::string haplotypes;
    // One line for each haplotype, with a fresh draw for each of its sites. Chromosome 1 takes 80
    // times 250, or 20000, draws here, which is nearly all the random numbers it uses.
    for (int h = 0; h < kHaplotypes; ++h) {
      for (int k = 0; k < n; ++k) {
        // The separator goes before every allele but the first, so a line has no trailing space.
        if (k > 0) haplotypes += ' ';
        // The remainder lies between 0 and 99, so a site with percentage 30 gets allele 1 for the
        // remainders 0 to 29, that is for 30 values in 100. The stored percentage is positive, so
        // its cast to unsigned keeps the value and makes both sides of the comparison the same
        // type. Alleles are drawn independently, so neighbouring sites carry no linkage in the
        // founders.
        haplotypes += gen() % 100 < static_cast<std::uint64_t>(freq[static_cast<std::size_t>(k)]) ? '1' : '0';
      }
      haplotypes += '\n';
    }
    // The count of sites must agree with the number of lines in the map and of alleles on each
    // haplotype line; all three come from n.
    write_text(folder / "SegSites.txt", " " + std::to_string(n) + "\n");
    // This file name and the two beside it are spelled out again in the converter's script in
    // write_standins; a rename has to be made in both places.
    write_text(folder / "PhysicalMapInput.txt", map);
    // The founders' alleles. Both pinned tables hold the same hash for this file in a given
    // chromosome's folder, since the founders do not depend on the program's seed.
    write_text(folder / "MacsHaplotypes.txt", haplotypes);
  }
}

// The stand-ins, run by the program in each chromosome folder: the simulator does nothing, the
// converter checks the haplotype count it is given and copies that chromosome's fixed files.
void write_standins(const fs::path& dir) {
  write_text(dir / "macs", "#!/bin/sh\nexit 0\n");
  // With set -e a failed count test ends the script with a nonzero status before anything is
  // copied. The script runs in Chromosomes/Chromosome1 or its neighbour, so two steps up is the
  // working folder, and the name of the current folder picks the source: in Chromosome2 it copies
  // from ../../FixedFounders/Chromosome2. The quotes keep paths with spaces whole. A macs and a
  // Pellick in each chromosome folder are pinned as well, so expect to look at those pins after
  // editing either script.
  write_text(dir / "Pellick", "#!/bin/sh\nset -e\ntest \"$1\" = " + std::to_string(kHaplotypes) +
                                  "\nfrom=../../" + kFounderFolder +
                                  "/$(basename \"$(pwd -P)\")\n"
                                  "cp \"$from/SegSites.txt\" \"$from/MacsHaplotypes.txt\" \"$from/PhysicalMapInput.txt\" .\n");
  // Writing a text file does not make it executable. The add option sets the three execute bits
  // and leaves the read and write bits as they were; without it the call would replace the whole
  // mode and take away the right to read the script.
  for (const char* p : {"macs", "Pellick"})
    fs::permissions(dir / p, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
}

// What the test puts in the working folder; every other file and folder there is the program's.
bool is_input(const std::string& relative) {
  // Names are compared as they stand at the top of the working folder, so
  // Chromosomes/Chromosome1/macs does not count as an input. Seed.txt is left out although the
  // test writes it: the program replaces it on each run, so it is an output to pin, and clear()
  // has to put it back. The settings file is an input because vexmoor() rewrites it before each
  // run.
  return relative == "VexmoorSpec.txt" || relative == "macs" || relative == "Pellick" || relative == kFounderFolder;
}

// One working folder and the runs made in it. The constructor lays out the inputs; vexmoor() then
// runs the program, and contents() or hashes() reads what it left. Calling vexmoor() again without
// clear() continues from the files and the seed of the run before, which is what the windowed
// tests rely on, while clear() in between makes the next run start afresh. Screen output goes to a
// second folder so that it is not taken for an output file.
class BurnIn {
 public:
  // The founders, the scripts and the seed must be in place before the first run. The settings are
  // not written here, because they differ from run to run and vexmoor() brings its own.
  BurnIn() : work_("pin"), logs_("pinlog") {
    write_founders(work_.path());
    write_standins(work_.path());
    write_text(work_.path() / "Seed.txt", "-4242\n");
  }
  const fs::path& path() const { return work_.path(); }
  // What the last run printed on standard output.
  std::string screen() const { return bytes(logs_.path() / "stdout.txt"); }

  // Removes everything the program left and puts the seed back, for a fresh run in the same folder.
  void clear() {
    // Only the top level is walked: a folder such as SimulatedData goes with all it holds, while
    // the inputs stay, FixedFounders included, so the founders need not be built again. The old
    // settings file stays too and is overwritten by the next vexmoor().
    for (const auto& e : fs::directory_iterator(path()))
      if (!is_input(e.path().filename().string())) fs::remove_all(e.path());
    // This has to come after the loop, which removes Seed.txt with the other outputs. It must be
    // the seed the constructor writes, or a run after clear() would not repeat the first run in a
    // new folder.
    write_text(path() / "Seed.txt", "-4242\n");
  }

  // Runs the program over the window; its messages stay outside the working folder.
  void vexmoor(const std::string& specification) {
    // Replaces the settings of the run before, so two windows in one folder differ in just what
    // the caller changed in this text.
    write_text(path() / "VexmoorSpec.txt", specification);
    const auto r = vx::run_process(fs::path(VX_BIN_DIR) / "vexmoor", {}, path(),
                                   vx::Redirect{logs_.path() / "stdout.txt", logs_.path() / "stderr.txt"});
    // A fatal assertion leaves just this function, not the test that called it, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE; without that a test would go on to hash the remains of
    // a failed run. The message carries both captured streams, which lie outside the working
    // folder.
    ASSERT_TRUE(r.ok()) << r.describe() << "\n" << bytes(logs_.path() / "stdout.txt") << bytes(logs_.path() / "stderr.txt");
  }

  // Every file and folder the program left, by path relative to the working folder ("/" after a
  // folder), with its bytes.
  std::map<std::string, std::string> contents() const {
    // An ordered map, so tables, differences and comparisons come out sorted by path whatever
    // order the file system lists entries in.
    std::map<std::string, std::string> out;
    // The iterator is written out, in place of a range-based loop, because depth() and
    // disable_recursion_pending() belong to the iterator and not to the entry it points to.
    for (auto it = fs::recursive_directory_iterator(path()); it != fs::recursive_directory_iterator(); ++it) {
      // Paths are made relative so that they do not depend on the temporary folder's name, and are
      // written with forward slashes as in the pinned tables.
      const std::string relative = it->path().lexically_relative(path()).generic_string();
      // Inputs are recognised at depth 0 alone, that is, directly in the working folder. A copy
      // further down, such as Chromosomes/Chromosome1/Pellick, is part of what the run left and is
      // recorded.
      if (it.depth() == 0 && is_input(relative)) {
        // Keeps the walk out of FixedFounders. Skipping the folder's own entry would not be
        // enough: its children would come next at depth 1, where they no longer count as inputs.
        // For a plain file the call changes nothing.
        it.disable_recursion_pending();
        continue;
      }
      // The closing slash tells a folder from a file of the same name, and recording folders lets
      // an empty one, such as Selection/, be pinned too. The empty text gives a folder the hash of
      // no bytes, so its pin says that it exists and nothing about what it holds.
      if (it->is_directory())
        out[relative + "/"] = "";
      else
        out[relative] = bytes(it->path());
    }
    return out;
  }

  // The hash of every file, after the working folder's path, which the pedigree records for every
  // individual in a field padded to a fixed width, is replaced by a fixed token padded to the
  // same length: the bytes the program would write running in a folder of that name. The list of
  // the run's files, which holds the pedigree's own hash, is checked against the files instead.
  std::map<std::string, std::uint64_t> hashes() const {
    // An empty string means that the list agrees with the folder. The check runs on the files as
    // they are, before any path is replaced in the copies held in memory. It is an EXPECT since a
    // fatal assertion cannot be used in a function that returns a value.
    EXPECT_EQ(vxtest::check_listed(path()), "");
    // The resolved path, with symbolic links followed. If the temporary folder is reached through
    // a link, this differs from path(), and a search for the unresolved spelling could miss the
    // recorded one.
    const std::string folder = fs::canonical(path()).string();
    // Twelve characters long, which sets the shortest folder path the replacement can handle
    // without changing the length of the text.
    const std::string token = "<run folder>";
    // A path shorter than the token could not be replaced at equal length, and the columns after
    // it in the pedigree would shift; the failure here says so directly.
    EXPECT_GE(folder.size(), token.size());
    // For a path of 30 characters this is the 12 of the token and 18 spaces, so each replacement
    // keeps the row's length. The minimum guards the unsigned subtraction: with a path of 8
    // characters it is 8 minus 8, no spaces, where 8 minus 12 would wrap round to a huge count.
    const std::string padded = token + std::string(folder.size() - std::min(folder.size(), token.size()), ' ');
    std::map<std::string, std::uint64_t> out;
    // The loop keeps the returned map alive until it ends, so the text can be edited in place. The
    // edits touch this copy, not the files on disk.
    for (auto& [name, text] : contents()) {
      // Its text holds a hash of the pedigree with the real folder path in it, so it differs from
      // one temporary folder to the next and cannot be pinned.
      if (name == "RunFiles.txt") continue;
      // The one file in which the working folder's path is expected; elsewhere the path is an
      // error, reported below.
      if (name == "SimulatedData/Pedigree.txt") {
        // Each search starts just past the text put in last, so the loop moves forward through the
        // rows and ends when no path is left. Since old and new text are equally long, positions
        // further on do not move.
        for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at + padded.size()))
          text.replace(at, folder.size(), padded);
      } else {
        // A path in another file would make its hash change with each temporary folder. Reporting
        // it by name explains what would otherwise look like a pin that changes on every run.
        EXPECT_EQ(text.find(folder), std::string::npos) << name << " holds the working folder's path";
      }
      // Hashed after the replacement above, so the pedigree's pin does not depend on where the
      // test ran. Folders are hashed too, through their empty text.
      out[name] = fnv1a(text);
    }
    return out;
  }

 private:
  // Two separate folders: work_ is the program's current folder and is read back whole, and logs_
  // takes the captured standard output and error, which contents() and clear() therefore never
  // touch.
  TempDir work_, logs_;
};

// One row of a pinned table. The members are a literal's address and a number, so the long tables
// below are plain constant arrays, and the rows printed by expect_pinned can be pasted in as they
// are.
struct Pin {
  // Relative to the working folder with forward slashes, and with a closing slash for a folder,
  // exactly as contents() spells it; a missing slash would show up as one missing entry and one
  // new one.
  const char* path;
  // The fnv1a value of the file's bytes, taken for SimulatedData/Pedigree.txt after the folder
  // path has been replaced.
  std::uint64_t hash;
};

// Writes a hash as a C++ literal, so that it can be pasted into a table and searched for in it.
// Padding to 16 digits keeps the leading zeros: a value with 15 significant digits, as in
// 0x0a4ed8f8f0395230ULL, still gets its full width.
std::string hex(std::uint64_t h) {
  // The literal takes 21 characters: two for the prefix, sixteen digits and three for the suffix;
  // with the closing null that is 22.
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llxULL", static_cast<unsigned long long>(h));
  return text;
}

// Fails listing every file whose hash differs from its pin, every pinned file that is missing and
// every file that is not pinned. With VX_PRINT_PINS set, prints the table as the run left it.
void expect_pinned(const std::map<std::string, std::uint64_t>& actual, std::span<const Pin> pins, const char* table) {
  // Differences are collected here and reported in one failure, so a change that touches many
  // files shows its whole extent in a single run of the test.
  std::ostringstream diff;
  std::size_t ndiff = 0;
  std::map<std::string, std::uint64_t> expected;
  // Turned into a map for lookup by path in both directions. If a path stood twice in a table, the
  // later row would count.
  for (const auto& p : pins) expected[p.path] = p.hash;
  // First pass, from the table to the run: it finds pinned paths that are gone and those whose
  // bytes changed. Files the table does not know are left to the second pass.
  for (const auto& [name, hash] : expected) {
    const auto it = actual.find(name);
    // Tested first, because the iterator may not be dereferenced when the path was not found.
    if (it == actual.end()) {
      ++ndiff;
      diff << "  missing  " << name << "  expected " << hex(hash) << "\n";
    } else if (it->second != hash) {
      // Both hashes are reported, so the new value can be compared with the table that the test
      // prints on request.
      ++ndiff;
      diff << "  changed  " << name << "  expected " << hex(hash) << "  actual " << hex(it->second) << "\n";
    }
  }
  // Second pass, from the run to the table: an output that is not pinned counts as a difference
  // too. Without this pass a new file would go unnoticed and its bytes unchecked.
  for (const auto& [name, hash] : actual) {
    if (!expected.contains(name)) {
      ++ndiff;
      diff << "  new      " << name << "  actual " << hex(hash) << "\n";
    }
  }
  // The failure is not fatal, so execution goes on to the printing below; that matters when
  // re-pinning, as the table is wanted just when it differs.
  if (ndiff > 0)
    ADD_FAILURE() << ndiff << " of the files differ from " << table << ":\n"
                  << diff.str() << "If the change is intended, run this test with VX_PRINT_PINS=1 and paste the table.";
  // The variable's presence is what counts, not its value: VX_PRINT_PINS=0 prints the tables as
  // well.
  if (std::getenv("VX_PRINT_PINS") != nullptr) {
    // The name passed in is that of the array in this file, so the printed block can replace the
    // old array whole. It goes to the test's own standard output.
    std::printf("const Pin %s[] = {\n", table);
    // Rows follow the map's order, sorted by path, so a re-pinned table differs from the old one
    // just in the rows that changed.
    for (const auto& [name, hash] : actual) std::printf("    {\"%s\", %s},\n", name.c_str(), hex(hash).c_str());
    std::printf("};\n");
  }
}

// The pinned tables, at the end of the file.
std::span<const Pin> continued_pins();
// Declared ahead of the tests and defined after the arrays, so the long tables can stay at the
// bottom. The span carries the number of rows, which a bare pointer to the array would lose.
std::span<const Pin> fresh_pins();

// A run over generations 1..2, then one over 3..4 in the same folder. The later run keeps every
// byte of the earlier one in each file it continues; it rewrites only the seed files and the
// largest crossover sites, which it records for its own window.
TEST(PinnedBytes, ContinuedWindowKeepsTheEarlierBytesAndWritesThePinnedOnes) {
  // One BurnIn for both windows and no clear() between them: the second run needs the files and
  // the seed that the first leaves.
  BurnIn run;
  ASSERT_NO_FATAL_FAILURE(run.vexmoor(spec(true, 1, 2)));
  // Taken before the second run starts, since that run appends to some of these files and replaces
  // others.
  const auto earlier = run.contents();
  // The second window starts from the seed the first run left, not from -4242. The pins show it:
  // SeedOld.txt in kContinuedPins has the hash of Seed.txt in kFreshPins, the seed that follows
  // one run from -4242.
  ASSERT_NO_FATAL_FAILURE(run.vexmoor(spec(true, 3, 4)));
  const auto later = run.contents();

  // These are exempt from the comparison with the earlier bytes, not from checking altogether: the
  // seed files and the crossover sites are pinned below, and RunFiles.txt is checked against the
  // folder within hashes().
  const std::set<std::string> rewritten = {"Seed.txt", "SeedOld.txt", "SimulatedData/GlobalRecombLocationMax.txt",
                                           "RunFiles.txt"};
  // The earlier text must be the beginning of the later one: a file that held 100 bytes must still
  // open with the same 100 and may have grown. A later file that is shorter fails as well. For a
  // folder the text is empty, so the comparison holds and the test is whether the folder still
  // exists.
  for (const auto& [name, text] : earlier) {
    if (rewritten.contains(name)) continue;
    const auto it = later.find(name);
    if (it == later.end())
      ADD_FAILURE() << name << " of the earlier run is gone";
    else if (it->second.compare(0, text.size(), text) != 0)
      ADD_FAILURE() << name << " does not keep the " << text.size() << " bytes of the earlier run";
  }

  // Comparing beginnings says nothing of the bytes the second window added or of the files it
  // created; the pins cover those.
  expect_pinned(run.hashes(), continued_pins(), "kContinuedPins");
}

// A window that compresses its outputs and removes the chromosome folders as it ends removes them
// only as its ledger goes: the list of the files it leaves names neither the compressed files' plain
// copies nor the chromosome folders, and the folder is as the list says.
TEST(PinnedBytes, AContinuedWindowListsWhatItLeavesNotWhatItRemovesAsItEnds) {
  // As in the test above, two windows share one folder, but here the second one ends with
  // compression and with the removal of the chromosome folders.
  BurnIn run;
  // The first window keeps its plain outputs and its chromosome folders, because the second one
  // continues those outputs and reads its parents back from a genome file.
  ASSERT_NO_FATAL_FAILURE(run.vexmoor(spec(true, 1, 2)));
  // A copy of the settings that is edited below; spec() itself has no parameter for these two
  // lines.
  std::string last = spec(true, 3, 4);
  // Pairs of the text to find and the text to put in its place. Whole settings with their values
  // are matched, so the other lines ending in Yes or No are left alone.
  for (const auto& [from, to] : {std::pair{"ZipSequenceOutputFilesYesNo,No", "ZipSequenceOutputFilesYesNo,Yes"},
                                 std::pair{"KeepChromosomesFolderYesNo,Yes", "KeepChromosomesFolderYesNo,No"}}) {
    // Stops with the missing setting's name if spec() no longer contains it. Otherwise the
    // replacement would be asked to start at npos, and the string would throw an out_of_range
    // exception that names no setting.
    ASSERT_NE(last.find(from), std::string::npos) << from;
    // The length comes from the text that was found, as old and new differ in length: one change
    // adds a character and the other takes one away.
    last.replace(last.find(from), std::string_view(from).size(), to);
  }
  ASSERT_NO_FATAL_FAILURE(run.vexmoor(last));
  // Read as one string and searched for pieces of lines, so the test depends on little of the
  // list's layout: a space before the path and a line end after it.
  const std::string list = bytes(run.path() / "RunFiles.txt");
  // The line end belongs to the pattern. It is what tells the compressed file from its plain copy,
  // since FullSequencePhase.txt is the beginning of both names.
  EXPECT_NE(list.find(" SimulatedData/FullSequencePhase.txt.gz\n"), std::string::npos);
  EXPECT_EQ(list.find(" SimulatedData/FullSequencePhase.txt\n"), std::string::npos);
  // Not one path inside the chromosome folders may be listed, so the search is for the folder's
  // name with its slash, anywhere in the text.
  EXPECT_EQ(list.find("Chromosomes/"), std::string::npos);
  // Checked on disk as well: a list without the folders would be wrong if the folders were still
  // there.
  EXPECT_FALSE(fs::exists(run.path() / "Chromosomes"));
  // The comparison of the whole list with the folder, which covers the outputs not named above.
  EXPECT_EQ(vxtest::check_listed(run.path()), "");
}

// The same burn-in in one run, from the same seed. Each generation's parents are then handed on in
// memory rather than read back from their genome file, the doubled haploids included. The bytes
// are not those of the windowed runs: a window draws genders and parents for its own generations
// only, and every run leaves the next seed in Seed.txt, so their random streams part at once.
TEST(PinnedBytes, FreshRunOverAllGenerationsWritesThePinnedBytes) {
  // A new folder with the seed -4242, so nothing is carried over from the windowed test and the
  // tests can run in any order.
  BurnIn run;
  // The window is switched off; 1 and 4 are still written to the settings and span the four
  // burn-in generations.
  ASSERT_NO_FATAL_FAILURE(run.vexmoor(spec(false, 1, 4)));
  // Has its own table. The founder files MacsHaplotypes.txt and PhysicalMapInput.txt have equal
  // hashes in both tables, while the genomes made from them do not.
  expect_pinned(run.hashes(), fresh_pins(), "kFreshPins");
}

// While alive, the calling thread (and so every program it starts) may run on the first `count`
// CPUs of its mask only.
class CpuMask {
 public:
  // Saves the present mask first and then narrows it to the lowest-numbered CPUs in it. With CPUs
  // 2, 3 and 5 allowed and a count of 2, the new mask holds 2 and 3. A count above the number
  // available takes them all. Picking from the old mask matters in a container or a batch job,
  // where CPU 0 may not be allowed.
  explicit CpuMask(int count) {
    ::sched_getaffinity(0, sizeof old_, &old_);
    cpu_set_t set;
    // A local cpu_set_t starts with undefined bits, so it is emptied before CPUs are added one by
    // one.
    CPU_ZERO(&set);
    // Counts the CPUs put in the set, not the numbers looked at, since the allowed CPUs need not
    // be consecutive.
    int taken = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &old_)) CPU_SET(cpu, &set), ++taken;
    // If the mask were not applied, both runs of the comparison would use the same CPUs and could
    // agree without testing anything, so a refusal is reported as a failure.
    EXPECT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
  }
  // Puts the saved mask back at the end of the scope, also when a fatal assertion leaves the test
  // early. Without it the next CpuMask would choose from the narrowed mask, and later tests would
  // run confined to it.
  ~CpuMask() { ::sched_setaffinity(0, sizeof old_, &old_); }
  // A copy would restore the saved mask a second time, at the end of its own life, perhaps while
  // another mask is meant to hold.
  CpuMask(const CpuMask&) = delete;
  CpuMask& operator=(const CpuMask&) = delete;

  // Counts the CPUs in the calling thread's present mask, not those of the machine, so the answer
  // shrinks while a CpuMask is alive. It has to be asked before one is made.
  static int available() {
    cpu_set_t set;
    ::sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
  }

 private:
  // The mask found at construction, from which the new one is chosen and which the destructor
  // restores.
  cpu_set_t old_;
};

// The program spreads independent work (the chromosomes' founder simulations, the compression of
// its outputs) over the CPUs it may use. The same run on one CPU and on several prints the same
// lines, but for the one that says how the chromosomes' simulations run, and leaves the same bytes
// in every file, the compressed ones included.
TEST(PinnedBytes, OneCpuAndSeveralGiveTheSameScreenAndFiles) {
  // Read before any mask is set, and capped at 8.
  const int several = std::min(CpuMask::available(), 8);
  // With a single CPU the two runs would be alike and the message about working side by side would
  // not appear, so the test is skipped rather than failed. The macro returns from the test.
  if (several < 2) GTEST_SKIP() << "only one CPU to run on";
  // The settings of the fresh run, with compression added below, so that the comparison also
  // covers the compression work that is spread over CPUs.
  std::string zipped = spec(false, 1, 4);
  const std::string no = "ZipSequenceOutputFilesYesNo,No";
  // Replaces the setting at the place where it is found. If spec() lost this line, find would give
  // npos and replace would throw, which ends the test as a failure.
  zipped.replace(zipped.find(no), no.size(), "ZipSequenceOutputFilesYesNo,Yes");
  // Both runs use this one folder, one after the other. The pedigree records the folder's path, so
  // raw bytes from two different folders would not be equal.
  BurnIn run;
  // Index 0 is the run on one CPU and index 1 the run on several, here and for the screen text.
  // Full contents are kept rather than hashes, with no path replaced.
  std::map<std::string, std::string> files[2];
  std::string screen[2];
  for (const int k : {0, 1}) {
    // Needed before the second run, which must start from the same seed and from no earlier
    // output; before the first it changes nothing, as the folder is still new.
    run.clear();
    // Must be made before the program starts, since a child process inherits the mask of the
    // thread that starts it. It lives for one pass of the loop, so the old mask is back before the
    // second pass picks its CPUs.
    CpuMask mask(k == 0 ? 1 : several);
    ASSERT_NO_FATAL_FAILURE(run.vexmoor(zipped));
    // Taken inside the loop, because clear() at the start of the next pass deletes the files.
    files[k] = run.contents();
    // All but the lines of the run's own processor time and wall time, and the one of the
    // simulations.
    std::istringstream lines(run.screen());
    // Lines that contain one of three phrases are left out; what remains is joined again in its
    // order, so a line that moved between the runs still counts as a difference. The line about
    // the simulations is dropped here because it must differ, and it is checked for its exact
    // wording further down.
    for (std::string line; std::getline(lines, line);)
      if (line.find("Time duration of Vexmoor") == std::string::npos &&
          line.find("Wall time of the run") == std::string::npos && line.find("Performing MaCS") == std::string::npos)
        screen[k] += line + "\n";
    // The two chromosomes: one after the other on one CPU, both at once on several.
    EXPECT_NE(run.screen().find(k == 0 ? "\n Performing MaCS for each chromosome in series\n"
                                       : "\n Performing MaCS for each chromosome side by side, up to 2 at a time\n"),
              std::string::npos)
        << run.screen();
  }
  // Shows that compression did take place; without it the comparison of compressed files could
  // pass with none to compare.
  EXPECT_TRUE(files[0].contains("SimulatedData/FullSequencePhase.txt.gz"));
  // Compares the filtered text of the two runs, order included, so messages from work done side by
  // side must come out as they do in series.
  EXPECT_EQ(screen[0], screen[1]);
  // Guards against an empty comparison: two blank screens would also be equal.
  EXPECT_NE(screen[0].find("Chromosome:"), std::string::npos);
  // Names each file that is missing or different instead of comparing the two maps at once, which
  // would report no more than that they are unequal, or print their whole contents.
  for (const auto& [name, text] : files[0]) {
    const auto it = files[1].find(name);
    if (it == files[1].end())
      ADD_FAILURE() << name << " is missing from the run on " << several << " CPUs";
    else if (it->second != text)
      ADD_FAILURE() << name << " differs between the runs on one CPU and on " << several;
  }
  // Completes the loop above. Since the names of the first run were looked up in the second, equal
  // counts mean that the second left nothing extra.
  EXPECT_EQ(files[0].size(), files[1].size());
}

// The bytes as the program wrote them when last pinned. Replace a table whole with the one the
// test prints under VX_PRINT_PINS=1, after checking that every change it shows is intended.
const Pin kContinuedPins[] = {
    {"Chromosomes/", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome1/", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome1/BaseIndividualGameteTracking.txt", 0xa3d5d22fc4817b96ULL},
    {"Chromosomes/Chromosome1/Chip1GenotypeGeneration1.txt", 0xd4ef929d06f1bb1fULL},
    {"Chromosomes/Chromosome1/Chip1GenotypeGeneration2.txt", 0x1303aa9556c05cfdULL},
    {"Chromosomes/Chromosome1/Chip1GenotypeGeneration3.txt", 0x73cf99aa689b7992ULL},
    {"Chromosomes/Chromosome1/Chip1GenotypeGeneration4.txt", 0x73d7912f56648baaULL},
    {"Chromosomes/Chromosome1/Chip1PhaseGeneration1.txt", 0xd094a0b65e8a20c1ULL},
    {"Chromosomes/Chromosome1/Chip1PhaseGeneration2.txt", 0x9efde185b7741735ULL},
    {"Chromosomes/Chromosome1/Chip1PhaseGeneration3.txt", 0x5e900ba1ae14bb3fULL},
    {"Chromosomes/Chromosome1/Chip1PhaseGeneration4.txt", 0xc9e551c713296c34ULL},
    {"Chromosomes/Chromosome1/Chip1SnpInformation.txt", 0xc3fdd7343b68a52fULL},
    {"Chromosomes/Chromosome1/Chip1Summary.txt", 0x121cbaf765e19349ULL},
    {"Chromosomes/Chromosome1/Chip2GenotypeGeneration1.txt", 0x2bb28395ce21f139ULL},
    {"Chromosomes/Chromosome1/Chip2GenotypeGeneration2.txt", 0x601c83c9761d475fULL},
    {"Chromosomes/Chromosome1/Chip2GenotypeGeneration3.txt", 0x1a7ac4aeb40004dcULL},
    {"Chromosomes/Chromosome1/Chip2GenotypeGeneration4.txt", 0x9a657dce71c36b69ULL},
    {"Chromosomes/Chromosome1/Chip2PhaseGeneration1.txt", 0x997e48641cea852fULL},
    {"Chromosomes/Chromosome1/Chip2PhaseGeneration2.txt", 0xdf149250dc22c37bULL},
    {"Chromosomes/Chromosome1/Chip2PhaseGeneration3.txt", 0x326c696fd2a60c31ULL},
    {"Chromosomes/Chromosome1/Chip2PhaseGeneration4.txt", 0x807e48e13bca787bULL},
    {"Chromosomes/Chromosome1/Chip2SnpInformation.txt", 0x40f3540fd5ea0e35ULL},
    {"Chromosomes/Chromosome1/Chip2Summary.txt", 0x3a5f50482bbfa0e8ULL},
    {"Chromosomes/Chromosome1/FinishedMacs.txt", 0x6fd5bfe8db425bd8ULL},
    {"Chromosomes/Chromosome1/GenomeGeneration1.txt", 0x7e00a8948b633277ULL},
    {"Chromosomes/Chromosome1/GenomeGeneration2.txt", 0xabe190a3560fa9d3ULL},
    {"Chromosomes/Chromosome1/GenomeGeneration3.txt", 0xb056dd8aca7c2ff5ULL},
    {"Chromosomes/Chromosome1/GenomeGeneration4.txt", 0xc19c8468507dc157ULL},
    {"Chromosomes/Chromosome1/MaCSParametersUsed.txt", 0x9aadebf196b27d55ULL},
    {"Chromosomes/Chromosome1/MacsHaplotypes.txt", 0xfc1e97b2822876edULL},
    {"Chromosomes/Chromosome1/MacsHaplotypesInBlocks.txt", 0x738b42b41f2b5f76ULL},
    {"Chromosomes/Chromosome1/MacsHaplotypesIncluded.txt", 0x7c69fab1bf35c4adULL},
    {"Chromosomes/Chromosome1/MinorAlleleFrequency.txt", 0xcf4d0b5d6db2cd30ULL},
    {"Chromosomes/Chromosome1/MutDeNovoInfo.txt", 0x5084af0e579e094aULL},
    {"Chromosomes/Chromosome1/MutIndivIndicator.txt", 0x050057511ade9623ULL},
    {"Chromosomes/Chromosome1/NbOfQtnMutationsAndSnp.txt", 0x7220b058c5a4044aULL},
    {"Chromosomes/Chromosome1/Pellick", 0x2e2bc880232b71aeULL},
    {"Chromosomes/Chromosome1/PhysicalMapIncluded.txt", 0x9f0ce2e51902632fULL},
    {"Chromosomes/Chromosome1/PhysicalMapInput.txt", 0x34f016d1353fb52aULL},
    {"Chromosomes/Chromosome1/PhysicalMapInputCompressed.txt", 0x927a004e33423ec4ULL},
    {"Chromosomes/Chromosome1/PhysicalMapInputUncompressed.txt", 0x613bf5f7099af867ULL},
    {"Chromosomes/Chromosome1/RecombinationTracking.txt", 0xf9f3629ea75967a0ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnAlleleFreqGeneration1.txt", 0xec69842dab0642f1ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnAlleleFreqGeneration2.txt", 0x67cc4422dc4ee913ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnAlleleFreqGeneration3.txt", 0x5b54686b21af9eafULL},
    {"Chromosomes/Chromosome1/RestrictedQtnAlleleFreqGeneration4.txt", 0x463667500c1f06dbULL},
    {"Chromosomes/Chromosome1/RestrictedQtnGenotypeGeneration1.txt", 0x492f1c70eeb6942bULL},
    {"Chromosomes/Chromosome1/RestrictedQtnGenotypeGeneration2.txt", 0xc393fb48e1b4b5aeULL},
    {"Chromosomes/Chromosome1/RestrictedQtnGenotypeGeneration3.txt", 0x516009115c4bb0e2ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnGenotypeGeneration4.txt", 0x56e9894749cc3ab1ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnInformation.txt", 0x0f1cbb5e6f129b9cULL},
    {"Chromosomes/Chromosome1/RestrictedQtnPhaseGeneration1.txt", 0x9fae9063c6b525c7ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnPhaseGeneration2.txt", 0x09b588446966d772ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnPhaseGeneration3.txt", 0x2c8d54bddbc9faebULL},
    {"Chromosomes/Chromosome1/RestrictedQtnPhaseGeneration4.txt", 0xcbac622decffbb8bULL},
    {"Chromosomes/Chromosome1/RestrictedQtnSummary.txt", 0xcb03abaf8e25c883ULL},
    {"Chromosomes/Chromosome1/SegSites.txt", 0x32ba7fde361ffd70ULL},
    {"Chromosomes/Chromosome1/SegSitesIncluded.txt", 0x46585bc379339902ULL},
    {"Chromosomes/Chromosome1/SequenceGenotypeGeneration1.bin", 0xa82ac6482378cb63ULL},
    {"Chromosomes/Chromosome1/SequenceGenotypeGeneration2.bin", 0xac2231c4540a871eULL},
    {"Chromosomes/Chromosome1/SequenceGenotypeGeneration3.bin", 0x14f004c2ddf5c51dULL},
    {"Chromosomes/Chromosome1/SequenceGenotypeGeneration4.bin", 0xac750c7718bafbdeULL},
    {"Chromosomes/Chromosome1/SequencePhaseGeneration1.bin", 0x4660521e850fceb5ULL},
    {"Chromosomes/Chromosome1/SequencePhaseGeneration2.bin", 0x3c9b457d322ad178ULL},
    {"Chromosomes/Chromosome1/SequencePhaseGeneration3.bin", 0x73c2d597a8816325ULL},
    {"Chromosomes/Chromosome1/SequencePhaseGeneration4.bin", 0xc4a86d850dc26f58ULL},
    {"Chromosomes/Chromosome1/UnRestrictedQtnInformation.txt", 0x2c292228c3b87d35ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnAlleleFreqGeneration1.txt", 0x2c871216b59b02b6ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnAlleleFreqGeneration2.txt", 0x90a34df5a7cf87f6ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnAlleleFreqGeneration3.txt", 0xe7169295d73a7073ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnAlleleFreqGeneration4.txt", 0x361c488824d161a7ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnGenotypeGeneration1.txt", 0x06c71f58f78199c6ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnGenotypeGeneration2.txt", 0x60f9af546b5dd83cULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnGenotypeGeneration3.txt", 0x988dde2c69b7e64cULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnGenotypeGeneration4.txt", 0x4ecf8d7daac99480ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnPhaseGeneration1.txt", 0x4f7664ad865ef324ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnPhaseGeneration2.txt", 0x738b23dba847e530ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnPhaseGeneration3.txt", 0x45d50bc5e8221095ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnPhaseGeneration4.txt", 0xe4b6e3761e9cc2f4ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnSummary.txt", 0x8df749c4d990f5daULL},
    {"Chromosomes/Chromosome1/debug.txt", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome1/macs", 0x2288a1ff457b5dfbULL},
    {"Chromosomes/Chromosome1/output.txt", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome2/", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome2/BaseIndividualGameteTracking.txt", 0x920065823d67f009ULL},
    {"Chromosomes/Chromosome2/Chip1GenotypeGeneration1.txt", 0x19775975217b8a8aULL},
    {"Chromosomes/Chromosome2/Chip1GenotypeGeneration2.txt", 0xf809f6bab17354deULL},
    {"Chromosomes/Chromosome2/Chip1GenotypeGeneration3.txt", 0x84a5f811970e310cULL},
    {"Chromosomes/Chromosome2/Chip1GenotypeGeneration4.txt", 0xe3fbc863eb849d63ULL},
    {"Chromosomes/Chromosome2/Chip1PhaseGeneration1.txt", 0xca3e82340de1fb1cULL},
    {"Chromosomes/Chromosome2/Chip1PhaseGeneration2.txt", 0x698c576e04948d78ULL},
    {"Chromosomes/Chromosome2/Chip1PhaseGeneration3.txt", 0x3aacd9c6bb49e869ULL},
    {"Chromosomes/Chromosome2/Chip1PhaseGeneration4.txt", 0x9a90e8df32cc7cadULL},
    {"Chromosomes/Chromosome2/Chip1SnpInformation.txt", 0x64f151f26b98d060ULL},
    {"Chromosomes/Chromosome2/Chip1Summary.txt", 0xf10b4db020dac02cULL},
    {"Chromosomes/Chromosome2/Chip2GenotypeGeneration1.txt", 0x628b04a1f668a3a7ULL},
    {"Chromosomes/Chromosome2/Chip2GenotypeGeneration2.txt", 0x699bd79c0bd31a84ULL},
    {"Chromosomes/Chromosome2/Chip2GenotypeGeneration3.txt", 0xe0a81bbaff5fcfc6ULL},
    {"Chromosomes/Chromosome2/Chip2GenotypeGeneration4.txt", 0x3419ef02a2a32ea5ULL},
    {"Chromosomes/Chromosome2/Chip2PhaseGeneration1.txt", 0xaa1c2463b9271debULL},
    {"Chromosomes/Chromosome2/Chip2PhaseGeneration2.txt", 0xe204b6cf585829c8ULL},
    {"Chromosomes/Chromosome2/Chip2PhaseGeneration3.txt", 0x84b36c9fb875c75bULL},
    {"Chromosomes/Chromosome2/Chip2PhaseGeneration4.txt", 0x9271453599397b05ULL},
    {"Chromosomes/Chromosome2/Chip2SnpInformation.txt", 0xe1f1c4b854e44499ULL},
    {"Chromosomes/Chromosome2/Chip2Summary.txt", 0xa67e136aada7504eULL},
    {"Chromosomes/Chromosome2/FinishedMacs.txt", 0x12d345f1c3ef0b03ULL},
    {"Chromosomes/Chromosome2/GenomeGeneration1.txt", 0xd7961cc6fd3b24a0ULL},
    {"Chromosomes/Chromosome2/GenomeGeneration2.txt", 0x0a4ed8f8f0395230ULL},
    {"Chromosomes/Chromosome2/GenomeGeneration3.txt", 0x82104bf2bc246811ULL},
    {"Chromosomes/Chromosome2/GenomeGeneration4.txt", 0x0f15c17476931bbeULL},
    {"Chromosomes/Chromosome2/MaCSParametersUsed.txt", 0xebbf2e4f23ad09d0ULL},
    {"Chromosomes/Chromosome2/MacsHaplotypes.txt", 0xf3ef9af8ea654b6dULL},
    {"Chromosomes/Chromosome2/MacsHaplotypesInBlocks.txt", 0x3664bbc91fca8c3bULL},
    {"Chromosomes/Chromosome2/MacsHaplotypesIncluded.txt", 0x9c1f01578c29e1d2ULL},
    {"Chromosomes/Chromosome2/MinorAlleleFrequency.txt", 0x8059aef6f8a4d043ULL},
    {"Chromosomes/Chromosome2/MutDeNovoInfo.txt", 0xeecd1b684213b783ULL},
    {"Chromosomes/Chromosome2/MutIndivIndicator.txt", 0xf3e05008d0bd7a61ULL},
    {"Chromosomes/Chromosome2/NbOfQtnMutationsAndSnp.txt", 0x7220b058c5a4044aULL},
    {"Chromosomes/Chromosome2/Pellick", 0x2e2bc880232b71aeULL},
    {"Chromosomes/Chromosome2/PhysicalMapIncluded.txt", 0x7bf626b0a888f264ULL},
    {"Chromosomes/Chromosome2/PhysicalMapInput.txt", 0x8ec6dfe1194775b9ULL},
    {"Chromosomes/Chromosome2/PhysicalMapInputCompressed.txt", 0x54af7f58b8196ddeULL},
    {"Chromosomes/Chromosome2/PhysicalMapInputUncompressed.txt", 0x70b66e8b0275ccd0ULL},
    {"Chromosomes/Chromosome2/RecombinationTracking.txt", 0x056d26008b7d944bULL},
    {"Chromosomes/Chromosome2/RestrictedQtnAlleleFreqGeneration1.txt", 0xa615b248c33b2759ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnAlleleFreqGeneration2.txt", 0x7d4700f5a649e51fULL},
    {"Chromosomes/Chromosome2/RestrictedQtnAlleleFreqGeneration3.txt", 0x26ec19860016f4d2ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnAlleleFreqGeneration4.txt", 0x50c2c15acdf83e7bULL},
    {"Chromosomes/Chromosome2/RestrictedQtnGenotypeGeneration1.txt", 0x148dd9a9ee94a2e2ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnGenotypeGeneration2.txt", 0xe7fb24aef2bfe648ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnGenotypeGeneration3.txt", 0x0635dc9052717eb4ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnGenotypeGeneration4.txt", 0xe749e026a9c6fdedULL},
    {"Chromosomes/Chromosome2/RestrictedQtnInformation.txt", 0x2eb90e5c1c0bd83dULL},
    {"Chromosomes/Chromosome2/RestrictedQtnPhaseGeneration1.txt", 0x49d1e380a2388c4eULL},
    {"Chromosomes/Chromosome2/RestrictedQtnPhaseGeneration2.txt", 0xb7becab2d3baee86ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnPhaseGeneration3.txt", 0xde5eb0d656e83981ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnPhaseGeneration4.txt", 0x555c25b65062bb79ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnSummary.txt", 0xacd3b95fc509ec34ULL},
    {"Chromosomes/Chromosome2/SegSites.txt", 0xf8e0c2c34d767320ULL},
    {"Chromosomes/Chromosome2/SegSitesIncluded.txt", 0x11f2c5c35b675044ULL},
    {"Chromosomes/Chromosome2/SequenceGenotypeGeneration1.bin", 0x04a1ab88b4a719daULL},
    {"Chromosomes/Chromosome2/SequenceGenotypeGeneration2.bin", 0x27d36fcf34d6723cULL},
    {"Chromosomes/Chromosome2/SequenceGenotypeGeneration3.bin", 0x52d5823519beac9dULL},
    {"Chromosomes/Chromosome2/SequenceGenotypeGeneration4.bin", 0x6b8cc3affe81dfbaULL},
    {"Chromosomes/Chromosome2/SequencePhaseGeneration1.bin", 0x04ce5c2995f923a4ULL},
    {"Chromosomes/Chromosome2/SequencePhaseGeneration2.bin", 0x1c3396e45d240db4ULL},
    {"Chromosomes/Chromosome2/SequencePhaseGeneration3.bin", 0xa546fd12865557a5ULL},
    {"Chromosomes/Chromosome2/SequencePhaseGeneration4.bin", 0x4b23347b3e3e8ae4ULL},
    {"Chromosomes/Chromosome2/UnRestrictedQtnInformation.txt", 0xd4bb6252106ddddaULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnAlleleFreqGeneration1.txt", 0x4b2e458f7450fb66ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnAlleleFreqGeneration2.txt", 0x21edd0c1bea6dd4eULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnAlleleFreqGeneration3.txt", 0xc2e1e7f2e9b67fe0ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnAlleleFreqGeneration4.txt", 0x25d06e2d1a0228efULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration1.txt", 0x2be44824e047fc86ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration2.txt", 0xf2036465eede3bcdULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration3.txt", 0x9a9a94fc9b9f030aULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration4.txt", 0x5032b83eef136e83ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnPhaseGeneration1.txt", 0x5fd00c687b7371dcULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnPhaseGeneration2.txt", 0x36928d2bc59d09c5ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnPhaseGeneration3.txt", 0x2c927b969c469ccbULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnPhaseGeneration4.txt", 0x69397e664a1daa99ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnSummary.txt", 0x0c8ad79fc00940f7ULL},
    {"Chromosomes/Chromosome2/debug.txt", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome2/macs", 0x2288a1ff457b5dfbULL},
    {"Chromosomes/Chromosome2/output.txt", 0xcbf29ce484222325ULL},
    {"Seed.txt", 0xfe17e0acba2fb4e7ULL},
    {"SeedOld.txt", 0x12f955913846fac2ULL},
    {"Selection/", 0xcbf29ce484222325ULL},
    {"SimulatedData/", 0xcbf29ce484222325ULL},
    {"SimulatedData/AllIndividualsSnpChips/", 0xcbf29ce484222325ULL},
    {"SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt", 0x66799ad02ce9e6f7ULL},
    {"SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt", 0x43dc87b8bed6cef0ULL},
    {"SimulatedData/AllIndividualsSnpChips/Chip2Genotype.txt", 0xc0c9d3d52a52d449ULL},
    {"SimulatedData/AllIndividualsSnpChips/Chip2Phase.txt", 0x386f740b41c36718ULL},
    {"SimulatedData/Chip1SnpInformation.txt", 0x5db0a6e16b96d8caULL},
    {"SimulatedData/Chip2SnpInformation.txt", 0xa013476e655ba1d1ULL},
    {"SimulatedData/FullSequenceGenotype.txt", 0x31432eb92cdca37cULL},
    {"SimulatedData/FullSequencePhase.txt", 0x394b79e82ccdd521ULL},
    {"SimulatedData/FullSequencePhysicalMapIncluded.txt", 0x80cb13f958addb71ULL},
    {"SimulatedData/Gender.txt", 0x9945b580af444a99ULL},
    {"SimulatedData/GeneticMeansPerGeneration.txt", 0x797d7d0b47fc71e4ULL},
    {"SimulatedData/GlobalRecombLocationMax.txt", 0x88ff65e8c32d3b00ULL},
    {"SimulatedData/NbOfIndivInEachGen.txt", 0x5c4b4a2675d6ea1cULL},
    {"SimulatedData/NbOfSegSitesPerChrom.txt", 0x4765705a379fa52bULL},
    {"SimulatedData/Pedigree.txt", 0xda6ea75c6c15ff0aULL},
    {"SimulatedData/PedigreeTbvTdvTpv.txt", 0x270a517e0e53bb50ULL},
    {"SimulatedData/ProportionOfVariationExplainedByNumberOfQtn.txt", 0x3b92556557f27170ULL},
    {"SimulatedData/RecombinationCount.txt", 0xb51e09be0fb23debULL},
    {"SimulatedData/RestrictedQtnAdditEffects.txt", 0x1bd7558bcbf40486ULL},
    {"SimulatedData/RestrictedQtnAverAlleleSubstEffects.txt", 0xd789fbcd5da9f248ULL},
    {"SimulatedData/RestrictedQtnDominEffects.txt", 0x557260b7af08ead7ULL},
    {"SimulatedData/RestrictedQtnIndivGenotypes.txt", 0xdd56507350a154afULL},
    {"SimulatedData/RestrictedQtnInformation.txt", 0x0298a273069e3e3aULL},
    {"SimulatedData/SettingsUsed.txt", 0xd2a208659a1df5c9ULL},
    {"SimulatedData/TotalGenicAndGeneticVariancesPerGeneration.txt", 0xbeb3fa3298801f0aULL},
    {"SimulatedData/TraitVarianceComponents.txt", 0x381180bc137b52d8ULL},
    {"SimulatedData/TraitVarianceComponentsCovariance.txt", 0x522842e0c53f360bULL},
    {"SimulatedData/TraitVarianceComponentsResidualCholQtnModel1.txt", 0x2d896daeaa61c447ULL},
    {"SimulatedData/TraitVarianceComponentsResidualCholQtnModel2.txt", 0x3dd47816717e7805ULL},
    {"SimulatedData/TraitVarianceComponentsResidualCholQtnModel3.txt", 0x517320d48011a1a0ULL},
    {"SimulatedData/TraitVarianceComponentsResidualCholQtnModel4.txt", 0x5da4fee29400334bULL},
    {"SimulatedData/UnrestrictedQtnAdditEffects.txt", 0xd8fad14656f14e09ULL},
    {"SimulatedData/UnrestrictedQtnAverAlleleSubstEffects.txt", 0x9e8f13c94a6a37f5ULL},
    {"SimulatedData/UnrestrictedQtnDominEffects.txt", 0x5a3b29b8c58906f9ULL},
    {"SimulatedData/UnrestrictedQtnIndivGenotypes.txt", 0xfa4dfbd4c593111aULL},
    {"SimulatedData/UnrestrictedQtnInformation.txt", 0x3cd560d7edd5aae6ULL},
};

// The pins of the single run over generations 1 to 4. Rows that agree with the table above include
// the folders and empty files, the founders' haplotypes and positions, SettingsUsed.txt and
// NbOfIndivInEachGen.txt; the genomes, chips and QTN files differ because the random streams do.
// The two tables are re-pinned separately, each from the test that uses it.
const Pin kFreshPins[] = {
    {"Chromosomes/", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome1/", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome1/BaseIndividualGameteTracking.txt", 0x70df5210a16ea7f9ULL},
    {"Chromosomes/Chromosome1/Chip1GenotypeGeneration1.txt", 0x4763337d5196ed8eULL},
    {"Chromosomes/Chromosome1/Chip1GenotypeGeneration2.txt", 0x62f2594bf74fc47dULL},
    {"Chromosomes/Chromosome1/Chip1GenotypeGeneration3.txt", 0x94bbf115d1172018ULL},
    {"Chromosomes/Chromosome1/Chip1GenotypeGeneration4.txt", 0x7b428d7ef09eb38cULL},
    {"Chromosomes/Chromosome1/Chip1PhaseGeneration1.txt", 0xcdde4323974b9e10ULL},
    {"Chromosomes/Chromosome1/Chip1PhaseGeneration2.txt", 0x783a201301ed70e3ULL},
    {"Chromosomes/Chromosome1/Chip1PhaseGeneration3.txt", 0xeb4b43a9e7e35aadULL},
    {"Chromosomes/Chromosome1/Chip1PhaseGeneration4.txt", 0x9961f58c62d2055aULL},
    {"Chromosomes/Chromosome1/Chip1SnpInformation.txt", 0x7e4285f87c84c91dULL},
    {"Chromosomes/Chromosome1/Chip1Summary.txt", 0xee5e18d3f392fc8dULL},
    {"Chromosomes/Chromosome1/Chip2GenotypeGeneration1.txt", 0xa635dd09c0f6ef93ULL},
    {"Chromosomes/Chromosome1/Chip2GenotypeGeneration2.txt", 0xcfd373b07a9eaff4ULL},
    {"Chromosomes/Chromosome1/Chip2GenotypeGeneration3.txt", 0x30bb4eb09bb6a7a0ULL},
    {"Chromosomes/Chromosome1/Chip2GenotypeGeneration4.txt", 0xc66975e37766d615ULL},
    {"Chromosomes/Chromosome1/Chip2PhaseGeneration1.txt", 0x85c4a87a1849ae97ULL},
    {"Chromosomes/Chromosome1/Chip2PhaseGeneration2.txt", 0xd5e5fe79057ad8d2ULL},
    {"Chromosomes/Chromosome1/Chip2PhaseGeneration3.txt", 0xf51edae6f90cc579ULL},
    {"Chromosomes/Chromosome1/Chip2PhaseGeneration4.txt", 0x11bd58c7d116bde3ULL},
    {"Chromosomes/Chromosome1/Chip2SnpInformation.txt", 0x11b290887ac26201ULL},
    {"Chromosomes/Chromosome1/Chip2Summary.txt", 0xebb4c30d7cc3c173ULL},
    {"Chromosomes/Chromosome1/FinishedMacs.txt", 0x6fd5bfe8db425bd8ULL},
    {"Chromosomes/Chromosome1/GenomeGeneration1.txt", 0x45784a000ef48741ULL},
    {"Chromosomes/Chromosome1/GenomeGeneration2.txt", 0x90f8831849e8be7aULL},
    {"Chromosomes/Chromosome1/GenomeGeneration3.txt", 0xde1a2b3c46f9f965ULL},
    {"Chromosomes/Chromosome1/GenomeGeneration4.txt", 0x8e982b6f1717eecfULL},
    {"Chromosomes/Chromosome1/MaCSParametersUsed.txt", 0xeab3eb271fa405abULL},
    {"Chromosomes/Chromosome1/MacsHaplotypes.txt", 0xfc1e97b2822876edULL},
    {"Chromosomes/Chromosome1/MacsHaplotypesInBlocks.txt", 0x53b507a8682ad0aaULL},
    {"Chromosomes/Chromosome1/MacsHaplotypesIncluded.txt", 0x628b37b57da4a1c5ULL},
    {"Chromosomes/Chromosome1/MinorAlleleFrequency.txt", 0x6dfd4caa26694da3ULL},
    {"Chromosomes/Chromosome1/MutDeNovoInfo.txt", 0x13e31c63e1101777ULL},
    {"Chromosomes/Chromosome1/MutIndivIndicator.txt", 0x89a34fed893003a8ULL},
    {"Chromosomes/Chromosome1/NbOfQtnMutationsAndSnp.txt", 0x7220b058c5a4044aULL},
    {"Chromosomes/Chromosome1/Pellick", 0x2e2bc880232b71aeULL},
    {"Chromosomes/Chromosome1/PhysicalMapIncluded.txt", 0xe7d1d3d64bc46cbeULL},
    {"Chromosomes/Chromosome1/PhysicalMapInput.txt", 0x34f016d1353fb52aULL},
    {"Chromosomes/Chromosome1/PhysicalMapInputCompressed.txt", 0xea08e0b4643fff77ULL},
    {"Chromosomes/Chromosome1/PhysicalMapInputUncompressed.txt", 0xeeb7e1b0fb9b551bULL},
    {"Chromosomes/Chromosome1/RecombinationTracking.txt", 0xa877bc5bcc4cfbdeULL},
    {"Chromosomes/Chromosome1/RestrictedQtnAlleleFreqGeneration1.txt", 0xf2b75b107e6e4e58ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnAlleleFreqGeneration2.txt", 0x0c71c417c11d253cULL},
    {"Chromosomes/Chromosome1/RestrictedQtnAlleleFreqGeneration3.txt", 0x1fea7060802fa922ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnAlleleFreqGeneration4.txt", 0xf0d3cfd303a39fddULL},
    {"Chromosomes/Chromosome1/RestrictedQtnGenotypeGeneration1.txt", 0xc6774deb6503b4c2ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnGenotypeGeneration2.txt", 0x29485ccb7658f175ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnGenotypeGeneration3.txt", 0xb42daa767a4efcfcULL},
    {"Chromosomes/Chromosome1/RestrictedQtnGenotypeGeneration4.txt", 0xc5be9b190a5a3df7ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnInformation.txt", 0xe7c700308186173fULL},
    {"Chromosomes/Chromosome1/RestrictedQtnPhaseGeneration1.txt", 0xf1fa8f35613d602cULL},
    {"Chromosomes/Chromosome1/RestrictedQtnPhaseGeneration2.txt", 0x6897ce7315679ed1ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnPhaseGeneration3.txt", 0x816fd826b0243e55ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnPhaseGeneration4.txt", 0x081096950e46e723ULL},
    {"Chromosomes/Chromosome1/RestrictedQtnSummary.txt", 0x8f0b6ede73fef79fULL},
    {"Chromosomes/Chromosome1/SegSites.txt", 0x32b729de361d3577ULL},
    {"Chromosomes/Chromosome1/SegSitesIncluded.txt", 0x46585bc379339902ULL},
    {"Chromosomes/Chromosome1/SequenceGenotypeGeneration1.bin", 0xec33ec09f1754190ULL},
    {"Chromosomes/Chromosome1/SequenceGenotypeGeneration2.bin", 0x7f8f7ffca1183740ULL},
    {"Chromosomes/Chromosome1/SequenceGenotypeGeneration3.bin", 0x1edc7270967387d3ULL},
    {"Chromosomes/Chromosome1/SequenceGenotypeGeneration4.bin", 0xd4fad66d406bcd93ULL},
    {"Chromosomes/Chromosome1/SequencePhaseGeneration1.bin", 0xe9bf6dd4e9fd0878ULL},
    {"Chromosomes/Chromosome1/SequencePhaseGeneration2.bin", 0x6461c0f0d5cc3a88ULL},
    {"Chromosomes/Chromosome1/SequencePhaseGeneration3.bin", 0xb120d999d7b253e5ULL},
    {"Chromosomes/Chromosome1/SequencePhaseGeneration4.bin", 0x0f39fd8740be1a25ULL},
    {"Chromosomes/Chromosome1/UnRestrictedQtnInformation.txt", 0xaf88325aa7a6202fULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnAlleleFreqGeneration1.txt", 0x8d7016795fce37cfULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnAlleleFreqGeneration2.txt", 0x0ffed9d652a5a626ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnAlleleFreqGeneration3.txt", 0x2e45e5beeb1f41c1ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnAlleleFreqGeneration4.txt", 0xbf2ad7f9a3f36118ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnGenotypeGeneration1.txt", 0x9b9c3a7ddcf3175eULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnGenotypeGeneration2.txt", 0xef5b750203f7b471ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnGenotypeGeneration3.txt", 0x5fb64b440a26a520ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnGenotypeGeneration4.txt", 0x7d4603694e4aa5dfULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnPhaseGeneration1.txt", 0xc6316ca2a9f7fba8ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnPhaseGeneration2.txt", 0x4b4e7adc4e606cb3ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnPhaseGeneration3.txt", 0x4744c9e7a1875f61ULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnPhaseGeneration4.txt", 0xdfb4b5a2770fde2bULL},
    {"Chromosomes/Chromosome1/UnrestrictedQtnSummary.txt", 0x06009df4b0476164ULL},
    {"Chromosomes/Chromosome1/debug.txt", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome1/macs", 0x2288a1ff457b5dfbULL},
    {"Chromosomes/Chromosome1/output.txt", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome2/", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome2/BaseIndividualGameteTracking.txt", 0x598d95d9a095fffcULL},
    {"Chromosomes/Chromosome2/Chip1GenotypeGeneration1.txt", 0x903fc6a9d549dd01ULL},
    {"Chromosomes/Chromosome2/Chip1GenotypeGeneration2.txt", 0xfcd509feeef2a2caULL},
    {"Chromosomes/Chromosome2/Chip1GenotypeGeneration3.txt", 0x13ee1c0f9d7e9482ULL},
    {"Chromosomes/Chromosome2/Chip1GenotypeGeneration4.txt", 0x21e6ec49a7e16810ULL},
    {"Chromosomes/Chromosome2/Chip1PhaseGeneration1.txt", 0x90377d881f3c8ae9ULL},
    {"Chromosomes/Chromosome2/Chip1PhaseGeneration2.txt", 0xbd3a8eadb4d81d86ULL},
    {"Chromosomes/Chromosome2/Chip1PhaseGeneration3.txt", 0x85458f0f3480d247ULL},
    {"Chromosomes/Chromosome2/Chip1PhaseGeneration4.txt", 0x3a7b431423647748ULL},
    {"Chromosomes/Chromosome2/Chip1SnpInformation.txt", 0xf50d48486bb88c14ULL},
    {"Chromosomes/Chromosome2/Chip1Summary.txt", 0x7b2bb172ce5d2381ULL},
    {"Chromosomes/Chromosome2/Chip2GenotypeGeneration1.txt", 0x8aa82c87a8400d5fULL},
    {"Chromosomes/Chromosome2/Chip2GenotypeGeneration2.txt", 0x66f43bbe3b2d23d7ULL},
    {"Chromosomes/Chromosome2/Chip2GenotypeGeneration3.txt", 0xd99d4679f175f6d8ULL},
    {"Chromosomes/Chromosome2/Chip2GenotypeGeneration4.txt", 0xb1332c4cb09a2ab1ULL},
    {"Chromosomes/Chromosome2/Chip2PhaseGeneration1.txt", 0x7fe7a5164295af99ULL},
    {"Chromosomes/Chromosome2/Chip2PhaseGeneration2.txt", 0xe52e41f3b00382d3ULL},
    {"Chromosomes/Chromosome2/Chip2PhaseGeneration3.txt", 0x3f08d284add5555dULL},
    {"Chromosomes/Chromosome2/Chip2PhaseGeneration4.txt", 0x421813e52f9d09b3ULL},
    {"Chromosomes/Chromosome2/Chip2SnpInformation.txt", 0xe070c4b15b00661eULL},
    {"Chromosomes/Chromosome2/Chip2Summary.txt", 0xd5e4cdb87c3ea1feULL},
    {"Chromosomes/Chromosome2/FinishedMacs.txt", 0x12d345f1c3ef0b03ULL},
    {"Chromosomes/Chromosome2/GenomeGeneration1.txt", 0x79627807790eac60ULL},
    {"Chromosomes/Chromosome2/GenomeGeneration2.txt", 0xe8fd9a44a13061c8ULL},
    {"Chromosomes/Chromosome2/GenomeGeneration3.txt", 0x065151682eda43cdULL},
    {"Chromosomes/Chromosome2/GenomeGeneration4.txt", 0xf681f0b6a8bd7e12ULL},
    {"Chromosomes/Chromosome2/MaCSParametersUsed.txt", 0x18485d119310bf8fULL},
    {"Chromosomes/Chromosome2/MacsHaplotypes.txt", 0xf3ef9af8ea654b6dULL},
    {"Chromosomes/Chromosome2/MacsHaplotypesInBlocks.txt", 0xc027ca411bb5e4d4ULL},
    {"Chromosomes/Chromosome2/MacsHaplotypesIncluded.txt", 0x0272256d6f12e521ULL},
    {"Chromosomes/Chromosome2/MinorAlleleFrequency.txt", 0x35da3a812f5a9146ULL},
    {"Chromosomes/Chromosome2/MutDeNovoInfo.txt", 0x59711da43548d301ULL},
    {"Chromosomes/Chromosome2/MutIndivIndicator.txt", 0x33ed4ea2c7614633ULL},
    {"Chromosomes/Chromosome2/NbOfQtnMutationsAndSnp.txt", 0x7220b058c5a4044aULL},
    {"Chromosomes/Chromosome2/Pellick", 0x2e2bc880232b71aeULL},
    {"Chromosomes/Chromosome2/PhysicalMapIncluded.txt", 0xbe02e2c74b5044d8ULL},
    {"Chromosomes/Chromosome2/PhysicalMapInput.txt", 0x8ec6dfe1194775b9ULL},
    {"Chromosomes/Chromosome2/PhysicalMapInputCompressed.txt", 0xb04f38bf28587346ULL},
    {"Chromosomes/Chromosome2/PhysicalMapInputUncompressed.txt", 0xa55dd10a83ae3fa2ULL},
    {"Chromosomes/Chromosome2/RecombinationTracking.txt", 0x978fe0d1de76398bULL},
    {"Chromosomes/Chromosome2/RestrictedQtnAlleleFreqGeneration1.txt", 0x1df205381721dae2ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnAlleleFreqGeneration2.txt", 0xa6564b26cad84a70ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnAlleleFreqGeneration3.txt", 0x1262eb5c6fb3a30eULL},
    {"Chromosomes/Chromosome2/RestrictedQtnAlleleFreqGeneration4.txt", 0x9bfb8489e3df5557ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnGenotypeGeneration1.txt", 0x4f59c37a52139454ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnGenotypeGeneration2.txt", 0x757439007088f387ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnGenotypeGeneration3.txt", 0xd08dffc3767f16ceULL},
    {"Chromosomes/Chromosome2/RestrictedQtnGenotypeGeneration4.txt", 0x4cc1a791a70821ffULL},
    {"Chromosomes/Chromosome2/RestrictedQtnInformation.txt", 0x9b059a64b3e8aed4ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnPhaseGeneration1.txt", 0x8fb05feb9d61c0a8ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnPhaseGeneration2.txt", 0xe91d0f96dc114e0dULL},
    {"Chromosomes/Chromosome2/RestrictedQtnPhaseGeneration3.txt", 0x01ef8d8d48290813ULL},
    {"Chromosomes/Chromosome2/RestrictedQtnPhaseGeneration4.txt", 0x2e9a13ae15ab938bULL},
    {"Chromosomes/Chromosome2/RestrictedQtnSummary.txt", 0xee732cf06273e8c6ULL},
    {"Chromosomes/Chromosome2/SegSites.txt", 0xf8dd6cc34d73ab27ULL},
    {"Chromosomes/Chromosome2/SegSitesIncluded.txt", 0x11f2c5c35b675044ULL},
    {"Chromosomes/Chromosome2/SequenceGenotypeGeneration1.bin", 0x533db48cb4d9b74cULL},
    {"Chromosomes/Chromosome2/SequenceGenotypeGeneration2.bin", 0x41ae6c0458314ffaULL},
    {"Chromosomes/Chromosome2/SequenceGenotypeGeneration3.bin", 0xe1f46a139622f21dULL},
    {"Chromosomes/Chromosome2/SequenceGenotypeGeneration4.bin", 0xd7abc6c727cfdeccULL},
    {"Chromosomes/Chromosome2/SequencePhaseGeneration1.bin", 0x7d2173bb55eae3e4ULL},
    {"Chromosomes/Chromosome2/SequencePhaseGeneration2.bin", 0x10ec270355cb47a4ULL},
    {"Chromosomes/Chromosome2/SequencePhaseGeneration3.bin", 0xf8eef09e5f279c75ULL},
    {"Chromosomes/Chromosome2/SequencePhaseGeneration4.bin", 0x0a24a58fdea82064ULL},
    {"Chromosomes/Chromosome2/UnRestrictedQtnInformation.txt", 0x9a938e12e3482139ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnAlleleFreqGeneration1.txt", 0xd5bc9c535e82e171ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnAlleleFreqGeneration2.txt", 0xd585f1161d5df51fULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnAlleleFreqGeneration3.txt", 0x64724a18c9161126ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnAlleleFreqGeneration4.txt", 0xcf0d046db004d993ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration1.txt", 0xb367ba6cea2883feULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration2.txt", 0x3e3d4856bd7a97ebULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration3.txt", 0xe0b7cfb2082d455aULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnGenotypeGeneration4.txt", 0x684dd7de7994fad8ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnPhaseGeneration1.txt", 0x30eac7b28f268a9cULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnPhaseGeneration2.txt", 0x76cf79c8844e50edULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnPhaseGeneration3.txt", 0x69049b74941bfab7ULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnPhaseGeneration4.txt", 0x3ffe9feed9b80d5eULL},
    {"Chromosomes/Chromosome2/UnrestrictedQtnSummary.txt", 0xf3738477d087b304ULL},
    {"Chromosomes/Chromosome2/debug.txt", 0xcbf29ce484222325ULL},
    {"Chromosomes/Chromosome2/macs", 0x2288a1ff457b5dfbULL},
    {"Chromosomes/Chromosome2/output.txt", 0xcbf29ce484222325ULL},
    {"Seed.txt", 0x12f955913846fac2ULL},
    {"SeedOld.txt", 0xc55f01544049239cULL},
    {"Selection/", 0xcbf29ce484222325ULL},
    {"SimulatedData/", 0xcbf29ce484222325ULL},
    {"SimulatedData/AllIndividualsSnpChips/", 0xcbf29ce484222325ULL},
    {"SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt", 0xc1b8de79b0209c50ULL},
    {"SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt", 0x0c76855869efd3f3ULL},
    {"SimulatedData/AllIndividualsSnpChips/Chip2Genotype.txt", 0x604dc8612c79c6bdULL},
    {"SimulatedData/AllIndividualsSnpChips/Chip2Phase.txt", 0x324b39056650cb5cULL},
    {"SimulatedData/Chip1SnpInformation.txt", 0xca874f0e2123931cULL},
    {"SimulatedData/Chip2SnpInformation.txt", 0xeea9cadab18a4cf2ULL},
    {"SimulatedData/FullSequenceGenotype.txt", 0x87aaaecdb6ebdd20ULL},
    {"SimulatedData/FullSequencePhase.txt", 0x9df5e49aff2e7709ULL},
    {"SimulatedData/FullSequencePhysicalMapIncluded.txt", 0x119c68ec497fa75eULL},
    {"SimulatedData/Gender.txt", 0xce59843502ba3993ULL},
    {"SimulatedData/GeneticMeansPerGeneration.txt", 0xb85dcc7d0aed991aULL},
    {"SimulatedData/GlobalRecombLocationMax.txt", 0x91fdd6e8c85d68acULL},
    {"SimulatedData/NbOfIndivInEachGen.txt", 0x5c4b4a2675d6ea1cULL},
    {"SimulatedData/NbOfSegSitesPerChrom.txt", 0x4765705a379fa52bULL},
    {"SimulatedData/Pedigree.txt", 0x0e5ae0fb3469642aULL},
    {"SimulatedData/PedigreeTbvTdvTpv.txt", 0xbae92ed1474d21d1ULL},
    {"SimulatedData/ProportionOfVariationExplainedByNumberOfQtn.txt", 0xdf1c091ba3f476e5ULL},
    {"SimulatedData/RecombinationCount.txt", 0xf7911db35a87a938ULL},
    {"SimulatedData/RestrictedQtnAdditEffects.txt", 0xa16a4f426d7a71ffULL},
    {"SimulatedData/RestrictedQtnAverAlleleSubstEffects.txt", 0xac4c895536deccd5ULL},
    {"SimulatedData/RestrictedQtnDominEffects.txt", 0x17b9013feab1846dULL},
    {"SimulatedData/RestrictedQtnIndivGenotypes.txt", 0x01ebf7c346ceca04ULL},
    {"SimulatedData/RestrictedQtnInformation.txt", 0xd2c9d416ec49ad72ULL},
    {"SimulatedData/SettingsUsed.txt", 0xd2a208659a1df5c9ULL},
    {"SimulatedData/TotalGenicAndGeneticVariancesPerGeneration.txt", 0x10fb761a54352998ULL},
    {"SimulatedData/TraitVarianceComponents.txt", 0x737764cd3351db0bULL},
    {"SimulatedData/TraitVarianceComponentsCovariance.txt", 0x7675ea0eeb7b21e0ULL},
    {"SimulatedData/TraitVarianceComponentsResidualCholQtnModel1.txt", 0x97b52f6b5d0b426fULL},
    {"SimulatedData/TraitVarianceComponentsResidualCholQtnModel2.txt", 0x4a0e4ef73f9bc398ULL},
    {"SimulatedData/TraitVarianceComponentsResidualCholQtnModel3.txt", 0x13e148b3d6c671a9ULL},
    {"SimulatedData/TraitVarianceComponentsResidualCholQtnModel4.txt", 0xe9381b2ac83f2615ULL},
    {"SimulatedData/UnrestrictedQtnAdditEffects.txt", 0xb0869658db490787ULL},
    {"SimulatedData/UnrestrictedQtnAverAlleleSubstEffects.txt", 0xd73d4037c360686eULL},
    {"SimulatedData/UnrestrictedQtnDominEffects.txt", 0x7c2a3c273b149448ULL},
    {"SimulatedData/UnrestrictedQtnIndivGenotypes.txt", 0xede518367bce1741ULL},
    {"SimulatedData/UnrestrictedQtnInformation.txt", 0x0a53ede858699f14ULL},
};

// The span is formed from the whole array and takes its length from the array's type, so adding or
// removing rows needs no change here. It refers to static storage and stays valid for the whole
// test program.
std::span<const Pin> continued_pins() { return kContinuedPins; }
// Kept apart from the table above: passing the wrong one to expect_pinned would report nearly
// every genome file as changed.
std::span<const Pin> fresh_pins() { return kFreshPins; }

}  // namespace
