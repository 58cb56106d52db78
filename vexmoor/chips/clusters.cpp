// QTN cluster regions: the user's regions of a chromosome and the random marking of cluster sites
// inside them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/files.hpp"

namespace vx::chips {

std::filesystem::path cluster_file_path(std::int64_t chrom) {
  return std::filesystem::path(core::files::qtnspecifications) / ("Chromosome" + std::to_string(chrom) + ".txt");
}

namespace {

// Where a region of a cluster file lies, and how many of the chromosome's sites it holds: the
// sites are those the coalescent simulation gave the chromosome, so that a region holds more or
// fewer from run to run.
std::string region_said(const std::string& file, const ClusterRegion& r, std::int64_t nsites) {
  return file + ", line " + std::to_string(r.line) + ": the region " + fmt::shortest(r.start) + " .. " +
         fmt::shortest(r.end) + " holds " + std::to_string(std::max<std::int64_t>(r.last - r.first + 1, 0)) +
         " of the chromosome's " + std::to_string(nsites) + " sites and";
}

}  // namespace

std::vector<ClusterRegion> read_qtn_cluster_file(const std::filesystem::path& path, std::int64_t chrom,
                                              std::int64_t nqtvonchr, std::int64_t nsites,
                                              bool warn) {
  const auto file = path.string();
  std::vector<ClusterRegion> regions;
  DataReader in(DataFile::QtnClusters, path);
  while (in.next_record()) {
    const DataLine values(in);
    const double start = values.real(1);
    const double end = values.real(2);
    const double share = values.real(3);
    if (start < 0.0 || start > 1.0 || end < 0.0 || end > 1.0)
      fail_at(file, in.line_no(), "a region starts and ends at fractions of the chromosome from 0 to 1");
    if (end < start) fail_at(file, in.line_no(), "the region ends before it starts");
    // Shares that do not sum to 1 (percentages, say) are rescaled below; a negative one is no share.
    if (share < 0.0) fail_at(file, in.line_no(), "a share of the QTN must not be negative");
    // Candidate sites floor(start*N) .. floor(end*N)-1, both products formed as
    // (fraction*nlociperblock)*nblock; sites are numbered from 1, so a region from the very start of
    // the chromosome begins at site 1.
    const double nloci = static_cast<double>(core::nlociperblock);
    const double nblock = static_cast<double>(nsites / core::nlociperblock);
    const auto first = static_cast<std::int64_t>(std::floor(start * nloci * nblock));
    const auto endsite = static_cast<std::int64_t>(std::floor(end * nloci * nblock));
    ClusterRegion r;
    r.first = first < 1 ? 1 : first;
    r.last = endsite - 1;
    r.share = share;
    r.line = in.line_no();
    r.start = start;
    r.end = end;
    // A region narrower than a site holds none: it marks nothing and passes any count it is given
    // on.
    if (r.last < r.first - 1) r.last = r.first - 1;
    regions.push_back(r);
  }
  // A site of two regions would serve whichever marks it first, so that the other holds fewer QTN
  // than its share, or passes its share on to the next region.
  std::vector<FileRegion> spans;
  for (const ClusterRegion& r : regions) spans.push_back({r.start, r.end, r.line});
  if (const auto overlap = overlapping_regions(
          spans, "a site in both would be marked by one region and passed over by the other, which would not hold "
                 "its share of the QTN; let each region start at or after the end of any other it would share sites "
                 "with"))
    fail_at(file, overlap->line, overlap->text);
  if (regions.empty())
    fail(file + ": the file lists no QTN cluster region, one \"start end share\" per line, which QtnClustersOnOff in "
                "VexmoorSpec.txt asks for");

  double sum = 0.0;
  for (const auto& r : regions) sum += r.share;
  if (!(sum > 0.0)) fail_at(file, regions.back().line, "the shares of the QTN sum to 0");
  if (sum != 1.0) {
    if (warn) {
      std::string w = "WARNING: proportion of QTN over the defined regions must sum to 1.0 - rescaling for chromosome";
      fmt::put_i(w, chrom, 3);
      say_exact(w);
      say_exact("");
    }
    for (auto& r : regions) r.share /= sum;
  }

  // Counts rounded down; the QTN lost by rounding go to the last region of the file.
  std::int64_t total = 0;
  for (auto& r : regions) {
    r.count = static_cast<std::int64_t>(std::floor(r.share * static_cast<double>(nqtvonchr)));
    total += r.count;
  }
  regions.back().count += nqtvonchr - total;

  // A region asked for more QTN than it has sites passes the surplus on to the next region.
  for (std::size_t i = 0; i < regions.size(); ++i) {
    auto& r = regions[i];
    const auto size = r.last - r.first + 1;
    if (r.count > size) {
      if (i + 1 == regions.size())
        stop_code(110030, {"The specified QTN clusters are not feasible - there are too many QTN than there ",
                           "are possible locations. Please reconsider your clusters",
                           region_said(file, r, nsites) + " is asked for " + std::to_string(r.count) +
                               " QTN (its share, with what the regions before it could not hold): give the regions "
                               "more width or less of the QTN, or simulate more sites"});
      regions[i + 1].count += r.count - size;
      r.count = size;
    }
  }
  return regions;
}

void get_qtv_positions(core::Ran1& rng, std::int64_t nqtvonchr, std::int64_t nloci,
                     std::int64_t nblock, std::int64_t chrom, Array1<std::int64_t>& isqtvpos,
                     const Array1<std::int64_t>& snponarrays, std::int64_t lastsnp, bool first) {
  const auto nsites = nloci * nblock;
  const auto regions = read_qtn_cluster_file(cluster_file_path(chrom), chrom, nqtvonchr, nsites, first);
  for (std::int64_t s = 1; s <= nsites; ++s) isqtvpos(s) = 0;
  // Sites at the first lastsnp positions of the order (the chips' positions) never hold a cluster
  // QTN.
  std::vector<char> excluded(static_cast<std::size_t>(nsites + 1), 0);
  for (std::int64_t p = 1; p <= lastsnp; ++p) excluded[static_cast<std::size_t>(snponarrays(p))] = 1;

  for (const auto& r : regions) {
    if (r.count <= 0) continue;
    std::vector<std::int64_t> possibleqtnlocations(static_cast<std::size_t>(r.last - r.first + 1));
    rng.randomorder(possibleqtnlocations);
    std::int64_t marked = 0;
    for (auto site : possibleqtnlocations) {
      site += r.first - 1;
      if (excluded[static_cast<std::size_t>(site)] || isqtvpos(site) == 1) continue;
      isqtvpos(site) = 1;
      if (++marked == r.count) break;
    }
    if (marked < r.count)
      stop_code(110031, {"The specified QTN clusters are not feasible - there are not enough segregating sites within your clusters",
                         "Please reconsider your clusters, or increase the MaCS parameters to generate more segregating sites",
                         region_said(cluster_file_path(chrom).string(), r, nsites) + " is asked for " +
                             std::to_string(r.count) + " QTN, but " + std::to_string(marked) +
                             " of its sites are left once the chips' SNP are taken out"});
  }
}

}  // namespace vx::chips
