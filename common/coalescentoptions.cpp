/*
 * Checks the option words of a coalescent simulator's command line and turns them into one Options
 * record. parse_options first groups the words, each option with the values that follow it, then
 * takes the number of populations from -I, and then reads the groups in order, each through a
 * Parser of its own. Rates, hot-spot file, window and seed land in separate fields, while
 * population-history options go, range-checked and rewritten, into one flat list of words. The
 * first fault ends the parse as a thrown OptionFault. parse_options does not measure the command
 * line; check_command_length is a separate call.
 */
#include "common/coalescentoptions.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"

namespace vx::coalescent {

namespace {

// scrm reads its seed through a double, so larger seeds would collide.
constexpr std::int64_t kLargestSeed = (std::int64_t{1} << 53) - 1;

// The kinds of values, by the letter the table of options gives them.
//   t  a time             x  a size relative to N0   g  a growth rate
//   m  a migration rate   p  a proportion            i  a population (1 .. the populations)
struct HistoryOption {
  // `params` has one letter per value, so its length is also the count of values the option takes:
  // "tiim" for -em stands for a time, two populations and a migration rate.
  std::string_view name;
  std::string_view params;
};
// -I, -ma and -ema are absent because their count of values depends on the number of populations;
// parse_options handles them itself. A letter that Parser::value has no case for would be read as
// a population.
constexpr HistoryOption kHistoryOptions[] = {
    {"-eN", "tx"},  {"-eG", "tg"},   {"-G", "g"},    {"-eg", "tig"}, {"-g", "ig"},
    {"-en", "tix"}, {"-n", "ix"},    {"-eM", "tm"},  {"-M", "m"},    {"-em", "tiim"},
    {"-m", "iim"},  {"-es", "tip"},  {"-ej", "tii"},
};

// Returns a pointer into the static table, or null for a name outside it, which leads
// parse_options to refuse the option.
const HistoryOption* find_history_option(std::string_view name) {
  for (const auto& o : kHistoryOptions)
    if (o.name == name) return &o;
  return nullptr;
}

// Options that only the original simulator knows and that have no counterpart here.
std::string_view refusal(std::string_view name) {
  if (name == "-F") return "ascertainment of sites by frequency cannot be translated";
  if (name == "-c") return "gene conversion cannot be translated";
  if (name == "-i") return "more than one replicate per run cannot be translated";
  if (name == "-T") return "printing genealogies cannot be translated";
  if (name == "-d") return "debug output cannot be translated";
  return "unknown option, cannot be translated";
}

std::string text(double v) { return fmt::shortest(v); }

// A bound of a range as a person writes it (1000000, 0.0001).
std::string bound(double v) {
  // Ten significant digits keep 1e6 as 1000000 and 1e-4 as 0.0001, without an exponent, and the
  // longest such text fits in 32 characters.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// One option with its values, and the position of its word.
struct Group {
  std::string name;
  std::size_t word;
  std::vector<std::string> values;
};

// Reads the values of one group by index, counted from 0. The index is not checked, so count() or
// a test of the size has to come before any read.
class Parser {
 public:
  explicit Parser(const Group& g) : g_(g) {}

  // The position reported is that of the option's own word, also when one of its values is at
  // fault.
  [[noreturn]] void bad(std::string why) const { throw OptionFault{g_.name, g_.word, std::move(why)}; }

  void count(std::size_t want) const {
    if (g_.values.size() != want)
      bad("takes " + std::to_string(want) + " value" + (want == 1 ? "" : "s") + ", found " +
          std::to_string(g_.values.size()));
  }

  double real(std::size_t k) const {
    const std::string& w = g_.values[k];
    const auto v = parse_f64(w);
    if (!v || !std::isfinite(*v)) bad(quoted_value(w) + " " + real_fault(w));
    return *v;
  }

  std::int64_t whole(std::size_t k) const {
    const std::string& w = g_.values[k];
    const auto v = parse_i64(w);
    if (!v) bad(quoted_value(w) + " is not a whole number");
    return *v;
  }

  double within(std::size_t k, double lo, double hi, std::string_view what) const {
    const double v = real(k);
    // Both bounds are allowed values; real() has already turned away infinities and NaN.
    if (!(v >= lo && v <= hi))
      bad("the " + std::string(what) + " " + text(v) + " lies outside " + bound(lo) + " .. " + bound(hi));
    return v;
  }

  // Value k of the kind `kind`, written as the simulator takes it.
  std::string value(std::size_t k, char kind, std::int64_t npop) const {
    // The result is written from the parsed number, not copied from the user's word. The default
    // branch serves the letter i, the one kind that needs `npop`.
    switch (kind) {
      case 't': return text(within(k, 0.0, kLatestTime, "time (in 4·N0 generations)"));
      case 'x': return text(within(k, kSmallestSize, kLargestSize, "size (relative to N0)"));
      case 'g': return text(within(k, -kLargestGrowth, kLargestGrowth, "growth rate"));
      case 'm': return text(within(k, 0.0, kLargestMigration, "migration rate (4·N0·m)"));
      case 'p': return text(within(k, 0.0, 1.0, "proportion"));
      default: {
        const std::int64_t i = whole(k);
        if (i < 1 || i > npop)
          bad("population " + std::to_string(i) + " is not one of the populations 1 .. " + std::to_string(npop));
        return std::to_string(i);
      }
    }
  }

 private:
  // Only a reference: the group must outlive the parser, and parse_options adds no group once it
  // has made one.
  const Group& g_;
};

}  // namespace

bool is_option(std::string_view w) {
  return w.size() >= 2 && w[0] == '-' && ((w[1] >= 'a' && w[1] <= 'z') || (w[1] >= 'A' && w[1] <= 'Z'));
}

Options parse_options(std::span<const std::string> words, std::int64_t nhaps, std::string_view lead) {
  // Group every option with the values that follow it.
  std::vector<Group> groups;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (is_option(words[k])) {
      groups.push_back({words[k], k + 1, {}});
    } else if (groups.empty()) {
      throw OptionFault{"", k + 1, quoted_value(words[k]) + " follows " + std::string(lead) + " but belongs to no option"};
    } else {
      groups.back().values.push_back(words[k]);
    }
  }

  // The number of populations, which the shapes of -I, -ma and -ema and the populations named by
  // other options depend on.
  std::int64_t npop = 1;
  // This pass comes first because -ma may stand ahead of -I: in "-ma 0 1 1 0 -I 2 5 5" the four
  // values are right only once npop is known to be 2. An -I without values is passed over here and
  // refused by its count in the next pass.
  for (const Group& g : groups)
    if (g.name == "-I" && !g.values.empty()) {
      const Parser p(g);
      npop = p.whole(0);
      if (npop < 1 || npop > kMostPopulations)
        p.bad("the number of populations must lie between 1 and " + std::to_string(kMostPopulations));
    }

  Options o;
  bool seen_structure = false;
  for (const Group& g : groups) {
    const Parser p(g);
    // Applied to the options that fill a single field and to -I; the other history options may be
    // repeated, as successive events need.
    const auto once = [&](bool given) {
      if (given) p.bad("given more than once");
    };
    const std::string& name = g.name;
    if (name == "-t" || name == "-r") {
      auto& slot = name == "-t" ? o.t : o.r;
      once(slot.has_value());
      p.count(1);
      const double v = p.real(0);
      if (v < 0.0) p.bad("the rate must not be negative");
      slot = v;
    } else if (name == "-R") {
      once(o.hotspot_file.has_value());
      p.count(1);
      o.hotspot_file = g.values[0];
    } else if (name == "-h") {
      once(o.window.has_value());
      p.count(1);
      const auto w = p.whole(0);
      if (w < 0) p.bad("the window must be 0 or more bases");
      o.window = w;
    } else if (name == "-s") {
      once(o.seed.has_value());
      p.count(1);
      const auto s = p.whole(0);
      if (s < 0 || s > kLargestSeed) p.bad("the seed must lie between 0 and " + std::to_string(kLargestSeed));
      o.seed = s;
    } else if (name == "-I") {
      once(seen_structure);
      seen_structure = true;
      const auto n = static_cast<std::size_t>(npop);
      // For "-I 2 10 10" n is 2 and there are n + 1 = 3 values; a fourth would be the migration
      // rate. The test also guards the reads of values 1 to n below.
      if (g.values.size() != n + 1 && g.values.size() != n + 2)
        p.bad("takes the number of populations, the sample size of each and optionally a migration rate");
      o.history.push_back(name);
      o.history.push_back(std::to_string(npop));
      std::int64_t samples = 0;
      for (std::size_t k = 1; k <= n; ++k) {
        const auto s = p.whole(k);
        if (s < 0 || s > nhaps) p.bad("a sample size must lie between 0 and the " + std::to_string(nhaps) + " haplotypes");
        samples += s;
        o.history.push_back(std::to_string(s));
      }
      if (samples != nhaps)
        p.bad("the sample sizes add up to " + std::to_string(samples) + ", not to the " + std::to_string(nhaps) +
              " haplotypes");
      if (g.values.size() == n + 2) o.history.push_back(p.value(n + 1, 'm', npop));
    } else if (name == "-ma" || name == "-ema") {
      const std::size_t lead_values = name == "-ema" ? 1 : 0;
      // With 3 populations -ma takes 9 values, the diagonal included, and -ema takes 10, its time
      // first.
      p.count(lead_values + static_cast<std::size_t>(npop * npop));
      o.history.push_back(name);
      for (std::size_t k = 0; k < g.values.size(); ++k) o.history.push_back(p.value(k, k < lead_values ? 't' : 'm', npop));
    } else if (const auto* h = find_history_option(name)) {
      // Equal counts let k index `params` and the values alike: in "-em 0.5 1 2 3.0" value 0 is
      // checked as a time, 1 and 2 as populations, 3 as a migration rate.
      p.count(h->params.size());
      o.history.push_back(name);
      for (std::size_t k = 0; k < g.values.size(); ++k) o.history.push_back(p.value(k, h->params[k], npop));
    } else {
      p.bad(std::string(refusal(name)));
    }
  }
  return o;
}

void check_command_length(std::span<const std::string> args) {
  std::size_t n = 0;
  // Each word counts its characters and one more for a separator.
  for (const std::string& a : args) n += a.size() + 1;
  if (n > kMostCommandCharacters)
    throw OptionFault{"", 0,
                      "the command line holds " + std::to_string(n) + " characters, above the " +
                          std::to_string(kMostCommandCharacters) + " it may take"};
}

// Built from the constants that Parser::value checks against, so a changed constant shows here
// too; the bounds 0 and 1 are written out by hand and must be kept in step with it.
std::string ranges_text() {
  return "times 0 .. " + bound(kLatestTime) + " (in 4·N0 generations), sizes " + bound(kSmallestSize) + " .. " +
         bound(kLargestSize) + " (relative to N0), growth rates " + bound(-kLargestGrowth) + " .. " +
         bound(kLargestGrowth) + ", migration rates 0 .. " + bound(kLargestMigration) + ", proportions 0 .. 1";
}

}  // namespace vx::coalescent
