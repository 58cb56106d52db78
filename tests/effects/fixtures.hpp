// Shared helpers of the QTN-effect tests: a scratch working directory per test, small settings,
// hand-made chromosome folders in the formats the founder store and the QTN placement write, and
// the capture of a stop.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "tests/support/scratch.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/run/readinparameters.hpp"

namespace vxtest {

// What the effects phase's steps take: the settings, the run's size and residual variances, the
// genome's layout, the QTN record and the random stream. A test hands each routine the parts it
// reads; only the phase entry takes a whole run.
struct EffectParts {
  vx::core::Settings g;
  vx::core::GenomeLayout layout;
  vx::core::Population pop;
  vx::core::QtnModel e;
  vx::core::Ran1 rng;
};

// Runs each test in a fresh working directory holding "SimulatedData".
class ScratchDir : public Scratch {
 protected:
  ScratchDir() : Scratch("effects", {vx::core::files::simulateddata}) {}
};

// The stop a body ends with: its code (0 when it ends normally or with an unnumbered error) and
// everything it printed on standard output together with the stop's own text.
struct StopSeen {
  bool stopped = false;
  std::int64_t code = 0;
  std::string text;
};
template <class F>
StopSeen catch_stop(F&& body) {
  StopSeen seen;
  testing::internal::CaptureStdout();
  try {
    body();
  } catch (const vx::Stop& s) {
    seen.stopped = true;
    seen.code = s.kind() == vx::StopKind::Code ? s.code() : 0;
    seen.text = s.text();
  }
  seen.text = testing::internal::GetCapturedStdout() + seen.text;
  return seen;
}

// Settings of a run with `ntraits` traits of genetic variance 1, unit correlations on the diagonal
// and `rho` off it, heritability 0.3, no gamma QTN, dominance and recombination trait off; the
// genetic covariance and its factor settled as the reader settles them (settle again after a
// change of the variances or correlations).
inline void set_traits(vx::core::Settings& g, std::int64_t ntraits, double rho = 0.0) {
  g.ntraits = ntraits;
  g.varaspec.assign(1, ntraits, 1.0);
  g.herit.assign(1, ntraits, 0.3);
  g.indexwt.assign(1, ntraits, 1.0);
  g.coraspec.assign(1, ntraits, 1, ntraits, rho);
  g.core.assign(1, ntraits, 1, ntraits, 0.0);
  for (std::int64_t t = 1; t <= ntraits; ++t) {
    g.coraspec(t, t) = 1.0;
    g.core(t, t) = 1.0;
  }
  vx::run::settle_genetic_covariance(g);
  g.nqtngamma = 0;
  g.nqtnmodels = 2;
}

// One QTN of a chromosome's set, as the QTN placement lists it.
struct QtnRecord {
  std::int64_t site;
  double maf;
  double pos;
  std::int64_t mutind;
  std::int64_t carrier;
  double freq;  // generation-1 frequency of the allele coded 1
};

// The founder-store counts and the QTN files of chromosome c, in the fixed-width forms their
// writers use: the information files six (or four) fields of 20 characters, the frequency files
// index, site and frequency.
inline void write_chromosome(std::int64_t c, const std::vector<QtnRecord>& unres, const std::vector<QtnRecord>& restr,
                             const std::vector<QtnRecord>& recomb, bool recombination_on, std::int64_t nmutincl = 0) {
  const fs::path dir = vx::core::files::chromosome_folder(c);
  fs::create_directories(dir);
  write_text(dir / vx::core::files::segsitesincluded, "                 600\n");
  std::string counts;
  vx::fmt::put_i(counts, static_cast<std::int64_t>(unres.size()), 20);
  vx::fmt::put_i(counts, nmutincl, 20);
  vx::fmt::put_i(counts, 50, 20);
  counts += '\n';
  if (recombination_on) {
    vx::fmt::put_i(counts, static_cast<std::int64_t>(recomb.size()), 20);
    vx::fmt::put_i(counts, nmutincl, 20);
    vx::fmt::put_i(counts, 50, 20);
    counts += '\n';
  }
  write_text(dir / vx::core::files::nbofqtnmutationsandsnp, counts);
  std::string mut;
  for (std::int64_t j = 1; j <= nmutincl; ++j) {
    for (std::int64_t v : {j, std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, 10 * j}) vx::fmt::put_i(mut, v, 20);
    mut += '\n';
  }
  if (nmutincl > 0) write_text(dir / vx::core::files::mutdenovoinfo, mut);
  const auto info = [](const std::vector<QtnRecord>& set, bool six) {
    std::string s;
    std::int64_t k = 0;
    for (const auto& r : set) {
      vx::fmt::put_i(s, ++k, 20);
      vx::fmt::put_i(s, r.site, 20);
      vx::fmt::put_f(s, r.maf, 20, 10);
      vx::fmt::put_f(s, r.pos, 20, 10);
      if (six) {
        vx::fmt::put_i(s, r.mutind, 20);
        vx::fmt::put_i(s, r.carrier, 20);
      }
      s += '\n';
    }
    return s;
  };
  const auto freq = [](const std::vector<QtnRecord>& set) {
    std::string s;
    std::int64_t k = 0;
    for (const auto& r : set) {
      vx::fmt::put_i(s, ++k, 20);
      vx::fmt::put_i(s, r.site, 20);
      vx::fmt::put_f(s, r.freq, 20, 10);
      s += '\n';
    }
    return s;
  };
  write_text(dir / "UnRestrictedQtnInformation.txt", info(unres, true));
  write_text(dir / "UnrestrictedQtnAlleleFreqGeneration1.txt", freq(unres));
  write_text(dir / "RestrictedQtnInformation.txt", info(restr, true));
  write_text(dir / "RestrictedQtnAlleleFreqGeneration1.txt", freq(restr));
  if (recombination_on) {
    write_text(dir / "RecombinationQtnInformation.txt", info(recomb, false));
    write_text(dir / "RecombinationQtnAlleleFreqGeneration1.txt", freq(recomb));
  }
}

// Mean and sample variance (divisor n - 1) of values.
struct Stats {
  double mean = 0.0;
  double var = 0.0;
};
inline Stats stats(const std::vector<double>& v) {
  Stats s;
  for (double x : v) s.mean += x;
  s.mean /= static_cast<double>(v.size());
  for (double x : v) s.var += (x - s.mean) * (x - s.mean);
  s.var /= static_cast<double>(v.size() - 1);
  return s;
}

inline double correlation(const std::vector<double>& x, const std::vector<double>& y) {
  const Stats sx = stats(x), sy = stats(y);
  double c = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) c += (x[i] - sx.mean) * (y[i] - sy.mean);
  c /= static_cast<double>(x.size() - 1);
  return c / std::sqrt(sx.var * sy.var);
}

}  // namespace vxtest
