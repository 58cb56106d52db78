/*
 * Turns the outcome of a Gibbs run into its result files for SNP effects, SNP values, polygenic
 * effects, fixed effects and variances. Both entry points reduce their input to a Summary, one by
 * dividing running sums, the other by reading the sample files back, and hand it to the same
 * writers. A Summary carries no labels, so each writer finds a quantity purely by its column
 * position and must follow the order in which the sums or sample records were laid down. The
 * number of stored iterations, countiterout, is the divisor in both modes.
 */
#include "quenrathp/summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "quenrathp/data.hpp"
#include "quenrathp/gibbs.hpp"
#include "quenrathp/program.hpp"

namespace vx::quenrathp {

namespace {

// Means and standard deviations of one quantity per column; `sd` is empty in posterior-mean mode,
// whose lines end after the mean.
struct Summary {
  std::vector<double> mean, sd;
  bool full() const { return !sd.empty(); }
};

// Two passes over the n records of a sample file, m values each (one record per line).
Summary read_summary(const State& st, std::string_view name, std::int64_t m) {
  const std::int32_t n = st.gg.countiterout;
  const auto path = st.dir / name;
  const auto um = static_cast<std::size_t>(m);
  Summary s;
  s.mean.assign(um, 0.0);
  s.sd.assign(um, 0.0);
  // For each column, ep sums the deviations from the mean and ss their squares. In exact
  // arithmetic ep is 0, so what it holds is the rounding left in the mean. Samples 1, 2, 3 give
  // mean 2, ep 0 and ss 2.
  std::vector<double> ep(um, 0.0), ss(um, 0.0);
  for (int pass = 1; pass <= 2; ++pass) {
    // A new reader for each pass starts again at the first record.
    LineReader in(path);
    for (std::int32_t r = 1; r <= n; ++r) {
      if (!in.next()) {
        in.fail("the file ends after " + std::to_string(r - 1) + " of the " + std::to_string(n) + " stored iterations");
      }
      Fields f(in);
      for (std::size_t c = 0; c < um; ++c) {
        const double x = f.f64("a sampled value");
        if (pass == 1) {
          s.mean[c] += x;
        } else {
          const double d = x - s.mean[c];
          ep[c] += d;
          ss[c] += d * d;
        }
      }
      if (!f.at_end()) in.fail("the record holds more than the " + std::to_string(m) + " values of an iteration");
    }
    if (pass == 1) {
      // Until here mean holds plain sums; the second pass needs the finished means to take
      // deviations from.
      for (auto& v : s.mean) v /= static_cast<double>(n);
    }
  }
  for (std::size_t c = 0; c < um; ++c) s.sd[c] = finish_moments(s.mean[c], ep[c], ss[c], n).sdev;
  return s;
}

// Leaves sd empty, which makes full() false and so tells the writers to end each line after the
// mean.
Summary from_sums(const double* sums, std::int64_t m, std::int32_t n) {
  Summary s;
  for (std::int64_t c = 0; c < m; ++c) s.mean.push_back(sums[c] / static_cast<double>(n));
  return s;
}

void write_snps(State& st, const Summary& g) {
  const auto& gg = st.gg;
  const auto& ga = st.ga;
  TextOut eff(st.dir / kSnpResultFile, TextOut::Mode::Atomic);
  for (std::int32_t b = 1; b <= gg.nbreed; ++b) {
    for (std::int32_t i = 1; i <= gg.nsnp; ++i) {
      // Columns run through all SNPs of breed 1, then those of breed 2, and so on: with 1000 SNPs,
      // SNP 3 of breed 2 is column 1002, counted from 0. The product is formed in 64 bits so that
      // it cannot overflow.
      const auto c = static_cast<std::size_t>(static_cast<std::int64_t>(b - 1) * gg.nsnp + i - 1);
      eff.i(b, 10).i(i, 10).f(g.mean[c], 12, 6);
      if (g.full()) eff.f(g.sd[c], 14, 7);
      eff.nl();
    }
  }
  eff.close();
  // The SNP value of a record sums over the columns of every breed.
  std::vector<double> value(static_cast<std::size_t>(gg.naniswithphengen), 0.0);
  snp_values(st, g.mean.data(), value.data());
  TextOut out(st.dir / kSnpValueFile, TextOut::Mode::Atomic);
  std::int32_t k = 0;
  for (std::int32_t i = 1; i <= gg.nanis; ++i) {
    // k moves only on entries that have a level of the dense effect, so value is walked in record
    // order. The number of such entries must equal naniswithphengen, the length of value.
    if (st.ad.kcg(i) == 0) continue;
    out.ld().ldi(ga.indexped(i, 2)).ldr(value[static_cast<std::size_t>(k++)]).nl();
  }
  out.close();
}

void write_polygenic(const State& st, const Summary& a) {
  // Read by its columns, as the single-pass file: a value may fill its field.
  TextOut out(st.dir / kEbvFile, TextOut::Mode::Atomic);
  out.read_by_columns();
  for (std::int32_t i = 1; i <= st.gg.nanis; ++i) {
    if (st.ga.indexped(i, 2) == 0) continue;
    // The summary has a column for every pedigree entry, including the ones skipped above, so the
    // column comes from i and not from a count of the lines written.
    const auto c = static_cast<std::size_t>(i - 1);
    out.i(st.ga.indexped(i, 2), 10).f(a.mean[c], 10, 4);
    if (a.full()) out.f(a.sd[c], 10, 4);
    out.nl();
  }
  out.close();
}

void write_fixed(const State& st, const Summary& f) {
  TextOut out(st.dir / kFixedFile, TextOut::Mode::Atomic);
  out.read_by_columns();
  for (std::int32_t k = 1; k <= st.gg.nfx; ++k) {
    const auto c = static_cast<std::size_t>(k - 1);
    out.a(st.ga.fixedeffectsnames(k), 50).i(st.ga.fixedeffectsnameslevels(k), 5).f(f.mean[c], 10, 4);
    if (f.full()) out.f(f.sd[c], 10, 4);
    out.nl();
  }
  out.close();
}

// The variance lines from a summary whose columns follow a variance record: residual, polygenic,
// [groups], then the SNP variances and (BayesCPi) Pi of each breed.
void write_variances(const State& st, const Summary& v) {
  const auto& gg = st.gg;
  const SnpMethod& method = snp_method(gg.snpsolvingoption);
  const bool groups = gg.randomgeneticgroups == 1;
  // The label and mean widths add up to the same total on each line, 32 normally and 43 in the
  // wide form (17 + 26, 18 + 25), which keeps the means aligned. A run with random genetic groups
  // never uses the wide form.
  const bool wide = !groups && method.wide_summary();
  TextOut out(st.dir / kVarianceResultFile, TextOut::Mode::Atomic);
  std::size_t c = 0;
  // Each call takes the next column of v through the shared counter c, so the order of the calls
  // is what pairs labels with values. Breed 0 means the line has no breed field.
  auto line = [&](std::string_view label, int wl, std::int32_t breed, int wm) {
    out.a(label, wl);
    if (breed > 0) out.i(breed, 4);
    out.f(v.mean[c], wm, 4);
    if (v.full()) out.f(v.sd[c], 13, 4);
    out.nl();
    ++c;
  };
  line("Residual Variance", 17, 0, wide ? 26 : 15);
  line("Polygenic Variance", 18, 0, wide ? 25 : 14);
  if (groups) line("GenGroups Variance", 18, 0, 14);
  method.summary_lines(line, gg.nbreed, v.full());
  out.close();
}

// Must agree with the number of values in a variance record, because read_summary stops on a
// record that is longer.
std::int64_t variance_columns(const Globalgibbs& gg) {
  std::int64_t m = gg.randomgeneticgroups == 1 ? 3 : 2;
  return m + snp_method(gg.snpsolvingoption).record_columns(gg.nbreed);
}

// What the SNP-BLUP solves of the run (SnpBlup's rounds, or a sampler's warm-up rounds) came to:
// their passes and the last one's change of the effects relative to their size, and the rounds
// whose solve stopped without converging.
void say_snpblup_solves(const Globalgibbs& gg) {
  const auto& passes = gg.snpbluppasses;
  // Besides having nothing to report, an empty list would leave no least or most element to read
  // below.
  if (passes.empty()) return;
  auto sci = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2g", v);
    return std::string(b);
  };
  const auto [least, most] = std::minmax_element(passes.begin(), passes.end());
  say("SnpBlup solves: " + std::to_string(passes.size()) + (passes.size() == 1 ? " round, " : " rounds, ") +
      std::to_string(*least) + (*least == *most ? "" : " to " + std::to_string(*most)) +
      " passes a round; the last solve " + std::to_string(passes.back()) + " passes, its last pass changing the effects by " +
      sci(gg.snpblupchange) + " of their size");
  const std::int32_t bad = gg.snpblupunsettled;
  if (bad > 0) {
    say("WARNING: the SnpBlup solves of " + std::to_string(bad) + (bad == 1 ? " round" : " rounds") +
        " stopped without converging (the first in round " + std::to_string(gg.snpblupfirstunsettled) + ")");
  }
}

}  // namespace

void post_gibbs_mean(State& st) {
  auto& gg = st.gg;
  say_snpblup_solves(gg);
  const std::int32_t n = gg.countiterout;
  if (has_snps(st)) {
    write_snps(st, from_sums(gg.postmeang.data(), static_cast<std::int64_t>(gg.postmeang.size()), n));
  }
  write_polygenic(st, from_sums(gg.postmeanxa.data(), gg.nanis, n));
  write_fixed(st, from_sums(gg.postmeanfixedeffectsolutions.data(), gg.nfx, n));
  // Residual comes before polygenic, then groups, then the SNP method's own sums: the same order
  // as the lines in write_variances.
  std::vector<double> v = {gg.postmeanvare, gg.postmeanvara};
  if (gg.randomgeneticgroups == 1) v.push_back(gg.postmeanvargrp);
  snp_method(gg.snpsolvingoption).sums(gg, v);
  write_variances(st, from_sums(v.data(), static_cast<std::int64_t>(v.size()), n));
}

void post_gibbs(State& st) {
  const auto& gg = st.gg;
  say_snpblup_solves(gg);
  if (gg.countiterout < 2) {
    say("WARNING: n must be at least 2 in moment: one stored iteration gives no standard deviation; they are "
        "written as 0");
  }
  if (has_snps(st)) write_snps(st, read_summary(st, kSnpSamples, static_cast<std::int64_t>(gg.nsnp) * gg.nbreed));
  write_polygenic(st, read_summary(st, kPolygenicSamples, gg.nanis));
  write_fixed(st, read_summary(st, kFixedSamples, gg.nfx));
  write_variances(st, read_summary(st, kVarianceSamples, variance_columns(gg)));
}

}  // namespace vx::quenrathp
