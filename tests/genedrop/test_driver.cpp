// The burn-in driver on a hand-made data set of two chromosomes and three generations: every file
// of every chromosome and generation appears, the crossover counts and the largest crossover sites
// agree with the tracking files, de-novo mutations reach their carriers, and a second run from the
// same seed writes the same bytes.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/textout.hpp"
#include "fixture.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/genedrop/genedrop.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

using namespace gdtest;
namespace gd = vx::genedrop;

// Writes a small data set into the working folder, runs the burn-in driver on it and checks the
// driver's text and binary output by parsing it again here. The paths are relative, so a test must
// be in its folder before it calls writedataset, and the driver comes after that. One test repeats
// the same run in two folders and compares all bytes; the other runs three times in one folder, so
// that later runs meet the files of earlier ones. Ids run on across generations: 1 to 20, 21 to 40
// and 41 to 60.
constexpr std::int64_t kGens = 3, kSize = 20, kHaplos = 12;
// Slot 0 is a filler so that the chromosome number is the index; at 60 sites a block the
// chromosomes have 180 and 120 sites.
constexpr std::int64_t kBlocksOf[] = {0, 3, 2};  // chromosome 1 has 3 blocks, chromosome 2 has 2
// De-novo mutations of chromosome 1: carrier, haplotype, site (founders carry allele 0 there).
constexpr std::int64_t kMut[][3] = {{3, 1, 61}, {5, 2, 120}};

// The founder store, pedigree files and settings that the driver starts from.
void writedataset(vx::core::Run& run) {
  auto& g = run.global;
  vxtest::SmallRun(std::vector<std::int64_t>(kGens, kSize)).chromosomes(2).fill(g);
  g.nchip = 1;
  g.tmpchip = 1;
  g.ndenovomutperchr = 2;
  g.morgans = 1.5;
  g.pedigreestatus = vx::core::Text("Internal");
  g.minsnpfreq = 0.0;
  g.maxsnpfreq = 0.5;
  g.minqtnfreq = 0.0;
  g.maxqtnfreq = 0.5;
  g.chipsarenested.set("yes");
  g.chipincludesqtn = vx::core::ChipIncludesQtn::Yes;
  g.fullseqoutonoff = true;
  run.rng = vx::core::Ran1(-424242);

  // This generator is separate from run.rng and has a fixed seed, so repeated calls write the same
  // founders and pedigree even when a test then gives the run another seed.
  std::mt19937_64 gen(17);
  for (std::int64_t c = 1; c <= 2; ++c) {
    const std::int64_t nblock = kBlocksOf[c], nsites = 60 * nblock;
    const fs::path dir = vx::core::files::chromosome_folder(c);
    fs::create_directories(dir);
    write_text(dir / vx::core::files::segsitesincluded, std::to_string(nsites) + "\n");
    const std::int64_t nmut = c == 1 ? 2 : 0;
    write_text(dir / vx::core::files::nbofqtnmutationsandsnp, "4 " + std::to_string(nmut) + " 10\n");
    std::string mutinfo, map;
    for (std::int64_t r = 0; r < nmut; ++r) {
      const auto& m = kMut[r];
      // The mutation at site 61, on haplotype 1 of individual 3, gives the row "61 3 1 2 61".
      mutinfo += std::to_string(m[2]) + " " + std::to_string(m[0]) + " " + std::to_string(m[1]) + " " +
                 std::to_string(m[2] / 60 + 1) + " " + std::to_string(m[2]) + "\n";
    }
    write_text(dir / vx::core::files::mutdenovoinfo, mutinfo);
    for (std::int64_t l = 1; l <= nsites; ++l) {
      std::int64_t carrier = 0;
      // Keeps the value found so far when the site does not match, so a later mutation in the list
      // cannot reset it; site 61 ends with 3 and an unlisted site with 0.
      for (std::int64_t r = 0; r < nmut; ++r) carrier = kMut[r][2] == l ? kMut[r][0] : carrier;
      char buf[128];
      // Dividing by nsites + 1 keeps positions strictly between 0 and 1: on chromosome 1 they run
      // from 1/181 to 180/181.
      std::snprintf(buf, sizeof buf, "%10lld%10lld%20.10f%10d%10lld\n", static_cast<long long>(l),
                    static_cast<long long>(l), static_cast<double>(l) / static_cast<double>(nsites + 1),
                    carrier > 0 ? 1 : 0, static_cast<long long>(carrier));
      map += buf;
    }
    write_text(dir / vx::core::files::physicalmapincluded, map);
    std::vector<std::int64_t> words(static_cast<std::size_t>(kHaplos * nblock));
    std::string text;
    for (std::int64_t h = 1; h <= kHaplos; ++h) {
      for (std::int64_t b = 1; b <= nblock; ++b) {
        std::int64_t w = randomblock(gen);
        for (std::int64_t r = 0; r < nmut; ++r) {
          const std::int64_t s = kMut[r][2];
          // Clears the mutation's site in all founders, so that an allele 1 found there later must
          // come from the mutation. Site 1 of a block is bit 59 and site 60 is bit 0, so site 61
          // clears bit 59 of block 2 and site 120 clears bit 0 of the same block.
          if ((s - 1) / 60 + 1 == b) w &= ~(std::int64_t{1} << (60 - ((s - 1) % 60 + 1)));
        }
        // Haplotypes run fastest, then blocks: haplotype 2 in block 3 goes to word 1 + 12 * 2 =
        // 25.
        words[static_cast<std::size_t>((h - 1) + kHaplos * (b - 1))] = w;
      }
      text += "0 1\n";  // only the number of lines counts
    }
    write_text(dir / vx::core::files::macshaplotypes, text);
    vx::BinOut out(dir / vx::core::files::macshaplotypesinblocks);
    out.record(std::span<const std::int64_t>(words));
    out.close();
  }

  vx::TextOut ped(vx::pedigree::kPedigreeFile), sex(vx::pedigree::kGenderFile), sizes(vx::pedigree::kSizeFile);
  vx::pedigree::write_pedigree_header(ped);
  vx::pedigree::write_gender_header(sex);
  vx::pedigree::write_size_header(sizes);
  for (std::int64_t j = 1; j <= kGens; ++j) {
    for (std::int64_t i = (j - 1) * kSize + 1; i <= j * kSize; ++i) {
      vx::core::pedigreeline row;
      // The range is the whole generation before, ids 1 to 20 for generation 2. For generation 1
      // it would be -19 to 0, but nothing is drawn then and both parents are 0, which marks a
      // founder.
      std::uniform_int_distribution<std::int64_t> pick((j - 2) * kSize + 1, (j - 1) * kSize);
      row.init(i, i, j > 1 ? pick(gen) : 0, j > 1 ? pick(gen) : 0, j, "/data");
      vx::pedigree::write_pedigree_row(ped, row);
      // Even ids get code 1 and odd ids code 2, ten of each, in step with the two halves in the
      // size row. The parent draws above do not look at this code.
      vx::pedigree::write_gender_row(sex, j, i, i % 2 + 1);
    }
    vx::pedigree::write_size_row(sizes, j, kSize, kSize / 2, kSize / 2);
  }
  ped.close();
  sex.close();
  sizes.close();
}

class Driver : public InScratch {};

TEST_F(Driver, DropsEveryChromosomeThroughTheBurnInAndRepeatsItsBytes) {
  std::map<std::string, std::string> first;
  // Both passes start from a new Run and new stores, so equal bytes cannot come from state carried
  // over in memory.
  for (const char* sub : {"a", "b"}) {
    fs::create_directories(dir_ / sub / vx::core::files::simulateddata);
    fs::current_path(dir_ / sub);
    vx::core::Run run;
    vx::chips::ChipStores stores;
    writedataset(run);
    vx::genedrop::drop_haplo_burnin_and_make_arrays(run, stores);

    EXPECT_FALSE(run.global.ped.allocated());
    // Declared outside the chromosome loop because RecombinationCount.txt is compared with the
    // sums over both chromosomes.
    std::map<std::int64_t, std::int64_t> c1, c2;  // crossovers per individual from the tracking files
    std::vector<std::string> maxes = lines("SimulatedData/GlobalRecombLocationMax.txt");
    ASSERT_EQ(maxes.size(), 2U);
    for (std::int64_t c = 1; c <= 2; ++c) {
      const fs::path dir = fs::path("Chromosomes") / ("Chromosome" + std::to_string(c));
      for (std::int64_t j = 1; j <= kGens; ++j) {
        const std::string gen = std::to_string(j);
        for (const std::string& name : {"GenomeGeneration" + gen + ".txt", "Chip1PhaseGeneration" + gen + ".txt",
                                       "Chip1GenotypeGeneration" + gen + ".txt",
                                       "SequenceGenotypeGeneration" + gen + ".bin",
                                       "SequencePhaseGeneration" + gen + ".bin"}) {
          EXPECT_TRUE(fs::exists(dir / name)) << dir / name;
        }
      }
      EXPECT_TRUE(fs::exists(dir / "Chip1SnpInformation.txt"));
      const auto track = lines(dir / "RecombinationTracking.txt");
      // Two gametes for each of 60 individuals make 120 lines.
      ASSERT_EQ(track.size(), static_cast<std::size_t>(2 * kGens * kSize));
      // Starts at 1 because that is the value the driver records for a chromosome without
      // crossovers.
      std::int64_t maxsite = 1;
      // Lines come in pairs for an individual, so even indexes add to the first count and odd ones
      // to the second.
      for (std::size_t l = 0; l < track.size(); ++l) {
        // Fields are cut by width: 20 characters of id, 4 skipped here, 10 of crossover count,
        // then 20 for each site, starting at 34, 54, 74 and so on.
        const std::int64_t id = std::stoll(track[l].substr(0, 20)), n = std::stoll(track[l].substr(24, 10));
        (l % 2 == 0 ? c1 : c2)[id] += n;
        for (std::int64_t s = 0; s < n; ++s) maxsite = std::max<std::int64_t>(maxsite, std::stoll(track[l].substr(static_cast<std::size_t>(34 + 20 * s), 20)));
      }
      std::istringstream in(maxes[static_cast<std::size_t>(c - 1)]);
      std::int64_t chrom = 0, max = 0;
      in >> chrom >> max;
      EXPECT_EQ(chrom, c);
      EXPECT_EQ(max, maxsite);
    }
    // The counts are totals over both chromosomes.
    const auto counts = lines("SimulatedData/RecombinationCount.txt");
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(kGens * kSize));
    for (std::int64_t i = 1; i <= kGens * kSize; ++i) {
      std::istringstream in(counts[static_cast<std::size_t>(i - 1)]);
      std::int64_t id = 0, a = 0, b = 0;
      in >> id >> a >> b;
      EXPECT_EQ(id, i);
      EXPECT_EQ(a, c1[i]);
      EXPECT_EQ(b, c2[i]);
    }
    // The founders carry allele 0 at the mutation sites; the carriers carry the mutation.
    const auto genome = records(chromfile("GenomeGeneration1.txt")).at(0);
    for (const auto& m : kMut) {
      const std::int64_t b = (m[2] - 1) / 60, p = (m[2] - 1) % 60 + 1;
      // Rows run fastest, then blocks, then haplotypes. Carrier 5, haplotype 2, site 120 is word 4
      // + 20 * 1 + 60 * 1 = 84, and its bit is the lowest one.
      const std::int64_t w = genome[static_cast<std::size_t>((m[0] - 1) + kSize * b + kSize * kBlocksOf[1] * (m[1] - 1))];
      EXPECT_EQ((w >> (60 - p)) & 1, 1) << "carrier " << m[0];
    }
    // The first pass finds the map empty and stores its files; the second is compared with them.
    // Paths are taken relative to the working folder, so the names match across the two.
    if (first.empty()) {
      first = allfiles();
    } else {
      expectsamefiles(first, allfiles());
    }
    fs::current_path(dir_);
  }
}

}  // namespace

namespace {

TEST_F(Driver, ALaterWindowContinuesTheFilesOfTheEarlierGenerations) {
  vx::core::Run run;
  vx::chips::ChipStores stores;
  writedataset(run);
  vx::genedrop::drop_haplo_burnin_and_make_arrays(run, stores);
  const auto before = allfiles();
  const auto track = lines(chromfile("RecombinationTracking.txt"));
  const auto counts = lines("SimulatedData/RecombinationCount.txt");

  // Generations 2.. of the same data set; the window's end is cut back to the burn-in.
  vx::core::Run again;
  vx::chips::ChipStores againstores;
  writedataset(again);
  again.global.genflexibilityonoff = true;
  again.global.specstartgen = 2;
  again.global.specendgen = 3;
  // Must follow writedataset, which sets the seed of the earlier run; with that seed left in
  // place, a difference in generation 3 would prove less.
  again.rng = vx::core::Ran1(-99);
  vx::genedrop::drop_haplo_burnin_and_make_arrays(again, againstores);
  const auto after = allfiles();
  // These belong to generation 1 or to the whole chromosome and must keep their bytes although the
  // seed has changed.
  for (const char* name : {"Chromosomes/Chromosome1/GenomeGeneration1.txt", "Chromosomes/Chromosome1/Chip1SnpInformation.txt",
                                 "Chromosomes/Chromosome2/MinorAlleleFrequency.txt"}) {
    ASSERT_EQ(after.count(name), 1U) << name;
    EXPECT_EQ(after.at(name), before.at(name)) << name;
  }
  // Shows that the window really dropped its generations again instead of leaving the old files in
  // place.
  EXPECT_NE(after.at("Chromosomes/Chromosome1/GenomeGeneration3.txt"), before.at("Chromosomes/Chromosome1/GenomeGeneration3.txt"));
  const auto track2 = lines(chromfile("RecombinationTracking.txt"));
  const auto counts2 = lines("SimulatedData/RecombinationCount.txt");
  // Equal line counts mean that the lines of generations 2 and 3 were replaced, not added a second
  // time.
  ASSERT_EQ(track2.size(), track.size());
  ASSERT_EQ(counts2.size(), counts.size());
  // Generation 1 owns the first 40 tracking lines, two per individual, and the first 20 count
  // lines.
  EXPECT_TRUE(std::equal(track.begin(), track.begin() + 2 * kSize, track2.begin()));
  EXPECT_TRUE(std::equal(counts.begin(), counts.begin() + kSize, counts2.begin()));

  // A window after the burn-in drops nothing but still records every chromosome.
  vx::core::Run none;
  vx::chips::ChipStores nonestores;
  writedataset(none);
  none.global.genflexibilityonoff = true;
  // Comes after writedataset, which sets up three generations, so that the four generations and
  // the window 4 to 4 are what the driver sees.
  vxtest::SmallRun(std::vector<std::int64_t>(4, kSize)).burnin(kGens).window(4, 4).fill(none.global);
  {
    // The pedigree files of a run with one selection generation after the burn-in.
    vx::TextOut ped(vx::pedigree::kPedigreeFile, vx::TextOut::Mode::Append), sex(vx::pedigree::kGenderFile, vx::TextOut::Mode::Append),
        sizes(vx::pedigree::kSizeFile, vx::TextOut::Mode::Append);
    // Appends ids 61 to 80 to the three generations that writedataset has just written; all have
    // parents 41 and 42 of generation 3.
    for (std::int64_t i = 3 * kSize + 1; i <= 4 * kSize; ++i) {
      vx::core::pedigreeline row;
      row.init(i, i, 2 * kSize + 1, 2 * kSize + 2, 4, "/data");
      vx::pedigree::write_pedigree_row(ped, row);
      vx::pedigree::write_gender_row(sex, 4, i, 1);
    }
    vx::pedigree::write_size_row(sizes, 4, kSize, kSize, 0);
    ped.close();
    sex.close();
    sizes.close();
  }
  vx::genedrop::drop_haplo_burnin_and_make_arrays(none, nonestores);
  EXPECT_EQ(lines("SimulatedData/GlobalRecombLocationMax.txt").size(), 2U);
  for (const auto& l : lines("SimulatedData/GlobalRecombLocationMax.txt")) {
    std::istringstream in(l);
    std::int64_t c = 0, max = 0;
    in >> c >> max;
    // No gamete is formed in this run, so the maximum keeps its starting value of 1.
    EXPECT_EQ(max, 1) << l;
  }
  // The tracking file must still be that of the second run, neither cut short nor extended.
  EXPECT_EQ(lines(chromfile("RecombinationTracking.txt")), track2);
}

}  // namespace
