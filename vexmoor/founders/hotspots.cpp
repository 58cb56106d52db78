/*
 * Turns a chromosome's recombination regions into the hot-spot text the coalescent simulator
 * takes, and tells later whether that text would still come out the same. Regions are read in file
 * order, checked, then formatted by one function that both the writer and the later comparison
 * use. That sharing matters: the comparison is of whole texts, so a change in number format alone
 * makes founders' existing files count as changed.
 */
#include "vexmoor/founders/hotspots.hpp"

#include <optional>
#include <string>
#include <vector>

#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"

namespace vx::founders {

std::vector<RecombRegion> read_recomb_regions(const std::filesystem::path& file) {
  std::vector<RecombRegion> regions;
  DataReader in(DataFile::RecombinationRegions, file);
  while (in.next_record()) {
    const DataLine v(in);
    RecombRegion r;
    r.start = v.real(1);
    r.stop = v.real(2);
    r.share = v.real(3);
    r.line = in.line_no();
    regions.push_back(r);
  }
  return regions;
}

namespace {

std::string shown(double v) { return fmt::shortest(v); }

// "File: <file>, line <n>", the place a stop on a region names.
std::string where(const std::filesystem::path& file, const RecombRegion& r) {
  return "File: " + file.string() + ", line " + std::to_string(r.line);
}

}  // namespace

// Comparing neighbours is enough, as strict increase carries along the list. Overlap is allowed:
// 0.1 .. 0.5 followed by 0.3 .. 0.7 passes.
void check_regions_for_macs(const std::vector<RecombRegion>& regions, const std::filesystem::path& file) {
  double sum = 0.0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const RecombRegion& r = regions[i];
    if (i > 0 && (r.start <= regions[i - 1].start || r.stop <= regions[i - 1].stop)) {
      const RecombRegion& before = regions[i - 1];
      stop_code(110031, {"ERROR: Variable recombination file should be sorted from start to end of chromosome",
                         where(file, r) + ": the region " + shown(r.start) + " .. " + shown(r.stop) +
                             " must start and stop after the region of line " + std::to_string(before.line) + ", " +
                             shown(before.start) + " .. " + shown(before.stop)});
    }
    // A region without length would have an infinite rate.
    if (r.stop <= r.start)
      stop_code(110031, {"ERROR: Variable recombination file " + file.string() + ", line " + std::to_string(r.line) +
                         ": the region must end after it starts"});
    sum += r.share;
  }
  // The sum is the divisor when shares are rescaled. An empty list passes, since no share is then
  // divided.
  if (!regions.empty() && sum == 0.0)
    stop_code(110031, {"ERROR: Variable recombination file " + file.string() +
                       ": the shares of the regions sum to 0 and cannot be rescaled"});
}

std::string hotspots_text(const std::vector<RecombRegion>& regions) {
  double sum = 0.0;
  for (const RecombRegion& r : regions) sum += r.share;
  const bool rescale = sum < 1.0 || sum > 1.0;
  std::string text;
  for (const RecombRegion& r : regions) {
    const double share = rescale ? r.share / sum : r.share;
    // With shares 1 and 3 the sum is 4, so a first region 0.2 .. 0.3 gets share 0.25 and rate 0.25
    // / 0.1 = 2.5.
    const double values[3] = {r.start, r.stop, share / (r.stop - r.start)};
    // Three fields of 12 characters with 8 decimals, as long as a blank still separates them;
    // otherwise (a rate of 100 or more) each value with 8 decimals after one blank, so that the
    // numbers never run into each other or turn into asterisks.
    std::string fixed;
    bool separated = true;
    for (double v : values) {
      const auto at = fixed.size();
      // put_f stands first so that it runs for each value even after an earlier one failed the
      // test. A value such as 100.00000000 fills all 12 characters and leaves no blank at the
      // field's start.
      separated = fmt::put_f(fixed, v, 12, 8) && fixed[at] == ' ' && separated;
    }
    if (separated) {
      text += fixed;
    } else {
      // One field that does not fit moves the whole line to this layout; what `fixed` holds is
      // dropped.
      for (double v : values) {
        text += ' ';
        fmt::put_f(text, v, 0, 8);
      }
    }
    text += '\n';
  }
  return text;
}

void read_recomb_spec_for_macs(std::int64_t chrom, const std::filesystem::path& root) {
  const auto input = core::files::recomb_regions_file(chrom, root);
  const std::vector<RecombRegion> regions = read_recomb_regions(input);
  check_regions_for_macs(regions, input);
  double sum = 0.0;
  for (const RecombRegion& r : regions) sum += r.share;
  // This test decides only the warning and must match the one in hotspots_text, which does the
  // rescaling. A file without regions sums to 0, so it warns too and gives an empty hot-spot file.
  if (sum < 1.0 || sum > 1.0) {
    say("WARNING: proportion of recombinations over the defined regions must sum to 1.0 - rescale");
    say("");
  }
  TextOut out(core::files::chromosome_file(chrom, core::files::hotspots, root), TextOut::Mode::Atomic);
  out.a(hotspots_text(regions));
  out.close();
}

std::optional<std::filesystem::path> changed_hotspots(std::int64_t chrom, const std::filesystem::path& root) {
  const std::filesystem::path made = core::files::chromosome_file(chrom, core::files::hotspots, root);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(made, ec)) return std::nullopt;
  // Shares changed in proportion, such as 1 and 3 to 2 and 6, rescale to the same text and count
  // as unchanged, as do differences lost beyond 8 decimals.
  if (read_file(made) == hotspots_text(read_recomb_regions(core::files::recomb_regions_file(chrom, root))))
    return std::nullopt;
  return made;
}

}  // namespace vx::founders
