// The generation structure of a small run, built from the sizes of its generations, for tests and
// benchmarks that need a run without reading a specification:
//
//   vx::core::Settings settings;
//   vx::core::Population pop;
//   vx::core::GenomeLayout layout;
//   vxtest::SmallRun({3, 2, 0, 4}).burnin(2).chromosomes(2).fill(settings, pop, layout);
//
// or `fill(g)` for a whole record.
//
// It follows the conventions of vexmoor/core/state.hpp: individuals are numbered 1..nindivp over
// the whole run in generation order, `nindivinthisgen` and `cumindivnbtogen` run over
// 0..ngen+ngensel with element 0 equal to 0, and the window is the whole run unless given, as the
// specification reader leaves it for a fresh run.
//
// `fill` always sets the generation counts and the window (settings), the two per-generation arrays
// and nindivp (population); the number of chromosomes, the pedigree and the per-chromosome count
// arrays (layout, and the crossover counts of the population) only when asked for.
// Every other field keeps its value, so a test may set its own settings before or after, and a test
// whose run needs something out of the ordinary sets that part by hand after `fill`.
//
// Header-only and free of GoogleTest, so that the benchmarks can use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/population.hpp"
#include "vexmoor/core/settings.hpp"
#include "vexmoor/core/state.hpp"

namespace vxtest {

// The parents of one individual; 0 is an unknown parent.
struct Parents {
  std::int64_t sire = 0;
  std::int64_t dam = 0;
};

// The parents of individual `id` of generation `gen`. It is called once per individual in id order,
// after the generation fields are set, so it may look at them (for example through
// vx::core::generation_ids).
using ParentsOf = std::function<Parents(const vx::core::Population& pop, std::int64_t id, std::int64_t gen)>;

class SmallRun {
 public:
  // Generations 1, 2, ... of sizes[0], sizes[1], ... individuals, all of them burn-in.
  explicit SmallRun(std::vector<std::int64_t> sizes) : sizes_(std::move(sizes)) {}

  // The first `ngen` generations are burn-in, the others selection generations.
  SmallRun& burnin(std::int64_t ngen) {
    ngen_ = ngen;
    return *this;
  }

  // The generations this invocation works on, specstartgen..specendgen.
  SmallRun& window(std::int64_t first, std::int64_t last) {
    window_ = vx::core::GenRange{first, last};
    return *this;
  }

  SmallRun& chromosomes(std::int64_t nchrom) {
    nchrom_ = nchrom;
    return *this;
  }

  // A pedigree `ped` [1..nindivp]: row id holds individual id of its generation (its own id as
  // source id, no run directory) with the parents that `parents` gives it.
  SmallRun& parents(ParentsOf parents) {
    parents_ = std::move(parents);
    randomseed_.reset();
    return *this;
  }

  // A pedigree whose generation 1 are founders and whose later individuals, in id order, each take
  // a sire and then a dam drawn uniformly from the generation before by a std::mt19937_64 seeded
  // with `seed`. Every `fill` starts the stream afresh, so one seed always gives one pedigree.
  SmallRun& randomparents(std::uint64_t seed) {
    randomseed_ = seed;
    parents_ = nullptr;
    return *this;
  }

  // The per-chromosome counts that the gene drop keeps, for the run's nchrom chromosomes, as a run
  // holds them before its first chromosome is dropped: no included de-novo mutations (nmutinclglobal
  // 0, every denovoinfo slot -99, no carrier in indivmutindicator), no crossovers (recombcount 0)
  // and 1 as every chromosome's largest crossover site, the value a chromosome without crossovers
  // records. denovoinfo keeps at least one slot per chromosome, so that a test can record a
  // mutation even when ndenovomutperchr is left at 0.
  SmallRun& countarrays() {
    countarrays_ = true;
    return *this;
  }

  void fill(vx::core::Global& g) const { fill(g, g, g); }

  void fill(vx::core::Settings& g, vx::core::Population& pop, vx::core::GenomeLayout& layout) const {
    const auto n = static_cast<std::int64_t>(sizes_.size());
    g.ngen = ngen_.value_or(n);
    g.ngensel = n - g.ngen;
    pop.nindivinthisgen.assign(0, n, 0);
    pop.cumindivnbtogen.assign(0, n, 0);
    for (std::int64_t k = 1; k <= n; ++k) {
      pop.nindivinthisgen(k) = sizes_[static_cast<std::size_t>(k - 1)];
      pop.cumindivnbtogen(k) = pop.cumindivnbtogen(k - 1) + pop.nindivinthisgen(k);
    }
    pop.nindivp = pop.cumindivnbtogen(n);
    const vx::core::GenRange window = window_.value_or(vx::core::GenRange{1, n});
    g.specstartgen = window.first;
    g.specendgen = window.last;
    if (nchrom_) g.nchrom = *nchrom_;

    if (randomseed_) {
      std::mt19937_64 engine(*randomseed_);
      fillpedigree(g, pop, [&engine](const vx::core::Population& sizes, std::int64_t, std::int64_t gen) {
        if (gen == 1) return Parents{};
        const vx::core::IdRange before = vx::core::generation_ids(sizes, gen - 1);
        std::uniform_int_distribution<std::int64_t> pick(before.first, before.last);
        Parents p;
        p.sire = pick(engine);
        p.dam = pick(engine);
        return p;
      });
    } else if (parents_) {
      fillpedigree(g, pop, parents_);
    }

    if (countarrays_) {
      layout.nmutinclglobal.assign(1, g.nchrom, 0);
      layout.denovoinfo.assign(1, g.nchrom, 1, std::max<std::int64_t>(g.ndenovomutperchr, 1), 1, 5, -99);
      layout.indivmutindicator.assign(1, g.nchrom, 1, pop.nindivp, 0);
      pop.recombcount.assign(1, pop.nindivp, 1, 2, 0);
      layout.globalrecomblocationmax.assign(1, g.nchrom, 1);
    }
  }

 private:
  static void fillpedigree(const vx::core::Settings& g, vx::core::Population& pop, const ParentsOf& parents) {
    pop.ped.assign(1, pop.nindivp);
    for (std::int64_t gen = 1; gen <= g.ngen + g.ngensel; ++gen) {
      const vx::core::IdRange ids = vx::core::generation_ids(pop, gen);
      for (std::int64_t id = ids.first; id <= ids.last; ++id) {
        const Parents p = parents(pop, id, gen);
        pop.ped(id).init(id, id, p.sire, p.dam, gen, "");
      }
    }
  }

  std::vector<std::int64_t> sizes_;
  std::optional<std::int64_t> ngen_;
  std::optional<vx::core::GenRange> window_;
  std::optional<std::int64_t> nchrom_;
  ParentsOf parents_;
  std::optional<std::uint64_t> randomseed_;
  bool countarrays_ = false;
};

}  // namespace vxtest
