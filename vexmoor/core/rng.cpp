#include "vexmoor/core/rng.hpp"

#include <string>

#include "common/datalines.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/files.hpp"

namespace vx::core {

// Out of line, as every caller has always had them. The uniform's whole step is compiled into
// its body (flatten), so that a draw costs the caller one call and no more.
[[gnu::flatten]] double Ran1::ran1() { return stream_.ran1(idum); }

double Ran1::gasdev() { return stream_.gasdev(idum); }

void Ran1::randomorder(std::span<std::int64_t> order) { stream_.randomorder(idum, order); }

std::size_t Ran1::first_not_above(std::span<const double> p, std::size_t from) {
  return stream_.first_not_above(idum, p, from);
}

void initiate_seed(Ran1& rng, const std::filesystem::path& dir) {
  const auto seed_path = dir / files::seed;
  const std::int64_t seed = read_seed(seed_path);
  warn_if_seed_not_negative(seed, files::seed);
  fsx::write_file_atomic(dir / files::seedold, " " + std::to_string(seed) + "\n");
  rng.idum = seed;
  rng.ran1();
  const std::int64_t edum = rng.idum < 0 ? rng.idum : -rng.idum;
  fsx::write_file_atomic(seed_path, " " + std::to_string(edum) + "\n");
  rng.idum = edum;
}

}  // namespace vx::core
