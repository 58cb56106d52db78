#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "quenrathp/program.hpp"

int main() {
  return vx::run_main([] {
    vx::fsx::lock_working_folder();
    vx::quenrathp::State st;
    vx::fsx::remove_stale_temporaries(st.dir);  // what a killed earlier run left half-written
    vx::quenrathp::run(st);
  });
}
