// The merge of run directories: a base of 2 generations x 2,000 animals and R runs that each
// continued it with G generations x 2,000 animals, on 10 chromosomes with 2 chips, against its
// floor measured in the same process: one sequential read of every source file the merge reads,
// and a raw write of as many bytes as the merged data set holds. Cases (R, G): (3, 5), then twice
// the runs and twice the generations, whose times should at most double. The peak number of open
// descriptors during the merge is sampled; it must not grow with G.
//
// The runs are written here with the layouts of the simulator's files (some 2 GB for (3, 5) with
// the default 100 SNP per chip and chromosome; VX_BENCH_DIRMERGE_ANIMALS and VX_BENCH_DIRMERGE_SNP
// change the sizes) and removed after each case.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/binrec.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/merge/merge.hpp"
#include "bench/benchtiming.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vxbench;
using vx::TextOut;

const std::int64_t kBaseGens = 2, kChrom = 10, kChips = 2, kQtn = 20;
const std::int64_t kAnimals = setting("VX_BENCH_DIRMERGE_ANIMALS", 2000);
const std::int64_t kSnp = setting("VX_BENCH_DIRMERGE_SNP", 100);  // per chip and chromosome
const std::int64_t kSites = kChips * kSnp + 2 * kQtn + 60;          // included sites per chromosome
const std::int64_t kBlocks = kSites / 60;

const fs::path root = fs::absolute("bench_dirmerge_work");

fs::path chromdir(const fs::path& run, std::int64_t c) { return run / "Chromosomes" / ("Chromosome" + std::to_string(c)); }

void codes(TextOut& out, std::int64_t id, std::int64_t n, std::mt19937_64& rng, int top) {
  std::string line(static_cast<std::size_t>(2 * n), ' ');
  for (std::int64_t k = 0; k < n; ++k) line[static_cast<std::size_t>(2 * k + 1)] = static_cast<char>('0' + rng() % static_cast<unsigned>(top + 1));
  out.i(id, 20).a(line).nl();
}

// The files that a run holds once, written for the base: site sets, effects, tables' headers.
void writebasefiles(const fs::path& run) {
  const fs::path data = run / "SimulatedData";
  fs::create_directories(data / "AllIndividualsSnpChips");
  for (std::int64_t c = 1; c <= kChrom; ++c) {
    const fs::path dir = chromdir(run, c);
    fs::create_directories(dir);
    TextOut incl(dir / "SegSitesIncluded.txt");
    incl.ld().ldi(kBlocks * 60).nl();
    incl.close();
    for (std::int64_t h = 1; h <= kChips; ++h) {
      TextOut chip(dir / ("Chip" + std::to_string(h) + "SnpInformation.txt"));
      for (std::int64_t k = 1; k <= kSnp; ++k) chip.i(k, 20).i((h - 1) * kSnp + k, 20).f(0.25, 20, 10).f(0.5, 20, 10).nl();
      chip.close();
    }
    for (const auto& [name, first] : {std::pair{"UnRestrictedQtnInformation.txt", kChips * kSnp},
                                      std::pair{"RestrictedQtnInformation.txt", kChips * kSnp + kQtn}}) {
      TextOut q(dir / name);
      for (std::int64_t k = 1; k <= kQtn; ++k) q.i(k, 20).i(first + k, 20).f(0.25, 20, 10).f(0.5, 20, 10).i(0, 20).i(0, 20).nl();
      q.close();
    }
  }
  for (const char* name : {"UnrestrictedQtnAdditEffects.txt", "RestrictedQtnAdditEffects.txt"}) {
    TextOut e(data / name);
    e.a("GlobalQtnId  ChromId  QtnSeqIdOnChrom AddEffNormUnres1").nl();
    for (std::int64_t k = 1; k <= kChrom * kQtn; ++k) e.i(k, 10).i((k - 1) / kQtn + 1, 10).i(k, 10).f(0.1, 20, 10).nl();
    e.close();
  }
  TextOut var(data / "TotalGenicAndGeneticVariancesPerGeneration.txt"), means(data / "GeneticMeansPerGeneration.txt");
  var.a("Generation  QtnModel     TotalAdditGenicVar1").nl();
  means.a("          Generation            QTNmodel              Trait              meanTBV").nl();
  for (std::int64_t g = 1; g <= kBaseGens; ++g)
    for (std::int64_t m = 1; m <= 2; ++m) {
      var.i(g, 10).i(m, 10);
      for (int k = 0; k < 4; ++k) var.f(0.5, 20, 10);
      var.nl();
      means.i(g, 20).i(m, 20).i(1, 20).f(0.0, 20, 10).nl();
    }
  var.close();
  means.close();
}

// Generations first..last of a run, appended to its whole-run files (created for the base).
void writegenerations(const fs::path& run, std::int64_t first, std::int64_t last, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const fs::path data = run / "SimulatedData";
  const auto mode = first == 1 ? TextOut::Mode::Replace : TextOut::Mode::Append;
  const std::int64_t id0 = (first - 1) * kAnimals + 1, id1 = last * kAnimals;
  {
    TextOut sizes(data / "NbOfIndivInEachGen.txt");
    sizes.a(" Gen     nIndivInThisGen       nMalInThisGen       nFemInThisGen").nl();
    for (std::int64_t g = 1; g <= last; ++g) sizes.i(g, 4).i(kAnimals, 20).i(kAnimals / 2, 20).i(kAnimals - kAnimals / 2, 20).nl();
    sizes.close();
    TextOut ped(data / "Pedigree.txt", mode), gender(data / "Gender.txt", mode), counts(data / "RecombinationCount.txt", mode),
        tv(data / "PedigreeTbvTdvTpv.txt", mode);
    if (first == 1) {
      for (const char* w : {"Generation", "OldGlobalID", "NewId", "NewSire", "NewDam", "Path"}) ped.a(w, 20);
      ped.nl();
      gender.a("          Generation               Indiv               Gender").nl();
      std::string header = "  Generation     Indiv    Father    Mother       ";
      header.resize(1000, ' ');
      tv.a(header).nl();
    }
    for (std::int64_t i = id0; i <= id1; ++i) {
      const std::int64_t g = (i - 1) / kAnimals + 1;
      const std::int64_t sire = g == 1 ? 0 : (g - 2) * kAnimals + 1 + static_cast<std::int64_t>(rng() % 10) * 2;
      const std::int64_t dam = g == 1 ? 0 : (g - 2) * kAnimals + 2 + static_cast<std::int64_t>(rng() % 100) * 2;
      ped.i(g, 20).i(i, 20).i(i, 20).i(sire, 20).i(dam, 20).x(1).a(run.string()).nl();
      gender.i(g, 20).i(i, 20).i(2 - i % 2, 20).nl();
      counts.ldi(i).ldi(i % 7).ldi(i % 5).nl();
      tv.i(g, 10).i(i, 10).i(sire, 10).i(dam, 10);
      for (int k = 0; k < 6; ++k) tv.f(0.001 * static_cast<double>(i % 1000) - 0.5, 20, 10);
      tv.nl();
    }
    for (TextOut* t : {&ped, &gender, &counts, &tv}) t->close();
  }
  for (const char* name : {"UnrestrictedQtnIndivGenotypes.txt", "RestrictedQtnIndivGenotypes.txt"}) {
    TextOut out(data / name, mode);
    for (std::int64_t i = id0; i <= id1; ++i) codes(out, i, kQtn * kChrom, rng, 2);
    out.close();
  }
  for (std::int64_t h = 1; h <= kChips; ++h) {
    const std::string chip = "AllIndividualsSnpChips/Chip" + std::to_string(h);
    TextOut geno(data / (chip + "Genotype.txt"), mode), phase(data / (chip + "Phase.txt"), mode);
    for (std::int64_t i = id0; i <= id1; ++i) {
      codes(geno, i, kSnp * kChrom, rng, 2);
      codes(phase, i, kSnp * kChrom, rng, 1);
      codes(phase, i, kSnp * kChrom, rng, 1);
    }
    geno.close();
    phase.close();
  }
  for (std::int64_t c = 1; c <= kChrom; ++c) {
    const fs::path dir = chromdir(run, c);
    TextOut tracking(dir / "RecombinationTracking.txt", mode);
    for (std::int64_t i = id0; i <= id1; ++i)
      for (int k = 0; k < 2; ++k) tracking.i(i, 20).i(1, 4).i(static_cast<std::int64_t>(rng() % 3), 10).nl();
    tracking.close();
    for (std::int64_t g = first; g <= last; ++g) {
      const std::string gen = std::to_string(g);
      std::vector<std::pair<std::string, std::int64_t>> sets = {{"UnrestrictedQtn", kQtn}, {"RestrictedQtn", kQtn}};
      for (std::int64_t h = 1; h <= kChips; ++h) sets.emplace_back("Chip" + std::to_string(h), kSnp);
      for (const auto& [set, n] : sets) {
        TextOut geno(dir / (set + "GenotypeGeneration" + gen + ".txt")), phase(dir / (set + "PhaseGeneration" + gen + ".txt"));
        for (std::int64_t i = (g - 1) * kAnimals + 1; i <= g * kAnimals; ++i) {
          codes(geno, i, n, rng, 2);
          codes(phase, i, n, rng, 1);
          codes(phase, i, n, rng, 1);
        }
        geno.close();
        phase.close();
      }
      std::vector<std::int64_t> words(static_cast<std::size_t>(kAnimals * kBlocks * 2));
      for (auto& w : words) w = static_cast<std::int64_t>(rng() >> 4);
      vx::BinOut genome(dir / ("GenomeGeneration" + gen + ".txt"));
      genome.record(std::span<const std::int64_t>(words));
      genome.close();
    }
  }
}

fs::path rundir(std::int64_t r) { return root / (r == 0 ? std::string("base") : "run" + std::to_string(r)); }

void makeruns(std::int64_t nruns, std::int64_t gens) {
  fs::remove_all(root);
  writebasefiles(rundir(0));
  writegenerations(rundir(0), 1, kBaseGens, 1);
  for (std::int64_t r = 1; r <= nruns; ++r) {
    fs::copy(rundir(0), rundir(r), fs::copy_options::recursive);
    writegenerations(rundir(r), kBaseGens + 1, kBaseGens + gens, static_cast<std::uint64_t>(100 + r));
  }
  fs::create_directories(root / "merge");
  TextOut list(root / "merge/list.txt");
  for (std::int64_t r = 0; r <= nruns; ++r) list.a("../" + rundir(r).filename().string()).nl();
  list.close();
}

// The floor: every source file the merge reads, read once (the base's whole-run files and its
// generations; each run's whole-run files, tracking, and its own generations' files), and the
// merged data set's bytes written once.
Cost floor_cost(std::int64_t nruns, std::int64_t gens, std::uintmax_t written) {
  return timed([&] {
    for (std::int64_t r = 0; r <= nruns; ++r) {
      for (const auto& e : fs::recursive_directory_iterator(rundir(r) / "SimulatedData"))
        if (e.is_regular_file()) readall(e.path());
      for (std::int64_t c = 1; c <= kChrom; ++c) {
        readall(chromdir(rundir(r), c) / "RecombinationTracking.txt");
        const std::int64_t g0 = r == 0 ? 1 : kBaseGens + 1, g1 = r == 0 ? kBaseGens : kBaseGens + gens;
        for (const auto& e : fs::directory_iterator(chromdir(rundir(r), c))) {
          const std::string name = e.path().filename().string();
          for (std::int64_t g = g0; g <= g1; ++g)
            if (name.ends_with("Generation" + std::to_string(g) + ".txt")) readall(e.path());
        }
      }
    }
    const fs::path raw = root / "floor.raw";
    const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(1 << 20, 'x');
    for (std::uintmax_t left = written; left > 0;) {
      const auto k = static_cast<std::size_t>(std::min<std::uintmax_t>(left, buf.size()));
      if (::write(fd, buf.data(), k) < 0) break;
      left -= k;
    }
    ::fsync(fd);
    ::close(fd);
    fs::remove(raw);
  });
}

std::uintmax_t mergedbytes() {
  std::uintmax_t sum = 0;
  for (const char* sub : {"SimulatedData", "Chromosomes"})
    for (const auto& e : fs::recursive_directory_iterator(root / "merge" / sub))
      if (e.is_regular_file()) sum += e.file_size();
  return sum;
}

// The open descriptors of the process, sampled every millisecond while `f` runs.
template <class F>
std::int64_t peakdescriptors(F&& f) {
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> peak{0};
  std::thread sampler([&] {
    while (!done) {
      std::int64_t n = 0;
      std::error_code ec;
      for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
      peak = std::max(peak.load(), n);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  f();
  done = true;
  sampler.join();
  return peak;
}

void BM_DirectoryMerge(benchmark::State& state) {
  const std::int64_t nruns = state.range(0), gens = state.range(1);
  const std::int64_t repeats = std::max<std::int64_t>(1, setting("VX_BENCH_DIRMERGE_REPEATS", 3));
  makeruns(nruns, gens);
  const fs::path here = fs::current_path();
  fs::current_path(root / "merge");
  vx::core::Run run;
  auto& g = run.global;
  g.mergefiles.set("list.txt");
  g.numberofmergeruns = nruns;
  g.nchrom = kChrom;
  g.nchip = kChips;
  g.ngen = kBaseGens;
  g.ngensel = gens;
  g.nqtnmodels = 2;
  g.ntraits = 1;
  std::vector<double> mwall, mcpu, fwall, fcpu, ratio, cratio;
  std::int64_t fds = 0;
  for (auto _ : state) {
    // A first merge, untimed, gives the bytes the floor writes, the peak of open descriptors, and
    // warms the page cache for both.
    fds = peakdescriptors([&] { benchmark::DoNotOptimize(vx::merge::mergedirectories(run)); });
    const std::uintmax_t written = mergedbytes();
    for (std::int64_t k = 0; k < repeats; ++k) {
      const Cost f = floor_cost(nruns, gens, written);
      const Cost m = timed([&] { benchmark::DoNotOptimize(vx::merge::mergedirectories(run)); });
      fwall.push_back(f.wall);
      fcpu.push_back(f.cpu);
      mwall.push_back(m.wall);
      mcpu.push_back(m.cpu);
      ratio.push_back(m.wall / f.wall);
      cratio.push_back(m.cpu / f.cpu);
    }
  }
  fs::current_path(here);
  fs::remove_all(root);
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  state.counters["merge_s"] = median(mwall);
  state.counters["floor_s"] = median(fwall);
  state.counters["merge_cpu_s"] = median(mcpu);
  state.counters["floor_cpu_s"] = median(fcpu);
  state.counters["merge_over_floor"] = median(ratio);
  state.counters["cpu_over_floor"] = median(cratio);
  state.counters["peak_fds"] = static_cast<double>(fds);
  state.counters["peak_rss_MB"] = static_cast<double>(use.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_DirectoryMerge)->Args({3, 5})->Args({6, 5})->Args({3, 10})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
