#include "common/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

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
[[noreturn]] void child_fail(int pipe_fd, int err) {
  // The parent reads the errno from the pipe; nothing else is safe to do after fork.
  ssize_t ignored = ::write(pipe_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

int open_out(const std::filesystem::path& p, bool append) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
}
}  // namespace

ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::filesystem::path& workdir, const Redirect& redirect) {
  ProcessResult res;
  std::vector<std::string> argv_s;
  argv_s.push_back(program.string());
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pfd[2];
  if (::pipe2(pfd, O_CLOEXEC) != 0) {
    res.error = std::strerror(errno);
    return res;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    res.error = std::strerror(errno);
    ::close(pfd[0]);
    ::close(pfd[1]);
    return res;
  }
  if (pid == 0) {
    ::close(pfd[0]);
    // Our programs ignore SIGXFSZ and report a write past the file-size limit themselves; an
    // ignored signal would stay ignored across exec, and a program that does not check its writes
    // would then leave a cut file behind in silence. Each program starts with the default action.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &dfl, nullptr);
    if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) child_fail(pfd[1], errno);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) {
      ::dup2(in, 0);
      ::close(in);
    }
    if (!redirect.stdout_path.empty()) {
      const int fd = open_out(redirect.stdout_path, redirect.append);
      if (fd < 0) child_fail(pfd[1], errno);
      ::dup2(fd, 1);
      ::close(fd);
    }
    if (redirect.stderr_to_stdout) {
      ::dup2(1, 2);
    } else if (!redirect.stderr_path.empty()) {
      const int fd = open_out(redirect.stderr_path, redirect.append);
      if (fd < 0) child_fail(pfd[1], errno);
      ::dup2(fd, 2);
      ::close(fd);
    }
    ::execv(argv[0], argv.data());
    child_fail(pfd[1], errno);
  }
  ::close(pfd[1]);
  int child_errno = 0;
  ssize_t k;
  do {
    k = ::read(pfd[0], &child_errno, sizeof child_errno);
  } while (k < 0 && errno == EINTR);
  ::close(pfd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      res.error = std::strerror(errno);
      return res;
    }
  }
  if (k == static_cast<ssize_t>(sizeof child_errno)) {
    res.error = program.string() + " in " + workdir.string() + ": " + std::strerror(child_errno);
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

std::filesystem::path self_dir() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return p.parent_path();
}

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
