// Starting outside programs (the analysis programs and the stand-ins for outside tools) with an
// argument vector, in a given folder, with their output redirected to files. No command
// interpreter is involved, so nothing in a setting or a file name can change what runs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct ProcessResult {
  bool started = false;  // false: the program could not be started (see error)
  int exit_code = -1;    // exit status when it ended normally
  int signal = 0;        // the signal that ended it, or 0
  std::string error;     // why it could not be started
  // The program's own word on why it failed: its last line that says it is an error ("ERROR: "
  // (this mark left out), "Error: ", in any case), else its last line that holds something; taken
  // from its messages (standard error, and standard output where it goes with them). Empty when
  // it said nothing.
  std::string said;
  // What this process could not write of what the program printed: the file and the system's
  // reason ("cannot write debug.txt: No space left on device"); empty when all was written.
  std::string lost;
  // This process ended the program (SIGKILL) because its output could not be written on.
  bool stopped = false;
  bool ok() const { return started && signal == 0 && exit_code == 0 && lost.empty(); }
  // "exit status 3", "killed by signal 11 (Segmentation fault)", "could not be started: ..."
  std::string describe() const;
  // What went wrong, first cause first: how the program ended and its own word on why, then what
  // of its output could not be written ("exit status 1: Error: std::bad_alloc"); empty when ok().
  std::string failure() const;
  // Of a program that ended well but left less than it should: that it did, with its own word
  // (`said`), which may tell why ("it exited with status 0, saying 'no locus segregates'"), or
  // that it said nothing. Its log goes with the run that fails, so the word is given here.
  std::string ended_well() const;
};

struct Redirect {
  std::filesystem::path stdout_path;  // empty: inherit
  std::filesystem::path stderr_path;  // empty: inherit
  bool stderr_to_stdout = false;      // send standard error where standard output goes
  bool append = false;                // append to the files instead of replacing them
  // Settings "NAME=value" added to the program's environment, each in place of this process's
  // own setting of that name.
  std::vector<std::string> environment = {};
  // This process's standard output, the run's screen, stays open to the program as descriptor 3
  // (and its environment says so: VX_SCREEN_FD=3), whatever its own standard output goes to: a
  // program whose output goes to a log can then tell the user at once of a long step it begins.
  bool screen_fd = false;
  // Standard output passes through this process too, which checks every write of it: for a
  // program that does not check its own writes and would end well with its output cut short.
  bool check_output = false;
};

// Runs `program` with `args` (not including the program name) in `workdir` and waits for it.
// Relative redirect paths are taken relative to `workdir`. Standard input is /dev/null. The program
// starts with SIGXFSZ at its default action, whatever this process does with it.
//
// The program's messages (its standard error, with standard output where that goes with it) pass
// through this process on their way to where the redirect sends them, so that its own word on a
// failure is at hand (ProcessResult::said) even where its log could not be written, and every
// write of them is checked (ProcessResult::lost). A failed write of a message file goes on
// draining the program's messages, so that the program ends as it would; a failed write of
// checked output (check_output) ends the program at once, since what it makes next is lost.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& workdir, const Redirect& redirect = {});

// From here on, a SIGTERM, SIGINT or SIGHUP that ends this process (one it does not ignore) is
// passed on first to the programs it is running (run_process), so that none runs on and writes
// after it, as when a scheduler or `kill` signals this process alone. Called once at start.
void pass_on_ending_signals();

// Runs `work` in a process of its own, a child of this one, and returns the status it ends with.
// The work, and every program it starts (run_process), ends with this process whatever ends it,
// SIGKILL included: each has the kernel's parent-death signal. This process stays to answer for
// it. A SIGTERM, SIGINT or SIGHUP received here (one not ignored) ends the work at once; and when
// the work ends by a signal (that one, a kill of its own, a crash), this process says so on
// standard error, runs `put_back` (what the work's own failure would have undone: the work had no
// chance to), and then ends by the signal it received, or else exits with 128 + the work's signal.
// Work that ends on its own returns its exit status as it stands.
int run_watched(const std::function<int()>& work, const std::function<void()>& put_back);

// How many threads the BLAS library (OpenBLAS, the threaded build Debian installs) is to start with.
enum class BlasThreads {
  One,           // the program's BLAS calls run on its own thread only
  WithinLimits,  // the user's OPENBLAS_NUM_THREADS; else one per CPU, fewer under an address-space limit
};

// The library starts its workers when it is loaded, before `main`, as many as OPENBLAS_NUM_THREADS
// says or else one per CPU, and each reserves well over 128 MB of address space. Under an
// address-space limit (`ulimit -v`, a batch system's memory limit) the load then fails (the
// library ends the program with SIGINT) or a reservation that fails is retried forever, and the
// program hangs without a word, in its first threaded call or at exit. So the count has to be in
// the environment before the library is loaded: a program that links the library names its count
// with VX_BLAS_THREADS_AT_LOAD in its main file, which runs this before any library of the process
// is initialised. When the environment `envp` does not already give the count `want` asks for,
// the program is executed again, as the same process with the same arguments, with
// OPENBLAS_NUM_THREADS set. Returns when nothing needs changing or the program cannot be executed
// again (it then runs on with the library as it loads).
void settle_blas_threads(BlasThreads want, char** argv, char** envp);

// An executable's pre-initialisation functions run after the libraries are mapped and before any
// of their initialisers.
#define VX_BLAS_THREADS_AT_LOAD(want)                                                              \
  [[gnu::used, gnu::section(".preinit_array")]] static void (*vx_blas_threads_at_load)(int, char**, char**) = \
      [](int, char** argv, char** envp) { ::vx::settle_blas_threads(want, argv, envp); }

// The running executable, or an empty path when the system does not say.
std::filesystem::path self_path();
// The folder of the running executable.
std::filesystem::path self_dir();

// Where a program of ours is found: in the working directory first, then beside the running
// executable. Empty when it is in neither place.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Processor time used by this process so far, in seconds.
double cpu_seconds();

}  // namespace vx
