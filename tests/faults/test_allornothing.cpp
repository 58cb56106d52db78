// Every run of the three programs is all or nothing. A run that does not end well, whatever ends
// it, leaves its folder as it found it: the earlier run's files and folders, Seed.txt and
// SeedOld.txt included, every byte of them, or the user's files alone where there was no earlier
// run, and no file of its own. A run that ends well leaves its whole output and nothing of the
// earlier run.
//
// The table below holds the whole class: for every kind of run and every way a run can end early,
// the test that shows the folder as it was (or the whole run), or why that end cannot happen. The
// tests after it are the cells that no other test holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "common/ledger.hpp"
#include "tests/faults/runs.hpp"
#include "tests/support/marked.hpp"
#include "tests/support/sourcescan.hpp"

namespace {

using namespace vxtest;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// The table

const char* const kRunKinds[] = {"fresh run",       "continued window", "import stage 1", "import stage 2",
                                 "replicate merge", "directory merge",  "quenrath",       "QuenrathP"};
const char* const kEarlyEnds[] = {"stop before the seed", "stop after the seed", "SIGTERM", "SIGINT", "SIGHUP",
                                  "SIGKILL, then the next start", "full disk", "failed child program"};

struct Cell {
  const char* kind;
  const char* end;
  const char* test;    // "Suite.Name" of the test that holds the cell, or null
  const char* cannot;  // why the end cannot happen to the kind of run, or null
};

const char* const kNoChildOfAMerge =
    "a merge starts no program: it reads the runs' files and builds its data set itself";
const char* const kNoChildOfAnAnalysis = "the analysis programs start no program";

const Cell kCells[] = {
    {"fresh run", "stop before the seed", "StopTable.EveryStopOfTheInputComesBeforeTheSeedWithTheFolderUnchanged", nullptr},
    {"fresh run", "stop after the seed", "AllOrNothing.AFreshRunEndedEarlyLeavesTheEarlierRun", nullptr},
    {"fresh run", "SIGTERM", "AllOrNothing.AFreshRunEndedEarlyLeavesTheEarlierRun", nullptr},
    {"fresh run", "SIGINT", "AllOrNothing.AFreshRunEndedEarlyLeavesTheEarlierRun", nullptr},
    {"fresh run", "SIGHUP", "AllOrNothing.AFreshRunEndedEarlyLeavesTheEarlierRun", nullptr},
    {"fresh run", "SIGKILL, then the next start", "Kills.AFreshRunKilledAnywhereIsRunAgainToTheSameFiles", nullptr},
    {"fresh run", "full disk", "AllOrNothing.ARunOnAFullDiskLeavesItsFolderAsItWas", nullptr},
    {"fresh run", "failed child program", "AllOrNothing.AFreshRunEndedEarlyLeavesTheEarlierRun", nullptr},

    {"continued window", "stop before the seed", "Windows.AWindowLeavingAGapAfterTheEarlierRunStopsNamingTheWindow", nullptr},
    {"continued window", "stop after the seed",
     "Windows.AWindowInsideAnEarlierRunThatFailsOrIsKilledPutsTheLaterGenerationsBack", nullptr},
    {"continued window", "SIGTERM", "Kills.AnEndingSignalPutsAContinuedWindowsFolderBack", nullptr},
    {"continued window", "SIGINT", "Kills.AnEndingSignalPutsAContinuedWindowsFolderBack", nullptr},
    {"continued window", "SIGHUP", "Kills.AnEndingSignalPutsAContinuedWindowsFolderBack", nullptr},
    {"continued window", "SIGKILL, then the next start", "Kills.AContinuedRunKilledAnywhereIsRunAgainToTheSameFiles",
     nullptr},
    {"continued window", "full disk", "AllOrNothing.ARunOnAFullDiskLeavesItsFolderAsItWas", nullptr},
    {"continued window", "failed child program", "AllOrNothing.AContinuedWindowWhoseAnalysisFailsLeavesTheEarlierRun",
     nullptr},

    {"import stage 1", "stop before the seed", "AllOrNothing.AFirstImportStageEndedEarlyLeavesTheEarlierRun", nullptr},
    {"import stage 1", "stop after the seed", "AllOrNothing.AFirstImportStageEndedEarlyLeavesTheEarlierRun", nullptr},
    {"import stage 1", "SIGTERM", "AllOrNothing.AFirstImportStageEndedEarlyLeavesTheEarlierRun", nullptr},
    {"import stage 1", "SIGINT", "AllOrNothing.AFirstImportStageEndedEarlyLeavesTheEarlierRun", nullptr},
    {"import stage 1", "SIGHUP", "AllOrNothing.AFirstImportStageEndedEarlyLeavesTheEarlierRun", nullptr},
    {"import stage 1", "SIGKILL, then the next start", "AllOrNothing.AFirstImportStageEndedEarlyLeavesTheEarlierRun",
     nullptr},
    {"import stage 1", "full disk", "AllOrNothing.ARunOnAFullDiskLeavesItsFolderAsItWas", nullptr},
    {"import stage 1", "failed child program", "AllOrNothing.AFirstImportStageEndedEarlyLeavesTheEarlierRun", nullptr},

    {"import stage 2", "stop before the seed", "AllOrNothing.ASecondImportStageEndedEarlyLeavesTheFirstStage", nullptr},
    {"import stage 2", "stop after the seed", "AllOrNothing.ASecondImportStageEndedEarlyLeavesTheFirstStage", nullptr},
    {"import stage 2", "SIGTERM", "AllOrNothing.ASecondImportStageEndedEarlyLeavesTheFirstStage", nullptr},
    {"import stage 2", "SIGINT", "AllOrNothing.ASecondImportStageEndedEarlyLeavesTheFirstStage", nullptr},
    {"import stage 2", "SIGHUP", "AllOrNothing.ASecondImportStageEndedEarlyLeavesTheFirstStage", nullptr},
    {"import stage 2", "SIGKILL, then the next start", "AllOrNothing.ASecondImportStageEndedEarlyLeavesTheFirstStage",
     nullptr},
    {"import stage 2", "full disk", "AllOrNothing.ARunOnAFullDiskLeavesItsFolderAsItWas", nullptr},
    {"import stage 2", "failed child program", "AllOrNothing.ASecondImportStageEndedEarlyLeavesTheFirstStage", nullptr},

    {"replicate merge", "stop before the seed", "ReplicateMerge.BadInputStopsNamingWhereAndLeavesTheFolderAsItWas",
     nullptr},
    {"replicate merge", "stop after the seed", "Staging.ASwapThatFailsPutsTheSeedFilesAndTheEarlierDataSetBack", nullptr},
    {"replicate merge", "SIGTERM", "AllOrNothing.AMergeEndedEarlyLeavesTheEarlierDataSetOrTheWholeMerge", nullptr},
    {"replicate merge", "SIGINT", "AllOrNothing.AMergeEndedEarlyLeavesTheEarlierDataSetOrTheWholeMerge", nullptr},
    {"replicate merge", "SIGHUP", "AllOrNothing.AMergeEndedEarlyLeavesTheEarlierDataSetOrTheWholeMerge", nullptr},
    {"replicate merge", "SIGKILL, then the next start",
     "Staging.AMergeKilledAtAnyMomentOfItsEndLeavesTheEarlierOrTheMergedDataSet", nullptr},
    {"replicate merge", "full disk", "AllOrNothing.ARunOnAFullDiskLeavesItsFolderAsItWas", nullptr},
    {"replicate merge", "failed child program", nullptr, kNoChildOfAMerge},

    {"directory merge", "stop before the seed", "DirectoryMerge.BadInputStopsAndLeavesTheWorkingFolderAsItWas", nullptr},
    {"directory merge", "stop after the seed", "Staging.ASwapThatFailsPutsTheSeedFilesAndTheEarlierDataSetBack", nullptr},
    {"directory merge", "SIGTERM", "AllOrNothing.AMergeEndedEarlyLeavesTheEarlierDataSetOrTheWholeMerge", nullptr},
    {"directory merge", "SIGINT", "AllOrNothing.AMergeEndedEarlyLeavesTheEarlierDataSetOrTheWholeMerge", nullptr},
    {"directory merge", "SIGHUP", "AllOrNothing.AMergeEndedEarlyLeavesTheEarlierDataSetOrTheWholeMerge", nullptr},
    {"directory merge", "SIGKILL, then the next start",
     "Staging.AMergeKilledAtAnyMomentOfItsEndLeavesTheEarlierOrTheMergedDataSet", nullptr},
    {"directory merge", "full disk", "AllOrNothing.ARunOnAFullDiskLeavesItsFolderAsItWas", nullptr},
    {"directory merge", "failed child program", nullptr, kNoChildOfAMerge},

    {"quenrath", "stop before the seed", "AllOrNothing.AnAnalysisEndedEarlyLeavesItsFolderAsItWas", nullptr},
    {"quenrath", "stop after the seed", "AllOrNothing.AnAnalysisEndedEarlyLeavesItsFolderAsItWas", nullptr},
    {"quenrath", "SIGTERM", "AllOrNothing.AnAnalysisEndedEarlyLeavesItsFolderAsItWas", nullptr},
    {"quenrath", "SIGINT", "AllOrNothing.AnAnalysisEndedEarlyLeavesItsFolderAsItWas", nullptr},
    {"quenrath", "SIGHUP", "AllOrNothing.AnAnalysisEndedEarlyLeavesItsFolderAsItWas", nullptr},
    {"quenrath", "SIGKILL, then the next start", "Kills.AnAnalysisKilledBeforeItsEndIsPutBackByTheNextStart", nullptr},
    {"quenrath", "full disk", "AllOrNothing.ARunOnAFullDiskLeavesItsFolderAsItWas", nullptr},
    {"quenrath", "failed child program", nullptr, kNoChildOfAnAnalysis},

    {"QuenrathP", "stop before the seed", "AllOrNothing.AnAnalysisEndedEarlyLeavesItsFolderAsItWas", nullptr},
    {"QuenrathP", "stop after the seed", "AllOrNothing.AnAnalysisEndedEarlyLeavesItsFolderAsItWas", nullptr},
    {"QuenrathP", "SIGTERM", "AllOrNothing.AnAnalysisEndedEarlyLeavesItsFolderAsItWas", nullptr},
    {"QuenrathP", "SIGINT", "AllOrNothing.AnAnalysisEndedEarlyLeavesItsFolderAsItWas", nullptr},
    {"QuenrathP", "SIGHUP", "AllOrNothing.AnAnalysisEndedEarlyLeavesItsFolderAsItWas", nullptr},
    {"QuenrathP", "SIGKILL, then the next start", "Kills.AnAnalysisKilledBeforeItsEndIsPutBackByTheNextStart", nullptr},
    {"QuenrathP", "full disk", "AllOrNothing.ARunOnAFullDiskLeavesItsFolderAsItWas", nullptr},
    {"QuenrathP", "failed child program", nullptr, kNoChildOfAnAnalysis},
};

// "Suite.Name" of every test that the test sources under tests/ define; one in a comment (a test
// commented out) is none.
std::set<std::string> defined_tests() {
  std::set<std::string> out;
  const std::regex test(R"(\bTEST(?:_F)?\(\s*(\w+)\s*,\s*(\w+)\s*\))");
  for (const auto& e : fs::recursive_directory_iterator(fs::path(VX_SOURCE_DIR) / "tests")) {
    if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
    const std::string text = scan::code_only(bytes(e.path()));
    for (auto it = std::sregex_iterator(text.begin(), text.end(), test); it != std::sregex_iterator(); ++it)
      out.insert((*it)[1].str() + "." + (*it)[2].str());
  }
  return out;
}

// Every kind of run meets every way to end early exactly once, and each cell names a test that
// exists or says why that end cannot happen: a kind or an end added to the lists without its cells
// fails here, as does a cell whose test was renamed or removed.
TEST(AllOrNothing, EveryKindOfRunHasACellForEveryWayToEndEarly) {
  std::map<std::pair<std::string, std::string>, int> seen;
  const std::set<std::string> kinds(std::begin(kRunKinds), std::end(kRunKinds));
  const std::set<std::string> ends(std::begin(kEarlyEnds), std::end(kEarlyEnds));
  const auto tests = defined_tests();
  ASSERT_TRUE(tests.contains("AllOrNothing.EveryKindOfRunHasACellForEveryWayToEndEarly"));
  for (const Cell& c : kCells) {
    SCOPED_TRACE(std::string(c.kind) + " / " + c.end);
    EXPECT_TRUE(kinds.contains(c.kind)) << "not a kind of run of the table";
    EXPECT_TRUE(ends.contains(c.end)) << "not a way to end early of the table";
    ++seen[{c.kind, c.end}];
    EXPECT_NE(c.test == nullptr, c.cannot == nullptr) << "a cell names a test or says why it cannot happen";
    if (c.test != nullptr) {
      EXPECT_TRUE(tests.contains(c.test)) << c.test << " is no test of tests/";
    }
    if (c.cannot != nullptr) {
      EXPECT_GT(std::strlen(c.cannot), 20u);
    }
  }
  for (const char* kind : kRunKinds)
    for (const char* end : kEarlyEnds) EXPECT_EQ((seen[{kind, end}]), 1) << kind << " / " << end;
}

// ---------------------------------------------------------------------------------------------
// Helpers

using Edits = std::vector<std::pair<std::string, std::string>>;

// The same with the parents of generation 4 (the candidates of the second cycle) imported, at the
// first stage (the run up to their evaluation) or the second (a window of generation 4 that takes
// the user's pedigree).
std::string import_spec(int stage, Edits more = {}) {
  Edits edits = {{"SelectionFlexibilityOnOff", "SelectionFlexibilityOnOff,On"},
                 {"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration,4"},
                 {"ImportStagePut1ToComputeBV2ToContinue", "ImportStagePut1ToComputeBV2ToContinue," + std::to_string(stage)}};
  if (stage == 2)
    edits.insert(edits.end(), {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                               {"StartStopGeneration", "StartStopGeneration,4,4"}});
  edits.insert(edits.end(), more.begin(), more.end());
  return estimating_spec(std::move(edits));
}

// The user's pedigree of generation 4 (ids 121..160), its parents from generation 3 (ids 81..120).
std::string external_pedigree() {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += std::to_string(121 + i) + " " + std::to_string(81 + 2 * (i % 10)) + " " + std::to_string(82 + 2 * (i % 10)) +
            "\n";
  return text;
}
const char* const kExternalPedigree = "Selection/SelectionFolder2/ExternalPedigree.txt";

// A complete run of the small estimating selection.
const fs::path& estimating_run() {
  static const Made made("aon_estimating", [](const fs::path& dir, const fs::path& logs) {
    copy_example("selection-gblup", dir);
    write_text(dir / "VexmoorSpec.txt", estimating_spec());
    must_run(dir, logs);
  });
  return made.path();
}

// The first stage of an import, run whole.
const fs::path& first_stage() {
  static const Made made("aon_stage1", [](const fs::path& dir, const fs::path& logs) {
    copy_example("selection-gblup", dir);
    write_text(dir / "VexmoorSpec.txt", import_spec(1));
    must_run(dir, logs);
  });
  return made.path();
}

// The folder the first stage left, with the user's pedigree and the settings of the second stage.
void lay_out_second_stage(const fs::path& dir) {
  copy_folder(first_stage(), dir);
  write_text(dir / kExternalPedigree, external_pedigree());
  write_text(dir / "VexmoorSpec.txt", import_spec(2));
}

// Runs to merge, made once: a base run of generations 1 and 2 (two of burn-in, two of selection in
// all) and two runs that continued copies of it, with seeds of their own, over generations 3 and 4.
struct MergeSources {
  TempDir root{"aon_merge_runs"};
  fs::path base = root.path() / "base", r1 = root.path() / "r1", r2 = root.path() / "r2";
};

std::string merge_runs_spec(Edits more) {
  more.insert(more.begin(), {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                             {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,2"},
                             {"NumberGenerationsSelection", "NumberGenerationsSelection,2"}});
  return small_vexmoor_spec(std::move(more));
}

const MergeSources& merge_sources() {
  static MergeSources made;
  static const bool ready = [] {
    const TempDir logs("aon_merge_runs_logs");
    copy_example("basic", made.base);
    write_text(made.base / "VexmoorSpec.txt", merge_runs_spec({{"StartStopGeneration", "StartStopGeneration,1,2"}}));
    must_run(made.base, logs.path());
    for (const auto& [dir, seed] : {std::pair{made.r1, "-7"}, std::pair{made.r2, "-11"}}) {
      fs::copy(made.base, dir, fs::copy_options::recursive);
      write_text(dir / "Seed.txt", std::string(seed) + "\n");
      write_text(dir / "VexmoorSpec.txt", merge_runs_spec({{"StartStopGeneration", "StartStopGeneration,3,4"}}));
      must_run(dir, logs.path());
    }
    return true;
  }();
  (void)ready;
  return made;
}

// The folder of a merge of the runs (a replicate merge of three chosen individuals, or a directory
// merge of the base and both runs; the list names them by their whole paths, so that the folder may
// lie anywhere) holding the data set that the same merge made there before: an earlier data set,
// marked as such by a file of its own in each of its three folders and by a seed of its own.
fs::path lay_out_earlier_merge(const std::string& kind) {
  const MergeSources& runs = merge_sources();
  const fs::path made = runs.root.path() / (kind + "_merge");
  static std::set<std::string> done;
  if (!done.contains(kind)) {
    fs::create_directories(made);
    if (kind == "replicate") {
      write_text(made / "VexmoorSpec.txt",
                 merge_runs_spec({{"StartStopGeneration", "StartStopGeneration,1,2"}, {"MergeTypes", "MergeTypes,Ids"},
                                  {"NumberOfMergeRuns", "NumberOfMergeRuns,3"}, {"MergeFiles", "MergeFiles,list.txt"}}));
      std::string list = runs.base.string() + "\n";
      for (const auto& [id, run] : {std::pair{"7", &runs.r1}, std::pair{"60", &runs.r2}, std::pair{"75", &runs.base}})
        list += merge_list_line(id, run->string());
      write_text(made / "list.txt", list);
    } else {
      write_text(made / "VexmoorSpec.txt",
                 merge_runs_spec({{"MergeTypes", "MergeTypes,Directories"}, {"NumberOfMergeRuns", "NumberOfMergeRuns,2"},
                                  {"MergeFiles", "MergeFiles,list.txt"}}));
      write_text(made / "list.txt", runs.base.string() + "\n" + runs.r1.string() + "\n" + runs.r2.string() + "\n");
    }
    write_text(made / "Seed.txt", "-3\n");
    const TempDir logs("aon_merge_logs");
    must_run(made, logs.path());
    for (const char* folder : {"SimulatedData", "Chromosomes", "Selection"})
      write_text(made / folder / "EarlierDataSet.txt", "the earlier data set\n");
    write_text(made / "Seed.txt", "-5\n");
    done.insert(kind);
  }
  return made;
}

// What a program started for a case says of how it ended.
std::string said(const fs::path& logs) {
  return "--- stdout:\n" + bytes(logs / "stdout.txt") + "--- stderr:\n" + bytes(logs / "stderr.txt");
}

// `program` started in `dir` (with `bin` first on its PATH), sent `sig` alone once `ready` says the
// run is under way: it ends by that signal, names it, and has put its folder back as it was.
void expect_signal_puts_back(const std::string& program, const fs::path& dir, const fs::path& bin, int sig,
                             const std::function<bool()>& ready) {
  SCOPED_TRACE(::strsignal(sig));
  const TempDir logs("aon_signal_logs");
  const Folder before = snapshot(dir);
  Started run = start_with_path_first(bin, dir, logs.path(), program);
  ASSERT_TRUE(run.wait_until(ready, 60s)) << "the run ended before the signal:\n" << said(logs.path());
  ASSERT_TRUE(ready()) << "the run never got under way:\n" << said(logs.path());
  run.signal_alone(sig);
  const int status = run.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "wait status " << status << "\n" << said(logs.path());
  EXPECT_NE(bytes(logs.path() / "stderr.txt").find("ERROR: the run was ended by signal " + std::to_string(sig) + " ("),
            std::string::npos)
      << said(logs.path());
  expect_as_before(dir, before);
}

// `program` started in `dir` (with `bin` first on its PATH) and killed, with all it started, once
// `ready` says the run is under way; the next start of the program in the folder (one that stops at
// once, its settings file `settings` put aside) puts the folder back as it was and says so.
void expect_kill_put_back_by_next_start(const std::string& program, const fs::path& dir, const fs::path& bin,
                                        const std::string& settings, const std::function<bool()>& ready) {
  const TempDir logs("aon_kill_logs");
  const Folder before = snapshot(dir);
  {
    Started run = start_with_path_first(bin, dir, logs.path(), program);
    ASSERT_TRUE(run.wait_until(ready, 60s)) << "the run ended before the kill:\n" << said(logs.path());
    run.kill_all();
    run.wait();
  }
  ASSERT_TRUE(fs::exists(dir / vx::kRunLedgerName)) << "the killed run left no ledger";
  const auto next = next_start_without(program, dir, settings, logs.path());
  EXPECT_EQ(next.result.exit_code, 1) << describe(next);
  EXPECT_NE(next.out.find(kPutBackNote), std::string::npos) << describe(next);
  expect_as_before(dir, before);
}

// `program` run in `dir` stops (exit status 1 or a stop code, no signal), saying `what`, and leaves
// the folder as it was.
void expect_stop_puts_back(const std::string& program, const fs::path& dir, const fs::path& bin,
                           const std::string& what) {
  const TempDir logs("aon_stop_logs");
  const Folder before = snapshot(dir);
  Started run = start_with_path_first(bin, dir, logs.path(), program);
  const int status = run.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "wait status " << status << "\n" << said(logs.path());
  EXPECT_NE(said(logs.path()).find(what), std::string::npos) << what << "\n" << said(logs.path());
  expect_as_before(dir, before);
}

// Whether a marked process of the name runs.
std::function<bool()> running(const ProcessMark& mark, const std::string& name) {
  return [&mark, name] {
    for (const auto& n : mark.alive())
      if (n == name) return true;
    return false;
  };
}

// The simulator ended early while the program it starts at `standin` (on the PATH `bin`, or in the
// run's folder) runs, a stand-in that does not end: by each of `signals` to the simulator alone or,
// for SIGKILL, to it and all it started, then the next start; and then by that program failing
// (`failed_said`: what the stop says). Each from the folder `lay_out` makes in `dir`, which is
// there, whole, afterwards.
void expect_ends_while_a_program_runs(const std::function<void()>& lay_out, const fs::path& dir, const fs::path& bin,
                                      const fs::path& standin, std::initializer_list<int> signals,
                                      const std::string& failed_said) {
  for (const int sig : signals) {
    lay_out();
    slow_program(standin);
    const ProcessMark mark("aon_standin");
    if (sig == SIGKILL)
      expect_kill_put_back_by_next_start("vexmoor", dir, bin, "VexmoorSpec.txt", running(mark, "sleep"));
    else
      expect_signal_puts_back("vexmoor", dir, bin, sig, running(mark, "sleep"));
  }
  SCOPED_TRACE("the program failing");
  lay_out();
  failing_program(standin);
  expect_stop_puts_back("vexmoor", dir, bin, failed_said);
}

// ---------------------------------------------------------------------------------------------
// The cells

// A fresh run (generation 1) started again in the folder of a complete run, with new settings, and
// ended early: by a stop after the seed (a residual variance the variance file holds as 0, which
// the run finds once the burn-in is made), by SIGTERM, SIGINT or SIGHUP while the coalescent
// program runs, or by a coalescent program that fails. The earlier run is there, whole, afterwards.
TEST(AllOrNothing, AFreshRunEndedEarlyLeavesTheEarlierRun) {
  const TempDir dir("aon_fresh"), bin("aon_fresh_bin");
  {
    SCOPED_TRACE("a stop after the seed");
    copy_folder(estimating_run(), dir.path());
    write_text(dir.path() / "VexmoorSpec.txt", estimating_spec({{"TraitGeneticVariance", "TraitGeneticVariance,4e-11"}}));
    expect_stop_puts_back("vexmoor", dir.path(), bin.path(), "TraitVarianceComponents.txt hold as 0");
  }
  expect_ends_while_a_program_runs([&] { copy_folder(estimating_run(), dir.path()); }, dir.path(), bin.path(),
                                   bin.path() / "scrm", {SIGTERM, SIGINT, SIGHUP}, "macs");
}

// The first stage of an import (a fresh run that stops once the candidates of the import generation
// are evaluated) started again in the folder of a complete first stage: it stops before the seed
// on an import generation that is not a selection generation, after it on a residual variance held
// as 0, and is ended by SIGTERM, SIGINT, SIGHUP or SIGKILL while the analysis program of its first
// cycle runs, or by that program failing. The earlier first stage is there, whole, afterwards.
TEST(AllOrNothing, AFirstImportStageEndedEarlyLeavesTheEarlierRun) {
  const TempDir dir("aon_stage1"), bin("aon_stage1_bin");
  {
    SCOPED_TRACE("a stop before the seed");
    copy_folder(first_stage(), dir.path());
    write_text(dir.path() / "VexmoorSpec.txt",
               import_spec(1, {{"ImportAnExternalPedigreeForThisGeneration", "ImportAnExternalPedigreeForThisGeneration,2"}}));
    expect_stop_puts_back("vexmoor", dir.path(), bin.path(), "generation 2 is not one of the selection generations");
  }
  {
    SCOPED_TRACE("a stop after the seed");
    copy_folder(first_stage(), dir.path());
    write_text(dir.path() / "VexmoorSpec.txt", import_spec(1, {{"TraitGeneticVariance", "TraitGeneticVariance,4e-11"}}));
    expect_stop_puts_back("vexmoor", dir.path(), bin.path(), "TraitVarianceComponents.txt hold as 0");
  }
  expect_ends_while_a_program_runs([&] { copy_folder(first_stage(), dir.path()); }, dir.path(), bin.path(),
                                   dir.path() / "quenrath", {SIGTERM, SIGINT, SIGHUP, SIGKILL}, "a stand-in that fails");
}

// The second stage of an import (a window of the import generation that takes the user's
// pedigree) in the folder the first stage left: it stops before the seed on a pedigree file a line
// short, after it on a whole-run chip table cut inside the rows it keeps (found as the window ends),
// and is ended by SIGTERM, SIGINT, SIGHUP or SIGKILL while it evaluates the candidates again, or by
// the analysis program failing. The first stage's folder, the user's pedigree among its files, is
// there, whole, afterwards.
TEST(AllOrNothing, ASecondImportStageEndedEarlyLeavesTheFirstStage) {
  const TempDir dir("aon_stage2"), bin("aon_stage2_bin");
  {
    SCOPED_TRACE("a stop before the seed");
    lay_out_second_stage(dir.path());
    const std::string pedigree = external_pedigree();
    write_text(dir.path() / kExternalPedigree, pedigree.substr(0, pedigree.rfind('\n', pedigree.size() - 2) + 1));
    expect_stop_puts_back("vexmoor", dir.path(), bin.path(), "holds 39 lines of an individual, its sire and its dam");
  }
  {
    SCOPED_TRACE("a stop after the seed");
    lay_out_second_stage(dir.path());
    // Listed as cut, so that the window's check of the run against its list passes it and the cut
    // is found only as the window ends, after the seed.
    cut_chip_table(dir.path(), 3);
    expect_stop_puts_back("vexmoor", dir.path(), bin.path(), "Chip1Phase.txt");
  }
  expect_ends_while_a_program_runs([&] { lay_out_second_stage(dir.path()); }, dir.path(), bin.path(),
                                   dir.path() / "quenrath", {SIGTERM, SIGINT, SIGHUP, SIGKILL}, "a stand-in that fails");
}

// A window that continues the small estimating selection (generations 3 and 4 after 1 to 3), whose
// analysis program fails: the earlier run is there, whole, afterwards.
TEST(AllOrNothing, AContinuedWindowWhoseAnalysisFailsLeavesTheEarlierRun) {
  const TempDir dir("aon_window"), bin("aon_window_bin"), logs("aon_window_logs");
  copy_example("selection-gblup", dir.path());
  const auto window = [&](const char* generations) {
    write_text(dir.path() / "VexmoorSpec.txt", estimating_window_spec(generations));
  };
  window("1,3");
  must_run(dir.path(), logs.path());
  window("3,4");
  failing_program(dir.path() / "quenrath");
  expect_stop_puts_back("vexmoor", dir.path(), bin.path(), "a stand-in that fails");
}

// An analysis run again in a folder that holds an earlier run's results: it stops before the seed
// on a slip in its settings, after the seed on records that make its results too wide for their
// fields, and is ended by SIGTERM, SIGINT or SIGHUP while it samples. The earlier results and the
// seed are there, every byte, afterwards.
TEST(AllOrNothing, AnAnalysisEndedEarlyLeavesItsFolderAsItWas) {
  struct Case {
    std::string program, example, parameters;
    std::pair<std::string, std::string> slip;     // a line of the parameters and a slip made of it
    std::pair<std::string, std::string> longer;   // a line and one that makes the run sample for long
    std::pair<std::string, std::function<std::string(const std::string&)>> huge;  // a data file made huge
    std::string slip_said, huge_said;
  };
  // Every value of the last column of the data lines, made `value` or minus `value` in turn.
  const auto last_column = [](const std::string& value) {
    return [value](const std::string& text) {
      std::string out;
      int k = 0;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        out += line.substr(0, line.find_last_not_of(' ', line.rfind(' ')) + 1) + " " + (k++ % 2 ? "-" : "") + value + "\n";
      }
      return out;
    };
  };
  const Case cases[] = {
      {"quenrath", "quenrath", "QuenrathSpec.txt",
       {" nRound                ,1000", " nRound                ,1000x"},
       {kQuenrathRounds, kQuenrathLongRounds},
       {"SelectionPhenTrain.txt", last_column("9e14")},
       "nRound",
       "does not fit its field"},
      {"QuenrathP", "quenrathp-gibbs", "DataFormatParameters.txt",
       {kQuenrathPRounds, " nIterations                       ,12x0"},
       {kQuenrathPRounds, kQuenrathPLongRounds},
       {"Growth.txt", last_column("1e16")},
       "'12x0' is not an integer",
       "does not fit its field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const TempDir dir("aon_analysis"), bin("aon_analysis_bin"), logs("aon_analysis_logs");
    copy_example(c.example, dir.path());
    const auto first = run_program(c.program, dir.path(), logs.path());
    ASSERT_TRUE(first.result.ok()) << describe(first);
    const std::string parameters = bytes(dir.path() / c.parameters);
    const auto as_run = [&] { write_text(dir.path() / c.parameters, parameters); };
    const auto with = [&](const std::pair<std::string, std::string>& change) {
      std::string text = parameters;
      const auto at = text.find(change.first);
      EXPECT_NE(at, std::string::npos) << change.first;
      if (at != std::string::npos) text.replace(at, change.first.size(), change.second);
      write_text(dir.path() / c.parameters, text);
    };
    {
      SCOPED_TRACE("a stop before the seed");
      with(c.slip);
      expect_stop_puts_back(c.program, dir.path(), bin.path(), c.slip_said);
    }
    {
      SCOPED_TRACE("a stop after the seed");
      as_run();
      const std::string data = bytes(dir.path() / c.huge.first);
      write_text(dir.path() / c.huge.first, c.huge.second(data));
      expect_stop_puts_back(c.program, dir.path(), bin.path(), c.huge_said);
      write_text(dir.path() / c.huge.first, data);
    }
    with(c.longer);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      // Under way once it has begun to change the folder: the ledger holds its first note.
      const fs::path ledger = dir.path() / vx::kRunLedgerName;
      expect_signal_puts_back(c.program, dir.path(), bin.path(), sig, [&] {
        std::error_code ec;
        return fs::file_size(ledger, ec) > 0 && !ec;
      });
    }
  }
}

// A merge (of either kind) over the data set the same merge made before, ended early at moments
// spread over the time it takes: by SIGTERM, SIGINT or SIGHUP to the program alone, or by SIGKILL
// to it and all it started and then the next start in the folder (one that stops at once for want
// of its settings). Whatever the moment, the folder is as it was, every byte, the seed files
// included, or (when the end came after the merge's) the whole merge; never a part of it. (The
// moments between the rewrite of the seed files and the merge's end are tried one by one in-process:
// Staging.AMergeKilledAtAnyMomentOfItsEndLeavesTheEarlierOrTheMergedDataSet.)
TEST(AllOrNothing, AMergeEndedEarlyLeavesTheEarlierDataSetOrTheWholeMerge) {
  for (const std::string kind : {"replicate", "directory"}) {
    SCOPED_TRACE(kind);
    const TempDir dir("aon_ended_merge"), logs("aon_ended_merge_logs");
    const fs::path work = dir.path();
    const auto lay_out = [&] { copy_folder(lay_out_earlier_merge(kind), work); };
    lay_out();
    const Folder before = snapshot(work);
    const auto [took, whole] = timed_run(work);
    const std::chrono::duration<double> seconds(took);
    ASSERT_NE(whole, before.files);
    int earlier = 0;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL})
      for (const double share : {0.0, 0.3, 0.6}) {
        SCOPED_TRACE(std::string(::strsignal(sig)) + " after " + std::to_string(share) + " of a merge");
        lay_out();
        int status = 0;
        {
          Started run("vexmoor", work, logs.path());
          std::this_thread::sleep_for(seconds * share);
          if (sig == SIGKILL)
            run.kill_all();
          else
            run.signal_alone(sig);
          status = run.wait();
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
          expect_same_files(files_under(work), whole);
          continue;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "wait status " << status;
        if (sig == SIGKILL) {
          const auto next = next_start_without("vexmoor", work, "VexmoorSpec.txt", logs.path());
          EXPECT_EQ(next.result.exit_code, 1) << describe(next);
        }
        if (files_under(work) == whole) continue;
        ++earlier;
        expect_as_before(work, before);
      }
    // A moment at the merge's start always finds the earlier data set, whatever the load.
    EXPECT_GT(earlier, 0) << "every end came after the merge's";
  }
}

// The bytes that the copies of our programs under `dir` take (a run copies the programs it starts
// into the folders it starts them in), page by page; their size depends on the build.
std::uintmax_t program_copies(const fs::path& dir) {
  static const std::set<std::string> programs = {"macs", "Pellick", "quenrath", "QuenrathP", "Ostrel", "Tolvane"};
  std::uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && programs.contains(e.path().filename().string()))
      total += (e.file_size() + 4095) / 4096 * 4096;
  return total;
}

// A run whose disk fills (a file system of its own, a little larger than the folder it starts from)
// fails, and leaves its folder as it was: a fresh run over a complete earlier one, while the
// founders are made and at a later generation, a continued window, both stages of an import, and
// the two analysis programs. The room the run has is a share of the data the earlier run holds
// (the copies of our programs apart, whose size depends on the build), with room for the copies
// it makes itself: less than it writes. Putting the earlier run aside takes no room, since it is
// renamed, not copied.
TEST(AllOrNothing, ARunOnAFullDiskLeavesItsFolderAsItWas) {
  if (const auto refused = small_disk_refused()) GTEST_SKIP() << *refused;
  struct Case {
    const char* name;
    std::string program;
    std::function<void(const fs::path&)> lay_out;
    double share;                    // of the data the folder holds, the room the run has...
    std::vector<std::string> copies;  // ...with room for these copies of programs...
    std::uintmax_t bytes;            // ...and these bytes more
    std::string said;                // what the error names ("No space left on device" when empty)
    std::string reached;             // a line of the screen that shows how far the run came
    std::string not_yet;             // and one that shows it had not gone further
  };
  const auto earlier_window = [](const fs::path& dir) { copy_folder(earlier_run(), dir); };
  const auto analysis = [](const std::string& program, const std::string& example) {
    return [program, example](const fs::path& dir) {
      empty_folder(dir);
      copy_example(example, dir);
      const TempDir logs("aon_disk_analysis_logs");
      const auto first = run_program(program, dir, logs.path());
      ASSERT_TRUE(first.result.ok()) << describe(first);
    };
  };
  // The coalescent program and the converter, copied into each of the three chromosome folders.
  const std::vector<std::string> founders = {"macs", "macs", "macs", "Pellick", "Pellick", "Pellick"};
  const std::string dropped = "Haplotypes dropped in burnin generations";
  const Case cases[] = {
      // The coalescent programs run three at a time then: which of them, or the run, meets the full
      // disk first varies, and a failed child is named by its own message.
      {"a fresh run, at the founders", "vexmoor", [](const fs::path& d) { copy_folder(estimating_run(), d); }, 0.25,
       founders, 0, "ERROR: ", "Performing MaCS", dropped},
      {"a fresh run, at a later generation", "vexmoor", [](const fs::path& d) { copy_folder(estimating_run(), d); }, 0.75,
       founders, 0, "", dropped, ""},
      {"a continued window", "vexmoor", earlier_window, 0.1, {}, 0, "", "", ""},
      {"the first stage of an import", "vexmoor", [](const fs::path& d) { copy_folder(first_stage(), d); }, 0.75,
       founders, 0, "", dropped, ""},
      {"the second stage of an import", "vexmoor", lay_out_second_stage, 0.05, {"quenrath"}, 0, "", "", ""},
      {"a replicate merge", "vexmoor", [](const fs::path& d) { copy_folder(lay_out_earlier_merge("replicate"), d); },
       0.25, {}, 0, "", "", ""},
      {"a directory merge", "vexmoor", [](const fs::path& d) { copy_folder(lay_out_earlier_merge("directory"), d); },
       0.25, {}, 0, "", "", ""},
      {"quenrath", "quenrath", analysis("quenrath", "quenrath"), 0, {}, 8192, "", "", ""},
      {"QuenrathP", "QuenrathP", analysis("QuenrathP", "quenrathp-snp"), 0, {}, 8192, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir("aon_disk"), logs("aon_disk_logs");
    c.lay_out(dir.path());
    const Folder before = snapshot(dir.path());
    const auto data = static_cast<double>(footprint(dir.path()) - program_copies(dir.path()));
    std::uintmax_t room = static_cast<std::uintmax_t>(c.share * data) + c.bytes;
    for (const auto& program : c.copies) room += (fs::file_size(kBin / program) + 4095) / 4096 * 4096;
    const auto r = run_on_small_disk(c.program, dir.path(), logs.path(), room);
    EXPECT_TRUE(r.result.started && r.result.signal == 0 && r.result.exit_code != 0) << describe(r);
    const std::string said = c.said.empty() ? "No space left on device" : c.said;
    for (const auto& [text, in, present] : {std::tuple{said, r.err, true}, std::tuple{c.reached, r.out, true},
                                            std::tuple{c.not_yet, r.out, false}}) {
      if (!text.empty()) {
        EXPECT_EQ(in.find(text) != std::string::npos, present) << text << "\n" << describe(r);
      }
    }
    expect_as_before(dir.path(), before);
  }
}

}  // namespace
