/*
 * Rewrites one simulator's command line as another's and prepares what is needed to start that
 * second program. scrm_arguments is the centre: it checks the two leading counts, hands the
 * remaining words to the shared option parser, scales the rates and assembles the new argument
 * list. When a hot-spot file is named, its lines pass through read_hotspots and then
 * recombination_profile before they become rate changes. find_on_path and scrm_environment stand
 * apart and serve the launch itself. The functions share no state, and bad input ends the run
 * through a failure message.
 */
#include "tools/macs_command.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "common/coalescentoptions.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"

namespace vx::tools {

namespace {

std::string text(double v) { return fmt::shortest(v); }

}  // namespace

std::vector<HotspotRegion> read_hotspots(const std::filesystem::path& file) {
  std::vector<HotspotRegion> regions;
  LineReader in(file);
  while (in.next()) {
    if (in.blank()) continue;
    auto words = split_blanks(in.line());
    std::string_view line = in.line();
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Trailing blanks are already gone but leading ones count, so numbers must be right-aligned to
    // fill 36 characters. For example, 0.10000000000.200000000012.000000000 is one word to the
    // splitter and becomes 0.1, 0.2 and 12.
    if (words.size() != 3 && line.size() == 36) {
      // Fixed columns of 12 characters whose numbers run into each other.
      words = {trim(line.substr(0, 12)), trim(line.substr(12, 12)), trim(line.substr(24, 12))};
    }
    if (words.size() != 3) in.fail("expected three numbers: start, stop and relative recombination rate");
    double v[3];
    for (int k = 0; k < 3; ++k) {
      const auto x = parse_f64(words[static_cast<std::size_t>(k)]);
      // NaN would slip through every range check below, since each comparison with it is false.
      if (!x || !std::isfinite(*x))
        in.fail(quoted_value(words[static_cast<std::size_t>(k)]) + " is not a number");
      v[k] = *x;
    }
    const HotspotRegion reg{v[0], v[1], v[2]};
    if (reg.start < 0.0 || reg.stop > 1.0) in.fail("a region must lie between 0 and 1 (fractions of the sequence)");
    // recombination_profile relies on this: a stop before its start would give its erase a
    // reversed range.
    if (reg.stop <= reg.start) in.fail("the region's stop must lie after its start");
    if (reg.ratio < 0.0) in.fail("the relative recombination rate must not be negative");
    regions.push_back(reg);
  }
  return regions;
}

std::vector<std::pair<double, double>> recombination_profile(const std::vector<HotspotRegion>& regions) {
  // Each key holds its ratio up to the next key. The entry at 0 ensures that a step at or before
  // any stop exists.
  std::map<double, double> steps{{0.0, 1.0}};
  for (const auto& reg : regions) {
    // Read before the erase, which may remove the very step that sets the rate beyond this region.
    // With [0.2, 0.6) at 5 and then [0.4, 0.8) at 2, the steps end as 0:1, 0.2:5, 0.4:2, 0.8:1.
    const double after = std::prev(steps.upper_bound(reg.stop))->second;
    steps.erase(steps.lower_bound(reg.start), steps.lower_bound(reg.stop));
    steps[reg.start] = reg.ratio;
    if (reg.stop < 1.0) steps.emplace(reg.stop, after);
  }
  std::vector<std::pair<double, double>> profile;
  // Touching regions of equal ratio merge into one step, so no rate change is emitted that changes
  // nothing.
  for (const auto& [pos, ratio] : steps)
    if (profile.empty() || profile.back().second != ratio) profile.emplace_back(pos, ratio);
  return profile;
}

std::vector<std::string> scrm_arguments(const std::vector<std::string>& args) {
  if (args.size() < 2) fail("macs: usage: macs NHAPS LENGTH -t T -r R [options]");
  const auto nhaps = parse_i64(args[0]);
  if (!nhaps || *nhaps < 2)
    fail("macs: the number of haplotypes must be a whole number of 2 or more, not " + quoted_value(args[0]));
  const auto length = parse_i64(args[1]);
  if (!length || *length < 2)
    fail("macs: the sequence length must be a whole number of 2 or more bases, not " + quoted_value(args[1]));

  coalescent::Options p;
  try {
    coalescent::check_command_length(args);
    p = coalescent::parse_options(std::span<const std::string>(args).subspan(2), *nhaps);
  } catch (const coalescent::OptionFault& f) {
    fail("macs: " + (f.option.empty() ? f.why : "option " + f.option + ": " + f.why));
  }
  if (!p.t) fail("macs: option -t (scaled mutation rate per base) is missing");
  if (!p.r) fail("macs: option -r (scaled recombination rate per base) is missing");

  // With LENGTH 1,000,000 and both rates 0.001, theta is 1000 and rho is 999.999.
  const double theta = *p.t * static_cast<double>(*length);
  const double rho = *p.r * static_cast<double>(*length - 1);
  std::vector<std::string> out{std::to_string(*nhaps), "1", "-t", text(theta), "-r", text(rho),
                               std::to_string(*length)};
  out.insert(out.end(), p.history.begin(), p.history.end());
  if (p.hotspot_file) {
    for (const auto& [pos, ratio] : recombination_profile(read_hotspots(*p.hotspot_file))) {
      // The -r option already sets this rate from the start of the sequence.
      if (pos == 0.0 && ratio == 1.0) continue;
      // Positions go out in bases and rates for the whole locus: ratio 5 from 0.2 of 1,000,000
      // bases with rho 999.999 gives 200000 and 4999.995.
      out.insert(out.end(), {"-sr", text(pos * static_cast<double>(*length)), text(ratio * rho)});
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
      // Folders can pass the execute test too, hence the second check; its error-code form does
      // not throw.
      if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    // Must precede the removal: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would not end.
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
  // The user's other tunables stay in front: glibc.malloc.check=3 becomes
  // GLIBC_TUNABLES=glibc.malloc.check=3:glibc.malloc.hugetlb=1.
  std::string value = "GLIBC_TUNABLES=";
  value += given;
  if (!given.empty()) value += ':';
  value += setting;
  value += "=1";
  return {value};
}

}  // namespace vx::tools
