// Helpers shared by the whole-run writers: the names of their outputs and the check of their
// window. The rows of codes they read and write are those of vexmoor/core/coderows.hpp.
#pragma once

#include <cstdint>
#include <string_view>

#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/state.hpp"

namespace vx::output {

// The whole-run outputs under "SimulatedData/" that the writers make and the compression replaces:
// the chip folder and the three full-sequence files.
inline constexpr std::string_view kChipFolder = "AllIndividualsSnpChips";
inline constexpr std::string_view kSequencePhase = "FullSequencePhase.txt";
inline constexpr std::string_view kSequenceGenotype = "FullSequenceGenotype.txt";
inline constexpr std::string_view kSequenceMap = "FullSequencePhysicalMapIncluded.txt";

// Stops the run when the window firsttmpgen..lasttmpgen, unless it is empty, leaves the generations
// 1..cumindivnbtogen.hi() of the run.
void check_output_window(const core::Population& population, std::int64_t firsttmpgen, std::int64_t lasttmpgen);

using core::CodeRow;
using core::next_row;
using core::offset_after_rows;
using core::parse_code_row;

}  // namespace vx::output
