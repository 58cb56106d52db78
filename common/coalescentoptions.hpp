// The options of the coalescent simulator's command line: one parser for the simulator, which
// checks a user's population-history file with it before anything changes, and for the stand-in
// `macs`, which translates the options it is started with.
//
// After the haplotype count and the sequence length the command line holds options, each a dash
// and a letter followed by its values: "-t" and "-r" (the mutation and recombination rates per
// base, scaled by 4·Ne), "-R" (a hot-spot file), "-h" (the window of the sequentially Markov
// approximation), "-s" (the seed), and the population-history options, in the usual coalescent
// units: times in 4·N0 generations, sizes relative to N0, growth rates per 4·N0 generations,
// migration rates as 4·N0·m. Every option takes a fixed count of values (those of -I, -ma and -ema
// depend on the number of populations), every value is a number of its kind within a range, and
// the whole command line stays within a length.
//
// The ranges keep the coalescent finite: its work grows with the sizes the history reaches (the
// lineages coalesce the slower, and recombine and mutate the more, the larger the population) and
// with the migration and growth rates; a size or rate of 1e300 would never end. They lie far
// outside what a population history of a farmed species asks for (the built-in histories reach
// sizes of 2000 and times of 2500).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::coalescent {

// The ranges of the values, each bound included.
inline constexpr double kLatestTime = 1e6;         // times: 0 .. 1e6 (units of 4·N0 generations)
inline constexpr double kSmallestSize = 1e-4;      // sizes: 1e-4 .. 1e4 times N0
inline constexpr double kLargestSize = 1e4;
inline constexpr double kLargestGrowth = 1e3;      // growth rates: -1e3 .. 1e3 per 4·N0 generations
inline constexpr double kLargestMigration = 1e4;   // migration rates 4·N0·m: 0 .. 1e4
inline constexpr std::int64_t kMostPopulations = 100;
// The whole command line in characters (the words and one blank between each two): far below
// what the system lets one program's arguments take (some 2 MB, and 128 KB for one word), for the
// simulator hands the stand-in its options and the stand-in hands them on, translated.
inline constexpr std::size_t kMostCommandCharacters = 100'000;

// A fault of the options: the option word it concerns (empty for the command line as a whole), its
// position among the words given (from 1; 0 for the command line as a whole) and what is wrong.
struct OptionFault {
  std::string option;
  std::size_t word = 0;
  std::string why;
};

// The options of a command line, checked.
struct Options {
  std::optional<double> t, r;
  std::optional<std::string> hotspot_file;
  std::optional<std::int64_t> window, seed;
  // The population-history options in the order given, each followed by its values written in
  // their shortest form.
  std::vector<std::string> history;
};

// Whether `word` is an option word: a dash followed by a letter ("-5" and "-.5" are numbers).
bool is_option(std::string_view word);

// Parses the option words `words` (the command line after the haplotype count and the sequence
// length) for a sample of `nhaps` haplotypes. Throws OptionFault at the first fault: a value that
// belongs to no option (`lead` names what stands before the words, for the message), an option
// that is unknown or cannot be translated, a count of values other than the option takes, a value
// that is not a number of its kind or lies outside its range, an option given twice that may be
// given once, sample sizes of -I that do not add up to `nhaps`.
Options parse_options(std::span<const std::string> words, std::int64_t nhaps,
                      std::string_view lead = "the sequence length");

// Throws OptionFault when the command line `args` is longer than kMostCommandCharacters.
void check_command_length(std::span<const std::string> args);

// The ranges of the values, as the guide and the messages give them.
std::string ranges_text();

}  // namespace vx::coalescent
