// Gene drop of one chromosome through 10 generations of 5,000 individuals with 2,000 blocks,
// against its floor in the same run: the same number of draws from the run's stream (one per block
// per gamete, one for the first haplotype, two per unknown parent, 59 per crossover), one memory
// copy of every generation's packed genome, and a raw write of the bytes the gene drop writes (each
// generation's genome file on a second thread while the next generation forms, as the gene drop
// writes it, and its tracking and count lines). The draw count and the bytes come from an untimed
// drop of the same chromosome in this run. Wall and CPU time count both threads.
//
// A run acquires its two generations' memory once and reuses it for every chromosome, so the gene
// drop is measured twice, each against a floor that acquires its memory the same way:
//   first chromosome  both generations acquired and faulted in within the turn, and so are the
//                     floor's two copy buffers;
//   later chromosome  the generation array and the work kept from an earlier chromosome, and the
//                     floor's two buffers kept from an earlier turn.
// A third comparison times a continued run: a window of 11 generations dropped afresh after a run
// of 50, starting at generation 2 (floor) or at generation 40 (job). How long the tracking and
// count files already are must not change what a generation costs: the ratio should be 1.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/abbench.hpp"
#include "common/inorder.hpp"
#include "tests/genedrop/fixture.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kIndiv = 5000, kBlocks = 2000, kGens = 10, kHaplos = 200;
constexpr double kMorgans = 1.0;

// The test fixture's chromosome and pedigree: random founders, every later individual with a sire
// and a dam drawn from the generation before.
vx::core::Chromosome setup(vx::core::Run& run, std::int64_t gens = kGens, std::int64_t indiv = kIndiv,
                           std::int64_t blocks = kBlocks, std::uint64_t seed = 1) {
  gdtest::writechromosome(blocks, kHaplos, seed);
  vx::core::Chromosome chromosome = gdtest::setuprun(
      run, std::vector<std::int64_t>(static_cast<std::size_t>(gens), indiv), blocks, kHaplos, kMorgans, seed);
  run.rng = vx::core::Ran1(-1);
  return chromosome;
}

// Drops the chromosome through every generation with the run's generation array and `work`.
void dropchromosome(vx::core::Run& run, vx::core::Chromosome& chromosome, vx::genedrop::GeneDropWork& work,
                    std::int64_t first, std::int64_t last, std::int64_t indiv, std::int64_t blocks) {
  for (std::int64_t j = first; j <= last; ++j) {
    vx::genedrop::shape_generation(run.globalgenome.tmpgenome, indiv, blocks, work);
    const vx::core::IdRange ids = vx::core::generation_ids(run.global, j);
    vx::genedrop::gene_drop_burnin_indiv(run.global, run.global, run.global, run.rng, chromosome, j, ids.first, ids.last, run.globalgenome.tmpgenome, work);
  }
  work.finish();
}

std::uintmax_t folder_bytes(const fs::path& dir) {
  std::uintmax_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// What the floor repeats: the draws, and per generation a copy of the genome from the one before
// (between its two buffers, as the gene drop alternates parents' and new memory), the genome's
// bytes written on a second thread, the other lines' share of the bytes in this one.
struct Floor {
  std::int64_t draws = 0;
  std::uintmax_t otherbytes = 0;  // per generation, besides the genome file
  std::vector<std::int64_t> first = std::vector<std::int64_t>(static_cast<std::size_t>(2 * kIndiv * kBlocks), 1);

  void run(vx::Array3<std::int64_t>& a, vx::Array3<std::int64_t>& b) const {
    vx::core::Ran1 rng(-1);
    double acc = 0.0;
    const std::int64_t perGeneration = draws / kGens;
    const std::int64_t* from = first.data();
    std::thread writer;
    for (std::int64_t j = 1; j <= kGens; ++j) {
      for (std::int64_t d = 0; d < perGeneration + (j == kGens ? draws % kGens : 0); ++d) acc += rng.ran1();
      // The buffer about to be written must be free of the writer, as the gene drop waits for the
      // genome file of the generation before it.
      if (writer.joinable()) writer.join();
      vx::genedrop::shape_generation(a, kIndiv, kBlocks);
      // The copy is shared out among as many threads as the gene drop forms a generation with.
      const auto nthreads = static_cast<std::size_t>(vx::usable_cpus());
      std::vector<std::thread> copiers;
      for (std::size_t t = 0; t < nthreads; ++t) {
        const std::size_t lo = a.size() * t / nthreads, hi = a.size() * (t + 1) / nthreads;
        auto part = [to = a.data(), from, lo, hi] { std::memcpy(to + lo, from + lo, (hi - lo) * sizeof(std::int64_t)); };
        if (nthreads == 1) {
          part();
        } else {
          copiers.emplace_back(part);
        }
      }
      for (auto& t : copiers) t.join();
      const std::int64_t* words = a.data();
      const std::size_t n = a.size();
      writer = std::thread([words, n, j] {
        vx::genedrop::write_genome_file(fs::path("floor") / ("Genome" + std::to_string(j)), std::span(words, n));
      });
      vxbench::raw_write(fs::path("floor") / ("Lines" + std::to_string(j)), otherbytes);
      from = a.data();
      std::swap(a, b);
    }
    writer.join();
    vxbench::keep(acc);
  }
};

}  // namespace

int main() {
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("vx_bench_genedrop_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(vx::core::files::chromosome_folder(1, dir));
  fs::create_directories(dir / vx::core::files::simulateddata);
  fs::create_directories(dir / "floor");
  fs::current_path(dir);

  // An untimed drop gives the floor its draws and bytes.
  Floor floor;
  {
    vx::core::Run run;
    vx::core::Chromosome chromosome = setup(run);
    const std::uintmax_t before = folder_bytes(dir);
    vx::genedrop::GeneDropWork work;
    vx::genedrop::reserve_generations(run.globalgenome.tmpgenome, work, kIndiv, kBlocks);
    dropchromosome(run, chromosome, work, 1, kGens, kIndiv, kBlocks);
    std::int64_t crossovers = 0;
    for (std::int64_t i = 1; i <= run.global.nindivp; ++i)
      crossovers += run.global.recombcount(i, 1) + run.global.recombcount(i, 2);
    floor.draws = kGens * kIndiv * 2 * (kBlocks + 1) + kIndiv * 2 * 2 + (vx::core::nlociperblock - 1) * crossovers;
    const std::uintmax_t genomes = static_cast<std::uintmax_t>(kGens) *
                                   fs::file_size(vx::core::files::genome_file(1, 1));
    floor.otherbytes = (folder_bytes(dir) - before - genomes) / kGens;
    std::printf("gene drop: %lld generations of %lld individuals x %lld blocks; %.2f crossovers per gamete, %.1f MB "
                "written per generation\n",
                static_cast<long long>(kGens), static_cast<long long>(kIndiv), static_cast<long long>(kBlocks),
                static_cast<double>(crossovers) / static_cast<double>(2 * kGens * kIndiv),
                static_cast<double>(genomes / kGens + floor.otherbytes) / 1e6);
  }
  std::printf("peak memory after one drop: %.1f MB (two generations: %.1f MB)\n", vxbench::peak_mb_self(),
              2.0 * 16.0 * kIndiv * kBlocks / (1024.0 * 1024.0));

  // Once on one thread and once on every CPU of the process's mask (the generation's genomes are
  // formed on that many threads, and the floor's copy is shared out alike).
  const int ncpu = vx::usable_cpus();
  std::vector<int> widths = {1};
  if (ncpu > 1) widths.push_back(ncpu);
  for (const int threads : widths) {
    const vx::ForcedCpus cpus(threads);
    const std::string label = std::to_string(threads) + " thread(s)";
    {
      std::optional<vx::core::Run> run;
      std::optional<vx::core::Chromosome> chromosome;
      vxbench::Comparison c;
      c.title = "gene drop, first chromosome of a run (memory acquired within the turn), " + label;
      c.floor_name = "draws, a fresh pair of buffers copied into, the same bytes written (genome on a second thread)";
      c.job_name = "reservegenerations + genedropburninindiv for every generation";
      c.before_each = [&] {
        chromosome.reset();
        run.reset();
        run.emplace();
        chromosome.emplace(setup(*run));
      };
      c.floor = [&] {
        vx::Array3<std::int64_t> a, b;
        vx::genedrop::reserve_generation(a, kIndiv, kBlocks);
        vx::genedrop::reserve_generation(b, kIndiv, kBlocks);
        floor.run(a, b);
      };
      c.job = [&] {
        vx::genedrop::GeneDropWork work;
        vx::genedrop::reserve_generations(run->globalgenome.tmpgenome, work, kIndiv, kBlocks);
        dropchromosome(*run, *chromosome, work, 1, kGens, kIndiv, kBlocks);
      };
      c.goal = 1.5;
      vxbench::compare(c);
    }
    {
      vx::core::Run run;
      vx::genedrop::GeneDropWork work;
      vx::core::Chromosome chromosome = setup(run);
      vx::genedrop::reserve_generations(run.globalgenome.tmpgenome, work, kIndiv, kBlocks);
      vx::Array3<std::int64_t> a, b;
      vx::genedrop::reserve_generation(a, kIndiv, kBlocks);
      vx::genedrop::reserve_generation(b, kIndiv, kBlocks);
      vxbench::Comparison c;
      c.title = "gene drop, later chromosome of a run (memory and work kept), " + label;
      c.floor_name = "draws, kept buffers copied into, the same bytes written (genome on a second thread)";
      c.job_name = "genedropburninindiv for every generation with the kept work";
      c.before_each = [&] { chromosome = setup(run); };
      c.floor = [&] { floor.run(a, b); };
      c.job = [&] { dropchromosome(run, chromosome, work, 1, kGens, kIndiv, kBlocks); };
      c.goal = 1.5;
      vxbench::compare(c);
    }
  }
  {
    // Each start in a run of its own folder, so that a window rewrites only what the next window
    // from the same start reads.
    constexpr std::int64_t kWindowIndiv = 1000, kWindowBlocks = 500, kWindowGens = 50, kWindowLength = 11;
    struct Continued {
      fs::path folder;
      vx::core::Run run;
      vx::core::Chromosome chromosome;
    };
    auto make = [&](const std::string& name) {
      auto c = std::make_unique<Continued>();
      c->folder = dir / name;
      fs::create_directories(vx::core::files::chromosome_folder(1, c->folder));
      fs::create_directories(c->folder / vx::core::files::simulateddata);
      fs::current_path(c->folder);
      c->chromosome = setup(c->run, kWindowGens, kWindowIndiv, kWindowBlocks, 2);
      vx::genedrop::GeneDropWork work;
      dropchromosome(c->run, c->chromosome, work, 1, kWindowGens, kWindowIndiv, kWindowBlocks);
      fs::current_path(dir);
      return c;
    };
    const auto early = make("early"), late = make("late");
    auto window = [&](Continued& c, std::int64_t start) {
      fs::current_path(c.folder);
      vx::genedrop::GeneDropWork work;
      dropchromosome(c.run, c.chromosome, work, start, start + kWindowLength - 1, kWindowIndiv, kWindowBlocks);
      fs::current_path(dir);
    };
    vxbench::Comparison c;
    c.title = "continued run: a window of 11 generations of 1,000 x 500 blocks after a run of 50";
    c.floor_name = "window starting at generation 2";
    c.job_name = "window starting at generation 40";
    c.floor = [&] { window(*early, 2); };
    c.job = [&] { window(*late, 40); };
    c.goal = 1.1;
    vxbench::compare(c);
  }
  fs::current_path(old);
  fs::remove_all(dir);
  return 0;
}
