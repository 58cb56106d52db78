#include "tools/macs_command.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"

namespace vx::tools {

namespace {

// scrm reads its seed through a double, so larger seeds would collide.
constexpr std::int64_t max_seed = (std::int64_t{1} << 53) - 1;

// An option word is a dash followed by a letter; "-5" or "-.5" is a (negative) number.
bool is_option(std::string_view w) {
  return w.size() >= 2 && w[0] == '-' && ((w[1] >= 'a' && w[1] <= 'z') || (w[1] >= 'A' && w[1] <= 'Z'));
}

[[noreturn]] void bad(std::string_view option, std::string_view why) {
  fail("macs: option " + std::string(option) + ": " + std::string(why));
}

double real_value(std::string_view option, std::string_view word) {
  const auto v = parse_f64(word);
  if (!v || !std::isfinite(*v)) bad(option, "'" + std::string(word) + "' is not a number");
  return *v;
}

std::int64_t int_value(std::string_view option, std::string_view word) {
  const auto v = parse_i64(word);
  if (!v) bad(option, "'" + std::string(word) + "' is not a whole number");
  return *v;
}

std::string text(double v) { return fmt::shortest(v); }

// The population-structure and population-history options, shared by the two simulators with the
// same meaning and units. 'r' is a real parameter, 'i' a whole number; -I, -ma and -ema have
// shapes that depend on the number of populations and are handled apart.
struct HistoryOption {
  std::string_view name;
  std::string_view params;
};
constexpr HistoryOption history_options[] = {
    {"-eN", "rr"},  {"-eG", "rr"},   {"-G", "r"},    {"-eg", "rir"}, {"-g", "ir"},
    {"-en", "rir"}, {"-n", "ir"},    {"-eM", "rr"},  {"-M", "r"},    {"-em", "riir"},
    {"-m", "iir"},  {"-es", "rir"},  {"-ej", "rii"},
};

const HistoryOption* find_history_option(std::string_view name) {
  for (const auto& o : history_options)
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

struct Parsed {
  std::int64_t nhaps = 0;
  std::int64_t length = 0;
  std::optional<double> t, r;
  std::optional<std::string> hotspot_file;
  std::optional<std::int64_t> window, seed;
  std::vector<std::string> history;  // translated words, in the order given
};

}  // namespace

std::vector<HotspotRegion> read_hotspots(const std::filesystem::path& file) {
  std::vector<HotspotRegion> regions;
  LineReader in(file);
  while (in.next()) {
    if (in.blank()) continue;
    auto words = split_blanks(in.line());
    std::string_view line = in.line();
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (words.size() != 3 && line.size() == 36) {
      // Fixed columns of 12 characters whose numbers run into each other.
      words = {trim(line.substr(0, 12)), trim(line.substr(12, 12)), trim(line.substr(24, 12))};
    }
    if (words.size() != 3) in.fail("expected three numbers: start, stop and relative recombination rate");
    double v[3];
    for (int k = 0; k < 3; ++k) {
      const auto x = parse_f64(words[static_cast<std::size_t>(k)]);
      if (!x || !std::isfinite(*x))
        in.fail("'" + std::string(words[static_cast<std::size_t>(k)]) + "' is not a number");
      v[k] = *x;
    }
    const HotspotRegion reg{v[0], v[1], v[2]};
    if (reg.start < 0.0 || reg.stop > 1.0) in.fail("a region must lie between 0 and 1 (fractions of the sequence)");
    if (reg.stop <= reg.start) in.fail("the region's stop must lie after its start");
    if (reg.ratio < 0.0) in.fail("the relative recombination rate must not be negative");
    regions.push_back(reg);
  }
  return regions;
}

std::vector<std::pair<double, double>> recombination_profile(const std::vector<HotspotRegion>& regions) {
  std::map<double, double> steps{{0.0, 1.0}};
  for (const auto& reg : regions) {
    const double after = std::prev(steps.upper_bound(reg.stop))->second;
    steps.erase(steps.lower_bound(reg.start), steps.lower_bound(reg.stop));
    steps[reg.start] = reg.ratio;
    if (reg.stop < 1.0) steps.emplace(reg.stop, after);
  }
  std::vector<std::pair<double, double>> profile;
  for (const auto& [pos, ratio] : steps)
    if (profile.empty() || profile.back().second != ratio) profile.emplace_back(pos, ratio);
  return profile;
}

std::vector<std::string> scrm_arguments(const std::vector<std::string>& args) {
  if (args.size() < 2) fail("macs: usage: macs NHAPS LENGTH -t T -r R [options]");
  Parsed p;
  {
    const auto n = parse_i64(args[0]);
    if (!n || *n < 2) fail("macs: the number of haplotypes must be a whole number of 2 or more, not '" + args[0] + "'");
    p.nhaps = *n;
    const auto len = parse_i64(args[1]);
    if (!len || *len < 2) fail("macs: the sequence length must be a whole number of 2 or more bases, not '" + args[1] + "'");
    p.length = *len;
  }

  // Group every option with the values that follow it.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (std::size_t k = 2; k < args.size(); ++k) {
    if (is_option(args[k])) {
      groups.push_back({args[k], {}});
    } else if (groups.empty()) {
      fail("macs: '" + args[k] + "' follows the sequence length but belongs to no option");
    } else {
      groups.back().second.push_back(args[k]);
    }
  }

  std::int64_t npop = 1;
  for (const auto& [name, values] : groups)
    if (name == "-I" && !values.empty()) npop = int_value(name, values[0]);
  if (npop < 1) bad("-I", "the number of populations must be 1 or more");

  bool seen_structure = false;
  auto once = [](std::string_view name, bool given) {
    if (given) bad(name, "given more than once");
  };
  auto count = [](std::string_view name, const std::vector<std::string>& values, std::size_t want) {
    if (values.size() != want)
      bad(name, "takes " + std::to_string(want) + " value" + (want == 1 ? "" : "s") + ", found " +
                    std::to_string(values.size()));
  };

  for (const auto& [name, values] : groups) {
    if (name == "-t" || name == "-r") {
      auto& slot = name == "-t" ? p.t : p.r;
      once(name, slot.has_value());
      count(name, values, 1);
      const double v = real_value(name, values[0]);
      if (v < 0.0) bad(name, "the rate must not be negative");
      slot = v;
    } else if (name == "-R") {
      once(name, p.hotspot_file.has_value());
      count(name, values, 1);
      p.hotspot_file = values[0];
    } else if (name == "-h") {
      once(name, p.window.has_value());
      count(name, values, 1);
      const auto w = int_value(name, values[0]);
      if (w < 0) bad(name, "the window must be 0 or more bases");
      p.window = w;
    } else if (name == "-s") {
      once(name, p.seed.has_value());
      count(name, values, 1);
      const auto s = int_value(name, values[0]);
      if (s < 0 || s > max_seed) bad(name, "the seed must lie between 0 and " + std::to_string(max_seed));
      p.seed = s;
    } else if (name == "-I") {
      once(name, seen_structure);
      seen_structure = true;
      const auto n = static_cast<std::size_t>(npop);
      if (values.size() != n + 1 && values.size() != n + 2)
        bad(name, "takes the number of populations, the sample size of each and optionally a migration rate");
      p.history.push_back(name);
      p.history.push_back(std::to_string(npop));
      std::int64_t samples = 0;
      for (std::size_t k = 1; k <= n; ++k) {
        const auto s = int_value(name, values[k]);
        if (s < 0) bad(name, "a sample size must not be negative");
        samples += s;
        p.history.push_back(std::to_string(s));
      }
      if (samples != p.nhaps)
        bad(name, "the sample sizes add up to " + std::to_string(samples) + ", not to the " +
                      std::to_string(p.nhaps) + " haplotypes");
      if (values.size() == n + 2) p.history.push_back(text(real_value(name, values[n + 1])));
    } else if (name == "-ma" || name == "-ema") {
      const std::size_t lead = name == "-ema" ? 1 : 0;
      count(name, values, lead + static_cast<std::size_t>(npop * npop));
      p.history.push_back(name);
      for (const auto& v : values) p.history.push_back(text(real_value(name, v)));
    } else if (const auto* o = find_history_option(name)) {
      count(name, values, o->params.size());
      p.history.push_back(name);
      for (std::size_t k = 0; k < values.size(); ++k)
        p.history.push_back(o->params[k] == 'i' ? std::to_string(int_value(name, values[k]))
                                                : text(real_value(name, values[k])));
    } else {
      bad(name, refusal(name));
    }
  }
  if (!p.t) fail("macs: option -t (scaled mutation rate per base) is missing");
  if (!p.r) fail("macs: option -r (scaled recombination rate per base) is missing");

  const double theta = *p.t * static_cast<double>(p.length);
  const double rho = *p.r * static_cast<double>(p.length - 1);
  std::vector<std::string> out{std::to_string(p.nhaps), "1", "-t", text(theta), "-r", text(rho),
                               std::to_string(p.length)};
  out.insert(out.end(), p.history.begin(), p.history.end());
  if (p.hotspot_file) {
    for (const auto& [pos, ratio] : recombination_profile(read_hotspots(*p.hotspot_file))) {
      if (pos == 0.0 && ratio == 1.0) continue;
      out.insert(out.end(), {"-sr", text(pos * static_cast<double>(p.length)), text(ratio * rho)});
    }
  }
  // Positions as fractions of the sequence with 15 significant digits: with 12, two of the some
  // 65,000 sites of a 1e8-base chromosome would print alike in about one chromosome of 250.
  out.insert(out.end(), {"-l", std::to_string(p.window.value_or(0)), "-p", "15"});
  if (p.seed) out.insert(out.end(), {"-seed", std::to_string(*p.seed)});
  return out;
}

std::filesystem::path find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const auto dir = dirs.substr(0, colon);
    if (!dir.empty()) {
      const auto candidate = std::filesystem::path(dir) / name;
      std::error_code ec;
      if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

std::vector<std::string> scrm_environment(const char* tunables) {
  constexpr std::string_view setting = "glibc.malloc.hugetlb";
  const std::string_view given = tunables ? tunables : "";
  // Tunables are name=value pairs joined by colons; one of this name is the user's to keep.
  for (std::string_view rest = given; !rest.empty();) {
    const auto colon = rest.find(':');
    const std::string_view item = rest.substr(0, colon);
    if (item.substr(0, item.find('=')) == setting) return {};
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  std::string value = "GLIBC_TUNABLES=";
  value += given;
  if (!given.empty()) value += ':';
  value += setting;
  value += "=1";
  return {value};
}

}  // namespace vx::tools
