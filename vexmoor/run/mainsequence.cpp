#include "vexmoor/run/mainsequence.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/filelist.hpp"
#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/process.hpp"
#include "common/settingwords.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/histories.hpp"
#include "vexmoor/core/pedigree.hpp"
#include "vexmoor/core/rng.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/macscases.hpp"
#include "vexmoor/founders/stage.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/genedrop/genedrop.hpp"
#include "vexmoor/merge/staging.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"
#include "vexmoor/run/laterfiles.hpp"
#include "vexmoor/run/readinparameters.hpp"
#include "vexmoor/run/settingsused.hpp"
#include "vexmoor/run/startmerge.hpp"
#include "vexmoor/run/window.hpp"
#include "vexmoor/selection/cyclefiles.hpp"
#include "vexmoor/selection/selection.hpp"
#include "vexmoor/values/values.hpp"

#ifndef VX_REVISION
#define VX_REVISION "0000000"
#endif

namespace vx::run {

namespace fs = std::filesystem;

namespace {

// Banner lines 2-7: the text between two fields of 30 blanks.
void framed(std::string_view text) {
  std::string line;
  fmt::put_a(line, " ", 30);
  line += text;
  fmt::put_a(line, " ", 30);
  say_exact(line);
}

void failed_unless(bool ok, std::string_view line) {
  if (!ok) say(line);
}

}  // namespace

void titles() {
  say("");
  framed("**********************");
  framed("*                    *");
  framed("*      Vexmoor      *");
  framed("*                    *");
  framed("**********************");
  framed(std::string("VERSION:commit-") + VX_REVISION);
  say(std::string(14, ' ') + "Software for simulating phenotype, sequence, and SNP data" + std::string(15, ' '));
  say("");
  say(std::string(36, ' ') + "No Liability" + std::string(14, ' '));
  say(std::string(26, ' ') + "Bugs to vexmoor-bugs@example.org");
  say("");
}

namespace {

// A window works on the earlier run's chromosome folders: a folder gone (the whole of Chromosomes/
// with KeepChromosomesFolderYesNo,No at the end of the earlier run) or a link leading nowhere is
// named as such, not taken for a change of NumberOfChromosomes.
void check_chromosome_folders(const core::Settings& g) {
  const std::string window = "StartStopGeneration," + std::to_string(g.specstartgen) + "," +
                             std::to_string(g.specendgen) + " in VexmoorSpec.txt continues the run in this folder";
  std::error_code ec;
  const fs::path top = core::files::chromosomes;
  if (!fs::exists(fs::symlink_status(top, ec)))
    fail(window + ", but the folder has no " + top.string() + "/ of that run (a run with KeepChromosomesFolderYesNo,No "
         "removes it at the end of its last generation), which a window works on: start the window at generation 1 "
         "(and give KeepChromosomesFolderYesNo,Yes to a run that later windows continue)");
  for (std::int64_t c = 1; c <= g.nchrom; ++c) {
    const fs::path folder = core::files::chromosome_folder(c);
    const auto kind = fs::symlink_status(folder, ec);
    if (fs::is_symlink(kind) && !fs::exists(fs::status(folder, ec)))
      fail(window + ", but " + folder.string() + " is a symbolic link to " + fs::read_symlink(folder, ec).string() +
           ", which leads to nothing: put that chromosome's folder back in its place, or start the window at "
           "generation 1");
  }
  if (core::files::count_chromosome_folders() == 0)
    fail(window + ", but its " + top.string() + "/ holds no chromosome folder (a run with "
         "KeepChromosomesFolderYesNo,No removes them at the end of its last generation): start the window at "
         "generation 1 (and give KeepChromosomesFolderYesNo,Yes to a run that later windows continue)");
}

// A continued run works on the earlier run's folders, QTN effects and tables as they are, so the
// settings that shaped them must be the earlier run's: a change would cut or misread the tables it
// continues. Checked from the data set itself, before anything changes.
void check_continued_shape(const core::Settings& g, const core::Population& population,
                           const core::GenomeLayout& layout) {
  check_settings_used(g, population);
  // A folder whose record could not say the generations' sizes: the sizes the pedigree holds.
  pedigree::check_earlier_sizes(g, population);
  const std::string keep = "a run that continues another must keep its settings";
  check_chromosome_folders(g);
  const std::int64_t folders = core::files::count_chromosome_folders();
  if (folders != g.nchrom)
    fail("NumberOfChromosomes is " + std::to_string(g.nchrom) + ", but the run being continued has " +
         std::to_string(folders) + " chromosome folders; " + keep);
  founders::check_continued_counts(g, layout, keep);
  values::check_true_value_width(g, core::files::true_values_file(), keep);
  effects::check_dominance_drawn(g, {}, "the run being continued", keep);
}

// Input that the run reads only after it has remade its folders is opened now, so that a misspelt
// file name stops it before the files of the run that was in the folder are gone.
void check_input_files(const core::Global& g, bool fresh) {
  // A fresh run remakes its folders before it reads these files: one of them inside those folders
  // would be gone by then, with the earlier run.
  auto outside_run_folders = [&](const fs::path& file, std::string_view setting) {
    if (!fresh) return;
    std::error_code ec;
    const fs::path at = fs::weakly_canonical(fs::absolute(file, ec), ec);
    for (const std::string_view folder : core::files::run_folders) {
      const fs::path dir = fs::weakly_canonical(fs::absolute(fs::path(folder), ec), ec);
      if (fsx::is_within(at, dir))
        fail(file.string() + ", named by " + std::string(setting) + " in VexmoorSpec.txt, lies in " +
             std::string(folder) + "/, which a fresh run remakes before reading it: move it out of the run's folders");
    }
  };
  if (!core::word_is(g.pedigreestatus, "internal")) {
    const fs::path file = pedigree::pedigree_file_name(g);
    check_readable(file, "Pedigreestatus in VexmoorSpec.txt");
    outside_run_folders(file, "Pedigreestatus");
    pedigree::check_burnin_pedigree(g, g);
  }
  if (!fresh) return;
  if (const auto history = founders::check_population_history(g.pophistorymacs.view(), core::history_settings(g), g.nhaps,
                                                                      g.recombhotspotsonoff))
    outside_run_folders(*history, "PopulationHistoryMaCS");
  // The regions are read as the placement of the QTN reads them, on the longest chromosome a run
  // may have: what fails there fails on any.
  if (g.qtnclustersonoff)
    for (std::int64_t c = 1; c <= g.nchrom; ++c) {
      check_readable(chips::cluster_file_path(c), "QtnClustersOnOff in VexmoorSpec.txt");
      chips::read_qtn_cluster_file(chips::cluster_file_path(c), c, g.nqtn / g.nchrom, ceiling::kLociPerChromosome, false);
    }
}

// The inputs without which a run cannot start, named all at once: a folder set up for a first run
// learns of each missing one in one go.
void check_start_inputs() {
  const NeededFile inputs[] = {{"VexmoorSpec.txt", "the settings"}, {fs::path(core::files::seed), "the seed"}};
  std::string missing;
  for (const NeededFile& f : missing_files(inputs)) missing += (missing.empty() ? "" : " and ") + f.path.string();
  if (!missing.empty()) fail("this folder has no " + missing + ", which a run starts from");
}

// A window continues the run in the folder as that run left it when it ended well: the list of
// its files is there, and every file it lists is as the run wrote it (a copy of the folder cut
// short, a file changed by hand, a folder or link in a file's place is found here, before the seed,
// rather than carried into the window's generations). A folder that holds no run at all is said so
// by the window's own check of the generations it holds.
void check_earlier_run_whole(const core::Settings& g) {
  std::error_code ec;
  const fs::path list(core::files::runfiles);
  if (!fs::exists(fs::symlink_status(list, ec)) && !fs::exists(pedigree::kSizeFile, ec)) return;
  const std::string fault = filelist::check_run({}, core::files::run_folders, list, false);
  if (fault.empty()) return;
  fail("StartStopGeneration," + std::to_string(g.specstartgen) + "," + std::to_string(g.specendgen) +
       " in VexmoorSpec.txt continues the run in this folder, but that run is not whole: " + fault +
       "; a window continues a run only as it ended well: run the earlier run to its end again, or start the window "
       "at generation 1");
}

// The mark of a whole run, written once every file of it is: the list of the files of its folders,
// without what it removes as it ends (a continued run removes them only as its ledger goes).
void write_run_list() {
  filelist::write_list({}, core::files::run_folders, core::files::runfiles, RunLedger::removed_when_settled());
}

}  // namespace

void make_directories(const core::Settings& settings) {
  constexpr std::string_view kFailed = "failure : Vexmoor : MakeDirectories";
  const fs::path chromosomes = core::files::chromosomes;
  const fs::path simulateddata = core::files::simulateddata;
  const fs::path selection = core::files::selection;
  // Whatever holds a folder's name goes first, a link included (the link alone: what it leads to
  // is another folder's), so that each folder is a real one of this run. The earlier run's folder
  // is put aside by the run's ledger (a rename): a run that fails or is killed gets it back, one
  // that ends well removes it. Without a ledger it is removed here.
  failed_unless(RunLedger::clear(chromosomes), kFailed);
  failed_unless(fsx::make_dir(chromosomes), kFailed);
  for (std::int64_t c = 1; c <= settings.nchrom; ++c) failed_unless(fsx::make_dir(core::files::chromosome_folder(c)), kFailed);
  failed_unless(RunLedger::clear(simulateddata), kFailed);
  failed_unless(fsx::make_dir(simulateddata), "failure : Vexmoor : MakeDirectories D");
  failed_unless(RunLedger::clear(selection), kFailed);
  failed_unless(fsx::make_dir(selection), kFailed);
}

namespace {

// A continued run changes the files of the folders it finds: a folder among them that is a link
// would have it change another folder's files. It is refused before anything changes (a fresh run
// replaces it instead).
void refuse_linked_folders() {
  for (const std::string_view folder : core::files::run_folders)
    if (const auto link = fsx::find_folder_link(fs::path(folder)))
      fail(link->link.string() + " is a symbolic link to " + link->target.string() +
           ": a run that continues another changes the files of its folders, never through a link; make it a folder "
           "of this run's own (a copy of what it leads to), or start the run at generation 1");
}

}  // namespace

void remove_stale_temporaries() { merge::remove_leftovers(); }

void vexmoor(core::Run& run) {
  const double start = cpu_seconds();
  const auto wallstart = std::chrono::steady_clock::now();
  titles();
  // The pedigree names the working folder in a column of each row, which a line break would split.
  if (const std::string here = core::working_folder(); here.find('\n') != std::string::npos)
    fail("the working folder \"" + shown_value(here) +
         "\" has a line break in its name, which the Path column of SimulatedData/Pedigree.txt cannot hold; run "
         "in a folder without one");
  check_start_inputs();
  auto& g = run.global;
  read_in_parameters(g);
  // A merge draws nothing; its seed files are rewritten as a run's are, once its input has been
  // checked whole (the merge calls back right before the working folder changes).
  start_merge(run);
  // A selection method or feature that this build cannot run stops here, before any file changes:
  // stopping after the burn-in would leave a burn-in without its whole-run outputs.
  if (!core::selection_window(g).empty()) selection::check_selection_setup(g, g);

  // A continued run (window starting after generation 1) works on the folders, founders and QTN
  // effects of the earlier run.
  const core::GenRange window = core::generation_window(g);
  const bool fresh = window.first == 1;
  if (!fresh) refuse_linked_folders();
  genedrop::check_recomb_specs(g, fresh);
  // Whether the folder holds an earlier run at all comes first: its settings and folders are
  // compared only then.
  if (!fresh) check_earlier_run_whole(g);
  const std::int64_t held = fresh ? 0 : check_window_continues(g);
  if (!fresh) check_continued_shape(g, g, g);
  // The settings the QTN effects are drawn with are checked before the founders are simulated,
  // which they would otherwise wait for.
  if (fresh) effects::check_effect_settings(g, g);
  check_input_files(g, fresh);
  // The seed files change only now that the settings and inputs have been checked whole: a run
  // that stopped on a slip leaves the user's seed as it was. Nothing above draws from the stream.
  core::initiate_seed(run.rng);
  // From here on the folder no longer holds the earlier run whole: its list is put aside by the
  // run's ledger, to come back should the run fail (without a ledger it goes here).
  if (!RunLedger::clear(core::files::runfiles)) fail("cannot remove " + std::string(core::files::runfiles));
  if (fresh) make_directories(g);
  write_settings_used(g, g);
  // A window ending before the earlier run did would leave that run's later generations behind it.
  if (!fresh) remove_later_generations(g, last_output_gen(g), held);
  pedigree::pedigree_reader_maker(run);
  if (fresh) {
    founders::make_founders(run);
  }
  // The chip rows the gene drops keep for the selection cycles and the whole-run chip files.
  chips::ChipStores chipstores;
  const bool burnin = !core::burnin_window(g).empty();
  if (burnin) genedrop::drop_haplo_burnin_and_make_arrays(run, chipstores);
  if (fresh) effects::simulate_qtn_effects(run);
  if (burnin) values::compute_tbv_vara_vare_and_burnin_tpv(run);
  if (!core::selection_window(g).empty()) selection::drop_haplo_selection(run, chipstores);

  const std::int64_t lastgen = last_output_gen(g);
  output::write_out_snp_chips(g, g, g, chipstores, window.first, lastgen);
  if (g.fullseqoutonoff) {
    output::write_out_sequence(g, g, g, window.first, lastgen);
    if (core::word_is(g.zipseqoutputfiles, "yes")) output::zip_sequence_output_files(g, g, g, window.first, lastgen);
  }
  // A continued run removes the folder only once it has ended well: should it fail or be killed,
  // the earlier run comes back whole, with the folder it is continued from.
  if (remove_chromosomes(g, lastgen)) {
    failed_unless(fsx::exists(core::files::chromosomes), "failure : Vexmoor : Vexmoor: ");
    if (!RunLedger::remove_when_settled(core::files::chromosomes))
      failed_unless(fsx::remove_tree(core::files::chromosomes), "failure : Vexmoor : Vexmoor: ");
  }

  write_run_list();
  const auto seconds = static_cast<float>(cpu_seconds() - start);
  std::string line = "  Time duration of Vexmoor = ";
  fmt::put_f(line, static_cast<double>(seconds), 20, 4);
  line += " seconds.";
  // The line above is the processor time of this process alone: the coalescent simulations, the
  // prediction and mate-allocation programs run in programs of their own, and the time spent
  // waiting for them is not in it. A batch system's time limit counts the wall time, given beside it.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallstart).count();
  std::string walled = "  Wall time of the run     = ";
  fmt::put_f(walled, wall, 20, 4);
  walled += " seconds (the programs it started included).";
  say("");
  say_exact(line);
  say_exact(walled);
  say("");
}

}  // namespace vx::run
