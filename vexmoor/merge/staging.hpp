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

  // Makes the folder with an empty "New/" in it. One that a killed merge left is removed first,
  // unless it still holds the working folder's earlier data set ("Previous/"): that is an error
  // naming it, for the user to look at.
  explicit Staging(const std::filesystem::path& workdir);
  // Removes the folder, with whatever the merge built in it.
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Where SimulatedData/, Chromosomes/ and Selection/ of the new data set are built.
  std::filesystem::path newtree() const { return dir_ / "New"; }
  // Moves the working folder's SimulatedData/, Chromosomes/ and Selection/ aside and the new ones
  // in their place; should a rename fail, what was moved goes back and the merge stops. The
  // earlier folders are removed with the staging folder.
  void swap();

 private:
  std::filesystem::path workdir_;
  std::filesystem::path dir_;
  bool keep_ = false;
};

}  // namespace vx::merge
