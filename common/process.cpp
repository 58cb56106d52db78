#include "common/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "common/fdio.hpp"
#include "common/filehash.hpp"
#include "common/inorder.hpp"
#include "common/settingwords.hpp"
#include "common/stop.hpp"

namespace vx {

std::string ProcessResult::describe() const {
  if (!started) return "could not be started: " + error;
  if (signal != 0) {
    const char* name = ::strsignal(signal);
    return "killed by signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : "");
  }
  return "exit status " + std::to_string(exit_code);
}

std::string ProcessResult::failure() const {
  if (!started) return describe();
  // The program was ended here: what it printed could not be written, and that is the cause.
  if (stopped) return lost;
  std::string what;
  if (signal != 0 || exit_code != 0) {
    what = describe();
    if (!said.empty()) what += ": " + said;
  }
  if (!lost.empty()) what += (what.empty() ? "" : "; ") + lost;
  return what;
}

std::string ProcessResult::ended_well() const {
  return said.empty() ? "it exited with status 0 and said nothing"
                      : "it exited with status 0, saying " + quoted_value(said);
}

namespace {

// The programs this process is running, one slot each (0: free), read by the signal handler.
// More programs at once than slots are run but not signalled.
constexpr std::size_t kChildSlots = 1024;
std::array<std::atomic<pid_t>, kChildSlots> children{};

std::atomic<pid_t>* hold_child(pid_t pid) {
  for (auto& slot : children) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid)) return &slot;
  }
  return nullptr;
}

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Threads between starting a program and holding its slot. They have the ending signals blocked
// meanwhile, so the handler, run on another thread, waits for them.
std::atomic<int> starting{0};

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

// Passes the signal on to every program running, then ends this process by it as its default
// action would. Only async-signal-safe calls.
extern "C" void pass_on(int sig) {
  while (starting.load() > 0) {
  }
  for (auto& slot : children) {
    const pid_t pid = slot.load();
    if (pid > 0) ::kill(pid, sig);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void pass_on_ending_signals() {
  for (const int sig : kEndingSignals) {
    struct sigaction now {};
    // A signal ignored when the process started (a job started in the background) stays ignored.
    if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = pass_on;
    act.sa_mask = ending_signals();
    ::sigaction(sig, &act, nullptr);
  }
}

namespace {

// What the new process does between its start and the program's: everything it needs is made
// ready beforehand, since it runs on this process's memory (see run_process) and may only make
// system calls.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* workdir = nullptr;  // null: this process's folder
  const char* stdout_path = nullptr;  // opened by the new process, unless stdout_pipe is given
  int stdout_pipe = -1;               // the pipe standard output goes to through this process
  int message_pipe = -1;              // the pipe standard error goes to through this process
  bool screen_fd = false;             // the screen stays open to the program as descriptor 3
  int outflags = 0;
  sigset_t mask{};    // the program's signal mask
  pid_t parent = 0;   // this process
  volatile int error = 0;  // set by the new process when it fails before the program runs
};

// Opens `path` onto descriptor `fd` of the new process; the error number, or 0.
int open_onto(int fd, const char* path, int flags) {
  int opened;
  do {
    opened = ::open(path, flags, 0644);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return errno;
  if (opened == fd) return 0;
  const int moved = ::dup2(opened, fd);
  const int err = errno;
  ::close(opened);
  return moved < 0 ? err : 0;
}

// Puts descriptor `from` (opened close-on-exec) onto `fd` of the new process, for the program to
// keep; the error number, or 0.
int put_onto(int fd, int from) {
  if (from == fd) return ::fcntl(fd, F_SETFD, 0) == 0 ? 0 : errno;
  return ::dup2(from, fd) < 0 ? errno : 0;
}

// The new process, up to the program. A signal handler of this process run there would act on
// this process's data: every handled signal goes back to its default action before the signals
// (all blocked across the start) are let through with the program's mask. The program ends with
// this process, however this process ends (SIGKILL included): the kernel sends it SIGKILL when
// the thread that started it is gone, and a process whose parent went already before that was
// set up sees another parent and ends at once.
[[noreturn]] void start_program(ChildPlan& plan) {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_DFL || (now.sa_handler == SIG_IGN && sig != SIGXFSZ)) continue;
    // Our programs ignore SIGXFSZ and report a write past the file-size limit themselves; an
    // ignored signal would stay ignored across exec, and a program that does not check its
    // writes would then leave a cut file behind in silence. Each program starts with the default.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
  }
  int err = 0;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) err = errno;
  if (err == 0 && ::getppid() != plan.parent) err = ESRCH;
  // In this order: the redirect paths are taken relative to the program's folder.
  if (err == 0 && plan.workdir != nullptr && ::chdir(plan.workdir) != 0) err = errno;
  // The screen for descriptor 3, taken before standard output goes elsewhere and put there last:
  // the pipes of the program's messages may sit at 3 until they are on 1 and 2.
  const int screen = err == 0 && plan.screen_fd ? ::fcntl(1, F_DUPFD_CLOEXEC, 10) : -1;
  if (err == 0) err = open_onto(0, "/dev/null", O_RDONLY);
  if (err == 0 && plan.stdout_pipe >= 0) {
    err = put_onto(1, plan.stdout_pipe);
  } else if (err == 0 && plan.stdout_path != nullptr) {
    err = open_onto(1, plan.stdout_path, plan.outflags);
  }
  if (err == 0) err = put_onto(2, plan.message_pipe);
  // Without a screen to give (standard output closed), nothing else may be left at 3 for the
  // program's notes.
  if (err == 0 && plan.screen_fd && (screen < 0 || ::dup2(screen, 3) < 0)) ::close(3);
  if (err == 0) {
    ::sigprocmask(SIG_SETMASK, &plan.mask, nullptr);
    ::execve(plan.program, plan.argv, plan.envp);
    err = errno;
  }
  plan.error = err;
  ::_exit(127);
}

// This process waits (vfork) until the new one has started the program or failed.
pid_t start_child(ChildPlan& plan) {
  const pid_t pid = ::vfork();
  if (pid == 0) start_program(plan);
  return pid;
}

// Where a stream of the program goes on from this process (see run_process).
struct Sink {
  int fd = -1;
  bool own = false;   // a descriptor of this process's own: left open
  bool told = true;   // a failed write is told in ProcessResult::lost
  bool failed = false;
  std::string name;   // the file, as a message names it

  // Writes on what the program printed; false when that failed (and, where it is told, the first
  // such failure is in `lost`). After a failure nothing more is written: a file with a hole in it
  // would pass for a whole one.
  bool put(std::string_view bytes, std::string& lost) {
    if (failed) return true;
    const int err = write_fully(fd, bytes.data(), bytes.size());
    if (err == 0) return true;
    failed = true;
    if (told && lost.empty()) lost = "cannot write " + name + ": " + std::strerror(err);
    return false;
  }
  // Closes a file opened here, checking that what was written reached it.
  void close(std::string& lost) {
    if (fd < 0 || own) return;
    const int rc = ::close(fd);
    fd = -1;
    if (rc != 0 && !failed && lost.empty()) lost = "cannot write " + name + ": " + std::strerror(errno);
  }
  void close_unchecked() {
    if (fd >= 0 && !own) ::close(fd);
    fd = -1;
  }
};

// What a pipe of checked output holds (where the system allows that much): the program goes on
// while this process waits a moment between reads of it.
constexpr std::size_t kOutputPipeBytes = std::size_t{1} << 20;

// A pipe from the program to this process; both ends close-on-exec, so that no other program
// started meanwhile (from another thread) holds it open.
struct Pipe {
  int read = -1, write = -1;
  std::size_t capacity = 0;  // what the pipe holds, as the system gave it (0: not known)
  bool open(std::size_t bytes = 0) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    // Advice only: a smaller pipe works the same, with more waits.
    int got = bytes > 0 ? ::fcntl(write, F_SETPIPE_SZ, static_cast<int>(bytes)) : -1;
    if (got < 0) got = ::fcntl(write, F_GETPIPE_SZ);
    capacity = got > 0 ? static_cast<std::size_t>(got) : 0;
    return true;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  ~Pipe() {
    close_write();
    if (read >= 0) ::close(read);
  }
};

// Picks the program's own word on a failure out of its messages as they pass (see
// ProcessResult::said).
class LastWords {
 public:
  void take(std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\n') {
        end_line();
      } else if (line_.size() < kLongest) {
        // A control character would act on the screen that shows the line.
        line_ += (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f ? ' ' : c;
      }
    }
  }
  std::string said() {
    end_line();
    return error_.empty() ? last_ : error_;
  }

 private:
  // Longer than any message line; the rest of a longer line is left out.
  static constexpr std::size_t kLongest = 4096;
  static bool blank(char c) { return c == ' ' || c == '\t'; }
  void end_line() {
    std::string_view l = line_;
    while (!l.empty() && blank(l.front())) l.remove_prefix(1);
    while (!l.empty() && blank(l.back())) l.remove_suffix(1);
    if (!l.empty()) {
      constexpr std::string_view mark = "ERROR: ";
      if (l.starts_with(mark)) {
        error_ = l.substr(mark.size());
      } else if (says_error(l)) {
        error_ = l;
      }
      last_ = l;
    }
    line_.clear();
  }
  // "error:" in any case at the start of the line: how the programs of others say it.
  static bool says_error(std::string_view l) {
    constexpr std::string_view word = "error:";
    return same_word(l.substr(0, word.size()), word);
  }
  std::string line_, last_, error_;
};

// Passes what the program prints on (see run_process) until it has closed its ends of the pipes,
// which it does as it ends; then closes the files opened for it. A failed write of checked output
// ends the program (`stopped`); a failed write of messages goes on draining them.
void pass_on_output(pid_t pid, Pipe& message_pipe, Sink& messages, Pipe& output_pipe, Sink& output,
                    ProcessResult& res) {
  LastWords words;
  std::vector<char> buf(kOutputPipeBytes);
  struct Stream {
    Pipe* pipe;
    Sink* sink;
    bool messages;
  };
  Stream streams[2] = {{&message_pipe, &messages, true}, {&output_pipe, &output, false}};
  for (;;) {
    pollfd fds[2];
    Stream* of[2];
    nfds_t n = 0;
    for (Stream& st : streams) {
      if (st.pipe->read < 0) continue;
      fds[n] = {st.pipe->read, POLLIN, 0};
      of[n++] = &st;
    }
    if (n == 0) break;
    const bool polled = ::poll(fds, n, -1) >= 0;
    if (!polled) {
      if (errno == EINTR) continue;
      // Nothing can be waited for: the program is ended, and its pipes are read to their end.
      if (res.lost.empty()) res.lost = std::string("cannot pass on what the program prints: ") + std::strerror(errno);
      res.stopped = true;
      ::kill(pid, SIGKILL);
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (polled && fds[k].revents == 0) continue;
      Stream& st = *of[k];
      const ssize_t got = ::read(st.pipe->read, buf.data(), buf.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(st.pipe->read);
        st.pipe->read = -1;
        continue;
      }
      const std::string_view bytes(buf.data(), static_cast<std::size_t>(got));
      if (st.messages) words.take(bytes);
      if (!st.sink->put(bytes, res.lost) && !st.messages) {
        // What the program makes from here on has nowhere to go.
        res.stopped = true;
        ::kill(pid, SIGKILL);
      }
      // A program writes its output a buffer (a page or so) at a time, between stretches of work,
      // and each write would wake this process for a read and a write of its own: a simulator's
      // 130 MB cost a second of system time so. Output waits a moment in the pipe instead and is
      // passed on in pieces many times as large; messages still pass on as they come.
      if (!st.messages && bytes.size() < st.pipe->capacity / 4) {
        const timespec moment{0, 2'000'000};
        ::nanosleep(&moment, nullptr);
      }
    }
  }
  res.said = words.said();
  messages.close(res.lost);
  output.close(res.lost);
}

}  // namespace

// The program is started from a process that shares this process's memory until the program is
// loaded (vfork), as posix_spawn does. A fork would copy the page tables of all of this process's
// memory (hundreds of megabytes of genomes) and mark every page copy-on-write, so that each page
// this process writes afterwards faults once more: for a program started every selection cycle
// that cost more than starting it. posix_spawn itself cannot tie the program's life to this
// process's, which a run needs: a program left running after the run was killed would go on
// writing into its folder, and meet the next run there.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& workdir, const Redirect& redirect) {
  // The program may rewrite any file of its folder, in place and within the same tick of the clock
  // that stamps the files: what this process knew of them is not taken on trust afterwards.
  const std::filesystem::path folder = workdir.empty() ? std::filesystem::path(".") : workdir;
  known_files::forget_under(folder);
  struct ForgetAfter {
    const std::filesystem::path& folder;
    ~ForgetAfter() { known_files::forget_under(folder); }
  } forget_after{folder};
  ProcessResult res;
  std::vector<std::string> argv_s;
  argv_s.push_back(program.string());
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto failed = [&](int err) {
    res.error = program.string() + " in " + (workdir.empty() ? std::string("the current folder") : workdir.string()) +
                ": " + std::strerror(err);
    return res;
  };
  ChildPlan plan;
  plan.program = argv[0];
  plan.argv = argv.data();
  if (!workdir.empty()) plan.workdir = workdir.c_str();
  // Output files are never written through a link at their names (see open_output): a file
  // written anew replaces such a link, and a file continued refuses one.
  plan.outflags = O_WRONLY | O_CREAT | O_NOFOLLOW | (redirect.append ? O_APPEND : O_TRUNC);
  const auto in_workdir = [&](const std::filesystem::path& p) {
    return p.is_relative() && !workdir.empty() ? workdir / p : p;
  };

  // The messages go on from here to the file they are sent to (standard output's where standard
  // error goes with it), or to this process's own descriptor of the same stream; so does checked
  // output. The files are opened here, as the program would have opened them.
  const bool merged = redirect.stderr_to_stdout;
  const bool through = redirect.check_output && !merged;
  Sink messages, output;
  const auto open_sink = [&](Sink& sink, const std::filesystem::path& path, int own, std::string_view stream) {
    if (path.empty()) {
      sink.fd = own;
      sink.own = true;
      sink.name = stream_name(own, stream);
      // Nothing is left to tell of a failed write of this process's standard error.
      sink.told = own != 2;
      return 0;
    }
    sink.name = in_workdir(path).string();
    sink.fd = open_output(in_workdir(path), redirect.append ? OutputOpen::Append : OutputOpen::Replace);
    return sink.fd < 0 ? errno : 0;
  };
  if (const int err = merged ? open_sink(messages, redirect.stdout_path, 1, "standard output")
                             : open_sink(messages, redirect.stderr_path, 2, "standard error");
      err != 0)
    return failed(err);
  if (through) {
    if (const int err = open_sink(output, redirect.stdout_path, 1, "standard output"); err != 0) {
      messages.close_unchecked();
      return failed(err);
    }
  } else if (!merged && !redirect.stdout_path.empty()) {
    if (!redirect.append) unlink_if_linked(in_workdir(redirect.stdout_path));
    plan.stdout_path = redirect.stdout_path.c_str();
  }
  Pipe message_pipe, output_pipe;
  if (!message_pipe.open() || (through && !output_pipe.open(kOutputPipeBytes))) {
    const int err = errno;
    messages.close_unchecked();
    output.close_unchecked();
    return failed(err);
  }
  plan.message_pipe = message_pipe.write;
  plan.stdout_pipe = merged ? message_pipe.write : through ? output_pipe.write : -1;
  plan.screen_fd = redirect.screen_fd;

  // This process's environment, less the names the caller sets, then the caller's settings.
  std::vector<char*> envp;
  const auto named = [](std::string_view setting, std::string_view other) {
    const std::size_t eq = setting.find('=');
    return other.size() > eq && other.substr(0, eq + 1) == setting.substr(0, eq + 1);
  };
  for (char** v = environ; v != nullptr && *v != nullptr; ++v) {
    // A screen descriptor this process was given itself is not the program's.
    bool replaced = named("VX_SCREEN_FD=", *v);
    for (const std::string& setting : redirect.environment) replaced = replaced || named(setting, *v);
    if (!replaced) envp.push_back(*v);
  }
  std::vector<std::string> settings = redirect.environment;
  if (redirect.screen_fd) settings.emplace_back("VX_SCREEN_FD=3");
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  plan.envp = envp.data();

  std::fflush(stdout);
  std::fflush(stderr);
  // Every signal waits while the new process sets up (see start_program) and until the program's
  // slot is held: the handler of an ending signal would otherwise miss the program. The program
  // itself starts with the mask of before.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &plan.mask);
  starting.fetch_add(1);
  plan.parent = ::getpid();
  const pid_t pid = start_child(plan);
  const int start_error = pid < 0 ? errno : plan.error;
  if (pid > 0 && start_error != 0) {
    // It ended without running the program: reaped here, its number is free again.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::atomic<pid_t>* slot = start_error == 0 ? hold_child(pid) : nullptr;
  starting.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &plan.mask, nullptr);
  // The program holds the pipes' ends it writes to: they are at their end once it has ended.
  message_pipe.close_write();
  output_pipe.close_write();
  if (start_error != 0) {
    messages.close_unchecked();
    output.close_unchecked();
    return failed(start_error);
  }
  pass_on_output(pid, message_pipe, messages, output_pipe, output, res);
  // The program's end is awaited without reaping it first: until it is reaped its number cannot
  // pass to another process, so the handler never signals one that merely took the number.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  if (slot != nullptr) slot->store(0);
  int status = 0;
  int waited = 0;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  const int wait_error = errno;
  if (waited < 0) {
    res.error = std::strerror(wait_error);
    return res;
  }
  res.started = true;
  if (WIFSIGNALED(status)) {
    res.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    res.exit_code = WEXITSTATUS(status);
  }
  return res;
}

namespace {

// The work that run_watched waits for, and the first ending signal this process received.
std::atomic<pid_t> watched_work{0};
volatile std::sig_atomic_t watcher_signal = 0;

// Ends the work at once, with everything it started (their parent-death signal). Only
// async-signal-safe calls.
extern "C" void end_watched_work(int sig) {
  if (watcher_signal == 0) watcher_signal = sig;
  const pid_t pid = watched_work.load();
  if (pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace

int run_watched(const std::function<int()>& work, const std::function<void()>& put_back) {
  // An ending signal waits until this process is ready to answer it.
  const sigset_t ending = ending_signals();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  std::fflush(nullptr);
  const pid_t self = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    fail(std::string("cannot start the process of the run: ") + std::strerror(err));
  }
  if (pid == 0) {
    // The work ends with this process's parent, however that ends; should the parent be gone
    // already, the work does not start.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != self) ::_exit(1);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    const int status = work();
    std::fflush(nullptr);
    std::exit(status);
  }
  watched_work.store(pid);
  for (const int sig : kEndingSignals) {
    struct sigaction now {};
    // A signal ignored when the process started (a job started in the background) stays ignored.
    if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = end_watched_work;
    act.sa_mask = ending;
    ::sigaction(sig, &act, nullptr);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail(std::string("cannot wait for the process of the run: ") + std::strerror(errno));
  }
  watched_work.store(0);
  // A second signal changes nothing now: what the work changed is put back whole.
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  // The work that ended on its own has done what its end asked, a failure's clean-up included.
  if (!WIFSIGNALED(status)) return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  const int received = watcher_signal;
  const int sig = received != 0 ? received : WTERMSIG(status);
  const char* name = ::strsignal(sig);
  std::fflush(stdout);
  std::fprintf(stderr, "ERROR: the run was ended by signal %d (%s), and the programs it started with it\n", sig,
               name != nullptr ? name : "unknown");
  std::fflush(stderr);
  put_back();
  std::fflush(nullptr);
  if (received == 0) return 128 + sig;
  // Ended by the signal it received, as its default action would: a script that runs it sees why.
  ::signal(received, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, received);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(received);
  return 128 + sig;
}

namespace {

// The address space this process may take: the lower of its address-space and data limits (the
// data limit counts private mappings too), or RLIM_INFINITY.
rlim_t address_space_limit() {
  rlim_t least = RLIM_INFINITY;
  for (const int which : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit r {};
    if (::getrlimit(which, &r) == 0 && r.rlim_cur != RLIM_INFINITY) least = std::min(least, r.rlim_cur);
  }
  return least;
}

}  // namespace

void settle_blas_threads(BlasThreads want, char** argv, char** envp) {
  constexpr std::string_view name = "OPENBLAS_NUM_THREADS=";
  const char* given = nullptr;
  std::size_t n = 0;
  for (; envp[n] != nullptr; ++n)
    if (std::string_view(envp[n]).starts_with(name)) given = envp[n] + name.size();
  std::string count = "1";
  if (want == BlasThreads::One) {
    if (given != nullptr && std::string_view(given) == count) return;
  } else {
    if (given != nullptr && *given != '\0') return;
    const rlim_t limit = address_space_limit();
    if (limit == RLIM_INFINITY) return;
    // A gigabyte of the limit for each worker keeps the workers' reservations (a buffer, a stack
    // and a heap each) to a small share of it, leaving the rest to the program's data.
    const auto fit = static_cast<long long>(std::max<rlim_t>(limit >> 30, 1));
    if (fit >= usable_cpus()) return;
    count = std::to_string(fit);
  }
  // The environment is set up for the C library only after this runs, so the program is executed
  // again with the count in an environment of its own making. No library has started anything yet.
  std::string setting = std::string(name) + count;
  std::vector<char*> environment;
  environment.reserve(n + 2);
  for (std::size_t k = 0; k < n; ++k)
    if (!std::string_view(envp[k]).starts_with(name)) environment.push_back(envp[k]);
  environment.push_back(setting.data());
  environment.push_back(nullptr);
  // By its own path, so that the process keeps its name (ps, pgrep); by the link if that fails.
  if (const auto self = self_path(); !self.empty()) ::execve(self.c_str(), argv, environment.data());
  ::execve("/proc/self/exe", argv, environment.data());
}

std::filesystem::path self_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return p;
}

std::filesystem::path self_dir() { return self_path().parent_path(); }

std::optional<std::filesystem::path> find_program(std::string_view name) {
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec) / name;
  if (!ec && std::filesystem::is_regular_file(here, ec)) return here;
  const auto dir = self_dir();
  if (!dir.empty()) {
    const auto beside = dir / name;
    if (std::filesystem::is_regular_file(beside, ec)) return beside;
  }
  return std::nullopt;
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace vx
