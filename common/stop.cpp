#include "common/stop.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "common/fdio.hpp"
#include "common/process.hpp"

namespace vx {

Stop::Stop(StopKind kind, std::int64_t code, std::string text)
    : kind_(kind), code_(code), text_(std::move(text)) {}

int Stop::exit_status() const {
  switch (kind_) {
    case StopKind::Code: {
      const int low = static_cast<int>(((code_ % 256) + 256) % 256);
      return low == 0 ? 1 : low;
    }
    case StopKind::Error:
    case StopKind::Plain:
      return 1;
    case StopKind::Success:
      return 0;
    case StopKind::Busy:
      return kBusyStatus;
  }
  return 1;
}

std::string ld_line(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 2);
  s += ' ';
  s += text;
  s += '\n';
  return s;
}

namespace {
std::string join_lines(std::initializer_list<std::string_view> lines, bool list_directed) {
  std::string s;
  for (auto l : lines) {
    if (list_directed) {
      s += ld_line(l);
    } else {
      s += l;
      s += '\n';
    }
  }
  return s;
}
}  // namespace

void stop_code(std::int64_t code, std::initializer_list<std::string_view> lines) {
  throw Stop(StopKind::Code, code, join_lines(lines, true));
}

void stop_code_exact(std::int64_t code, std::initializer_list<std::string_view> lines) {
  throw Stop(StopKind::Code, code, join_lines(lines, false));
}

void stop_plain(std::initializer_list<std::string_view> lines) {
  throw Stop(StopKind::Plain, 0, join_lines(lines, true));
}

void stop_success(std::initializer_list<std::string_view> lines) {
  throw Stop(StopKind::Success, 0, join_lines(lines, true));
}

namespace {
std::string error_line(std::string_view message) {
  std::string s = "ERROR: ";
  s += message;
  s += '\n';
  return s;
}
}  // namespace

void fail(std::string_view message) { throw Stop(StopKind::Error, 0, error_line(message)); }

void fail_busy(std::string_view message) { throw Stop(StopKind::Busy, 0, error_line(message)); }

void fail_at(std::string_view file, std::int64_t line, std::string_view message) {
  std::string s = "ERROR: ";
  s += file;
  s += ", line ";
  s += std::to_string(line);
  s += ": ";
  s += message;
  s += '\n';
  throw Stop(StopKind::Error, 0, std::move(s));
}

std::string error_text(const Stop& stop) {
  std::string text = stop.text();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.starts_with("ERROR: ")) text.erase(0, 7);
  return text;
}

namespace {

// The code point of the UTF-8 character of two or three bytes at `at`, and its length, when it is
// one that a terminal shows as a blank or as nothing although it is not the blank: the C1 control
// characters, the no-break and other Unicode spaces, the zero-width characters and the byte-order
// mark. A value holding one looks like a value with a blank, or like another value, and is not.
struct Hidden {
  char32_t code = 0;
  std::size_t length = 0;
};

Hidden hidden_character(std::string_view value, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(value[at + k]); };
  const auto continuation = [&](std::size_t k) { return at + k < value.size() && (byte(k) & 0xc0) == 0x80; };
  char32_t code = 0;
  std::size_t length = 0;
  if ((byte(0) & 0xe0) == 0xc0 && continuation(1)) {
    code = static_cast<char32_t>(((byte(0) & 0x1f) << 6) | (byte(1) & 0x3f));
    length = 2;
  } else if ((byte(0) & 0xf0) == 0xe0 && continuation(1) && continuation(2)) {
    code = static_cast<char32_t>(((byte(0) & 0x0f) << 12) | ((byte(1) & 0x3f) << 6) | (byte(2) & 0x3f));
    length = 3;
  } else {
    return {};
  }
  const bool hidden = (code >= 0x80 && code <= 0xa0) || code == 0x1680 || (code >= 0x2000 && code <= 0x200d) ||
                      code == 0x202f || code == 0x205f || code == 0x2060 || code == 0x3000 || code == 0xfeff;
  return hidden ? Hidden{code, length} : Hidden{};
}

}  // namespace

std::string shown_value(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  std::size_t shown = 0, at = 0;
  for (; at < value.size() && shown < kShownMost; ++shown) {
    const auto c = static_cast<unsigned char>(value[at]);
    if (const Hidden h = c >= 0x80 ? hidden_character(value, at) : Hidden{}; h.length > 0) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(h.code >> shift) & 15];
      at += h.length;
      continue;
    }
    ++at;
    if (!is_control(static_cast<char>(c))) {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  // A character of several bytes is not cut in two: its continuation bytes come along.
  while (at < value.size() && (static_cast<unsigned char>(value[at]) & 0xc0) == 0x80) out += value[at++];
  if (at < value.size()) out += "... (" + std::to_string(value.size()) + " bytes in all)";
  return out;
}

namespace {

// Whether the caller started the program with standard output closed. A closed standard
// descriptor is the number the next file opened would get, and the screen's lines, or its error
// messages, would land in that file: each gets /dev/null, so that none can, and a closed standard
// output then stops the program before it opens a file (its lines are the run's account of itself).
bool standard_output_closed() {
  static const bool closed = [] {
    bool out = false;
    for (const int fd : {0, 1, 2}) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      if (fd == 1) out = true;
      // The lowest free number: this one, as those below it are open.
      const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null != fd && null >= 0) ::close(null);
    }
    return out;
  }();
  return closed;
}

// Set once, before the program writes anything.
void prepare_process() {
  static bool done = false;
  if (done) return;
  done = true;
  standard_output_closed();
  pass_on_ending_signals();
  // A write past the file-size limit (RLIMIT_FSIZE) would otherwise end the program by this signal
  // without a word; ignored, the write fails with EFBIG and is reported with the file's name.
  std::signal(SIGXFSZ, SIG_IGN);
  // Progress lines reach a file or a pipe as they are printed, so that the last line shown after a
  // kill or a crash is the last step taken.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

// The reason the first write of the screen failed, or 0 (see write_screen).
std::atomic<int> screen_error{0};

// A run whose own lines could not all be written has not told what it did: a failure, whatever
// the body ended with.
int check_stdout(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int first = screen_error.load();
  const int err = first != 0 ? first : errno;
  if (flushed && std::ferror(stdout) == 0) return status;
  std::fprintf(stderr, "ERROR: cannot write %s%s%s\n", stream_name(1, "standard output").c_str(), err != 0 ? ": " : "",
               err != 0 ? std::strerror(err) : "");
  std::fflush(stderr);
  return status == 0 ? 1 : status;
}

// The whole text: a message may quote input holding a NUL byte (a file saved as UTF-16, a stray
// byte in a setting), and the file and line it names come after it.
void put(const std::string& text, std::FILE* f) {
  if (f == stdout) {
    write_screen(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), f);
}

// What to change when the system refused memory, a thread or a process: the limit on the address
// space when one is set (ulimit -v), otherwise the size of the run.
std::string memory_advice() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return "this process may use at most " + std::to_string(limit.rlim_cur >> 20) +
           " MB of address space (ulimit -v): raise that limit, or make the run smaller";
  return "make the run smaller, or run it where more memory is free";
}

// A write that failed where it could not be reported (see note_unreported_failure) is the run's
// first cause: it is said before whatever the run stopped with, which may be no more than its
// symptom (a cut file read back), and a run that went on to its end has failed all the same.
bool report_unreported() {
  const std::string first = take_unreported_failure();
  if (first.empty()) return false;
  std::fflush(stdout);
  put(first, stderr);
  std::fflush(stderr);
  return true;
}

int report(const std::function<void()>& body) {
  try {
    body();
    std::fflush(stdout);
    return report_unreported() ? 1 : 0;
  } catch (const Stop& s) {
    std::fflush(stdout);
    const bool lost = report_unreported();
    switch (s.kind()) {
      case StopKind::Code:
        put(s.text(), stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "STOP %lld\n", static_cast<long long>(s.code()));
        break;
      case StopKind::Error:
      case StopKind::Busy:
        put(s.text(), stderr);
        break;
      case StopKind::Plain:
      case StopKind::Success:
        put(s.text(), stdout);
        break;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return lost && s.exit_status() == 0 ? 1 : s.exit_status();
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    report_unreported();
    put("ERROR: out of memory: the system refused the memory the run needs; " + memory_advice() + "\n", stderr);
    return 1;
  } catch (const std::system_error& e) {
    std::fflush(stdout);
    report_unreported();
    // A thread or a process the system will not start, most often for want of memory.
    if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
      put(std::string("ERROR: ") + e.what() + ": the system refused a thread or a process the run needs; " +
              memory_advice() + "\n",
          stderr);
    else
      std::fprintf(stderr, "ERROR: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    report_unreported();
    std::fprintf(stderr, "ERROR: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int run_main(const std::function<void()>& body) {
  prepare_process();
  if (standard_output_closed()) {
    std::fputs("ERROR: standard output is closed; to run without the screen's lines send them to /dev/null\n", stderr);
    std::fflush(stderr);
    return 1;
  }
  return check_stdout(report(body));
}

namespace detail {
// Set by HeldScreen (common/inorder.hpp) while a thread's lines are held back.
thread_local std::string* held_screen = nullptr;
}  // namespace detail

void write_screen(std::string_view text, bool flush) {
  // The stream keeps only that a write failed; the reason is the system's error of the write that
  // first set that mark.
  const bool failed_before = std::ferror(stdout) != 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (flush) std::fflush(stdout);
  if (failed_before || std::ferror(stdout) == 0) return;
  int none = 0;
  screen_error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
}

void say(std::string_view text) {
  if (detail::held_screen != nullptr) {
    detail::held_screen->append(ld_line(text));
    return;
  }
  write_screen(ld_line(text));
}

void warn_if_seed_not_negative(std::int64_t seed, std::string_view file) {
  if (seed < 0) return;
  say("WARNING: the seed in " + std::string(file) +
      " is not negative; every such seed gives the same random stream (write a negative seed for a stream of its "
      "own)");
}

void say_exact(std::string_view text) {
  if (detail::held_screen != nullptr) {
    detail::held_screen->append(text).push_back('\n');
    return;
  }
  std::string line(text);
  line += '\n';
  write_screen(line);
}

}  // namespace vx
