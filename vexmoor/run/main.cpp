#include <memory>

#include "common/bigalloc.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/run/mainsequence.hpp"

int main() {
  vx::keep_freed_memory();
  return vx::run_main([] {
    auto run = std::make_unique<vx::core::Run>();
    vx::run::vexmoor(*run);
  });
}
