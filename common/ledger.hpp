// The ledger of a run: what undoes every change the run makes to its folder.
//
// Every run of the three programs is all or nothing: one that does not end well (a stop, a failed
// write, a signal, a kill, a failed child program, a memory limit) leaves its folder as it found
// it, the seed files included, and one that ends well leaves its whole output and nothing of the
// earlier run. Before the run changes anything, it notes here what undoes the change: for a file or
// folder written anew, that it was made (undone, it goes) or, when one was there, where the earlier
// one was put aside by a rename (undone, it comes back; the run never copies an earlier run to keep
// it); for a table that a continued run carries on in place (a copy of what it keeps would cost a
// pass over it every generation), the bytes it keeps, and the rows past them put aside. What a run
// writes inside a folder it made anew is not noted: the folder goes or comes back whole.
// A run that ends well removes the ledger and what was put aside; a run that fails undoes every
// change; and a run killed while it works leaves the ledger, so that the next run started in the
// folder (whichever of the programs it is) undoes the changes before anything else.
//
// One ledger is open at a time in a process; the writers of common/ note in it while it is open,
// from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Where a run keeps its ledger, in its working folder: the same name for the three programs, so
// that whichever starts next in a folder where a run was killed puts that run's changes back. (Its
// first name, from when only a continued run kept one, is kept: a ledger that an older build left
// is still found.)
inline constexpr std::string_view kRunLedgerName = "ContinuedFiles.vx-partial";

class RunLedger {
 public:
  // Undoes what a ledger left at `path` names (a killed run's changes), removes it, and opens a
  // new one there; every change noted from here on is undone unless the run settles. A ledger that
  // cannot be carried out is an error naming it.
  explicit RunLedger(std::filesystem::path path);
  RunLedger(const RunLedger&) = delete;
  RunLedger& operator=(const RunLedger&) = delete;
  // Without settle(): the run failed, and every noted change is undone. Should one not be undone,
  // the ledger stays for the next run.
  ~RunLedger();
  // The run ended well: what it wrote stays; the ledger and what was put aside go.
  void settle();
  // Whether a ledger is open in this process (notes are taken).
  static bool open();

  // A continued table: `file` keeps its first `keep` bytes. A file noted twice goes back to the
  // fewer bytes. Cut back, a table that has other names (hard links) becomes a file of its own
  // first: no other folder changes.
  static void note_continued(const std::filesystem::path& file, std::uintmax_t keep);
  // A file about to be written anew (created, or replaced: then it is put aside here, and the
  // path is free for the writer).
  static void note_written(const std::filesystem::path& file);
  // A folder about to be made anew: undone, the folder made goes with everything in it, and a
  // folder that was there (put aside here, whole, so that the path is free for the maker) comes
  // back in its place.
  static void note_folder(const std::filesystem::path& folder) { note_written(folder); }
  // A file or folder about to be made anew: what stands at `path` is put aside (note_written), or,
  // with no ledger open, removed, with everything in it. False when something is left that cannot
  // be removed; the caller says so its own way.
  static bool clear(const std::filesystem::path& path);

  // A file or folder the run removes once its work is done (an original that a compressed copy
  // replaces, a folder the settings do not keep). One that was there before the run goes only when
  // the run ends well: a failed or killed run then leaves it, and the earlier run's files come back
  // whole. Returns false when no ledger is open or the run made the path itself (it goes with the
  // run's other files should the run fail): the caller removes it now.
  static bool remove_when_settled(const std::filesystem::path& path);
  // What the open ledger removes once the run ends well (remove_when_settled): not part of what the
  // run leaves.
  static std::vector<std::filesystem::path> removed_when_settled();

  // Undoes what the ledger at `path` names, if there is one, and removes it, with a NOTE naming
  // what it put back or removed. A ledger acts only inside its own folder (the one that holds it):
  // a note naming a path outside it (elsewhere, up a folder with "..", or through a symbolic link)
  // is an error naming the ledger, the line and the note, and nothing at all is undone.
  static void carry_out(const std::filesystem::path& path);

  // Removes the folders that a run put aside under `dir` (at any depth), and `dir` itself put aside
  // beside it, that no ledger names any longer: a run killed as it ended well, once its ledger was
  // gone, leaves them. Called once a killed run's ledger has been carried out. A link is never
  // followed.
  static void remove_stale_asides(const std::filesystem::path& dir);

 private:
  void append(const std::string& line);
  // Whether `normal` (a path as fsx::normal_path gives it) or a folder above it was noted written by
  // this run: the run made what is there, and it goes whole should the run fail. Absolute, so that
  // one file named two ways (from the working folder and from the root) is one file here.
  bool made_here(const std::filesystem::path& normal) const;
  std::filesystem::path path_;
  bool settled_ = false;
  std::set<std::filesystem::path> written_;  // noted once (fsx::normal_path): the first note holds what was there
  std::map<std::filesystem::path, std::uintmax_t> continued_;  // the fewest bytes kept so far
  std::vector<std::filesystem::path> removed_;  // to go when the run ends well
};

}  // namespace vx
