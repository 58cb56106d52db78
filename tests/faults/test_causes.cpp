// The first cause on the screen: a program the run starts that fails is named with its own word on
// why, whatever program it is and wherever it said it; a write that fails, in the run or in any
// program it starts, is named with its file and the system's reason, not by a later symptom in
// another program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/folderprogram.hpp"
#include "tests/faults/runs.hpp"

namespace {

using namespace vxtest;

void executable(const fs::path& file, const std::string& text) {
  write_text(file, text);
  fs::permissions(file, fs::perms::owner_all);
}

// An example made small, with one cycle of selection.
void lay_out_small(const std::string& example, const fs::path& dir) {
  copy_example(example, dir);
  write_text(dir / "VexmoorSpec.txt",
             small_example_spec(example, {{"NumberGenerationsSelection", "NumberGenerationsSelection,1"}}));
}

// Every program a run starts fails in turn, saying why only where its messages go (its log, the
// simulator's debug.txt, standard error), and in another program's words before its last line
// (as the coalescent simulator says "Error: std::bad_alloc" and then points to its help). The
// run's screen carries that reason on the line that names the program and its folder, and points
// to no log: the failed run puts its folder back as it found it, and the log goes with the rest of
// the run (that the messages reach the log whole is the process tests'). The table has every
// program a run starts in a folder of its own once, and the simulator that the coalescent stand-in
// starts in turn.
TEST(OutsidePrograms, EveryProgramARunStartsIsNamedWithItsOwnReasonOnTheScreen) {
  struct Child {
    std::string program;   // the program that fails
    std::string example;   // a run that starts it
    std::string folder;    // where it runs
    std::string line;      // the failure line the run prints
    bool on_path = false;  // started by the coalescent stand-in, found on PATH
  };
  const Child children[] = {
      {"macs", "basic", "Chromosomes/Chromosome1", "failure : Vexmoor : RunMacsRewrite A"},
      {"scrm", "basic", "Chromosomes/Chromosome1", "failure : Vexmoor : RunMacsRewrite A", true},
      {"Pellick", "basic", "Chromosomes/Chromosome1", "failure : Vexmoor : RunMacsRewrite B"},
      {"quenrath", "selection-gblup", "Selection/SelectionFolder1", "failure : Vexmoor : RunQuenrath C"},
      {"QuenrathP", "selection-pblup", "Selection/SelectionFolder1", "failure : Vexmoor : RunQuenrathP C"},
      {"Ostrel", "selection-ocs", "./Selection/SelectionFolder1", "failure : Vexmoor : RunOstrel"},
      {"Tolvane", "selection-ocs", "./Selection/SelectionFolder1", "failure : Vexmoor : RunTolvane"},
  };
  std::set<std::string> listed;
  for (const Child& c : children)
    if (!c.on_path) listed.insert(c.program);
  EXPECT_EQ(listed, std::set<std::string>(std::begin(vx::kFolderPrograms), std::end(vx::kFolderPrograms)))
      << "every program a run starts needs its row here";

  for (const Child& c : children) {
    SCOPED_TRACE(c.program);
    const TempDir dir("child_fails"), logs("child_fails_logs"), bin("child_fails_bin");
    lay_out_small(c.example, dir.path());
    const std::string cause = "Error: the cause planted in " + c.program;
    // Found in the working folder before the built one, or on PATH before the installed one.
    executable((c.on_path ? bin.path() : dir.path()) / c.program,
               "#!/bin/sh\necho working\necho '" + cause + "' >&2\necho 'see the manual for more' >&2\nexit 3\n");
    const Folder before = snapshot(dir.path());
    const auto r = [&] {
      const PathSet path(path_with_first(bin.path()));
      return run_program("vexmoor", dir.path(), logs.path());
    }();
    EXPECT_TRUE(r.result.started && r.result.signal == 0 && r.result.exit_code == 1) << describe(r);
    EXPECT_NE(r.out.find(" " + c.line + "\n"), std::string::npos) << describe(r);
    const std::string said = c.on_path ? "exit status 1: macs: the coalescent simulator scrm failed: exit status 3: " + cause
                                       : "exit status 3: " + cause;
    const std::string program = c.on_path ? "macs" : c.program;
    EXPECT_NE(r.err.find("ERROR: the program " + program + " in " + c.folder + ": " + said + "\n"), std::string::npos)
        << describe(r);
    expect_as_before(dir.path(), before);
  }
}

// The files of a complete run small enough to take a moment: the stand-ins' working folders with
// their inputs.
class StandInFolders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new TempDir("standin_writes");
    const TempDir logs("standin_writes_logs");
    lay_out_small("selection-ocs", run_->path());
    const auto r = run_program("vexmoor", run_->path(), logs.path());
    ASSERT_TRUE(r.result.ok()) << describe(r);
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static inline TempDir* run_ = nullptr;
};

// Each stand-in whose write fails (past a file-size limit here) ends with a non-zero status, not
// by a signal, and its own error names the file and the system's reason; none leaves a temporary.
// The coalescent stand-in checks what the simulator it runs writes, which does not check it
// itself: its output would be cut short at the limit, and the converter would then complain about
// the cut file instead.
TEST_F(StandInFolders, EveryStandInWhoseWriteFailsNamesTheFileAndTheReason) {
  struct Case {
    std::string program;
    std::string folder;
    std::vector<std::string> args;
    vx::Redirect redirect;
    long limit;                      // bytes
    std::vector<std::string> files;  // one of them is named
    std::function<void(const fs::path&)> prepare = {};
  };
  const fs::path chrom = run_->path() / "Chromosomes" / "Chromosome1";
  const fs::path cycle = run_->path() / "Selection" / "SelectionFolder1";
  std::vector<std::string> macs_args;
  {
    std::istringstream used(bytes(chrom / "MaCSParametersUsed.txt"));
    for (std::string w; used >> w;) macs_args.push_back(w);
  }
  const std::string canonical_chrom = fs::canonical(chrom).string();
  const vx::Redirect merged{.stdout_path = "log.txt", .stderr_path = {}, .stderr_to_stdout = true};
  const Case cases[] = {
      // Each program before the one whose files it reads: a failed write leaves them cut or absent.
      {"Pellick", "Chromosomes/Chromosome1", {macs_args.at(0)}, {.stdout_path = {}, .stderr_path = "log.txt"}, 1000,
       {"./PhysicalMapInput.txt", "./MacsHaplotypes.txt"}},
      {"macs", "Chromosomes/Chromosome1", macs_args, {.stdout_path = "output.txt", .stderr_path = "debug.txt"}, 4096,
       {"standard output (" + canonical_chrom + "/output.txt)"}},
      // The run left the matrix of the individuals selected; the mate allocation takes the candidates'.
      {"Tolvane", "Selection/SelectionFolder1", {}, merged, 200,
       {"./TolvaneResults/Frontier.txt", "./TolvaneResults/Contributions.txt", "./TolvaneResults/MatingListFinal.txt"},
       [&](const fs::path& folder) {
         std::string spec = bytes(folder / "OstrelSpec.txt");
         const std::string selected = "TmpQtnGenotypeLastGeneration.txt";
         spec.replace(spec.find(selected), selected.size(), "TmpQtnGenotypeTest.txt");
         write_text(folder / "OstrelSpec.txt", spec);
         const auto r = vx::run_process(folder / "Ostrel", {}, folder, merged);
         ASSERT_TRUE(r.ok()) << r.failure();
       }},
      {"Ostrel", "Selection/SelectionFolder1", {}, merged, 1000, {"./GFullMatrix1-1.txt", "./OstrelAlleleFreq.txt"}},
  };
  const std::regex named("^macs: cannot write (.+): File too large$|^cannot write (\\S+): File too large$");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const fs::path folder = run_->path() / c.folder;
    if (c.prepare) c.prepare(folder);
    std::vector<std::string> args{"--fsize=" + std::to_string(c.limit), "--", (folder / c.program).string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = vx::run_process("/usr/bin/prlimit", args, folder, c.redirect);
    EXPECT_TRUE(r.started && r.signal == 0 && r.exit_code == 1) << r.failure();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.said, m, named)) << r.said;
    const std::string file = m[1].matched ? m[1].str() : m[2].str();
    EXPECT_NE(std::find(c.files.begin(), c.files.end(), file), c.files.end()) << file;
    EXPECT_EQ(temporaries_under(folder), std::vector<std::string>{});
  }
}

// The stand-in of the coalescent simulator, its output sent to a full device: an error naming it
// and the reason, where the simulator itself would have ended well.
TEST(Writes, TheCoalescentStandInOnAFullDeviceNamesItAndTheReason) {
  const TempDir dir("macs_full");
  const auto r = vx::run_process(kBin / "macs", {"80", "1000000", "-t", "0.0001", "-r", "0.00004", "-s", "5"},
                                 dir.path(), {.stdout_path = "/dev/full", .stderr_path = "debug.txt"});
  EXPECT_TRUE(r.started && r.signal == 0 && r.exit_code == 1) << r.failure();
  EXPECT_EQ(bytes(dir.path() / "debug.txt"),
            "ERROR: macs: cannot write standard output (/dev/full): No space left on device\n");
}

// A fresh run on a disk of 3 MB: the disk fills as the coalescent stand-in writes the simulator's
// output (or, in a build whose programs are larger, as they are copied into the chromosome
// folders). The run's screen names the file and the system's reason, and no later program's
// complaint about a cut file stands in for it.
TEST(Writes, AFullDiskIsNamedWithTheFileAndTheReasonNotALaterSymptom) {
  if (const auto refused = small_disk_refused()) GTEST_SKIP() << *refused;
  const TempDir dir("small_disk"), logs("small_disk_logs");
  const fs::path disk = dir.path() / "disk";
  copy_example("basic", disk);
  const std::uintmax_t disk_bytes = 3 << 20;
  ASSERT_LT(footprint(disk), disk_bytes);
  const auto ran = run_on_small_disk("vexmoor", disk, logs.path(), disk_bytes - footprint(disk));
  const auto& r = ran.result;
  const std::string &out = ran.out, &err = ran.err;
  EXPECT_TRUE(r.started && r.signal == 0 && r.exit_code == 1) << r.failure() << "\n" << out << err;
  // The first error said is the cause: a file of the run's folder that could not be written.
  const std::string first = err.substr(0, err.find('\n'));
  EXPECT_TRUE(first.starts_with("ERROR: ")) << err;
  EXPECT_NE(first.find(": No space left on device"), std::string::npos) << err;
  EXPECT_TRUE(std::regex_search(first, std::regex("cannot write \\S*(" + disk.string() + "/|Chromosomes/)"))) << err;
  for (const char* symptom : {"positions, found", "alleles, this one holds", "is smaller than the one before it"})
    EXPECT_EQ(err.find(symptom), std::string::npos) << err;
}

}  // namespace
