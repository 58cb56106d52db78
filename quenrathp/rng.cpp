#include "quenrathp/rng.hpp"

#include <cmath>
#include <string>

#include "common/datalines.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "quenrathp/infnan.hpp"

namespace vx::quenrathp {

void random_order(Generator& gen, std::int32_t& idum, std::span<std::int32_t> order) {
  gen.randomorder(idum, order);
}

double random_gamma(Generator& gen, std::int32_t& idum, double s, double b, bool first) {
  if (!(s > 0.0)) stop_plain({"SHAPE PARAMETER VALUE MUST BE POSITIVE"});
  auto uniform = [&] { return gen.ran1(idum); };
  if (s >= 1.0) {
    if (s == 1.0) stop_plain({"IMPERMISSIBLE SHAPE PARAMETER VALUE"});
    if (first) gen.gammalarge.setup(s);
    return b * gen.gammalarge.draw(uniform, BestGamma::Bound::SquareFirst);
  }
  if (first && !gen.gammasmall.setup(s)) stop_plain({"SHAPE PARAMETER VALUE TOO SMALL", fmt::shortest(s)});
  return b * gen.gammasmall.draw(uniform);
}

double random_chisq(Generator& gen, std::int32_t& idum, double ndf, bool first) {
  return random_gamma(gen, idum, ndf / 2.0, 2.0, first);
}

double random_beta(Generator& gen, std::int32_t& idum, double aa, double bb, bool first) {
  if (!(aa > 0.0) || !(bb > 0.0)) stop_plain({"IMPERMISSIBLE SHAPE PARAMETER VALUE(S)"});
  if (first) gen.beta.setup(aa, bb);
  return gen.beta.draw([&] { return gen.ran1(idum); });
}

double random_inv_gauss_gentle(Generator& gen, std::int32_t& idum, double& mu, double lambda) {
  if (!(std::isfinite(mu) && mu > 0.0 && std::isfinite(lambda) && lambda > 0.0)) {
    stop_plain({"INVERSE GAUSSIAN PARAMETERS MUST BE FINITE AND POSITIVE",
                "mean " + fmt::shortest(mu) + ", shape " + fmt::shortest(lambda)});
  }
  // A candidate that is not a number (an overflow on both sides of a difference) would never end
  // the retries by itself.
  constexpr int kMaxCandidates = 1000;
  for (int tries = 0; tries < kMaxCandidates; ++tries) {
    const double nu = gen.gasdev(idum);
    const double y = nu * nu;
    const double muy = mu * y;
    // The smaller root of the transform, mu + mu muy / (2 lambda) - (mu / (2 lambda)) sqrt(muy^2 +
    // 4 lambda muy), written as mu t / (1 + sqrt(1 + t))^2 with t = 4 lambda / muy: the same number
    // without the difference, which for muy far above lambda (the lasso's tiny effects, whose mean
    // is huge) cancels every digit and leaves noise, or a root of 0 or below that would be drawn
    // again, so that the deviates came out too large and their inverses, the lasso's variances,
    // too small. For muy of 0, or t beyond the numbers, the root is mu itself, its limit.
    double x = mu;
    if (muy > 0.0) {
      const double t = 4.0 * lambda / muy;
      const double q = 1.0 + std::sqrt(1.0 + t);
      if (std::isfinite(t)) x = mu * (t / (q * q));
    }
    const double u = gen.ran1(idum);
    if (u > mu / (mu + x)) x = mu * mu / x;
    if (d_is_inf(x)) {
      mu /= 10.0;
      continue;
    }
    if (x > 0.0) return x;
  }
  stop_plain({"NO INVERSE GAUSSIAN DEVIATE IN 1000 CANDIDATES",
              "mean " + fmt::shortest(mu) + ", shape " + fmt::shortest(lambda)});
}

double random_inv_gauss(Generator& gen, std::int32_t& idum, double mu, double lambda) {
  const double u = gen.ran1(idum);
  const double y = random_gamma(gen, idum, 0.5, 2.0, true);
  const double phi = lambda / mu;
  double g = 1.0 - (std::sqrt((4.0 * phi + y) * y) - y) / (2.0 * phi);
  if (u * (1.0 + g) > 1.0) g = 1.0 / g;
  return mu * g;
}

std::int32_t read_seed(const std::filesystem::path& dir) {
  const auto path = dir / kSeedFile;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    fail(path.string() + ": the seed file of a Gibbs analysis is missing; write one integer into it");
  }
  return static_cast<std::int32_t>(vx::read_seed(path, true));
}

double initiate_seed(Generator& gen, std::int32_t& idum, const std::filesystem::path& dir) {
  const auto path = dir / kSeedFile;
  idum = read_seed(dir);
  warn_if_seed_not_negative(idum, kSeedFile);
  const double w = gen.gasdev(idum);
  // After a draw the state is positive; the next run restarts the generator from its magnitude.
  const std::int32_t edum = idum < 0 ? idum : -idum;
  fsx::write_file_atomic(path, " " + std::to_string(edum) + "\n");
  idum = edum;
  return w;
}

}  // namespace vx::quenrathp
