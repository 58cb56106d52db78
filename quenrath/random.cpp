#include "quenrath/random.hpp"

#include <cmath>
#include <string>

#include "common/stop.hpp"
#include "common/textout.hpp"

namespace vx::quenrath {

// Out of line, as the solvers have always called them. The uniform's whole step is compiled into
// its body (flatten), so that a draw costs the caller one call and no more.
[[gnu::flatten]] double Rng::ran1() { return stream_.ran1(idum); }

double Rng::gasdev() { return stream_.gasdev(idum); }

void Rng::random_order(std::span<std::int32_t> order) { stream_.randomorder(idum, order); }

double Rng::random_gamma(double s, double scale, bool first) {
  if (s <= 0.0) stop_plain({"SHAPE PARAMETER VALUE MUST BE POSITIVE"});
  if (s >= 1.0) {
    if (s == 1.0) stop_plain({"IMPERMISSIBLE SHAPE PARAMETER VALUE"});
    if (first) large_.setup(s);
    return large_.draw([this] { return stream_.ran1(idum); }, BestGamma::Bound::LeftToRight) * scale;
  }
  if (first && !small_.setup(s)) stop_plain({"SHAPE PARAMETER VALUE TOO SMALL", fmt::shortest(s)});
  return small_.draw([this] { return stream_.ran1(idum); }) * scale;
}

Moments moment_r4(std::span<const float> data) {
  const auto n = static_cast<std::int32_t>(data.size());
  if (n < 2) stop_plain({"n must be at least 2 in moment"});
  const auto fn = static_cast<float>(n);
  Moments m;
  float s = 0.0f;
  for (float v : data) s += v;
  m.ave = s / fn;
  float ep = 0.0f, ss = 0.0f, s3 = 0.0f, s4 = 0.0f;
  for (float v : data) {
    const float d = v - m.ave;
    ep += d;
    m.adev += std::fabs(d);
    float p = d * d;
    ss += p;
    p *= d;
    s3 += p;
    p *= d;
    s4 += p;
  }
  m.adev /= fn;
  m.var = (ss - ep * ep / fn) / static_cast<float>(n - 1);
  m.sdev = std::sqrt(m.var);
  if (m.var != 0.0f) {
    m.skew = s3 / (fn * m.sdev * m.sdev * m.sdev);
    m.curt = s4 / (fn * m.var * m.var) - 3.0f;
  } else {
    m.skew = s3;
    m.curt = s4;
  }
  return m;
}

}  // namespace vx::quenrath
