// Option text of the coalescent simulator: built-in population histories, the scaled rates, a
// user's history file, and the argument vector the simulator is started with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/core/histories.hpp"
#include "vexmoor/founders/macscases.hpp"

namespace fs = std::filesystem;
using namespace vx::founders;

namespace {

// The simulator settings of a run: values and their "Internal" flags, all "Internal" unless a test
// gives a value.
struct Settings : vx::core::HistorySettings {
  Settings() {
    internaleffecpopsize = internalchrlenbasesmacs = internalmorgans = internalmorgansmacs =
        internalmutationratemacs = true;
  }
};

// What a run does with the setting: its "Internal" values settled from a built-in history when the
// settings are checked, then the option text built from them.
std::string run_cases(const std::string& pophistorymacs, Settings& s) {
  if (const auto* history = vx::core::builtin_history(pophistorymacs))
    static_cast<vx::core::HistorySettings&>(s) = vx::core::settle_history_settings(*history, s);
  return macs_parameters(pophistorymacs, s);
}

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (auto p = text.find(word); p != std::string::npos; p = text.find(word, p + 1)) ++n;
  return n;
}

TEST(MacsCases, BuiltInCasesFillInternalSettingsAndGiveTheirOptionText) {
  struct Case {
    std::string word;
    std::int64_t ne, bases;
    double morgans;
    std::string rates;  // the option text up to the history
    std::size_t triples;
    std::string last_triple;
  };
  // Morgans 1.36 and 1.43 are single-precision constants widened to double.
  const Case cases[] = {
      {"internaltest", 100, 100000000, 1.0, "100000000 -t   0.10E-04 -r   0.40E-05 ", 0, ""},
      {"InternalCattle", 100, 100000000, 1.0, "100000000 -t   0.10E-04 -r   0.40E-05 ", 31, "-eN 2500.00 1000.0"},
      {"internalrabbit", 100, 159000000, 1.3600000143051147, "159000000 -t   0.44E-05 -r   0.34E-05 ", 19,
       "-eN 5.00 1000.00"},
      {"internalmaize", 100, 200000000, 2.0, "200000000 -t   0.50E-05 -r   0.40E-05 ", 15, "-eN 5.00 100"},
      {"INTERNALMAIZELANDRACE", 100, 200000000, 2.0, "200000000 -t   0.50E-05 -r   0.40E-05 ", 28,
       "-eN 30.00 2000"},
      {"internalwheat other words", 50, 800000000, 1.4299999475479126, "800000000 -t   0.40E-06 -r   0.36E-06 ", 26,
       "-eN 500.00 640"},
  };
  for (const auto& c : cases) {
    Settings s;
    const auto text = run_cases(c.word, s);
    EXPECT_EQ(s.effecpopsize, c.ne) << c.word;
    EXPECT_EQ(s.chrlengthbasesmacs, c.bases) << c.word;
    EXPECT_EQ(s.morgans, c.morgans) << c.word;
    EXPECT_EQ(s.morgansmacs, c.morgans) << c.word;
    EXPECT_EQ(text.substr(0, c.rates.size()), c.rates) << c.word;
    EXPECT_EQ(count_of(text, "-eN"), c.triples) << c.word;
    if (c.triples > 0) {
      EXPECT_EQ(text.substr(c.rates.size(), 3), "-eN") << c.word;
      EXPECT_EQ(text.substr(text.size() - c.last_triple.size()), c.last_triple) << c.word;
    } else {
      EXPECT_EQ(text, c.rates);  // an empty history leaves one trailing blank
    }
  }
}

TEST(MacsCases, SettingsGivenAsNumbersKeepTheirValues) {
  Settings s;
  s.internalchrlenbasesmacs = false;
  s.chrlengthbasesmacs = 300000000;
  s.internaleffecpopsize = false;
  s.effecpopsize = 250;
  s.internalmorgans = false;
  s.morgans = 3.5;
  const auto text = run_cases("internalcattle", s);
  EXPECT_EQ(s.chrlengthbasesmacs, 300000000);
  EXPECT_EQ(s.effecpopsize, 250);
  EXPECT_EQ(s.morgans, 3.5);
  EXPECT_EQ(s.morgansmacs, 1.0);
  // 2.5 / bases, each step in single precision, with the user's length.
  EXPECT_EQ(s.mutationratemacs, static_cast<double>(2.5f * (1.0f / 300000000.0f)));
  // 4 * 250 * 8.33e-9 and 4 * 250 * (1 / 3e8).
  EXPECT_EQ(text.substr(0, 38), "300000000 -t   0.83E-05 -r   0.33E-05 ");
}

TEST(MacsCases, RatesAreWrittenWithTwoSignificantDigits) {
  struct Case {
    std::int64_t bases, ne;
    double mu, morgans;
    std::string history, want;
  };
  const Case cases[] = {
      {100000000, 100, 1.0e-8, 1.0, "", "100000000 -t   0.40E-05 -r   0.40E-05 "},
      // 4 * 1 * 9.96e-6 rounds up to the next decade; a rate of 4 has a positive exponent.
      {1000, 1, 2.49e-6, 1000.0, "-eN 0.1 2   ", "1000 -t   0.10E-04 -r   0.40E+01 -eN 0.1 2"},
      {10, 1, 0.0, 0.0, " -eG 0 1", "10 -t   0.00E+00 -r   0.00E+00  -eG 0 1"},
  };
  for (const auto& c : cases) {
    std::string text;
    calculate_macs_params(text, c.bases, c.ne, c.mu, c.morgans, c.history);
    EXPECT_EQ(text, c.want);
  }
  std::string text;
  vxtest::expect_stop([&] { calculate_macs_params(text, 0, 100, 1e-8, 1.0, ""); },
                      {.text_contains = {"ChromosomeLengthBasesMaCS"}});
  vxtest::expect_stop([&] { calculate_macs_params(text, 1000, 0, 1e-8, 1.0, ""); },
                      {.text_contains = {"EffectivePopulationSize"}});
}

TEST(MacsCases, PigAndChickenHaveNoHistoryYet) {
  for (const auto& [word, animal] : {std::pair{"InternalPig", "pig"}, std::pair{"internalchicken", "chicken"}}) {
    Settings s;
    const auto stop = vxtest::expect_stop([&] { run_cases(word, s); });
    EXPECT_EQ(stop.kind(), vx::StopKind::Plain);
    EXPECT_EQ(stop.text(), std::string(" TODO: need to find Ne values in the past for ") + animal + "!!!\n");
  }
}

class HistoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vx_history_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& content) {
    const auto p = dir_ / "MyHistory.txt";
    vx::fsx::write_file_atomic(p, content);
    return p.string();
  }
  static Settings given() {
    Settings s;
    s.internaleffecpopsize = s.internalchrlenbasesmacs = s.internalmorgans = s.internalmorgansmacs =
        s.internalmutationratemacs = false;
    s.effecpopsize = 100;
    s.chrlengthbasesmacs = 1000000;
    s.morgans = s.morgansmacs = 1.0;
    s.mutationratemacs = 2.5e-8;
    return s;
  }
  fs::path dir_;
};

TEST_F(HistoryFile, OnlyTheWholeFirstLineCountsAndTheWarningsArePrinted) {
  std::string first;
  for (int k = 0; k < 40; ++k) first += "-eN " + std::to_string(k + 1) + ".5 " + std::to_string(2 * k + 2) + " ";
  ASSERT_GT(first.size(), 300u);
  const auto file = write(first + "   \n\n \t\n");
  Settings s = given();
  testing::internal::CaptureStdout();
  const auto text = run_cases(file + "   ", s);
  const auto printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(text, "1000000 -t   0.10E-04 -r   0.40E-03 " + first.substr(0, first.size() - 1));
  EXPECT_EQ(printed,
            " WARNING: User specified file with -eN options for MaCs are being read in.\n"
            " Please ensure that the following specfile parameters are set to External:\n"
            " MutationRateMaCS, ChromosomeLengthBasesMaCS, EffectivePopulationSizeBaseMaCs\n"
            " ChromosomeLengthMorgansMaCS, ChromosomeLengthMorgansVexmoor\n"
            " \n");
  EXPECT_EQ(s.effecpopsize, 100);
  EXPECT_EQ(s.chrlengthbasesmacs, 1000000);
  // A file without options on its first line (empty, blank, or options only further down) would
  // simulate a constant size under the name of a history: it stops, naming the file and the key.
  for (const std::string content : {"", "\n", "   \t\n-eN 0.5 2\n"}) {
    const auto empty = write(content);
    const auto stop = vxtest::expect_stop([&] { read_population_history(empty); }).text();
    EXPECT_NE(stop.find(empty + ", named by PopulationHistoryMaCS in VexmoorSpec.txt, holds no history options"),
              std::string::npos)
        << stop;
  }
  // Options on a second line would never reach the simulator: the line stops the run, naming it,
  // whatever it holds (blank lines after the first are passed over).
  for (const std::string second : {"-eN 0.5 5000.0 -this-is-not-an-option x y z", "-eN 99 99", "x"}) {
    const auto file2 = write("-eN 0.05 2.0\n\n" + second + "\n");
    const auto stop = vxtest::expect_stop([&] { read_population_history(file2); }).text();
    EXPECT_NE(stop.find(file2 + ", line 3: the file holds one line (the coalescent simulator's history options"),
              std::string::npos)
        << stop;
    EXPECT_NE(stop.find("and this line, '" + second + "', would be passed over"), std::string::npos) << stop;
  }
}

TEST_F(HistoryFile, WordsThatAreNeitherOptionsNorNumbersAreRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"-eN 0.1 2 ; rm -rf /", "';'"},
      {"-eN 0.1 $(reboot)", "'$(reboot)'"},
      {"-eN 0.1 2 >out.txt", "'>out.txt'"},
      {"-eN 0.1 '2'", "''2''"},
      {"-e5 0.1 2", "'-e5'"},
  };
  for (const auto& [line, word] : cases) {
    const auto file = write(line + "\n");
    const auto text = vxtest::expect_stop([&] { read_population_history(file); }).text();
    EXPECT_NE(text.find(file + ", line 1: " + word + " is neither"), std::string::npos) << text;
  }
  EXPECT_EQ(read_population_history(write("-eN 0.1 2 -eG 0 -1.5E-2\t-I 2 5 5 1.\n")),
            "-eN 0.1 2 -eG 0 -1.5E-2\t-I 2 5 5 1.");
}

TEST_F(HistoryFile, MissingFileOrInternalSettingsStopTheRun) {
  Settings s = given();
  testing::internal::CaptureStdout();
  // A misspelt or bare case word is a file name.
  const auto missing = vxtest::expect_stop([&] { run_cases("internal", s); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(missing.kind(), vx::StopKind::Error);
  EXPECT_NE(missing.text().find("internal"), std::string::npos);

  Settings t = given();
  t.internalchrlenbasesmacs = true;
  t.internalmorgans = true;
  testing::internal::CaptureStdout();
  const auto internal = vxtest::expect_stop([&] { run_cases(write("-eN 0.1 2\n"), t); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(internal.kind(), vx::StopKind::Error);
  EXPECT_NE(internal.text().find("not Internal: ChromosomeLengthBasesMaCS, ChromosomeLengthMorgansVexmoor"),
            std::string::npos)
      << internal.text();
}

TEST(MacsCases, ArgumentsAreTheWordsOfTheOptionText) {
  EXPECT_EQ(macs_arguments(1000, "100000000 -t   0.10E-04 -r   0.40E-05 ", false, std::nullopt),
            (std::vector<std::string>{"1000", "100000000", "-t", "0.10E-04", "-r", "0.40E-05"}));
  EXPECT_EQ(macs_arguments(20, "1000 -t   0.10E-04 -r   0.40E-05 -eN  0.5\t2 ", true, 77),
            (std::vector<std::string>{"20", "1000", "-t", "0.10E-04", "-r", "0.40E-05", "-eN", "0.5", "2", "-R",
                                      "Hotspots.txt", "-s", "77"}));
}

}  // namespace
