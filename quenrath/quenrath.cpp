#include "quenrath/quenrath.hpp"

#include "common/fpenv.hpp"
#include "common/textout.hpp"
#include "quenrath/data.hpp"
#include "quenrath/results.hpp"
#include "quenrath/solvers.hpp"
#include "quenrath/spec.hpp"

namespace vx::quenrath {

void run(Globalzarn& z) {
  vx::set_flush_to_zero();
  initiateseed(z);
  readparam(z);
  advisepages(z);
  z.defertesting = true;
  readdata(z);
  // The results of an earlier run go before the solver starts: a run killed before it writes its
  // own leaves empty files, never an earlier run's beside its new seed and allele frequencies.
  for (const char* name : kResultFiles) TextOut(z.dir / name).close();
  if (z.markersolver == "Ridge") ridgeregression(z);
  if (z.markersolver == "BayesA") bayesa(z);
  formtestingmatrix(z);
  markereffectpostprocessing(z);
}

}  // namespace vx::quenrath
