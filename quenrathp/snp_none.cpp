// NoSnp: the analysis runs without SNP effects. A round holds the effects and the SNP variances
// at 0, and neither the variance record nor the summary has SNP columns.
#include <cstdint>

#include "quenrathp/snpsweep.hpp"

namespace vx::quenrathp {
namespace {

class NoSnp final : public SnpMethod {
 public:
  bool has_effects() const override { return false; }

  void draw(SnpSweep& s) const override {
    auto& ga = s.st.ga;
    for (std::size_t k = 0; k < ga.g.size(); ++k) ga.g.data()[k] = 0.0;
    for (auto& v : ga.snpvar) v = 0.0;
  }

  void record(const State&, std::vector<double>&) const override {}
  std::int64_t record_columns(std::int32_t) const override { return 0; }
  void accumulate(State&) const override {}
  void sums(const Globalgibbs&, std::vector<double>&) const override {}
  void summary_lines(const SummaryLine&, std::int32_t, bool) const override {}
};

}  // namespace

const SnpMethod& no_snp() {
  static const NoSnp m;
  return m;
}

}  // namespace vx::quenrathp
