// Estimated breeding values of a selection cycle: the prediction programs' specification files,
// their runs in the cycle folder with the checks of what they leave, and the reading of their
// results into the candidates' criteria.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/folderprogram.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/valuesettings.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace vx::evaluation {

using core::SelectionMethod;

namespace {

namespace fs = std::filesystem;

std::string num(std::int64_t v) { return std::to_string(v); }

constexpr std::string_view kGenomic = "quenrath";
constexpr std::string_view kPedigree = "QuenrathP";
constexpr std::string_view kLog = "outZarn";
// The threads the genomic program is asked for. Its linear-algebra library is told the same count
// as it loads, so that it starts no idle workers (they would spin on every CPU for a while).
constexpr const char* kThreads = "1";
constexpr std::string_view kPedigreeResult = "ResultAverageEstimatedPolygenicBreedingValues.txt";

std::string failure_line(std::string_view routine, char step) {
  return "failure : Vexmoor : " + std::string(routine) + " " + std::string(1, step);
}

// A keyed line of a specification file: one blank, the label padded to `width`, a comma, then the
// value that follows.
TextOut& key(TextOut& out, std::string_view label, int width) {
  out.ld().a(label);
  for (auto k = static_cast<int>(label.size()); k < width; ++k) out.a(" ");
  return out.a(",");
}

void key_line(TextOut& out, std::string_view label, int width, std::string_view value) {
  key(out, label, width).a(value).nl();
}

// The 27 lines of the pedigree key set; the two files differ in lines 1 and 3 and in four widths.
void pedigree_keys(TextOut& out, const core::Settings& g, const core::Population& pop, const core::GlobalSelection& sel, std::int64_t t,
                  std::int64_t runid, bool dataformat) {
  out.ld_line(dataformat ? "Run for Vexmoor" : "Test");
  out.ld_line("Blup");
  if (runid == 2)
    out.ld_line("SelectionPhenRecomb.txt,TmpChip1GenotypeTrain.txt,XmatFormat");
  else if (dataformat)
    out.a("PedigreeBlupTrain").i(t).a(".txt").nl();
  else
    out.ld_line("SelectionPhen.txt");
  const auto w = [dataformat](int own) { return dataformat ? 34 : own; };
  key_line(out, "Animal", 34, "!P,0,F");
  key_line(out, "Sire", 34, "!P");
  key_line(out, "Dam", 34, "!P");
  key_line(out, "Id", w(30), "!I");
  key_line(out, "Phen", w(26), "!R");
  key_line(out, "MissingValue", 34, "-99");
  key_line(out, "nIterations", 34, "10000");
  key_line(out, "nBurnIn", 34, "1000");
  key_line(out, "OutputIterationNumber", w(32), "10");
  key_line(out, "nBlupIterations", 34, "0");
  key_line(out, "FixedEffects", 34, "Mean");
  key_line(out, "FixedRegression", 34, "None");
  key_line(out, "Yvariable", 34, "Phen");
  key_line(out, "SnpSolver", 34, "BayesA");
  key_line(out, "NumberSnp", 34, "0");
  key_line(out, "TotalGeneticVariance", 34, "0.30");
  key_line(out, "StartValueSnpVariance", 34, "1.00");
  key(out, "StartValuePolygenicVariance", 34).ldr(sel.selectionvaratr(t)).nl();
  key(out, "StartValueResidualVariance", 34).ldr(pop.vare(g.qtnmodel, t)).nl();
  key_line(out, "StartValueGeneticGroupVariance", w(36), "0.0");
  key_line(out, "PolygenicFixed", 34, runid == 2 ? "Yes" : "No");
  key_line(out, "ResidualFixed", 34, "No");
  key_line(out, "GeneticGroupVarianceFixed", 34, "No");
  key_line(out, "PosteriorMeanOnly", 26, "No");
}

// The ids a results file must list in order, and where a line that lists another id goes wrong.
struct Expected {
  std::int64_t first = 1;  // id of line 1; line k lists first + k - 1
  std::int64_t count = 0;
  std::size_t idwidth = 0;  // columns of the id field in the writer's layout (0: blank-separated only)
};

// Reads a result file of an id and a value per line (anything after them ignored), which must list
// exactly the expected ids in order; returns the values, or the fault in `why` (file and line).
std::vector<double> read_id_values(const fs::path& path, Expected expected, std::string& why) {
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(expected.count));
  if (!fs::is_regular_file(path)) {
    why = "it left no file " + path.filename().string();
    return {};
  }
  LineReader in(path);
  while (in.next()) {
    if (in.blank()) continue;
    const std::int64_t want = expected.first + static_cast<std::int64_t>(values.size());
    const auto at = [&] { return path.string() + ", line " + num(in.line_no()) + ": "; };
    if (static_cast<std::int64_t>(values.size()) == expected.count) {
      why = at() + "more lines than the " + num(expected.count) + " expected";
      return {};
    }
    const std::string_view line = in.line();
    const auto w = split_blanks(line);
    std::string_view idtext = w.empty() ? std::string_view() : w[0];
    std::string_view valuetext = w.size() >= 2 ? w[1] : std::string_view();
    // The writers' layouts put the id in its own field of `expected.idwidth` columns: a value that
    // fills its field follows the id with no blank between them.
    if (expected.idwidth > 0 && line.size() > expected.idwidth && !(parse_i64(idtext) && parse_f64(valuetext))) {
      idtext = trim(line.substr(0, expected.idwidth));
      const auto rest = split_blanks(line.substr(expected.idwidth));
      valuetext = rest.empty() ? std::string_view() : rest[0];
    }
    const auto id = parse_i64(idtext);
    const auto v = parse_f64(valuetext);
    if (!id || !v) {
      why = at() + "not an id and a value";
      return {};
    }
    if (*id != want) {
      why = at() + "the id " + num(*id) + " where " + num(want) + " belongs; the values would go to other animals";
      return {};
    }
    values.push_back(*v);
  }
  if (static_cast<std::int64_t>(values.size()) < expected.count)
    why = path.string() + " holds " + num(static_cast<std::int64_t>(values.size())) + " lines of the " +
          num(expected.count) + " expected";
  return values;
}

std::int64_t count_records(const fs::path& path) {
  LineReader in(path);
  std::int64_t n = 0;
  while (in.next())
    if (!in.blank()) ++n;
  return n;
}

// A locus segregates among the training individuals whose rows were written unless none or all of
// their copies are allele 1.
bool segregates(std::int64_t sum, std::int64_t ntrain) { return sum != 0 && sum != 2 * ntrain; }

std::int64_t flagged(const core::GenomeLayout& layout, const core::GlobalSelection& sel) {
  std::int64_t k = 0;
  for (std::int64_t j = 1; j <= layout.nsnpforsel; ++j) k += segregates(sel.fixedsnp(j), sel.ntrainphenotyped) ? 1 : 0;
  return k;
}

// Everything the program says goes to its log, where its last error is looked up.
Redirect logged() {
  Redirect r;
  r.stdout_path = kLog;
  r.stderr_to_stdout = true;
  return r;
}

void write_seed(const fs::path& folder, std::int64_t idum) {
  // Each run starts its own stream: the programs take a negative seed as a new start.
  const std::int64_t seed = idum == 0 ? -1 : (idum < 0 ? idum : -idum);
  TextOut out(folder / core::files::seed, TextOut::Mode::Atomic);
  out.ld().ldi(seed).nl();
  out.close();
}

void copy_result(const FolderProgram& p, std::string_view line, const fs::path& folder, std::string_view from,
                const std::string& to) {
  std::string why;
  if (!fsx::copy_file_over(folder / from, folder / to, why))
    p.failed(line, folder, "its " + std::string(from) + " could not be copied to " + to + ": " + why);
}

// The genomic prediction program on the folder's files for run `runid` of trait t; its results are
// checked and left under the names the readers and later cycles use.
void run_quenrath(const core::Settings& g, const core::GenomeLayout& layout, const core::GlobalSelection& sel, std::int64_t idum, const fs::path& folder,
                 std::int64_t t, std::int64_t runid) {
  const std::string a = failure_line("RunQuenrath", 'A'), b = failure_line("RunQuenrath", 'B'),
                    c = failure_line("RunQuenrath", 'C'), d = failure_line("RunQuenrath", 'D');
  const bool several = g.ntraits > 1;
  std::vector<std::string> results = {"AlleleFreq.txt", "AlleleFreqTrain.txt", "Ebv.txt", "SnpSolutions.txt",
                                      "TbvEbvCorrelation.txt"};
  if (runid == 2)
    for (const char* r : {"SnpSolutionsRecomb.txt", "EbvRecomb.txt", "TbvEbvCorrelRecomb.txt"}) results.emplace_back(r);
  if (several)
    for (const char* stem : {"Ebv", "SnpSolutions", "TbvEbvCorrelation", "AlleleFreqTrain", "FixedSnp"})
      results.push_back(trait_filename(stem, g.ntraits, t));

  write_seed(folder, idum);
  const FolderProgram program(kGenomic, a);
  program.copy_into(folder, a);
  try {
    clear_results(folder, results);
  } catch (const Stop&) {
    program.failed(b, folder, "an earlier result could not be removed before the run");
  }
  const FolderProgram copy = FolderProgram::in_folder(kGenomic, folder);
  Redirect redirect = logged();
  redirect.environment = {std::string("OPENBLAS_NUM_THREADS=") + kThreads};
  const ProcessResult ran = copy.run({}, folder, redirect, c);

  // Complete results or none: every file the readers and later cycles take.
  std::string why;
  read_id_values(folder / "Ebv.txt", {sel.starttestindiv, sel.ntestindiv}, why);
  if (why.empty()) {
    const auto loci = fs::is_regular_file(folder / "SnpSolutions.txt") ? count_records(folder / "SnpSolutions.txt") : -1;
    if (loci != layout.nsnpforsel)
      why = loci < 0 ? "it left no file SnpSolutions.txt"
                     : "SnpSolutions.txt holds " + num(loci) + " lines for the " + num(layout.nsnpforsel) + " loci";
  }
  if (why.empty()) {
    const std::int64_t want = flagged(layout, sel);
    const auto have = fs::is_regular_file(folder / "AlleleFreq.txt") ? count_records(folder / "AlleleFreq.txt") : -1;
    if (have != want)
      why = have < 0 ? "it left no file AlleleFreq.txt"
                     : "AlleleFreq.txt holds " + num(have) + " lines for the " + num(want) + " segregating loci";
  }
  if (why.empty() && !fs::is_regular_file(folder / "TbvEbvCorrelation.txt"))
    why = "it left no file TbvEbvCorrelation.txt";
  if (!why.empty()) copy.failed(d, folder, why + " (" + ran.ended_well() + ")");

  if (!fsx::move_path(folder / "AlleleFreq.txt", folder / "AlleleFreqTrain.txt"))
    copy.failed(d, folder, "its AlleleFreq.txt could not be renamed AlleleFreqTrain.txt");
  if (runid == 2) {
    copy_result(copy, d, folder, "SnpSolutions.txt", "SnpSolutionsRecomb.txt");
    copy_result(copy, d, folder, "Ebv.txt", "EbvRecomb.txt");
    copy_result(copy, d, folder, "TbvEbvCorrelation.txt", "TbvEbvCorrelRecomb.txt");
  }
  if (several) {
    for (const char* stem : {"Ebv", "SnpSolutions", "TbvEbvCorrelation"}) {
      const std::string from = std::string(stem) + ".txt";
      const std::string to = trait_filename(stem, g.ntraits, t);
      if (!fsx::move_path(folder / from, folder / to))
        copy.failed(d, folder, "its " + from + " could not be renamed " + to);
    }
    // A frozen cycle keeps each trait's own frequencies and flags: the folder-wide ones belong
    // to its last trait.
    copy_result(copy, d, folder, "AlleleFreqTrain.txt", trait_filename("AlleleFreqTrain", g.ntraits, t));
    copy_result(copy, d, folder, "FixedSnp.txt", trait_filename("FixedSnp", g.ntraits, t));
  }
}

// The pedigree-BLUP program on the folder's data file of trait t; its values end in
// "EbvTrait<t>.txt", one line per animal of the data file in ascending id.
void run_quenrathp(const core::Settings& g, const core::Population& pop, const core::GlobalSelection& sel, std::int64_t idum, const fs::path& folder,
                  std::int64_t t) {
  const std::string a = failure_line("RunQuenrathP", 'A'), b = failure_line("RunQuenrathP", 'B'),
                    c = failure_line("RunQuenrathP", 'C'), d = failure_line("RunQuenrathP", 'D');
  const std::string ebv = "EbvTrait" + num(t) + ".txt";
  write_seed(folder, idum);
  const FolderProgram program(kPedigree, a);
  program.copy_into(folder, a);
  try {
    clear_results(folder, {kPedigreeResult, std::string_view(ebv)});
  } catch (const Stop&) {
    program.failed(b, folder, "an earlier result could not be removed before the run");
  }
  const FolderProgram copy = FolderProgram::in_folder(kPedigree, folder);
  const ProcessResult ran = copy.run({}, folder, logged(), c);

  const PedigreeWindow w = pedigree_window(g, pop, sel);
  std::string why;
  read_id_values(folder / kPedigreeResult, {1, sel.endtestindiv - w.firstid + 1, 10}, why);
  if (!why.empty()) copy.failed(d, folder, why + " (" + ran.ended_well() + ")");
  if (!fsx::move_path(folder / kPedigreeResult, folder / ebv))
    copy.failed(d, folder, "its " + std::string(kPedigreeResult) + " could not be renamed " + ebv);
}

// The read path of genomic values: line k of the file holds candidate k.
std::vector<double> read_ebv(const core::GlobalSelection& sel, const fs::path& path) {
  std::string why;
  std::vector<double> v = read_id_values(path, {sel.starttestindiv, sel.ntestindiv}, why);
  if (!why.empty()) fail("the estimated breeding values: " + why);
  return v;
}

// The pedigree-BLUP values of the candidates from "EbvTrait<t>.txt", echoed to "EBVsReadIn<t>.txt".
void read_quenrathp_ebvs(const core::Settings& g, const core::Population& pop, core::GlobalSelection& sel, const fs::path& folder, std::int64_t t) {
  const PedigreeWindow w = pedigree_window(g, pop, sel);
  const fs::path path = folder / ("EbvTrait" + num(t) + ".txt");
  std::string why;
  const std::vector<double> all = read_id_values(path, {1, sel.endtestindiv - w.firstid + 1, 10}, why);
  if (!why.empty()) fail("the pedigree-BLUP breeding values: " + why);
  TextOut echo(folder / ("EBVsReadIn" + num(t) + ".txt"), TextOut::Mode::Atomic);
  echo.values_from(core::kPhenotypeSettings);
  const std::int64_t skip = sel.starttestindiv - w.firstid;
  for (std::int64_t k = 1; k <= sel.ntestindiv; ++k) {
    const double v = all[static_cast<std::size_t>(skip + k - 1)];
    sel.estimatedbvtrait(k, t) = v;
    echo.i(k, 10).i(sel.starttestindiv + k - 1, 10).f(v, 20, 8).nl();
  }
  echo.close();
}

void put(core::GlobalSelection& sel, std::int64_t t, std::int64_t runid, const std::vector<double>& v) {
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (runid == 2)
      sel.estimatedbvrecomb(static_cast<std::int64_t>(k) + 1) = v[k];
    else
      sel.estimatedbvtrait(static_cast<std::int64_t>(k) + 1, t) = v[k];
  }
}

// Copies the trait's training results into the cycle folder: from the frozen cycle's folder, or
// (external solutions) from the working folder. A missing source stops naming it.
void copy_training(const core::Settings& g, std::int64_t s, std::int64_t t, bool frozen) {
  const fs::path to = core::files::selection_folder(s);
  const fs::path from = frozen ? core::files::selection_folder(g.fixedtrainselcycle) : fs::path(".");
  const std::string line = frozen ? "failure : Vexmoor : CopyTrainingData" : "failure : Vexmoor : ImportTrainingData";
  const std::int64_t nt = frozen ? g.ntraits : 1;
  std::vector<std::string> names = {trait_filename("SnpSolutions", nt, t), trait_filename("AlleleFreqTrain", nt, t),
                                    trait_filename("FixedSnp", nt, t), trait_filename("SelectionPhenTrain", nt, t)};
  // With several traits the frozen cycle's folder also holds the folder-wide frequencies and flags
  // (as its last trait left them), which every later cycle carries as well: once, with its last trait.
  if (nt > 1 && t == nt) {
    names.emplace_back("AlleleFreqTrain.txt");
    names.emplace_back("FixedSnp.txt");
  }
  if (g.recombselonoff) {
    names.emplace_back("SnpSolutionsRecomb.txt");
    names.emplace_back("SelectionPhenRecombTrain.txt");
  }
  if (frozen && !fs::is_directory(from)) {
    say(line);
    fail("the folder of the frozen selection cycle " + num(g.fixedtrainselcycle) + ", " + from.string() +
         ", does not exist; the training results of that cycle are needed by cycle " + num(s));
  }
  for (const auto& name : names) {
    std::string why;
    if (!fs::is_regular_file(from / name)) {
      say(line);
      fail("the training result " + (from / name).string() + " does not exist; cycle " + num(s) + " needs it");
    }
    if (!fsx::copy_file_over(from / name, to / name, why)) {
      say(line);
      fail("could not copy " + (from / name).string() + " into " + to.string() + ": " + why);
    }
  }
}

}  // namespace

PedigreeWindow pedigree_window(const core::Settings& g, const core::Population& pop, const core::GlobalSelection& sel) {
  PedigreeWindow w;
  const std::int64_t first = sel.firsttmptraingen - g.ngenpedpriortrain;
  w.firstgen = first >= 2 ? first : 1;
  w.firstid = w.firstgen == 1 ? 1 : pop.cumindivnbtogen(w.firstgen - 1) + 1;
  return w;
}

bool reuses_training(const core::Settings& g, std::int64_t selectioncycle) {
  // The frozen cycle itself trains; only the cycles after it reuse what it left.
  return (g.fixtraindataonoff && selectioncycle > g.fixedtrainselcycle) || core::word_is(g.useexternsnpsol, "yes");
}

void write_quenrath_spec(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop, const core::GlobalSelection& sel, std::int64_t selectioncycle,
                       std::int64_t selectedtrait, std::int64_t runid, const fs::path& root) {
  const std::int64_t t = selectedtrait;
  TextOut out(core::files::selection_folder(selectioncycle, root) / "QuenrathSpec.txt", TextOut::Mode::Atomic);
  if (g.selectionmethod == SelectionMethod::PedigreeBlup) {
    pedigree_keys(out, g, pop, sel, t, runid, false);
    out.close();
    return;
  }
  const std::string h = num(g.tmpchip);
  const bool recomb = runid == 2 && g.ntraits == 1;
  key_line(out, "GenotypeTraining", 22, "TmpChip" + h + "GenotypeTrain.txt");
  key_line(out, "GenotypeTesting", 22, "TmpChip" + h + "GenotypeTest.txt");
  if (recomb) {
    key_line(out, "PhenotypeTraining", 20, "SelectionPhenRecombTrain.txt");
    key_line(out, "TbvTesting", 18, "SelectionTbvRecombZTesting.txt");
  } else {
    key_line(out, "PhenotypeTraining", 22, trait_filename("SelectionPhenTrain", g.ntraits, t));
    key_line(out, "TbvTesting", 22, trait_filename("SelectionTbvTest", g.ntraits, t));
  }
  key_line(out, "FixedSnpFile", 22, "FixedSnp.txt");
  key(out, "nSnp", 22).ldi(layout.nsnpforsel).nl();
  // The rows actually written: under a list of training ids the list may repeat or miss ids.
  key(out, "nAnisTraining", 22).ldi(sel.ntrainphenotyped).nl();
  key(out, "nAnisTest", 22).ldi(sel.ntestindiv).nl();
  key_line(out, "nRound", 22, "1000");
  key_line(out, "nBurn", 22, "0");
  key(out, "VarA", 22).ldr(runid == 2 ? sel.selectionvararecombtr : sel.selectionvaratr(t)).nl();
  key(out, "VarE", 22).ldr(runid == 2 ? pop.varerecomb : pop.vare(g.qtnmodel, t)).nl();
  key_line(out, "NumberOfProcessors", 22, kThreads);
  key(out, "ScalingOption", 22).ldi(2).nl();
  key_line(out, "MissingGenoCode", 22, "9");
  key_line(out, "MarkerSolver", 22, "Ridge");
  out.close();
}

void write_quenrathp_spec(const core::Settings& g, const core::Population& pop, const core::GlobalSelection& sel, std::int64_t selectioncycle,
                        std::int64_t selectedtrait, std::int64_t runid, const fs::path& root) {
  TextOut out(core::files::selection_folder(selectioncycle, root) / "DataFormatParameters.txt", TextOut::Mode::Atomic);
  pedigree_keys(out, g, pop, sel, selectedtrait, runid, true);
  out.close();
}

void write_fixed_snp(const core::GenomeLayout& layout, const core::GlobalSelection& sel, std::int64_t selectioncycle,
                   const fs::path& root) {
  TextOut out(core::files::selection_folder(selectioncycle, root) / "FixedSnp.txt", TextOut::Mode::Atomic);
  for (std::int64_t j = 1; j <= layout.nsnpforsel; ++j) out.ld().ldi(segregates(sel.fixedsnp(j), sel.ntrainphenotyped) ? 1 : 0).nl();
  out.close();
}

void estimated_breeding_values(const core::Settings& g, const core::GenomeLayout& layout, const core::Population& pop,
                             core::GlobalSelection& sel, std::int64_t idum,
                             std::int64_t selectioncycle, std::int64_t selectedtrait,
                             const std::function<void()>& read_vare) {
  const std::int64_t s = selectioncycle;
  const std::int64_t t = selectedtrait;
  const fs::path folder = core::files::selection_folder(s);
  // Only trait 1 carries the recombination trait.
  const std::int64_t nrun = g.recombselonoff && t == 1 ? 2 : 1;

  if (reuses_training(g, s)) {
    copy_training(g, s, t, g.fixtraindataonoff && s > g.fixedtrainselcycle);
    for (std::int64_t runid = 1; runid <= nrun; ++runid) put(sel, t, runid, scaled_test_ebv(g, layout, sel, s, t, runid));
    return;
  }

  if (g.selectionmethod == SelectionMethod::GenomicOrTrueValues) {
    compute_selection_vara(g, pop, sel, t, "Training", sel.starttrainindiv, sel.endtrainindiv);
  } else {
    // Pedigree BLUP: the base variance is that of the pedigree window's first generation.
    const PedigreeWindow w = pedigree_window(g, pop, sel);
    compute_selection_vara(g, pop, sel, t, "Training", w.firstid, pop.cumindivnbtogen(w.firstgen));
  }
  write_fixed_snp(layout, sel, s);
  read_vare();
  for (std::int64_t runid = nrun; runid >= 1; --runid) {
    if (g.selectionmethod == SelectionMethod::PedigreeBlup) write_quenrathp_spec(g, pop, sel, s, t, runid);
    write_quenrath_spec(g, layout, pop, sel, s, t, runid);
    if (g.selectionmethod == SelectionMethod::PedigreeBlup)
      run_quenrathp(g, pop, sel, idum, folder, t);
    else if (g.selectionmethod == SelectionMethod::GenomicOrTrueValues)
      run_quenrath(g, layout, sel, idum, folder, t, runid);
    else
      say("WARNING: the selection method indicator " + num(static_cast<std::int64_t>(g.selectionmethod)) +
          " names no prediction program; nothing was run, check the results");
  }

  if (g.selectionmethod == SelectionMethod::PedigreeBlup) {
    read_quenrathp_ebvs(g, pop, sel, folder, t);
  } else if (g.selectionmethod == SelectionMethod::GenomicOrTrueValues) {
    put(sel, t, 1, read_ebv(sel, folder / trait_filename("Ebv", g.ntraits, t)));
    if (g.recombselonoff) put(sel, t, 2, read_ebv(sel, folder / "EbvRecomb.txt"));
  }
}

}  // namespace vx::evaluation
