#include "vexmoor/core/rng.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/files.hpp"

namespace vx::core {

namespace {
constexpr std::int64_t IA = 16807, IM = 2147483647, IQ = 127773, IR = 2836, NDIV = 67108864;
// 1/IM rounded to single precision, and 1 - EPS with EPS = 1.2e-7 rounded to single precision.
constexpr double AM = 4.656612873077392578125e-10;
constexpr double RNMX = 1.0 - 1.199999957179898046888411045074462890625e-7;

// One step x -> IA*x mod IM by Schrage's decomposition, without overflow for any 64-bit x.
inline void step(std::int64_t& x) {
  const std::int64_t k = x / IQ;
  x = IA * (x - k * IQ) - IR * k;
  if (x < 0) x += IM;
}
}  // namespace

double Ran1::ran1() {
  if (idum <= 0 || iy_ == 0) {
    // The magnitude of the most negative value does not exist; it is taken like 1.
    if (idum == std::numeric_limits<std::int64_t>::min() || -idum <= 0) {
      idum = 1;
    } else {
      idum = -idum;
    }
    for (int j = 40; j >= 1; --j) {
      step(idum);
      if (j <= 32) iv_[static_cast<std::size_t>(j)] = idum;
    }
    iy_ = iv_[1];
  }
  step(idum);
  const std::int64_t j = 1 + iy_ / NDIV;
  iy_ = iv_[static_cast<std::size_t>(j)];
  iv_[static_cast<std::size_t>(j)] = idum;
  const double u = AM * static_cast<double>(iy_);
  return u < RNMX ? u : RNMX;
}

double Ran1::gasdev() {
  if (idum < 0) iset_ = 0;
  if (iset_ == 1) {
    iset_ = 0;
    return gset_;
  }
  double p, q, rsq;
  do {
    p = 2.0 * ran1() - 1.0;
    q = 2.0 * ran1() - 1.0;
    rsq = p * p + q * q;
  } while (rsq >= 1.0 || rsq == 0.0);
  const double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);
  gset_ = p * fac;
  iset_ = 1;
  return q * fac;
}

void Ran1::randomorder(std::span<std::int64_t> order) {
  const auto n = static_cast<std::int64_t>(order.size());
  for (std::int64_t i = 1; i <= n; ++i) order[static_cast<std::size_t>(i - 1)] = i;
  for (std::int64_t i = n; i >= 2; --i) {
    const double u = ran1();
    const auto k = static_cast<std::int64_t>(static_cast<double>(i) * u + 1.0);
    if (k < i) std::swap(order[static_cast<std::size_t>(i - 1)], order[static_cast<std::size_t>(k - 1)]);
  }
}

void initiateseed(Ran1& rng, const std::filesystem::path& dir) {
  const auto seed_path = dir / files::seed;
  LineReader in(seed_path);
  std::int64_t seed = 0;
  bool found = false;
  while (!found && in.next()) {
    if (in.blank()) continue;
    Fields f(in);
    seed = f.i64("the seed");
    found = true;
  }
  if (!found) fail(seed_path.string() + ": no seed found (the file is empty)");
  fsx::write_file_atomic(dir / files::seedold, " " + std::to_string(seed) + "\n");
  rng.idum = seed;
  rng.ran1();
  const std::int64_t edum = rng.idum < 0 ? rng.idum : -rng.idum;
  fsx::write_file_atomic(seed_path, " " + std::to_string(edum) + "\n");
  rng.idum = edum;
}

}  // namespace vx::core
