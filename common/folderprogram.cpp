#include "common/folderprogram.hpp"

#include <algorithm>
#include <iterator>

#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/stop.hpp"

namespace vx {

namespace fs = std::filesystem;

FolderProgram::FolderProgram(std::string_view name, std::string_view failure_line, const fs::path& folder)
    : name_(name) {
  const auto found = find_program(name);
  if (!found) {
    const fs::path here = fs::current_path();
    failed(failure_line, folder.empty() ? here : folder,
           "not found in the working directory " + here.string() + " nor beside the vexmoor program");
  }
  source_ = *found;
}

FolderProgram FolderProgram::in_folder(std::string_view name, const fs::path& folder) {
  FolderProgram p;
  p.name_ = name;
  p.source_ = folder / name;
  return p;
}

void FolderProgram::failed(std::string_view failure_line, const fs::path& folder, std::string_view what) const {
  say(failure_line);
  fail("the program " + name_ + " in " + folder.string() + ": " + std::string(what));
}

void FolderProgram::copy_into(const fs::path& folder, std::string_view failure_line) const {
  std::error_code ec;
  // Already there (the working folder itself): nothing to copy, and copying onto itself would fail.
  if (fs::equivalent(source_, folder / name_, ec)) return;
  // Copied beside the target and renamed over it: an earlier copy may still be mapped by a run
  // that has just ended (or one started by hand), and a busy executable cannot be written.
  const fs::path target = folder / name_;
  const fs::path temporary = fsx::temporary_for(target);
  std::string why;
  if (!fsx::copy_file_over(source_, temporary, why))
    failed(failure_line, folder, "could not be copied there from " + source_.string() + ": " + why);
  fs::rename(temporary, target, ec);
  if (ec) {
    fsx::remove_file(temporary);
    failed(failure_line, folder, "could not be copied there from " + source_.string() + ": " + ec.message());
  }
}

ProcessResult FolderProgram::run(const std::vector<std::string>& args, const fs::path& folder,
                                 const Redirect& redirect, std::string_view failure_line) const {
  if (std::find(std::begin(kFolderPrograms), std::end(kFolderPrograms), name_) == std::end(kFolderPrograms))
    failed(failure_line, folder, "is not among the programs a run starts");
  const auto r = run_process(fs::path(".") / name_, args, folder, redirect);
  if (r.ok()) return r;
  // The program's own word on why comes with the failure, as it passed through here: its log goes
  // with the failed run's folder (or could not be written, on a full disk), and a later program's
  // complaint about what this one left would name a symptom only.
  failed(failure_line, folder, r.failure());
}

namespace {
void clear_one(const fs::path& folder, std::string_view name) {
  const fs::path p = folder / name;
  // An earlier run's result is put aside by the run's ledger (the run gets it back should it fail);
  // what is left at the name (all of it, without a ledger) goes.
  if (!RunLedger::clear(p)) fail("could not remove " + p.string() + " before running the program that writes it");
}
}  // namespace

void clear_results(const fs::path& folder, std::span<const std::string_view> names) {
  for (const auto name : names) clear_one(folder, name);
}

void clear_results(const fs::path& folder, std::initializer_list<std::string_view> names) {
  clear_results(folder, std::span<const std::string_view>(names.begin(), names.size()));
}

void clear_results(const fs::path& folder, const std::vector<std::string>& names) {
  for (const auto& name : names) clear_one(folder, name);
}

}  // namespace vx
