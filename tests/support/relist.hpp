// The list of a run's files (common/filelist.hpp) written anew for a folder as it stands.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/filelist.hpp"

namespace vxtest {

// The list of the run's files in `dir` written anew for its folders as they stand, as a run that had
// itself written them so would have listed them: for a test of what a window or a merge makes of a
// file that its run wrote otherwise (one made by hand, a record removed, a row cut), which their
// check of the run against its list would otherwise stop on first.
inline void relist(const std::filesystem::path& dir) {
  static constexpr std::string_view folders[] = {"SimulatedData", "Chromosomes", "Selection"};
  vx::filelist::write_list(dir, folders, "RunFiles.txt");
}

}  // namespace vxtest
