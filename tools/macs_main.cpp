// Stand-in for the coalescent simulator `macs`: translates its command line into a run of the
// platform's simulator scrm, whose output (ms format) goes to this program's standard output,
// where the converter `Pellick` picks it up.
//
// scrm does not check its writes: on a full disk it ends well with its output cut short. So its
// output passes through this program, which checks every write and ends scrm, and itself with an
// error naming the file and the reason, at the first that fails. scrm says why it failed on its
// standard error (its "Error: std::bad_alloc" under a memory limit); that line comes with this
// program's own error, so that whoever reads only the last error line still reads the cause.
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
    redirect.check_output = true;
    const auto r = vx::run_process(scrm, scrm_args, {}, redirect);
    if (r.stopped) vx::fail("macs: " + r.failure());
    if (!r.ok()) vx::fail("macs: the coalescent simulator scrm failed: " + r.failure());
  });
}
