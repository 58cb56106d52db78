// The chip rows a run keeps in memory between the phases that write and read them: the main
// sequence holds them for the whole run and hands them to the gene drops, the selection cycles and
// the writer of the whole-run chip files.
#pragma once

#include "vexmoor/chips/chipspool.hpp"
#include "vexmoor/chips/recentphase.hpp"

namespace vx::chips {

struct ChipStores {
  // The selection chip's phase rows of the last generations written, for the selection cycles.
  RecentPhase recentchipphase;
  // Every chip's phase rows of the generations written, for the whole-run chip files.
  ChipSpool chipspool;
};

}  // namespace vx::chips
