// Screen output of QuenrathP: the banner and the closing lines. No message waits for an answer:
// a run that cannot go on stops at once, saying why.
#pragma once

#include <string>
#include <string_view>

#include "quenrathp/state.hpp"

namespace vx::quenrathp {

// The ten banner lines (each printed list-directed).
void print_banner();
// The banner again, the closing lines and the processor time used.
void print_closing(float cpu_seconds);
// The processor-time line, e.g. for 3725.5 s: hours 1, minutes 2, seconds 5.50.
std::string elapsed_line(float t);

}  // namespace vx::quenrathp
