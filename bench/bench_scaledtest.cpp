// A selection cycle that reuses stored training results writes its candidates' genotypes scaled,
// 40 bytes per value (I20, then F40.30 per locus), and their EBVs from them. Job: that step on a
// cycle folder of 50,000 loci (the chip file in the simulator's layout, about one code in 500
// missing, some loci not segregating, the training frequencies counts over 2n of a training set
// of n = 1,000, as the prediction program writes them; with "distinct", every locus gets a
// frequency of its own instead). Floor: a plain read of the files the job reads and a raw write of
// the same number of bytes as the job writes, in the same way (sent on to the disk as they are
// written, since nothing reads the file again, so that both pay for their write-back). Goal:
// 1.5x, wall and CPU.
//
// Floor and job alternate through the shared floor-and-job timer (bench/abbench.hpp), once
// untimed first; the dirty pages are written out before each turn, untimed.
//
//   bench_scaledtest [candidates] [folder] [distinct]
//
// The headline cycle has 1,000 candidates (2 GB per write); the default 400, over the default five
// rounds, keeps the run's writes within about 10 GB (the per-row work is the same). The folder is
// removed at the end.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/abbench.hpp"
#include "common/stop.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kLoci = 50000;

void write_inputs(const fs::path& folder, std::int64_t candidates, std::int64_t first, bool distinct) {
  fs::create_directories(folder);
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  vx::TextOut flags(folder / "FixedSnp.txt"), freq(folder / "AlleleFreqTrain.txt"), sol(folder / "SnpSolutions.txt");
  std::vector<double> p(static_cast<std::size_t>(kLoci));
  std::int64_t flagged = 0;
  for (std::int64_t j = 1; j <= kLoci; ++j) {
    const bool used = j % 40 != 0;
    const double f = 0.02 + 0.96 * unif(gen);
    p[static_cast<std::size_t>(j - 1)] = distinct ? f : std::round(2000.0 * f) / 2000.0;
    flags.i(used ? 1 : 0, 2).nl();
    if (used) freq.ld().ldi(++flagged).ldr4(static_cast<float>(p[static_cast<std::size_t>(j - 1)])).nl();
    sol.i(j, 20).f(used ? 0.01 * (unif(gen) - 0.5) : 0.0, 20, 10).nl();
  }
  flags.close(), freq.close(), sol.close();
  vx::TextOut phen(folder / "SelectionPhenTrain.txt");
  for (std::int64_t i = 1; i <= 1000; ++i) phen.i(i, 20).f(unif(gen), 20, 10).nl();
  phen.close();
  vx::TextOut geno(folder / "TmpChip1GenotypeTest.txt");
  std::string line;
  for (std::int64_t k = 0; k < candidates; ++k) {
    line.clear();
    vx::fmt::put_i(line, first + k, 20);
    for (std::int64_t j = 0; j < kLoci; ++j) {
      const double f = p[static_cast<std::size_t>(j)];
      const int code = unif(gen) < 0.002 ? 9 : (unif(gen) < f) + (unif(gen) < f);
      line += ' ';
      line += static_cast<char>('0' + code);
    }
    geno.a(line).nl();
  }
  geno.close();
}

}  // namespace

int main(int argc, char** argv) {
  return vx::run_main([&] {
    const std::int64_t candidates = argc > 1 ? std::max(16L, std::atol(argv[1])) : 400;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path root = base / ("vx_bench_scaledtest_" + std::to_string(::getpid()));
    double load[3] = {};
    std::printf("scaled test genotypes of a reuse cycle: %lld candidates x %lld loci; load average %s\n",
                static_cast<long long>(candidates), static_cast<long long>(kLoci),
                ::getloadavg(load, 3) == 3 ? (std::to_string(load[0]) + " " + std::to_string(load[1])).c_str() : "?");
    vx::core::Global g;
    g.tmpchip = 1;
    g.nsnpforsel = kLoci;
    g.ntraits = 1;
    vx::core::GlobalSelection sel;
    sel.ntestindiv = candidates;
    sel.starttestindiv = 100001;
    const fs::path folder = vx::core::files::selection_folder(2, root);
    try {
      write_inputs(folder, candidates, sel.starttestindiv, argc > 3 && std::string(argv[3]) == "distinct");
      const fs::path scaled = folder / "TmpChip1GenotypeTestScaled.txt";
      const std::uintmax_t bytes = static_cast<std::uintmax_t>(candidates) * static_cast<std::uintmax_t>(21 + 40 * kLoci);
      const fs::path raw = folder / "raw.txt";
      vxbench::Comparison c;
      c.title = "scaled test genotypes (" + std::to_string(bytes / 1000000) +
                " MB) against a read of the inputs and a raw write of as many bytes";
      c.floor_name = "read of the inputs, raw write";
      c.job_name = "scaledtestebv";
      const std::uintmax_t ebvbytes = static_cast<std::uintmax_t>(candidates) * 41;
      c.floor = [&] {
        for (const char* input : {"SelectionPhenTrain.txt", "FixedSnp.txt", "AlleleFreqTrain.txt", "SnpSolutions.txt",
                                  "TmpChip1GenotypeTest.txt"})
          vxbench::plain_read(folder / input);
        vxbench::raw_write(raw, bytes + ebvbytes);
      };
      c.job = [&] { vxbench::keep(vx::evaluation::scaled_test_ebv(g, g, sel, 2, 1, 1, root)); };
      c.before_each = [&] {
        fs::remove(raw);
        fs::remove(scaled);
      };
      c.goal = 1.5;
      c.rounds = vxbench::rounds(5);
      const vxbench::Result r = vxbench::compare(c);
      if (!vxbench::only("floor") && fs::file_size(scaled) != bytes) vx::fail("the scaled file holds " + std::to_string(fs::file_size(scaled)) + " bytes");
      std::printf("\n%-40s %10s %10s %6s  %s\n", "job / floor", "ratio cpu", "ratio wall", "goal", "met?");
      std::printf("%-40s %10.2f %10.2f %6s  %s\n", "scaled test file / read + raw write", r.cpu_ratio, r.wall_ratio, "1.50x",
                  r.met ? "yes" : "no");
      if (::getloadavg(load, 3) == 3) std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    } catch (...) {
      fs::remove_all(root);
      throw;
    }
    fs::remove_all(root);
  });
}
