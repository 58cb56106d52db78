#include "vexmoor/merge/staging.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/filelist.hpp"
#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/files.hpp"

namespace vx::merge {

namespace fs = std::filesystem;

namespace {
// What a data set is in the working folder: its three folders and the list of their files.
constexpr auto kFolders = [] {
  std::array<std::string_view, std::size(core::files::run_folders) + 1> out{};
  std::ranges::copy(core::files::run_folders, out.begin());
  out.back() = core::files::runfiles;
  return out;
}();
}  // namespace

namespace {
// Whether `folder` is a folder (not a link to one) that holds anything.
bool holds_anything(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(folder, ec)) && !(fs::is_empty(folder, ec) && !ec);
}
// Whether anything, a link included, holds the name.
bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
}  // namespace

void Staging::recover(const fs::path& workdir) {
  const fs::path dir = workdir / kName, previous = dir / "Previous", fresh = dir / "New";
  if (!taken(dir)) return;
  // Only a real folder is a merge's: a link at its name, or at the folders in it, leads to another
  // folder, which is not looked into (the link alone goes).
  if (std::error_code ec; fs::is_directory(fs::symlink_status(dir, ec)) && holds_anything(previous)) {
    const std::string named = dir.string() +
                              " holds the data set of this folder from before a merge that was interrupted while it "
                              "swapped the folders; move its folders back by hand and remove it";
    // The swap moves the earlier folders into Previous/ first, then the new ones out of New/, one
    // at a time: a new folder missing from New/ is the one of that name in the working folder.
    if (!fs::is_directory(fs::symlink_status(fresh, ec))) fail(named);
    for (const auto name : kFolders)
      if (!taken(fresh / name) && taken(workdir / name) && !fsx::move_path(workdir / name, fresh / name))
        fail("cannot rename " + (workdir / name).string() + " to " + (fresh / name).string() + "; " + named);
    for (const auto name : kFolders) {
      if (!taken(previous / name)) continue;
      if (taken(workdir / name)) fail((workdir / name).string() + " is in the way; " + named);
      if (!fsx::move_path(previous / name, workdir / name))
        fail("cannot rename " + (previous / name).string() + " to " + (workdir / name).string() + "; " + named);
    }
    say("NOTE: a merge was interrupted while it swapped the folders: the earlier data set of this folder is put "
        "back from " + dir.string());
  }
  if (!fsx::remove_tree(dir)) fail("cannot remove " + dir.string() + ", left by an interrupted merge");
}

void remove_leftovers(const fs::path& root) {
  // The run's own folders, and the seed files beside them: a run never writes elsewhere.
  fsx::remove_stale_temporaries(root.empty() ? fs::path(".") : root);
  for (const std::string_view folder : core::files::run_folders) {
    fsx::remove_stale_temporaries(root / folder, true);
    RunLedger::remove_stale_asides(root / folder);
  }
  // And the folder a killed merge built its data set in, the earlier data set put back should the
  // merge have been killed in the middle of putting the new one in place.
  Staging::recover(root.empty() ? fs::current_path() : root);
}

Staging::Staging(const fs::path& workdir) : workdir_(workdir), dir_(workdir / kName) {
  recover(workdir_);
  // Made by the run: a merge that fails or is killed takes it away with all that was built in it.
  RunLedger::note_folder(dir_);
  if (!fsx::make_dir(dir_) || !fsx::make_dir(new_tree())) fail("cannot make " + new_tree().string());
}

Staging::~Staging() { fsx::remove_tree(dir_); }

void Staging::swap() {
  // The mark of a whole data set, written once every file of it is: a run continues the merged set
  // only as the merge left it.
  filelist::write_list(new_tree(), core::files::run_folders, core::files::runfiles);
  // A merge started outside a run of the program (a benchmark's) swaps under a ledger of its own.
  std::optional<RunLedger> own;
  if (!RunLedger::open()) own.emplace(workdir_ / kRunLedgerName);
  for (const auto name : kFolders) {
    const fs::path from = new_tree() / name, to = workdir_ / name;
    // The earlier folder is put aside by the ledger (a rename), and the new one takes its name.
    RunLedger::note_folder(to);
    if (!fsx::move_path(from, to))
      fail("cannot rename " + from.string() + " to " + to.string() + "; the working folder is put back as it was");
  }
  if (own) own->settle();
}

}  // namespace vx::merge
