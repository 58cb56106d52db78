#include "quenrathp/rng.hpp"

#include <string>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"

namespace vx::quenrathp {

double initiateseed(Generator& gen, std::int32_t& idum, const std::filesystem::path& dir) {
  const auto path = dir / kSeedFile;
  LineReader in(path);
  bool found = false;
  while (!found && in.next()) {
    if (in.blank()) continue;
    Fields f(in);
    idum = f.i32("the seed");
    found = true;
  }
  if (!found) fail(path.string() + ": no seed in the file (it is empty)");
  const double w = gen.gasdev(idum);
  // After a draw the state is positive; the next run restarts the generator from its magnitude.
  const std::int32_t edum = idum < 0 ? idum : -idum;
  fsx::write_file_atomic(path, " " + std::to_string(edum) + "\n");
  idum = edum;
  return w;
}

}  // namespace vx::quenrathp
