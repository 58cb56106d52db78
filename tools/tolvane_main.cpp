// Stand-in for the mate-allocation program `Tolvane`: run with no arguments in a selection folder
// (see tools/tolvane.hpp).
#include "common/process.hpp"
#include "common/stop.hpp"
#include "tools/tolvane.hpp"

VX_BLAS_THREADS_AT_LOAD(vx::BlasThreads::One);

int main(int argc, char**) {
  return vx::run_main([&] {
    if (argc != 1) vx::fail("Tolvane: takes no arguments; it reads TolvaneSpec.txt in the folder it runs in");
    vx::tools::run_tolvane(".");
  });
}
