// Genome files and the file names of the gene drop.
#include <string>

#include "common/binrec.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace vx::genedrop {

std::filesystem::path basegametefilepath(std::int64_t chrom) {
  return core::files::chromosomefile(chrom, "BaseIndividualGameteTracking.txt");
}

// Beside the regions file it reports on, in the same "./" spelling.
std::filesystem::path recombachievedpath(std::int64_t chrom) {
  return std::filesystem::path(".") / core::files::recombinationspecifications /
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
