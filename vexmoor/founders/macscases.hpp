// The option text of the coalescent simulator: the population history, the scaled rates, and the
// argument vector under which the simulator is started.
//
// The population history is either one of the built-in histories, whose values the settings left
// "Internal" were given when the settings were checked, or a file whose first line holds the
// user's own history options. The option text is the chromosome length in bases, "-t" with the scaled
// mutation rate 4·Ne·mu, "-r" with the scaled recombination rate 4·Ne·(Morgans / bases), both
// with two significant digits, then the history.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexmoor/core/histories.hpp"

namespace vx::founders {

// The option text for the population history `pophistorymacs` (a built-in history's word, any
// case, or the name of a history file) with the run's settled settings `s`.
//
// A species whose past sizes are not known yet ("internalpig", "internalchicken"): a message and
// a plain stop. A history file is read (first line only) and its words checked one by one; a file
// together with "Internal" simulator settings is an error, since nothing gives those settings a
// value.
std::string macs_parameters(std::string_view pophistorymacs, const core::HistorySettings& s);

// What `macs_parameters` and the coalescent simulator will stop on, checked before the run changes
// any file: a case without a history yet, scaled rates that do not fit their fields, a history file
// that cannot be read or holds a word that is not an option, a history file with "Internal"
// simulator settings, and options of the file that the simulator's own parser refuses (an option
// the run gives itself, a count of values, a number out of its range, a command line too long for
// `nhaps` haplotypes, with the hot-spot option when `hotspots`). Returns the history file, when the
// setting names one.
std::optional<std::filesystem::path> check_population_history(std::string_view pophistorymacs,
                                                            const core::HistorySettings& s, std::int64_t nhaps,
                                                            bool hotspots);

// Computes the scaled rates and assembles `macsparams`: bases, " -t ", the -t field, " -r ", the -r
// field, one blank and the history text, each piece without its trailing blanks. A length or an
// effective size below 1 is an error.
void calculate_macs_params(std::string& macsparams, std::int64_t chrlengthbasesmacs, std::int64_t effecpopsize,
                         double mutationratemacs, double morgansmacs, std::string_view additionalmacsparams);

// The history text of a population-history file: its first line, whole, without trailing blanks. A
// file without options on its first line (an empty one among them) is an error naming it. Every word must be an option (a dash followed by letters) or a number,
// so that nothing but simulator options can reach the simulator; anything else is an error naming
// the file, the line and the word.
std::string read_population_history(const std::filesystem::path& file);

// The arguments (program name excluded) of one simulator run: the haplotype count, the words of
// `macsparams`, "-R Hotspots.txt" when hot spots are on, and "-s" with the seed when one is given.
std::vector<std::string> macs_arguments(std::int64_t nhaps, std::string_view macsparams, bool hotspots,
                                        std::optional<std::int64_t> seed);

}  // namespace vx::founders
