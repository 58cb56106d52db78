#include "quenrath/quenrath.hpp"

#include "common/fpenv.hpp"
#include "common/fsutil.hpp"
#include "quenrath/data.hpp"
#include "quenrath/results.hpp"
#include "quenrath/solvers.hpp"
#include "quenrath/spec.hpp"

namespace vx::quenrath {

void run(Globalzarn& z) {
  vx::set_flush_to_zero();
  // The seed is read first (a missing seed file is named with every other missing input).
  const NeededFile seedfile{z.dir / "Seed.txt", "the seed file"};
  const std::int32_t seed = fsx::exists(seedfile.path) ? readseed(z) : 0;
  readparam(z, {&seedfile, 1});
  advisepages(z);
  z.defertesting = true;
  readdata(z);
  // No draw comes before this one, so the stream is the one the seed file starts.
  initiateseed(z, seed);
  if (z.markersolver == "Ridge") ridgeregression(z);
  if (z.markersolver == "BayesA") bayesa(z);
  formtestingmatrix(z);
  markereffectpostprocessing(z);
}

}  // namespace vx::quenrath
