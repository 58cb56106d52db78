#include <memory>

#include "common/bigalloc.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/run/mainsequence.hpp"

int main() {
  vx::keep_freed_memory();
  return vx::run_main([] {
    vx::fsx::lock_working_folder();
    auto run = std::make_unique<vx::core::Run>();
    vx::run::vexmoor(*run);
  });
}
