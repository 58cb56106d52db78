#include "quenrathp/rng.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"

namespace vx::quenrathp {

namespace {
constexpr std::int32_t IA = 16807, IM = 2147483647, IQ = 127773, IR = 2836, NDIV = 67108864;
// 1/IM and 1 - 1.2e-7, each rounded to single precision.
constexpr double AM = static_cast<double>(1.0f / static_cast<float>(IM));
constexpr double RNMX = 1.0 - static_cast<double>(1.2e-7f);

// idum -> IA*idum mod IM by Schrage's decomposition: every intermediate value fits in 32 bits.
inline void step(std::int32_t& x) {
  const std::int32_t k = x / IQ;
  x = IA * (x - k * IQ) - IR * k;
  if (x < 0) x += IM;
}
}  // namespace

double Generator::ran1(std::int32_t& idum) {
  if (idum <= 0 || iy_ == 0) {
    // The most negative state has no 32-bit magnitude; it restarts like 0.
    if (idum == std::numeric_limits<std::int32_t>::min() || -idum < 1) {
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
  const std::int32_t j = 1 + iy_ / NDIV;
  iy_ = iv_[static_cast<std::size_t>(j)];
  iv_[static_cast<std::size_t>(j)] = idum;
  const double u = AM * static_cast<double>(iy_);
  return u < RNMX ? u : RNMX;
}

double Generator::gasdev(std::int32_t& idum) {
  if (idum < 0) iset_ = 0;
  if (iset_ == 1) {
    iset_ = 0;
    return gset_;
  }
  double v1, v2, rsq;
  do {
    v1 = 2.0 * ran1(idum) - 1.0;
    v2 = 2.0 * ran1(idum) - 1.0;
    rsq = v1 * v1 + v2 * v2;
  } while (rsq >= 1.0 || rsq == 0.0);
  const double fac = std::sqrt(-2.0 * std::log(rsq) / rsq);
  gset_ = v1 * fac;
  iset_ = 1;
  return v2 * fac;
}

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
