// The set-up the selection-drop benchmarks share: a run of `ngen` generations of `nindiv`
// individuals on one chromosome of `nblock` blocks (random pedigree, `nhaplos` founder haplotypes),
// in a temporary folder of its own that is the working folder while the set-up lives; every
// individual has its own map length (0.9 to 1.1 Morgans), and the generations before the last are
// dropped with their genome files written. The folder is removed when the set-up goes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/genedrop/fixture.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace vxbench {

struct DropBench {
  DropBench(const std::string& name, std::int64_t ngen, std::int64_t nindiv, std::int64_t nblock, std::int64_t nhaplos,
            double morgans = 1.0)
      : old(std::filesystem::current_path()),
        dir(std::filesystem::temp_directory_path() / ("vx_bench_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(vx::core::files::chromosome_folder(1, dir));
    std::filesystem::create_directories(dir / vx::core::files::simulateddata);
    std::filesystem::current_path(dir);
    gdtest::writechromosome(nblock, nhaplos, 1);
    chromosome = gdtest::setuprun(run, std::vector<std::int64_t>(static_cast<std::size_t>(ngen), nindiv), nblock, nhaplos,
                                  morgans, 1);
    vx::core::Global& g = run.global;
    g.recombperindperchr.assign(1, g.nindivp, morgans);
    for (std::int64_t i = 1; i <= g.nindivp; ++i)
      g.recombperindperchr(i) = morgans * (0.9 + 0.2 * static_cast<double>(i % 101) / 100.0);
    run.rng = vx::core::Ran1(-1);
    vx::genedrop::GeneDropWork work;
    for (std::int64_t j = 1; j < ngen; ++j) {
      vx::genedrop::shape_generation(run.globalgenome.tmpgenome, nindiv, nblock, work);
      const vx::core::IdRange ids = vx::core::generation_ids(g, j);
      vx::genedrop::gene_drop_burnin_indiv(run.global, run.global, run.global, run.rng, chromosome, j, ids.first, ids.last, run.globalgenome.tmpgenome, work);
    }
    work.finish();
  }
  // The selection phase's drop of generation `gen` (its ids shaped afresh in the run's generation
  // array): parents from the genome files of their generations, each parent's own map length,
  // doubled haploids from the sire alone, from the stream at seed -7, with a fresh work released
  // after it and its genome file written.
  void selectiondrop(std::int64_t gen) {
    vx::core::Global& g = run.global;
    const vx::core::IdRange ids = vx::core::generation_ids(g, gen);
    run.rng = vx::core::Ran1(-7);
    vx::genedrop::Meiosis meiosis;
    meiosis.morgans = g.morgans;
    meiosis.doubledhaploidsireonly = true;
    vx::genedrop::GeneDropWork work;
    vx::genedrop::shape_generation(run.globalgenome.tmpgenome, ids.size(), chromosome.nblock);
    vx::pedigree::ParentPlan plan = vx::pedigree::plan_from_pedigree(g, gen);
    plan.set_lengths(g.recombperindperchr.span(), g.recombperindperchr.lo());
    vx::genedrop::drop_generation(g, g, g, run.rng, chromosome, plan, vx::genedrop::ParentSource::Files, meiosis,
                                 run.globalgenome.tmpgenome, work);
    work.release_memory();
    work.finish();
  }

  ~DropBench() {
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  DropBench(const DropBench&) = delete;
  DropBench& operator=(const DropBench&) = delete;

  std::filesystem::path old, dir;
  vx::core::Run run;
  vx::core::Chromosome chromosome;
};

}  // namespace vxbench
