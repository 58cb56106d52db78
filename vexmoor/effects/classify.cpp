// How concentrated the simulated genic variance is: for every QTN model and trait, the number of
// largest QTN (by 2pq x^2) needed to explain more than 1, 5, 10, 25 and 50% of the total.

#include <array>
#include <span>
#include <string>

#include "common/textout.hpp"
#include "vexmoor/core/sort.hpp"
#include "vexmoor/effects/effects.hpp"

namespace vx::effects {

namespace fs = std::filesystem;

namespace {

// The thresholds are the single-precision values nearest 1, 5 and 10%, then 25 and 50%: a share of
// exactly 0.01 passes the first, one of exactly 0.05 or 0.1 does not pass the second or third.
const std::array<double, 5> kThresholds = {static_cast<double>(0.01f), static_cast<double>(0.05f),
                                           static_cast<double>(0.1f), 0.25, 0.5};
constexpr std::array<std::string_view, 5> kLabels = {"  1 Percent", "  5 Percent", " 10 Percent", " 25 Percent",
                                                     " 50 Percent"};
constexpr std::string_view kHeader =
    "          Trait      PercentVarExplained       nQtnNormalUnrestr         nQtnNormalRestr         "
    "nQtnGammaUnrestr           nQtnGammaRestr";
constexpr std::size_t kHeaderTwoModels = 88;
constexpr std::string_view kRecombinationHeader = "         PercentVarExplained      nQtnRecomb";
constexpr std::string_view kModelHeader =
    "         NormalUnrestr   NormalRestr        GammaUnrestr        GammaFreqRestr";
constexpr std::size_t kModelHeaderTwoModels = 36;
constexpr std::array<int, 4> kScreenWidths = {12, 14, 20, 22};

// Walks the sorted variances from the largest down, adding each one's share of the total, and
// returns how many it took for the running share to pass the threshold (0 when it never does, as
// for a total of 0, whose shares are not numbers).
std::int64_t count_to_pass(std::span<const double> sorted, double total, double threshold) {
  double share = 0.0;
  std::int64_t count = 0;
  for (std::size_t k = sorted.size(); k-- > 0;) {
    share += sorted[k] / total;
    ++count;
    if (share > threshold) return count;
  }
  return 0;
}

double genic_variance(double p, double x) { return ((2.0 * p) * (1.0 - p)) * (x * x); }

}  // namespace

void classify_qtns(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e) {
  const std::int64_t n = layout.ntotqtn;
  const std::int64_t nmodels = g.nqtnmodels;

  TextOut file{kClassification, TextOut::Mode::Atomic};
  file.a(g.nqtngamma > 0 ? kHeader : kHeader.substr(0, kHeaderTwoModels)).nl();

  const core::PerModel<Array2<double>>& effect = g.dominonoff ? e.alpha : e.addeff;
  const std::int64_t computed = g.nqtngamma > 0 ? 4 : 2;
  for (std::int64_t q = 1; q <= n; ++q)
    for (std::int64_t t = 1; t <= g.ntraits; ++t)
      for (std::int64_t m = 1; m <= computed && m <= nmodels; ++m) {
        e.varagenicloc(q, m, t) = genic_variance(e.sites_of(m).freq(q), effect[m](q, t));
      }

  // Column (m, t) of varagenicloc is contiguous: QTN vary fastest.
  const auto column = [&](std::int64_t m, std::int64_t t) {
    return std::span<double>(&e.varagenicloc(1, m, t), static_cast<std::size_t>(n));
  };
  for (std::int64_t m = 1; m <= nmodels; ++m)
    for (std::int64_t t = 1; t <= g.ntraits; ++t) {
      if (n == 0) {
        e.varagenic(m, t) = 0.0;
        continue;
      }
      auto col = column(m, t);
      core::hpsort_real(n, col);
      double total = 0.0;
      for (double v : col) total += v;
      e.varagenic(m, t) = total;
    }

  TextOut screen = TextOut::to_stdout();
  for (std::int64_t t = 1; t <= g.ntraits; ++t) {
    std::array<std::array<std::int64_t, 4>, 5> classes{};
    for (std::size_t k = 0; k < 5; ++k) {
      for (std::int64_t m = 1; m <= nmodels; ++m) {
        const auto um = static_cast<std::size_t>(m - 1);
        classes[k][um] = n > 0 ? count_to_pass(column(m, t), e.varagenic(m, t), kThresholds[k]) : 0;
      }
      file.i(t, 20).f(kThresholds[k] * 100.0, 20, 2);
      for (std::int64_t m = 1; m <= nmodels; ++m) file.i(classes[k][static_cast<std::size_t>(m - 1)], 20);
      file.nl();
    }
    screen.a(" Trait", 7).i(t, 3).nl();
    screen.a("  Number of QTN explaining 1, 5, 10, 25 and 50% of the total genic variance of QTN effects for each "
             "QTN model")
        .nl();
    screen.ld_line(g.nqtngamma > 0 ? kModelHeader : kModelHeader.substr(0, kModelHeaderTwoModels));
    for (std::size_t k = 0; k < 5; ++k) {
      screen.a(kLabels[k]);
      for (std::int64_t m = 1; m <= nmodels; ++m) {
        const auto um = static_cast<std::size_t>(m - 1);
        screen.i(classes[k][um], kScreenWidths[um]);
      }
      screen.nl();
    }
    screen.ld_line("     ");
    screen.flush();
  }
  file.close();

  if (!g.recombselonoff) return;
  TextOut recomb{kClassificationRecombination, TextOut::Mode::Atomic};
  recomb.a(kRecombinationHeader).nl();
  const std::int64_t nr = layout.ntotqtnrecomb;
  for (std::int64_t q = 1; q <= nr; ++q)
    e.varageniclocrecomb(q) = genic_variance(e.allqtnfreqrecomb(q), e.addeffrecomb(q));
  const auto col = std::span<double>(e.varageniclocrecomb.data(), static_cast<std::size_t>(nr));
  core::hpsort_real(nr, col);
  double total = 0.0;
  for (double v : col) total += v;
  for (std::size_t k = 0; k < 5; ++k)
    recomb.f(kThresholds[k] * 100.0, 20, 2).i(nr > 0 ? count_to_pass(col, total, kThresholds[k]) : 0, 20).nl();
  recomb.close();
}

}  // namespace vx::effects
