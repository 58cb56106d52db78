#include <memory>

#include "common/bigalloc.hpp"
#include "common/fsutil.hpp"
#include "common/process.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/run/mainsequence.hpp"

int main() {
  vx::keep_freed_memory();
  int status = 0;
  // The run works in a process of its own, which ends, with the programs it starts, whatever ends
  // this one. A run ended by a signal has its folder put right here at once (a continued window
  // is the earlier run's again), as its own failure would have done.
  const int setup = vx::run_main([&] {
    vx::fsx::lock_working_folder();
    status = vx::run_watched(
        [] {
          return vx::run_main([] {
            auto run = std::make_unique<vx::core::Run>();
            vx::run::vexmoor(*run);
          });
        },
        vx::run::put_right_what_an_ended_run_left);
  });
  return setup != 0 ? setup : status;
}
