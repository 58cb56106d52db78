// Screen output of QuenrathP: the banner, the closing lines, the operator pause.
#pragma once

#include <string>
#include <string_view>

#include "quenrathp/state.hpp"

namespace vx::quenrathp {

// Prints `message` as a list-directed record, then waits for the operator: an empty answer or a
// leading part of the word CONTINUE (any case) goes on, anything else stops the run. A batch run
// (standard input not a terminal) must never hang, so there the run stops at once with a non-zero
// status.
void pause(const State& st, std::string_view message);
// The same, for a run whose standard input is a terminal when `interactive`.
void pause(bool interactive, std::string_view message);

// The ten banner lines (each printed list-directed).
void print_banner();
// The banner again, the closing lines and the processor time used.
void print_closing(float cpu_seconds);
// The processor-time line, e.g. for 3725.5 s: hours 1, minutes 2, seconds 5.50.
std::string elapsed_line(float t);

}  // namespace vx::quenrathp
