// The founder simulation runs and the founder store: the stand-ins run per chromosome, the
// extraction packs their founders, and the readers give back the converter's own alleles and
// positions. Extraction details are checked on small hand-made converter files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "common/binrec.hpp"
#include "common/fsutil.hpp"
#include "common/inorder.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/scratch.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/population.hpp"
#include "vexmoor/core/rng.hpp"
#include "vexmoor/core/settings.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/founders/extract.hpp"
#include "vexmoor/founders/runmacs.hpp"
#include "vexmoor/founders/stage.hpp"
#include "vexmoor/founders/store.hpp"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Independent readers of the files, written for the tests.

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> out;
  std::string w;
  for (char c : std::string(line) + ' ') {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  return out;
}

std::vector<std::vector<std::string>> rows_of(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto w = words_of(line);
    if (!w.empty()) rows.push_back(w);
  }
  return rows;
}

// What the converter left for one chromosome.
struct Converter {
  std::int64_t nsites = 0;
  std::vector<double> positions;
  std::vector<std::vector<int>> alleles;  // [haplotype][site]
};

Converter read_converter(const fs::path& dir) {
  Converter c;
  c.nsites = std::stoll(rows_of(dir / "FinishedMacs.txt").at(0).at(0));
  for (const auto& r : rows_of(dir / "PhysicalMapInput.txt"))
    for (const auto& w : r) c.positions.push_back(std::stod(w));
  for (const auto& r : rows_of(dir / "MacsHaplotypes.txt")) {
    std::vector<int> h;
    for (const auto& w : r) h.push_back(std::stoi(w));
    c.alleles.push_back(h);
  }
  return c;
}

// Writes converter files of `nsites` sites and `nhaps` random haplotypes, as the converter would.
Converter write_converter(const fs::path& dir, std::int64_t nsites, std::int64_t nhaps, unsigned seed) {
  std::mt19937 gen(seed);
  Converter c;
  c.nsites = nsites;
  std::uniform_real_distribution<double> pos(0.0, 1.0);
  for (std::int64_t i = 0; i < nsites; ++i) c.positions.push_back(pos(gen));
  std::sort(c.positions.begin(), c.positions.end());
  std::string map, haps;
  for (double p : c.positions) map += std::to_string(p) + "\n";
  for (std::int64_t h = 0; h < nhaps; ++h) {
    std::vector<int> a;
    for (std::int64_t i = 0; i < nsites; ++i) {
      a.push_back(static_cast<int>(gen() & 1U));
      haps += (i ? " " : "") + std::to_string(a.back());
    }
    haps += "\n";
    c.alleles.push_back(a);
  }
  vx::fsx::write_file_atomic(dir / "SegSites.txt", std::to_string(nsites) + "\n");
  vx::fsx::write_file_atomic(dir / "FinishedMacs.txt", std::to_string(nsites) + "\n");
  vx::fsx::write_file_atomic(dir / "PhysicalMapInput.txt", map);
  vx::fsx::write_file_atomic(dir / "MacsHaplotypes.txt", haps);
  return c;
}

// What the founder stage reads and fills: the settings, the run's number of individuals, the
// counts of the genome's layout and the random stream.
struct RunState {
  vx::core::Settings settings;
  std::int64_t nindivp = 0;
  vx::core::GenomeLayout layout;
  vx::core::Ran1 rng;
};

// The simulator runs and the extraction of every chromosome.
void run_simulators(const RunState& r) { vx::founders::run_macs(r.settings, r.rng); }
void extract(RunState& r) { vx::founders::extract_segsites(r.settings, r.nindivp, r.layout, r.rng); }

// A small run: `nchrom` chromosomes of 40 founder haplotypes under a constant population size,
// 50 individuals, one chip of 60 SNP and 10 QTN per chromosome.
RunState small_run(std::int64_t nchrom) {
  RunState r;
  auto& g = r.settings;
  g.nchrom = nchrom;
  g.nhaps = 40;
  r.nindivp = 50;
  g.pophistorymacs.set("InternalTest");
  g.effecpopsize = 100;
  g.chrlengthbasesmacs = 1000000;
  g.mutationratemacs = 2.5e-7;
  g.morgansmacs = 1.0;
  g.morgans = 1.0;
  g.nchip = 1;
  g.usesnpchiponoff = true;
  g.nsnpperchipperchrom.assign(1, 1, 60);
  g.tmpchip = 1;
  g.qtnonselectionchip = vx::core::QtnOnSelectionChip::NotAppended;
  g.nqtn = 10 * nchrom;
  r.rng.idum = -4321;
  return r;
}

// Runs `body` and returns the text of the stop it ends with ("" when it ends normally).
template <class F>
std::string stop_text(F&& body) {
  testing::internal::CaptureStdout();
  std::string text;
  try {
    body();
  } catch (const vx::Stop& s) {
    text = s.text();
  }
  return testing::internal::GetCapturedStdout() + text;
}

class FounderStore : public vxtest::Scratch {
 protected:
  FounderStore() : Scratch("founders") {}

  // A fresh run's folders under `base` (the working directory when empty).
  static void make_folders(std::int64_t nchrom, const fs::path& base = {}) {
    for (std::int64_t c = 1; c <= nchrom; ++c) fs::create_directories(vx::core::files::chromosome_folder(c, base));
    fs::create_directories(base / vx::core::files::simulateddata);
  }

  static void quiet(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    try {
      body();
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    testing::internal::GetCapturedStdout();
  }

  static void write_script(const fs::path& file, const std::string& body) {
    vx::fsx::write_file_atomic(file, "#!/bin/sh\n" + body + "\n");
    vx::fsx::make_executable(file);
  }
};

// Checks one chromosome's founder store against the converter's files: the readers give back the
// converter's positions and alleles at the included sites, and the packed words are the alleles.
// `nkept` is the number of slots that may be included (all of them without compression).
void check_store(std::int64_t c, std::int64_t nmut_slots, std::int64_t nkept = -1) {
  const fs::path dir = vx::core::files::chromosome_folder(c);
  const Converter conv = read_converter(dir);
  vx::core::Chromosome s;
  s.chrom = c;
  s.nsegregincl = std::stoll(rows_of(dir / "SegSitesIncluded.txt").at(0).at(0));
  vx::founders::read_segsites_data_per_chrom(s);
  const std::int64_t nincl = s.nsegregincl;
  const std::int64_t nslots = conv.nsites + nmut_slots;
  EXPECT_EQ(nincl, 60 * ((nkept < 0 ? nslots : nkept) / 60)) << "chromosome " << c;
  EXPECT_EQ(s.nhaplos, static_cast<std::int64_t>(conv.alleles.size()));

  // The converter site of every slot, from the slot list of the uncompressed map (slot, position,
  // mutation flag): the converter's sites fill the slots that are no mutation, in order.
  std::vector<std::int64_t> site_of_slot(static_cast<std::size_t>(nslots + 1), -1);
  std::int64_t k = 0, nmut_seen = 0;
  for (const auto& row : rows_of(dir / "PhysicalMapInputUncompressed.txt")) {
    const auto slot = std::stoll(row.at(0));
    if (std::stoll(row.at(2)) == 0)
      site_of_slot[static_cast<std::size_t>(slot)] = k++;
    else
      ++nmut_seen;
  }
  ASSERT_EQ(k, conv.nsites);
  ASSERT_EQ(nmut_seen, nmut_slots);

  std::int64_t previous = 0;
  for (std::int64_t i = 1; i <= nincl; ++i) {
    EXPECT_GT(s.inclsnpid(i), previous) << "included sites must increase";
    previous = s.inclsnpid(i);
    const auto site = site_of_slot[static_cast<std::size_t>(s.inclsnpid(i))];
    EXPECT_EQ(s.inclmutindicator(i), site < 0 ? 1 : 0);
    if (site >= 0) {
      EXPECT_NEAR(s.inclphysicalmap(i), conv.positions[static_cast<std::size_t>(site)], 1e-10);
    }
    if (i > 1) {
      EXPECT_GE(s.inclphysicalmap(i), s.inclphysicalmap(i - 1));
    }
  }

  vx::core::FounderHaplotypes haps;
  vx::founders::read_founder_haplotypes(c, s.nhaplos, nincl / 60, haps);
  const auto text = rows_of(dir / "MacsHaplotypesIncluded.txt");
  std::vector<std::int64_t> block(60);
  for (std::int64_t h = 1; h <= s.nhaplos; ++h) {
    for (std::int64_t b = 1; b <= nincl / 60; ++b) {
      vx::core::block_permutation(haps(h, b), 60, block);
      EXPECT_EQ(static_cast<std::uint64_t>(haps(h, b)) >> 60, 0U);
      for (std::int64_t j = 1; j <= 60; ++j) {
        const std::int64_t i = (b - 1) * 60 + j;
        const auto site = site_of_slot[static_cast<std::size_t>(s.inclsnpid(i))];
        const int want = site < 0 ? 0 : conv.alleles[static_cast<std::size_t>(h - 1)][static_cast<std::size_t>(site)];
        ASSERT_EQ(block[static_cast<std::size_t>(j - 1)], want) << "chromosome " << c << " haplotype " << h
                                                                << " included site " << i;
        ASSERT_EQ(text[static_cast<std::size_t>(h - 1)][static_cast<std::size_t>(i - 1)], std::to_string(want));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------

TEST_F(FounderStore, StandInsFillTheStoreOfEveryChromosome) {
  RunState run = small_run(2);
  make_folders(2);
  const std::int64_t idum = run.rng.idum;
  quiet([&] {
    run_simulators(run);
    extract(run);
  });

  const auto counts = rows_of("SimulatedData/NbOfSegSitesPerChrom.txt");
  ASSERT_EQ(counts.size(), 3U);
  EXPECT_EQ(counts[0], (std::vector<std::string>{"ChromId", "NbOfSegSites", "NbOfInclSegSites"}));
  std::set<std::string> seeds;
  for (std::int64_t c = 1; c <= 2; ++c) {
    const fs::path dir = vx::core::files::chromosome_folder(c);
    const Converter conv = read_converter(dir);
    ASSERT_GT(conv.nsites, 120) << "too few sites for a useful check";
    EXPECT_EQ(counts[static_cast<std::size_t>(c)],
              (std::vector<std::string>{std::to_string(c), std::to_string(conv.nsites),
                                        std::to_string(60 * (conv.nsites / 60))}));
    check_store(c, 0);

    // The options used, with the seed derived for this chromosome.
    const auto used = rows_of(dir / "MaCSParametersUsed.txt").at(0);
    ASSERT_GE(used.size(), 3U);
    EXPECT_EQ(used.front(), "40");
    EXPECT_EQ(used[1], "1000000");
    EXPECT_EQ(used[used.size() - 2], "-s");
    EXPECT_EQ(used.back(), std::to_string(vx::founders::macs_seed(idum, c)));
    seeds.insert(used.back());
  }
  EXPECT_EQ(seeds.size(), 2U) << "each chromosome gets its own seed";

  vx::core::GenomeLayout g;
  vx::founders::read_segsites_data_from_all_chrom(run.settings, run.nindivp, g);
  EXPECT_EQ(g.ntotqtn, 20);
  EXPECT_EQ(g.nsnp, 120);
  EXPECT_EQ(g.nsnpforsel, 120);
  for (std::int64_t c = 1; c <= 2; ++c) {
    // Every individual of the run has a carrier row, since any of them may carry a mutation.
    EXPECT_EQ(rows_of(vx::core::files::chromosome_folder(c) / "MutIndivIndicator.txt").size(), 50U);
    EXPECT_EQ(g.nqtnonthischrom(c), 10);
    EXPECT_EQ(g.nmutinclglobal(c), 0);
    EXPECT_EQ(g.nsegreginclglobal(c), std::stoll(counts[static_cast<std::size_t>(c)][2]));
  }
}

TEST_F(FounderStore, SameSeedGivesIdenticalFiles) {
  // Two runs from the same seed in two folders, and one from another seed.
  const auto simulate = [&](const fs::path& base, std::int64_t idum) {
    make_folders(2, base);
    fs::current_path(base);
    RunState run = small_run(2);
    run.settings.ndenovomutperchr = 4;
    run.rng.idum = idum;
    quiet([&] {
      run_simulators(run);
      extract(run);
    });
    fs::current_path(dir_);
  };
  simulate(dir_ / "a", -77);
  simulate(dir_ / "b", -77);
  simulate(dir_ / "c", -78);
  std::size_t compared = 0;
  bool differs = false;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "a")) {
    if (!e.is_regular_file()) continue;
    const auto rel = fs::relative(e.path(), dir_ / "a");
    EXPECT_EQ(vxtest::bytes(e.path()), vxtest::bytes(dir_ / "b" / rel)) << rel;
    if (rel.filename() == "MacsHaplotypesInBlocks.txt")
      differs = differs || vxtest::bytes(e.path()) != vxtest::bytes(dir_ / "c" / rel);
    ++compared;
  }
  EXPECT_GT(compared, 20U);
  EXPECT_TRUE(differs) << "another seed must give other founders";
}

TEST_F(FounderStore, HistoryFileReachesTheSimulatorWordByWord) {
  make_folders(1);
  // A simulator that records its arguments one per line and fails, so that the run stops there.
  write_script("macs", "for a in \"$@\"; do echo \"$a\"; done > args.txt\nexit 1");
  vx::fsx::write_file_atomic("history.txt", "-eN 0.5   2.0\t-eN 1.0 4\n \n");
  // With hot spots on, the regions of the chromosome become its hot-spot file.
  fs::create_directories(vx::core::files::recombinationspecifications);
  vx::fsx::write_file_atomic(vx::core::files::recomb_regions_file(1), "0.0 0.5 0.9\n0.5 1.0 0.1\n");
  RunState run = small_run(1);
  run.settings.pophistorymacs.set("history.txt");
  run.settings.recombhotspotsonoff = true;
  const std::string out = stop_text([&] { run_simulators(run); });
  EXPECT_NE(out.find("failure : Vexmoor : RunMacsRewrite A"), std::string::npos) << out;
  const auto args = rows_of("Chromosomes/Chromosome1/args.txt");
  std::vector<std::string> got;
  for (const auto& a : args) got.push_back(a.at(0));
  const std::vector<std::string> history{"-eN", "0.5", "2.0", "-eN", "1.0", "4", "-R", "Hotspots.txt", "-s"};
  ASSERT_EQ(got.size(), 16U);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 6, got.begin() + 15), history);
  EXPECT_EQ(rows_of("Chromosomes/Chromosome1/Hotspots.txt").size(), 2U);
  run.settings.recombhotspotsonoff = false;

  // Anything that is neither an option nor a number never reaches the simulator.
  fs::remove("Chromosomes/Chromosome1/args.txt");
  vx::fsx::write_file_atomic("history.txt", "-eN 0.5 2.0 ; touch pwned\n");
  const std::string bad = stop_text([&] { run_simulators(run); });
  EXPECT_NE(bad.find("history.txt"), std::string::npos) << bad;
  EXPECT_FALSE(fs::exists("Chromosomes/Chromosome1/args.txt"));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("Chromosomes/Chromosome1/pwned"));
}

TEST_F(FounderStore, FailedProgramsStopNamingProgramAndFolder) {
  struct Case {
    const char* program;  // the stand-in replaced in the working directory
    const char* script;
    const char* line;     // failure line printed
    const char* detail;   // part of the message
  };
  const Case cases[] = {
      {"macs", "exit 3", "failure : Vexmoor : RunMacsRewrite A", "exit status 3\n"},
      // The simulator's own last error line tells what the folder's log alone would.
      {"macs",
       "echo 'ERROR: an earlier complaint' >&2; echo 'ERROR: macs: scrm is not installed (Debian package scrm)' >&2; "
       "echo 'a last word' >&2; exit 1",
       "failure : Vexmoor : RunMacsRewrite A",
       "exit status 1: macs: scrm is not installed (Debian package scrm)\n"},
      {"Pellick", "exit 4", "failure : Vexmoor : RunMacsRewrite B", "exit status 4"},
      // A converter that ends well but writes nothing: the files of an earlier run must not count.
      {"Pellick", "exit 0", "failure : Vexmoor : RunMacsRewrite B",
       "SegSites.txt (it exited with status 0 and said nothing)"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.program) + ": " + tc.script);
    fs::remove_all(vx::core::files::chromosomes);
    fs::remove("macs");
    fs::remove("Pellick");
    make_folders(2);
    write_converter(vx::core::files::chromosome_folder(1), 100, 40, 1);
    write_script(tc.program, tc.script);
    RunState run = small_run(2);
    const std::string out = stop_text([&] { run_simulators(run); });
    EXPECT_NE(out.find(tc.line), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("program ") + tc.program), std::string::npos) << out;
    EXPECT_NE(out.find("Chromosomes/Chromosome1"), std::string::npos) << out;
    EXPECT_NE(out.find(tc.detail), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("Chromosomes/Chromosome1/SegSites.txt"));
    EXPECT_FALSE(fs::exists("Chromosomes/Chromosome2/output.txt")) << "the run must stop at chromosome 1";
  }
}

// The founder stage on several CPUs extracts each chromosome beside the later simulators; what it
// shows and leaves must be what one after the other shows and leaves (the one-CPU path), failures
// included. A converter stand-in wrapped by a script spoils chromosome 1's rows or fails on
// chromosome 3; on several CPUs the later chromosomes' converters wait until chromosome 1's
// extraction has begun (it has drawn by then), so the overlap, and the seeds taken before it, are
// certain to be exercised.
TEST_F(FounderStore, ExtractionBesideTheSimulatorsShowsAndLeavesWhatOneAfterTheOtherDoes) {
  struct Case {
    const char* name;
    bool bad_rows;     // chromosome 1's haplotype file gets an unreadable last row
    bool fail_three;   // the converter of chromosome 3 fails
    bool big_chip;     // a chip larger than any chromosome: stop 110007 at chromosome 1
    const char* expect;
    int status;        // exit status of the stop (0: none)
  };
  const Case cases[] = {
      {"all well", false, false, false, "Total number of QTN with normal effect", 0},
      {"converter of chromosome 3 fails", false, true, false, "failure : Vexmoor : RunMacsRewrite B", 1},
      {"unreadable row of chromosome 1", true, false, false, "MacsHaplotypes.txt, line 41", 1},
      {"unreadable row of chromosome 1, converter of chromosome 3 fails", true, true, false,
       "failure : Vexmoor : RunMacsRewrite B", 1},
      {"too few sites for the chip", false, false, true, "There are not enough SNP segregating for chip", 110007 % 256},
      {"too few sites for the chip, converter of chromosome 3 fails", false, true, true,
       "failure : Vexmoor : RunMacsRewrite B", 1},
  };
  constexpr std::int64_t nchrom = 4;
  const std::string converter = (fs::path(VX_BIN_DIR) / "Pellick").string();
  const std::string wrapper =
      "case \"$PWD\" in */Chromosome1) ;; *)\n"
      "  if [ -f ../../overlap ]; then\n"
      "    i=0; while [ ! -f ../../SimulatedData/NbOfSegSitesPerChrom.txt ] && [ $i -lt 400 ]; do sleep 0.025; "
      "i=$((i+1)); done\n"
      "    [ -f ../../SimulatedData/NbOfSegSitesPerChrom.txt ] && touch ../../overlapped\n"
      "  fi ;;\nesac\n"
      "'" + converter + "' \"$@\" || exit $?\n"
      "case \"$PWD\" in\n"
      "  */Chromosome1) if [ -f ../../bad-rows ]; then echo '0 2' >> MacsHaplotypes.txt; fi ;;\n"
      "  */Chromosome3) if [ -f ../../fail-three ]; then exit 5; fi ;;\n"
      "esac\n";

  struct Outcome {
    std::string screen;
    int status = 0;
    std::map<std::string, std::string> files;  // Chromosomes/ and SimulatedData/
  };
  const auto founders = [&](const Case& tc, int cpus) {
    const fs::path base = dir_ / std::to_string(&tc - cases) / std::to_string(cpus);
    make_folders(nchrom, base);
    fs::current_path(base);
    write_script("Pellick", wrapper);
    const std::pair<bool, const char*> markers[] = {
        {tc.bad_rows, "bad-rows"}, {tc.fail_three, "fail-three"}, {cpus > 1, "overlap"}};
    for (const auto& [on, marker] : markers)
      if (on) vx::fsx::write_file_atomic(marker, "");
    RunState run = small_run(nchrom);
    run.settings.ndenovomutperchr = 4;
    run.settings.genomecompressiononoff = true;
    run.settings.genomecompression = 80.0;
    if (tc.big_chip) run.settings.nsnpperchipperchrom(1) = 100000;
    Outcome o;
    const vx::ForcedCpus forced(cpus);
    testing::internal::CaptureStdout();
    std::string stop;
    try {
      vx::core::Run whole;
      static_cast<vx::core::Settings&>(whole.global) = run.settings;
      whole.global.nindivp = run.nindivp;
      whole.rng = run.rng;
      vx::founders::make_founders(whole);
    } catch (const vx::Stop& s) {
      stop = s.text();
      o.status = s.exit_status();
    }
    o.screen = testing::internal::GetCapturedStdout() + stop;
    for (const char* top : {"Chromosomes", "SimulatedData"})
      for (const auto& e : fs::recursive_directory_iterator(top))
        if (e.is_regular_file()) o.files[e.path().generic_string()] = vxtest::bytes(e.path());
    if (cpus > 1) {
      EXPECT_TRUE(fs::exists("overlapped")) << "the later converters never saw an extraction begin";
    }
    fs::current_path(dir_);
    return o;
  };

  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const Outcome one = founders(tc, 1);
    // What one after the other must give, checked on its own.
    EXPECT_NE(one.screen.find(tc.expect), std::string::npos) << one.screen;
    EXPECT_EQ(one.status, tc.status);
    const auto extraction_line = one.screen.find("Extraction of segregating sites");
    if (tc.fail_three) {
      EXPECT_EQ(extraction_line, std::string::npos) << one.screen;
      EXPECT_NE(one.screen.find("Chromosomes/Chromosome3: exit status 5"), std::string::npos) << one.screen;
      EXPECT_EQ(one.files.count("SimulatedData/NbOfSegSitesPerChrom.txt"), 0U);
      for (std::int64_t c = 1; c <= 2; ++c) {
        const std::string dir = "Chromosomes/Chromosome" + std::to_string(c) + "/";
        EXPECT_EQ(one.files.count(dir + "SegSitesIncluded.txt"), 0U);
        EXPECT_EQ(one.files.at(dir + "SegSites.txt"), one.files.at(dir + "FinishedMacs.txt"));
      }
    } else {
      EXPECT_GT(extraction_line, one.screen.find("MaCS finished")) << one.screen;
      EXPECT_NE(one.screen.find("MaCS finished"), std::string::npos) << one.screen;
      // The count of each chromosome's included mutations says what it counts, and of how many.
      EXPECT_NE(one.screen.find("\n       Included number of mutations           "), std::string::npos) << one.screen;
      EXPECT_NE(
          one.screen.find(" (of the 4 de-novo mutations that numberofmutationsperchr asks for on this chromosome)\n"),
          std::string::npos)
          << one.screen;
    }
    if (tc.status == 0) {
      for (std::int64_t c = 1; c <= nchrom; ++c) {
        std::string used = one.files.at("Chromosomes/Chromosome" + std::to_string(c) + "/MaCSParametersUsed.txt");
        used.erase(used.find_last_not_of('\n') + 1);
        EXPECT_EQ(words_of(used).back(), std::to_string(vx::founders::macs_seed(-4321, c))) << "chromosome " << c;
      }
    }

    for (const int cpus : {2, 4}) {
      SCOPED_TRACE(std::to_string(cpus) + " CPUs");
      const Outcome several = founders(tc, cpus);
      // The same lines, but for the one that says how the simulations run.
      std::string side_by_side = one.screen;
      const std::string series = " Performing MaCS for each chromosome in series\n";
      ASSERT_EQ(side_by_side.find(series), 0U) << one.screen;
      side_by_side.replace(0, series.size(), " Performing MaCS for each chromosome side by side, up to " +
                                                 std::to_string(cpus) + " at a time\n");
      EXPECT_EQ(several.screen, side_by_side);
      EXPECT_EQ(several.status, one.status);
      EXPECT_EQ(several.files.size(), one.files.size());
      for (const auto& [name, bytes] : one.files) {
        const auto it = several.files.find(name);
        if (it == several.files.end()) {
          ADD_FAILURE() << name << " missing";
        } else {
          EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
      }
      for (const auto& [name, bytes] : several.files) {
        if (one.files.count(name) == 0) ADD_FAILURE() << name << " left over";
      }
    }
  }
}

TEST_F(FounderStore, DeNovoMutationsGetCarriersAmongTheRunsIndividuals) {
  make_folders(2);
  RunState run = small_run(2);
  run.settings.ndenovomutperchr = 30;
  for (std::int64_t c = 1; c <= 2; ++c)
    write_converter(vx::core::files::chromosome_folder(c), 170, 6, static_cast<unsigned>(c));
  quiet([&] { extract(run); });

  vx::core::GenomeLayout g;
  vx::founders::read_segsites_data_from_all_chrom(run.settings, run.nindivp, g);
  for (std::int64_t c = 1; c <= 2; ++c) {
    SCOPED_TRACE("chromosome " + std::to_string(c));
    check_store(c, 30);
    const fs::path dir = vx::core::files::chromosome_folder(c);
    const auto map = rows_of(dir / "PhysicalMapIncluded.txt");
    ASSERT_EQ(map.size(), 180U);
    std::int64_t flagged = 0;
    for (const auto& row : map) flagged += std::stoll(row.at(3));
    // 180 of the 200 slots are included, so most of the 30 mutation slots are.
    EXPECT_EQ(g.nmutinclglobal(c), flagged);
    EXPECT_GT(flagged, 15);
    EXPECT_LE(flagged, 30);
    EXPECT_EQ(g.nqtnonthischrom(c), 10 + flagged);

    std::set<std::int64_t> carriers;
    for (std::int64_t m = 1; m <= g.nmutinclglobal(c); ++m) {
      const auto slot = g.denovoinfo(c, m, 1), carrier = g.denovoinfo(c, m, 2), hap = g.denovoinfo(c, m, 3);
      const auto block = g.denovoinfo(c, m, 4), site = g.denovoinfo(c, m, 5);
      ASSERT_GE(site, 1);
      ASSERT_LE(site, 180);
      const auto& row = map[static_cast<std::size_t>(site - 1)];
      EXPECT_EQ(std::stoll(row.at(1)), slot);
      EXPECT_EQ(std::stoll(row.at(3)), 1);
      EXPECT_EQ(std::stoll(row.at(4)), carrier);
      EXPECT_GE(carrier, 1);
      EXPECT_LE(carrier, run.nindivp);
      EXPECT_TRUE(hap == 1 || hap == 2);
      EXPECT_EQ(block, (site - 1) / 60 + 1);
      EXPECT_EQ(g.indivmutindicator(c, carrier), 1);
      carriers.insert(carrier);
    }
    EXPECT_GT(carriers.size(), 5U) << "carriers are spread over the run's individuals";
    std::int64_t flags = 0;
    for (std::int64_t i = 1; i <= run.nindivp; ++i) flags += g.indivmutindicator(c, i);
    EXPECT_EQ(flags, static_cast<std::int64_t>(carriers.size()));
    EXPECT_EQ(rows_of(dir / "MutIndivIndicator.txt").size(), static_cast<std::size_t>(run.nindivp));

    // A mutation slot lies halfway between the slot before it and the next converter site (or the
    // chromosome's end); the first slot is at 0 and the last at 1.
    const auto all = rows_of(dir / "PhysicalMapInputUncompressed.txt");
    ASSERT_EQ(all.size(), 200U);
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i][2] != "1") continue;
      const double pos = std::stod(all[i][1]);
      if (i == 0) {
        EXPECT_EQ(pos, 0.0);
      } else if (i + 1 == all.size()) {
        EXPECT_EQ(pos, 1.0);
      } else {
        double next = 1.0;
        for (std::size_t j = i + 1; j < all.size(); ++j)
          if (all[j][2] == "0") {
            next = std::stod(all[j][1]);
            break;
          }
        EXPECT_NEAR(pos, (std::stod(all[i - 1][1]) + next) / 2, 2e-10) << "slot " << i + 1;
      }
    }
  }
}

// The totals on the screen count what they say: the gamma total counts one QTN for each de-novo
// mutation as well as the gamma QTN, and says so whenever there are mutations; without gamma QTN it
// says that no model has gamma effects.
TEST_F(FounderStore, TheQtnTotalsSayWhatTheGammaTotalCounts) {
  struct Case {
    std::int64_t gamma;  // gamma QTN of the run
    std::int64_t nmut;   // de-novo mutations per chromosome
  };
  for (const Case c : {Case{0, 0}, Case{6, 0}, Case{0, 8}, Case{6, 8}}) {
    SCOPED_TRACE(std::to_string(c.gamma) + " gamma QTN, " + std::to_string(c.nmut) + " mutations a chromosome");
    make_folders(2);
    RunState run = small_run(2);
    run.settings.nqtngamma = c.gamma;
    run.settings.ndenovomutperchr = c.nmut;
    for (std::int64_t ch = 1; ch <= 2; ++ch)
      write_converter(vx::core::files::chromosome_folder(ch), 170, 6, static_cast<unsigned>(ch));
    const std::string screen = stop_text([&] { extract(run); });
    vx::core::GenomeLayout g;
    vx::founders::read_segsites_data_from_all_chrom(run.settings, run.nindivp, g);
    const std::int64_t nmut = g.nmutinclglobal(1) + g.nmutinclglobal(2);
    ASSERT_EQ(nmut > 0, c.nmut > 0);
    const auto total = [](std::string_view what, std::int64_t n) {
      std::string v = std::to_string(n);
      return " Total number of QTN with " + std::string(what) + std::string(12 - v.size(), ' ') + v;
    };
    EXPECT_NE(screen.find(total("normal effect", 20 + nmut) + "\n"), std::string::npos) << screen;
    std::string gamma = total("Gamma effect", c.gamma + nmut);
    if (nmut > 0)
      gamma += ": it counts the " + std::to_string(nmut) + " de-novo mutations with the " + std::to_string(c.gamma) +
               " gamma QTN" + (c.gamma == 0 ? "; without gamma QTN no QTN model has gamma effects" : "");
    EXPECT_NE(screen.find(gamma + "\n"), std::string::npos) << gamma << "\n" << screen;
  }
}

// A run that continues from the store may have fewer individuals (fewer selection generations to
// come): the rows of the individuals it no longer has are passed over while they carry nothing,
// and a mutation carried by one of them stops the read, since it would be lost.
TEST_F(FounderStore, AContinuedRunWithFewerIndividualsReadsTheStoreUnlessACarrierIsLost) {
  for (const std::int64_t nmut : {0, 30}) {
    SCOPED_TRACE(std::to_string(nmut) + " mutation slots");
    make_folders(2);
    RunState run = small_run(2);
    run.settings.ndenovomutperchr = nmut;
    for (std::int64_t c = 1; c <= 2; ++c)
      write_converter(vx::core::files::chromosome_folder(c), 170, 6, static_cast<unsigned>(c));
    quiet([&] { extract(run); });
    // The last carrier of a mutation among the run's individuals (0: none).
    std::int64_t last = 0;
    for (std::int64_t c = 1; c <= 2; ++c)
      for (const auto& row : rows_of(vx::core::files::chromosome_folder(c) / "MutIndivIndicator.txt"))
        if (row.at(1) == "1") last = std::max<std::int64_t>(last, std::stoll(row.at(0)));
    ASSERT_EQ(last == 0, nmut == 0);
    if (nmut > 0) {
      vx::core::GenomeLayout fewer;
      const std::string out =
          stop_text([&] { vx::founders::read_segsites_data_from_all_chrom(run.settings, last - 1, fewer); });
      EXPECT_NE(out.find("MutIndivIndicator.txt, line " + std::to_string(last) + ": individual " + std::to_string(last) +
                         " carries a mutation"),
                std::string::npos)
          << out;
      continue;
    }
    const std::int64_t keep = run.nindivp - 10;
    vx::core::GenomeLayout g;
    vx::founders::read_segsites_data_from_all_chrom(run.settings, keep, g);
    EXPECT_EQ(g.indivmutindicator.hi2(), keep);
    for (std::int64_t c = 1; c <= 2; ++c) {
      const auto rows = rows_of(vx::core::files::chromosome_folder(c) / "MutIndivIndicator.txt");
      for (std::int64_t i = 1; i <= keep; ++i)
        EXPECT_EQ(g.indivmutindicator(c, i), std::stoll(rows[static_cast<std::size_t>(i - 1)].at(1)));
    }
  }
}

// Blocks of 60 consecutive converter sites (every site included) and blocks with a gap, from rows
// in the converter's layout and from rows with other separators, all give back the converter's
// alleles.
TEST_F(FounderStore, ConsecutiveAndGappedBlocksFromRowsOfAnyLayout) {
  make_folders(3);
  RunState run = small_run(3);
  write_converter(vx::core::files::chromosome_folder(1), 180, 7, 1);
  write_converter(vx::core::files::chromosome_folder(2), 181, 7, 2);
  const fs::path dir3 = vx::core::files::chromosome_folder(3);
  write_converter(dir3, 180, 7, 3);
  std::string rows = vxtest::bytes(dir3 / "MacsHaplotypes.txt");
  for (char& c : rows) c = c == ' ' ? '\t' : c;
  vx::fsx::write_file_atomic(dir3 / "MacsHaplotypes.txt", rows);
  quiet([&] { extract(run); });
  for (std::int64_t c = 1; c <= 3; ++c) {
    SCOPED_TRACE("chromosome " + std::to_string(c));
    check_store(c, 0);
  }
}

// A haplotype file is read once when its size says it holds nothing but rows in the converter's
// layout; files of that size that hold something else (a line of blanks, carriage returns, a
// blank first line and no final line feed, one row with tabs half-way through) are counted and
// read again, and give the same store as their rows.
TEST_F(FounderStore, HaplotypeFilesOfTheRegularSizeButOtherLinesGiveTheirRows) {
  struct Case {
    const char* name;
    std::int64_t nhaps;
    std::function<std::string(const std::string&)> rewrite;
  };
  const auto replace_all = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
  };
  const Case cases[] = {
      {"a line of blanks after the rows", 7, [](const std::string& t) { return t + std::string(119, ' ') + "\n"; }},
      // 120 rows of 121 bytes fill 121 rows of 120.
      {"carriage returns", 120, [&](const std::string& t) { return replace_all(t, "\n", "\r\n"); }},
      {"a blank first line, no final line feed", 7, [](const std::string& t) { return "\n" + t.substr(0, t.size() - 1); }},
      {"tabs in the fifth row", 7,
       [](const std::string& t) {
         std::string out = t;
         const std::size_t from = 4 * 120, to = 5 * 120 - 1;
         for (std::size_t k = from; k < to; ++k) out[k] = out[k] == ' ' ? '\t' : out[k];
         return out;
       }},
  };
  const auto n = static_cast<std::int64_t>(std::size(cases));
  make_folders(n);
  RunState run = small_run(n);
  for (std::int64_t c = 1; c <= n; ++c) {
    const auto& tc = cases[static_cast<std::size_t>(c - 1)];
    const fs::path dir = vx::core::files::chromosome_folder(c);
    write_converter(dir, 60, tc.nhaps, static_cast<unsigned>(10 + c));
    const std::string rows = tc.rewrite(vxtest::bytes(dir / "MacsHaplotypes.txt"));
    ASSERT_EQ(rows.size() % 120, 0u) << tc.name;
    vx::fsx::write_file_atomic(dir / "MacsHaplotypes.txt", rows);
  }
  quiet([&] { extract(run); });
  for (std::int64_t c = 1; c <= n; ++c) {
    SCOPED_TRACE(cases[static_cast<std::size_t>(c - 1)].name);
    check_store(c, run.settings.ndenovomutperchr);
  }
}

TEST_F(FounderStore, TheHaplotypeCountComesFromThePackedRecordWithoutTheConvertersRows) {
  // A store made by the extraction keeps its count once the converter's rows are gone.
  make_folders(1);
  RunState run = small_run(1);
  const fs::path dir = vx::core::files::chromosome_folder(1);
  const Converter conv = write_converter(dir, 150, 23, 5);
  quiet([&] { extract(run); });
  fs::remove(dir / "MacsHaplotypes.txt");
  vx::core::Chromosome s;
  s.chrom = 1;
  s.nsegregincl = 120;
  vx::founders::read_segsites_data_per_chrom(s);
  EXPECT_EQ(s.nhaplos, static_cast<std::int64_t>(conv.alleles.size()));

  // Hand-made stores: the record's size decides; without a record or a block the rows count.
  struct Case {
    const char* name;
    std::int64_t nblock;
    std::int64_t record_words;  // -1: no packed record
    const char* rows;           // nullptr: no converter file
    std::int64_t want;          // -1: stops naming the packed record
  };
  const Case cases[] = {
      {"record only", 2, 7 * 2, nullptr, 7},
      {"record and disagreeing rows", 3, 5 * 3, "0 1\n1 0\n", 5},
      {"no record: rows that hold anything", 2, -1, "0 1\n\n1 1\n \t\n0 0", 3},
      {"no whole block: rows", 0, 0, "0 1\n1 0\n", 2},
      {"a word too many", 2, 7 * 2 + 1, "0 1\n", -1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    fs::remove(dir / "MacsHaplotypes.txt");
    fs::remove(dir / "MacsHaplotypesInBlocks.txt");
    if (tc.rows) vx::fsx::write_file_atomic(dir / "MacsHaplotypes.txt", tc.rows);
    if (tc.record_words >= 0) {
      vx::BinOut out(dir / "MacsHaplotypesInBlocks.txt");
      out.record(std::span<const std::int64_t>(std::vector<std::int64_t>(static_cast<std::size_t>(tc.record_words), 3)));
      out.close();
    }
    if (tc.want >= 0) {
      EXPECT_EQ(vx::founders::founder_haplotype_count(1, tc.nblock), tc.want);
    } else {
      const std::string out = stop_text([&] { vx::founders::founder_haplotype_count(1, tc.nblock); });
      EXPECT_NE(out.find("Chromosome1/MacsHaplotypesInBlocks.txt"), std::string::npos) << out;
    }
  }
}

// A file of the regular size with one fault in one row, at places spread over the whole row (in
// the included blocks, between them, among the sites left out, at either end): a tab for a blank
// is a row of another layout, read as such; a '2' for an allele or an 'x' for a blank stops the run
// naming the file and line. The store is checked against the converter's rows.
TEST_F(FounderStore, OneFaultAnywhereInARowOfTheRegularSizeIsFound) {
  constexpr std::int64_t nhaps = 5, faulty_row = 3;
  // 121 sites fill two blocks of 120, one of them (either) taken from the row as it stands; 150
  // sites and 7 mutation slots leave 37 slots out, and the blocks gather their sites.
  for (const auto& [nsites, nmut] : {std::pair<std::int64_t, std::int64_t>{121, 0}, {150, 7}}) {
    for (std::size_t place = 0; place < static_cast<std::size_t>(2 * nsites - 1); place += 7) {
      for (const char fault : {'\t', 'x', '2'}) {
        if ((fault == '2') != (place % 2 == 0)) continue;
        SCOPED_TRACE(std::to_string(nsites) + " sites, place " + std::to_string(place) + ", fault " +
                     std::to_string(static_cast<int>(fault)));
        fs::remove_all(vx::core::files::chromosomes);
        make_folders(1);
        const fs::path dir = vx::core::files::chromosome_folder(1);
        write_converter(dir, nsites, nhaps, static_cast<unsigned>(place));
        std::string rows = vxtest::bytes(dir / "MacsHaplotypes.txt");
        rows[static_cast<std::size_t>((faulty_row - 1) * 2 * nsites) + place] = fault;
        vx::fsx::write_file_atomic(dir / "MacsHaplotypes.txt", rows);
        RunState run = small_run(1);
        run.settings.ndenovomutperchr = nmut;
        run.rng.idum = -1 - static_cast<std::int64_t>(place);  // the slots left out move from case to case
        if (fault == '\t') {
          quiet([&] { extract(run); });
          check_store(1, nmut);
        } else {
          const std::string out = stop_text([&] { extract(run); });
          EXPECT_NE(out.find("MacsHaplotypes.txt, line 3"), std::string::npos) << out;
          EXPECT_FALSE(fs::exists(dir / "MacsHaplotypesInBlocks.txt")) << "no founder store from a bad file";
        }
      }
    }
  }
}

// Rows of some 300 KB: the included-alleles file takes them three to a piece, the last piece
// short; every allele of the store against the converter's rows.
TEST_F(FounderStore, LongRowsReachTheStoreWhole) {
  make_folders(1);
  write_converter(vx::core::files::chromosome_folder(1), 150000, 7, 3);
  RunState run = small_run(1);
  run.settings.ndenovomutperchr = 5;
  quiet([&] { extract(run); });
  check_store(1, 5);
}

TEST_F(FounderStore, CompressionKeepsTheAskedShare) {
  // 3000 converter sites, half kept: the kept count is binomial(3000, 0.5).
  make_folders(2);
  RunState run = small_run(2);
  run.settings.genomecompressiononoff = true;
  run.settings.genomecompression = 50.0;
  run.settings.ndenovomutperchr = 3;
  for (std::int64_t c = 1; c <= 2; ++c)
    write_converter(vx::core::files::chromosome_folder(c), 3000, 4, static_cast<unsigned>(10 + c));
  quiet([&] { extract(run); });
  const auto counts = rows_of("SimulatedData/NbOfSegSitesPerChrom.txt");
  for (std::int64_t c = 1; c <= 2; ++c) {
    SCOPED_TRACE("chromosome " + std::to_string(c));
    const fs::path dir = vx::core::files::chromosome_folder(c);
    const auto kept = std::stoll(rows_of(dir / "SegSites.txt").at(0).at(0)) - 3;
    EXPECT_LT(std::abs(static_cast<double>(kept) - 1500.0), 4 * std::sqrt(3000 * 0.25));
    EXPECT_EQ(counts[static_cast<std::size_t>(c)][1], "3003") << "the uncompressed slot count";
    EXPECT_EQ(std::stoll(counts[static_cast<std::size_t>(c)][2]), 60 * ((kept + 3) / 60));
    // Only retained slots can be included: every included slot is in the compressed list.
    std::set<std::string> retained;
    const auto comp = rows_of(dir / "PhysicalMapInputCompressed.txt");
    EXPECT_EQ(static_cast<std::int64_t>(comp.size()), kept + 3);
    for (const auto& row : comp) retained.insert(row.at(1));
    for (const auto& row : rows_of(dir / "PhysicalMapIncluded.txt")) EXPECT_TRUE(retained.count(row.at(1))) << row.at(1);
    check_store(c, 3, kept + 3);
  }

  // Compression at 100 percent or more changes nothing.
  const auto baseline = [&](bool on, double percent) {
    RunState r = small_run(1);
    r.settings.genomecompressiononoff = on;
    r.settings.genomecompression = percent;
    write_converter(vx::core::files::chromosome_folder(1), 200, 4, 5);
    quiet([&] { extract(r); });
    return vxtest::bytes(vx::core::files::chromosome_folder(1) / "MacsHaplotypesInBlocks.txt") +
           vxtest::bytes(vx::core::files::chromosome_folder(1) / "PhysicalMapIncluded.txt");
  };
  const auto off = baseline(false, 50.0);
  EXPECT_EQ(baseline(true, 100.0), off);
  EXPECT_EQ(baseline(true, 250.0), off);
  EXPECT_NE(baseline(true, 99.0), off);
}

TEST_F(FounderStore, MalformedConverterFilesStopNamingFileAndLine) {
  struct Case {
    const char* name;
    const char* file;     // replaced in chromosome 1
    const char* content;
    const char* expect;   // part of the message
  };
  const Case cases[] = {
      {"short haplotype", "MacsHaplotypes.txt", "0 1 1\n0 1\n", "MacsHaplotypes.txt, line 2"},
      {"alleles run together", "MacsHaplotypes.txt", "0 1 1\n011\n", "MacsHaplotypes.txt, line 2"},
      {"allele 2", "MacsHaplotypes.txt", "0 1 2\n", "MacsHaplotypes.txt, line 1"},
      {"long haplotype", "MacsHaplotypes.txt", "0 1 1 0\n", "MacsHaplotypes.txt, line 1"},
      {"too few positions", "PhysicalMapInput.txt", "0.1\n0.2\n", "PhysicalMapInput.txt"},
      {"decreasing positions", "PhysicalMapInput.txt", "0.1\n0.3\n0.2\n", "PhysicalMapInput.txt, line 3"},
      {"position above 1", "PhysicalMapInput.txt", "0.1 0.2 1.5\n", "PhysicalMapInput.txt, line 1"},
      {"no site count", "SegSites.txt", "\n", "SegSites.txt"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fs::remove_all(vx::core::files::chromosomes);
    make_folders(1);
    const fs::path dir = vx::core::files::chromosome_folder(1);
    vx::fsx::write_file_atomic(dir / "SegSites.txt", "3\n");
    vx::fsx::write_file_atomic(dir / "PhysicalMapInput.txt", "0.1\n0.2\n0.3\n");
    vx::fsx::write_file_atomic(dir / "MacsHaplotypes.txt", "0 1 1\n1,0,0\n");
    vx::fsx::write_file_atomic(dir / tc.file, tc.content);
    RunState run = small_run(1);
    run.settings.nsnpperchipperchrom(1) = 0;
    run.settings.nqtn = 0;
    const std::string out = stop_text([&] { extract(run); });
    EXPECT_NE(out.find(tc.expect), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir / "MacsHaplotypesInBlocks.txt")) << "no founder store from a bad file";
    EXPECT_FALSE(fs::exists(dir / "SegSitesIncluded.txt"));
  }
  // A missing converter file is named by its path.
  fs::remove("Chromosomes/Chromosome1/MacsHaplotypes.txt");
  vx::fsx::write_file_atomic("Chromosomes/Chromosome1/SegSites.txt", "3\n");
  RunState run = small_run(1);
  const std::string out = stop_text([&] { extract(run); });
  EXPECT_NE(out.find("MacsHaplotypes.txt"), std::string::npos) << out;
}

TEST_F(FounderStore, CountsStopWhenTheChromosomeHasTooFewSites) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> chips;  // SNP per chip
    std::int64_t nqtn_per_chrom;
    std::int64_t recomb_per_chrom;  // 0: no recombination trait
    std::int64_t code;              // 0: passes
    const char* text;
  };
  // 120 included sites, 2 of them mutations.
  const Case cases[] = {
      {"all fit", {120, 5}, 118, 120, 0, ""},
      {"second chip too large", {120, 121}, 1, 0, 110007, "forchip2Required"},
      {"QTN with mutations too many", {5}, 119, 0, 110008, "notenoughQTN"},
      {"recombination QTN too many", {5}, 1, 121, 110009, "notenoughQTN"},
  };
  make_folders(1);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    vx::core::Settings settings;
    settings.nchrom = 1;
    settings.nchip = static_cast<std::int64_t>(tc.chips.size());
    settings.usesnpchiponoff = true;
    settings.nsnpperchipperchrom.assign(1, settings.nchip);
    for (std::int64_t k = 1; k <= settings.nchip; ++k) settings.nsnpperchipperchrom(k) = tc.chips[static_cast<std::size_t>(k - 1)];
    settings.nqtn = tc.nqtn_per_chrom;
    settings.recombselonoff = tc.recomb_per_chrom > 0;
    vx::core::GenomeLayout g;
    g.ntotqtnrecomb = tc.recomb_per_chrom;
    g.nmutinclglobal.assign(1, 1, 2);
    g.nqtnonthischrom.assign(1, 1);
    g.nqtnrecombonthischrom.assign(1, 1);
    g.nsnponthischipchrom.assign(1, settings.nchip, 1, 1);
    std::int64_t code = 0;
    std::string text;
    try {
      vx::founders::determine_nb_of_snp_and_qtn(settings, g, 1, 120);
    } catch (const vx::Stop& s) {
      code = s.code();
      text = s.text();
    }
    EXPECT_EQ(code, tc.code) << text;
    std::string packed = text;
    std::erase_if(packed, [](char ch) { return ch == ' ' || ch == '\n'; });
    EXPECT_NE(packed.find(tc.text), std::string::npos) << text;
    const auto file = vx::read_file("Chromosomes/Chromosome1/NbOfQtnMutationsAndSnp.txt");
    if (tc.code != 0) {
      EXPECT_EQ(file, "");
      continue;
    }
    // Fixed 20-character fields: QTN (mutations included), mutations, SNP per chip; a second line
    // for the recombination trait.
    EXPECT_EQ(file, "                 120                   2                 120                   5\n"
                    "                 120                   2                 120                   5\n");
  }
}

TEST_F(FounderStore, ReadersTotalsAndMissingCarrierFile) {
  // Two chromosomes written by hand, two chips, the selection chip 2, QTN added to it.
  make_folders(2);
  const auto put = [](std::int64_t c, const char* name, const std::string& text) {
    vx::fsx::write_file_atomic(vx::core::files::chromosome_folder(c) / name, text);
  };
  put(1, "SegSitesIncluded.txt", " 120\n");
  put(1, "NbOfQtnMutationsAndSnp.txt", "12 2 30 40\n5 2 30 40\n");
  put(1, "MutDeNovoInfo.txt", "7 3 1 1 7\n130 9 2 3 125\n");
  put(1, "MutIndivIndicator.txt", "1 0\n\n2 0\n3 1\n4 0\n5 0\n6 0\n7 0\n8 0\n9 1\n");
  put(2, "SegSitesIncluded.txt", "60\n");
  put(2, "NbOfQtnMutationsAndSnp.txt", "10 0 20 25\n5 0 20 25\n");
  vx::core::Settings s;
  s.nchrom = 2;
  s.nchip = 2;
  s.tmpchip = 2;
  s.usesnpchiponoff = true;
  s.qtnonselectionchip = vx::core::QtnOnSelectionChip::Appended;
  s.ndenovomutperchr = 3;
  s.nqtngamma = 4;
  const std::int64_t nindivp = 12;
  vx::core::GenomeLayout g;
  g.ntotqtnrecomb = -1;
  g.indivmutindicator.assign(1, 2, 1, 12, 0);
  g.indivmutindicator(2, 5) = 1;  // chromosome 2 has no carrier file: its flags stay

  for (int pass = 0; pass < 2; ++pass) {
    vx::founders::read_segsites_data_from_all_chrom(s, nindivp, g);
    EXPECT_EQ(g.nsegreginclglobal(1), 120);
    EXPECT_EQ(g.nsegreginclglobal(2), 60);
    EXPECT_EQ(g.ntotqtn, 22);
    EXPECT_EQ(g.ntotqtngamma, 6);
    EXPECT_EQ(g.ntotqtnrecomb, -1) << "untouched without the recombination trait";
    EXPECT_EQ(g.nsnp, 65);
    EXPECT_EQ(g.nsnpforsel, 87);
    EXPECT_EQ(g.denovoinfo(1, 2, 1), 130);
    EXPECT_EQ(g.denovoinfo(1, 2, 5), 125);
    EXPECT_EQ(g.indivmutindicator(1, 9), 1);
    EXPECT_EQ(g.indivmutindicator(1, 8), 0);
    EXPECT_EQ(g.indivmutindicator(2, 5), 1);
  }
  EXPECT_FALSE(fs::exists("Chromosomes/Chromosome2/MutIndivIndicator.txt")) << "a reader creates nothing";

  s.recombselonoff = true;
  vx::founders::read_segsites_data_from_all_chrom(s, nindivp, g);
  EXPECT_EQ(g.ntotqtnrecomb, 10);
  EXPECT_EQ(g.nqtnrecombonthischrom(1), 5);

  // A counts file without its second line, read with the recombination trait on.
  put(2, "NbOfQtnMutationsAndSnp.txt", "10 0 20 25\n");
  const std::string out = stop_text([&] { vx::founders::read_segsites_data_from_all_chrom(s, nindivp, g); });
  EXPECT_NE(out.find("Chromosome2/NbOfQtnMutationsAndSnp.txt"), std::string::npos) << out;
}

}  // namespace

namespace {

// The per-chromosome counts that the store's reader fills, held for a phase: sized from the run's
// extents on construction and released on destruction.
TEST(ChromosomeCounts, AcquiredWithTheRunsExtentsAndReleased) {
  vx::core::Settings s;
  s.nchrom = 3;
  s.nchip = 2;
  s.ndenovomutperchr = 0;
  vx::core::GenomeLayout g;
  {
    const vx::Held heldcounts = vx::founders::hold_chromosome_counts(s, 5, g);
    EXPECT_EQ(g.nsnponthischipchrom.hi1(), 2);
    EXPECT_EQ(g.nsnponthischipchrom.hi2(), 3);
    EXPECT_EQ(g.nsegreginclglobal.size(), 3);
    EXPECT_EQ(g.indivmutindicator.hi2(), 5);
    EXPECT_FALSE(g.denovoinfo.allocated());  // no mutation records per chromosome
  }
  EXPECT_FALSE(g.nsnponthischipchrom.allocated());
  EXPECT_FALSE(g.nsegreginclglobal.allocated());
  EXPECT_FALSE(g.indivmutindicator.allocated());
}

}  // namespace
