// The relationship-matrix and mate-allocation programs of a selection cycle: their specification
// files, their runs in the cycle's folder, and the check of the coancestry the allocation reached.
#include <cmath>
#include <string>

#include "common/folderprogram.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/mating/mating.hpp"
#include "vexmoor/pedigree/parents.hpp"

namespace vx::mating {

using core::SelectionMethod;
using core::SelectionValues;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ostrelfailure = "failure : Vexmoor : RunOstrel";
constexpr std::string_view tolvanefailure = "failure : Vexmoor : RunTolvane";

// A header of exactly 74 characters, as a 74-character text field writes it.
void header(TextOut& out, std::string_view text) { out.a(text.substr(0, 74)).nl(); }
// A free-format record of a key text and, directly after it, its text value.
void record(TextOut& out, std::string_view key, std::string_view value = {}) {
  out.ld().a(key).a(value).nl();
}
// A free-format record of a key text and an integer item.
void record(TextOut& out, std::string_view key, std::int64_t value) { out.ld().a(key).ldi(value).nl(); }

std::string num(std::int64_t v) { return std::to_string(v); }

}  // namespace

void write_ostrel_spec(const core::Settings& g, const core::GenomeLayout& layout, std::int64_t selectioncycle,
                       std::string_view useprevallfreq, std::string_view genotdata, const fs::path& root) {
  std::string genotypes;
  if (g.selectionmethod != SelectionMethod::GenomicOrTrueValues)
    genotypes = "None";
  else if (!trim(genotdata).empty())
    genotypes = rtrim(genotdata);
  else if (g.selectionvalues == SelectionValues::EstimatedValues)
    genotypes = "TmpChip" + num(g.tmpchip) + "GenotypeTest.txt";
  else
    genotypes = "TmpQtnGenotypeTest.txt";

  TextOut out(core::files::selection_folder(selectioncycle, root) / "OstrelSpec.txt", TextOut::Mode::Atomic);
  header(out, "#####################Input parameters#####################################");
  record(out, "GenotypeFile               ,", genotypes);
  record(out, "PedigreeFile               ,None");
  record(out, "WeightFile                 ,None");
  record(out, "NumberOfTraits             ,1");
  record(out, "NumberOfSnp                ,",
         g.selectionvalues == SelectionValues::EstimatedValues ? layout.nsnpforsel : layout.ntotqtn);
  record(out, "InversionOfG               ,Ordinary");
  record(out, "DiagonalFudgeFactor        ,0.001");
  header(out, "#####################Matrices to be constructed###########################");
  record(out, "MakeG                      ,Yes");
  record(out, "MakeGinverse               ,No");
  record(out, "MakeA                      ,No");
  record(out, "MakeAinverse               ,No");
  record(out, "MakeH                      ,No");
  record(out, "MakeHinverse               ,No");
  header(out, "#####################Option for G matrices only to use inside Vexmoor#####");
  record(out, "UseAlleleFreqFromAPreviousSelCycleOnOff     ,", useprevallfreq);
  record(out, "UseAlleleFreqFromThisSelCycle               ,1");
  header(out, "##############################Output options##############################");
  record(out, "VanRadenGFullMat      ,Yes");
  record(out, "VanRadenGIJA        ,No");
  record(out, "InverseVanRadenGFullMat   ,No");
  record(out, "InverseVanRadenGIJA     ,No");
  record(out, "AmatFullMat         ,No");
  record(out, "AmatIJA           ,No");
  record(out, "InverseAmatFullMat      ,No");
  record(out, "InverseAmatIJA        ,No");
  record(out, "HmatFullMat         ,No");
  record(out, "HmatIJA           ,No");
  record(out, "InverseHmatFullMat      ,No");
  record(out, "InverseHmatIJA        ,No");
  out.close();
}

void run_ostrel(std::int64_t selectioncycle, const fs::path& root) {
  const fs::path folder = core::files::selection_folder(selectioncycle, root);
  // The copy of an earlier run in the cycle is unlinked rather than written over: an executable
  // that the system still counts as running cannot be opened for writing.
  // The matrix is rewritten up to three times a cycle: none of an earlier run may be read, nor be
  // left behind by a run that stops before Ostrel starts (the program missing or not copied).
  clear_results(folder, {ostrel, matrixfile});
  FolderProgram(ostrel, ostrelfailure, folder).copy_into(folder, ostrelfailure);
  const FolderProgram program = FolderProgram::in_folder(ostrel, folder);
  const ProcessResult ran =
      program.run({}, folder, {.stdout_path = "outDorr", .stderr_path = {}, .stderr_to_stdout = true}, ostrelfailure);
  if (!fs::is_regular_file(folder / matrixfile))
    program.failed(ostrelfailure, folder, "it left no " + std::string(matrixfile) + " (" + ran.ended_well() + ")");
}

void write_tolvane_spec(const core::Settings& g, const core::Population& pop, const core::GlobalSelection& sel,
                        std::int64_t selectioncycle, std::int64_t currentgen, const fs::path& root) {
  const fs::path folder = core::files::selection_folder(selectioncycle, root);
  const std::int64_t nmal = pop.nmalinthisgen(currentgen - 1);
  const std::int64_t nfem = pop.nfeminthisgen(currentgen - 1);
  {
    TextOut out(folder / "TolvaneSpec.txt", TextOut::Mode::Atomic);
    record(out, "RelationshipMatrixFile                  ,GFullMatrix1-1.txt");
    if (g.ntraits > 1 || g.recombselonoff)
      record(out, "BreedingValueFile                       ,SelectionIndex.txt");
    else if (g.selectionvalues == SelectionValues::EstimatedValues)
      record(out, "BreedingValueFile                       ,Ebv.txt");
    else if (g.selectionvalues == SelectionValues::TrueValues)
      record(out, "BreedingValueFile                       ,SelectionTbvTest.txt");
    if (g.animbreedonoff)
      record(out, "PerformMatingsConsideringTheGender      ,Yes");
    else
      record(out, "PerformMatingsConsideringTheGender      ,", rtrim(g.gendermatters.view()));
    if (pedigree::matings_by_gender(g)) {
      record(out, "GenderFile                              ,GenderTesting.txt");
      record(out, "NumberOfMales                           ,", nmal);
      record(out, "NumberOfFemales                         ,", nfem);
    } else {
      record(out, "NumberOfIndividuals                     ,", sel.ntestindiv);
    }
    record(out, "NumberOfMatings                         ,", pop.nindivinthisgen(currentgen));
    out.ld().a("PercentageDifferenceInbreeding           ,").ldr(g.percentdeltaf).nl();
    record(out, "SizeOfPopulationOfXvectors              ,", g.sizeofxvecpopoc);
    record(out, "MaximumNumberOfGenerations              ,", g.maxnbofgenoc);
    out.close();
  }
  TextOut genders(folder / "GenderTesting.txt", TextOut::Mode::Atomic);
  for (std::int64_t id = sel.starttestindiv; id <= sel.endtestindiv; ++id)
    genders.ld().ldi(id).ldi(pop.globalgender(id)).nl();
  genders.close();
}

void write_seed_file(const fs::path& folder, std::int64_t idum) {
  // Negated, so that a program seeded from it starts a stream of its own; no draw is taken.
  TextOut out(folder / "Seed.txt", TextOut::Mode::Atomic);
  out.ld().ldi(idum > 0 ? -idum : idum).nl();
  out.close();
}

void run_tolvane(std::int64_t selectioncycle, std::int64_t idum, const fs::path& root) {
  const fs::path folder = core::files::selection_folder(selectioncycle, root);
  write_seed_file(folder, idum);
  clear_results(folder, {tolvane});
  // No frontier or mating list of an earlier run may pass for this run's, nor outlive a run that
  // stops before Tolvane starts.
  const fs::path results = folder / resultsfolder;
  if (!fsx::remove_tree(results)) fail("could not remove " + results.string() + " before running Tolvane");
  FolderProgram(tolvane, tolvanefailure, folder).copy_into(folder, tolvanefailure);
  const FolderProgram program = FolderProgram::in_folder(tolvane, folder);
  // The program's messages go to its log; the screen stays open to it for a note that cannot wait
  // for its end: its optimiser falling back to the exact Hessian, which can take minutes.
  const Redirect logged{.stdout_path = "outVelk",
                        .stderr_path = {},
                        .stderr_to_stdout = true,
                        .environment = {"VX_SCREEN_LABEL=selection cycle " + std::to_string(selectioncycle)},
                        .screen_fd = true};
  const ProcessResult ran = program.run({}, folder, logged, tolvanefailure);
  for (const std::string_view name : {frontierfile, matinglistfile})
    if (!fs::is_regular_file(results / name))
      program.failed(tolvanefailure, folder,
                     "it left no " + (fs::path(resultsfolder) / name).string() + " (" + ran.ended_well() + ")");
}

void check_delta_f_optim_contrib(const core::Settings& g, std::int64_t selectioncycle, const fs::path& root) {
  const fs::path path = core::files::selection_folder(selectioncycle, root) / resultsfolder / frontierfile;
  LineReader in(path);
  in.next_record("the header line");
  double globalminxax = NAN, finalxax = NAN;
  std::int64_t rows = 0;
  while (in.next()) {
    if (in.blank()) continue;
    Fields f(in);
    f.i64("the point number");
    f.f64("the second item");
    // A coancestry that is not a number cannot show the target reached.
    const std::string text = f.text("the coancestry");
    const auto value = parse_f64(text);
    double xax = NAN;
    if (value)
      xax = *value;
    else if (text.find("nan") == std::string::npos && text.find("NaN") == std::string::npos)
      in.fail("the coancestry " + quoted_value(text) + " is not a number");
    f.f64("the fourth item");
    f.text("the status word");
    if (++rows == 1) globalminxax = xax;
    finalxax = xax;
  }
  const double diff1 = std::abs(finalxax - globalminxax);
  const double diff2 = std::abs(diff1 - g.percentdeltaf);
  // 1.0e-4 in single precision; at or above it, or no rows, or not a number, the target is missed.
  const double threshold = static_cast<double>(1.0e-4f);
  if (rows == 0 || !(diff2 < threshold)) {
    const std::string asked = "PercentageDifferenceInbreeding in VexmoorSpec.txt asks for an increase of " +
                              fmt::shortest(g.percentdeltaf) + " above the least c'Gc/2";
    std::string why;
    if (rows == 0) {
      why = path.string() + " holds no point of the frontier; " + asked;
    } else if (!(diff1 == diff1)) {
      why = path.string() + " gives a coancestry that is not a number; " + asked;
    } else if (diff1 < g.percentdeltaf) {
      // The frontier ends at the most meritorious choice: no bound above its reach binds. The value
      // to give is its reach to four significant digits, rounded down so that it lies within it.
      const double scale = diff1 > 0.0 ? std::pow(10.0, 3.0 - std::floor(std::log10(diff1))) : 1.0;
      const double largest = std::floor(diff1 * scale) / scale;
      why = path.string() + ": the frontier of selection cycle " + std::to_string(selectioncycle) +
            " reaches an increase of " + fmt::shortest(diff1) + " (from " + fmt::shortest(globalminxax) + " to " +
            fmt::shortest(finalxax) + "), where the most meritorious choice stays within the bound; " + asked +
            ": give PercentageDifferenceInbreeding," + fmt::shortest(largest) + " or less";
    } else {
      why = path.string() + ": the frontier of selection cycle " + std::to_string(selectioncycle) +
            " ends at an increase of " + fmt::shortest(diff1) + ", past the bound; " + asked;
    }
    stop_code(110001, {" ERROR: The specified PercentageDifferenceInbreeding", " has not been reached", why});
  }
}

pedigree::ParentPlan optimal_contribution_parents(const core::Settings& g, const core::GenomeLayout& layout,
                                                  const core::Population& pop, const core::GlobalSelection& sel,
                                                  std::int64_t idum, std::int64_t selectioncycle,
                                                  std::int64_t currentgen) {
  say("Selection based on optimal contributions");
  if (g.selectionvalues == SelectionValues::TrueValues)
    write_testing_qtn_genotypes(g, layout, pop, selectioncycle, currentgen - 1, sel.starttestindiv);
  write_ostrel_spec(g, layout, selectioncycle, "Off", "");
  run_ostrel(selectioncycle);
  write_tolvane_spec(g, pop, sel, selectioncycle, currentgen);
  run_tolvane(selectioncycle, idum);
  check_delta_f_optim_contrib(g, selectioncycle);
  say("Ostrel and Tolvane finished");
  return pedigree::select_next_parents_optim_contrib(g, pop, sel, selectioncycle, currentgen);
}

}  // namespace vx::mating
