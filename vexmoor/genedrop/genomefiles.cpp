// Genome files and the file names of the gene drop.
#include <string>

#include "common/binrec.hpp"
#include "common/stop.hpp"
#include "vexmoor/founders/hotspots.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace vx::genedrop {

std::filesystem::path genomefilepath(std::int64_t chrom, std::int64_t gen) {
  return founders::chromosome_folder(chrom) / ("GenomeGeneration" + std::to_string(gen) + ".txt");
}

std::filesystem::path trackingfilepath(std::int64_t chrom) {
  return founders::chromosome_folder(chrom) / "RecombinationTracking.txt";
}

std::filesystem::path basegametefilepath(std::int64_t chrom) {
  return founders::chromosome_folder(chrom) / "BaseIndividualGameteTracking.txt";
}

std::filesystem::path recombspecpath(std::int64_t chrom) { return founders::recombregionsfile(".", chrom); }

std::filesystem::path recombachievedpath(std::int64_t chrom) {
  return std::filesystem::path("./RecombinationSpecifications") /
         ("Chromosome" + std::to_string(chrom) + "Achieved.txt");
}

// The file holds the array in its storage order (row fastest, then block, then haplotype), so the
// record is the array's memory as it stands.
void writegenomefile(const std::filesystem::path& path, std::span<const std::int64_t> words) {
  BinOut out(path);
  out.record(words);
  out.close();
}

void readgenomefile(const std::filesystem::path& path, std::int64_t n, std::int64_t nblock,
                    Array3<std::int64_t>& genome) {
  shapegeneration(genome, n, nblock);
  BinIn in(path);
  const std::size_t want = genome.size() * sizeof(std::int64_t);
  const std::size_t have = in.begin();
  if (have != want) {
    fail(path.string() + " holds " + std::to_string(have) + " bytes, but a generation of " + std::to_string(n) +
         " individuals and " + std::to_string(nblock) + " blocks takes " + std::to_string(want));
  }
  in.get(genome.data(), want);
  in.end();
}

}  // namespace vx::genedrop
