// Every built-in population history, as the option text gives it, runs through the coalescent
// simulator stand-in and its converter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/process.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/histories.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/founders/macscases.hpp"

namespace fs = std::filesystem;

namespace {

// Takes six history words in turn through settled settings, an argument list, the macs program and
// then Pellick, and checks the two text files left in a shared scratch folder. Pellick is given
// just the haplotype count and that folder, so it has to run after macs and with the same count.
TEST(SimulatorRuns, EveryBuiltInHistoryRunsThroughTheStandIns) {
  const fs::path bin = VX_BIN_DIR;
  // The process id keeps test processes running at the same time out of one another's folder.
  const auto dir = fs::temp_directory_path() / ("vx_simruns_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  constexpr std::int64_t nhaps = 12;
  for (const char* word : {"internaltest", "internalcattle", "internalrabbit", "internalmaize",
                           "internalmaizelandrace", "internalwheat"}) {
    // A short chromosome keeps the run small; the case fills the population size and Vexmoor's map.
    vx::core::HistorySettings given{.morgansmacs = 1e-3, .mutationratemacs = 2.5e-7, .chrlengthbasesmacs = 100000,
                                   .internalmorgans = true, .internaleffecpopsize = true};
    const auto* history = vx::core::builtin_history(word);
    ASSERT_NE(history, nullptr) << word;
    const std::string macsparams = vx::founders::macs_parameters(word, vx::core::settle_history_settings(*history, given));
    const auto args = vx::founders::macs_arguments(nhaps, macsparams, false, 5);
    const auto macs = vx::run_process(bin / "macs", args, dir, {.stdout_path = "output.txt", .stderr_path = "debug.txt"});
    ASSERT_TRUE(macs.ok()) << word << ": " << macs.describe() << "\n" << vx::read_file(dir / "debug.txt");
    // Both streams go to one file, so the failure message below can show all that the program
    // printed.
    const auto pellick = vx::run_process(bin / "Pellick", {std::to_string(nhaps)}, dir,
                                         {.stdout_path = "pellick.txt", .stderr_path = "pellick.txt"});
    ASSERT_TRUE(pellick.ok()) << word << ": " << vx::read_file(dir / "pellick.txt");
    vx::LineReader in(dir / "SegSites.txt");
    ASSERT_TRUE(in.next());
    const auto n = vx::Fields(in).i64("number of segregating sites");
    EXPECT_GT(n, 0) << word;
    EXPECT_EQ(vx::core::count_lines(dir / "MacsHaplotypes.txt"), nhaps) << word;
  }
  // A failed ASSERT returns before this line, so the folder and its debug.txt then stay behind for
  // inspection.
  fs::remove_all(dir);
}

}  // namespace
