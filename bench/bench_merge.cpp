// The replicate merge of N = 500 and N = 2,000 individuals chosen across 3 runs of 5 generations x
// 2,000 animals, 10 chromosomes and a 10k chip (1,000 SNP per chromosome), against its floor,
// measured in the same process: a plain copy of the base's files that the merge copies, one
// read of every file of every run the merge takes (its check of each run against the run's list),
// one more sequential read of each source file the merge needs, and a raw write of the bytes the
// merge writes. The merge should stay within twice the floor at both sizes, its cost growing with the
// bytes rather than with N times the size of a run.
//
// The runs are written here, with the layouts of the simulator's files (some 4 GB; 5,000 SNP per
// chromosome through VX_BENCH_MERGE_SNP would make them 20 GB, more than a shared disk should take),
// and removed at the end. VX_BENCH_MERGE_ANIMALS sets the animals per generation.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/abbench.hpp"
#include "tests/support/relist.hpp"
#include "common/binrec.hpp"
#include "common/filehash.hpp"
#include "vexmoor/core/files.hpp"
#include "common/fsutil.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/merge/copied.hpp"
#include "vexmoor/merge/merge.hpp"

namespace {

namespace fs = std::filesystem;
using vx::TextOut;

std::int64_t setting(const char* name, std::int64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::atoll(v) : fallback;
}

const std::int64_t kRuns = 3, kGens = 5, kChrom = 10, kQtn = 50;
const std::int64_t kAnimals = setting("VX_BENCH_MERGE_ANIMALS", 2000);
const std::int64_t kSnp = setting("VX_BENCH_MERGE_SNP", 1000);  // per chromosome
const std::int64_t kSites = kSnp + 2 * kQtn + 60;               // included sites per chromosome
const std::int64_t kBlocks = kSites / 60;

const fs::path root = fs::absolute("bench_merge_work");

fs::path rundir(std::int64_t r) { return root / ("run" + std::to_string(r)); }
fs::path chromdir(std::int64_t r, std::int64_t c) {
  return rundir(r) / "Chromosomes" / ("Chromosome" + std::to_string(c));
}

// A code line: the id in 20 columns, then a blank and a digit per locus.
void codes(TextOut& out, std::int64_t id, std::int64_t n, std::mt19937_64& rng, int top) {
  std::string line(static_cast<std::size_t>(2 * n), ' ');
  for (std::int64_t k = 0; k < n; ++k) line[static_cast<std::size_t>(2 * k + 1)] = static_cast<char>('0' + rng() % static_cast<unsigned>(top + 1));
  out.i(id, 20).a(line).nl();
}

// The site sets of a chromosome: chip SNP at sites 1..kSnp, then the two QTN sets.
void infofiles(const fs::path& dir) {
  TextOut chip(dir / "Chip1SnpInformation.txt");
  for (std::int64_t k = 1; k <= kSnp; ++k) chip.i(k, 20).i(k, 20).f(0.25, 20, 10).f(0.001 * static_cast<double>(k), 20, 10).nl();
  chip.close();
  for (const auto& [name, first] : {std::pair{"UnRestrictedQtnInformation.txt", kSnp}, std::pair{"RestrictedQtnInformation.txt", kSnp + kQtn}}) {
    TextOut q(dir / name);
    for (std::int64_t k = 1; k <= kQtn; ++k)
      q.i(k, 20).i(first + k, 20).f(0.25, 20, 10).f(0.5, 20, 10).i(0, 20).i(0, 20).nl();
    q.close();
  }
}

void writerun(std::int64_t r) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(r));
  const fs::path data = rundir(r) / "SimulatedData";
  fs::create_directories(data / "AllIndividualsSnpChips");
  const std::int64_t total = kGens * kAnimals;
  {
    TextOut sizes(data / "NbOfIndivInEachGen.txt");
    sizes.a(" Gen     nIndivInThisGen       nMalInThisGen       nFemInThisGen").nl();
    for (std::int64_t g = 1; g <= kGens; ++g) sizes.i(g, 4).i(kAnimals, 20).i(kAnimals / 2, 20).i(kAnimals - kAnimals / 2, 20).nl();
    sizes.close();
    TextOut gender(data / "Gender.txt"), counts(data / "RecombinationCount.txt"), tv(data / "PedigreeTbvTdvTpv.txt");
    // The pedigree, which the merge counts against the generation sizes: founders in every
    // generation, the path padded to its 512 columns as the simulator writes it.
    TextOut ped(data / "Pedigree.txt");
    for (const char* w : {"Generation", "OldGlobalID", "NewId", "NewSire", "NewDam", "Path"}) ped.a(w, 20);
    ped.nl();
    for (std::int64_t i = 1; i <= total; ++i)
      ped.i((i - 1) / kAnimals + 1, 20).i(i, 20).i(i, 20).i(0, 20).i(0, 20).x(1).a("bench").x(507).nl();
    ped.close();
    gender.a("          Generation               Indiv               Gender").nl();
    std::string header = "  Generation     Indiv    Father    Mother       ";
    header.resize(1000, ' ');
    tv.a(header).nl();
    for (std::int64_t i = 1; i <= total; ++i) {
      const std::int64_t g = (i - 1) / kAnimals + 1;
      gender.i(g, 20).i(i, 20).i(1 + i % 2, 20).nl();
      counts.ldi(i).ldi(i % 7).ldi(i % 5).nl();
      tv.i(g, 10).i(i, 10).i(0, 10).i(0, 10);
      for (int k = 0; k < 6; ++k) tv.f(0.001 * static_cast<double>(i % 1000) - 0.5, 20, 10);
      tv.nl();
    }
    gender.close();
    counts.close();
    tv.close();
  }
  for (const char* name : {"UnrestrictedQtnIndivGenotypes.txt", "RestrictedQtnIndivGenotypes.txt"}) {
    TextOut out(data / name);
    for (std::int64_t i = 1; i <= total; ++i) codes(out, i, kQtn * kChrom, rng, 2);
    out.close();
  }
  {
    TextOut geno(data / "AllIndividualsSnpChips/Chip1Genotype.txt"), phase(data / "AllIndividualsSnpChips/Chip1Phase.txt");
    for (std::int64_t i = 1; i <= total; ++i) {
      codes(geno, i, kSnp * kChrom, rng, 2);
      codes(phase, i, kSnp * kChrom, rng, 1);
      codes(phase, i, kSnp * kChrom, rng, 1);
    }
    geno.close();
    phase.close();
  }
  {
    TextOut chip(data / "Chip1SnpInformation.txt");
    chip.a("               SnpId             ChromId     SnpSeqIdOnChrom             SnpFreq   SnpPhysicalPosOnChrom").nl();
    for (std::int64_t c = 1; c <= kChrom; ++c)
      for (std::int64_t k = 1; k <= kSnp; ++k) chip.i((c - 1) * kSnp + k, 20).i(c, 20).i(k, 20).f(0.25, 20, 10).f(0.5, 20, 10).nl();
    chip.close();
    for (const auto& [info, effects, first] :
         {std::tuple{"UnrestrictedQtnInformation.txt", "UnrestrictedQtnAdditEffects.txt", kSnp},
          std::tuple{"RestrictedQtnInformation.txt", "RestrictedQtnAdditEffects.txt", kSnp + kQtn}}) {
      TextOut q(data / info), e(data / effects);
      q.a("GlobalQtnId  ChromId QtnSeqIdOnChrom  MinorAlelleFreq  NonZeroAlleleFreq   QtnPhysicalPosOnChrom  MutIndicator   IndivMutIndicator").nl();
      e.a("GlobalQtnId  ChromId  QtnSeqIdOnChrom AddEffNormUnres1").nl();
      for (std::int64_t c = 1; c <= kChrom; ++c)
        for (std::int64_t k = 1; k <= kQtn; ++k) {
          q.i((c - 1) * kQtn + k, 10).i(c, 10).i(first + k, 10).f(0.25, 20, 10).f(0.5, 20, 10).f(0.5, 20, 10).i(0, 20).i(0, 20).nl();
          e.i((c - 1) * kQtn + k, 10).i(c, 10).i(first + k, 10).f(0.1, 20, 10).nl();
        }
      q.close();
      e.close();
    }
    TextOut var(data / "TotalGenicAndGeneticVariancesPerGeneration.txt"), means(data / "GeneticMeansPerGeneration.txt");
    var.a("Generation  QtnModel     TotalAdditGenicVar1").nl();
    means.a("          Generation            QTNmodel              Trait              meanTBV").nl();
    var.close();
    means.close();
  }
  for (std::int64_t c = 1; c <= kChrom; ++c) {
    const fs::path dir = chromdir(r, c);
    fs::create_directories(dir);
    TextOut incl(dir / "SegSitesIncluded.txt");
    incl.ld().ldi(kBlocks * 60).nl();
    incl.close();
    // The map of the included sites: number, slot, position, mutation flag and carrier.
    TextOut map(dir / "PhysicalMapIncluded.txt");
    for (std::int64_t k = 1; k <= kBlocks * 60; ++k) map.i(k, 10).i(k, 10).f(1e-4 * static_cast<double>(k), 20, 10).i(0, 10).i(0, 10).nl();
    map.close();
    infofiles(dir);
    TextOut tracking(dir / "RecombinationTracking.txt");
    for (std::int64_t i = 1; i <= total; ++i)
      for (int k = 0; k < 2; ++k) tracking.i(i, 20).i(1, 4).i(0, 10).nl();
    tracking.close();
    for (std::int64_t g = 1; g <= kGens; ++g) {
      const std::string gen = std::to_string(g);
      for (const auto& [set, n] : {std::pair{std::string("Chip1"), kSnp}, std::pair{std::string("UnrestrictedQtn"), kQtn},
                                   std::pair{std::string("RestrictedQtn"), kQtn}}) {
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

struct Runs {
  Runs() {
    fs::remove_all(root);
    // Each run with the list of its files, as a run that ended well leaves it: the merge checks them.
    for (std::int64_t r = 1; r <= kRuns; ++r) {
      writerun(r);
      vxtest::relist(rundir(r));
    }
    fs::create_directories(root / "merge");
  }
  ~Runs() {
    std::error_code ec;
    fs::current_path(root.parent_path(), ec);
    fs::remove_all(root, ec);
  }
};

const Runs& runs() {
  static const Runs made;
  return made;
}

// N ids chosen across the runs, grouped by run, in random order within a group.
std::vector<std::pair<std::int64_t, std::int64_t>> chosen(std::int64_t n) {
  std::mt19937_64 rng(42);
  std::vector<std::pair<std::int64_t, std::int64_t>> picks;
  for (std::int64_t r = 1; r <= kRuns; ++r) {
    const std::int64_t count = n / kRuns + (r <= n % kRuns ? 1 : 0);
    std::uniform_int_distribution<std::int64_t> id(1, kGens * kAnimals);
    for (std::int64_t k = 0; k < count; ++k) picks.emplace_back(r, id(rng));
  }
  return picks;
}

void writelist(std::int64_t n) {
  TextOut list(root / "merge/list.txt");
  list.a("../run1").nl();
  for (const auto& [r, id] : chosen(n)) list.i(id, 30).a("../run" + std::to_string(r)).nl();
  list.close();
}

// The floor of one merge of n: the copy of the base's files that the merge copies, one read of
// every file of the runs it takes, one more of each source file, a raw write of what the merge
// writes.
void floor_work(std::int64_t n, std::uintmax_t written) {
  const fs::path copy = root / "floorcopy";
  fs::remove_all(copy);
  // The copy's own folder first: the raw write goes into it too.
  fs::create_directories(copy);
  // The base's files the merge copies as they are; those it writes anew it does not copy.
  for (const char* folder : {"SimulatedData", "Chromosomes"})
    for (const auto& e : fs::recursive_directory_iterator(rundir(1) / folder)) {
      const fs::path rel = fs::relative(e.path(), rundir(1));
      if (e.is_directory()) {
        fs::create_directories(copy / rel);
        continue;
      }
      const vx::merge::CopiedFile* entry = vx::merge::copied_file(rel);
      if (entry != nullptr && entry->taken_by(vx::merge::Merge::Ids) == vx::merge::Taken::Copied)
        vx::fsx::copy_file_over(e.path(), copy / rel);
    }
  std::set<std::pair<std::int64_t, std::int64_t>> gens;
  std::set<std::int64_t> used;
  for (const auto& [r, id] : chosen(n)) {
    gens.emplace(r, (id - 1) / kAnimals + 1);
    used.insert(r);
  }
  // The base and every run an id is chosen from, checked against its list: every file read.
  std::set<std::int64_t> checked = used;
  checked.insert(1);
  for (const std::int64_t r : checked)
    for (const std::string_view folder : vx::core::files::run_folders) vxbench::plain_read_tree(rundir(r) / folder);
  for (const std::int64_t r : used)
    for (const auto& e : fs::directory_iterator(rundir(r) / "SimulatedData"))
      if (e.is_regular_file()) vxbench::plain_read(e.path());
  for (const std::int64_t r : used) {
    vxbench::plain_read(rundir(r) / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt");
    vxbench::plain_read(rundir(r) / "SimulatedData/AllIndividualsSnpChips/Chip1Phase.txt");
    for (std::int64_t c = 1; c <= kChrom; ++c) vxbench::plain_read(chromdir(r, c) / "RecombinationTracking.txt");
  }
  for (const auto& [r, g] : gens)
    for (std::int64_t c = 1; c <= kChrom; ++c)
      for (const auto& e : fs::directory_iterator(chromdir(r, c))) {
        const std::string name = e.path().filename().string();
        if (name.ends_with("Generation" + std::to_string(g) + ".txt")) vxbench::plain_read(e.path());
      }
  vxbench::raw_write(copy / "raw", written);
}

// What the merge writes anew: the merged whole-run tables and the generation-1 and tracking files.
std::uintmax_t writtenbytes() {
  std::uintmax_t sum = 0;
  for (const auto& e : fs::recursive_directory_iterator(root / "merge")) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    const bool chromosome = e.path().string().find("/Chromosomes/") != std::string::npos;
    if (!chromosome || name.find("Generation1.") != std::string::npos || name == "RecombinationTracking.txt")
      sum += e.file_size();
  }
  return sum;
}

// The floor and the merge in turns, for each N; the floor's copy is removed before every turn.
void compare_merge(std::int64_t n) {
  writelist(n);
  fs::current_path(root / "merge");
  vx::core::Run run;
  auto& g = run.global;
  g.mergefiles.set("list.txt");
  g.numberofmergeruns = kRuns;
  g.nchrom = kChrom;
  g.nchip = 1;
  g.nqtnmodels = 2;
  g.ntraits = 1;
  // A first merge, untimed, gives the bytes the floor writes.
  vxbench::keep(vx::merge::merge_runs(run.global));
  const std::uintmax_t written = writtenbytes();
  vxbench::Comparison c;
  c.title = "replicate merge of N = " + std::to_string(n) + " from " + std::to_string(kRuns) + " runs of " +
            std::to_string(kGens) + " x " + std::to_string(kAnimals) + " animals (" + std::to_string(written / 1000000) +
            " MB written)";
  c.floor_name =
      "copy of the base's files the merge copies, one read of every file of the runs, one more of each source file "
      "used, raw write of the merge's bytes";
  c.job_name = "mergeruns";
  c.before_each = [&] { fs::remove_all(root / "floorcopy"); };
  c.floor = [&] { floor_work(n, written); };
  // A merge is a process of its own, which knows nothing of the runs' files: it reads each to check
  // it against its run's list, as this process, which wrote them, would not.
  c.job = [&] {
    vx::known_files::forget_under(root);
    vxbench::keep(vx::merge::merge_runs(run.global));
  };
  c.quiet = true;  // the merge's progress lines stay off the table
  c.goal = 2.0;
  c.rounds = vxbench::rounds(static_cast<int>(std::max<std::int64_t>(1, setting("VX_BENCH_MERGE_REPEATS", 5))));
  vxbench::compare(c);
  fs::current_path(root);
}

}  // namespace

int main() {
  runs();
  for (const std::int64_t n : {500, 2000}) compare_merge(n);
  std::printf("\npeak memory: %.1f MB\n", vxbench::peak_mb_self());
  return 0;
}
