// The files a merge takes from its base run's folders, one table for both merges: whether each
// merge copies a file as it is or writes it anew for the merged data set, and the check a copied
// file gets while its bytes pass to the copy, so that a merge copies no file it has not read whole.
// Before anything is read the merge has checked every file of every run it takes against the list
// of the run's files (a file cut short, changed, or not a file stops it there); the copy is then
// compared with that file as the check found it, and the entry's check reads the bytes besides, a
// file its run itself wrote wrong stopping the merge too, naming the file, the line and the run. A
// file the table does not know is not copied unread but stops the merge, naming it.
//
// The files that a merge writes anew (the tables of individuals, the files of the merged
// generations) are not copied: their rows are checked as the merge reads them from the runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vx::merge {

// What a copied file is read for.
enum class Check {
  // `header` lines of text, then rows of numbers, `fields` to a row (0: as many as the first row
  // holds), where a column of `words` may hold a word (a text without a digit) in place of a number;
  // the last line ended. A number is written as the readers take one (a sign, digits, a point, an
  // exponent), or as the writers write a value that is none (NaN, Inf, Infinity).
  Table,
  // Lines of labels and numbers (a report of variance components, a program's command line): every
  // word that begins as a number does (with a digit, or a sign or a point before one) is one; the
  // last line ended.
  Report,
  // A file the run may have taken as the user wrote it (an imported pedigree, training results
  // given from outside): each value, separated by blanks, tabs or commas as the run's reader takes
  // them, a number; blank lines passed over, the last line ended or not.
  Values,
  // A record for a person, with no layout a run reads (the settings a run wrote for a program it
  // started, a program's screen output): the last line ended.
  Text,
  // Binary records, each framed by its byte count before and after it (a part of a long record
  // framed likewise): every frame whole and matched, nothing after the last.
  Framed,
  // A copy of a program the run started, kept beside its files to repeat that run by hand: an
  // executable whose size reaches the end of the tables its header places; a script (its first
  // line "#!...") text whose last line is ended.
  Program,
};

// What a merge does with a file of the base (the replicate merge: with one of "Selection/", a file of
// the run its list names first).
enum class Taken {
  // As it is, with the check of its entry; a merge may then rewrite columns or add rows (the
  // replicate merge keeps a set's information file as the template of its rewritten frequencies)
  Copied,
  Rewritten,  // written anew for the merged data set from the runs' files; the base's is not copied
};

// The two merges.
enum class Merge { Ids, Directories };

// The rows of a lower triangle: row k holds k numbers.
inline constexpr int kTriangle = -1;

struct CopiedFile {
  // The path under the run's folder. "<...>" stands for a whole number (a chromosome, chip,
  // generation, selection cycle, trait or QTN model); "{a|b}" for either text.
  std::string_view name;
  Check check = Check::Table;
  int header = 0;            // Table: header lines
  int fields = 0;            // Table: numbers to a row; 0: as many as the first row; kTriangle
  std::uint32_t words = 0;   // Table: bit k - 1 set when column k may hold a word
  bool empty = false;        // a run may leave the file empty (it holds no row)
  std::string_view holds;    // Table: what a row holds, for the messages
  Taken ids = Taken::Copied;          // by the replicate merge (which takes generation 1 of the base only)
  Taken directories = Taken::Copied;  // by the merge of run directories
  Taken taken_by(Merge m) const { return m == Merge::Ids ? ids : directories; }
};

// Every file a merge takes from a run's SimulatedData/, Chromosomes/ or Selection/.
std::span<const CopiedFile> copied_files();

// The entry of the file at `rel` (a path under the run's folder), or null.
const CopiedFile* copied_file(const std::filesystem::path& rel);

// Whether `name` (a path under a run's folder, with "/" between its parts) is of the entry's name.
bool matches(std::string_view pattern, std::string_view name);

// Copies `from` to `to` with one read of `from`, checking its bytes as `file` says while they pass,
// and the copy against `from` as the check of its run's files found it (known_files). A file that
// fails its check, or that is not as that check found it, stops the merge naming the file, the line
// where the fault lies and `source` (the run it is of, with its merge-list line); the cut copy is
// removed.
void copy_checked(const CopiedFile& file, const std::filesystem::path& from, const std::filesystem::path& to,
                 const std::string& source);

}  // namespace vx::merge
