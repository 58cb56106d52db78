// Finding the processes a test started, and what they started in turn, by a mark in their
// environment: a program that outlives its parent is moved elsewhere in the process tree, and other
// tests run the same programs at the same time, so neither the parent chain nor a name would do.
// And the processes of a process group, for a program started in a group of its own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vxtest {

// A file's bytes, or nothing when it cannot be read (a process gone meanwhile, or another user's:
// the read of its /proc file then fails, where a stream would throw).
inline std::string proc_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) out.clear();
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// What /proc/<pid>/stat says of a process: its name, its state and its process group; nothing when
// it cannot be read (a process gone meanwhile).
struct ProcStat {
  std::string name;
  char state = 0;
  long group = 0;
};
inline std::optional<ProcStat> proc_stat(const std::filesystem::path& proc) {
  const std::string stat = proc_file(proc / "stat");
  // pid (name) state ppid pgrp ...: the name may hold blanks, so it is read up to the last ')'.
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  ProcStat out;
  long ppid = 0;
  if (!(rest >> out.state >> ppid >> out.group)) return std::nullopt;
  out.name = stat.substr(open + 1, close - open - 1);
  return out;
}

// Whether a process, given its /proc folder and what its stat file says, still lives: one that is
// not a zombie, or a zombie whose other threads have not all ended yet. The first thread of a
// process is shown a zombie as soon as it has ended, while the others (busy writing, under load)
// may end a while later, holding the process's files, and the folder's lock among them, until then.
inline bool lives(const std::filesystem::path& proc, const ProcStat& stat) {
  if (stat.state != 'Z') return true;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(proc / "task", ec)) {
    const auto thread = proc_stat(task.path());
    if (thread && thread->state != 'Z' && thread->state != 'X') return true;
  }
  return false;
}

// The names of the live processes (zombies left out) that `keep`, given a process's /proc folder
// and what its stat file says, keeps.
template <class Keep>
std::vector<std::string> live_processes(Keep keep) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    if (e.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = proc_stat(e.path());
    if (stat && lives(e.path(), *stat) && keep(e.path(), *stat)) names.push_back(stat->name);
  }
  return names;
}

// The names of the live processes of process group `group`.
inline std::vector<std::string> live_members(pid_t group) {
  return live_processes([&](const std::filesystem::path&, const ProcStat& stat) { return stat.group == group; });
}

// A mark set in this process's environment while it lives, so that every program started
// meanwhile carries it, and every program those start.
class ProcessMark {
 public:
  explicit ProcessMark(const std::string& tag) {
    const std::string value = tag + "_" + std::to_string(::getpid());
    setting_ = std::string(kName) + "=" + value;
    ::setenv(kName, value.c_str(), 1);
  }
  ~ProcessMark() { ::unsetenv(kName); }
  ProcessMark(const ProcessMark&) = delete;
  ProcessMark& operator=(const ProcessMark&) = delete;

  // "NAME=value", as a program's environment holds it.
  const std::string& setting() const { return setting_; }

  // The names of the live processes (zombies left out) that carry the mark, this one apart.
  std::vector<std::string> alive() const {
    const std::string self = std::to_string(::getpid());
    return live_processes([&](const std::filesystem::path& proc, const ProcStat&) {
      if (proc.filename() == self) return false;
      const std::string environment = proc_file(proc / "environ");
      for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = environment.find('\0', at);
        if (environment.compare(at, end == std::string::npos ? std::string::npos : end - at, setting_) == 0) return true;
        at = end == std::string::npos ? environment.size() : end + 1;
      }
      return false;
    });
  }

  // Whether a marked process named `name` comes alive within `most`.
  bool wait_for(const std::string& name, std::chrono::milliseconds most) const {
    const auto deadline = std::chrono::steady_clock::now() + most;
    for (;;) {
      for (const auto& n : alive())
        if (n == name) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The marked processes still alive once they have had `most` to end. A process killed ends
  // at once, but under load its end can be seen a while later; one left running would live on
  // far longer (the tests' slow programs wait a minute).
  std::vector<std::string> alive_after(std::chrono::milliseconds most) const {
    const auto deadline = std::chrono::steady_clock::now() + most;
    for (;;) {
      auto names = alive();
      if (names.empty() || std::chrono::steady_clock::now() >= deadline) return names;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  static constexpr const char* kName = "VX_TEST_PROCESS_MARK";
  std::string setting_;
};

}  // namespace vxtest
