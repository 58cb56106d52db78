// Starting one of our programs (an analysis program or a stand-in for an outside tool) inside a
// folder of the run: found in the working directory or beside the running executable, copied into
// the folder so that the folder can be rerun by hand, started there with an argument vector and its
// messages in a log file. Results of an earlier run are cleared first (put aside by the run's
// ledger), so that nothing left behind can pass for this run's. Every failure prints the step's
// failure line, then stops naming the program, the folder and what went wrong.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.hpp"

namespace vx {

// Every program a run starts in a folder of its own, by the name it is found under: the coalescent
// simulator and its converter, the two analysis programs, the relationship-matrix and the
// mate-allocation programs. A failed one is reported with its own word on why, and each has its
// case in the tests that show that; a program not listed here is not started.
inline constexpr std::string_view kFolderPrograms[] = {"macs", "Pellick", "quenrath", "QuenrathP", "Ostrel", "Tolvane"};

class FolderProgram {
 public:
  // Finds `name` (see find_program); when it is in neither place, prints `failure_line` and stops
  // naming `folder`, the folder it was wanted for (the working directory when empty), and the
  // working directory searched.
  FolderProgram(std::string_view name, std::string_view failure_line, const std::filesystem::path& folder = {});

  // The copy already in `folder` (put there by copy_into), without a search.
  static FolderProgram in_folder(std::string_view name, const std::filesystem::path& folder);

  const std::string& name() const { return name_; }
  const std::filesystem::path& source() const { return source_; }

  // Copies the program into `folder`, replacing an earlier copy.
  void copy_into(const std::filesystem::path& folder, std::string_view failure_line) const;

  // Runs the copy in `folder` with `args`; standard input is /dev/null. On a non-zero exit status,
  // a signal or a failed write of its messages, prints `failure_line` and stops, adding the
  // program's own word on why (ProcessResult::failure): its log is in the folder of a run that
  // fails, which the run puts back as it found it, so the word is on the screen or nowhere.
  // Returns how it ended when it ended well, for a caller that finds its results short to say
  // what it said (ProcessResult::ended_well).
  ProcessResult run(const std::vector<std::string>& args, const std::filesystem::path& folder,
                    const Redirect& redirect, std::string_view failure_line) const;

  // Prints `failure_line`, then stops: "the program <name> in <folder>: <what>".
  [[noreturn]] void failed(std::string_view failure_line, const std::filesystem::path& folder,
                           std::string_view what) const;

 private:
  FolderProgram() = default;
  std::string name_;
  std::filesystem::path source_;
};

// Removes the named files of `folder` (and nothing else), through the run's ledger where one is
// open (see RunLedger::note_written); a file that cannot be removed stops, since it could pass for
// a result of the next run.
void clear_results(const std::filesystem::path& folder, std::span<const std::string_view> names);
void clear_results(const std::filesystem::path& folder, std::initializer_list<std::string_view> names);
void clear_results(const std::filesystem::path& folder, const std::vector<std::string>& names);

}  // namespace vx
