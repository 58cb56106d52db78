#include "vexmoor/founders/runmacs.hpp"

#include <filesystem>
#include <string>
#include <string_view>

#include "common/fsutil.hpp"
#include "common/process.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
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

// Prints the failure line of the step, then stops naming the program and the folder.
[[noreturn]] void failed(std::string_view line, std::string_view program, const fs::path& folder,
                         std::string_view what) {
  say(line);
  fail("the program " + std::string(program) + " in " + folder.string() + ": " + std::string(what));
}

void copy_into_folders(std::string_view program, std::string_view line, std::int64_t nchrom) {
  const auto found = find_program(program);
  if (!found)
    failed(line, program, fs::current_path(), "not found in the working directory nor beside the vexmoor program");
  for (std::int64_t c = 1; c <= nchrom; ++c) {
    const fs::path folder = core::files::chromosomefolder(c);
    std::string why;
    if (!fsx::copy_file_over(*found, folder / program, why))
      failed(line, program, folder, "could not be copied there from " + found->string() + ": " + why);
  }
}

// The stand-in's own account of why it failed: the last error line of its messages, or nothing.
// It names what the folder's log alone would otherwise tell, such as an outside program that is
// not installed and the package that provides it.
std::string reported_error(const fs::path& messages) {
  constexpr std::string_view mark = "ERROR: ";
  std::string said;
  try {
    if (!fs::is_regular_file(messages)) return said;
    LineReader in(messages);
    while (in.next())
      if (in.line().starts_with(mark)) said = in.line().substr(mark.size());
  } catch (const Stop&) {
    // An unreadable log hides nothing that the failure itself does not say.
  }
  return said;
}

}  // namespace

std::int64_t macsseed(std::int64_t idum, std::int64_t chrom) {
  // The finaliser of the SplitMix64 generator: every input bit reaches every output bit.
  std::uint64_t z = static_cast<std::uint64_t>(idum) + 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(chrom);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<std::int64_t>(z & ((std::uint64_t{1} << 53) - 1));
}

void runmacs(core::Run& run) {
  const auto nchrom = run.global.nchrom;
  if (nchrom > 0) {
    copy_into_folders(simulator, "failure : Vexmoor : RunMacs A", nchrom);
    copy_into_folders(converter, "failure : Vexmoor : RunMacs B", nchrom);
  }
  say("Performing MaCS for each chromosome in series");
  for (std::int64_t c = 1; c <= nchrom; ++c) {
    say_exact("");
    std::string line = "Chromosome: ";
    fmt::put_ld_i(line, c);
    say(line);
    runmacshelper(run, c);
  }
  say("MaCS finished");
  say_exact("     ");
}

void runmacshelper(core::Run& run, std::int64_t chrom) {
  auto& g = run.global;
  const fs::path folder = core::files::chromosomefolder(chrom);

  std::string macsparams;
  initmacscases(g.pophistorymacs.view(), macsparams, g.mutationratemacs, g.morgans, g.morgansmacs,
                g.internalmorgansvexmoor, g.internalmorgansmacs, g.internalchrlenbasesmacs, g.internalmutationratemacs,
                g.chrlengthbasesmacs, g.effecpopsize, g.internaleffecpopsize);
  const std::string nhapsstr = std::to_string(g.nhaps);
  if (g.recombhotspotsonoff) readrecombspecformacs(chrom, ".");
  const std::int64_t seed = macsseed(run.rng.idum, chrom);

  // Recorded before the runs, so that a failed run still shows what it was asked to do.
  {
    TextOut used(folder / "MaCSParametersUsed.txt", TextOut::Mode::Atomic);
    used.ld_line(nhapsstr + " " + std::string(rtrim(macsparams)) + " -s " + std::to_string(seed));
    used.close();
  }

  // Results of an earlier run must never pass for this run's.
  for (const char* name : {"output.txt", "debug.txt", "FinishedMacs.txt"}) fsx::remove_file(folder / name);
  for (const std::string_view name : converter_files) fsx::remove_file(folder / name);

  const auto args = macs_arguments(g.nhaps, macsparams, g.recombhotspotsonoff, seed);
  const auto sim = run_process(fs::path(".") / simulator, args, folder,
                               {.stdout_path = "output.txt", .stderr_path = "debug.txt"});
  if (!sim.ok()) {
    const std::string said = reported_error(folder / "debug.txt");
    failed("failure : Vexmoor : RunMacsRewrite A", simulator, folder,
           sim.describe() + (said.empty() ? "" : ": " + said) + " (its messages are in debug.txt)");
  }

  say("Running Pellick");
  const auto conv = run_process(fs::path(".") / converter, {nhapsstr}, folder);
  if (!conv.ok()) failed("failure : Vexmoor : RunMacsRewrite B", converter, folder, conv.describe());
  for (const std::string_view name : converter_files)
    if (!fs::is_regular_file(folder / name))
      failed("failure : Vexmoor : RunMacsRewrite B", converter, folder, "left no file " + std::string(name));
  if (!fsx::copy_file_over(folder / core::files::segsites, folder / "FinishedMacs.txt"))
    failed("failure : Vexmoor : RunMacsRewrite B", converter, folder,
           "its " + std::string(core::files::segsites) + " could not be copied");
}

}  // namespace vx::founders
