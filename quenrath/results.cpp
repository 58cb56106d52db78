#include "quenrath/results.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "quenrath/solvers.hpp"
#include "quenrath/spec.hpp"

namespace vx::quenrath {

float pearson_r4(std::span<const float> x, std::span<const float> y) {
  const std::size_t n = x.size();
  float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
  if (n >= 1) {
    float mx = 0.0f, my = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      mx += x[i];
      my += y[i];
    }
    mx /= static_cast<float>(n);
    my /= static_cast<float>(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float dx = x[i] - mx, dy = y[i] - my;
      sxx += dx * dx;
      syy += dy * dy;
      sxy += dx * dy;
    }
  }
  return sxy / (std::sqrt(sxx * syy) + 1e-20f);
}

namespace {

// A result that is not a finite number ends the run before any result file is written: a file of
// NaN would pass for an answer to whatever reads it next.
void check_finite(const Globalzarn& z, std::span<const float> v, std::string_view what,
                  std::string_view position) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (std::isfinite(v[i])) continue;
    fail("the " + z.markersolver + " run gave " + std::string(what) + " that is not a finite number (" +
         std::string(position) + " " + std::to_string(i + 1) + "); no result file is written. It comes from VarA = " +
         fmt::shortest(z.vara) + " and VarE = " + fmt::shortest(z.vare) + " in QuenrathSpec.txt and the phenotypes of " +
         in_dir(z, z.phenotrfile).string());
  }
}

// Why the correlation of the true breeding values and the EBV is not defined (a variance of 0),
// or nothing when it is.
std::string undefined_correlation(const Globalzarn& z) {
  const auto equal = [](std::span<const float> v) { return std::adjacent_find(v.begin(), v.end(), std::not_equal_to<>()) == v.end(); };
  const std::string n = std::to_string(z.naniste);
  if (z.naniste < 2)
    return n + " testing individual" + (z.naniste == 1 ? "" : "s") + " (nAnisTest in QuenrathSpec.txt)";
  if (equal(z.tbv.span()))
    return "all " + n + " true breeding values in " + in_dir(z, z.tbvfile).string() + " are equal (" +
           fmt::shortest(z.tbv(1)) + ")";
  if (equal(z.ebv.span()))
    return "all " + n + " EBV are equal (" + fmt::shortest(z.ebv(1)) + ")";
  return {};
}

}  // namespace

void post_process_marker_effects(Globalzarn& z) {
  const float sd = std::sqrt(z.vary);
  for (float& v : z.g) v *= sd;

  z.snpout.assign(1, z.nsnpexternal, 0.0f);
  for (std::int32_t i = 1, k = 0; i <= z.nsnpexternal; ++i)
    if (z.fixedsnp(i) == 1) z.snpout(i) = z.g(++k);
  times_effects(z.genoste, z.codeste, z.naniste, z.g, z.ebv.data());
  float r = pearson_r4(z.tbv.span(), z.ebv.span());
  check_finite(z, z.snpout.span(), "a SNP effect", "file column");
  check_finite(z, z.ebv.span(), "an EBV", "testing individual");
  check_finite(z, std::span<const float>(&r, 1), "the correlation of TBV and EBV", "value");
  // A correlation with a set of values that do not vary is not defined: written as 0 it would be
  // averaged over replicates as a real accuracy of 0. It is written as NaN, which free-format
  // readers take as "not a number", and said.
  if (const std::string why = undefined_correlation(z); !why.empty()) {
    say("WARNING: the correlation of TBV and EBV is not defined: " + why + "; " + kResultFiles[2] +
        " holds NaN");
    r = std::numeric_limits<float>::quiet_NaN();
  }

  // All three are formed before the first takes its name, so that they take their names together.
  TextOut sol(z.dir / kResultFiles[0], TextOut::Mode::Atomic);
  for (std::int32_t i = 1; i <= z.nsnpexternal; ++i) sol.i(i, 20).f(z.snpout(i), 20, 10).nl();
  TextOut ebv(z.dir / kResultFiles[1], TextOut::Mode::Atomic);
  for (std::int32_t i = 1; i <= z.naniste; ++i) ebv.i(z.genoteid(i), 20).f(z.ebv(i), 20, 10).nl();
  TextOut cor(z.dir / kResultFiles[2], TextOut::Mode::Atomic);
  cor.ld().ldr4(r).nl();
  sol.close();
  ebv.close();
  cor.close();
}

}  // namespace vx::quenrath
