#include "common/stop.hpp"
#include "vexmoor/core/rng.hpp"

int main() {
  return vx::run_main([] {
    vx::core::Ran1 rng;
    vx::core::initiateseed(rng);
  });
}
