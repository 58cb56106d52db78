// The ledger of a run that continues an earlier run's files.
//
// A continued run appends to the earlier run's tables in place (a copy of what they keep would
// cost a pass over them every generation) and writes files of its own beside them. Before it
// changes a file it notes, in a ledger beside the run's files, what undoes the change: the bytes a
// continued table kept, a file or folder it creates, or (put aside under another name) a file or
// folder it replaces.
// The rows a continued table held past those it keeps (generations an earlier run made and this
// one makes anew) are put aside too. A run that ends well removes the ledger and what it put aside; a run that fails undoes every
// change, so that the folder holds the earlier run alone; and a run killed while it works leaves
// the ledger, so that the next run started in the folder undoes the changes before anything else.
//
// One ledger is open at a time in a process; the writers of common/ note in it while it is open,
// from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vx {

class ContinuationLedger {
 public:
  // Undoes what a ledger left at `path` names (a killed run's changes), removes it, and opens a
  // new one there. Files written are noted only once track_writes() is called; tables continued
  // always. A ledger that cannot be carried out is an error naming it.
  explicit ContinuationLedger(std::filesystem::path path);
  ContinuationLedger(const ContinuationLedger&) = delete;
  ContinuationLedger& operator=(const ContinuationLedger&) = delete;
  // Without settle(): the run failed, and every noted change is undone. Should one not be undone,
  // the ledger stays for the next run.
  ~ContinuationLedger();
  // From here on, files created or replaced are noted too (a run that starts its folders anew has
  // nothing of an earlier run to keep).
  void track_writes() { tracking_ = true; }
  // From here on, continued tables are not noted: a run that starts its folders anew keeps the rows
  // it wrote should it fail, as it has no earlier run's tables to put back.
  void keep_continued_tables() { keep_continued_ = true; }
  // The run ended well: what it wrote stays; the ledger and what was put aside go.
  void settle();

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

  // A file or folder the run removes once its work is done (an original that a compressed copy
  // replaces, a folder the settings do not keep). While changes are noted it goes only when the run
  // ends well: a failed or killed run then leaves it, and the earlier run's files come back whole.
  // Returns false when changes are not noted (nothing of an earlier run to put back): the caller
  // removes it now.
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
  std::filesystem::path path_;
  bool settled_ = false;
  bool tracking_ = false;
  bool keep_continued_ = false;
  std::set<std::filesystem::path> written_;  // noted once (in normal form): the first note holds what was there
  std::map<std::filesystem::path, std::uintmax_t> continued_;  // the fewest bytes kept so far
  std::vector<std::filesystem::path> removed_;  // to go when the run ends well
};

}  // namespace vx
