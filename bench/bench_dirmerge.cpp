// The merge of run directories: a base of 2 generations x 2,000 animals and R runs that each
// continued it with G generations x 2,000 animals, on 10 chromosomes with 2 chips, against its
// floor measured in the same process: one read of every file of every run (the merge's check of
// each run against the run's list), one more sequential read of every source file the merge reads,
// and a raw write of as many bytes as the merged data set holds. Cases (R, G): (3, 5), then twice
// the runs and twice the generations, whose times should at most double. The peak number of open
// descriptors during the merge is sampled; it must not grow with G.
//
// One case a run, chosen by VX_BENCH_DIRMERGE_CASE (1, 2 or 3; default 1), so that no run writes
// more than a few GB: the runs are written here with the layouts of the simulator's files (some
// 0.6 GB of sources and 0.4 GB of merged data set for (3, 5) with the default 50 SNP per chip and
// chromosome, twice that for the others; VX_BENCH_DIRMERGE_ANIMALS and VX_BENCH_DIRMERGE_SNP
// change the sizes) and removed at the end. The merge's bytes per second are printed with
// its medians: compare the medians of separate runs for the scaling. VX_BENCH_DIRMERGE_KEEP, a
// folder, keeps a copy of the merged data set.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/binrec.hpp"
#include "common/filehash.hpp"
#include "vexmoor/core/files.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/merge/merge.hpp"
#include "bench/abbench.hpp"
#include "tests/support/relist.hpp"

namespace {

namespace fs = std::filesystem;
using vx::TextOut;

std::int64_t setting(const char* name, std::int64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::atoll(v) : fallback;
}

const std::int64_t kBaseGens = 2, kChrom = 10, kChips = 2, kQtn = 20;
const std::int64_t kAnimals = setting("VX_BENCH_DIRMERGE_ANIMALS", 2000);
const std::int64_t kSnp = setting("VX_BENCH_DIRMERGE_SNP", 50);  // per chip and chromosome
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
    // The map of the included sites: number, slot, position, mutation flag and carrier.
    TextOut map(dir / "PhysicalMapIncluded.txt");
    for (std::int64_t k = 1; k <= kBlocks * 60; ++k) map.i(k, 10).i(k, 10).f(1e-4 * static_cast<double>(k), 20, 10).i(0, 10).i(0, 10).nl();
    map.close();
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
  // The whole-genome information files of the sets, in the simulator's layouts: a header line, then
  // a row per site (a SNP's id, chromosome, site, frequency and position; a QTN's id, chromosome,
  // site, two frequencies, position and two mutation indicators).
  const auto wholegenome = [&](const std::string& name, std::int64_t perchrom, bool qtn) {
    TextOut w(data / name);
    w.a(qtn ? "GlobalQtnId  ChromId QtnSeqIdOnChrom" : "               SnpId             ChromId     SnpSeqIdOnChrom").nl();
    for (std::int64_t k = 1; k <= kChrom * perchrom; ++k) {
      const std::int64_t c = (k - 1) / perchrom + 1, site = (k - 1) % perchrom + 1;
      if (qtn) {
        w.i(k, 10).i(c, 10).i(site, 10).f(0.25, 20, 10).f(0.25, 20, 10).f(0.5, 20, 10).i(0, 20).i(0, 20).nl();
      } else {
        w.i(k, 20).i(c, 20).i(site, 20).f(0.25, 20, 10).f(0.5, 20, 10).nl();
      }
    }
    w.close();
  };
  for (std::int64_t h = 1; h <= kChips; ++h) wholegenome("Chip" + std::to_string(h) + "SnpInformation.txt", kSnp, false);
  wholegenome("UnrestrictedQtnInformation.txt", kQtn, true);
  wholegenome("RestrictedQtnInformation.txt", kQtn, true);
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
      // The path padded to its 512 columns, as the simulator writes it.
      ped.i(g, 20).i(i, 20).i(i, 20).i(sire, 20).i(dam, 20).x(1).a(run.string());
      ped.x(static_cast<int>(512 - std::min<std::size_t>(512, run.string().size()))).nl();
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
      for (int k = 0; k < 2; ++k) {
        // The id, the first position, the number of crossovers and the site of each.
        const auto n = static_cast<std::int64_t>(rng() % 3);
        tracking.i(i, 20).i(1, 4).i(n, 10);
        for (std::int64_t x = 1; x <= n; ++x) tracking.i(x * 17, 20);
        tracking.nl();
      }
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
  // Each run with the list of its files, as a run that ended well leaves it: the merge checks them.
  for (std::int64_t r = 0; r <= nruns; ++r) vxtest::relist(rundir(r));
  fs::create_directories(root / "merge");
  TextOut list(root / "merge/list.txt");
  for (std::int64_t r = 0; r <= nruns; ++r) list.a("../" + rundir(r).filename().string()).nl();
  list.close();
}

// The files of the merged data set, relative to the merge folder, with their sizes.
using Sizes = std::vector<std::pair<fs::path, std::uintmax_t>>;
Sizes mergedfiles() {
  Sizes out;
  for (const char* sub : {"SimulatedData", "Chromosomes"})
    for (const auto& e : fs::recursive_directory_iterator(root / "merge" / sub))
      if (e.is_regular_file()) out.emplace_back(fs::relative(e.path(), root / "merge"), e.file_size());
  return out;
}

const fs::path kFloorCopy = root / "floorcopy";

// The floor: every file of every run read once, as the check of the run against its list reads
// it; every source file the merge reads, read once more (the base's whole-run files and its
// generations; each run's whole-run files, tracking, and its own generations' files); and the
// merged data set's files written once, as many bytes each, into a folder of their own.
void floorwork(std::int64_t nruns, std::int64_t gens, const Sizes& files) {
  for (std::int64_t r = 0; r <= nruns; ++r)
    for (const std::string_view folder : vx::core::files::run_folders) vxbench::plain_read_tree(rundir(r) / folder);
  for (std::int64_t r = 0; r <= nruns; ++r) {
    vxbench::plain_read_tree(rundir(r) / "SimulatedData");
    for (std::int64_t c = 1; c <= kChrom; ++c) {
      vxbench::plain_read(chromdir(rundir(r), c) / "RecombinationTracking.txt");
      const std::int64_t g0 = r == 0 ? 1 : kBaseGens + 1, g1 = r == 0 ? kBaseGens : kBaseGens + gens;
      for (const auto& e : fs::directory_iterator(chromdir(rundir(r), c))) {
        const std::string name = e.path().filename().string();
        for (std::int64_t g = g0; g <= g1; ++g)
          if (name.ends_with("Generation" + std::to_string(g) + ".txt")) vxbench::plain_read(e.path());
      }
    }
  }
  std::vector<char> buf(1 << 20, 'x');
  for (const auto& [rel, size] : files) {
    const fs::path to = kFloorCopy / rel;
    fs::create_directories(to.parent_path());
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::uintmax_t left = size; left > 0;) {
      const auto k = static_cast<std::size_t>(std::min<std::uintmax_t>(left, buf.size()));
      if (::write(fd, buf.data(), k) < 0) break;
      left -= k;
    }
    ::close(fd);
  }
}

// A line of /proc/self/status in kB ("VmRSS:" now, "VmHWM:" the high-water mark).
long resident_kb(const std::string& key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::string(line).rfind(key, 0) == 0) kb = std::atol(line + key.size());
  std::fclose(f);
  return kb;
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

}  // namespace

int main() {
  struct Case {
    std::int64_t runs, gens;
  };
  const Case cases[] = {{3, 5}, {6, 5}, {3, 10}};
  bool met = true;
  const std::int64_t which = std::clamp<std::int64_t>(setting("VX_BENCH_DIRMERGE_CASE", 1), 1, 3);
  for (const Case& c : std::span(cases + which - 1, 1)) {
    makeruns(c.runs, c.gens);
    const fs::path here = fs::current_path();
    fs::current_path(root / "merge");
    vx::core::Run run;
    auto& g = run.global;
    g.mergefiles.set("list.txt");
    g.numberofmergeruns = c.runs;
    g.nchrom = kChrom;
    g.nchip = kChips;
    g.ngen = kBaseGens;
    g.ngensel = c.gens;
    g.nqtnmodels = 2;
    g.ntraits = 1;
    // A first merge, untimed, gives the bytes the floor writes, the peak of open descriptors and
    // the merge's own peak memory: the process's high-water mark is reset to what it holds before.
    const long before_kb = resident_kb("VmRSS:");
    {
      std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
      if (f != nullptr) {
        std::fputs("5", f);
        std::fclose(f);
      }
    }
    const std::int64_t fds = peakdescriptors([&] { vxbench::keep(vx::merge::merge_directories(run.global)); });
    const long peak_kb = resident_kb("VmHWM:");
    // VX_BENCH_DIRMERGE_KEEP names a folder that receives a copy of the first merge's data set, to
    // compare the bytes of two builds.
    if (const char* keep = std::getenv("VX_BENCH_DIRMERGE_KEEP"); keep != nullptr && *keep != '\0') {
      fs::create_directories(keep);
      for (const char* sub : {"SimulatedData", "Chromosomes"})
        fs::copy(root / "merge" / sub, fs::path(keep) / sub, fs::copy_options::recursive);
    }
    const Sizes files = mergedfiles();
    std::uintmax_t written = 0;
    for (const auto& f : files) written += f.second;
    vxbench::Comparison cmp;
    cmp.title = "directory merge: base of " + std::to_string(kBaseGens) + " generations + " + std::to_string(c.runs) +
                " runs x " + std::to_string(c.gens) + " generations x " + std::to_string(kAnimals) + " animals";
    cmp.floor_name = "read every run's files + read sources + write bytes";
    cmp.job_name = "merge";
    cmp.floor = [&] { floorwork(c.runs, c.gens, files); };
    // Both start from a folder without a data set: the merge's removal of an earlier one, and the
    // floor's of its copy, are not timed.
    cmp.before_each = [&] {
      fs::remove_all(kFloorCopy);
      for (const char* sub : {"SimulatedData", "Chromosomes", "Selection"}) fs::remove_all(root / "merge" / sub);
    };
    // A merge is a process of its own, which knows nothing of the runs' files: it reads each to
    // check it against its run's list, as this process, which wrote them, would not.
    cmp.job = [&] {
      vx::known_files::forget_under(root);
      vxbench::keep(vx::merge::merge_directories(run.global));
    };
    cmp.goal = 2.0;
    cmp.rounds = vxbench::rounds(3);
    cmp.warm_up = false;
    const vxbench::Result r = vxbench::compare(cmp);
    met = met && r.met;
    std::vector<double> job;
    for (const auto& k : r.job) job.push_back(k.wall);
    const double wall = vxbench::median(job);
    std::printf("merged bytes %.1f MB, merge %.1f MB/s, peak open descriptors %lld, peak memory of the merge %.1f MB "
                "(%.1f MB resident before it), of the whole benchmark %.1f MB\n\n",
                static_cast<double>(written) / 1e6, static_cast<double>(written) / 1e6 / wall, static_cast<long long>(fds),
                static_cast<double>(peak_kb) / 1024.0, static_cast<double>(before_kb) / 1024.0, vxbench::peak_mb_self());
    fs::current_path(here);
    fs::remove_all(root);
  }
  return met ? 0 : 1;
}
