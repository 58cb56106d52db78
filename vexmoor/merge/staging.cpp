#include "vexmoor/merge/staging.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/filelist.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/files.hpp"

namespace vx::merge {

namespace fs = std::filesystem;

namespace {
// What a data set is in the working folder: its three folders and the list of their files.
const std::array<std::string_view, 4> kFolders = {core::files::simulateddata, core::files::chromosomes,
                                                  core::files::selection, core::files::runfiles};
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

Staging::Staging(const fs::path& workdir) : workdir_(workdir), dir_(workdir / kName) {
  recover(workdir_);
  if (!fsx::make_dir(dir_) || !fsx::make_dir(new_tree())) fail("cannot make " + new_tree().string());
}

Staging::~Staging() {
  if (!keep_) fsx::remove_tree(dir_);
}

void Staging::swap() {
  // The mark of a whole data set, written once every file of it is: a run continues the merged set
  // only as the merge left it.
  filelist::write_list(new_tree(), core::files::run_folders, core::files::runfiles);
  const fs::path previous = dir_ / "Previous";
  if (!fsx::make_dir(previous)) fail("cannot make " + previous.string());
  // The renames done so far, undone in reverse order should a later one fail.
  std::vector<std::pair<fs::path, fs::path>> done;
  const auto move = [&](const fs::path& from, const fs::path& to) {
    if (fsx::move_path(from, to)) {
      done.emplace_back(from, to);
      return;
    }
    bool back = true;
    for (auto it = done.rbegin(); it != done.rend(); ++it) back = fsx::move_path(it->second, it->first) && back;
    if (back) fail("cannot rename " + from.string() + " to " + to.string() + "; the working folder is left as it was");
    const std::string what = "cannot rename " + from.string() + " to " + to.string() + ", nor move back what was moved; ";
    // An earlier data set still in the staging folder must outlive this run.
    if (!holds_anything(previous))
      fail(what + "the folder held no earlier data set, and now holds part of this merge's: run the merge again");
    keep_ = true;
    fail(what + "the folder's earlier data set is in " + previous.string());
  };
  for (const auto name : kFolders)
    if (fsx::exists(workdir_ / name)) move(workdir_ / name, previous / name);
  for (const auto name : kFolders) move(new_tree() / name, workdir_ / name);
  // The merged data set is in place. Renamed in one step, the earlier one is never found in part
  // under Previous/ by a start that follows a kill while it is removed.
  if (!fsx::move_path(previous, dir_ / "Discarded")) {
    keep_ = true;
    fail("the merged data set is in place, but " + previous.string() +
         " (this folder's earlier data set) cannot be renamed for removal: remove " + dir_.string() + " by hand");
  }
}

}  // namespace vx::merge
