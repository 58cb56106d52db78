#include "common/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "common/fdio.hpp"
#include "common/inorder.hpp"

namespace vx {

std::string ProcessResult::describe() const {
  if (!started) return "could not be started: " + error;
  if (signal != 0) {
    const char* name = ::strsignal(signal);
    return "killed by signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : "");
  }
  return "exit status " + std::to_string(exit_code);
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

// Undoes a set of spawn actions or attributes however the start ends.
template <class T, int (*Destroy)(T*)>
struct SpawnPart {
  T value;
  bool made = false;
  ~SpawnPart() {
    if (made) Destroy(&value);
  }
};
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

// The program is started with posix_spawn, which shares this process's memory until the new
// program is loaded. A fork would copy the page tables of all of this process's memory (hundreds
// of megabytes of genomes) and mark every page copy-on-write, so that each page this process
// writes afterwards faults once more: for a program started every selection cycle that cost more
// than starting it.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& workdir, const Redirect& redirect) {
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
  SpawnPart<posix_spawn_file_actions_t, posix_spawn_file_actions_destroy> actions;
  if (const int e = posix_spawn_file_actions_init(&actions.value); e != 0) return failed(e);
  actions.made = true;
  SpawnPart<posix_spawnattr_t, posix_spawnattr_destroy> attr;
  if (const int e = posix_spawnattr_init(&attr.value); e != 0) return failed(e);
  attr.made = true;
  // Our programs ignore SIGXFSZ and report a write past the file-size limit themselves; an
  // ignored signal would stay ignored across exec, and a program that does not check its writes
  // would then leave a cut file behind in silence. Each program starts with the default action.
  sigset_t dfl;
  sigemptyset(&dfl);
  sigaddset(&dfl, SIGXFSZ);
  int e = posix_spawnattr_setsigdefault(&attr.value, &dfl);
  if (e == 0) e = posix_spawnattr_setflags(&attr.value, POSIX_SPAWN_SETSIGDEF);
  // In this order: the redirect paths are taken relative to the program's folder.
  if (e == 0 && !workdir.empty()) e = posix_spawn_file_actions_addchdir_np(&actions.value, workdir.c_str());
  if (e == 0) e = posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
  // Output files are never written through a link at their names (see open_output): a file
  // written anew replaces such a link, and a file continued refuses one.
  const int outflags = O_WRONLY | O_CREAT | O_NOFOLLOW | (redirect.append ? O_APPEND : O_TRUNC);
  if (!redirect.append)
    for (const std::filesystem::path* p : {&redirect.stdout_path, &redirect.stderr_path})
      if (!p->empty()) unlink_if_linked(p->is_relative() && !workdir.empty() ? workdir / *p : *p);
  if (e == 0 && !redirect.stdout_path.empty())
    e = posix_spawn_file_actions_addopen(&actions.value, 1, redirect.stdout_path.c_str(), outflags, 0644);
  if (e == 0 && redirect.stderr_to_stdout) {
    e = posix_spawn_file_actions_adddup2(&actions.value, 1, 2);
  } else if (e == 0 && !redirect.stderr_path.empty()) {
    e = posix_spawn_file_actions_addopen(&actions.value, 2, redirect.stderr_path.c_str(), outflags, 0644);
  }
  if (e != 0) return failed(e);

  // This process's environment, less the names the caller sets, then the caller's settings.
  std::vector<char*> envp;
  const auto named = [](std::string_view setting, std::string_view other) {
    const std::size_t eq = setting.find('=');
    return other.size() > eq && other.substr(0, eq + 1) == setting.substr(0, eq + 1);
  };
  for (char** v = environ; v != nullptr && *v != nullptr; ++v) {
    bool replaced = false;
    for (const std::string& setting : redirect.environment) replaced = replaced || named(setting, *v);
    if (!replaced) envp.push_back(*v);
  }
  std::vector<std::string> settings = redirect.environment;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  // From the start of the program until its slot is held, an ending signal waits: the program
  // would otherwise be missed by the handler. The program itself starts with the mask of before.
  const sigset_t ending = ending_signals();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  starting.fetch_add(1);
  if (e == 0) e = posix_spawnattr_setsigmask(&attr.value, &before);
  if (e == 0) e = posix_spawnattr_setflags(&attr.value, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // A failed chdir, open or exec in the child is reported here, with its errno.
  if (e == 0) e = ::posix_spawn(&pid, argv[0], &actions.value, &attr.value, argv.data(), envp.data());
  std::atomic<pid_t>* slot = e == 0 ? hold_child(pid) : nullptr;
  starting.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (e != 0) return failed(e);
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
