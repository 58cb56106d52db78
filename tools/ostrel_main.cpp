// Stand-in for the relationship-matrix program `Ostrel`: run with no arguments in a selection
// folder (see tools/ostrel.hpp).
#include "common/stop.hpp"
#include "tools/ostrel.hpp"

int main(int argc, char**) {
  return vx::run_main([&] {
    if (argc != 1) vx::fail("Ostrel: takes no arguments; it reads OstrelSpec.txt in the folder it runs in");
    vx::tools::run_ostrel(".");
  });
}
