// Stand-in for the relationship-matrix program `Ostrel`: run with no arguments in a selection
// folder (see tools/ostrel.hpp).
#include "common/process.hpp"
#include "common/stop.hpp"
#include "tools/ostrel.hpp"

// The relationship matrix is formed by the library on all the CPUs it may use.
VX_BLAS_THREADS_AT_LOAD(vx::BlasThreads::WithinLimits);

int main(int argc, char**) {
  return vx::run_main([&] {
    if (argc != 1) vx::fail("Ostrel: takes no arguments; it reads OstrelSpec.txt in the folder it runs in");
    vx::tools::run_ostrel(".");
  });
}
