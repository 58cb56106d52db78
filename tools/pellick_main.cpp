// Stand-in for the converter `Pellick`: run in a chromosome folder with the number of haplotypes,
// after the coalescent simulator has left its output in "output.txt".
#include <string>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tools/pellick_convert.hpp"

int main(int argc, char** argv) {
  return vx::run_main([&] {
    if (argc != 2) vx::fail("Pellick: usage: Pellick NHAPS");
    const auto nhaps = vx::parse_i64(argv[1]);
    if (!nhaps || *nhaps < 1)
      vx::fail("Pellick: the number of haplotypes must be a whole number of 1 or more, not " + vx::quoted_value(argv[1]));
    vx::tools::convert_simulator_output(".", *nhaps);
  });
}
