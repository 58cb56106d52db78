#include "vexmoor/founders/hotspots.hpp"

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
  LineReader in(file);
  while (in.next()) {
    if (in.blank()) continue;
    const DataLine v(in, DataFile::RecombinationRegions);
    RecombRegion r;
    r.start = v.real(1);
    r.stop = v.real(2);
    r.share = v.real(3);
    r.line = in.line_no();
    regions.push_back(r);
  }
  return regions;
}

void check_regions_for_macs(const std::vector<RecombRegion>& regions, const std::filesystem::path& file) {
  double sum = 0.0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const RecombRegion& r = regions[i];
    if (i > 0 && (r.start <= regions[i - 1].start || r.stop <= regions[i - 1].stop))
      stop_code(110031, {"ERROR: Variable recombination file should be sorted from start to end of chromosome"});
    // A region without length would have an infinite rate.
    if (r.stop <= r.start)
      stop_code(110031, {"ERROR: Variable recombination file " + file.string() + ", line " + std::to_string(r.line) +
                         ": the region must end after it starts"});
    sum += r.share;
  }
  if (!regions.empty() && sum == 0.0)
    stop_code(110031, {"ERROR: Variable recombination file " + file.string() +
                       ": the shares of the regions sum to 0 and cannot be rescaled"});
}

void read_recomb_spec_for_macs(std::int64_t chrom, const std::filesystem::path& root) {
  const auto input = core::files::recomb_regions_file(chrom, root);
  const std::vector<RecombRegion> regions = read_recomb_regions(input);
  check_regions_for_macs(regions, input);
  std::vector<double> recombspecstart, recombspecstop, recombspecprop;
  double recombspecpropsum = 0.0;
  for (const RecombRegion& r : regions) {
    recombspecstart.push_back(r.start);
    recombspecstop.push_back(r.stop);
    recombspecprop.push_back(r.share);
    recombspecpropsum += r.share;
  }
  const std::size_t nrecblocks = recombspecstart.size();
  if (recombspecpropsum < 1.0 || recombspecpropsum > 1.0) {
    say("WARNING: proportion of recombinations over the defined regions must sum to 1.0 - rescale");
    say("");
    for (auto& p : recombspecprop) p /= recombspecpropsum;
  }

  TextOut out(core::files::chromosome_file(chrom, core::files::hotspots, root), TextOut::Mode::Atomic);
  for (std::size_t i = 0; i < nrecblocks; ++i) {
    const double values[3] = {recombspecstart[i], recombspecstop[i],
                              recombspecprop[i] / (recombspecstop[i] - recombspecstart[i])};
    // Three fields of 12 characters with 8 decimals, as long as a blank still separates them;
    // otherwise (a rate of 100 or more) each value with 8 decimals after one blank, so that the
    // numbers never run into each other or turn into asterisks.
    std::string fixed;
    bool separated = true;
    for (double v : values) {
      const auto at = fixed.size();
      separated = fmt::put_f(fixed, v, 12, 8) && fixed[at] == ' ' && separated;
    }
    if (separated) {
      out.a(fixed);
    } else {
      for (double v : values) {
        std::string wide;
        fmt::put_f(wide, v, 0, 8);
        out.x(1).a(wide);
      }
    }
    out.nl();
  }
  out.close();
}

}  // namespace vx::founders
