// File and folder operations, done through std::filesystem rather than a command interpreter, so
// that no setting or file content ever reaches a shell. The bool-returning forms report success as
// a flag, for the places where a failure is printed and the run goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::fsx {

namespace fs = std::filesystem;

bool exists(const fs::path& p);
// `p` made absolute (against the current folder) and in normal form (no "." or ".." parts), with no
// separator at its end.
fs::path normal_path(const fs::path& p);
// Whether `p` is `folder` or lies under it, both written alike (absolute and in normal form, say):
// compared part by part, so that /a/bc is not under /a/b.
bool is_within(const fs::path& p, const fs::path& folder);
// Removes a file or a folder with everything in it; false when something could not be removed.
bool remove_tree(const fs::path& p);
// Removes a file if it is there; false only when it is there and cannot be removed.
bool remove_file(const fs::path& p);
// Creates one folder whose parent exists; false when it cannot be created or already exists.
bool make_dir(const fs::path& p);
// Copies a file over any existing one, keeping its permissions.
bool copy_file_over(const fs::path& from, const fs::path& to);
// The same, saying in `why` what failed: the file that could not be read or written, and the
// system's reason (such as a file-size limit). A cut copy is removed.
bool copy_file_over(const fs::path& from, const fs::path& to, std::string& why);
// The same, showing `look` each piece of the file in turn as it passes to the copy, so that one
// read both checks and copies it: a false from `look` ends the copy there and removes it, with the
// reason `look` put in `why`.
using CopyLook = std::function<bool(std::string_view piece, std::string& why)>;
bool copy_file_over(const fs::path& from, const fs::path& to, std::string& why, const CopyLook& look);
// Copies a folder with everything in it (into `to`, which is created).
bool copy_tree(const fs::path& from, const fs::path& to);
bool move_path(const fs::path& from, const fs::path& to);
bool make_executable(const fs::path& p);

// Replaces the file with `content` through a temporary file and a rename: never a half file.
void write_file_atomic(const fs::path& p, std::string_view content);

// The temporary beside `p` that an atomic rewrite of `p` writes before renaming it over `p`: its
// name is that of `p` and a suffix that no file of the programs' own ends in, so that a later run
// finds what a killed run left without guessing and removes nothing else.
inline constexpr std::string_view temporary_suffix = ".vx-partial";
fs::path temporary_for(const fs::path& p);
bool is_temporary(const fs::path& p);
// Removes the temporaries that atomic rewrites interrupted by a kill or a crash left in `dir`, and
// in its subfolders when `recursive`; returns how many there were. A missing folder holds none;
// one that cannot be removed is an error naming it.
std::size_t remove_stale_temporaries(const fs::path& dir, bool recursive = false);
// Holds the current folder for this process until it ends (an exclusive lock on the folder), so
// that a second run of one of our programs started there stops at once, naming it, with the exit
// status of a busy folder (fail_busy), instead of writing the same files. Called first, before a
// run removes or changes anything. A file system that does not lock lets the run go on.
void lock_working_folder();
// Keeps the first `size` bytes of a file (continuing a table after its kept records). A symbolic
// link at the name is refused, never followed: what it leads to is not the run's to cut.
void truncate_file(const fs::path& p, std::uintmax_t size);
// The same, saying in `why` what failed.
bool truncate_file(const fs::path& p, std::uintmax_t size, std::string& why);
// For a file about to be changed in place (cut back, or continued at its end): a regular file that
// has other names (hard links, such as `cp -al` makes for a cheap copy of a folder) is first
// copied, bytes and permissions, to a file of its own that takes its name, so that the change
// reaches no other folder. A symbolic link there is refused: what it leads to is never changed. A
// missing file is left to the caller. The first form stops naming the file; the second returns
// false with the reason in `why`.
void own_file(const fs::path& p);
bool own_file(const fs::path& p, std::string& why);
// The first symbolic link at or under `dir` (itself, or a folder below it, looked at without
// following any link) that leads to a folder or to nothing, and where it leads; nothing when there
// is none. For a run that works on the folders it finds: a link among them would have it change
// files elsewhere.
struct FolderLink {
  fs::path link, target;
};
std::optional<FolderLink> find_folder_link(const fs::path& dir);

// What tells one version of a file from another without reading it: its device and inode (a file
// replaced by a rename is another inode), its size and its time of last change to the nanosecond.
// For a copy of a file's content held in memory, to be trusted only while the file is the one it
// was taken from.
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = -1, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
  // The file's stamp; that of no file (size -1) when it cannot be looked at.
  static FileStamp of(const fs::path& p);
};

}  // namespace vx::fsx
