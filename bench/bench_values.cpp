// Cost of the burn-in evaluation against the number of generations: 10 and 50 generations of 2,000
// individuals with two traits, four QTN models, dominance and the recombination trait, evaluated
// generation by generation as the stage runs them. Every whole-run table grows by a generation each
// time; when the tables are continued at an offset rather than reread from their start, a
// generation late in the run costs what an early one costs and the 50 generations cost 5 times the
// 10 (goal: at most 5.25 times, wall and CPU).
//
// The two data sets are written once; before every turn a fresh copy of each is laid out (untimed),
// so that every turn evaluates a data set as the stage first meets it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/abbench.hpp"
#include "common/fsutil.hpp"
#include "tests/values/fixture.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"
#include "vexmoor/values/values.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vx::values;

constexpr std::int64_t kPerGeneration = 2000;

struct DataSet {
  fs::path pristine, work;
  testing::Fixture fx;
  DataSet(const fs::path& root, std::int64_t generations)
      : pristine(root / ("pristine" + std::to_string(generations))), work(root / ("work" + std::to_string(generations))) {
    fs::create_directories(pristine);
    fs::current_path(pristine);
    testing::DataSetup setup;
    setup.qtnperchrom = {150, 150};
    setup.recombperchrom = {20, 20};
    setup.ngen = generations;
    setup.nper = kPerGeneration;
    setup.keepgenotypes = false;
    fx = testing::writefixture(setup);
    fs::current_path(root);
  }
  void lay_out() const {
    fs::remove_all(work);
    fs::create_directories(work);
    vx::fsx::copy_tree(pristine / "SimulatedData", work / "SimulatedData");
    vx::fsx::copy_tree(pristine / "Chromosomes", work / "Chromosomes");
  }
};

// The burn-in evaluation of every generation of the data set, in its work folder.
void evaluate(const DataSet& d) {
  fs::current_path(d.work);
  vx::core::Run run = testing::fixturerun(d.fx, -3);
  auto& g = run.global;
  const vx::Held heldpedigree = vx::pedigree::hold_pedigree(g, g);
  const vx::Held heldcounts = vx::founders::hold_chromosome_counts(g, g.nindivp, g);
  vx::pedigree::read_pedigree_gender(g, g);
  vx::founders::read_segsites_data_from_all_chrom(g, g.nindivp, g);
  auto& e = run.globalsimulqtneffects;
  const vx::Held heldevaluation = hold_evaluation(g, g, g, e);
  CountFileMark counts;
  for (std::int64_t gen = 1; gen <= d.fx.setup.ngen; ++gen) {
    const vx::core::IdRange ids = vx::core::generation_ids(g, gen);
    e.nindivinsimulrun = ids.size();
    const vx::Held heldgenotypes = hold_genotypes(g, g, e);
    compile_qtn_genotypes(g, g, e, gen, ids.first, ids.last);
    compute_tbv(g, g, g, e, ids.first, ids.last);
    compute_tdv(g, g, g, e, ids.first, ids.last);
    compute_total_genic_variances(g, g, g, e, gen, ids.first, ids.last);
    compute_tbvrecomb(g, g, g, e, gen, ids.first, ids.last, counts);
    if (gen == 1) {
      compute_vara_vard_vare(g, g, ids.first, ids.last);
      vx::effects::work_out_cov_variances(g, g, "Residual");
      print_out_var_components(g, g);
    }
    compute_tpv(g, g, run.rng, gen, ids.first, ids.last);
  }
  fs::current_path(d.work.parent_path());
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("vx_bench_values_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  fs::current_path(root);
  {
    const DataSet ten(root, 10), fifty(root, 50);
    vxbench::Comparison c;
    c.title = "burn-in evaluation: 50 generations against 10 (linear: 5x)";
    c.floor_name = "10 generations of 2,000";
    c.job_name = "50 generations of 2,000";
    c.before_each = [&] {
      ten.lay_out();
      fifty.lay_out();
    };
    c.floor = [&] { evaluate(ten); };
    c.job = [&] { evaluate(fifty); };
    c.goal = 5.25;
    c.quiet = true;  // the evaluation's own screen lines stay off the table
    vxbench::compare(c);
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(root);
  return 0;
}
