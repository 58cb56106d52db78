// Stand-in for the coalescent simulator `macs`: translates its command line into a run of the
// platform's simulator scrm, whose output (ms format) goes to this program's standard output,
// where the converter `Pellick` picks it up.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "common/stop.hpp"
#include "tools/macs_command.hpp"

int main(int argc, char** argv) {
  return vx::run_main([&] {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto scrm_args = vx::tools::scrm_arguments(args);
    const auto scrm = vx::tools::find_on_path("scrm");
    if (scrm.empty()) vx::fail("macs: the coalescent simulator scrm is not installed (Debian package scrm)");
    vx::Redirect redirect;
    redirect.environment = vx::tools::scrm_environment(std::getenv("GLIBC_TUNABLES"));
    const auto r = vx::run_process(scrm, scrm_args, {}, redirect);
    if (!r.ok()) vx::fail("macs: the coalescent simulator scrm failed: " + r.describe());
  });
}
