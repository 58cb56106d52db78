/*
 * Matches the words and labels of a settings file against fixed lists and ends the run through
 * `fail` or `fail_at` when one does not fit. Matching comes first and ignores ASCII case; the edit
 * distance is worked out only after a miss, to offer a suggestion. The label check first notes
 * which line carries each expected label, then walks the lines by position and uses those notes to
 * word its message. Nothing is kept between calls.
 */
#include "common/settingwords.hpp"

#include <algorithm>
#include <numeric>

#include "common/stop.hpp"
#include "common/textin.hpp"

namespace vx {

namespace {

// Folds A to Z only, whatever the locale; other bytes, such as those of an accented UTF-8 letter,
// must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Levenshtein distance with letter case ignored.
std::size_t distance(std::string_view a, std::string_view b) {
  // One row of the edit table serves for all: after step i, row[j] is the distance from the first
  // i letters of `a` to the first j of `b`. Two swapped letters count as two edits, so "ture" is 2
  // from "true".
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, since it is the diagonal neighbour of
      // the next column.
      const std::size_t up = row[j];
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
      diag = up;
    }
  }
  return row[b.size()];
}

std::optional<std::size_t> find_label(std::string_view label, std::span<const std::string_view> expected) {
  return find_word(label, expected);
}

std::string at_line(std::int64_t line) { return "line " + std::to_string(line); }

}  // namespace

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::optional<std::size_t> find_word(std::string_view word, std::span<const std::string_view> allowed) {
  // The first match wins, so of two entries that differ only in case the later is never found.
  for (std::size_t i = 0; i < allowed.size(); ++i)
    if (same_word(word, allowed[i])) return i;
  return std::nullopt;
}

std::string word_list(std::span<const std::string_view> words) {
  std::string s;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) s += i + 1 == words.size() ? " or " : ", ";
    s += words[i];
  }
  return s;
}

std::optional<std::string_view> nearest_word(std::string_view word, std::span<const std::string_view> known) {
  // One edit in a short word, and about one in four letters of a longer one (two to four).
  const std::size_t limit = word.size() <= 5 ? 1 : std::min<std::size_t>(4, std::max<std::size_t>(2, word.size() / 4));
  std::optional<std::string_view> best;
  // One above the limit: a word farther off than that changes nothing. A word of 12 letters has
  // the limit 3, so the search starts from 4.
  std::size_t best_d = limit + 1;
  bool tie = false;
  for (const auto k : known) {
    const std::size_t d = distance(word, k);
    if (d < best_d) {
      best_d = d;
      best = k;
      tie = false;
    } else if (d == best_d) {
      // Two known words equally near leave no suggestion, unless a later one is nearer still and
      // clears the tie.
      tie = true;
    }
  }
  // An empty word is one edit from any one-letter word, hence its own test.
  if (tie || best_d > limit || word.empty()) return std::nullopt;
  return best;
}

std::string choice_message(std::string_view key, std::string_view word, std::span<const std::string_view> allowed) {
  std::string m = std::string(key) + ": " + quoted_value(word) + " is not one of its words; it takes " +
                  word_list(allowed) + " (in any letter case)";
  if (const auto near = nearest_word(word, allowed)) m += "; did you mean " + std::string(*near) + "?";
  return m;
}

std::string_view choose(std::string_view file, std::int64_t line, std::string_view key, std::string_view word,
                        std::span<const std::string_view> allowed, std::string_view lead) {
  // The view returned refers to the characters behind `allowed`, not to `word`, so those must
  // outlive its use.
  if (const auto i = find_word(word, allowed)) return allowed[*i];
  std::string m = choice_message(key, word, allowed);
  if (!lead.empty()) m = std::string(lead) + ": " + m;
  fail_at(file, line, m);
}

void check_label_order(std::string_view file, std::span<const std::string_view> expected,
                       std::span<const LabelledLine> all, std::span<const LabelledLine> placed) {
  // Which line carries each label, and a label given twice.
  std::vector<std::int64_t> where(expected.size(), 0);
  for (const auto& l : all) {
    const auto i = find_label(l.label, expected);
    if (!i) continue;
    // 0 stands for "no line yet", so line numbers have to start from 1.
    if (where[*i] != 0) {
      fail_at(file, l.line,
              std::string(expected[*i]) + ": the key is given twice, on " + at_line(where[*i]) + " and " +
                  at_line(l.line) + "; give it once");
    }
    where[*i] = l.line;
  }
  // The first missing label, and where it belongs: after the nearest label before it that the file
  // carries, or before the nearest one after it.
  const auto missing = [&]() -> std::optional<std::string> {
    // A file whose labels are all its own tells nothing of which line is missing.
    if (std::all_of(where.begin(), where.end(), [](std::int64_t w) { return w == 0; })) return std::nullopt;
    for (std::size_t j = 0; j < expected.size(); ++j) {
      if (where[j] != 0) continue;
      std::string m = std::string(expected[j]) + ": the key is missing; ";
      for (std::size_t p = j; p-- > 0;)
        if (where[p] != 0) return m + "it belongs after " + std::string(expected[p]) + " (" + at_line(where[p]) + ")";
      for (std::size_t n = j + 1; n < expected.size(); ++n)
        if (where[n] != 0) return m + "it belongs before " + std::string(expected[n]) + " (" + at_line(where[n]) + ")";
    }
    return std::nullopt;
  };
  for (std::size_t j = 0; j < placed.size() && j < expected.size(); ++j) {
    const auto i = find_label(placed[j].label, expected);
    if (placed[j].foreign) {
      if (const auto m = missing()) fail_at(file, placed[j].line, *m);
      fail_at(file, placed[j].line, "the line is none of the keyed lines, where " + std::string(expected[j]) +
                                        " belongs; the lines come in the order " + word_list(expected));
    }
    // A free label passes here even when the expected key is nowhere in the file; `missing` is
    // consulted only once a line is foreign or out of place.
    if (!i || *i == j) continue;
    if (const auto m = missing()) fail_at(file, placed[j].line, *m);
    fail_at(file, placed[j].line,
            "the line holds the key " + std::string(expected[*i]) + " where " + std::string(expected[j]) +
                " belongs; the lines come in the order " + word_list(expected));
  }
}

std::vector<NeededFile> missing_files(std::span<const NeededFile> files) {
  std::vector<NeededFile> gone;
  for (const auto& f : files) {
    std::error_code ec;
    // With the error code given, a path that cannot be examined counts as missing instead of
    // throwing.
    if (!std::filesystem::exists(f.path, ec)) gone.push_back(f);
  }
  return gone;
}

void require_files(std::span<const NeededFile> files) {
  const std::vector<NeededFile> gone = missing_files(files);
  // A name that leads to a folder (a path cut short, a folder named for its file) cannot be read
  // either; it is named with the missing ones.
  std::vector<NeededFile> folders;
  for (const auto& f : files) {
    std::error_code ec;
    if (std::filesystem::is_directory(f.path, ec)) folders.push_back(f);
  }
  if (gone.empty() && folders.empty()) return;
  const auto list = [](const std::vector<NeededFile>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i > 0 ? "; " : "") + v[i].path.string() + " (" + v[i].what + ")";
    return s;
  };
  std::string m;
  if (!gone.empty()) m = (gone.size() == 1 ? "an input file is missing: " : "input files are missing: ") + list(gone);
  if (!folders.empty()) {
    if (!m.empty()) m += "; and ";
    m += (folders.size() == 1 ? "an input file is a folder, not a file: " : "input files are folders, not files: ") +
         list(folders);
  }
  fail(m);
}

}  // namespace vx
