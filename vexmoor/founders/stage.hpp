// The founders of a fresh run: the simulator and converter of every chromosome (run_macs), then the
// extraction of every chromosome (extract_segsites).
//
// With more than one CPU the two overlap: each chromosome is extracted on the calling thread as
// soon as its converter has finished and the chromosomes before it are extracted, while later
// chromosomes are still simulated. What the run shows and leaves is that of one after the other:
// the same files, the same random stream (the simulators' seeds are taken before any extraction
// draws; chromosome c draws before c + 1), the same screen (the extraction's lines are held until
// the simulators' last line), and the same stop. A simulator or converter failure of any chromosome
// is what is reported, and the chromosomes extracted meanwhile go back to what their converters
// left; an extraction failure is held until every simulator has ended well, then reported.
#pragma once

#include "vexmoor/core/state.hpp"

namespace vx::founders {

void make_founders(core::Run& run);

}  // namespace vx::founders
