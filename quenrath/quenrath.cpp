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
  const std::int32_t seed = fsx::exists(seedfile.path) ? read_seed(z) : 0;
  read_param(z, {&seedfile, 1});
  advise_pages(z);
  z.defertesting = true;
  read_data(z);
  // No draw comes before this one, so the stream is the one the seed file starts.
  initiate_seed(z, seed);
  if (z.markersolver == "Ridge") ridge_regression(z);
  if (z.markersolver == "BayesA") bayes_a(z);
  form_testing_matrix(z);
  post_process_marker_effects(z);
}

}  // namespace vx::quenrath
