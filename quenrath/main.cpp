// quenrath: genomic prediction in the current folder from "QuenrathSpec.txt" and "Seed.txt".
#include "common/fsutil.hpp"
#include "common/process.hpp"
#include "common/wholerun.hpp"
#include "quenrath/quenrath.hpp"

VX_BLAS_THREADS_AT_LOAD(vx::BlasThreads::One);

int main() {
  return vx::run_whole(
      [] {
        vx::quenrath::Globalzarn z;
        vx::quenrath::run(z);
      },
      // What a killed earlier run left half-written in the working folder, where it writes.
      [] { vx::fsx::remove_stale_temporaries("."); });
}
