// Translation of the coalescent simulator's command line, and the converter's checks of the
// simulator output, without starting any program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/expect_stop.hpp"
#include "tools/macs_command.hpp"
#include "tools/pellick_convert.hpp"

namespace fs = std::filesystem;
using vx::tools::HotspotRegion;
using Args = std::vector<std::string>;

namespace {

fs::path fresh_dir(const std::string& name) {
  const auto dir = fs::temp_directory_path() / ("vx_tools_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(MacsCommand, TranslatesRatesPerBaseIntoWholeSequenceRates) {
  struct Case {
    Args macs;
    Args scrm;
  };
  const Case cases[] = {
      // theta = T * L; rho = R * (L - 1), as scrm spreads rho over the gaps between bases.
      {{"10", "1000", "-t", "0.5", "-r", "0.25"},
       {"10", "1", "-t", "500", "-r", "249.75", "1000", "-l", "0", "-p", "15"}},
      // Exponent fields as the simulator writes them; a zero recombination rate.
      {{"4", "100", "-t", "0.50E+00", "-r", "0"}, {"4", "1", "-t", "50", "-r", "0", "100", "-l", "0", "-p", "15"}},
      // Population history passes in order with its numbers normalised, negative growth included;
      // the window and the seed become scrm's own options wherever they stand.
      {{"6", "100", "-s", "42", "-t", "0.5", "-eN", "0.06", "2.0", "-r", "0.25", "-eG", "0.1", "-5", "-h", "500",
        "-en", "1.5", "1", "0.5"},
       {"6", "1", "-t", "50", "-r", "24.75", "100", "-eN", "0.06", "2", "-eG", "0.1", "-5", "-en", "1.5", "1", "0.5",
        "-l", "500", "-p", "15", "-seed", "42"}},
      // Island model: sample sizes per population, migration matrix sized by the populations.
      {{"4", "100", "-t", "0.5", "-r", "0.25", "-I", "2", "3", "1", "0.5", "-ma", "0", "1", "2", "0", "-ej", "0.5",
        "2", "1"},
       {"4", "1", "-t", "50", "-r", "24.75", "100", "-I", "2", "3", "1", "0.5", "-ma", "0", "1", "2", "0", "-ej",
        "0.5", "2", "1", "-l", "0", "-p", "15"}},
  };
  for (const auto& c : cases) EXPECT_EQ(vx::tools::scrm_arguments(c.macs), c.scrm) << c.macs[2];
  // The bounds of the ranges are taken.
  EXPECT_EQ(vx::tools::scrm_arguments({"4", "100", "-t", "0.5", "-r", "0", "-eN", "1000000", "10000", "-eN", "0", "0.0001",
                                       "-eG", "0", "-1000"}),
            (Args{"4", "1", "-t", "50", "-r", "0", "100", "-eN", "1e+06", "10000", "-eN", "0", "1e-04", "-eG", "0",
                  "-1000", "-l", "0", "-p", "15"}));
}

TEST(MacsCommand, RefusesWhatItCannotTranslateNamingTheOption) {
  const Args base{"10", "1000", "-t", "0.5", "-r", "0.25"};
  struct Case {
    Args extra;
    std::string message;
  };
  const Case cases[] = {
      {{"-F", "0.05"}, "option -F: ascertainment"},
      {{"-c", "0.5", "100"}, "option -c: gene conversion"},
      {{"-i", "2"}, "option -i:"},
      {{"-T"}, "option -T:"},
      {{"-Q", "1"}, "option -Q: unknown option"},
      {{"-t", "0.3"}, "option -t: given more than once"},
      {{"-eN", "0.1"}, "option -eN: takes 2 values, found 1"},
      // Words that a shell would act on are only ever values, and not numbers.
      {{"-eN", "0.1", "2", ";", "rm"}, "option -eN: takes 2 values, found 4"},
      {{"-eN", "0.1", "$(x)"}, "option -eN: '$(x)' is not a number"},
      {{"-en", "0.1", "1.5", "2"}, "option -en: '1.5' is not a whole number"},
      {{"-s", "-1"}, "option -s: the seed must lie between 0 and 9007199254740991"},
      {{"-s", "9007199254740992"}, "option -s: the seed"},
      {{"-h", "-3"}, "option -h: the window"},
      {{"-I", "2", "3", "3"}, "option -I: the sample sizes add up to 6, not to the 10 haplotypes"},
      {{"-ma", "0", "1"}, "option -ma: takes 1 value, found 2"},
      {{"-R", "/nonexistent/Hotspots.txt"}, "/nonexistent/Hotspots.txt"},
      // Every value within the range that keeps the coalescent finite, bounds included.
      {{"-eN", "-0.5", "2"}, "option -eN: the time (in 4·N0 generations) -0.5 lies outside 0 .. 1000000"},
      {{"-eN", "2e6", "2"}, "option -eN: the time (in 4·N0 generations) 2e+06 lies outside 0 .. 1000000"},
      {{"-eN", "0.05", "1e300"}, "option -eN: the size (relative to N0) 1e+300 lies outside 0.0001 .. 10000"},
      {{"-eN", "0.05", "0"}, "option -eN: the size (relative to N0) 0 lies outside 0.0001 .. 10000"},
      {{"-n", "1", "1e5"}, "option -n: the size (relative to N0) 1e+05 lies outside 0.0001 .. 10000"},
      {{"-G", "1e300"}, "option -G: the growth rate 1e+300 lies outside -1000 .. 1000"},
      {{"-eG", "0.1", "-1001"}, "option -eG: the growth rate -1001 lies outside -1000 .. 1000"},
      {{"-I", "2", "5", "5", "-M", "1e300"}, "option -M: the migration rate (4·N0·m) 1e+300 lies outside 0 .. 10000"},
      {{"-I", "2", "5", "5", "-m", "1", "2", "-1"}, "option -m: the migration rate (4·N0·m) -1 lies outside 0 .. 10000"},
      {{"-I", "2", "5", "5", "-es", "0.1", "1", "1.5"}, "option -es: the proportion 1.5 lies outside 0 .. 1"},
      {{"-I", "2", "5", "5", "-ej", "0.1", "3", "1"}, "option -ej: population 3 is not one of the populations 1 .. 2"},
      {{"-en", "0.1", "2", "0.5"}, "option -en: population 2 is not one of the populations 1 .. 1"},
      {{"-I", "101"}, "option -I: the number of populations must lie between 1 and 100"},
  };
  for (const auto& c : cases) {
    Args a = base;
    a.insert(a.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(c.message);
    vxtest::expect_stop([&] { vx::tools::scrm_arguments(a); }, {.text_contains = {c.message}});
  }
  const std::pair<Args, std::string> whole[] = {
      {{"1", "1000", "-t", "1", "-r", "1"}, "number of haplotypes"},
      {{"10", "1", "-t", "1", "-r", "1"}, "sequence length"},
      {{"10", "1000", "-r", "1"}, "option -t (scaled mutation rate per base) is missing"},
      {{"10", "1000", "-t", "1"}, "option -r (scaled recombination rate per base) is missing"},
      {{"10", "1000", "-t", "-1", "-r", "1"}, "option -t: the rate must not be negative"},
      {{"10", "1000", "5", "-t", "1", "-r", "1"}, "'5' follows the sequence length but belongs to no option"},
      // A command line longer than a program's arguments may safely be.
      {[] {
         Args a{"10", "1000", "-t", "1", "-r", "1"};
         for (int k = 0; k < 20000; ++k) a.insert(a.end(), {"-eN", "0.1", "2"});
         return a;
       }(),
       // 18 characters of the rates and counts, and 10 for each "-eN 0.1 2".
       "macs: the command line holds 200018 characters, above the 100000 it may take"},
  };
  for (const auto& [a, message] : whole) {
    SCOPED_TRACE(message);
    vxtest::expect_stop([&] { vx::tools::scrm_arguments(a); }, {.text_contains = {message}});
  }
}

TEST(MacsCommand, RecombinationProfilePaintsRegionsOverTheBaseline) {
  using Profile = std::vector<std::pair<double, double>>;
  struct Case {
    std::vector<HotspotRegion> regions;
    Profile want;
  };
  const Case cases[] = {
      {{}, {{0, 1}}},
      {{{0.0, 0.5, 3}}, {{0, 3}, {0.5, 1}}},
      {{{0.5, 1.0, 0}}, {{0, 1}, {0.5, 0}}},
      {{{0.2, 0.4, 1}}, {{0, 1}}},
      // Neighbours with the same rate form one step.
      {{{0.1, 0.2, 2}, {0.2, 0.3, 2}}, {{0, 1}, {0.1, 2}, {0.3, 1}}},
      // Overlaps: the later region holds where they meet, the earlier one elsewhere.
      {{{0.1, 0.4, 2}, {0.3, 0.6, 5}}, {{0, 1}, {0.1, 2}, {0.3, 5}, {0.6, 1}}},
      {{{0.1, 0.9, 2}, {0.4, 0.5, 7}}, {{0, 1}, {0.1, 2}, {0.4, 7}, {0.5, 2}, {0.9, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(vx::tools::recombination_profile(c.regions), c.want);
}

TEST(MacsCommand, HotSpotFileBecomesRateChangesAlongTheSequence) {
  const auto dir = fresh_dir("hotspots");
  // Blank-separated numbers, then the fixed 12-column layout with a rate that touches its
  // neighbour, then a blank line.
  vx::fsx::write_file_atomic(dir / "Hotspots.txt", "0.1 0.2 5\n  0.50000000  0.60000000100.00000000\n\n");
  const auto out = vx::tools::scrm_arguments(
      {"10", "1001", "-t", "0.5", "-r", "0.25", "-R", (dir / "Hotspots.txt").string()});
  // rho = 0.25 * 1000 = 250; each region starts at start * L with ratio * rho and hands back to
  // the baseline at stop * L.
  const std::vector<std::pair<double, double>> want{{100.1, 1250}, {200.2, 250}, {500.5, 25000}, {600.6, 250}};
  std::vector<std::pair<double, double>> got;
  for (std::size_t k = 0; k < out.size(); ++k)
    if (out[k] == "-sr") got.emplace_back(*vx::parse_f64(out[k + 1]), *vx::parse_f64(out[k + 2]));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(got[k].first, want[k].first, 1e-9);
    EXPECT_NEAR(got[k].second, want[k].second, 1e-9);
  }
  fs::remove_all(dir);
}

TEST(MacsCommand, BadHotSpotLinesAreErrorsNamingFileAndLine) {
  const auto dir = fresh_dir("badhotspots");
  const std::pair<std::string, std::string> cases[] = {
      {"0.2 0.1 1", "stop must lie after its start"},
      {"0.1 0.1 1", "stop must lie after its start"},
      {"-0.1 0.5 1", "between 0 and 1"},
      {"0.1 1.5 1", "between 0 and 1"},
      {"0.1 0.5 -2", "must not be negative"},
      {"  0.10000000  0.20000000************", "'************' is not a number"},
      {"0.1 0.2", "expected three numbers"},
  };
  for (const auto& [line, message] : cases) {
    vx::fsx::write_file_atomic(dir / "Hotspots.txt", "0.0 0.05 2\n" + line + "\n");
    const auto text = vxtest::expect_stop([&] { vx::tools::read_hotspots(dir / "Hotspots.txt"); }).text();
    EXPECT_NE(text.find(message), std::string::npos) << line << " -> " << text;
    EXPECT_NE(text.find("Hotspots.txt, line 2"), std::string::npos) << text;
  }
  fs::remove_all(dir);
}

// scrm is asked for huge pages through the C library's tunables, added to what the user set and
// never in place of the user's own choice for that setting.
TEST(MacsCommand, ScrmEnvironmentAddsTheHeapSettingUnlessTheUserChoseIt) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> cases[] = {
      {nullptr, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
      {"", {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"}},
      {"glibc.malloc.arena_max=2", {"GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"}},
      {"glibc.malloc.hugetlb=0", {}},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", {}},
      {"glibc.malloc.hugetlbx=1", {"GLIBC_TUNABLES=glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"}},
  };
  for (const auto& [given, expected] : cases)
    EXPECT_EQ(vx::tools::scrm_environment(given), expected) << (given ? given : "(unset)");
}

TEST(Pellick, MalformedSimulatorOutputIsRefusedAndLeavesNoResults) {
  const auto dir = fresh_dir("pellick_bad");
  const std::string head = "scrm 2 1 -t 5\n1\n\n//\n";
  const std::pair<std::string, std::string> cases[] = {
      {"segsites: 2\npositions: 0.1 0.5\n01\n10\n11\n", "holds 3 haplotypes, expected 2"},
      {"segsites: 2\npositions: 0.1 0.5\n01\n", "holds 1 haplotypes, expected 2"},
      {"segsites: 2\npositions: 0.1 0.5\n011\n10\n", "line 7: a haplotype must hold 2 alleles, this one holds 3"},
      {"segsites: 2\npositions: 0.1 0.5\n01\n12\n", "line 8: an allele must be 0 or 1, found '2'"},
      {"segsites: 2\npositions: 0.1\n01\n10\n", "line 6: expected 2 positions, found 1"},
      {"segsites: 2\npositions: 0.5 0.1\n01\n10\n", "smaller than the one before it"},
      {"segsites: 2\npositions: 0.5 1.5\n01\n10\n", "outside 0..1"},
      {"segsites: x\n", "not a whole number"},
      {"segsites: 2\npositions: 0.1 0.5\n01\n10\n//\n", "more than one simulation"},
  };
  for (const auto& [body, message] : cases) {
    for (const char* f : {"SegSites.txt", "MacsHaplotypes.txt", "PhysicalMapInput.txt"})
      vx::fsx::write_file_atomic(dir / f, "stale\n");
    vx::fsx::write_file_atomic(dir / "output.txt", head + body);
    const auto text = vxtest::expect_stop([&] { vx::tools::convert_simulator_output(dir, 2); }).text();
    EXPECT_NE(text.find(message), std::string::npos) << message << " -> " << text;
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename(), "output.txt") << "left behind after: " << message;
  }
  vx::fsx::write_file_atomic(dir / "output.txt", "scrm 2 1 -t 5\n");
  vxtest::expect_stop([&] { vx::tools::convert_simulator_output(dir, 2); }, {.text_contains = {"no simulation found"}});
  fs::remove_all(dir);
}

TEST(Pellick, WritesTheThreeFilesOfAHandMadeOutput) {
  const auto dir = fresh_dir("pellick_ok");
  vx::fsx::write_file_atomic(dir / "output.txt",
                             "scrm 3 1 -t 5\n7\n\n//\nsegsites: 3\npositions: 0.1 0.25 9.5e-01 \n010\n111\n000\n");
  vx::tools::convert_simulator_output(dir, 3);
  EXPECT_EQ(vx::read_file(dir / "SegSites.txt"), "            3\n");
  EXPECT_EQ(vx::read_file(dir / "MacsHaplotypes.txt"), "0 1 0\n1 1 1\n0 0 0\n");
  EXPECT_EQ(vx::read_file(dir / "PhysicalMapInput.txt"), "0.1\n0.25\n9.5e-01\n");
  // No sites: the count 0 and two empty files.
  vx::fsx::write_file_atomic(dir / "output.txt", "scrm 3 1 -t 0\n7\n\n//\nsegsites: 0\n");
  vx::tools::convert_simulator_output(dir, 3);
  EXPECT_EQ(vx::read_file(dir / "SegSites.txt"), "            0\n");
  EXPECT_EQ(vx::read_file(dir / "MacsHaplotypes.txt"), "");
  EXPECT_EQ(vx::read_file(dir / "PhysicalMapInput.txt"), "");
  fs::remove_all(dir);
}

// A chromosome of millions of sites, whose positions line is longer than the longest line a
// reader takes unless it allows more: the line's length follows from the count of sites before it.
TEST(Pellick, APositionsLineOfMillionsOfSitesIsRead) {
  const auto dir = fresh_dir("pellick_many");
  constexpr std::size_t kSites = 2'800'000;  // 25 bytes a site: some 70 MB
  std::string text = "scrm 2 1 -t 5\n7\n\n//\nsegsites: " + std::to_string(kSites) + "\npositions:";
  text.reserve(kSites * 28 + 100);
  char word[32];
  for (std::size_t k = 1; k <= kSites; ++k) {
    std::snprintf(word, sizeof word, " %.22f", static_cast<double>(k) / (kSites + 1));
    text += word;
  }
  ASSERT_GT(text.size(), vx::LineReader::max_line_bytes);
  text += "\n" + std::string(kSites, '0') + "\n" + std::string(kSites, '1') + "\n";
  vx::fsx::write_file_atomic(dir / "output.txt", text);
  text = std::string();
  vx::tools::convert_simulator_output(dir, 2);
  EXPECT_EQ(vx::read_file(dir / "SegSites.txt"), "      " + std::to_string(kSites) + "\n");
  vx::LineReader map(dir / "PhysicalMapInput.txt");
  std::size_t lines = 0;
  while (map.next()) ++lines;
  EXPECT_EQ(lines, kSites);
  fs::remove_all(dir);
}

// Rows long enough to be spread eight alleles at a time, with a tail: the written rows are the
// alleles joined by single blanks, and a stray character anywhere in a row is named with its line.
TEST(Pellick, LongRowsAreSpreadWholeAndAStrayCharacterAnywhereIsNamed) {
  const auto dir = fresh_dir("pellick_long");
  const std::string rows[] = {"0110100111010001101", "1111111111111111111", "0000000000000000000"};
  std::string head = "scrm 3 1 -t 5\n7\n\n//\nsegsites: 19\npositions:";
  for (int k = 1; k <= 19; ++k) head += " 0." + std::to_string(10 + k);
  head += "\n";
  std::string expected;
  for (const auto& r : rows) {
    for (std::size_t k = 0; k < r.size(); ++k) expected += std::string(k ? " " : "") + r[k];
    expected += "\n";
  }
  vx::fsx::write_file_atomic(dir / "output.txt", head + rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n");
  vx::tools::convert_simulator_output(dir, 3);
  EXPECT_EQ(vx::read_file(dir / "MacsHaplotypes.txt"), expected);

  const std::pair<std::size_t, char> strays[] = {{0, '2'}, {7, '/'}, {8, 'a'}, {15, ' '}, {16, '9'}, {18, 'O'}};
  for (const auto& [at, c] : strays) {
    std::string bad = rows[1];
    bad[at] = c;
    vx::fsx::write_file_atomic(dir / "output.txt", head + rows[0] + "\n" + bad + "\n" + rows[2] + "\n");
    const auto text = vxtest::expect_stop([&] { vx::tools::convert_simulator_output(dir, 3); }).text();
    EXPECT_NE(text.find(std::string("line 8: an allele must be 0 or 1, found '") + c + "'"), std::string::npos)
        << at << " -> " << text;
    EXPECT_FALSE(fs::exists(dir / "MacsHaplotypes.txt"));
  }
  fs::remove_all(dir);
}

}  // namespace
