#include <memory>

#include "common/stop.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/run/mainsequence.hpp"

int main() {
  return vx::run_main([] {
    auto run = std::make_unique<vx::core::Run>();
    vx::run::vexmoor(*run);
  });
}
