// Phase, genotype and allele-frequency files of one generation, and whole placements end to end.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "common/inorder.hpp"
#include "common/stop.hpp"
#include "fixture.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/chips/stores.hpp"
#include "vexmoor/core/coderows.hpp"

namespace chiptest {
namespace {

using GenerationFiles = InScratch;
using vx::chips::SiteSet;

std::string i20(std::int64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%20lld", static_cast<long long>(v));
  return b;
}

std::string f2010(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%20.10f", v);
  return b;
}

// An information file listing `sites`; QTN sets carry two more fields, which the writer skips.
void writeinfo(const std::string& name, const std::vector<std::int64_t>& sites, bool sixfields) {
  std::string text;
  for (std::size_t q = 0; q < sites.size(); ++q) {
    text += i20(static_cast<std::int64_t>(q) + 1) + i20(sites[q]) + f2010(0.25) + f2010(0.5);
    if (sixfields) text += i20(0) + i20(0);
    text += "\n";
  }
  write_text(chromfile(name), text);
}

// A generation of `nind` individuals whose `nblock` blocks of both haplotypes are random.
void randomgenome(vx::Array3<std::int64_t>& genome, std::int64_t nind, std::int64_t nblock, Bits& bits) {
  genome.assign(1, nind, 1, nblock, 1, 2);
  for (std::int64_t i = 1; i <= nind; ++i)
    for (std::int64_t b = 1; b <= nblock; ++b)
      for (std::int64_t h = 1; h <= 2; ++h) genome(i, b, h) = bits.block();
}

TEST_F(GenerationFiles, SitesComeFromTheirBitsOfTheBlocks) {
  vx::Array3<std::int64_t> genome(1, 1, 1, 2, 1, 2, 0);
  const std::int64_t top = std::int64_t{1} << 59;
  // Site 1 is the bit of weight 2^59 of block 1, site 60 the bit of weight 1, site 61 the bit of
  // weight 2^59 of block 2. Site 2 is set on both haplotypes but not listed.
  genome(1, 1, 1) = top | (top >> 1);
  genome(1, 1, 2) = 1 | (top >> 1);
  genome(1, 2, 1) = top;
  genome(1, 2, 2) = top;
  writeinfo("UnRestrictedQtnInformation.txt", {1, 60, 61}, true);
  vx::chips::write_generation_files(genome, SiteSet::Unrestricted, 1, 0, 4, 5, 5, 2, 3);
  EXPECT_EQ(lines(chromfile("UnrestrictedQtnPhaseGeneration4.txt")),
            (std::vector<std::string>{i20(5) + " 1 0 1", i20(5) + " 0 1 1"}));
  EXPECT_EQ(lines(chromfile("UnrestrictedQtnGenotypeGeneration4.txt")), (std::vector<std::string>{i20(5) + " 1 1 2"}));
  EXPECT_EQ(lines(chromfile("UnrestrictedQtnAlleleFreqGeneration4.txt")),
            (std::vector<std::string>{i20(1) + i20(1) + f2010(0.5), i20(2) + i20(60) + f2010(0.5),
                                      i20(3) + i20(61) + f2010(1.0)}));
}

TEST_F(GenerationFiles, GenotypesAndFrequenciesAgreeWithThePhasesAndTheGenome) {
  // Individuals 41..70 in rows 1..30, three blocks; every set with its own random sites.
  const std::int64_t nblock = 3, first = 41, last = 70, nind = last - first + 1;
  vx::core::Settings g;
  vx::core::GenomeLayout layout;
  g.nchip = 2;
  g.recombselonoff = true;
  layout.nsnponthischipchrom.assign(1, 2, 1, 1);
  layout.nqtnonthischrom.assign(1, 1);
  layout.nqtnrecombonthischrom.assign(1, 1);
  vx::Array3<std::int64_t> genome;
  Bits bits(3);
  randomgenome(genome, nind, nblock, bits);

  struct Set {
    std::string info, phase, geno, freq;
    bool six;
    std::vector<std::int64_t> sites;
  };
  std::vector<Set> sets = {
      {"Chip1SnpInformation.txt", "Chip1PhaseGeneration3.txt", "Chip1GenotypeGeneration3.txt", "", false, {}},
      {"Chip2SnpInformation.txt", "Chip2PhaseGeneration3.txt", "Chip2GenotypeGeneration3.txt", "", false, {}},
      {"UnRestrictedQtnInformation.txt", "UnrestrictedQtnPhaseGeneration3.txt",
       "UnrestrictedQtnGenotypeGeneration3.txt", "UnrestrictedQtnAlleleFreqGeneration3.txt", true, {}},
      {"RestrictedQtnInformation.txt", "RestrictedQtnPhaseGeneration3.txt", "RestrictedQtnGenotypeGeneration3.txt",
       "RestrictedQtnAlleleFreqGeneration3.txt", true, {}},
      {"RecombinationQtnInformation.txt", "RecombinationQtnPhaseGeneration3.txt",
       "RecombinationQtnGenotypeGeneration3.txt", "RecombinationQtnAlleleFreqGeneration3.txt", false, {}},
  };
  for (std::size_t k = 0; k < sets.size(); ++k) {
    for (std::int64_t s = 1; s <= 60 * nblock; ++s)
      if (bits.chance(1, 4) || (k == 0 && s == 180)) sets[k].sites.push_back(s);
    writeinfo(sets[k].info, sets[k].sites, sets[k].six);
    // An information file may hold more records than the set uses: only the first n count. Chip 1
    // keeps all of its records, the last of them the chromosome's last site.
    if (k > 0) sets[k].sites.pop_back();
  }
  layout.nsnponthischipchrom(1, 1) = static_cast<std::int64_t>(sets[0].sites.size());
  layout.nsnponthischipchrom(2, 1) = static_cast<std::int64_t>(sets[1].sites.size());
  // Both QTN sets have the same count.
  const auto nqtn = std::min(sets[2].sites.size(), sets[3].sites.size());
  sets[2].sites.resize(nqtn);
  sets[3].sites.resize(nqtn);
  layout.nqtnonthischrom(1) = static_cast<std::int64_t>(nqtn);
  layout.nqtnrecombonthischrom(1) = static_cast<std::int64_t>(sets[4].sites.size());

  vx::chips::fill_chip_and_qtn_files(g, layout, genome, 1, 3, first, last, nblock);

  for (const auto& set : sets) {
    SCOPED_TRACE(set.info);
    const auto n = set.sites.size();
    const auto phase = lines(chromfile(set.phase));
    const auto geno = lines(chromfile(set.geno));
    ASSERT_EQ(phase.size(), static_cast<std::size_t>(2 * nind));
    ASSERT_EQ(geno.size(), static_cast<std::size_t>(nind));
    std::vector<std::int64_t> ones(n, 0);
    for (std::int64_t r = 1; r <= nind; ++r) {
      const auto& l1 = phase[static_cast<std::size_t>(2 * r - 2)];
      const auto& l2 = phase[static_cast<std::size_t>(2 * r - 1)];
      const auto& lg = geno[static_cast<std::size_t>(r - 1)];
      for (const auto* l : {&l1, &l2, &lg}) {
        ASSERT_EQ(l->size(), 20 + 2 * n);
        EXPECT_EQ(l->substr(0, 20), i20(first + r - 1));
      }
      const auto w1 = words(l1), w2 = words(l2), wg = words(lg);
      for (std::size_t q = 0; q < n; ++q) {
        const auto a1 = std::stoi(w1[q + 1]), a2 = std::stoi(w2[q + 1]), gq = std::stoi(wg[q + 1]);
        EXPECT_EQ(a1, allele(genome, r, set.sites[q], 1));
        EXPECT_EQ(a2, allele(genome, r, set.sites[q], 2));
        EXPECT_EQ(gq, a1 + a2);
        ones[q] += gq;
      }
    }
    if (set.freq.empty()) {
      EXPECT_FALSE(fs::exists(chromfile("Chip1AlleleFreqGeneration3.txt")));
      continue;
    }
    const auto freq = lines(chromfile(set.freq));
    ASSERT_EQ(freq.size(), n);
    for (std::size_t q = 0; q < n; ++q)
      EXPECT_EQ(freq[q], i20(static_cast<std::int64_t>(q) + 1) + i20(set.sites[q]) +
                             f2010(static_cast<double>(ones[q]) / static_cast<double>(2 * nind)));
  }

  // Rewriting the generation with fewer individuals leaves nothing of the longer files behind.
  vx::chips::fill_chip_and_qtn_files(g, layout, genome, 1, 3, first, first + 1, nblock);
  EXPECT_EQ(lines(chromfile(sets[2].phase)).size(), 4u);
  EXPECT_EQ(lines(chromfile(sets[2].geno)).size(), 2u);
  EXPECT_EQ(lines(chromfile(sets[0].geno)).size(), 2u);
}

// The selection chip's phase rows kept for the selection cycles are the rows of its phase file,
// formed in many pieces on several threads; the other chip is not kept, and the kept rows carry the
// stamp of the file as written, so that a file written again afterwards is told apart. Every
// chip's rows set aside for the whole-run files are those of its phase file too, and stop standing
// for a file written again.
TEST_F(GenerationFiles, KeptPhaseRowsAreThoseOfThePhaseFile) {
  constexpr std::int64_t nblock = 40, first = 1001, last = 1600, nind = last - first + 1;
  vx::core::Settings g;
  vx::core::GenomeLayout layout;
  g.nchip = 2;
  g.tmpchip = 2;
  layout.nsnponthischipchrom.assign(1, 2, 1, 1);
  layout.nqtnonthischrom.assign(1, 1, 0);
  vx::Array3<std::int64_t> genome;
  Bits bits(5);
  randomgenome(genome, nind, nblock, bits);
  std::vector<std::int64_t> sites;
  for (std::int64_t s = 1; s <= 60 * nblock; ++s)
    if (bits.chance(2, 5)) sites.push_back(s);
  const std::vector<std::int64_t> otherchip = {7, 8, 200};
  writeinfo("Chip1SnpInformation.txt", otherchip, false);
  writeinfo("Chip2SnpInformation.txt", sites, false);
  writeinfo("UnRestrictedQtnInformation.txt", {}, true);
  writeinfo("RestrictedQtnInformation.txt", {}, true);
  const auto n = sites.size();
  layout.nsnponthischipchrom(1, 1) = static_cast<std::int64_t>(otherchip.size());
  layout.nsnponthischipchrom(2, 1) = static_cast<std::int64_t>(n);

  vx::chips::RecentPhase recent;
  vx::chips::ChipSpool spool;
  vx::chips::fill_chip_and_qtn_files(g, layout, genome, 1, 3, first, last, nblock, 4, &recent, &spool);
  static_assert(nind > 4 * 64, "a piece holds at most 64 individuals: the rows must span many pieces");
  // Every row of `rows` against the phase file of chip h, and both against the genome's alleles.
  const auto same_as_file = [&](const vx::chips::PhaseBits& rows, std::int64_t h) {
    const std::vector<std::int64_t>& listed = h == 1 ? otherchip : sites;
    const std::size_t m = listed.size();
    EXPECT_EQ(rows.startindiv, first);
    EXPECT_EQ(rows.endindiv, last);
    EXPECT_EQ(rows.nsites, m);
    const auto phase = lines(chromfile("Chip" + std::to_string(h) + "PhaseGeneration3.txt"));
    ASSERT_EQ(phase.size(), static_cast<std::size_t>(2 * nind));
    std::string fields(2 * m, ' '), want;
    for (std::int64_t r = 0; r < nind; ++r)
      for (int hap = 0; hap < 2; ++hap) {
        vx::core::put_allele_fields(rows.row(r, hap), m, fields.data());
        want.clear();
        for (const std::int64_t site : listed) want += std::string(" ") + static_cast<char>('0' + allele(genome, r + 1, site, hap + 1));
        ASSERT_EQ(fields, want) << "chip " << h << " row " << r << " haplotype " << hap;
        ASSERT_EQ(fields, phase[static_cast<std::size_t>(2 * r + hap)].substr(20))
            << "chip " << h << " row " << r << " haplotype " << hap;
      }
  };
  const vx::chips::PhaseBits* kept = recent.find(1, 3);
  ASSERT_NE(kept, nullptr);
  same_as_file(*kept, 2);
  EXPECT_EQ(kept->file, vx::fsx::FileStamp::of(chromfile("Chip2PhaseGeneration3.txt")));
  const auto phasefile = [&](std::int64_t h) { return chromfile("Chip" + std::to_string(h) + "PhaseGeneration3.txt"); };
  for (std::int64_t h : {1, 2}) {
    auto set = spool.find(h, 1, 3, phasefile(h));
    ASSERT_TRUE(set) << h;
    EXPECT_EQ(set->file, vx::fsx::FileStamp::of(phasefile(h)));
    // Read in three parts, the last one short.
    set->words.resize(2 * static_cast<std::size_t>(nind) * set->stride);
    for (std::int64_t r = 0; r < nind; r += 250)
      ASSERT_TRUE(spool.read(h, 1, 3, r, std::min<std::int64_t>(250, nind - r), set->row(r, 0))) << h << " " << r;
    same_as_file(*set, h);
    EXPECT_FALSE(spool.read(h, 1, 3, nind - 1, 2, set->row(0, 0))) << "rows past the last";
  }

  // Written again, the file is another one, and the rows kept of it before no longer match it.
  const vx::fsx::FileStamp before = kept->file;
  vx::chips::write_generation_files(genome, SiteSet::Chip, 1, 2, 3, first, last, nblock, static_cast<std::int64_t>(n));
  EXPECT_NE(vx::fsx::FileStamp::of(chromfile("Chip2PhaseGeneration3.txt")), before);
  EXPECT_FALSE(spool.find(2, 1, 3, phasefile(2)));
  EXPECT_TRUE(spool.find(1, 1, 3, phasefile(1)));
  EXPECT_FALSE(spool.find(1, 1, 2, phasefile(1))) << "a generation never set aside";
}

TEST_F(GenerationFiles, EveryLayoutOfListedSitesGivesTheAllelesOfTheGenome) {
  // Rows are formed several sites at a time, so the cases vary how the listed sites fill the
  // blocks: scattered, dense, whole blocks behind partly listed ones (the most sites at once),
  // one site per block, runs across block boundaries, blocks without listed sites among listed
  // ones, and the chromosome's last site. Every field is checked against the allele read straight
  // from the genome; the frequencies against the counts of those alleles. 70 blocks: a row's listed
  // blocks are taken some dozens at a time, and its fields continue across. 700 individuals: rows
  // are formed in pieces of up to 64 individuals, more pieces than two or three threads hold at
  // once, and every layout is written on one thread and on several.
  const std::int64_t nblock = 70, nsites = 60 * nblock, nind = 700;
  vx::Array3<std::int64_t> genome(1, nind, 1, nblock, 1, 2, 0);
  Bits bits(17);
  for (std::int64_t i = 1; i <= nind; ++i)
    for (std::int64_t b = 1; b <= nblock; ++b)
      for (std::int64_t h = 1; h <= 2; ++h) genome(i, b, h) = bits.block();
  struct Case {
    const char* name;
    std::function<bool(std::int64_t)> listed;
  };
  const Case cases[] = {
      {"one in seven", [](std::int64_t s) { return s % 7 == 3; }},
      {"all but one in eleven", [](std::int64_t s) { return s % 11 != 0; }},
      {"whole blocks behind partly listed ones",
       [](std::int64_t s) { return (s > 60 && s <= 180) || (s > 300) || s % 60 == 59 || s % 60 == 7; }},
      {"one site per block", [](std::int64_t s) { return s % 60 == 31; }},
      {"blocks without listed sites among listed ones",
       [](std::int64_t s) { return (s > 60 && s <= 120 && s % 3 == 0) || (s > 250 && s <= 310); }},
      {"every third block, partly", [](std::int64_t s) { return ((s - 1) / 60) % 3 == 0 && s % 4 != 0; }},
      {"runs across block boundaries", [](std::int64_t s) { return (s + 5) % 60 < 12; }},
      {"every site", [](std::int64_t) { return true; }},
      {"the last site only", [nsites](std::int64_t s) { return s == nsites; }},
  };
  // Each way of forming the rows (by the byte tables, as on processors without a quick bit
  // extraction, or the best this processor has).
  for (const auto& [way, threads] : {std::pair{vx::core::BitWay::Best, 1}, std::pair{vx::core::BitWay::Best, 2},
                                     std::pair{vx::core::BitWay::Best, 3}, std::pair{vx::core::BitWay::Best, 8},
                                     std::pair{vx::core::BitWay::Table, 1}, std::pair{vx::core::BitWay::Table, 3}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads" +
                   (way == vx::core::BitWay::Table ? ", byte tables" : ""));
      const vx::ForcedCpus cpus(threads);
      std::vector<std::int64_t> sites;
      for (std::int64_t s = 1; s <= nsites; ++s)
        if (c.listed(s)) sites.push_back(s);
      const auto n = sites.size();
      writeinfo("UnRestrictedQtnInformation.txt", sites, true);
      vx::chips::write_generation_files(genome, SiteSet::Unrestricted, 1, 0, 2, 1001, 1000 + nind, nblock,
                                      static_cast<std::int64_t>(n), threads, nullptr, way);
      const auto phase = lines(chromfile("UnrestrictedQtnPhaseGeneration2.txt"));
      const auto geno = lines(chromfile("UnrestrictedQtnGenotypeGeneration2.txt"));
      ASSERT_EQ(phase.size(), static_cast<std::size_t>(2 * nind));
      ASSERT_EQ(geno.size(), static_cast<std::size_t>(nind));
      std::vector<std::int64_t> ones(n, 0);
      for (std::int64_t r = 1; r <= nind; ++r) {
        std::string want1 = i20(1000 + r), want2 = want1, wantg = want1;
        for (std::size_t q = 0; q < n; ++q) {
          const int a1 = allele(genome, r, sites[q], 1), a2 = allele(genome, r, sites[q], 2);
          want1 += ' ', want1 += static_cast<char>('0' + a1);
          want2 += ' ', want2 += static_cast<char>('0' + a2);
          wantg += ' ', wantg += static_cast<char>('0' + a1 + a2);
          ones[q] += a1 + a2;
        }
        ASSERT_EQ(phase[static_cast<std::size_t>(2 * r - 2)], want1) << "row " << r;
        ASSERT_EQ(phase[static_cast<std::size_t>(2 * r - 1)], want2) << "row " << r;
        ASSERT_EQ(geno[static_cast<std::size_t>(r - 1)], wantg) << "row " << r;
      }
      const auto freq = lines(chromfile("UnrestrictedQtnAlleleFreqGeneration2.txt"));
      ASSERT_EQ(freq.size(), n);
      for (std::size_t q = 0; q < n; ++q)
        EXPECT_EQ(freq[q], i20(static_cast<std::int64_t>(q) + 1) + i20(sites[q]) +
                               f2010(static_cast<double>(ones[q]) / static_cast<double>(2 * nind)));
    }
  }
}

// A write that fails part way (here past the file-size limit, mid-way through the phase file) ends
// the call with the error naming the file, on one thread and on several: the pieces after it are
// not written, no thread is left waiting for its turn, the files of the generation written before
// stay whole under their names, no temporary is left, and the next call writes whole files again.
TEST_F(GenerationFiles, AWriteThatFailsPartWayEndsTheCallAndLeavesTheFilesBefore) {
  const std::int64_t nblock = 6, nind = 700;
  vx::Array3<std::int64_t> genome(1, nind, 1, nblock, 1, 2, 0);
  Bits bits(5);
  for (std::int64_t i = 1; i <= nind; ++i)
    for (std::int64_t b = 1; b <= nblock; ++b)
      for (std::int64_t h = 1; h <= 2; ++h) genome(i, b, h) = bits.block();
  std::vector<std::int64_t> sites;
  for (std::int64_t s = 1; s <= 60 * nblock; ++s) sites.push_back(s);
  writeinfo("UnRestrictedQtnInformation.txt", sites, true);
  const auto write = [&](int threads) {
    vx::chips::write_generation_files(genome, SiteSet::Unrestricted, 1, 0, 2, 1, nind, nblock,
                                    static_cast<std::int64_t>(sites.size()), threads);
  };
  const std::string phasename = "UnrestrictedQtnPhaseGeneration2.txt";
  write(1);
  const std::string phase = bytes(chromfile(phasename));
  const std::string geno = bytes(chromfile("UnrestrictedQtnGenotypeGeneration2.txt"));
  ASSERT_EQ(phase.size(), static_cast<std::size_t>(2 * nind * (20 + 2 * 360 + 1)));
  const auto folder = std::filesystem::path(chromfile(phasename)).parent_path();
  const auto names = [&] {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(folder)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto before = names();

  const auto oldsignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const vx::ForcedCpus cpus(threads);
    // A third of the phase file: some pieces are written, the rest are not.
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(phase.size() / 3);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    std::string error;
    try {
      write(threads);
    } catch (const vx::Stop& s) {
      error = s.text();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_NE(error.find(phasename), std::string::npos) << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(bytes(chromfile(phasename)), phase);
    EXPECT_EQ(names(), before);
    write(threads);
    EXPECT_EQ(bytes(chromfile(phasename)), phase);
    EXPECT_EQ(bytes(chromfile("UnrestrictedQtnGenotypeGeneration2.txt")), geno);
  }
  std::signal(SIGXFSZ, oldsignal);
}

TEST_F(GenerationFiles, EmptySetWritesIdsOnly) {
  vx::Array3<std::int64_t> genome(1, 2, 1, 1, 1, 2, 0);
  write_text(chromfile("RecombinationQtnInformation.txt"), "");
  vx::chips::write_generation_files(genome, SiteSet::Recombination, 1, 0, 2, 8, 9, 1, 0);
  EXPECT_EQ(lines(chromfile("RecombinationQtnGenotypeGeneration2.txt")), (std::vector<std::string>{i20(8), i20(9)}));
  EXPECT_TRUE(lines(chromfile("RecombinationQtnAlleleFreqGeneration2.txt")).empty());
}

TEST_F(GenerationFiles, BadInformationFilesStopNamingTheFile) {
  vx::Array3<std::int64_t> genome(1, 1, 1, 1, 1, 2, 0);
  struct Case {
    const char* text;
    int line;
    const char* fragment;
  };
  const Case cases[] = {
      {"1 5\n2 3\n3 9\n", 2, "ascending"},
      {"1 5\n2 5\n3 9\n", 2, "ascending"},
      {"1 0\n2 3\n3 9\n", 1, "outside"},
      {"1 5\n2 7\n3 61\n", 3, "outside"},
      {"1 5\n2 7\n", 0, "ends after 2 of its 3 sites"},
      {"1 5\n2 seven\n3 9\n", 2, "not an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(chromfile("Chip1SnpInformation.txt"), c.text);
    const auto stop = stopof([&] { vx::chips::write_generation_files(genome, SiteSet::Chip, 1, 1, 1, 1, 1, 1, 3); });
    EXPECT_EQ(stop.kind(), vx::StopKind::Error);
    EXPECT_NE(stop.text().find("Chip1SnpInformation.txt"), std::string::npos) << stop.text();
    if (c.line > 0) {
      EXPECT_NE(stop.text().find(", line " + std::to_string(c.line) + ":"), std::string::npos) << stop.text();
    }
    EXPECT_NE(stop.text().find(c.fragment), std::string::npos) << stop.text();
  }
  fs::remove(chromfile("Chip1SnpInformation.txt"));
  EXPECT_EQ(stopof([&] { vx::chips::write_generation_files(genome, SiteSet::Chip, 1, 1, 1, 1, 1, 1, 3); }).kind(),
            vx::StopKind::Error);
}

// The whole placement of one chromosome and its generation-1 files, run in `dir`.
void placeandwrite(const fs::path& dir, bool clusters) {
  fs::create_directories(vx::core::files::chromosome_folder(1, dir));
  fs::create_directories(dir / vx::core::files::qtnspecifications);
  const auto old = fs::current_path();
  fs::current_path(dir);
  write_text(vx::chips::cluster_file_path(1), "0.1 0.3 0.5\n0.6 0.9 0.5\n");
  Chromosome c;
  c.nblock = 4;
  c.mutations = {33, 100};
  auto run = makerun(c);
  run.settings.qtnclustersonoff = clusters;
  run.settings.recombselonoff = true;
  run.settings.chipsarenested.set("no");
  run.settings.chipincludesqtn = vx::core::ChipIncludesQtn::Random;
  const auto maf = frequencies(run, c);
  vx::chips::create_snp_chips_and_qtn_arrays(run.settings, run.layout, run.rng, sitesof(c), maf);
  vx::chips::fill_chip_and_qtn_files(run.settings, run.layout, run.genome, 1, 1, 1, c.nindiv, c.nblock);
  fs::current_path(old);
}

TEST_F(GenerationFiles, SameSeedGivesTheSameBytes) {
  for (bool clusters : {false, true}) {
    SCOPED_TRACE(clusters);
    placeandwrite("a", clusters);
    placeandwrite("b", clusters);
    std::size_t nfiles = 0;
    for (const auto& e : fs::directory_iterator("a/Chromosomes/Chromosome1")) {
      const auto other = fs::path("b/Chromosomes/Chromosome1") / e.path().filename();
      EXPECT_EQ(bytes(e.path()), bytes(other)) << e.path().filename();
      ++nfiles;
    }
    // Frequencies, 1 chip (info, summary, phase, genotype), 3 QTN sets (info, summary, phase,
    // genotype, frequencies).
    EXPECT_EQ(nfiles, 1u + 4u + 3u * 5u);
    // The QTN frequencies written for generation 1 agree with the founders' minor-allele
    // frequencies of the same sites.
    std::map<std::int64_t, double> maf;
    const auto mafrows = lines("a/Chromosomes/Chromosome1/MinorAlleleFrequency.txt");
    for (std::size_t k = 1; k < mafrows.size(); ++k) maf[std::stoll(words(mafrows[k])[0])] = std::stod(words(mafrows[k])[1]);
    for (const auto& l : lines("a/Chromosomes/Chromosome1/UnrestrictedQtnAlleleFreqGeneration1.txt")) {
      const auto w = words(l);
      const double p = std::stod(w[2]);
      EXPECT_NEAR(std::min(p, 1.0 - p), maf[std::stoll(w[1])], 2e-10);
    }
    fs::remove_all("a");
    fs::remove_all("b");
  }
}

}  // namespace
}  // namespace chiptest
