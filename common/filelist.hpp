// The list of a run's files: every file and folder a run left in its folders, each file with its size
// and hash, written as the run ends well. It is the mark of a whole run: a folder without it holds a
// run that stopped, failed or was killed before its end (or a copy made without it), and a folder
// whose files differ from it holds what the run wrote no longer. Whatever reads a run's data set
// afterwards (a window that continues it, a merge) checks the folders against it first, so that a
// file cut short, changed by hand or replaced by something that is not a file is never taken.
//
// The list is text, one line per file or folder after a header line: the size in bytes, the hash
// (common/filehash.hpp: 16 hexadecimal digits) and the path under the run's folder, with "/" between
// its parts; a folder is "- - <path>/". The lines are in the byte order of the paths.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::filelist {

// The list's header line.
inline constexpr std::string_view kHeader = "Bytes Hash Path";

// Writes the list `root`/`list` (through a temporary: never a half list): every file and folder under the `folders`
// of `root` that are there, each file with its size and hash, as the writers of this process noted
// them (known_files) or, for a file another program wrote, read once. What is no file nor folder (a
// link, a FIFO) is left out, and so are temporaries (fsx::is_temporary): a run writes none of them
// into its data set; and so is what `leaving` names (and what is in it): what the run removes as it
// ends.
void write_list(const std::filesystem::path& root, std::span<const std::string_view> folders,
                const std::filesystem::path& list, const std::vector<std::filesystem::path>& leaving = {});

// Checks the run in `root` against its list `root`/`list`: every listed file is there, a regular file (no
// link, no folder) of its size and hash, read once (and noted in known_files, so that a file the
// process then continues takes its hash from there); every listed folder a folder. With `exact`,
// nothing else is under the `folders` either. Returns the first fault, named by the list's line and
// the file (paths under `root` as `root` is written), or an empty text when the folders hold what
// the run wrote.
std::string check_run(const std::filesystem::path& root, std::span<const std::string_view> folders,
                      const std::filesystem::path& list, bool exact);

}  // namespace vx::filelist
