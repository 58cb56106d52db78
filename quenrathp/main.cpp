#include "common/fsutil.hpp"
#include "common/wholerun.hpp"
#include "quenrathp/program.hpp"

int main() {
  return vx::run_whole(
      [] {
        vx::quenrathp::State st;
        vx::quenrathp::run(st);
      },
      // What a killed earlier run left half-written in the working folder, where it writes.
      [] { vx::fsx::remove_stale_temporaries("."); });
}
