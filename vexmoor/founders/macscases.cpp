#include "vexmoor/founders/macscases.hpp"

#include <string>
#include <string_view>
#include <utility>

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

// The E10.2 field of a scaled rate: "0.dd", "E", the exponent's sign and two digits.
std::string rate_field(double v, std::string_view what) {
  std::string s;
  if (!fmt::put_e(s, v, 10, 2)) fail("the scaled " + std::string(what) + " rate " + fmt::shortest(v) +
                                     " of the coalescent simulator does not fit its field");
  return s;
}

}  // namespace

std::string read_population_history(const std::filesystem::path& file) {
  LineReader in(file);
  const bool any = in.next();
  const std::string_view text = any ? rtrim(in.line()) : std::string_view{};
  // A file without options would simulate the founders under a constant size, not the history the
  // file was meant to give.
  if (split_blanks(text).empty())
    fail(file.string() + ", named by PopulationHistoryMaCS in VexmoorSpec.txt, holds no history options on its first "
         "line: write them there (such as -eN 0.05 2.0 -eN 0.5 5.0), or name a built-in history (InternalTest, "
         "InternalCattle, ...)");
  for (const auto w : split_blanks(text))
    if (!is_option_word(w) && !parse_f64(w))
      in.fail("'" + std::string(w) + "' is neither a simulator option (a dash followed by letters) nor a number");
  return std::string(text);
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
  macsparams += rtrim(rate_field(toptionmacs, "mutation"));
  macsparams += " -r ";
  macsparams += rtrim(rate_field(roptionmacs, "recombination"));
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

}  // namespace

std::optional<std::filesystem::path> check_population_history(std::string_view pophistorymacs,
                                                            const core::HistorySettings& s) {
  if (simulated_history(pophistorymacs)) return std::nullopt;
  const std::string file(rtrim(pophistorymacs));
  check_readable(file, "PopulationHistoryMaCS in VexmoorSpec.txt");
  read_population_history(file);
  refuse_internal_with_file(file, s);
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
