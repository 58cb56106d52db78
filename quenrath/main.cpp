// quenrath: genomic prediction in the current folder from "QuenrathSpec.txt" and "Seed.txt".
#include "common/fsutil.hpp"
#include "common/process.hpp"
#include "common/stop.hpp"
#include "quenrath/quenrath.hpp"

VX_BLAS_THREADS_AT_LOAD(vx::BlasThreads::One);

int main() {
  return vx::run_main([] {
    vx::fsx::lock_working_folder();
    vx::quenrath::Globalzarn z;
    vx::fsx::remove_stale_temporaries(z.dir);  // what a killed earlier run left half-written
    vx::quenrath::run(z);
  });
}
