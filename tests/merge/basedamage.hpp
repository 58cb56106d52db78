// The files of a base run that a merge copies as they are, damaged as a copy that ended early or a
// hand that changed them would leave them, each with what the merge says when it meets it: both
// merges stop before the working folder changes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/runs.hpp"

namespace vxtest {

struct BaseDamage {
  std::string name;
  std::function<void(const fs::path& run)> spoil;  // on a copy of the base
  std::vector<std::string> said;                    // pieces of the message; the base is "../spoilt"
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of the line of `text` that byte `at` lies on, as messages give it.
inline std::string line_of(const std::string& text, std::size_t at) {
  return std::to_string(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
}

// The place of the last digit of a number of more than one digit at or after `from`, and its line.
struct DigitAt {
  std::size_t at = 0;
  std::string line;
};
inline DigitAt digit_in_number(const std::string& text, std::size_t from) {
  std::size_t k = std::max<std::size_t>(from, 1);
  while (k < text.size() && !(is_digit(text[k]) && is_digit(text[k - 1]))) ++k;
  EXPECT_LT(k, text.size()) << "no number of more than one digit after byte " << from;
  return {k, line_of(text, k)};
}

// A copy of the base run, "../spoilt", damaged so that both merges stop on it: the effects table cut
// to half its size inside a number (copied whole, the merge used to end 0), a digit of a report
// made a letter, and a file no run writes.
inline std::vector<BaseDamage> base_damages() {
  const std::string base = "ERROR: ../spoilt/";
  return {
      {"the effects table cut inside a number",
       [](const fs::path& d) {
         const fs::path f = d / "SimulatedData/UnrestrictedQtnAdditEffects.txt";
         const std::string text = bytes(f);
         fs::resize_file(f, digit_in_number(text, text.size() / 2).at);
       },
       {base + "SimulatedData/UnrestrictedQtnAdditEffects.txt, line ",
        ": the line is not ended: the file ends inside it: the file of the run ../spoilt (merge list line 1) was cut "
        "short"}},
      {"a digit of a report of variance components made a letter",
       [](const fs::path& d) {
         const fs::path f = d / "SimulatedData/TraitVarianceComponents.txt";
         std::string text = bytes(f);
         text[digit_in_number(text, text.size() - 12).at] = 'x';
         write_text(f, text);
       },
       {base + "SimulatedData/TraitVarianceComponents.txt, line ", " is not a number: the file of the run ../spoilt"}},
      {"a file no run writes",
       [](const fs::path& d) { write_text(d / "SimulatedData/Notes.txt", "which runs to merge\n"); },
       {base + "SimulatedData/Notes.txt: no run writes a file of this name there, and a merge copies only the files "
               "that runs write, each read whole as it is copied; move it out of the folder of the run ../spoilt "
               "(merge list line 1)"}},
  };
}

// For each damage, `spoilt` made a copy of the run `base` with that damage, listed as if the run had
// written its files so (the check against the list of the run's files, which stops each of them
// first, is test_damage.cpp's): the merge set up in `work` (whose list names `spoilt`) stops saying
// what the damage says, and `work` keeps every byte.
inline void expect_damages_stop_merge(const std::vector<BaseDamage>& damages, const fs::path& base,
                                      const fs::path& spoilt, const fs::path& work, const fs::path& logs) {
  for (const BaseDamage& d : damages) {
    SCOPED_TRACE(d.name);
    fs::remove_all(spoilt);
    fs::copy(base, spoilt, fs::copy_options::recursive);
    d.spoil(spoilt);
    relist(spoilt);
    const auto before = files_under(work);
    const auto ran = run_program("vexmoor", work, logs);
    EXPECT_EQ(ran.result.exit_code, 1) << describe(ran);
    for (const std::string& piece : d.said)
      EXPECT_NE(ran.err.find(piece), std::string::npos) << piece << "\n" << describe(ran);
    expect_same_files(files_under(work), before);
  }
}

}  // namespace vxtest
