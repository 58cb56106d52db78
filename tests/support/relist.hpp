// The list of a run's files (common/filelist.hpp) written anew for a folder as it stands.
#pragma once

#include <filesystem>
#include "common/filelist.hpp"
#include "vexmoor/core/files.hpp"

namespace vxtest {

// The list of the run's files in `dir` written anew for its folders as they stand, as a run that had
// itself written them so would have listed them: for a test of what a window or a merge makes of a
// file that its run wrote otherwise (one made by hand, a record removed, a row cut), which their
// check of the run against its list would otherwise stop on first.
inline void relist(const std::filesystem::path& dir) {
  vx::filelist::write_list(dir, vx::core::files::run_folders, vx::core::files::runfiles);
}

}  // namespace vxtest
