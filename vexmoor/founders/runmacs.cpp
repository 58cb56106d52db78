#include "vexmoor/founders/runmacs.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/inorder.hpp"
#include "common/folderprogram.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/histories.hpp"
#include "vexmoor/founders/hotspots.hpp"
#include "vexmoor/founders/macscases.hpp"

namespace vx::founders {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view simulator = "macs";
constexpr std::string_view converter = "Pellick";

// The converter's files, which the extraction reads.
constexpr std::string_view converter_files[] = {core::files::segsites, core::files::macshaplotypes,
                                               core::files::physicalmapinput};

void copy_into_folders(const FolderProgram& program, std::string_view line, std::int64_t nchrom) {
  for (std::int64_t c = 1; c <= nchrom; ++c) program.copy_into(core::files::chromosome_folder(c), line);
}

}  // namespace

std::int64_t macs_seed(std::int64_t idum, std::int64_t chrom) {
  // The finaliser of the SplitMix64 generator: every input bit reaches every output bit.
  std::uint64_t z = static_cast<std::uint64_t>(idum) + 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(chrom);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<std::int64_t>(z & ((std::uint64_t{1} << 53) - 1));
}

namespace {

// One chromosome, reading the run's settings (nothing else of the run) and writing only in the
// chromosome's folder, so that several chromosomes can run at once.
void simulate_chromosome(const core::Settings& g, std::int64_t seed, std::int64_t chrom) {
  const fs::path folder = core::files::chromosome_folder(chrom);

  const std::string macsparams = macs_parameters(g.pophistorymacs.view(), core::history_settings(g));
  const std::string nhapsstr = std::to_string(g.nhaps);
  if (g.recombhotspotsonoff) read_recomb_spec_for_macs(chrom, ".");

  // Recorded before the runs, so that a failed run still shows what it was asked to do.
  {
    TextOut used(folder / "MaCSParametersUsed.txt", TextOut::Mode::Atomic);
    used.ld_line(nhapsstr + " " + std::string(rtrim(macsparams)) + " -s " + std::to_string(seed));
    used.close();
  }

  // Results of an earlier run must never pass for this run's.
  clear_results(folder, {"output.txt", "debug.txt", "FinishedMacs.txt"});
  clear_results(folder, converter_files);

  // The copies in the folder are run; the names only label the failures.
  const FolderProgram sim = FolderProgram::in_folder(simulator, folder);
  sim.run(macs_arguments(g.nhaps, macsparams, g.recombhotspotsonoff, seed), folder,
          {.stdout_path = "output.txt", .stderr_path = "debug.txt"}, "failure : Vexmoor : RunMacsRewrite A");

  // The converter is the simulator output's only reader: its pages go to the disk meanwhile, so
  // that they can leave the cache once it is done.
  send_to_disk(folder / "output.txt");
  say("Running Pellick");
  const FolderProgram conv = FolderProgram::in_folder(converter, folder);
  const ProcessResult converted = conv.run({nhapsstr}, folder, {}, "failure : Vexmoor : RunMacsRewrite B");
  // Its memory serves the writes that follow.
  drop_from_cache(folder / "output.txt");
  for (const std::string_view name : converter_files)
    if (!fs::is_regular_file(folder / name))
      conv.failed("failure : Vexmoor : RunMacsRewrite B", folder,
                  "left no file " + std::string(name) + " (" + converted.ended_well() + ")");
  if (std::string why; !fsx::copy_file_over(folder / core::files::segsites, folder / "FinishedMacs.txt", why))
    conv.failed("failure : Vexmoor : RunMacsRewrite B", folder,
                "its " + std::string(core::files::segsites) + " could not be copied: " + why);
}

}  // namespace

void run_macs(const core::Settings& settings, const core::Ran1& rng, const std::function<void(std::int64_t)>& done) {
  const auto nchrom = settings.nchrom;
  if (nchrom > 0) {
    copy_into_folders(FolderProgram(simulator, "failure : Vexmoor : RunMacs A"), "failure : Vexmoor : RunMacs A", nchrom);
    copy_into_folders(FolderProgram(converter, "failure : Vexmoor : RunMacs B"), "failure : Vexmoor : RunMacs B", nchrom);
  }
  // The chromosomes are independent (each simulator seeded from the run's state and the chromosome
  // number, nothing drawn), so they run side by side on the CPUs the process may use; the screen
  // follows the chromosome order, as one after the other. The line says which way they run.
  const auto nruns = static_cast<std::size_t>(std::max<std::int64_t>(nchrom, 0));
  const int cpus = usable_cpus();
  const std::size_t at_once = std::min(nruns, static_cast<std::size_t>(cpus));
  if (at_once > 1)
    say("Performing MaCS for each chromosome side by side, up to " + std::to_string(at_once) + " at a time");
  else
    say("Performing MaCS for each chromosome in series");
  // The seeds come from the run's state before anything after a chromosome draws from it.
  const std::int64_t idum = rng.idum;
  run_in_order(
      nruns, cpus,
      [&](std::size_t k) {
        const auto c = static_cast<std::int64_t>(k) + 1;
        say_exact("");
        std::string line = "Chromosome: ";
        fmt::put_ld_i(line, c);
        say(line);
        simulate_chromosome(settings, macs_seed(idum, c), c);
      },
      [&](std::size_t k) {
        if (done) done(static_cast<std::int64_t>(k) + 1);
      },
      // A chromosome after the one that failed, begun alongside it: its results go, as one after
      // the other would never have made them (best effort; the failure is what is reported).
      [&](std::size_t k) {
        const fs::path folder = core::files::chromosome_folder(static_cast<std::int64_t>(k) + 1);
        for (const std::string_view name : {"MaCSParametersUsed.txt", "output.txt", "debug.txt", "FinishedMacs.txt"})
          fsx::remove_file(folder / name);
        for (const std::string_view name : converter_files) fsx::remove_file(folder / name);
      });
  say("MaCS finished");
  say_exact("     ");
}

}  // namespace vx::founders
