// Running the built programs in folders of their own, as a person or a batch script would, and
// looking at what they leave: the helpers of the tests of faulty inputs, failed writes and kills.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/fsutil.hpp"
#include "common/process.hpp"
#include "tests/support/marked.hpp"
#include "tests/support/relist.hpp"
#include "tests/support/scratch.hpp"

namespace vxtest {

inline const fs::path kBin = VX_BIN_DIR;
inline const fs::path kExamples = fs::path(VX_SOURCE_DIR) / "examples";

// PATH set to `value` for as long as this lives, then put back: the programs started meanwhile
// look for theirs there.
class PathSet {
 public:
  explicit PathSet(const std::string& value) {
    const char* old = std::getenv("PATH");
    saved_ = old != nullptr ? old : "";
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathSet() { ::setenv("PATH", saved_.c_str(), 1); }
  PathSet(const PathSet&) = delete;
  PathSet& operator=(const PathSet&) = delete;

 private:
  std::string saved_;
};

// PATH with `first` before the folders it holds now, so that the programs there are found before
// the installed ones.
inline std::string path_with_first(const fs::path& first) {
  const char* now = std::getenv("PATH");
  return first.string() + ":" + (now != nullptr ? now : "");
}

struct Ran {
  vx::ProcessResult result;
  std::string out, err;
};

// Runs a built program in `dir` with no arguments, its standard output and error kept in `logs`;
// with `max_file_bytes` > 0 under that file-size limit (RLIMIT_FSIZE), set by prlimit before the
// program starts.
inline Ran run_program(const std::string& program, const fs::path& dir, const fs::path& logs,
                       long max_file_bytes = 0) {
  vx::Redirect redirect{.stdout_path = logs / "stdout.txt", .stderr_path = logs / "stderr.txt"};
  const auto r = max_file_bytes > 0 ? vx::run_process("/usr/bin/prlimit",
                                                      {"--fsize=" + std::to_string(max_file_bytes), "--",
                                                       (kBin / program).string()},
                                                      dir, redirect)
                                    : vx::run_process(kBin / program, {}, dir, redirect);
  return {r, bytes(logs / "stdout.txt"), bytes(logs / "stderr.txt")};
}

inline std::string describe(const Ran& r) {
  return r.result.describe() + "\n--- stdout:\n" + r.out + "--- stderr:\n" + r.err;
}

// Runs the simulator in `dir` and expects it to end well.
inline void must_run(const fs::path& dir, const fs::path& logs) {
  const auto r = run_program("vexmoor", dir, logs);
  ASSERT_TRUE(r.result.ok()) << describe(r);
}

// The next start of `program` in `dir` with its settings file put aside for the while: it puts back
// what a killed run's ledger names, then stops for want of its settings.
inline Ran next_start_without(const std::string& program, const fs::path& dir, const std::string& settings,
                              const fs::path& logs) {
  fs::rename(dir / settings, dir / (settings + ".aside"));
  Ran r = run_program(program, dir, logs);
  fs::rename(dir / (settings + ".aside"), dir / settings);
  return r;
}

// A line of an Ids merge list: the chosen id right-aligned in its 30 columns, then the run's folder.
inline std::string merge_list_line(const std::string& id, const std::string& run) {
  return std::string(30 - id.size(), ' ') + id + run + "\n";
}

// A copy of an example folder in a fresh folder.
inline void copy_example(const std::string& example, const fs::path& to) {
  fs::copy(kExamples / example, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// An example simulation made small: 40 animals a generation, 80 haplotypes, no sequence output.
inline std::string small_example_spec(const std::string& example,
                                      std::vector<std::pair<std::string, std::string>> more = {}) {
  std::vector<std::pair<std::string, std::string>> edits{
      {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant,40"},
      {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,5"},
      {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,20"},
      {"numberofhaplotypes", "numberofhaplotypes,80"},
      {"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,Off"}};
  edits.insert(edits.end(), more.begin(), more.end());
  std::string out;
  for (const auto& line : lines(kExamples / example / "VexmoorSpec.txt")) {
    std::string l = line;
    for (const auto& [key, replacement] : edits)
      if (l.starts_with(key + ",")) l = replacement;
    out += l + "\n";
  }
  return out;
}

// Edits of the basic example's specification that make its two traits one (its correlation
// matrices one row each), after the edits `more`.
inline std::vector<std::pair<std::string, std::string>> with_one_trait(
    std::vector<std::pair<std::string, std::string>> more = {}) {
  more.insert(more.end(), {{"NumberOfTraits", "NumberOfTraits,1"},
                           {"IndexWeights", "IndexWeights,1.0"},
                           {"TraitHeritability", "TraitHeritability,0.3"},
                           {"TraitGeneticVariance", "TraitGeneticVariance,1.0"},
                           {"1.0", "1.0"},
                           {"0.5", ""},
                           {"0.2", ""}});
  return more;
}

// The basic example made small.
inline std::string small_vexmoor_spec(std::vector<std::pair<std::string, std::string>> more = {}) {
  return small_example_spec("basic", std::move(more));
}

// files_under without the seed files, which every run of the simulator rewrites.
inline std::map<std::string, std::string> data_under(const fs::path& dir) {
  auto out = files_under(dir);
  out.erase("Seed.txt");
  out.erase("SeedOld.txt");
  return out;
}

// Every folder under `dir`, by its path relative to `dir`.
inline std::vector<std::string> folders_under(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The temporaries of atomic rewrites anywhere under `dir`.
inline std::vector<std::string> temporaries_under(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && vx::fsx::is_temporary(e.path())) out.push_back(fs::relative(e.path(), dir).string());
  return out;
}

// Empties a folder, so that another run takes place under the same path: some files of a run hold
// the path of its folder, and runs are compared in one folder.
inline void empty_folder(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

// Makes `to` a copy of the folder `from`: what `to` held, if it is there, goes first.
inline void copy_folder(const fs::path& from, const fs::path& to) {
  if (fs::exists(to)) empty_folder(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// A folder made by `make` (given the folder and a folder for its logs), to be copied for each case;
// made once for the whole test program where it is kept in a static.
class Made {
 public:
  Made(const std::string& tag, const std::function<void(const fs::path&, const fs::path&)>& make) : dir_(tag) {
    const TempDir logs(tag + "_logs");
    make(dir_.path(), logs.path());
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// The small basic example over the generations `window` ("1,2": a fresh run; "3,4": a run that
// continues one of 1 and 2).
inline void window_spec(const fs::path& dir, const std::string& window) {
  write_text(dir / "VexmoorSpec.txt",
             small_vexmoor_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                 {"StartStopGeneration", "StartStopGeneration," + window}}));
}

// The folder of a run of the small basic example over generations 1 and 2, ready for a window of 3
// and 4: made once, copied for each case.
inline const fs::path& earlier_run() {
  static const Made made("earlier_run", [](const fs::path& dir, const fs::path& logs) {
    copy_example("basic", dir);
    window_spec(dir, "1,2");
    must_run(dir, logs);
    window_spec(dir, "3,4");
  });
  return made.path();
}

// The selection example that estimates breeding values with quenrath (ridge regression), made
// small: two generations of burn-in, two of selection, 40 animals each; after the edits `more`.
inline std::string estimating_spec(std::vector<std::pair<std::string, std::string>> more = {}) {
  more.insert(more.begin(), {{"NumberGenerationsBurnIn", "NumberGenerationsBurnIn,2"},
                             {"NumberGenerationsSelection", "NumberGenerationsSelection,2"}});
  return small_example_spec("selection-gblup", std::move(more));
}

// The same over the window "first,last".
inline std::string estimating_window_spec(const std::string& window) {
  return estimating_spec({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                          {"StartStopGeneration", "StartStopGeneration," + window}});
}

// The time a run of the simulator in `dir` takes, and the files it leaves.
inline std::pair<double, std::map<std::string, std::string>> timed_run(const fs::path& dir) {
  const TempDir logs("kill_ref_logs");
  const auto start = std::chrono::steady_clock::now();
  const auto r = run_program("vexmoor", dir, logs.path());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.result.ok()) << describe(r);
  return {took.count(), files_under(dir)};
}

// The whole-run chip table of the run in `dir` cut to its first 1/`part`, inside the rows of the
// generations a window keeps, and listed as the run had written it so (relist): a window's check
// of the run against its list passes it, and the cut is found only as the window ends.
inline void cut_chip_table(const fs::path& dir, std::size_t part) {
  const fs::path table = dir / "SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt";
  const std::string whole = bytes(table);
  write_text(table, whole.substr(0, whole.size() / part));
  relist(dir);
}

// The parameter lines of the analysis examples that set how long they sample (quenrath's rounds,
// with the lines after them up to its solver; QuenrathP's iterations), and the same with a
// sampling so long that nothing but a signal ends it in a test's time.
inline const std::string kQuenrathRounds =
    " nRound                ,1000\n nBurn                 ,0\n VarA                  ,0.4\n VarE                  "
    ",0.6\n NumberOfProcessors    ,1\n ScalingOption         ,2\n MissingGenoCode       ,9\n MarkerSolver          "
    ",Ridge";
inline const std::string kQuenrathLongRounds =
    " nRound                ,100000000\n nBurn                 ,0\n VarA                  ,0.4\n VarE                  "
    ",0.6\n NumberOfProcessors    ,1\n ScalingOption         ,2\n MissingGenoCode       ,9\n MarkerSolver          "
    ",BayesA";
inline const std::string kQuenrathPRounds = " nIterations                       ,1200";
inline const std::string kQuenrathPLongRounds = " nIterations                       ,100000000";

// What the next start in a folder says as it puts back the files of a run killed there.
inline const std::string kPutBackNote =
    " NOTE: a run in this folder was interrupted; as ContinuedFiles.vx-partial asks, its earlier files are put back "
    "as they were: ";

// Fails the test with the names of the files that differ, are missing or are extra (the files can
// be large: their bytes are not shown).
inline void expect_same_files(const std::map<std::string, std::string>& got,
                              const std::map<std::string, std::string>& want) {
  for (const auto& [name, text] : want) {
    const auto it = got.find(name);
    if (it == got.end()) {
      ADD_FAILURE() << name << " is missing";
    } else if (it->second != text) {
      ADD_FAILURE() << name << " differs";
    }
  }
  for (const auto& [name, text] : got)
    if (!want.contains(name)) ADD_FAILURE() << name << " is one file too many";
}

// What a folder holds: every file with its bytes, and every folder.
struct Folder {
  std::map<std::string, std::string> files;
  std::vector<std::string> folders;
};

inline Folder snapshot(const fs::path& dir) { return {files_under(dir), folders_under(dir)}; }

// The folder holds what it held, every byte, and nothing more: no file or folder of a run, no
// temporary (the ledger of a run is one).
inline void expect_as_before(const fs::path& dir, const Folder& before) {
  expect_same_files(files_under(dir), before.files);
  EXPECT_EQ(folders_under(dir), before.folders);
  EXPECT_EQ(temporaries_under(dir), std::vector<std::string>{});
}

// Makes `spoilt` a copy of the run `source` whose text file `rel` is cut inside its last line,
// `keep` bytes of that line left without its end of line (half of it by default), listed as the run
// had written it so (relist); returns the number of the cut line.
inline std::size_t cut_last_line(const fs::path& source, const fs::path& spoilt, const std::string& rel,
                                 std::optional<std::size_t> keep = std::nullopt) {
  fs::remove_all(spoilt);
  fs::copy(source, spoilt, fs::copy_options::recursive);
  const auto text = lines(spoilt / rel);
  EXPECT_FALSE(text.empty()) << rel;
  if (text.empty()) return 0;
  const std::size_t left = keep.value_or(text.back().size() / 2);
  fs::resize_file(spoilt / rel, fs::file_size(spoilt / rel) - (text.back().size() + 1 - left));
  relist(spoilt);
  return text.size();
}

// A merge whose source `spoilt` (line 3 of the merge list) is `source` with the binary genome file
// `genome` cut inside its last record, listed as the run had written it so: it stops, naming the file and the run, and every file of the
// working folder `work` keeps its bytes.
inline void expect_cut_genome_stops_merge(const fs::path& source, const fs::path& spoilt, const std::string& genome,
                                          const fs::path& work, const fs::path& logs) {
  fs::remove_all(spoilt);
  fs::copy(source, spoilt, fs::copy_options::recursive);
  fs::resize_file(spoilt / genome, fs::file_size(spoilt / genome) - 8);
  relist(spoilt);
  const auto before = files_under(work);
  const auto ran = run_program("vexmoor", work, logs);
  EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
  EXPECT_NE(ran.err.find("ERROR: ../spoilt/" + genome), std::string::npos) << describe(ran);
  EXPECT_NE(ran.err.find("(a file of the run ../spoilt (merge list line 3), which was cut short"), std::string::npos)
      << describe(ran);
  expect_same_files(files_under(work), before);
}

// Runs the simulator in `dir`, where it must stop: a non-zero exit status without a signal, a
// message holding `said`, and every file of the folder but the seed files as it was; with
// `seed_too`, the seed files as well (a stop that the input alone decides).
inline void expect_stop_leaving_folder(const fs::path& dir, const fs::path& logs, const std::string& said,
                                       bool seed_too = false) {
  const auto files = [&] { return seed_too ? files_under(dir) : data_under(dir); };
  const auto before = files();
  const auto ran = run_program("vexmoor", dir, logs);
  EXPECT_NE(ran.result.exit_code, 0) << describe(ran);
  EXPECT_EQ(ran.result.signal, 0) << describe(ran);
  EXPECT_NE((ran.out + ran.err).find(said), std::string::npos) << said << "\n" << describe(ran);
  expect_same_files(files(), before);
}

// Standard output without the lines of the time taken, which differs from run to run.
inline std::string without_time_line(const std::string& out) {
  std::string kept;
  std::size_t at = 0;
  while (at < out.size()) {
    auto end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    const auto line = std::string_view(out).substr(at, end - at);
    if (line.find("Time duration of") == std::string_view::npos && line.find("Time Elapsed") == std::string_view::npos &&
        line.find("Wall time of the run") == std::string_view::npos)
      kept += line;
    at = end;
  }
  return kept;
}

// A program started in its own process group (so that a kill reaches the programs it started as
// well), with its output in `logs`; with `address_space` > 0 under that address-space limit
// (RLIMIT_AS, as `ulimit -v` sets it), which the programs it starts inherit.
class Started {
 public:
  Started(const std::string& program, const fs::path& dir, const fs::path& logs, rlim_t address_space = 0) {
    const std::string path = (kBin / program).string();
    const std::string out = (logs / "stdout.txt").string(), err = (logs / "stderr.txt").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
      const struct rlimit limit{address_space, address_space};
      if (address_space > 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
      char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);  // also from here, so that a kill right away finds the group
  }
  ~Started() {
    if (pid_ > 0 && !reaped_) {
      ::kill(-pid_, SIGKILL);
      wait();
    }
  }
  // Kills what is left of the program's group and waits until none of it lives: a process killed
  // holds its files, and the folder's lock, until it has ended, which under load can take a while
  // after the program itself has been reaped.
  void end_group() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      ::kill(-pid_, SIGKILL);
      const auto left = live_members(pid_);
      if (left.empty()) return;
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << left.front() << " lives on a minute after it was killed";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Kills the program and everything it started.
  void kill_all() { ::kill(-pid_, SIGKILL); }
  // Sends `sig` to the program alone, as `kill <pid>` does.
  void signal_alone(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  // Waits for the program; its wait status. With `whole_group`, what the program started, which may
  // outlive it for a moment, has ended too before the folder is looked at or used again.
  int wait(bool whole_group = true) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (whole_group) end_group();
    return status;
  }
  // Waits at most `most` for the program: its wait status, or nothing while it still runs.
  std::optional<int> wait_for(std::chrono::milliseconds most) {
    const auto deadline = std::chrono::steady_clock::now() + most;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        end_group();
        return status;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Waits until `ready` says so or the program has ended, at most `most`; whether it still runs.
  bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds most) {
    const auto deadline = std::chrono::steady_clock::now() + most;
    while (!ready() && !ended() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !ended();
  }
  // True once the program has ended (it is then reaped).
  bool ended() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      ::kill(-pid_, SIGKILL);
    }
    return reaped_;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// `program` started with `bin` first on its PATH, so that the stand-ins there are found before
// the installed programs.
inline Started start_with_path_first(const fs::path& bin, const fs::path& dir, const fs::path& logs,
                                     const std::string& program = "vexmoor") {
  const PathSet path(path_with_first(bin));
  return Started(program, dir, logs);
}

// A program that stands in for another and does not end: it waits a minute, as itself (exec), so
// that ending it ends the wait.
inline void slow_program(const fs::path& file) {
  write_text(file, "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(file, fs::perms::owner_all);
}

// A program that stands in for another and fails at once, saying so on standard error.
inline void failing_program(const fs::path& file) {
  write_text(file, "#!/bin/sh\necho 'ERROR: a stand-in that fails' >&2\nexit 3\n");
  fs::permissions(file, fs::perms::owner_all);
}

// How a test may mount a small file system of its own: a tmpfs in a mount namespace of its own,
// which as root is enough (unshare -m), and elsewhere a user namespace may give the right to mount
// (unshare -r -m); the first form that mounts one. Without a form, why.
struct SmallDisk {
  std::vector<std::string> unshare;
  std::optional<std::string> refused;
};
inline const SmallDisk& small_disk() {
  static const SmallDisk disk = [] {
    const fs::path unshare = "/usr/bin/unshare";
    if (!fs::exists(unshare)) return SmallDisk{{}, "there is no " + unshare.string()};
    char name[] = "/tmp/vx_small_disk_probe_XXXXXX";
    if (::mkdtemp(name) == nullptr) return SmallDisk{{}, std::string("no folder for the probe: ") + std::strerror(errno)};
    std::string why;
    std::vector<std::string> works;
    for (const std::vector<std::string>& form : {std::vector<std::string>{"-m"}, std::vector<std::string>{"-r", "-m"}}) {
      std::vector<std::string> args = form;
      args.insert(args.end(), {"sh", "-c", "mount -t tmpfs -o size=4096 tmpfs \"$1\"", "sh", name});
      const auto r = vx::run_process(unshare, args, "/", {.stdout_path = "/dev/null", .stderr_path = "/dev/null"});
      if (r.ok()) {
        works = form;
        break;
      }
      why += std::string(why.empty() ? "" : "; ") + "unshare " + (form.size() == 1 ? "-m" : "-r -m") +
             ", then mount -t tmpfs: " + r.describe();
    }
    std::error_code ec;
    fs::remove(name, ec);
    if (works.empty()) return SmallDisk{{}, "this system lets no test mount a file system of its own (" + why + ")"};
    return SmallDisk{works, std::nullopt};
  }();
  return disk;
}

// Whether a test may mount a small file system of its own, and, when it may not, why.
inline std::optional<std::string> small_disk_refused() { return small_disk().refused; }

// The bytes the files under `dir` take on a file system of 4096-byte pages.
inline std::uintmax_t footprint(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += (e.file_size() + 4095) / 4096 * 4096;
  return total;
}

// Runs `program` in `dir` on a disk of its own that is full once the run has written `room` bytes
// beside what `dir` holds: a tmpfs mounted over `dir` in a mount namespace of the run's own, the
// folder's files copied onto it first and, once the run has ended, what it left copied back into
// `dir` (on its own disk). The run sees its folder under its own path. Call it only where
// small_disk_refused() says nothing.
inline Ran run_on_small_disk(const std::string& program, const fs::path& dir, const fs::path& logs,
                             std::uintmax_t room) {
  const std::uintmax_t size = (footprint(dir) + room + 4095) / 4096 * 4096;
  const fs::path before = logs / "small_disk_before", after = logs / "small_disk_after";
  fs::remove_all(before);
  fs::remove_all(after);
  const std::string script =
      "set -e; cp -a \"$1/.\" \"$2\"; mount -t tmpfs -o size=\"$4\" tmpfs \"$1\"; cp -a \"$2/.\" \"$1\"; "
      "cd \"$1\"; status=0; \"$5\" > \"$6/stdout.txt\" 2> \"$6/stderr.txt\" || status=$?; "
      "cd /; cp -a \"$1/.\" \"$3\"; exit $status";
  fs::create_directories(before);
  fs::create_directories(after);
  std::vector<std::string> args = small_disk().unshare;
  args.insert(args.end(), {"sh", "-c", script, "sh", dir.string(), before.string(), after.string(),
                           std::to_string(size), (kBin / program).string(), logs.string()});
  const auto r = vx::run_process("/usr/bin/unshare", args, "/",
                                 {.stdout_path = "/dev/null", .stderr_path = logs / "small_disk.txt"});
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  fs::copy(after, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(before);
  fs::remove_all(after);
  return {r, bytes(logs / "stdout.txt"), bytes(logs / "stderr.txt")};
}

}  // namespace vxtest
