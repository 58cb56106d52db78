// The planning of gene edits in one selection generation (the gain prediction with its two tables,
// then the choice of edits with its report) for 10,000 QTN on 10 chromosomes and 5,000 candidates,
// 20 of them edited with 5 edits each, against its floor in the same run: a plain read, line by
// line, of the candidates' QTN genotype and frequency files and the effect table that the planning
// reads. Timed in turns by the shared floor-and-job timer; goal at most 2 times the floor. A second
// comparison sets the job against that read plus a raw write of the bytes the job writes. The
// files (about 100 MB) are written into a temporary folder, removed at the end.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/abbench.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/editing/editing.hpp"

namespace {

namespace fs = std::filesystem;
using vx::LineReader;
using vx::TextOut;

constexpr std::int64_t kChrom = 10, kQtnPerChrom = 1000, kCandidates = 5000, kEdited = 20, kEdits = 5;
constexpr std::int64_t kGen = 3, kCycle = 1;

}  // namespace

int main() {
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("vx_bench_editplanning_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / vx::core::files::simulateddata);
  fs::create_directories(vx::core::files::selection_folder(kCycle, dir));
  fs::current_path(dir);

  vx::core::Run run;
  vx::core::Global& g = run.global;
  vx::core::GlobalSelection sel;
  vx::editing::EditState edits;
  g.nchrom = kChrom;
  g.ngen = kGen - kCycle;
  g.ntotqtn = g.nqtn = kChrom * kQtnPerChrom;
  g.nqtngamma = 0;
  g.ntraits = 1;
  g.qtnmodel = 1;
  g.geneditonoff = true;
  g.nindedited = kEdited;
  g.ngeneditsperind = kEdits;
  g.performgeonuserqtnselection = vx::core::Text("no");
  g.nqtnonthischrom.assign(1, kChrom, kQtnPerChrom);
  for (auto* a : {&g.nsireinthisgen, &g.nrandparinthisgen, &g.nselfedparinthisgen}) a->assign(0, kGen, 0);
  g.nsireinthisgen(kGen - 1) = 50;
  sel.ntestindiv = kCandidates;
  sel.endtestindiv = 2 * kCandidates;
  sel.indivtobeedited.assign(1, 50, 0);
  for (std::int64_t k = 1; k <= 50; ++k) sel.indivtobeedited(k) = 97 * k % kCandidates + 1;
  edits.idofgenomeeditinds.assign(1, kEdited, 0);
  for (auto* a : {&edits.genomeeditqtnpos, &edits.genomeeditqtnchrom, &edits.genomeeditqtnposneg}) a->assign(1, kEdited, 1, kEdits, 0);

  // The inputs: effects, the candidates' frequencies and genotypes.
  std::mt19937_64 rng(5);
  std::normal_distribution<double> effect(0.0, 0.1);
  {
    TextOut e(vx::core::files::datafile("UnrestrictedQtnAdditEffects.txt"));
    e.a("GlobalQtnId  ChromId  QtnSeqIdOnChrom AddEffNormUnres1").nl();
    for (std::int64_t c = 1, q = 1; c <= kChrom; ++c)
      for (std::int64_t l = 1; l <= kQtnPerChrom; ++l, ++q) e.i(q, 10).i(c, 10).i(30 * l, 10).f(effect(rng), 20, 10).nl();
    e.close();
  }
  for (std::int64_t c = 1; c <= kChrom; ++c) {
    fs::create_directories(vx::core::files::chromosome_folder(c));
    TextOut gt(vx::core::files::chromosome_file(c, "UnrestrictedQtnGenotypeGeneration" + std::to_string(kGen - 1) + ".txt"));
    std::vector<std::int64_t> count(kQtnPerChrom, 0);
    std::string row(2 * kQtnPerChrom, ' ');
    for (std::int64_t p = 1; p <= kCandidates; ++p) {
      for (std::int64_t l = 0; l < kQtnPerChrom; ++l) {
        const auto x = static_cast<std::int64_t>(rng() % 3);
        row[static_cast<std::size_t>(2 * l + 1)] = static_cast<char>('0' + x);
        count[static_cast<std::size_t>(l)] += x;
      }
      gt.i(sel.endtestindiv - kCandidates + p, 20).a(row).nl();
    }
    gt.close();
    TextOut f(vx::core::files::chromosome_file(c, "UnrestrictedQtnAlleleFreqGeneration" + std::to_string(kGen - 1) + ".txt"));
    for (std::int64_t l = 1; l <= kQtnPerChrom; ++l)
      f.i(l, 20).i(30 * l, 20).f(static_cast<double>(count[static_cast<std::size_t>(l - 1)]) / (2.0 * kCandidates), 20, 10).nl();
    f.close();
  }

  vxbench::Comparison cmp;
  cmp.title = "planning of gene edits: " + std::to_string(g.ntotqtn) + " QTN, " + std::to_string(kCandidates) +
              " candidates, " + std::to_string(kEdited) + " edited with " + std::to_string(kEdits) + " edits";
  cmp.floor_name = "plain read of the effect, frequency and genotype files";
  cmp.job_name = "gain tables, choice of edits and report";
  cmp.floor = [&] {
    std::size_t bytes = 0;
    auto readall = [&](const fs::path& p) {
      LineReader in(p);
      while (in.next()) bytes += in.line().size();
    };
    readall(vx::core::files::datafile("UnrestrictedQtnAdditEffects.txt"));
    for (std::int64_t c = 1; c <= kChrom; ++c) {
      readall(vx::core::files::chromosome_file(c, "UnrestrictedQtnAlleleFreqGeneration" + std::to_string(kGen - 1) + ".txt"));
      readall(vx::core::files::chromosome_file(c, "UnrestrictedQtnGenotypeGeneration" + std::to_string(kGen - 1) + ".txt"));
    }
    vxbench::keep(bytes);
  };
  cmp.job = [&] { vx::editing::edit_genome(g, g, edits, sel, kCycle, kGen, vx::editing::runge(g, g, kCycle, kGen)); };
  // A run writes these into a freshly made cycle folder: no turn pays for dropping the last turn's files.
  const std::vector<fs::path> outputs = {vx::editing::gain_table_file(kCycle, kGen),
                                         vx::editing::sorted_gain_table_file(kCycle, kGen, g.qtnmodel),
                                         vx::editing::edit_report_file(kCycle)};
  const fs::path rawfile = dir / "raw.txt";
  cmp.before_each = [&] {
    for (const fs::path& p : outputs) fs::remove(p);
    fs::remove(rawfile);
  };
  cmp.goal = 2.0;
  vxbench::compare(cmp);

  // The job also writes its tables, which a read alone does not: the same read plus a raw write of
  // the bytes the job wrote.
  cmp.job();
  std::uintmax_t written = 0;
  for (const fs::path& p : outputs) written += fs::file_size(p);
  const std::function<void()> read = cmp.floor;
  cmp.floor_name = "the same read and a raw write of the job's " + std::to_string(written) + " bytes";
  cmp.floor = [&] {
    read();
    vxbench::raw_write(rawfile, written);
  };
  vxbench::compare(cmp);
  fs::current_path(old);
  fs::remove_all(dir);
  return 0;
}
