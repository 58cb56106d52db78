// The built programs facing what goes wrong around them: inputs that editors, devices or binary
// files make of a text input, writes past a file-size limit or onto a full device, progress lines
// that must be out when a run stops, temporaries that a killed run left, a missing outside program,
// and kills at any point of a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/stop.hpp"
#include "tests/faults/runs.hpp"
#include "tests/support/marked.hpp"
#include "tests/support/plantedlinks.hpp"

namespace {

using namespace vxtest;
using namespace std::chrono_literals;

const std::string kMark = "\xEF\xBB\xBF";

struct Example {
  std::string program;  // the program that runs in the example folder
  std::string folder;   // its folder under examples/
};

const Example kVexmoor{"vexmoor", "basic"};
const Example kQuenrath{"quenrath", "quenrath"};
const Example kQuenrathP{"QuenrathP", "quenrathp"};

// A copy of the example in `dir`; the simulation made small, so that a run takes a moment.
void lay_out(const Example& e, const fs::path& dir) {
  copy_example(e.folder, dir);
  if (e.program == "vexmoor") write_text(dir / "VexmoorSpec.txt", small_vexmoor_spec());
}

// True when `part` is `whole`, or a beginning of it that ends with a whole line.
bool whole_lines_of(const std::string& part, const std::string& whole) {
  return part == whole || (whole.starts_with(part) && (part.empty() || part.back() == '\n'));
}

// ---------------------------------------------------------------------------------------------
// Inputs

// An editor that writes a UTF-8 byte-order mark at the start of a file makes no other file of it.
TEST(Inputs, AByteOrderMarkChangesNothingThatAnyProgramDoes) {
  struct Case {
    Example example;
    std::vector<std::string> marked;  // inputs given a mark
  };
  const Case cases[] = {
      {kVexmoor, {"VexmoorSpec.txt", "Seed.txt"}},
      {kQuenrath, {"QuenrathSpec.txt", "Seed.txt", "SelectionPhenTrain.txt", "TmpChip1GenotypeTrain.txt"}},
      {kQuenrathP, {"DataFormatParameters.txt", "Calves.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example.program);
    const TempDir dir("bom"), logs("bom_logs");
    lay_out(c.example, dir.path());
    const auto a = run_program(c.example.program, dir.path(), logs.path());
    ASSERT_TRUE(a.result.ok()) << describe(a);
    const auto plain = files_under(dir.path());

    empty_folder(dir.path());
    lay_out(c.example, dir.path());
    for (const auto& name : c.marked) write_text(dir.path() / name, kMark + bytes(dir.path() / name));
    const auto b = run_program(c.example.program, dir.path(), logs.path());
    ASSERT_TRUE(b.result.ok()) << describe(b);
    EXPECT_EQ(without_time_line(b.out), without_time_line(a.out));
    EXPECT_EQ(b.err, a.err);
    auto marked = files_under(dir.path());
    for (const auto& name : c.marked)
      if (marked[name].starts_with(kMark)) marked[name].erase(0, kMark.size());  // an input left as it was
    expect_same_files(marked, plain);
  }
}

// A binary file named as an input has no end of line: the program stops with the file and the
// line instead of reading on until memory runs out (a sparse file of zero bytes, past the ceiling
// of a line). A device named as an input is refused before it is opened, naming what it is.
TEST(Inputs, ADeviceOrABinaryFileNamedAsAnInputIsAnErrorNamingTheFile) {
  struct Case {
    Example example;
    std::string input;
  };
  const Case cases[] = {
      {kVexmoor, "VexmoorSpec.txt"},
      {kQuenrath, "TmpChip1GenotypeTrain.txt"},
      {kQuenrathP, "Calves.txt"},
  };
  for (const bool device : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.example.program + (device ? " device" : " binary file"));
      const TempDir dir("device"), logs("device_logs");
      lay_out(c.example, dir.path());
      fs::remove(dir.path() / c.input);
      if (device)
        fs::create_symlink("/dev/zero", dir.path() / c.input);
      else {
        std::ofstream(dir.path() / c.input).close();
        fs::resize_file(dir.path() / c.input, (std::uintmax_t{64} << 20) + 1);
      }
      const auto r = run_program(c.example.program, dir.path(), logs.path());
      EXPECT_TRUE(r.result.started && r.result.signal == 0 && r.result.exit_code == 1) << describe(r);
      const std::string said = device ? ": it is a character device, not a regular file"
                                      : ", line 1: a line longer than 67108864 bytes";
      EXPECT_NE(r.err.find(c.input + said), std::string::npos) << describe(r);
    }
}

// A FIFO named as an input would hold the program at the open until something writes to it; it is
// refused, as anything else that is not a regular file, naming the file and what it is. Nothing
// writes to the FIFOs here, so a program that opens one hangs and is ended by the timeout.
TEST(Inputs, AFifoNamedAsAnInputIsRefusedAtOnce) {
  struct Case {
    Example example;
    std::string input;  // made a FIFO
    std::vector<std::pair<std::string, std::string>> spec = {};  // edits of a simulation's settings
  };
  const Example kEditing{"vexmoor", "gene-editing"};
  const Case cases[] = {
      {kVexmoor, "VexmoorSpec.txt"},
      {kVexmoor, "Seed.txt"},
      {kVexmoor, "ped.txt", {{"Pedigreestatus", "Pedigreestatus,ped.txt"}}},
      {kEditing, "UserSelectedQtnToBeEdited.txt"},
      {kQuenrath, "QuenrathSpec.txt"},
      {kQuenrath, "Seed.txt"},
      {kQuenrath, "SelectionPhenTrain.txt"},
      {kQuenrath, "TmpChip1GenotypeTrain.txt"},
      {kQuenrath, "TmpChip1GenotypeTest.txt"},
      {kQuenrath, "SelectionTbvTest.txt"},
      {kQuenrathP, "DataFormatParameters.txt"},
      {kQuenrathP, "Calves.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example.folder + ": " + c.input);
    const TempDir dir("fifo"), logs("fifo_logs");
    copy_example(c.example.folder, dir.path());
    if (c.example.program == "vexmoor")
      write_text(dir.path() / "VexmoorSpec.txt", small_example_spec(c.example.folder, c.spec));
    fs::remove(dir.path() / c.input);
    ASSERT_EQ(::mkfifo((dir.path() / c.input).c_str(), 0600), 0) << std::strerror(errno);
    const auto before = data_under(dir.path());
    Started run(c.example.program, dir.path(), logs.path());
    const auto status = run.wait_for(20s);
    ASSERT_TRUE(status.has_value()) << "still running after 20 s";
    const std::string out = bytes(logs.path() / "stdout.txt"), err = bytes(logs.path() / "stderr.txt");
    const std::string said = "wait status " + std::to_string(*status) + "\n--- stdout:\n" + out + "--- stderr:\n" + err;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << said;
    // The file, and where its name came from when a setting gave it.
    EXPECT_TRUE(std::regex_search(
        err, std::regex("cannot read (\\./)?" + c.input + "(, named by [^:]+)?: it is a FIFO \\(a named pipe\\), not a regular file")))
        << said;
    EXPECT_TRUE(fs::is_fifo(dir.path() / c.input));
    if (c.example.program == "vexmoor") expect_same_files(data_under(dir.path()), before);
  }
}

// Valid correlations with a variance whose products with itself leave the range of 64-bit reals:
// the run stops with the factor's message and the variance named, with its key, as the cause. A
// variance too large for the variance tables (a genetic one, or a residual one from a tiny
// heritability) stops before the seed, naming its key, its value and the limit.
TEST(Inputs, AVarianceBeyondTheRangeOfRealsIsNamedWithItsKey) {
  struct Case {
    std::string key, value, said;
    int code;
    bool factor;  // the factor's own message
  };
  const Case cases[] = {
      {"TraitGeneticVariance", "1e300",
       "the genetic variance of trait 1 is 1e+300; the variance tables hold variances below 1e+07: give a smaller one",
       124, false},
      {"TraitGeneticVariance", "1e-300", "TraitGeneticVariance of trait 1 is 1e-300: the covariances are square roots",
       11000 % 256, true},
      {"TraitHeritability", "1e-300",
       "TraitHeritability not set properly\n the heritability of trait 1 is 1e-300, which with TraitGeneticVariance 1 "
       "gives a residual variance of 9.99",
       123, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.value);
    const TempDir dir("variance"), logs("variance_logs");
    copy_example("basic", dir.path());
    auto edits = with_one_trait();
    edits.push_back({c.key, c.key + "," + c.value});
    write_text(dir.path() / "VexmoorSpec.txt", small_vexmoor_spec(edits));
    const std::string seed = bytes(dir.path() / "Seed.txt");
    const auto r = run_program("vexmoor", dir.path(), logs.path());
    EXPECT_EQ(r.result.exit_code, c.code) << describe(r);
    EXPECT_NE(r.out.find(c.said), std::string::npos) << describe(r);
    EXPECT_EQ(r.out.find("Cholesky Decomposition failed") != std::string::npos, c.factor) << describe(r);
    if (!c.factor) {
      EXPECT_EQ(bytes(dir.path() / "Seed.txt"), seed);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Writes

// A write past the file-size limit ends the run with an error naming the file, not by a signal
// without a word; the table being written is not left cut under its name, and no temporary stays.
// Every file left is the complete run's file or its whole first lines (a table continued
// generation by generation keeps the generations written before).
TEST(Writes, AWritePastTheFileSizeLimitIsAnErrorNamingTheFile) {
  struct Case {
    Example example;
    long limit;  // bytes
  };
  const Case cases[] = {
      {kQuenrath, 5000},     // the allele frequencies (8.7 KB)
      {kQuenrath, 10000},    // the SNP solutions (12 KB)
      {kQuenrathP, 500},     // the parsed data (0.8 KB)
      {kVexmoor, 3000},      // the pedigree (98 KB)
      {kVexmoor, 100000},    // the copies of the stand-ins in the chromosome folders
      {kVexmoor, 900000},    // a chip's phases (970 KB), or in a larger build the copies again
  };
  const std::regex named("cannot write (\\S+): File too large");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example.program + " under " + std::to_string(c.limit) + " bytes");
    const TempDir dir("fsize"), logs("fsize_logs");
    lay_out(c.example, logs.path() / "inputs");
    const auto inputs = files_under(logs.path() / "inputs");
    lay_out(c.example, dir.path());
    const auto whole = run_program(c.example.program, dir.path(), logs.path());
    ASSERT_TRUE(whole.result.ok()) << describe(whole);
    const auto complete = files_under(dir.path());

    empty_folder(dir.path());
    lay_out(c.example, dir.path());
    const auto r = run_program(c.example.program, dir.path(), logs.path(), c.limit);
    EXPECT_TRUE(r.result.started && r.result.signal == 0 && r.result.exit_code != 0) << describe(r);
    EXPECT_TRUE(std::regex_search(r.err, named)) << describe(r);
    EXPECT_EQ(temporaries_under(dir.path()), std::vector<std::string>{});
    for (const auto& [name, text] : files_under(dir.path())) {
      // The chromosome folders hold the founder simulator's and the gene drop's working files, no
      // whole-run table.
      if (name.starts_with("Chromosomes/")) continue;
      if (inputs.contains(name) && inputs.at(name) == text) continue;
      const auto it = complete.find(name);
      if (it == complete.end()) {
        ADD_FAILURE() << name << " is not a file of the complete run";
        continue;
      }
      EXPECT_TRUE(whole_lines_of(text, it->second)) << name << " holds a cut line or lines of no complete run";
    }
  }
}

// Standard output that cannot be written is a failed run, said on standard error.
TEST(Writes, StandardOutputThatCannotBeWrittenIsAnError) {
  const TempDir dir("full");
  lay_out(kQuenrath, dir.path());
  const auto r = vx::run_process(kBin / "quenrath", {}, dir.path(),
                                 {.stdout_path = "/dev/full", .stderr_path = dir.path() / "stderr.txt"});
  EXPECT_TRUE(r.started && r.signal == 0 && r.exit_code == 1) << r.describe();
  // It names the file standard output goes to, and the reason.
  EXPECT_TRUE(bytes(dir.path() / "stderr.txt")
                  .starts_with("ERROR: cannot write standard output (/dev/full): No space left on device\n"))
      << bytes(dir.path() / "stderr.txt");
}

// A program started with a standard descriptor closed: the first file it opened would take that
// number, and its screen lines or messages would land in the file. With standard output closed it
// stops before it touches a file, saying why; with standard input and error closed it runs as
// with them open.
TEST(Writes, AClosedStandardDescriptorIsNoFileOfTheRun) {
  const TempDir plain("closed_plain"), out("closed_out"), others("closed_others");
  for (const auto* dir : {&plain, &out, &others}) lay_out(kQuenrath, dir->path());
  const auto before = files_under(out.path());
  auto run = [](const TempDir& dir, const std::string& redirections) {
    return vx::run_process("/bin/sh", {"-c", "exec \"$0\" " + redirections, (kBin / "quenrath").string()}, dir.path());
  };
  const auto reference = run(plain, ">stdout.txt 2>stderr.txt");
  ASSERT_TRUE(reference.ok()) << reference.describe();

  const auto closed_out = run(out, ">&- 2>stderr.txt");
  EXPECT_EQ(closed_out.exit_code, 1) << closed_out.describe();
  EXPECT_EQ(bytes(out.path() / "stderr.txt"),
            "ERROR: standard output is closed; to run without the screen's lines send them to /dev/null\n");
  auto after = files_under(out.path());
  after.erase("stderr.txt");
  expect_same_files(after, before);

  const auto closed_others = run(others, "<&- 2>&- >stdout.txt");
  EXPECT_TRUE(closed_others.ok()) << closed_others.describe();
  auto whole = files_under(plain.path());
  whole.erase("stderr.txt");
  expect_same_files(files_under(others.path()), whole);
}

// ---------------------------------------------------------------------------------------------
// Progress lines

// Each line is out when it is printed, also to a file: here the simulator waits for a coalescent
// simulator that does not end (a stand-in found first on the PATH), and its banner and the line
// before the founders are simulated must already be in the file that its output goes to.
TEST(Progress, EachLineIsOutWhenItIsPrinted) {
  const TempDir dir("progress"), logs("progress_logs"), bin("progress_bin");
  lay_out(kVexmoor, dir.path());
  slow_program(bin.path() / "scrm");
  Started run = start_with_path_first(bin.path(), dir.path(), logs.path());

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const auto said = [&] {
    const std::string out = bytes(logs.path() / "stdout.txt");
    return out.find("Vexmoor") != std::string::npos && out.find("Modelling population history") != std::string::npos;
  };
  bool out = false;
  while (!out && std::chrono::steady_clock::now() < deadline) {
    // Looked at before the program is seen to run: lines printed just before it ended count not.
    const bool running = !run.ended();
    out = said();
    if (!running) break;
    if (!out) std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(run.ended()) << "the program ended:\n" << bytes(logs.path() / "stderr.txt");
  EXPECT_TRUE(out) << "not in the output while the program waits for the founder simulator:\n"
                   << bytes(logs.path() / "stdout.txt");
  run.kill_all();
  run.wait();
}

// ---------------------------------------------------------------------------------------------
// Temporaries

// A run first removes the temporaries of atomic rewrites that a killed run left in its folders,
// even when it then stops at once (here: no specification or data), and nothing else.
TEST(Temporaries, ARunRemovesWhatAKilledRunLeftAndNothingElse) {
  struct Case {
    Example example;
    std::vector<std::string> left;   // temporaries a killed run left
    std::vector<std::string> input;  // an input removed, so that the run stops right after starting
  };
  const std::string t(vx::fsx::temporary_suffix);
  const Case cases[] = {
      {kVexmoor,
       {"Seed.txt" + t, "SimulatedData/Pedigree.txt" + t, "SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt" + t,
        "Chromosomes/Chromosome1/MacsHaplotypesInBlocks.txt" + t, "Selection/x.txt" + t},
       {"VexmoorSpec.txt"}},
      {kQuenrath, {"Ebv.txt" + t, "SnpSolutions.txt" + t}, {"QuenrathSpec.txt"}},
      {kQuenrath, {"AlleleFreq.txt" + t}, {}},
      {kQuenrathP, {"ParsedData.txt" + t}, {"Calves.txt"}},
  };
  // A person's files that only look alike stay.
  const std::vector<std::string> kept{"notes.partial", "results" + t + ".txt", "SimulatedData/notes.partial",
                                      "Chromosomes/old" + t + "/kept.txt"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example.program);
    const TempDir dir("stale"), logs("stale_logs");
    lay_out(c.example, dir.path());
    for (const auto& name : c.input) fs::remove(dir.path() / name);
    for (const auto& name : c.left) write_text(dir.path() / name, "half a table\n1 2");
    for (const auto& name : kept) write_text(dir.path() / name, "mine\n");
    const auto r = run_program(c.example.program, dir.path(), logs.path());
    EXPECT_EQ(r.result.ok(), c.input.empty()) << describe(r);
    EXPECT_EQ(temporaries_under(dir.path()), std::vector<std::string>{}) << describe(r);
    for (const auto& name : kept) EXPECT_EQ(bytes(dir.path() / name), "mine\n") << name;
  }
}

// The folder a killed merge built its data set in goes at the start of any run, as the
// temporaries do, even one that then stops at once (here: no specification); a merge killed while
// it put the new data set in place leaves the earlier one aside in it, which is put back first.
TEST(Temporaries, ARunRemovesTheFolderOfAKilledMergeAndPutsBackWhatItHeld) {
  const std::string staging = "MergeStaging.vx-partial";
  struct Case {
    const char* name;
    std::vector<std::string> left;  // files a killed merge left, the earlier data set's marked "old"
    std::vector<std::string> old;   // the earlier data set's files after the start
    bool put_back;                  // with a NOTE saying so
  };
  const Case cases[] = {
      {"killed while it built",
       {staging + "/New/SimulatedData/Pedigree.txt", staging + "/New/Chromosomes/c.txt", "Chromosomes/c.txt"},
       {"Chromosomes/c.txt"},
       false},
      {"killed while it swapped",
       {staging + "/Previous/SimulatedData/Pedigree.txt", staging + "/New/SimulatedData/Pedigree.txt",
        staging + "/New/Chromosomes/c.txt", staging + "/New/Selection/s.txt", "Chromosomes/c.txt", "Selection/s.txt"},
       {"SimulatedData/Pedigree.txt", "Chromosomes/c.txt", "Selection/s.txt"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir("staging"), logs("staging_logs");
    lay_out(kVexmoor, dir.path());
    fs::remove(dir.path() / "VexmoorSpec.txt");
    for (const auto& name : c.left) {
      fs::create_directories((dir.path() / name).parent_path());
      write_text(dir.path() / name, name.starts_with(staging + "/New") ? "new\n" : "old\n");
    }
    const auto r = run_program(kVexmoor.program, dir.path(), logs.path());
    EXPECT_NE(r.result.exit_code, 0) << describe(r);
    EXPECT_FALSE(fs::exists(dir.path() / staging)) << describe(r);
    for (const auto& name : c.old) EXPECT_EQ(bytes(dir.path() / name), "old\n") << name;
    EXPECT_EQ(r.out.find("NOTE: a merge was interrupted while it swapped the folders") != std::string::npos,
              c.put_back)
        << describe(r);
  }
}

// A symbolic link planted at every name an analysis writes (its results, its working files and the
// seed file it rewrites), each leading to a file outside the folder: the run writes the same files
// as a run without links, each under its own name, and every file a link led to keeps its bytes.
TEST(Writes, AnAnalysisNeverWritesThroughALinkAtAnOutputName) {
  const Example cases[] = {kQuenrath, kQuenrathP, {"QuenrathP", "quenrathp-gibbs"}, {"QuenrathP", "quenrathp-snp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const TempDir dir("links"), outside("links_outside"), logs("links_logs");
    lay_out(c, dir.path());
    const auto inputs = files_under(dir.path());
    const auto clean = run_program(c.program, dir.path(), logs.path());
    ASSERT_TRUE(clean.result.ok()) << describe(clean);
    const auto want = files_under(dir.path());
    std::vector<std::string> written;
    for (const auto& [name, text] : want)
      if (!inputs.contains(name) || inputs.at(name) != text) written.push_back(name);
    ASSERT_GE(written.size(), 3u);

    empty_folder(dir.path());
    lay_out(c, dir.path());
    PlantedLinks links(outside.path());
    for (const auto& name : written) {
      // An input the run also rewrites (the seed) is read through its link.
      if (inputs.contains(name))
        links.plant(dir.path(), name, inputs.at(name));
      else
        links.plant(dir.path(), name);
    }
    const auto r = run_program(c.program, dir.path(), logs.path());
    ASSERT_TRUE(r.result.ok()) << describe(r);
    links.expect_untouched(dir.path());
    expect_same_files(files_under(dir.path()), want);
  }
}

// ---------------------------------------------------------------------------------------------
// Outside programs

// Without the coalescent simulator installed, the simulator's own error output names it and the
// package that provides it, not only a log in a chromosome folder.
TEST(OutsidePrograms, AMissingSimulatorIsNamedWithItsPackage) {
  const TempDir dir("noscrm"), logs("noscrm_logs"), empty("noscrm_path");
  lay_out(kVexmoor, dir.path());
  const auto r = [&] {
    const PathSet path(empty.path().string());
    return run_program("vexmoor", dir.path(), logs.path());
  }();
  EXPECT_TRUE(r.result.started && r.result.signal == 0 && r.result.exit_code == 1) << describe(r);
  EXPECT_NE(r.err.find("the coalescent simulator scrm is not installed (Debian package scrm)"), std::string::npos)
      << describe(r);
  EXPECT_NE(r.err.find("Chromosomes/Chromosome1"), std::string::npos) << describe(r);
  EXPECT_NE(r.out.find(" failure : Vexmoor : RunMacsRewrite A\n"), std::string::npos) << describe(r);
}

// ---------------------------------------------------------------------------------------------
// Kills

// Kills a run of the simulator, with all it started, at points spread over its length, and looks
// at the folder after each kill and after a run that follows it in the folder as the kill left it.
// Each killed run starts from the folder `earlier[k]` holds (every file, `seed` in Seed.txt), in
// turn, and the runs can be compared.
//
// A run appends to some tables in place, generation by generation (a continued run to the earlier
// run's tables, a fresh run to the tables it began), since a copy of what they keep would cost a
// pass over them every generation; a kill may cut an append. The next program started in the
// folder, even one that stops at once for want of its specification, must put the folder back as
// the killed run found it, every byte of it, the seed files included (or, when the kill came after
// the run's end, leave the whole run). The run after that leaves no temporary and the same files as
// a run never interrupted: the seed is back, so it is the same replicate. A window checks the run it
// continues against that run's list of files, so its earlier folder is laid out whole, copies of the
// programs included (which `earlier` leaves out), by `lay_out_earlier`.
using Files = std::map<std::string, std::string>;
void kill_and_rerun(const fs::path& dir, const std::string& seed, const Files& complete, double seconds,
                    const std::vector<Files>& earlier, const std::function<void()>& lay_out_earlier = {}) {
  const double shares[] = {0.05, 0.2, 0.4, 0.6, 0.8, 0.95};
  for (std::size_t k = 0; k < std::size(shares); ++k) {
    SCOPED_TRACE("killed after " + std::to_string(shares[k]) + " of a run");
    const Files& before = earlier[k % earlier.size()];
    empty_folder(dir);
    if (lay_out_earlier) {
      lay_out_earlier();
    } else {
      for (const auto& [name, text] : before) write_text(dir / name, text);
    }
    ASSERT_EQ(bytes(dir / "Seed.txt"), seed);
    const TempDir logs("kill_logs");
    {
      Started run("vexmoor", dir, logs.path());
      std::this_thread::sleep_for(std::chrono::duration<double>(shares[k] * seconds));
      run.kill_all();
      run.wait();
    }
    {
      const auto r = next_start_without("vexmoor", dir, "VexmoorSpec.txt", logs.path());
      EXPECT_EQ(r.result.exit_code, 1) << describe(r);
    }
    // A kill that came after the run's end finds the whole run.
    if (const auto now = files_under(dir); now != complete) expect_same_files(now, before);
    EXPECT_EQ(temporaries_under(dir), std::vector<std::string>{});

    write_text(dir / "Seed.txt", seed);
    const auto r = run_program("vexmoor", dir, logs.path());
    ASSERT_TRUE(r.result.ok()) << describe(r);
    EXPECT_EQ(temporaries_under(dir), std::vector<std::string>{});
    expect_same_files(files_under(dir), complete);
  }
}

// In turn in a folder of the user's files alone and in one that holds the complete run of the same
// settings (a job submitted again): the kill leaves the user's files, or the earlier run, whole.
TEST(Kills, AFreshRunKilledAnywhereIsRunAgainToTheSameFiles) {
  const TempDir dir("kill");
  lay_out(kVexmoor, dir.path());
  const std::string seed = bytes(dir.path() / "Seed.txt");
  const auto inputs = files_under(dir.path());
  const auto [seconds, complete] = timed_run(dir.path());
  auto again = complete;
  again["Seed.txt"] = seed;
  kill_and_rerun(dir.path(), seed, complete, seconds, {inputs, again});
}

// The same for a run that continues the tables of an earlier run over generations 3 and 4: the run
// after a kill cuts them back to the earlier generations' rows and continues them alike.
TEST(Kills, AContinuedRunKilledAnywhereIsRunAgainToTheSameFiles) {
  const TempDir dir("kill"), earlier("kill_earlier"), logs("kill_logs");
  lay_out(kVexmoor, dir.path());
  auto window = [&](const char* generations) {
    write_text(dir.path() / "VexmoorSpec.txt",
               small_vexmoor_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                   {"StartStopGeneration", std::string("StartStopGeneration,") + generations}}));
  };
  window("1,2");
  const auto first = run_program("vexmoor", dir.path(), logs.path());
  ASSERT_TRUE(first.result.ok()) << describe(first);
  window("3,4");
  // The folder as the first run left it: where the runs here start, the first of them.
  fs::copy(dir.path(), earlier.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string seed = bytes(dir.path() / "Seed.txt");
  const auto [seconds, complete] = timed_run(dir.path());
  empty_folder(dir.path());
  fs::copy(earlier.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const auto before = files_under(earlier.path());
  kill_and_rerun(dir.path(), seed, complete, seconds, {before}, [&] {
    fs::copy(earlier.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  });
}

// The seed a run started in `dir` wrote in place of `seed`, once it is there (the earlier one is put
// aside first, so that for a moment there is none), or `seed` when a minute passes without it.
std::string new_seed(const fs::path& dir, const std::string& seed) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    const std::string now = bytes(dir / "Seed.txt");
    if ((!now.empty() && now != seed) || std::chrono::steady_clock::now() >= deadline) return now.empty() ? seed : now;
    std::this_thread::sleep_for(10ms);
  }
}

// An analysis run again in a folder that holds an earlier run's results, and killed (SIGKILL, with
// all it started) while it samples: it has rewritten the seed and put its earlier results aside by
// then. The next start of the program in the folder (here one that stops at once for want of its
// parameter file) puts every file back as the killed run found it, the earlier results and the
// seed files included, and says so in a NOTE; so the run, started again, is the same replicate.
TEST(Kills, AnAnalysisKilledBeforeItsEndIsPutBackByTheNextStart) {
  struct Case {
    Example example;
    std::string parameters, rounds, longer;  // the parameter file, its rounds line, and a longer one
    std::vector<std::string> results;
  };
  const Case cases[] = {
      {{"QuenrathP", "quenrathp-gibbs"},
       "DataFormatParameters.txt",
       kQuenrathPRounds,
       kQuenrathPLongRounds,
       {"ResultAverageEstimatedPolygenicBreedingValues.txt", "ResultAverageFixedEffectSolutions.txt",
        "ResultAverageEstimatedVariances.txt"}},
      {{"quenrath", "quenrath"},
       "QuenrathSpec.txt",
       kQuenrathRounds,
       kQuenrathLongRounds,
       {"SnpSolutions.txt", "Ebv.txt", "TbvEbvCorrelation.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example.folder);
    const TempDir dir("analysis_kill"), logs("analysis_kill_logs");
    lay_out(c.example, dir.path());
    const auto first = run_program(c.example.program, dir.path(), logs.path());
    ASSERT_TRUE(first.result.ok()) << describe(first);
    std::string text = bytes(dir.path() / c.parameters);
    const auto at = text.find(c.rounds);
    ASSERT_NE(at, std::string::npos);
    write_text(dir.path() / c.parameters, text.replace(at, c.rounds.size(), c.longer));
    const auto before = files_under(dir.path());
    for (const auto& name : c.results) ASSERT_FALSE(before.at(name).empty()) << name;
    const std::string seed = before.at("Seed.txt");
    {
      Started run(c.example.program, dir.path(), logs.path());
      // The seed is rewritten as the run starts; a moment later its rounds are under way, which
      // nothing but a kill ends in time.
      ASSERT_NE(new_seed(dir.path(), seed), seed) << "the run did not start";
      std::this_thread::sleep_for(500ms);
      run.kill_all();
      run.wait();
    }
    const auto next = next_start_without(c.example.program, dir.path(), c.parameters, logs.path());
    EXPECT_EQ(next.result.exit_code, 1) << describe(next);
    EXPECT_NE(next.out.find(kPutBackNote), std::string::npos) << describe(next);
    expect_same_files(files_under(dir.path()), before);
    EXPECT_EQ(temporaries_under(dir.path()), std::vector<std::string>{});
  }
}

// A "Blup" run again in a folder that holds an earlier run's results, on records that make it
// fail (solutions too wide for their field): every file is as the earlier run left it, its results
// included; none of the failed run's (its parsed data) is left beside them.
TEST(Writes, AnAnalysisThatFailsLeavesItsFolderAsItWas) {
  const TempDir dir("analysis_fails"), logs("analysis_fails_logs");
  lay_out(kQuenrathP, dir.path());
  const auto first = run_program("QuenrathP", dir.path(), logs.path());
  ASSERT_TRUE(first.result.ok()) << describe(first);
  const std::string records = bytes(dir.path() / "Calves.txt");
  std::string huge;
  std::istringstream lines(records);
  // Every record that is not missing (-99) becomes 1e16.
  for (std::string line; std::getline(lines, line);)
    huge += line.ends_with("-99.0") ? line + "\n" : line.substr(0, line.rfind(' ')) + " 1e16\n";
  write_text(dir.path() / "Calves.txt", huge);
  const auto before = files_under(dir.path());
  for (const char* name : {"ResultAverageEstimatedPolygenicBreedingValues.txt", "ResultAverageFixedEffectSolutions.txt"})
    ASSERT_FALSE(before.at(name).empty()) << name;
  const auto second = run_program("QuenrathP", dir.path(), logs.path());
  EXPECT_EQ(second.result.exit_code, 1) << describe(second);
  EXPECT_NE(second.err.find("does not fit its field"), std::string::npos) << describe(second);
  expect_same_files(files_under(dir.path()), before);
  EXPECT_EQ(temporaries_under(dir.path()), std::vector<std::string>{});
}

// A second run started in a folder where a run is working (a job submitted twice) stops at once,
// whichever of the programs it is, with the exit status of a busy folder (75, "try again later"),
// and changes nothing there; the first goes on.
TEST(Kills, ASecondRunInTheFolderOfARunningOneStopsAtOnce) {
  const TempDir dir("second_run"), logs("second_run_logs");
  copy_example("quenrathp-gibbs", dir.path());
  std::string text = bytes(dir.path() / "DataFormatParameters.txt");
  text.replace(text.find(kQuenrathPRounds), kQuenrathPRounds.size(), kQuenrathPLongRounds);
  write_text(dir.path() / "DataFormatParameters.txt", text);
  const std::string seed = bytes(dir.path() / "Seed.txt");
  Started first("QuenrathP", dir.path(), logs.path());
  const std::string running = new_seed(dir.path(), seed);
  ASSERT_NE(running, seed) << "the first run did not start";
  // The first run has read its settings; a second that did not stop would take these, and end.
  write_text(dir.path() / "DataFormatParameters.txt", bytes(kExamples / "quenrathp-gibbs" / "DataFormatParameters.txt"));
  for (const char* program : {"QuenrathP", "quenrath", "vexmoor"}) {
    SCOPED_TRACE(program);
    const TempDir second_logs("second_run_logs2");
    const auto second = run_program(program, dir.path(), second_logs.path());
    EXPECT_EQ(second.result.exit_code, vx::kBusyStatus) << describe(second);
    EXPECT_NE(second.err.find("another run is working in this folder"), std::string::npos) << describe(second);
    EXPECT_EQ(bytes(dir.path() / "Seed.txt"), running);
  }
  EXPECT_FALSE(first.ended()) << "the first run ended";
}

// A signal that ends the simulator, sent to it alone (as `kill <pid>` or a scheduler does), ends
// the programs it is running too: none runs on and writes in the folder after it. The coalescent
// simulator it runs is one that does not end, so that one left running is told from one ended.
TEST(Kills, ASignalToTheSimulatorAloneEndsTheProgramsItRuns) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    const TempDir dir("signal"), logs("signal_logs"), bin("signal_bin");
    lay_out(kVexmoor, dir.path());
    write_text(dir.path() / "VexmoorSpec.txt", small_vexmoor_spec());
    slow_program(bin.path() / "scrm");
    const vxtest::ProcessMark mark("signal");
    Started run = start_with_path_first(bin.path(), dir.path(), logs.path());
    ASSERT_TRUE(mark.wait_for("sleep", 60s)) << "the simulator never ran:\n" << bytes(logs.path() / "stderr.txt");
    run.signal_alone(sig);
    const int status = run.wait(false);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    const auto left = mark.alive_after(10s);
    EXPECT_TRUE(left.empty()) << left.front() << " runs on";
    ::kill(-run.pid(), SIGKILL);
  }
}

// The simulator killed (SIGKILL, to it alone: nothing can answer that) while a program it started
// runs: the coalescent program and the simulator that one starts in turn, the converter, the
// analysis program of a selection cycle. Every one of them has ended a second later, wherever the
// kill left it in the process tree; none goes on writing into the killed run's folder.
TEST(Kills, NoProgramTheSimulatorStartedOutlivesAKill) {
  struct Case {
    const char* name;
    std::string example, spec;
    fs::path slow;  // the program that does not end, relative to the run's folder
    bool on_path;   // found on the PATH (the coalescent simulator) rather than in the folder
  };
  const Case cases[] = {
      {"coalescent", "basic", small_vexmoor_spec(), "scrm", true},
      {"converter", "basic", small_vexmoor_spec(), "Pellick", false},
      {"analysis", "selection-gblup", estimating_window_spec("1,4"), "quenrath", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir("outlive"), logs("outlive_logs"), bin("outlive_bin");
    copy_example(c.example, dir.path());
    write_text(dir.path() / "VexmoorSpec.txt", c.spec);
    slow_program((c.on_path ? bin.path() : dir.path()) / c.slow);
    const vxtest::ProcessMark mark("outlive");
    Started run = start_with_path_first(bin.path(), dir.path(), logs.path());
    ASSERT_TRUE(mark.wait_for("sleep", 60s)) << "the slow program never ran:\n" << bytes(logs.path() / "stderr.txt");
    if (c.on_path) {
      const auto names = mark.alive();
      EXPECT_NE(std::find(names.begin(), names.end(), "macs"), names.end()) << "the coalescent program is not running";
    }
    run.signal_alone(SIGKILL);
    run.wait(false);
    const auto left = mark.alive_after(10s);
    EXPECT_TRUE(left.empty()) << left.front() << " runs on";
    ::kill(-run.pid(), SIGKILL);
  }
}

// The folder of the small estimating selection run over generations 1 to 3, ready for a window of 3
// and 4 whose analysis program (a stand-in in the folder) does not end: a run started there holds
// once it has changed the folder, until it is ended. Made once; nothing when it could not be made.
const fs::path* waiting_window() {
  static bool ok = false;
  static const Made made("waiting_window", [](const fs::path& dir, const fs::path& logs) {
    copy_example("selection-gblup", dir);
    write_text(dir / "VexmoorSpec.txt", estimating_window_spec("1,3"));
    const auto r = run_program("vexmoor", dir, logs);
    EXPECT_TRUE(r.result.ok()) << describe(r);
    write_text(dir / "VexmoorSpec.txt", estimating_window_spec("3,4"));
    slow_program(dir / "quenrath");
    ok = r.result.ok();
  });
  return ok ? &made.path() : nullptr;
}

// SIGTERM, SIGINT or SIGHUP, sent to the simulator alone while a continued window waits for its
// analysis program: the program ends at once, and the run does what a failure does: the folder is
// put back as the earlier run left it, byte for byte, the seed files and the cycle folders
// included, with the NOTE naming what was put back and an error naming the signal; the simulator
// ends by the signal, as a script that started it expects.
TEST(Kills, AnEndingSignalPutsAContinuedWindowsFolderBack) {
  const fs::path* earlier = waiting_window();
  ASSERT_TRUE(earlier);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    const TempDir dir("signal_window"), logs("signal_window_logs");
    copy_folder(*earlier, dir.path());
    const Folder before = snapshot(dir.path());
    const vxtest::ProcessMark mark("signal_window");
    Started run("vexmoor", dir.path(), logs.path());
    ASSERT_TRUE(mark.wait_for("sleep", 60s)) << "the analysis never started:\n" << bytes(logs.path() / "stderr.txt");
    // The window has changed the folder by now: the seed, the pedigree, a cycle folder.
    ASSERT_NE(bytes(dir.path() / "Seed.txt"), before.files.at("Seed.txt"));
    run.signal_alone(sig);
    const int status = run.wait(false);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(mark.alive_after(10s), std::vector<std::string>{});
    ::kill(-run.pid(), SIGKILL);
    const std::string out = bytes(logs.path() / "stdout.txt"), err = bytes(logs.path() / "stderr.txt");
    EXPECT_NE(err.find("ERROR: the run was ended by signal " + std::to_string(sig)), std::string::npos) << err;
    EXPECT_NE(out.find(kPutBackNote), std::string::npos) << out;
    expect_as_before(dir.path(), before);
  }
}

// ---------------------------------------------------------------------------------------------
// Continued runs

// A continued run (generations 3 and 4 after a run of 1 and 2) on a folder that an interruption,
// a copy or a hand cut short: it stops with an error naming the file (and the line, where it is a
// line that is wrong), exit 1, and leaves every file that was there as it was (Seed.txt and
// SeedOld.txt apart). The earlier run's tables still describe it alone.
TEST(ContinuedRuns, AFolderCutShortStopsNamingTheFileAndIsLeftAsItWas) {
  struct Case {
    const char* name;
    std::string file;                           // the file spoiled
    std::function<std::string(std::string)> spoil;  // its bytes made into what the run finds
    std::vector<std::string> said;              // pieces of the error
  };
  const auto drop_end = [](std::string t) { return t.substr(0, t.size() - 7); };
  const std::vector<Case> cases = {
      {"the pedigree cut inside its last row", "SimulatedData/Pedigree.txt", drop_end,
       {"SimulatedData/Pedigree.txt, line 81: the last line kept from the earlier generations is cut short"}},
      {"the genders cut inside their last row", "SimulatedData/Gender.txt", drop_end,
       {"SimulatedData/Gender.txt, line 81"}},
      {"a chip table cut inside its last row", "SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt", drop_end,
       {"Chip1Phase.txt"}},
      {"the parents' genome file gone", "Chromosomes/Chromosome2/GenomeGeneration2.txt",
       [](const std::string&) { return std::string(); }, {"Chromosomes/Chromosome2/GenomeGeneration2.txt"}},
  };
  const TempDir dir("cut"), logs("cut_logs");
  auto window = [&](const char* generations) {
    write_text(dir.path() / "VexmoorSpec.txt",
               small_vexmoor_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                   {"StartStopGeneration", std::string("StartStopGeneration,") + generations}}));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    empty_folder(dir.path());
    lay_out(kVexmoor, dir.path());
    window("1,2");
    const auto first = run_program("vexmoor", dir.path(), logs.path());
    ASSERT_TRUE(first.result.ok()) << describe(first);
    window("3,4");
    const std::string spoiled = c.spoil(bytes(dir.path() / c.file));
    if (spoiled.empty()) {
      fs::remove(dir.path() / c.file);
    } else {
      write_text(dir.path() / c.file, spoiled);
    }
    // As the earlier run had written it so: what the window makes of the file itself, past its
    // check of the earlier run against the list of its files.
    relist(dir.path());
    auto before = files_under(dir.path());
    const auto r = run_program("vexmoor", dir.path(), logs.path());
    EXPECT_EQ(r.result.exit_code, 1) << describe(r);
    for (const auto& piece : c.said) EXPECT_NE((r.out + r.err).find(piece), std::string::npos) << piece << "\n" << describe(r);
    auto after = files_under(dir.path());
    for (const char* seed : {"Seed.txt", "SeedOld.txt"}) {
      before.erase(seed);
      after.erase(seed);
    }
    expect_same_files(after, before);
  }
}

// The small selection example with two burn-in generations and `selection` of selection, 40
// animals each, run over the window "first,last" (with the full sequence when `sequence`).
std::string selection_window_spec(std::int64_t selection, const std::string& window, bool sequence = false) {
  std::vector<std::pair<std::string, std::string>> edits = {
      {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,2"},
      {"NumberGenerationsSelection", "NumberGenerationsSelection," + std::to_string(selection)},
      {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,10"},
      {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,4"},
      {"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
      {"StartStopGeneration", "StartStopGeneration," + window}};
  if (sequence) edits.emplace_back("WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,On");
  return small_example_spec("selection-tbv", std::move(edits));
}

// A continued run of the selection phase (generations 3 and 4 after a run of 1 to 3) that fails
// once it has made its cycle folders (the whole-run chip table it continues at the end is cut
// short): the folder of the cycle it made anew is gone, and the folder of the cycle it repeated is
// the earlier run's again, byte for byte; no folder or file is left that was not there before.
TEST(ContinuedRuns, AFailedRunInTheSelectionPhasePutsBackTheCycleFolders) {
  const TempDir dir("cycles"), logs("cycles_logs");
  copy_example("selection-tbv", dir.path());
  auto window = [&](const char* generations) {
    write_text(dir.path() / "VexmoorSpec.txt", selection_window_spec(2, generations));
  };
  window("1,3");
  const auto first = run_program("vexmoor", dir.path(), logs.path());
  ASSERT_TRUE(first.result.ok()) << describe(first);
  ASSERT_TRUE(fs::exists(dir.path() / "Selection/SelectionFolder1/TmpChip1GenotypeTest.txt"));
  ASSERT_FALSE(fs::exists(dir.path() / "Selection/SelectionFolder2"));

  window("3,4");
  // Cut inside the rows of the generations the run keeps, as the earlier run had written it so.
  cut_chip_table(dir.path(), 3);
  const Folder before = snapshot(dir.path());

  const auto r = run_program("vexmoor", dir.path(), logs.path());
  EXPECT_EQ(r.result.exit_code, 1) << describe(r);
  EXPECT_NE((r.out + r.err).find("Chip1Phase.txt"), std::string::npos) << describe(r);
  // The run got past the cycle of generation 4 before it failed.
  EXPECT_NE(r.out.find("Haplotypes dropped in selection generation   4"), std::string::npos) << describe(r);

  // The seed files too: the run drew its seed before it failed, and they are back as the earlier
  // run left them, so that the mended window draws the same stream.
  ASSERT_TRUE(before.files.contains("Seed.txt") && before.files.contains("SeedOld.txt"));
  expect_as_before(dir.path(), before);
}

// ---------------------------------------------------------------------------------------------
// Nothing outside the folder

// A folder outside the run's that a case may reach: a file and a folder in it, and the temporary
// of a killed run of its own, which no run in another folder may remove.
fs::path lay_out_elsewhere(const fs::path& dir) {
  write_text(dir / "file.txt", "precious\n");
  write_text(dir / "dir" / "inner.txt", "precious too\n");
  write_text(dir / ("theirs.txt" + std::string(vx::fsx::temporary_suffix)), "their own run's\n");
  return dir;
}

// A ledger planted in a run's folder (as a folder copied from someone else may hold one) that
// names a path outside the folder: the run stops at once, naming the ledger and the note, and
// undoes nothing (not even the notes inside the folder, here a folder it would remove); the outside
// folder, Seed.txt and every file of the run's folder keep every byte, and the ledger stays.
TEST(Outside, APlantedLedgerThatReachesOutStopsTheRunAndUndoesNothing) {
  const TempDir elsewhere("ledger_elsewhere");
  lay_out_elsewhere(elsewhere.path());
  const std::string out = elsewhere.path().string();
  struct Case {
    const char* name;
    std::string note;
  };
  const Case cases[] = {
      {"a table elsewhere", "K 0 " + out + "/file.txt"},
      {"a folder elsewhere", "C " + out + "/dir"},
      {"a file put back elsewhere", "R " + out + "/file.txt"},
      {"up a folder", "K 0 ../" + elsewhere.path().filename().string() + "/file.txt"},
      {"through a linked folder", "C Linked/dir"},
      {"through a linked run folder", "K 0 SimulatedData/file.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir("ledger_planted"), logs("ledger_planted_logs");
    copy_folder(earlier_run(), dir.path());
    fs::create_directory_symlink(elsewhere.path(), dir.path() / "Linked");
    if (c.note.find("SimulatedData/") != std::string::npos) {
      fs::remove_all(dir.path() / "SimulatedData");
      fs::create_directory_symlink(elsewhere.path(), dir.path() / "SimulatedData");
    }
    fs::create_directory(dir.path() / "Extra");
    const std::string ledger = "C Extra\n" + c.note + "\n";
    write_text(dir.path() / "ContinuedFiles.vx-partial", ledger);
    const auto outside = files_under(elsewhere.path());
    const auto inside = files_under(dir.path());
    const auto r = run_program("vexmoor", dir.path(), logs.path());
    EXPECT_EQ(r.result.exit_code, 1) << describe(r);
    EXPECT_NE(r.err.find("ContinuedFiles.vx-partial, line 2: the note \"" + c.note + "\""), std::string::npos)
        << describe(r);
    EXPECT_NE(r.err.find("nothing was undone"), std::string::npos) << describe(r);
    expect_same_files(files_under(elsewhere.path()), outside);
    expect_same_files(files_under(dir.path()), inside);
    EXPECT_TRUE(fs::is_directory(dir.path() / "Extra"));
  }
}

// A ledger planted in a run's folder whose note holds a control character (a NUL: the check
// would see "<folder>/\0x", the removal the folder itself) or names a path longer than the system
// takes, on a line that creates or one that replaces: the run stops naming the ledger and the line,
// quoting at most 200 characters of it with the control characters shown, and undoes nothing; the
// folder (Seed.txt among its files) and everything beside it keep every byte.
TEST(Outside, APlantedLedgerWithAControlCharacterOrAnOverLongPathStopsTheRunAndUndoesNothing) {
  struct Case {
    const char* name;
    std::function<std::string(const fs::path&)> path;  // of the run's folder
    std::string said;
  };
  const auto in = [](std::string tail) { return [tail](const fs::path& d) { return d.string() + tail; }; };
  const Case cases[] = {
      {"a NUL", in("/" + std::string(1, '\0') + "x"), "holds the control character \\0"},
      {"a NUL after the folder", in(std::string(1, '\0')), "holds the control character \\0"},
      {"a start of heading", in("/\x01"), "holds the control character \\x01"},
      {"an escape", in("/\x1b"), "holds the control character \\x1b"},
      {"a unit separator", in("/\x1f"), "holds the control character \\x1f"},
      {"a delete", in("/\x7f"), "holds the control character \\x7f"},
      {"a part longer than a name may be", in("/" + std::string(NAME_MAX + 1, 'n')), "longer than the system allows"},
      {"a path longer than the system takes", in(std::string(PATH_MAX, '/') + "x"), "longer than the system allows"},
      {"a megabyte line", in("/" + std::string(1 << 20, 'm') + std::string(1, '\0')), "holds the control character"},
  };
  for (const auto& c : cases)
    for (const char* kind : {"C ", "R "}) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind);
      const TempDir root("ledger_control"), logs("ledger_control_logs");
      const fs::path dir = root.path() / "run";
      copy_folder(earlier_run(), dir);
      lay_out_elsewhere(root.path() / "beside");
      fs::create_directory(dir / "Extra");
      const std::string note = kind + c.path(dir);
      write_text(dir / "ContinuedFiles.vx-partial", "C Extra\n" + note + "\n");
      const auto before = files_under(root.path());
      const auto r = run_program("vexmoor", dir, logs.path());
      EXPECT_EQ(r.result.exit_code, 1) << describe(r).substr(0, 2000);
      EXPECT_NE(r.err.find("ContinuedFiles.vx-partial, line 2: the note \"" + vx::shown_value(note) + "\""),
                std::string::npos)
          << r.err.substr(0, 2000);
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err.substr(0, 2000);
      EXPECT_NE(r.err.find("nothing was undone"), std::string::npos) << r.err.substr(0, 2000);
      EXPECT_LT(r.err.size(), 1000u);
      expect_same_files(files_under(root.path()), before);
      EXPECT_TRUE(fs::is_directory(dir / "Extra"));
    }
}

// A continued run killed while it worked leaves its ledger; the next run started in the folder
// (here one that then stops for want of its settings) puts the earlier run's files back, byte for
// byte, and says in a NOTE which files it put back.
TEST(Outside, AKilledRunsLedgerIsCarriedOutWithANoteNamingWhatItPutBack) {
  const fs::path* earlier = waiting_window();
  ASSERT_TRUE(earlier);
  const TempDir dir("ledger_killed"), logs("ledger_killed_logs");
  copy_folder(*earlier, dir.path());
  const auto before = data_under(dir.path());
  const fs::path ledger = dir.path() / "ContinuedFiles.vx-partial", pedigree = dir.path() / "SimulatedData/Pedigree.txt";
  const std::uintmax_t earlier_rows = fs::file_size(pedigree);
  {
    const vxtest::ProcessMark mark("ledger_killed");
    Started run("vexmoor", dir.path(), logs.path());
    // Killed while the window waits for its analysis program, the window's rows in the pedigree by
    // then.
    ASSERT_TRUE(mark.wait_for("sleep", 60s)) << "the analysis never started:\n" << bytes(logs.path() / "stderr.txt");
    ASSERT_GT(fs::file_size(pedigree), earlier_rows) << "the window's rows are not in the pedigree";
    run.kill_all();
    run.wait();
  }
  ASSERT_TRUE(fs::exists(ledger)) << "the run ended before it was killed";
  const auto r = next_start_without("vexmoor", dir.path(), "VexmoorSpec.txt", logs.path());
  EXPECT_EQ(r.result.exit_code, 1) << describe(r);
  // The files are named in the order the killed run put them aside, which depends on the moment
  // of the kill; the pedigree, grown before the kill, is among them.
  const auto note = r.out.find(kPutBackNote);
  ASSERT_NE(note, std::string::npos) << describe(r);
  const auto from = note + kPutBackNote.size();
  const std::string put_back = r.out.substr(from, r.out.find_first_of(";\n", from) - from);
  EXPECT_NE(put_back.find("SimulatedData/Pedigree.txt"), std::string::npos) << describe(r);
  EXPECT_FALSE(fs::exists(ledger));
  expect_same_files(data_under(dir.path()), before);
}

// A cheap snapshot of a run's folder (`cp -al`, every file a second name of the same file) is
// continued in the copy: the continued tables become the copy's own before they change, and the
// base folder keeps every byte, as does every file of it that the window replaced. The window in
// the copy makes what it makes in a folder of its own. Both for a run in the burn-in and for one in
// the selection phase (its cycle folders and tables).
TEST(Outside, AContinuedRunInAHardLinkedCopyChangesNoByteOfTheBase) {
  // The folder of a run of the earlier generations, ready for the later window.
  const std::function<void(const fs::path&)> selection = [](const fs::path& dir) {
    copy_example("selection-tbv", dir);
    auto window = [&](const char* generations) { write_text(dir / "VexmoorSpec.txt", selection_window_spec(2, generations)); };
    window("1,3");
    const TempDir logs("snapshot_first_logs");
    const auto r = run_program("vexmoor", dir, logs.path());
    ASSERT_TRUE(r.result.ok()) << describe(r);
    window("3,4");
  };
  const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
      {"burn-in", [](const fs::path& dir) { copy_folder(earlier_run(), dir); }},
      {"selection", selection},
  };
  for (const auto& [name, prepare] : cases) {
    SCOPED_TRACE(name);
    const TempDir base("snapshot_base"), logs("snapshot_logs"), plain("snapshot_plain");
    prepare(base.path());
    copy_folder(base.path(), plain.path());
    const fs::path run1 = base.path().parent_path() / (base.path().filename().string() + "_run1");
    fs::remove_all(run1);
    const auto cp = vx::run_process("/bin/cp", {"-al", base.path().string(), run1.string()}, {});
    ASSERT_TRUE(cp.ok()) << cp.describe();
    const auto kept = files_under(base.path());
    const auto r = run_program("vexmoor", run1, logs.path());
    EXPECT_TRUE(r.result.ok()) << describe(r);
    expect_same_files(files_under(base.path()), kept);
    // The Path column of the pedigree names the folder: the pedigree is compared without it.
    const auto p = run_program("vexmoor", plain.path(), logs.path());
    EXPECT_TRUE(p.result.ok()) << describe(p);
    auto got = files_under(run1), want = files_under(plain.path());
    // The list of the run's files holds the pedigree's hash.
    for (const char* file : {"SimulatedData/Pedigree.txt", "RunFiles.txt"}) {
      got.erase(file);
      want.erase(file);
    }
    expect_same_files(got, want);
    fs::remove_all(run1);
  }
}

// A folder of the run that is a symbolic link to a folder elsewhere is never followed: a fresh run
// replaces it with a folder of its own (the link alone goes), a continued run stops before anything
// changes, naming it and where it leads. Either way the folder it leads to keeps every byte, the
// temporary of its own that it holds included (the sweep of a killed run's temporaries does not
// follow the link either).
TEST(Outside, ALinkedRunFolderIsReplacedByAFreshRunAndRefusedByAContinuedOne) {
  const char* folders[] = {"SimulatedData", "SimulatedData/AllIndividualsSnpChips", "Chromosomes",
                           "Chromosomes/Chromosome2", "Selection"};
  for (const std::string folder : folders) {
    for (const bool fresh : {true, false}) {
      SCOPED_TRACE(folder + (fresh ? ", a fresh run" : ", a continued run"));
      const TempDir dir("linked_folder"), elsewhere("linked_folder_elsewhere"), logs("linked_folder_logs");
      copy_folder(earlier_run(), dir.path());
      if (fresh) window_spec(dir.path(), "1,2");
      // What the folder held goes elsewhere, with a file of that folder's own.
      copy_folder(dir.path() / folder, elsewhere.path());
      lay_out_elsewhere(elsewhere.path());
      fs::remove_all(dir.path() / folder);
      fs::create_directory_symlink(elsewhere.path(), dir.path() / folder);
      const auto outside = files_under(elsewhere.path());
      const auto seed = bytes(dir.path() / "Seed.txt");
      const auto inside = files_under(dir.path());
      const auto r = run_program("vexmoor", dir.path(), logs.path());
      expect_same_files(files_under(elsewhere.path()), outside);
      if (fresh) {
        EXPECT_TRUE(r.result.ok()) << describe(r);
        EXPECT_FALSE(fs::is_symlink(dir.path() / folder));
        EXPECT_TRUE(fs::is_directory(dir.path() / folder));
      } else {
        EXPECT_EQ(r.result.exit_code, 1) << describe(r);
        EXPECT_NE(r.err.find(folder + " is a symbolic link to " + elsewhere.path().string()), std::string::npos)
            << describe(r);
        EXPECT_EQ(bytes(dir.path() / "Seed.txt"), seed);
        expect_same_files(files_under(dir.path()), inside);
        EXPECT_TRUE(fs::is_symlink(dir.path() / folder));
      }
    }
  }
}

// A working folder whose name holds blanks, quotes and shell metacharacters, or a tab, is used as
// any other: its pedigree (whose Path column names the folder) reads back one row per individual.
// One with a line break, which that column cannot hold, is refused at the start, naming it.
TEST(Folders, AWorkingFolderOfAnyNameIsUsedOrRefusedAtTheStart) {
  const std::string names[] = {"a b;$(x)`y`'q\"&|", "tab\there", "line\nbreak"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const TempDir top("oddfolder"), logs("oddfolder_logs");
    const fs::path dir = top.path() / name;
    fs::create_directory(dir);
    lay_out(kVexmoor, dir);
    const auto r = run_program("vexmoor", dir, logs.path());
    if (name.find('\n') == std::string::npos) {
      ASSERT_TRUE(r.result.ok()) << describe(r);
      const auto ped = lines(dir / "SimulatedData" / "Pedigree.txt");
      EXPECT_EQ(ped.size(), lines(dir / "SimulatedData" / "Gender.txt").size());
      EXPECT_NE(ped.back().find("/" + name + " "), std::string::npos) << ped.back();
    } else {
      EXPECT_NE(r.result.exit_code, 0) << describe(r);
      EXPECT_NE((r.out + r.err).find("has a line break in its name"), std::string::npos) << describe(r);
      EXPECT_FALSE(fs::exists(dir / "SimulatedData" / "Pedigree.txt"));
    }
  }
}

// A trait given in numbers so small that the variance file's 10 decimals hold its residual
// variance as 0 stops, saying what to change; the selection cycles, which read the variance there,
// would otherwise stop after the whole burn-in, blaming the file. A variance that leaves even the
// residual variance of QTN all at frequency 1/2 below what the file holds stops before the seed
// (1e-11: some 1.4e-11 in expectation, with the example's heritability 0.3 and dominance); one just
// above that bound, which the simulated frequencies bring below it, stops when the file is written.
TEST(Inputs, AResidualVarianceTheFilesHoldAsZeroStopsBeforeTheSelection) {
  {
    const TempDir dir("tiny_variance"), logs("tiny_variance_logs");
    copy_example("selection-gblup", dir.path());
    write_text(dir.path() / "VexmoorSpec.txt",
               small_example_spec("selection-gblup", {{"TraitGeneticVariance", "TraitGeneticVariance,1e-11"}}));
    const auto before = files_under(dir.path());
    const auto r = run_program("vexmoor", dir.path(), logs.path());
    EXPECT_EQ(r.result.exit_code, 124) << describe(r);
    EXPECT_NE(r.out.find("TraitGeneticVariance not set properly"), std::string::npos) << describe(r);
    EXPECT_NE(r.out.find("which the 10 decimals of that file hold as 0"), std::string::npos) << describe(r);
    EXPECT_EQ(files_under(dir.path()), before) << "a file changed before the seed";
  }
  const TempDir dir("small_variance"), logs("small_variance_logs");
  copy_example("selection-gblup", dir.path());
  write_text(dir.path() / "VexmoorSpec.txt",
             small_example_spec("selection-gblup", {{"TraitGeneticVariance", "TraitGeneticVariance,4e-11"}}));
  const auto r = run_program("vexmoor", dir.path(), logs.path());
  EXPECT_EQ(r.result.exit_code, 1) << describe(r);
  EXPECT_NE(r.err.find("the residual variance of trait 1 is "), std::string::npos) << describe(r);
  EXPECT_NE(r.err.find("TraitVarianceComponents.txt hold as 0"), std::string::npos) << describe(r);
  EXPECT_FALSE(fs::exists(dir.path() / "Selection" / "SelectionFolder1"));
}

// ---------------------------------------------------------------------------------------------
// Memory limits

#if !defined(__SANITIZE_ADDRESS__)
// The wait status of a program run under an address-space limit, or a failure if it is still
// running after a minute (it is then killed).
std::optional<int> ended_under_limit(const std::string& program, const fs::path& dir, const fs::path& logs,
                                     rlim_t limit) {
  Started run(program, dir, logs, limit);
  auto status = run.wait_for(20s);
  if (!status) ADD_FAILURE() << program << " still runs after a minute under a limit of " << (limit >> 20) << " MB";
  return status;
}
#endif

// Under an address-space limit (`ulimit -v`, a batch system's memory limit) the programs that use
// the BLAS library (quenrath; the relationship-matrix and mate-allocation programs that
// optimal-contribution selection runs) make the files they make without it, or stop with a
// message when the limit leaves no room: none hangs. The library's workers, one per CPU, each
// reserve far more than a small run needs, and the limits here hold fewer of them than the
// machine has CPUs from two on.
TEST(Limits, AMemoryLimitEndsEveryProgramThatUsesBlas) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory needs far more address space than these limits";
#else
  struct Case {
    Example example;
    rlim_t limit;
  };
  const Case cases[] = {{kQuenrath, rlim_t{300} << 20}, {{"vexmoor", "selection-ocs"}, rlim_t{400} << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example.folder);
    const TempDir dir("blas_limit"), logs("blas_limit_logs");
    const auto lay_out = [&] {
      copy_example(c.example.folder, dir.path());
      if (c.example.program == "vexmoor")  // one cycle of a small population
        write_text(dir.path() / "VexmoorSpec.txt",
                   small_example_spec(c.example.folder, {{"NumberGenerationsSelection", "NumberGenerationsSelection,1"}}));
    };
    lay_out();
    const auto free = run_program(c.example.program, dir.path(), logs.path());
    ASSERT_TRUE(free.result.ok()) << describe(free);
    const auto want = data_under(dir.path());
    empty_folder(dir.path());
    lay_out();
    const auto status = ended_under_limit(c.example.program, dir.path(), logs.path(), c.limit);
    if (!status) continue;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "wait status " << *status << "\n" << bytes(logs.path() / "stderr.txt");
    expect_same_files(data_under(dir.path()), want);

    if (c.example.program != "vexmoor") continue;
    // Too little room for the library's working buffer: the relationship-matrix program, run again
    // in the folder the selection left, ends with a message or, where the machine's libraries take
    // less room, makes its matrix.
    const fs::path cycle = dir.path() / "Selection" / "SelectionFolder1";
    const auto tight = ended_under_limit("Ostrel", cycle, logs.path(), rlim_t{100} << 20);
    if (!tight) continue;
    if (!(WIFEXITED(*tight) && WEXITSTATUS(*tight) == 0)) {
      EXPECT_TRUE(WIFEXITED(*tight) && WEXITSTATUS(*tight) == 1) << "wait status " << *tight;
      EXPECT_NE(bytes(logs.path() / "stderr.txt").find("out of memory"), std::string::npos)
          << bytes(logs.path() / "stderr.txt");
    }
  }
#endif
}

// ---------------------------------------------------------------------------------------------
// Windows in the folder of an earlier run

// Every run below: two burn-in generations and three of selection, 40 animals each, the full
// sequence written; only the window varies.
constexpr std::int64_t kWindowBurnIn = 2, kWindowSize = 40;

std::string window_spec(std::int64_t first, std::int64_t last) {
  return selection_window_spec(3, std::to_string(first) + "," + std::to_string(last), true);
}

std::set<std::int64_t> generations_to(std::int64_t last) {
  std::set<std::int64_t> out;
  for (std::int64_t g = 1; g <= last; ++g) out.insert(g);
  return out;
}

// The entries of `folder` whose names `pattern` matches, grouped by the name with its number (the
// second of three captures) taken out: each group with the numbers it holds.
std::map<std::string, std::set<std::int64_t>> numbered_entries(const fs::path& folder, const std::regex& pattern) {
  std::map<std::string, std::set<std::int64_t>> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    std::smatch m;
    if (std::regex_match(name, m, pattern)) out[m[1].str() + "<g>" + m[3].str()].insert(std::stoll(m[2].str()));
  }
  return out;
}

// The folder holds the data set of generations 1..last and nothing of another: the generations of
// the pedigree and of the generation sizes, the generation files of every kind in each chromosome
// folder, the cycle folders and accuracy files of the selection cycles that made or evaluated
// them, and the rows of the whole-run chip and sequence tables, whose site map covers the sites of
// their rows.
void expect_generations(const fs::path& dir, std::int64_t last) {
  std::map<std::int64_t, std::int64_t> pedigree, expected;
  const auto ped = lines(dir / "SimulatedData/Pedigree.txt");
  for (std::size_t i = 1; i < ped.size(); ++i) ++pedigree[std::stoll(words(ped[i])[0])];
  for (std::int64_t g = 1; g <= last; ++g) expected[g] = kWindowSize;
  EXPECT_EQ(pedigree, expected) << "generations of Pedigree.txt";
  std::set<std::int64_t> sizes;
  const auto sized = lines(dir / "SimulatedData/NbOfIndivInEachGen.txt");
  for (std::size_t i = 1; i < sized.size(); ++i) sizes.insert(std::stoll(words(sized[i])[0]));
  EXPECT_EQ(sizes, generations_to(last)) << "generations of NbOfIndivInEachGen.txt";

  const std::regex generationfile(R"((.*Generation)([0-9]+)(\..*))");
  for (int c = 1; c <= 3; ++c) {
    const auto kinds = numbered_entries(dir / ("Chromosomes/Chromosome" + std::to_string(c)), generationfile);
    for (const char* kind : {"GenomeGeneration<g>.txt", "Chip1PhaseGeneration<g>.txt", "SequenceGenotypeGeneration<g>.bin"})
      EXPECT_TRUE(kinds.contains(kind)) << kind << " in chromosome " << c;
    for (const auto& [kind, gens] : kinds) EXPECT_EQ(gens, generations_to(last)) << kind << " in chromosome " << c;
  }
  const std::int64_t cycles = std::max<std::int64_t>(0, last - kWindowBurnIn);
  const auto folders = numbered_entries(dir / "Selection", std::regex("(SelectionFolder)([0-9]+)()"));
  const auto accuracies =
      numbered_entries(dir / "Selection", std::regex("(AccuracyOfBreedingValueSelectionCycle)([0-9]+)(\\.txt)"));
  EXPECT_EQ(folders.empty() ? std::set<std::int64_t>{} : folders.begin()->second, generations_to(cycles));
  EXPECT_EQ(accuracies.empty() ? std::set<std::int64_t>{} : accuracies.begin()->second,
            generations_to(cycles == 0 ? 0 : cycles + 1));

  const auto n = static_cast<std::size_t>(last * kWindowSize);
  EXPECT_EQ(lines(dir / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt").size(), n);
  const auto genotypes = lines(dir / "SimulatedData/FullSequenceGenotype.txt");
  ASSERT_EQ(genotypes.size(), 1 + n);
  EXPECT_EQ(lines(dir / "SimulatedData/FullSequencePhase.txt").size(), 1 + 2 * n);
  const auto sites = static_cast<std::size_t>(std::stoll(words(genotypes[0])[0]));
  EXPECT_EQ(words(genotypes.back()).size(), 1 + sites);
  const auto map = lines(dir / "SimulatedData/FullSequencePhysicalMapIncluded.txt");
  EXPECT_EQ(map.size(), sites) << "rows of the site map of the sequence tables";
}

// A folder as a run of `first`..`last` left it, kept aside to start each case from.
class EarlierRun {
 public:
  EarlierRun(std::int64_t first, std::int64_t last)
      : kept_("window_earlier", [&](const fs::path& dir, const fs::path& logs) {
          copy_example("selection-tbv", dir);
          write_text(dir / "VexmoorSpec.txt", window_spec(first, last));
          const auto r = run_program("vexmoor", dir, logs);
          EXPECT_TRUE(r.result.ok()) << describe(r);
        }) {}
  // Makes `dir` the folder as the run left it.
  void lay_out(const fs::path& dir) const { copy_folder(kept_.path(), dir); }
  std::map<std::string, std::string> files() const { return files_under(kept_.path()); }

 private:
  Made kept_;
};

const std::string kWindowNote = "NOTE: this window ends at generation ";

// A window continues the run in its folder only as that run ended well: a folder whose run left no
// list of its files (it stopped, failed or was killed before its end), or whose files differ from
// the list (a copy cut short, a file changed by hand, a folder or a link in a file's place, a file
// gone), is refused before the seed, naming the list's line, the file and what differs, with every
// file, the seed files too, as it was. A file the run did not write (a note of the user's) is not
// looked at: the window over it runs.
TEST(Windows, AWindowOverARunThatDidNotEndWellOrChangedSinceIsRefusedBeforeTheSeed) {
  const EarlierRun two(1, 2);
  const std::string pedigree = "SimulatedData/Pedigree.txt", genome = "Chromosomes/Chromosome1/GenomeGeneration2.txt";
  // The list's line of a file of the earlier run.
  const auto listed = [](const fs::path& dir, const std::string& file) {
    const auto l = lines(dir / "RunFiles.txt");
    for (std::size_t k = 0; k < l.size(); ++k)
      if (l[k].ends_with(" " + file)) return "RunFiles.txt, line " + std::to_string(k + 1) + ": " + file;
    ADD_FAILURE() << file << " is not listed";
    return std::string();
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::function<std::string(const fs::path&)> said;  // of the folder before the damage
  };
  const std::string refused = "StartStopGeneration,3,4 in VexmoorSpec.txt continues the run in this folder, but that run "
                              "is not whole: ";
  const Case cases[] = {
      {"a run that did not end well", [](const fs::path& d) { fs::remove(d / "RunFiles.txt"); },
       [&](const fs::path&) { return refused + "there is no RunFiles.txt, the list of its files that a run writes"; }},
      {"a table cut short", [&](const fs::path& d) { fs::resize_file(d / pedigree, fs::file_size(d / pedigree) - 30); },
       [&](const fs::path& d) {
         return refused + listed(d, pedigree) + " holds " + std::to_string(fs::file_size(d / pedigree) - 30) +
                " bytes, where the run wrote " + std::to_string(fs::file_size(d / pedigree));
       }},
      {"a digit made a letter", [&](const fs::path& d) {
         std::string t = bytes(d / genome);
         t[t.size() / 2] = 'x';
         write_text(d / genome, t);
       },
       [&](const fs::path& d) { return refused + listed(d, genome) + " holds other bytes than the run wrote"; }},
      {"a folder in a file's place", [&](const fs::path& d) {
         fs::remove(d / pedigree);
         fs::create_directory(d / pedigree);
       },
       [&](const fs::path& d) { return refused + listed(d, pedigree) + " is a folder, where the run wrote a file"; }},
      {"a link to an identical copy in a file's place", [&](const fs::path& d) {
         fs::copy_file(d / genome, d / "genome.copy");
         fs::remove(d / genome);
         fs::create_symlink("../../genome.copy", d / genome);
       },
       [&](const fs::path& d) {
         return refused + listed(d, genome) + " is a symbolic link (to ../../genome.copy), where the run wrote a file";
       }},
      {"a file gone", [&](const fs::path& d) { fs::remove(d / genome); },
       [&](const fs::path& d) { return refused + listed(d, genome) + " does not exist: the run wrote a file there"; }},
  };
  const TempDir dir("unwhole"), logs("unwhole_logs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    two.lay_out(dir.path());
    write_text(dir.path() / "VexmoorSpec.txt", window_spec(3, 4));
    const std::string said = c.said(dir.path());
    c.damage(dir.path());
    expect_stop_leaving_folder(dir.path(), logs.path(), said, true);
  }
  two.lay_out(dir.path());
  write_text(dir.path() / "VexmoorSpec.txt", window_spec(3, 4));
  write_text(dir.path() / "Selection/notes.txt", "my notes\n");
  const auto r = run_program("vexmoor", dir.path(), logs.path());
  EXPECT_TRUE(r.result.ok()) << describe(r);
  EXPECT_EQ(bytes(dir.path() / "Selection/notes.txt"), "my notes\n");
}

// A window run in the folder of an earlier run, inside it, equal to it or after it, leaves one
// run's data set; one that ends before the earlier run's last generation says so.
TEST(Windows, AWindowInsideOrAfterAnEarlierRunLeavesOneRunsGenerations) {
  struct Case {
    const char* name;
    std::int64_t earlier;  // the earlier run made generations 1..earlier
    std::int64_t first, last;
    std::string note;  // what the NOTE says of the generations that go, or nothing
  };
  const Case cases[] = {
      {"ending in the selection phase", 5, 2, 3, kWindowNote + "3, before generation 5 that the run in this folder "
                                                               "reached: the files of generations 4 to 5 go"},
      {"ending in the burn-in", 5, 2, 2, kWindowNote + "2, before generation 5"},
      {"one generation inside", 5, 4, 4, kWindowNote + "4, before generation 5 that the run in this folder reached: "
                                                       "the files of generation 5 go"},
      {"starting inside, ending with it", 5, 3, 5, ""},
      {"equal to it", 5, 1, 5, ""},
      {"continuing it", 3, 4, 5, ""},
      {"continuing it, ending early", 3, 4, 4, ""},
  };
  const EarlierRun five(1, 5), three(1, 3);
  const TempDir dir("window"), logs("window_logs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (c.earlier == 5 ? five : three).lay_out(dir.path());
    write_text(dir.path() / "VexmoorSpec.txt", window_spec(c.first, c.last));
    const auto r = run_program("vexmoor", dir.path(), logs.path());
    ASSERT_TRUE(r.result.ok()) << describe(r);
    if (c.note.empty())
      EXPECT_EQ(r.out.find(kWindowNote), std::string::npos) << r.out;
    else
      EXPECT_NE(r.out.find(c.note), std::string::npos) << c.note << "\n" << r.out;
    expect_generations(dir.path(), c.last);
    EXPECT_EQ(temporaries_under(dir.path()), std::vector<std::string>{});
  }
}

// A window that starts after the generation following the earlier run's last has nothing to
// continue from: it stops naming the window and the generations it may start from, and the folder
// keeps every byte.
TEST(Windows, AWindowLeavingAGapAfterTheEarlierRunStopsNamingTheWindow) {
  const EarlierRun three(1, 3);
  const TempDir dir("window"), logs("window_logs");
  three.lay_out(dir.path());
  write_text(dir.path() / "VexmoorSpec.txt", window_spec(5, 5));
  const std::string seeds = bytes(dir.path() / "Seed.txt") + bytes(dir.path() / "SeedOld.txt");
  expect_stop_leaving_folder(dir.path(), logs.path(),
                             "StartStopGeneration,5,5 in VexmoorSpec.txt starts the window at generation 5, but the data "
                             "set in this folder ends at generation 3 (./SimulatedData/NbOfIndivInEachGen.txt): a window "
                             "continues it from a generation up to 4");
  EXPECT_EQ(bytes(dir.path() / "Seed.txt") + bytes(dir.path() / "SeedOld.txt"), seeds);
}

// A window ending inside an earlier run that fails after it has put the later generations' files
// aside (the whole-run chip table it continues at the end is cut inside the rows it keeps), or is
// killed anywhere, leaves the earlier run whole: its later generations' files are back, byte for
// byte, and nothing is left that was not there.
TEST(Windows, AWindowInsideAnEarlierRunThatFailsOrIsKilledPutsTheLaterGenerationsBack) {
  const EarlierRun five(1, 5);
  const TempDir dir("window"), logs("window_logs");
  five.lay_out(dir.path());
  write_text(dir.path() / "VexmoorSpec.txt", window_spec(2, 3));
  cut_chip_table(dir.path(), 10);
  // The seed files among them: a failed window puts them back too.
  const Folder before = snapshot(dir.path());
  const auto r = run_program("vexmoor", dir.path(), logs.path());
  EXPECT_EQ(r.result.exit_code, 1) << describe(r);
  EXPECT_NE(r.out.find(kWindowNote + "3"), std::string::npos) << describe(r);
  EXPECT_NE((r.out + r.err).find("Chip1Phase.txt"), std::string::npos) << describe(r);
  expect_as_before(dir.path(), before);

  five.lay_out(dir.path());
  write_text(dir.path() / "VexmoorSpec.txt", window_spec(2, 3));
  const auto earlier = files_under(dir.path());
  const std::string seed = bytes(dir.path() / "Seed.txt");
  const auto [seconds, complete] = timed_run(dir.path());
  expect_generations(dir.path(), 3);
  const auto lay_out_earlier = [&] {
    five.lay_out(dir.path());
    write_text(dir.path() / "VexmoorSpec.txt", window_spec(2, 3));
  };
  kill_and_rerun(dir.path(), seed, complete, seconds, {earlier}, lay_out_earlier);
}

}  // namespace
