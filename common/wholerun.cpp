/*
 * Nests two run_main calls: the outer covers the lock and the watching, the inner the work itself,
 * whose status comes back through run_watched.
 */
#include "common/wholerun.hpp"

#include <filesystem>

#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/process.hpp"
#include "common/stop.hpp"

namespace vx {

int run_whole(const std::function<void()>& work, const std::function<void()>& tidy) {
  const std::filesystem::path ledger_path{kRunLedgerName};
  int status = 0;
  const int setup = run_main([&] {
    fsx::lock_working_folder();
    status = run_watched(
        [&] {
          return run_main([&] {
            RunLedger ledger{ledger_path};
            tidy();
            try {
              work();
            } catch (const Stop& s) {
              // An early end that is a good one keeps what the run made.
              if (s.kind() == StopKind::Success) ledger.settle();
              // Settled or not, the stop travels on to the inner run_main, and the ledger is
              // destroyed on the way.
              throw;
            }
            ledger.settle();
          });
        },
        [&] {
          RunLedger::carry_out(ledger_path);
          tidy();
        });
  });
  // When locking throws, status is still 0, so returning it alone would report success.
  return setup != 0 ? setup : status;
}

}  // namespace vx
