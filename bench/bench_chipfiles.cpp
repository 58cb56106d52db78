// The chip files of one generation (phase and genotype files of a 50,000-SNP chip for 5,000
// individuals on a chromosome of 2,000 blocks) against writing the same number of bytes straight to
// a file in the same folder. Run from a folder on the disk to be measured; the files are written to
// "bench_chipfiles_scratch" there and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/farray.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kIndiv = 5000;
constexpr std::int64_t kBlocks = 2000;
constexpr std::int64_t kSnp = 50000;

struct Setup {
  fs::path dir;
  vx::Array3<std::int64_t> genome;
  std::int64_t bytes = 0;  // phase and genotype files together

  Setup() : dir(fs::absolute("bench_chipfiles_scratch")) {
    fs::create_directories(vx::core::files::chromosomefolder(1, dir));
    std::mt19937_64 gen(11);
    genome.assign(1, kIndiv, 1, kBlocks, 1, 2);
    // Random blocks: every site's bit random, the bits above them 0.
    for (std::size_t k = 0; k < genome.size(); ++k)
      genome.data()[k] = static_cast<std::int64_t>(gen() >> (64 - vx::core::nlociperblock));
    std::vector<std::int64_t> sites(vx::core::nlociperblock * kBlocks);
    for (std::size_t k = 0; k < sites.size(); ++k) sites[k] = static_cast<std::int64_t>(k) + 1;
    std::shuffle(sites.begin(), sites.end(), gen);
    sites.resize(kSnp);
    std::sort(sites.begin(), sites.end());
    const auto chip = vx::chips::setfiles(vx::chips::SiteSet::Chip, 1, 1);
    std::ofstream info(vx::core::files::chromosomefile(1, chip.information, dir));
    for (std::int64_t q = 0; q < kSnp; ++q) info << q + 1 << ' ' << sites[static_cast<std::size_t>(q)] << " 0.25 0.5\n";
    // Two phase records and one genotype record per individual: id in 20 columns, 2 per site.
    bytes = 3 * kIndiv * (20 + 2 * kSnp + 1);
  }
  ~Setup() { fs::remove_all(dir); }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ChipFilesOfAGeneration(benchmark::State& state) {
  auto& s = setup();
  const auto old = fs::current_path();
  fs::current_path(s.dir);
  for (auto _ : state)
    vx::chips::writegenerationfiles(s.genome, vx::chips::SiteSet::Chip, 1, 1, 1, 1, kIndiv, kBlocks, kSnp);
  fs::current_path(old);
  state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_ChipFilesOfAGeneration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RawWriteOfTheSameBytes(benchmark::State& state) {
  auto& s = setup();
  const std::string chunk(1 << 20, '1');
  const auto path = s.dir / "raw.txt";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::int64_t left = s.bytes; left > 0;) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
      if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) state.SkipWithError("write failed");
      left -= static_cast<std::int64_t>(n);
    }
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_RawWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
