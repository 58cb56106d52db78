// The list of a run's files (common/filelist.hpp) written anew for a folder as it stands, and a run
// checked against its list.
#pragma once

#include <filesystem>
#include <string>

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

// The run in `dir` checked against its list of files, as a window or a merge checks it, nothing
// unlisted under its folders: the first fault, or an empty text when the folders hold what it wrote.
inline std::string check_listed(const std::filesystem::path& dir) {
  return vx::filelist::check_run(dir, vx::core::files::run_folders, vx::core::files::runfiles, true);
}

}  // namespace vxtest
