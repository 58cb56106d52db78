#include <unistd.h>

#include "common/stop.hpp"
#include "quenrathp/program.hpp"

int main() {
  return vx::run_main([] {
    vx::quenrathp::State st;
    st.interactive = ::isatty(0) != 0;
    vx::quenrathp::run(st);
  });
}
