// The chromosome's recombination map: the share of its map length in each 60-site block, uniform
// or laid out from the user's hot and cold regions.
//
// A regions file holds one region per non-blank line: start, stop (positions on the chromosome's
// 0..1 scale, the scale of the sites' map positions) and the region's weight of crossovers. The
// regions run from the beginning to the end of the chromosome, each starting and stopping after the
// one before it; they may leave gaps or overlap. The weights are scaled to sum to 1. Each region is
// given whole blocks: its start block is the block of the first site at or past its start (never
// the start block of the region before it), and it ends in the block before the one in which its
// stop falls, so that adjoining regions cover the blocks exactly once and a narrow region still gets
// a block of its own. The region's weight is spread evenly over its blocks; a block that two regions
// share keeps the later region's share, and blocks outside every region get no crossovers. The map
// must then still hold (almost) all of the chromosome's map length: an overlap that drops the
// earlier region's share from its shared blocks stops the run, once the achieved map shows where
// each region landed.
#include <string>
#include <vector>

#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/founders/hotspots.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace vx::genedrop {

namespace {

struct Region {
  double start = 0.0, stop = 0.0, prop = 0.0;
  std::int64_t line = 0;
  std::int64_t startwish = 0, stopwish = 0, startblock = 0, stopblock = 0;
};

std::string where(const std::filesystem::path& file, std::int64_t line) {
  return "File: " + file.string() + ", line " + std::to_string(line);
}

[[noreturn]] void bad_region(std::int64_t code, const std::filesystem::path& file, std::int64_t line,
                            const std::string& text) {
  stop_code(code, {"ERROR: " + text, where(file, line)});
}

std::string label(std::string_view text, std::int64_t value) {
  std::string s(text);
  s.resize(19, ' ');
  fmt::put_ld_i(s, value);
  return s;
}

// One pass over the sites in order with region m as the only candidate; a site that serves a
// region is not offered to the next one. `test` says whether site l (block b) serves region m,
// `value` what the region then records.
template <class Test, class Value>
void scan(std::vector<Region>& regions, std::int64_t nblock, const std::vector<double>& pos, Test test,
          Value value) {
  std::size_t m = 0;
  for (std::int64_t b = 1; b <= nblock && m < regions.size(); ++b) {
    for (std::int64_t s = 1; s <= core::nlociperblock && m < regions.size(); ++s) {
      const double p = pos[static_cast<std::size_t>((b - 1) * core::nlociperblock + s - 1)];
      if (test(m, p, b)) {
        value(m, b);
        ++m;
      }
    }
  }
}

}  // namespace

void check_regions_for_map(const std::vector<founders::RecombRegion>& regions, const std::filesystem::path& file) {
  if (regions.empty()) fail(file.string() + " holds no recombination region");
  double propsum = 0.0;
  for (std::size_t m = 0; m < regions.size(); ++m) {
    const founders::RecombRegion& r = regions[m];
    if (m > 0) {
      const founders::RecombRegion& before = regions[m - 1];
      if (r.start <= before.start || r.stop <= before.stop) {
        stop_code(110033, {"ERROR: Variable recombination file should be sorted from start to end of chromosome",
                           where(file, r.line)});
      }
    }
    if (!(r.start >= 0.0 && r.stop <= 1.0 && r.start < r.stop)) {
      bad_region(110033, file, r.line, "a recombination region needs 0 <= start < stop <= 1 on the chromosome's map");
    }
    if (!(r.share >= 0.0)) bad_region(110033, file, r.line, "the share of a recombination region is negative");
    propsum += r.share;
  }
  if (!(propsum > 0.0)) {
    bad_region(110035, file, regions.back().line, "the shares of the recombination regions sum to 0");
  }
}

namespace {

// Regions that overlap: the map gives each block the share of one region (the later one), so the
// earlier region's share on the blocks they share would be lost, and the map short of its length.
void check_regions_apart(const std::vector<founders::RecombRegion>& regions, const std::filesystem::path& file) {
  std::vector<FileRegion> spans;
  for (const founders::RecombRegion& r : regions) spans.push_back({r.start, r.stop, r.line});
  if (const auto overlap = overlapping_regions(
          spans, "the map gives a block one region's share, so that where two overlap the share of one would be lost; "
                 "start each region at or after the stop of the region before it"))
    bad_region(110035, file, overlap->line, overlap->text);
}

}  // namespace

void check_recomb_specs(const core::Settings& global, bool simulated) {
  if (!global.recombhotspotsonoff) return;
  for (std::int64_t chrom = 1; chrom <= global.nchrom; ++chrom) {
    const std::filesystem::path file = core::files::recomb_regions_file(chrom, ".");
    const auto regions = founders::read_recomb_regions(file);
    if (simulated) founders::check_regions_for_macs(regions, file);
    check_regions_for_map(regions, file);
    check_regions_apart(regions, file);
    // Each run reads the regions afresh: a continued run whose regions changed lays the new map
    // over its own generations, while the founders keep the one they were made with.
    if (!simulated)
      if (const auto made = founders::changed_hotspots(chrom, "."))
        say_exact("NOTE: " + file.string() + " gives other regions than the founders were simulated with (" +
                  made->string() + "): the generations of this window follow its map, a map the founders were "
                  "not made with");
  }
}

void read_recomb_spec(core::Chromosome& chromosome) {
  const std::int64_t chrom = chromosome.chrom;
  const std::int64_t nblock = chromosome.nblock;
  const std::int64_t nsites = nblock * core::nlociperblock;
  const std::filesystem::path file = core::files::recomb_regions_file(chrom, ".");
  if (chromosome.inclphysicalmap.size() < nsites) {
    fail("chromosome " + std::to_string(chrom) + " has " + std::to_string(chromosome.inclphysicalmap.size()) +
         " included sites, fewer than its " + std::to_string(nblock) + " blocks hold");
  }

  const std::vector<founders::RecombRegion> read = founders::read_recomb_regions(file);
  check_regions_for_map(read, file);
  const auto n = static_cast<std::int64_t>(read.size());
  if (n > nblock) {
    stop_plain({"ERROR: Too many recombination regions (nRecBlock) defined relative to the",
                "       internal genome structure (nBlock) (nRecBlock must be <= nBlock)",
                label("nBlock:", nblock), label("nRecBlock:", n), label("nSegSitesPerBlock:", core::nlociperblock),
                label("nSegSites:", chromosome.nsegregincl), "Solution:",
                " 1. Decrease the number of recombination regions (=decrease nRecBlock)",
                " 2. Simulate genome with more segregating sites (=increase nBlock)", "File: " + file.string()});
  }

  const std::vector<double> pos(chromosome.inclphysicalmap.begin(),
                                chromosome.inclphysicalmap.begin() + static_cast<std::ptrdiff_t>(nsites));
  std::vector<Region> regions;
  double propsum = 0.0;
  for (const founders::RecombRegion& r : read) {
    Region region;
    region.start = r.start;
    region.stop = r.stop;
    region.prop = r.share;
    region.line = r.line;
    propsum += r.share;
    regions.push_back(region);
  }
  // A last stop of 1 stands for the end of the chromosome, the position of its last site.
  if (regions.back().stop == 1.0) regions.back().stop = pos.back();
  if (propsum != 1.0) {
    for (Region& r : regions) r.prop /= propsum;
  }

  auto before = [&](std::size_t m, auto field) { return m == 0 ? std::int64_t{0} : regions[m - 1].*field; };
  scan(regions, nblock, pos, [&](std::size_t m, double p, std::int64_t) { return regions[m].start <= p; },
       [&](std::size_t m, std::int64_t b) { regions[m].startwish = b; });
  scan(regions, nblock, pos, [&](std::size_t m, double p, std::int64_t) { return regions[m].stop <= p; },
       [&](std::size_t m, std::int64_t b) { regions[m].stopwish = b; });
  scan(
      regions, nblock, pos,
      [&](std::size_t m, double p, std::int64_t b) {
        return regions[m].start <= p && b > before(m, &Region::startblock);
      },
      [&](std::size_t m, std::int64_t b) { regions[m].startblock = b; });
  scan(
      regions, nblock, pos,
      [&](std::size_t m, double p, std::int64_t b) {
        return regions[m].stop <= p && b > before(m, &Region::stopblock);
      },
      [&](std::size_t m, std::int64_t b) { regions[m].stopblock = std::max(regions[m].startblock, b - 1); });
  regions.back().stopblock = nblock;

  // A region that found no block of its own would lay its share outside the chromosome.
  for (std::size_t m = 0; m < regions.size(); ++m) {
    if (regions[m].startblock == 0) {
      bad_region(110035, file, regions[m].line,
                "this recombination region starts where no block of the chromosome is left for it");
    }
    if (regions[m].stopblock == 0) {
      bad_region(110035, file, regions[m].line,
                "this recombination region stops beyond the last site of the chromosome");
    }
  }

  {
    TextOut out(recomb_achieved_path(chrom), TextOut::Mode::Atomic);
    out.a(" Start Stop Prop StartBlockWish StartBlockAchieved StopBlockWish StopBlockAchieved", 82).nl();
    for (const Region& r : regions) {
      const double start =
          r.startblock == 1 ? 0.0 : pos[static_cast<std::size_t>((r.startblock - 1) * core::nlociperblock)];
      const double stop = pos[static_cast<std::size_t>(r.stopblock * core::nlociperblock - 1)];
      out.f(start, 12, 8).f(stop, 12, 8).f(r.prop, 12, 8);
      out.i(r.startwish, 8).i(r.startblock, 8).i(r.stopwish, 8).i(r.stopblock, 8).nl();
    }
    out.close();
  }

  auto& fact = chromosome.recombfactperblock;
  fact.assign(1, nblock);
  for (std::int64_t b = 1; b <= nblock; ++b) fact(b) = 0.0;
  // Laid in file order: where regions overlap, the later region's share replaces the earlier one's.
  for (const Region& r : regions) {
    const double share = r.prop / static_cast<double>(r.stopblock - r.startblock + 1);
    for (std::int64_t b = r.startblock; b <= r.stopblock; ++b) fact(b) = share;
  }
  double sum = 0.0;
  for (std::int64_t b = 1; b <= nblock; ++b) sum += fact(b);
  if (sum < static_cast<double>(0.9999f)) {
    std::string with = "- with    hot/cold-spots:";
    fmt::put_ld_r(with, sum);
    std::string without = "- without hot/cold-spots:";
    const float nb = static_cast<float>(nblock);
    fmt::put_ld_r4(without, (1.0f / nb) * nb);
    stop_code(110035, {"ERROR: wrong specification of recombination regions",
                       "Overall sum of recombination factors (should be 1)", with, without, "File: " + file.string()});
  }
}

void set_recomb_rates(const core::Settings& global, core::Chromosome& chromosome) {
  const std::int64_t nblock = chromosome.nblock;
  if (global.recombhotspotsonoff) {
    read_recomb_spec(chromosome);
  } else {
    // The uniform share is formed in single precision, so the shares sum to slightly more or less
    // than 1; the stream of a seed depends on these exact values.
    chromosome.recombfactperblock.assign(1, nblock, static_cast<double>(1.0f / static_cast<float>(nblock)));
  }
}

core::Chromosome open_chromosome(const core::Settings& settings, const core::GenomeLayout& layout, std::int64_t chrom) {
  core::Chromosome c;
  c.chrom = chrom;
  c.nsegregincl = layout.nsegreginclglobal(chrom);
  c.nblock = founders::block_count(c.nsegregincl);
  founders::read_segsites_data_per_chrom(c);
  set_recomb_rates(settings, c);
  return c;
}

}  // namespace vx::genedrop
