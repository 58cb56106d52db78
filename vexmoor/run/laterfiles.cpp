#include "vexmoor/run/laterfiles.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

namespace vx::run {

namespace fs = std::filesystem;

namespace {

std::string num(std::int64_t v) { return std::to_string(v); }

// The number in the name of `entry` that `pattern` captures, when the name matches it.
std::optional<std::int64_t> numbered(const fs::path& entry, const std::regex& pattern) {
  const std::string name = entry.filename().string();
  std::smatch m;
  if (!std::regex_match(name, m, pattern)) return std::nullopt;
  return parse_i64(m[1].str());
}

struct Later {
  fs::path path;
  std::int64_t gen;  // the generation it belongs to
};

// The entries of `folder` whose name `pattern` numbers above `keep`; a number n stands for
// generation n + `shift`. Links are listed as the entries they are, never followed.
void collect(const fs::path& folder, const std::regex& pattern, std::int64_t keep, std::int64_t shift,
             std::vector<Later>& out) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (fsx::is_temporary(it->path())) continue;
    if (const auto n = numbered(it->path(), pattern); n && *n > keep) out.push_back({it->path(), *n + shift});
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    fail("cannot list the folder " + folder.string() + ": " + ec.message());
}

}  // namespace

std::int64_t check_window_continues(const core::Settings& g) {
  const fs::path& sizes = pedigree::kSizeFile;
  const std::string window = "StartStopGeneration," + num(g.specstartgen) + "," + num(g.specendgen) + " in VexmoorSpec.txt";
  std::error_code ec;
  if (!fs::exists(sizes, ec))
    fail(window + " continues the data set in this folder from generation " + num(g.specstartgen - 1) +
         ", but the folder holds no earlier run (it has no " + sizes.string() + "): start the window at generation 1");
  // The header, then one row per generation, numbered from 1.
  LineReader in(sizes);
  std::int64_t held = 0;
  if (in.next()) {
    while (in.next()) {
      if (in.blank()) continue;
      Fields f(in);
      const std::int64_t gen = f.i64("generation");
      if (gen != held + 1) in.fail("holds generation " + num(gen) + " where generation " + num(held + 1) + " belongs");
      held = gen;
    }
  }
  if (g.specstartgen > held + 1)
    fail(window + " starts the window at generation " + num(g.specstartgen) + ", but the data set in this folder " +
         (held == 0 ? std::string("holds no generation") : "ends at generation " + num(held)) + " (" + sizes.string() +
         "): a window continues it from a generation up to " + num(held + 1) + "; start the window there or earlier");
  return held;
}

void remove_later_generations(const core::Settings& g, std::int64_t lastgen, std::int64_t held) {
  // The genomes, chip, QTN and sequence files of a generation, compressed or not.
  static const std::regex generationfile(R"([A-Za-z0-9]+Generation([0-9]+)\.(txt|bin)(\.gz)?)");
  static const std::regex cyclefolder(R"(SelectionFolder([0-9]+))");
  static const std::regex accuracyfile(R"(AccuracyOfBreedingValueSelectionCycle([0-9]+)\.txt)");

  std::vector<Later> later;
  for (std::int64_t c = 1; c <= g.nchrom; ++c) collect(core::files::chromosome_folder(c), generationfile, lastgen, 0, later);
  // Cycle s makes generation ngen + s in its folder (the folder of a run stopped for an external
  // pedigree holds the evaluation of the generation it stopped at), and the window's last
  // generation, once made, is evaluated as the candidates of the cycle after it.
  const std::int64_t cycles = std::max<std::int64_t>(0, g.specendgen - g.ngen);
  const std::int64_t accuracies = cycles == 0 ? 0 : cycles + (lastgen == g.specendgen ? 1 : 0);
  const fs::path selection = core::files::selection;
  collect(selection, cyclefolder, cycles, g.ngen, later);
  collect(selection, accuracyfile, accuracies, g.ngen - 1, later);
  if (later.empty() && held <= lastgen) return;
  const std::string alone = ", so that the folder holds generations 1 to " + num(lastgen) + " alone";

  // A run sets the sizes and genders of every generation of its window before it makes them: one
  // that stopped early (at the first stage of an imported pedigree, or killed) lists generations it
  // never reached. Their rows go, and the NOTE names the generation it did reach.
  if (later.empty()) {
    std::vector<Later> made;
    for (std::int64_t c = 1; c <= g.nchrom; ++c) collect(core::files::chromosome_folder(c), generationfile, 0, 0, made);
    std::int64_t reached = 0;
    for (const Later& l : made) reached = std::max(reached, l.gen);
    say("NOTE: this window ends at generation " + num(lastgen) + "; the run in this folder made generations 1 to " +
        num(reached) + " but set the sizes of generations up to " + num(held) + ": the rows of " +
        (held == lastgen + 1 ? "generation " + num(held) : "generations " + num(lastgen + 1) + " to " + num(held)) +
        " go from the tables" + alone);
    return;
  }

  std::sort(later.begin(), later.end(), [](const Later& a, const Later& b) { return a.path < b.path; });
  std::int64_t last = lastgen;
  for (const Later& l : later) {
    last = std::max(last, l.gen);
    // Put aside by the run's ledger: a run that fails or is killed before it ends puts them back
    // with the tables. Without a ledger (the sequence called on its own) they go here.
    if (!RunLedger::clear(l.path)) fail("cannot remove " + l.path.string());
  }
  const std::string gone = last == lastgen + 1 ? "generation " + num(last) : "generations " + num(lastgen + 1) + " to " + num(last);
  say("NOTE: this window ends at generation " + num(lastgen) + ", before generation " + num(last) +
      " that the run in this folder reached: the files of " + gone +
      " go from Chromosomes/ and Selection/, and their rows from the tables" + alone);
}

}  // namespace vx::run
