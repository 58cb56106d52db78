// The staging folder a merge builds its data set in, as a killed or failed merge leaves it, and the
// swap of its data set through the run's ledger.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/killedend.hpp"
#include "tests/support/scratch.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/merge/staging.hpp"

namespace {

namespace fs = std::filesystem;
using vx::core::files::run_folders;

// One left with an empty Previous/ (a swap that failed before the working folder had a data set)
// holds nothing to keep: the next merge starts it anew. One whose Previous/ holds the folder's
// earlier data set stops the merge, naming it, and stays as it is.
TEST(Staging, OnlyAnEarlierDataSetLeftInItStopsTheNextMerge) {
  const vxtest::TempDir dir("staging");
  const fs::path staging = dir.path() / vx::merge::Staging::kName;
  fs::create_directories(staging / "Previous");
  fs::create_directories(staging / "New" / "SimulatedData");
  {
    vx::merge::Staging s(dir.path());
    EXPECT_TRUE(fs::is_directory(s.new_tree()));
    EXPECT_TRUE(fs::is_empty(s.new_tree()));
    EXPECT_FALSE(fs::exists(staging / "Previous"));
  }
  EXPECT_FALSE(fs::exists(staging));

  fs::create_directories(staging / "Previous" / "SimulatedData");
  vxtest::expect_stop([&] { vx::merge::Staging s(dir.path()); },
                      {.text_contains = {(staging / "Previous").parent_path().string(), "move its folders back"}});
  EXPECT_TRUE(fs::is_directory(staging / "Previous" / "SimulatedData"));
}

// A merge killed while it swapped the folders (the earlier ones into Previous/, then the new
// ones out of New/, in the order SimulatedData, Chromosomes, Selection) leaves each earlier
// folder in the working folder or in Previous/, and each new one in New/ or the working folder.
// Whichever step the kill came at, the next start puts the earlier data set back whole and
// removes the staging folder; after a swap that finished, the merged data set stays.
TEST(Staging, AStartPutsBackTheDataSetOfASwapCutShort) {
  const std::string S = "SimulatedData", C = "Chromosomes", L = "Selection";
  struct Case {
    const char* name;
    std::vector<std::string> work_old, work_new, previous, fresh;  // where the folders lie
    std::vector<std::string> kept_old, kept_new;                  // what the working folder holds after
    bool discarded = false;  // the earlier set renamed for removal and in part removed
  };
  const Case cases[] = {
      {"one earlier folder moved aside", {C, L}, {}, {S}, {S, C, L}, {S, C, L}, {}},
      {"every earlier folder moved aside", {}, {}, {S, C, L}, {S, C, L}, {S, C, L}, {}},
      {"one new folder moved in", {}, {S}, {S, C, L}, {C, L}, {S, C, L}, {}},
      {"every new folder moved in", {}, {S, C, L}, {S, C, L}, {}, {S, C, L}, {}},
      {"no earlier selection folder", {}, {S, C}, {S, C}, {L}, {S, C}, {}},
      {"the earlier set being removed", {}, {S, C, L}, {}, {}, {}, {S, C, L}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vxtest::TempDir dir("staging_cut");
    const fs::path staging = dir.path() / vx::merge::Staging::kName;
    auto lay = [](const fs::path& folder, const std::string& which) {
      fs::create_directories(folder / "inner");
      vxtest::write_text(folder / "inner" / "which.txt", which);
    };
    fs::create_directories(staging / "New");
    for (const auto& n : c.work_old) lay(dir.path() / n, "old");
    for (const auto& n : c.work_new) lay(dir.path() / n, "new");
    for (const auto& n : c.previous) lay(staging / "Previous" / n, "old");
    for (const auto& n : c.fresh) lay(staging / "New" / n, "new");
    if (c.discarded) lay(staging / "Discarded" / S, "old");
    vx::merge::Staging::recover(dir.path());
    EXPECT_FALSE(fs::exists(staging));
    for (const auto& n : {S, C, L}) {
      SCOPED_TRACE(n);
      const bool old = std::ranges::find(c.kept_old, n) != c.kept_old.end();
      const bool fresh = std::ranges::find(c.kept_new, n) != c.kept_new.end();
      ASSERT_EQ(fs::exists(dir.path() / n), old || fresh);
      if (old || fresh) {
        EXPECT_EQ(vxtest::bytes(dir.path() / n / "inner" / "which.txt"), old ? "old" : "new");
      }
    }
  }
}

// A staging folder, or a folder in it, that is a symbolic link leads to another folder, which no
// merge of this one built: the start never moves anything into or out of it. The link alone goes;
// a real staging folder with a linked New/ beside an earlier data set stops, naming it.
TEST(Staging, AStartFollowsNoLinkOutOfTheWorkingFolder) {
  struct Case {
    const char* name;
    std::string link;  // under the staging folder ("" for the folder itself), a link to the outside folder
    bool stops;
  };
  const Case cases[] = {
      {"the staging folder a link", "", false},
      {"Previous/ a link", "Previous", false},
      {"New/ a link beside an earlier data set", "New", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const vxtest::TempDir dir("staging_links"), elsewhere("staging_elsewhere");
    const fs::path staging = dir.path() / vx::merge::Staging::kName;
    // The outside folder looks like a staging folder with an earlier data set, and like its parts.
    for (const char* f : {"Previous/SimulatedData/p.txt", "New/Chromosomes/n.txt", "SimulatedData/s.txt"})
      vxtest::write_text(elsewhere.path() / f, "theirs\n");
    vxtest::write_text(dir.path() / "Chromosomes/c.txt", "mine\n");
    if (c.link.empty()) {
      fs::create_directory_symlink(elsewhere.path(), staging);
    } else {
      fs::create_directories(staging);
      if (c.link != "Previous") vxtest::write_text(staging / "Previous/Selection/q.txt", "mine before\n");
      fs::create_directory_symlink(elsewhere.path(), staging / c.link);
    }
    if (c.stops) {
      vxtest::expect_stop([&] { vx::merge::Staging::recover(dir.path()); },
                          {.text_contains = {staging.string(), "move its folders back"}});
    } else {
      vx::merge::Staging::recover(dir.path());
      EXPECT_FALSE(fs::exists(fs::symlink_status(staging)));
    }
    for (const char* f : {"Previous/SimulatedData/p.txt", "New/Chromosomes/n.txt", "SimulatedData/s.txt"})
      EXPECT_EQ(vxtest::bytes(elsewhere.path() / f), "theirs\n") << f;
    EXPECT_EQ(vxtest::bytes(dir.path() / "Chromosomes/c.txt"), "mine\n");
    EXPECT_FALSE(fs::exists(dir.path() / "SimulatedData"));
  }
}

// A merge swaps its data set in after it has rewritten the seed files: a swap that fails there (a
// new folder that cannot be moved in, here one missing from New/) is a stop after the seed. The
// run's ledger then puts everything back: the earlier data set, each of its folders whole, and the
// seed files, every byte; no staging folder, nothing put aside and no ledger is left.
TEST(Staging, ASwapThatFailsPutsTheSeedFilesAndTheEarlierDataSetBack) {
  const vxtest::TempDir dir("staging_failed_swap");
  const fs::path work = dir.path();
  for (const std::string_view folder : run_folders)
    vxtest::write_text(work / folder / "inner" / "which.txt", "earlier " + std::string(folder) + "\n");
  vxtest::write_text(work / "Seed.txt", "-6\n");
  vxtest::write_text(work / "SeedOld.txt", "-5\n");
  const auto before = vxtest::files_under(work);
  vxtest::expect_stop(
      [&] {
        vx::RunLedger ledger(work / vx::kRunLedgerName);
        vx::merge::Staging staging(work);
        for (const char* folder : {"SimulatedData", "Chromosomes"})
          vxtest::write_text(staging.new_tree() / folder / "inner" / "which.txt", "new\n");
        // The seed files, rewritten as the merge's input has been checked whole.
        vx::fsx::write_file_atomic(work / "SeedOld.txt", "-6\n");
        vx::fsx::write_file_atomic(work / "Seed.txt", "-7\n");
        staging.swap();
      },
      {.kind = vx::StopKind::Error, .text_contains = {"cannot rename", "Selection", "put back as it was"}});
  EXPECT_EQ(vxtest::files_under(work), before);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(work)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Chromosomes", "Seed.txt", "SeedOld.txt", "Selection", "SimulatedData"}));
}

// A merge killed (SIGKILL) at any moment from the rewrite of its seed files to its end (the swap of
// its data set, and its ledger settled) leaves, once the next run has carried out the ledger and
// swept the folder, either the earlier data set with the earlier seed files or the merged one with
// the new: never the one with the other's seed. The merge's end runs in a process of its own, killed
// at points spread over the time it takes.
TEST(Staging, AMergeKilledAtAnyMomentOfItsEndLeavesTheEarlierOrTheMergedDataSet) {
  const vxtest::TempDir dir("staging_killed");
  const fs::path work = dir.path();
  const auto lay_out = [&] {
    for (const auto& e : fs::directory_iterator(work)) fs::remove_all(e.path());
    for (const std::string_view folder : run_folders)
      vxtest::write_text(work / folder / "f.txt", "earlier " + std::string(folder) + "\n");
    vxtest::write_text(work / "Seed.txt", "-6\n");
    vxtest::write_text(work / "SeedOld.txt", "-5\n");
  };
  // `ready` is called once the data set is built, right before the seed files are rewritten.
  const auto merge = [&](const std::function<void()>& ready) {
    vx::RunLedger ledger(work / vx::kRunLedgerName);
    {
      vx::merge::Staging staging(work);
      for (const std::string_view folder : run_folders)
        vxtest::write_text(staging.new_tree() / folder / "g.txt", "merged\n");
      ready();
      vx::fsx::write_file_atomic(work / "SeedOld.txt", "-6\n");
      vx::fsx::write_file_atomic(work / "Seed.txt", "-7\n");
      staging.swap();
    }
    ledger.settle();
  };
  // What the next run does first.
  const auto put_right = [&] {
    vx::RunLedger::carry_out(work / vx::kRunLedgerName);
    vx::merge::remove_leftovers(work);
  };
  vxtest::kill_across_the_end(lay_out, merge, put_right, [&] { return vxtest::files_under(work); });
  // The merged data set, as a merge that is not killed leaves it.
  lay_out();
  merge([] {});
  EXPECT_EQ(vxtest::bytes(work / "Seed.txt"), "-7\n");
  EXPECT_EQ(vxtest::bytes(work / "Selection" / "g.txt"), "merged\n");
}

}  // namespace
