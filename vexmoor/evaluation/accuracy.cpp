#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/numerics.hpp"
#include "vexmoor/core/valuesettings.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace vx::evaluation {

using core::SelectionMethod;
using core::SelectionValues;

TextOut& AccuracyFile::of(std::int64_t cycle) {
  if (out_ && cycle_ != cycle) close();
  if (!out_) {
    // Whole once closed: a value too wide for its field leaves no half-written file.
    out_.emplace(core::files::accuracy_file(cycle, root_), TextOut::Mode::Atomic);
    out_->values_from(core::kBreedingValueSettings);
    cycle_ = cycle;
  }
  return *out_;
}

void AccuracyFile::close() {
  if (!out_) return;
  out_->close();
  out_.reset();
}

namespace {

// Headers of the accuracy file, and of the screen where it differs. The accuracy of a phenotype is
// the correlation of the phenotypes with the true breeding values.
constexpr std::string_view kHeaderRecomb =
    "             EBVacc             EBVaccRec            TBVmean        TBVRecombZmean          TmpSummer"
    "           TBVvar           TBVvarRecomb";
constexpr std::string_view kScreenHeaderRecomb =
    "         EBVacc       EBVaccRec       TBVmean   TBVRecombZmean    TmpSummer       TBVvar       TBVvarRecomb";
constexpr std::string_view kHeaderOne = "             EBVacc             TBVmean             TBVvar ";
constexpr std::string_view kHeaderOnePheno = "           PhenoAcc             TBVmean             TBVvar ";
constexpr std::string_view kHeaderSeveral = "     Trait              EBVacc             TBVmean              TBVvar";
constexpr std::string_view kHeaderSeveralPheno = "     Trait            PhenoAcc             TBVmean              TBVvar";

double mean(std::span<const double> v) {
  double sum = 0.0;
  for (const double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

// One row of values, each in w columns with 5 decimals, after `prefix`.
std::string screen_row(std::string prefix, std::span<const double> values, int w) {
  for (const double v : values) fmt::put_f(prefix, v, w, 5);
  return prefix;
}

void file_row(TextOut& out, std::span<const double> values) {
  for (const double v : values) out.f(v, 20, 5);
  out.nl();
}

}  // namespace

void compute_bv_accuracy_and_moments(const core::Settings& g, const core::Population& pop, core::GlobalSelection& sel, AccuracyFile& accuracy,
                                 std::int64_t selectioncycle, std::int64_t selectedtrait) {
  TextOut& out = accuracy.of(selectioncycle);
  const std::int64_t ntest = sel.ntestindiv;
  const std::int64_t first = sel.starttestindiv;
  const auto size = static_cast<std::size_t>(ntest);
  std::vector<double> tbv(size);
  std::vector<double> z(g.recombselonoff ? size : 0);
  for (std::int64_t k = 1; k <= ntest; ++k) {
    tbv[static_cast<std::size_t>(k - 1)] = pop.tbv(first + k - 1, g.qtnmodel, selectedtrait);
    if (g.recombselonoff) z[static_cast<std::size_t>(k - 1)] = pop.tbvrecombz(first + k - 1);
  }

  // Selection on true values or phenotypes: the criterion is the candidates' own values, also in
  // the last generation's extra file, where the candidates are another generation than those the
  // arrays were sized for.
  const bool ontbv = g.selectionvalues == SelectionValues::TrueValues;
  const bool onpheno = g.selectionmethod == SelectionMethod::Phenotypes;
  if (ontbv || onpheno) {
    if (sel.estimatedbvtrait.hi1() != ntest || sel.estimatedbvtrait.hi2() != g.ntraits)
      sel.estimatedbvtrait.assign(1, ntest, 1, g.ntraits, 0.0);
    if (g.recombselonoff && sel.estimatedbvrecomb.size() != ntest) sel.estimatedbvrecomb.assign(1, ntest, 0.0);
    for (std::int64_t k = 1; k <= ntest; ++k) {
      sel.estimatedbvtrait(k, selectedtrait) =
          ontbv ? tbv[static_cast<std::size_t>(k - 1)] : pop.tpv(first + k - 1, g.qtnmodel, selectedtrait);
      if (ontbv && g.recombselonoff) sel.estimatedbvrecomb(k) = z[static_cast<std::size_t>(k - 1)];
    }
  } else if (sel.estimatedbvtrait.hi1() < ntest || (g.recombselonoff && sel.estimatedbvrecomb.size() < ntest)) {
    // Estimates belong to the candidates they were made for; there are none for more.
    fail("the selection criteria of selection cycle " + std::to_string(selectioncycle) + " hold " +
         std::to_string(sel.estimatedbvtrait.hi1()) + " candidates, fewer than the " + std::to_string(ntest) +
         " of the test set");
  }

  const std::span<const double> criterion = sel.estimatedbvtrait.column(selectedtrait).first(size);
  const double acc = core::pearsn(criterion, tbv, ntest);
  const double tbvvar = core::moment(tbv, ntest).var;
  const double tbvmean = mean(tbv);

  if (g.recombselonoff) {
    const double accrec = core::pearsn(sel.estimatedbvrecomb.span().first(size), z, ntest);
    // Each candidate's genome length in Morgans: the recombination value scales the map of every
    // chromosome by exp(z).
    const double logmap = std::log(g.morgans * static_cast<double>(g.nchrom));
    double summer = 0.0;
    for (std::int64_t id = first; id <= sel.endtestindiv; ++id) summer += std::exp(logmap + pop.tbvrecombz(id));
    summer = (1.0 / static_cast<double>(ntest)) * summer;
    const double zvar = core::moment(z, ntest).var;
    const double values[] = {acc, accrec, tbvmean, mean(z), summer, tbvvar, zvar};
    out.a(kHeaderRecomb).nl();
    file_row(out, values);
    say_exact(kScreenHeaderRecomb);
    say_exact(screen_row("", values, 15));
    return;
  }

  const double values[] = {acc, tbvmean, tbvvar};
  if (g.ntraits == 1) {
    const std::string_view header = onpheno ? kHeaderOnePheno : kHeaderOne;
    out.a(header).nl();
    say(header);
    file_row(out, values);
    say_exact(screen_row("", values, 20));
    return;
  }
  if (selectedtrait == 1) {
    const std::string_view header = onpheno ? kHeaderSeveralPheno : kHeaderSeveral;
    out.a(header).nl();
    say_exact(header);
  }
  out.i(selectedtrait, 10);
  file_row(out, values);
  std::string row;
  fmt::put_i(row, selectedtrait, 10);
  say_exact(screen_row(row, values, 20));
}

}  // namespace vx::evaluation
