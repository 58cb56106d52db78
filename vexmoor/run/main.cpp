#include <memory>

#include "common/bigalloc.hpp"
#include "common/wholerun.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/run/mainsequence.hpp"

int main() {
  vx::keep_freed_memory();
  // The run works in a process of its own, which ends, with the programs it starts, whatever ends
  // this one; whatever ends it early, its folder is put back as the run found it.
  return vx::run_whole(
      [] {
        auto run = std::make_unique<vx::core::Run>();
        vx::run::vexmoor(*run);
      },
      vx::run::remove_stale_temporaries);
}
