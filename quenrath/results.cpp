#include "quenrath/results.hpp"

#include <cmath>
#include <string>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "quenrath/solvers.hpp"
#include "quenrath/spec.hpp"

namespace vx::quenrath {

float pearsnr4(std::span<const float> x, std::span<const float> y) {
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

}  // namespace

void markereffectpostprocessing(Globalzarn& z) {
  const float sd = std::sqrt(z.vary);
  for (float& v : z.g) v *= sd;

  z.snpout.assign(1, z.nsnpexternal, 0.0f);
  for (std::int32_t i = 1, k = 0; i <= z.nsnpexternal; ++i)
    if (z.fixedsnp(i) == 1) z.snpout(i) = z.g(++k);
  times_effects(z.genoste, z.codeste, z.naniste, z.g, z.ebv.data());
  const float r = pearsnr4(z.tbv.span(), z.ebv.span());
  check_finite(z, z.snpout.span(), "a SNP effect", "file column");
  check_finite(z, z.ebv.span(), "an EBV", "testing individual");
  check_finite(z, std::span<const float>(&r, 1), "the correlation of TBV and EBV", "value");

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
