// A program's work as the one run of its folder, all or nothing: the frame that the simulator and
// both analysis programs run in.
#pragma once

#include <functional>

namespace vx {

// Runs `work` as the one run of the current folder and returns the program's exit status.
// - The folder is locked first: while another run works there, this one changes nothing and exits
//   75 ("temporary failure, try again"; see StopKind::Busy).
// - The work runs in a process of its own under this one (run_watched), with the folder's ledger
//   (kRunLedgerName) open. What a killed earlier run left is put right first: its ledger carried
//   out, then `tidy` (the program's sweep of stale temporaries). The ledger settles when the work
//   ends well, by returning or by an early successful end (a finished merge); any other end (a
//   stop, a failed write, a failed child program, a memory limit) undoes every change the run made.
// - A signal or a kill that ends the work (SIGTERM, SIGINT and SIGHUP end it at once, with the
//   programs it started) has this process name the signal and put the folder right as the next
//   run would (the ledger carried out, then `tidy`), and then end by that signal.
// - A SIGKILL of this process ends the work with it; the next run started in the folder puts back
//   what the ledger names.
int run_whole(const std::function<void()>& work, const std::function<void()>& tidy);

}  // namespace vx
