// The chip files of one generation (phase and genotype files of a 50,000-SNP chip for 5,000
// individuals on a chromosome of 2,000 blocks) formed from the packed genome in memory, against
// writing the same bytes straight into two files of the same folder: the floor is the bytes
// themselves, the job adds taking every allele out of its block and forming the rows. Run from a
// folder on the disk to be measured; the files go to "bench_chipfiles_scratch" there and are
// removed at the end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/abbench.hpp"
#include "common/farray.hpp"
#include "common/inorder.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kIndiv = 5000;
constexpr std::int64_t kBlocks = 2000;
constexpr std::int64_t kSnp = 50000;

}  // namespace

int main() {
  const fs::path dir = fs::absolute("bench_chipfiles_scratch");
  const fs::path old = fs::current_path();
  fs::remove_all(dir);
  fs::create_directories(vx::core::files::chromosome_folder(1, dir));
  std::mt19937_64 gen(11);
  // Held as the run holds a generation (in huge pages where the system gives them).
  vx::Array3<std::int64_t> genome;
  vx::genedrop::reserve_generation(genome, kIndiv, kBlocks);
  genome.assign(1, kIndiv, 1, kBlocks, 1, 2);
  // Random blocks: every site's bit random, the bits above them 0.
  for (std::size_t k = 0; k < genome.size(); ++k)
    genome.data()[k] = static_cast<std::int64_t>(gen() >> (64 - vx::core::nlociperblock));
  std::vector<std::int64_t> sites(vx::core::nlociperblock * kBlocks);
  for (std::size_t k = 0; k < sites.size(); ++k) sites[k] = static_cast<std::int64_t>(k) + 1;
  std::shuffle(sites.begin(), sites.end(), gen);
  sites.resize(kSnp);
  std::sort(sites.begin(), sites.end());
  {
    const auto chip = vx::chips::set_files(vx::chips::SiteSet::Chip, 1, 1);
    std::ofstream info(vx::core::files::chromosome_file(1, chip.information, dir));
    for (std::int64_t q = 0; q < kSnp; ++q) info << q + 1 << ' ' << sites[static_cast<std::size_t>(q)] << " 0.25 0.5\n";
  }
  fs::current_path(dir);
  // Two phase records and one genotype record per individual: id in 20 columns, 2 per site.
  const std::int64_t record = 20 + 2 * kSnp + 1;
  const auto names = vx::chips::set_files(vx::chips::SiteSet::Chip, 1, 1);

  // Once with one CPU in the process's mask and once with all of them (where the rows are formed
  // on two threads, each writing its own pieces in turn); the writing stays one piece at a time,
  // so the floor writes the same bytes from one thread.
  const int ncpu = vx::usable_cpus();
  std::vector<int> counts{1};
  if (ncpu > 1) counts.push_back(ncpu);
  for (const int threads : counts) {
    const vx::ForcedCpus cpus(threads);
    vxbench::Comparison c;
    c.title = "chip files of a generation: 5,000 individuals x 50,000 SNP (" +
              std::to_string(3 * kIndiv * record / 1000000) + " MB), " + std::to_string(threads) + " CPU(s)";
    c.floor_name = "raw write of the same bytes into a phase and a genotype file (sent on to the disk as the job sends them)";
    c.job_name = "writegenerationfiles from the packed genome";
    c.floor = [&] {
      vxbench::raw_write(vx::core::files::chromosome_file(1, "RawPhase.txt"), static_cast<std::uintmax_t>(2 * kIndiv * record));
      vxbench::raw_write(vx::core::files::chromosome_file(1, "RawGenotype.txt"), static_cast<std::uintmax_t>(kIndiv * record));
    };
    // Each generation's files are new files of the run: neither turn finds its files of the turn
    // before, which it would otherwise pay to free (the job only once its own are whole).
    c.before_each = [&] {
      for (const auto& f : {names.phase, names.genotype, std::string("RawPhase.txt"), std::string("RawGenotype.txt")})
        fs::remove(vx::core::files::chromosome_file(1, f));
    };
    c.job = [&] {
      vx::chips::write_generation_files(genome, vx::chips::SiteSet::Chip, 1, 1, 1, 1, kIndiv, kBlocks, kSnp);
    };
    c.goal = 1.5;
    vxbench::compare(c);
  }
  // (With the floor alone, the job wrote nothing.)
  const auto written = vxbench::only("floor") ? static_cast<std::uintmax_t>(3 * kIndiv * record)
                                              : fs::file_size(vx::core::files::chromosome_file(1, names.phase)) +
                                                    fs::file_size(vx::core::files::chromosome_file(1, names.genotype));
  if (static_cast<std::int64_t>(written) != 3 * kIndiv * record)
    std::printf("note: the job wrote %lld bytes, the floor %lld\n", static_cast<long long>(written),
                static_cast<long long>(3 * kIndiv * record));
  fs::current_path(old);
  fs::remove_all(dir);
  return 0;
}
