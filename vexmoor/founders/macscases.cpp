#include "vexmoor/founders/macscases.hpp"

#include <string_view>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/words.hpp"

namespace vx::founders {

namespace {

// Built-in population histories: effective size, chromosome length, Morgans, the factor of the
// mutation rate per base (f / bases), and the history as triples "-eN time size" (time in units of
// 4·N0 generations, size relative to N0). Morgans and factors are single-precision constants.
struct BuiltinCase {
  std::string_view word;
  std::int64_t ne;
  std::int64_t bases;
  float morgans;
  float factor;
  std::string_view history;
};

constexpr BuiltinCase builtin_cases[] = {
    {"internaltest", 100, 100000000, 1.0f, 2.5f, ""},
    {"internalcattle", 100, 100000000, 1.0f, 2.5f,
     "-eN    0.06    2.0 -eN    0.13    3.0 -eN    0.25    5.0 -eN    0.50    7.0 -eN    0.75    9.0 -eN    1.00   "
     "11.0 -eN    1.25   12.5 -eN    1.50   13.0 -eN    1.75   13.5 -eN    2.00   14.0 -eN    2.25   14.5 -eN    2.50"
     "   15.0 -eN    5.00   20.0 -eN    7.50   25.0 -eN   10.00   30.0 -eN   12.50   35.0 -eN   15.00   40.0 -eN   "
     "17.50   45.0 -eN   20.00   50.0 -eN   22.50   55.0 -eN   25.00   60.0 -eN   50.00   70.0 -eN  100.00   80.0 -eN"
     "  150.00   90.0 -eN  200.00  100.0 -eN  250.00  120.0 -eN  500.00  200.0 -eN 1000.00  400.0 -eN 1500.00  600.0 "
     "-eN 2000.00  800.0 -eN 2500.00 1000.0"},
    {"internalrabbit", 100, 159000000, 1.36f, 1.74f,
     "-eN 0.05    1.25 -eN 0.08    1.50 -eN 0.10    1.75 -eN 0.13    2.00 -eN 0.15    2.25 -eN 0.18    2.50 -eN 0.20 "
     "   2.75 -eN 0.23    3.00 -eN 0.25    3.25 -eN 0.50    4.00 -eN 1.00    5.00 -eN 1.50    6.00 -eN 2.00    7.00 "
     "-eN 2.50    8.00 -eN 3.00   90.00 -eN 3.50   10.00 -eN 4.00   11.00 -eN 4.50   12.00 -eN 5.00 1000.00"},
    {"internalmaize", 100, 200000000, 2.0f, 2.5f,
     "-eN 0.03   1 -eN 0.05   2 -eN 0.10   4 -eN 0.15   6 -eN 0.20   8 -eN 0.25  10 -eN 0.30  12 -eN 0.35  14 -eN "
     "0.40  16 -eN 0.45  18 -eN 0.50  20 -eN 2.00  40 -eN 3.00  60 -eN 4.00  80 -eN 5.00 100"},
    {"internalmaizelandrace", 100, 200000000, 2.0f, 2.5f,
     "-eN  0.03    1 -eN  0.05    2 -eN  0.10    4 -eN  0.15    6 -eN  0.20    8 -eN  0.25   10 -eN  0.30   12 -eN  "
     "0.35   14 -eN  0.40   16 -eN  0.45   18 -eN  0.50   20 -eN  2.00   40 -eN  3.00   60 -eN  4.00   80 -eN  5.00  "
     "100 -eN  6.00  120 -eN  7.00  140 -eN  8.00  160 -eN  9.00  180 -eN 10.00  200 -eN 12.50  400 -eN 15.00  600 "
     "-eN 17.50  800 -eN 20.00 1000 -eN 22.50 1200 -eN 25.00 1400 -eN 27.50 1600 -eN 30.00 2000"},
    {"internalwheat", 50, 800000000, 1.43f, 1.6f,
     "-eN   0.03   1 -eN   0.05   2 -eN   0.10   4 -eN   0.15   6 -eN   0.20   8 -eN   0.25  10 -eN   0.30  12 -eN  "
     " 0.35  14 -eN   0.40  16 -eN   0.45  18 -eN   0.50  20 -eN   1.00  40 -eN   2.00  60 -eN   3.00  80 -eN   4.00 "
     "100 -eN   5.00 120 -eN  10.00 140 -eN  20.00 160 -eN  30.00 180 -eN  40.00 200 -eN  50.00 240 -eN 100.00 320 "
     "-eN 200.00 400 -eN 300.00 480 -eN 400.00 560 -eN 500.00 640"},
};

bool is_option_word(std::string_view w) {
  if (w.size() < 2 || w[0] != '-') return false;
  for (char c : w.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// The built-in case a population-history setting names, or null for the name of a history file.
// "internalpig" and "internalchicken" have no history yet: a message and a plain stop.
const BuiltinCase* builtincase(std::string_view pophistorymacs) {
  const std::string word = core::parsestringwindows(pophistorymacs);
  if (word == "internalpig") stop_plain({"TODO: need to find Ne values in the past for pig!!!"});
  if (word == "internalchicken") stop_plain({"TODO: need to find Ne values in the past for chicken!!!"});
  for (const auto& c : builtin_cases)
    if (word == c.word) return &c;
  return nullptr;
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
  if (!in.next()) return "";
  const std::string_view text = rtrim(in.line());
  for (const auto w : split_blanks(text))
    if (!is_option_word(w) && !parse_f64(w))
      in.fail("'" + std::string(w) + "' is neither a simulator option (a dash followed by letters) nor a number");
  return std::string(text);
}

void calculatemacsparams(std::string& macsparams, std::int64_t chrlengthbasesmacs, std::int64_t effecpopsize,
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

std::optional<std::filesystem::path> checkpopulationhistory(std::string_view pophistorymacs) {
  if (builtincase(pophistorymacs)) return std::nullopt;
  const std::string file(rtrim(pophistorymacs));
  check_readable(file, "PopulationHistoryMaCS in VexmoorSpec.txt");
  read_population_history(file);
  return std::filesystem::path(file);
}

void initmacscases(std::string_view pophistorymacs, std::string& macsparams, double& mutationratemacs,
                   double& morgans, double& morgansmacs, bool internalmorgansvexmoor, bool internalmorgansmacs,
                   bool internalchrlenbasesmacs, bool internalmutationratemacs, std::int64_t& chrlengthbasesmacs,
                   std::int64_t& effecpopsize, bool internaleffecpopsize) {
  std::string additionalmacsparams;
  if (const BuiltinCase* builtin = builtincase(pophistorymacs)) {
    if (internaleffecpopsize) effecpopsize = builtin->ne;
    if (internalchrlenbasesmacs) chrlengthbasesmacs = builtin->bases;
    if (internalmorgansvexmoor) morgans = static_cast<double>(builtin->morgans);
    if (internalmorgansmacs) morgansmacs = static_cast<double>(builtin->morgans);
    if (internalmutationratemacs) {
      // The rate per base is f / bases, each step in single precision.
      const float per_base = 1.0f / static_cast<float>(chrlengthbasesmacs);
      mutationratemacs = static_cast<double>(builtin->factor * per_base);
    }
    additionalmacsparams = builtin->history;
  } else {
    say("WARNING: User specified file with -eN options for MaCs are being read in.");
    say("Please ensure that the following specfile parameters are set to External:");
    say("MutationRateMaCS, ChromosomeLengthBasesMaCS, EffectivePopulationSizeBaseMaCs");
    say("ChromosomeLengthMorgansMaCS, ChromosomeLengthMorgansVexmoor");
    say("");
    const std::string file(rtrim(pophistorymacs));
    additionalmacsparams = read_population_history(file);
    // A history file fills no setting, so an "Internal" one would stay 0 (a chromosome of no
    // bases, no population, no map).
    std::string internal;
    const std::pair<bool, std::string_view> flags[] = {
        {internalmutationratemacs, "MutationRateMaCS"},
        {internalchrlenbasesmacs, "ChromosomeLengthBasesMaCS"},
        {internaleffecpopsize, "EffectivePopulationSizeBaseMaCs"},
        {internalmorgansmacs, "ChromosomeLengthMorgansMaCS"},
        {internalmorgansvexmoor, "ChromosomeLengthMorgansVexmoor"},
    };
    for (const auto& [set, key] : flags)
      if (set) internal += (internal.empty() ? "" : ", ") + std::string(key);
    if (!internal.empty())
      fail("the population history is read from the file " + file +
           ", so these settings must be given as numbers, not Internal: " + internal);
  }
  calculatemacsparams(macsparams, chrlengthbasesmacs, effecpopsize, mutationratemacs, morgansmacs,
                      additionalmacsparams);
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
