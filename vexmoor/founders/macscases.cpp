#include "vexmoor/founders/macscases.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/coalescentoptions.hpp"
#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/histories.hpp"

namespace vx::founders {

namespace {

bool is_option_word(std::string_view w) {
  if (w.size() < 2 || w[0] != '-') return false;
  for (char c : w.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// The built-in history a population-history setting names, or null for the name of a history
// file. A species whose past sizes are not known yet: a message and a plain stop.
const core::BuiltinHistory* simulated_history(std::string_view pophistorymacs) {
  const core::BuiltinHistory* h = core::builtin_history(pophistorymacs);
  if (h && !h->history)
    stop_plain({"TODO: need to find Ne values in the past for " + std::string(h->species()) + "!!!"});
  return h;
}

// The E10.2 field of a scaled rate: "0.dd", "E", the exponent's sign and two digits. `keys` are
// the settings the rate comes from.
std::string rate_field(double v, std::string_view what, std::string_view keys) {
  std::string s;
  // A field of three exponent digits drops its E ("0.40-197"), which the simulator does not read as
  // a number.
  if (!fmt::put_e(s, v, 10, 2) || s.find('E') == std::string::npos)
    fail("the scaled " + std::string(what) + " rate " + fmt::shortest(v) + " that " + std::string(keys) +
         " in VexmoorSpec.txt give the coalescent simulator does not fit its field of 10 characters (0.10E-98 to "
         "0.99E+99): give values whose scaled rate lies within it");
  return s;
}

}  // namespace

std::string read_population_history(const std::filesystem::path& file) {
  DataReader in(DataFile::PopulationHistory, file);
  // A file without options would simulate the founders under a constant size, not the history the
  // file was meant to give.
  if (!in.next_record() || in.line_no() != 1)
    fail(file.string() + ", named by PopulationHistoryMaCS in VexmoorSpec.txt, holds no history options on its first "
         "line: write them there (such as -eN 0.05 2.0 -eN 0.5 5.0), or name a built-in history (InternalTest, "
         "InternalCattle, ...)");
  const std::string text(rtrim(in.line()));
  for (const auto w : split_blanks(text))
    if (!is_option_word(w) && !parse_f64(w)) {
      in.fail(quoted_value(w) + " " +
              real_fault(w, false, "is neither a simulator option (a dash followed by letters) nor a number"));
    }
  // The options are one line: a line after it, which the simulation would never see, stops here.
  in.next_record();
  return text;
}

void calculate_macs_params(std::string& macsparams, std::int64_t chrlengthbasesmacs, std::int64_t effecpopsize,
                         double mutationratemacs, double morgansmacs, std::string_view additionalmacsparams) {
  if (chrlengthbasesmacs < 1) fail("ChromosomeLengthBasesMaCS must be 1 or more, not " + std::to_string(chrlengthbasesmacs));
  if (effecpopsize < 1) fail("EffectivePopulationSizeBaseMaCs must be 1 or more, not " + std::to_string(effecpopsize));
  const double recratemacs =
      static_cast<double>(static_cast<float>(morgansmacs) / static_cast<float>(chrlengthbasesmacs));
  const double fourne = static_cast<double>(4 * effecpopsize);
  const double toptionmacs = fourne * mutationratemacs;
  const double roptionmacs = fourne * recratemacs;
  macsparams = std::to_string(chrlengthbasesmacs);
  macsparams += " -t ";
  macsparams += rtrim(rate_field(toptionmacs, "mutation", "MutationRateMaCS and EffectivePopulationSizeBaseMaCs"));
  macsparams += " -r ";
  macsparams += rtrim(rate_field(roptionmacs, "recombination",
                                 "ChromosomeLengthMorgansMaCS, ChromosomeLengthBasesMaCS and EffectivePopulationSizeBaseMaCs"));
  macsparams += ' ';
  macsparams += rtrim(additionalmacsparams);
}

namespace {

// A history file fills no setting, so an "Internal" one would stay 0 (a chromosome of no bases, no
// population, no map).
void refuse_internal_with_file(const std::string& file, const core::HistorySettings& s) {
  std::string internal;
  const std::pair<bool, std::string_view> flags[] = {
      {s.internalmutationratemacs, "MutationRateMaCS"},
      {s.internalchrlenbasesmacs, "ChromosomeLengthBasesMaCS"},
      {s.internaleffecpopsize, "EffectivePopulationSizeBaseMaCs"},
      {s.internalmorgansmacs, "ChromosomeLengthMorgansMaCS"},
      {s.internalmorgans, "ChromosomeLengthMorgansVexmoor"},
  };
  for (const auto& [set, key] : flags)
    if (set) internal += (internal.empty() ? "" : ", ") + std::string(key);
  if (!internal.empty())
    fail("the population history is read from the file " + file +
         ", so these settings must be given as numbers, not Internal: " + internal);
}

// What the run itself gives the coalescent simulator, which a history file may not give again.
std::string_view run_option(std::string_view word) {
  if (word == "-t") return "the run gives the scaled mutation rate itself (from MutationRateMaCS and EffectivePopulationSizeBaseMaCs)";
  if (word == "-r")
    return "the run gives the scaled recombination rate itself (from ChromosomeLengthMorgansMaCS, "
           "ChromosomeLengthBasesMaCS and EffectivePopulationSizeBaseMaCs)";
  if (word == "-R") return "the run gives the hot spots itself (recombinationhotspotsonoff and RecombinationSpecifications/)";
  if (word == "-s") return "the run gives the seed itself (from Seed.txt)";
  return {};
}

// The options of a history file's first line, read by the parser that the coalescent simulator
// reads its command line with, and the whole command line a chromosome's simulation takes.
void check_history_options(const std::string& file, std::string_view text, std::int64_t nhaps, bool hotspots,
                           std::string_view macsparams) {
  std::vector<std::string> words;
  for (const auto w : split_blanks(text)) words.emplace_back(w);
  const std::string where = file + ", line 1 (the population history that PopulationHistoryMaCS in VexmoorSpec.txt names)";
  try {
    for (std::size_t k = 0; k < words.size(); ++k)
      if (const auto why = run_option(words[k]); !why.empty()) throw coalescent::OptionFault{words[k], k + 1, std::string(why)};
    coalescent::parse_options(words, nhaps, "the start of the line");
    // The seed the run passes has at most 16 digits.
    coalescent::check_command_length(macs_arguments(nhaps, macsparams, hotspots, std::int64_t{9'999'999'999'999'999}));
  } catch (const coalescent::OptionFault& f) {
    if (f.option.empty() && f.word == 0)
      fail(where + ": " + f.why + " with the history's options; give a history of fewer options");
    // A value out of its range is shown with all the ranges, as the guide gives them.
    const bool range = f.why.find(" lies outside ") != std::string::npos;
    fail(where + ": " + (f.option.empty() ? "word " : "option " + shown_value(f.option) + ", word ") + std::to_string(f.word) + ": " +
         f.why + (range ? " (" + coalescent::ranges_text() + ")" : ""));
  }
}

}  // namespace

std::optional<std::filesystem::path> check_population_history(std::string_view pophistorymacs,
                                                            const core::HistorySettings& s, std::int64_t nhaps,
                                                            bool hotspots) {
  if (const core::BuiltinHistory* builtin = simulated_history(pophistorymacs)) {
    // The option text, whose rate fields must hold the scaled rates.
    std::string macsparams;
    calculate_macs_params(macsparams, s.chrlengthbasesmacs, s.effecpopsize, s.mutationratemacs, s.morgansmacs,
                          *builtin->history);
    return std::nullopt;
  }
  const std::string file(rtrim(pophistorymacs));
  check_readable(file, "PopulationHistoryMaCS in VexmoorSpec.txt");
  const std::string text = read_population_history(file);
  refuse_internal_with_file(file, s);
  std::string macsparams;
  calculate_macs_params(macsparams, s.chrlengthbasesmacs, s.effecpopsize, s.mutationratemacs, s.morgansmacs, text);
  check_history_options(file, text, nhaps, hotspots, macsparams);
  return std::filesystem::path(file);
}

std::string macs_parameters(std::string_view pophistorymacs, const core::HistorySettings& s) {
  std::string additionalmacsparams;
  if (const core::BuiltinHistory* builtin = simulated_history(pophistorymacs)) {
    additionalmacsparams = *builtin->history;
  } else {
    say("WARNING: User specified file with -eN options for MaCs are being read in.");
    say("Please ensure that the following specfile parameters are set to External:");
    say("MutationRateMaCS, ChromosomeLengthBasesMaCS, EffectivePopulationSizeBaseMaCs");
    say("ChromosomeLengthMorgansMaCS, ChromosomeLengthMorgansVexmoor");
    say("");
    const std::string file(rtrim(pophistorymacs));
    additionalmacsparams = read_population_history(file);
    refuse_internal_with_file(file, s);
  }
  std::string macsparams;
  calculate_macs_params(macsparams, s.chrlengthbasesmacs, s.effecpopsize, s.mutationratemacs, s.morgansmacs,
                      additionalmacsparams);
  return macsparams;
}

std::vector<std::string> macs_arguments(std::int64_t nhaps, std::string_view macsparams, bool hotspots,
                                        std::optional<std::int64_t> seed) {
  std::vector<std::string> args{std::to_string(nhaps)};
  for (const auto w : split_blanks(macsparams)) args.emplace_back(w);
  if (hotspots) args.insert(args.end(), {"-R", std::string(core::files::hotspots)});
  if (seed) args.insert(args.end(), {"-s", std::to_string(*seed)});
  return args;
}

}  // namespace vx::founders
