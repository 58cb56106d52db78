// quenrath: genomic prediction in the current folder from "QuenrathSpec.txt" and "Seed.txt".
#include "common/stop.hpp"
#include "quenrath/quenrath.hpp"

int main() {
  return vx::run_main([] {
    vx::quenrath::Globalzarn z;
    vx::quenrath::run(z);
  });
}
