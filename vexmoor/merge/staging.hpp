// The folder beside the run's own in which a merge builds its data set, and the renames that put
// the data set in place.
#pragma once

#include <filesystem>
#include <string_view>

namespace vx::merge {

class Staging {
 public:
  // The folder inside the working folder, on its file system, so that the swap is renames only.
  static constexpr std::string_view kName = "MergeStaging.vx-partial";

  // Makes the folder with an empty "New/" in it, after recover(); the run's ledger notes it as
  // made by the run.
  explicit Staging(const std::filesystem::path& workdir);
  // What a merge killed in `workdir` by an older build, which swapped through a "Previous/" folder
  // of its own, left: the folder is removed, and when it still holds the working folder's earlier
  // data set ("Previous/", a swap cut short), that set is put back first and the part of the new
  // one moved in goes back into "New/", with a NOTE. A folder that cannot be put back so is an
  // error naming it, for the user to look at. Every start of a run calls it, once the run's ledger
  // has been carried out: the folder would otherwise lie there until the next merge.
  static void recover(const std::filesystem::path& workdir);
  // Removes the folder, with whatever the merge built in it.
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Where SimulatedData/, Chromosomes/ and Selection/ of the new data set are built.
  std::filesystem::path new_tree() const { return dir_ / "New"; }
  // Writes the list of the new data set's files (RunFiles.txt), then puts the working folder's
  // SimulatedData/, Chromosomes/, Selection/ and list aside through the run's ledger and moves the
  // new ones into their place. Until the run settles its ledger, a stop or a kill puts the earlier
  // folders back, with the seed files the merge rewrote: one change, undone whole; once it settles,
  // the earlier folders go.
  void swap();

 private:
  std::filesystem::path workdir_;
  std::filesystem::path dir_;
};

// Removes what a killed or crashed earlier run left in the working folder `root` (the current one
// when empty, whose paths messages then show relative) once its ledger has been carried out: the
// temporaries of atomic rewrites there and in its "Chromosomes/", "SimulatedData/" and
// "Selection/", the folders put aside by a run killed as it ended, and a merge's staging folder
// (see Staging::recover).
void remove_leftovers(const std::filesystem::path& root = {});

}  // namespace vx::merge
