// Checks shared by the readers of settings files whose lines carry a label and a value in a fixed
// order: the words a choice takes, the labels of the lines, and the input files a run needs.
//
// A choice takes exactly its own words, in any letter case; any other word (an empty one included)
// is a slip that would otherwise run a different analysis from the one meant, so it stops the run
// naming the word found and the words taken. Labels that are free (the meaning of a line comes from
// its position) stay free, but a label that names another line of the file, twice the same label,
// or a label that no line carries while the others are in place, is a line deleted, doubled or
// moved: it stops the run naming the lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Equality of two words with ASCII letter case ignored.
bool same_word(std::string_view a, std::string_view b);

// The position of `word` among `allowed` (letter case ignored), or nothing.
std::optional<std::size_t> find_word(std::string_view word, std::span<const std::string_view> allowed);

// "A", "A or B", "A, B or C".
std::string word_list(std::span<const std::string_view> words);

// The known word nearest to `word` by edit distance (letter case ignored), when it is close enough
// to be a slip of the hand (one edit in a short word, two to four in a longer one, by its length)
// and no other is as close; otherwise nothing.
std::optional<std::string_view> nearest_word(std::string_view word, std::span<const std::string_view> known);

// The message of a word that is none of a choice's words:
// "<key>: '<word>' is not one of its words; it takes A, B or C" (with "did you mean" when near one).
std::string choice_message(std::string_view key, std::string_view word, std::span<const std::string_view> allowed);

// The word of a choice: the allowed word as written in `allowed` (so that later comparisons see
// one spelling), or a stop at `file`, `line` with choice_message, preceded by `lead` when given
// (a message of the program's own that the operator knows).
std::string_view choose(std::string_view file, std::int64_t line, std::string_view key, std::string_view word,
                        std::span<const std::string_view> allowed, std::string_view lead = {});

// A line that may carry a label of the file's ordered lines.
struct LabelledLine {
  std::string label;
  std::int64_t line = 0;
  // A line of another kind that cannot be one of the ordered lines (a column line, say): found
  // where one of them belongs, it tells that one is missing.
  bool foreign = false;
};

// Checks the labels of a settings file whose lines `expected` come in a fixed order and are taken
// by position. `all` holds every line of the file that carries one of the labels (any position);
// `placed` the lines at the positions of `expected`, in order (fewer when the file is short: the
// reader names the lines it lacks). A
// label is recognised in any letter case; other labels are free and pass. Stops at the first
// fault: a label given twice (naming both lines), a label missing from the file while a line holds
// another's label in its place (naming the missing label and where it belongs), or a line whose
// label belongs to another position (naming the line, the label found and the one expected).
void check_label_order(std::string_view file, std::span<const std::string_view> expected,
                       std::span<const LabelledLine> all, std::span<const LabelledLine> placed);

// An input file a run reads, and what it is to the user.
struct NeededFile {
  std::filesystem::path path;
  std::string what;
};

// The files of `files` that do not exist, in their order.
std::vector<NeededFile> missing_files(std::span<const NeededFile> files);

// Stops naming every file of `files` that does not exist or is a folder, when one is, so that a
// folder missing several inputs is told all of them at once.
void require_files(std::span<const NeededFile> files);

}  // namespace vx
