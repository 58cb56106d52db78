// Ending a program run: numbered stops, plain error stops and successful early ends.
//
// Every fatal condition in the three programs is raised as a `vx::Stop` and caught once, in `main`,
// by `vx::run_main`. A numbered stop prints its message lines on standard output, then "STOP <code>"
// on standard error, and exits with code % 256 (1 where that is 0), so that a batch script can tell
// failure from success even for the codes whose low byte is zero. A run refused because another
// works in its folder exits 75, the conventional "temporary failure, try again" (EX_TEMPFAIL of
// <sysexits.h>): a script may start it again later, where any other failure needs a change first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vx {

enum class StopKind {
  Code,     // numbered stop: message on stdout, "STOP <code>" on stderr, exit code % 256 (or 1)
  Error,    // plain error stop: message on stderr, exit 1
  Plain,    // plain stop of a step that reports its failure on stdout only: exit 1
  Success,  // early successful end (a finished merge): message on stdout, exit 0
  Busy,     // another run works in the folder: message on stderr, exit kBusyStatus
};

inline constexpr int kBusyStatus = 75;

class Stop : public std::exception {
 public:
  Stop(StopKind kind, std::int64_t code, std::string text);

  StopKind kind() const { return kind_; }
  std::int64_t code() const { return code_; }
  // The complete text to print: whole lines, each ending in '\n', exactly as they appear.
  const std::string& text() const { return text_; }
  int exit_status() const;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  StopKind kind_;
  std::int64_t code_;
  std::string text_;
};

// A list-directed screen record: one blank, then the text.
std::string ld_line(std::string_view text);

// Numbered stop; the lines are printed list-directed (each with one leading blank).
[[noreturn]] void stop_code(std::int64_t code, std::initializer_list<std::string_view> lines = {});
// Numbered stop whose lines are printed exactly as given (no blank added).
[[noreturn]] void stop_code_exact(std::int64_t code, std::initializer_list<std::string_view> lines);
// A stop without a code that ends a failed run; the lines are printed list-directed on stdout.
[[noreturn]] void stop_plain(std::initializer_list<std::string_view> lines = {});
// An early successful end; the lines are printed list-directed on stdout.
[[noreturn]] void stop_success(std::initializer_list<std::string_view> lines = {});
// Our own error (bad input file, failed write, missing program): "ERROR: <message>" on stderr, exit 1.
[[noreturn]] void fail(std::string_view message);
// The refusal of a run whose folder another run works in: "ERROR: <message>" on stderr, exit 75.
[[noreturn]] void fail_busy(std::string_view message);
// The same, for a record of a text file: "ERROR: <file>, line <n>: <message>".
[[noreturn]] void fail_at(std::string_view file, std::int64_t line, std::string_view message);
// The text of an error stop without its "ERROR: " and its end of line, to be said again in a
// message of its own.
std::string error_text(const Stop& stop);

// A value as a message names it: at most kShownMost characters of it, each control character
// (a byte below 0x20, or 0x7f) shown as an escape (\0, \t, \n, \r, else \x01 ... \x7f) that
// counts as one, and so each character that looks like a blank or like nothing but is not the blank
// (the no-break space and the other Unicode spaces, the zero-width characters, the byte-order mark,
// the C1 controls), as \u and its four hex digits (\u00a0). A longer value is cut there, and the cut
// says how long the value is: a value read from a damaged file may be a megabyte long, or hold a NUL
// that would end the line on the screen.
inline constexpr std::size_t kShownMost = 200;
std::string shown_value(std::string_view value);
// The same in single quotes, as a message quotes a value written wrongly.
inline std::string quoted_value(std::string_view value) { return "'" + shown_value(value) + "'"; }
// Whether `c` is a control character as shown_value takes one: a byte below 0x20, or 0x7f.
constexpr bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }
// Where the first control character of `text` stands; npos when it holds none.
constexpr std::size_t first_control(std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k)
    if (is_control(text[k])) return k;
  return std::string_view::npos;
}

// Runs the body of a program's main and turns a Stop, or any other exception, into the printed
// lines and the exit status described above. Before the body: SIGXFSZ is ignored, so that a write
// past the file-size limit fails with an error naming the file instead of ending the program
// silently, and standard output is line-buffered, so that each progress line is out when printed.
// After it: standard output that could not be written is an error (exit status 1 at least).
int run_main(const std::function<void()>& body);

// Text on standard output as it stands (with `flush`, handed on at once), the way every screen
// line goes: the first write of the screen that fails is kept with the system's reason, and
// run_main ends the program with it, naming the file standard output goes to.
void write_screen(std::string_view text, bool flush = false);
// Prints a list-directed record on standard output (one blank, then the text).
void say(std::string_view text);
// Prints a line on standard output exactly as given (a newline is added).
void say_exact(std::string_view text);

// The WARNING of a seed that is not negative: the generators start every such seed from the same
// state, so runs given different positive seeds would silently repeat one stream.
void warn_if_seed_not_negative(std::int64_t seed, std::string_view file);

}  // namespace vx
