#include "quenrath/quenrath.hpp"

#include "common/fpenv.hpp"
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
  if (z.markersolver == "Ridge") ridgeregression(z);
  if (z.markersolver == "BayesA") bayesa(z);
  formtestingmatrix(z);
  markereffectpostprocessing(z);
}

}  // namespace vx::quenrath
