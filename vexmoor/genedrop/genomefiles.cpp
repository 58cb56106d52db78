// Genome files and the file names of the gene drop.
#include <algorithm>
#include <string>
#include <vector>

#include "common/binrec.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/genedrop/genedrop.hpp"

namespace vx::genedrop {

std::filesystem::path base_gamete_file_path(std::int64_t chrom) {
  return core::files::chromosome_file(chrom, "BaseIndividualGameteTracking.txt");
}

// Beside the regions file it reports on, in the same "./" spelling.
std::filesystem::path recomb_achieved_path(std::int64_t chrom) {
  return std::filesystem::path(".") / core::files::recombinationspecifications /
         ("Chromosome" + std::to_string(chrom) + "Achieved.txt");
}

// The file holds the array in its storage order (row fastest, then block, then haplotype), so the
// record is the array's memory as it stands.
void write_genome_file(const std::filesystem::path& path, std::span<const std::int64_t> words) {
  BinOut out(path);
  out.record(words);
  out.close();
}

namespace {

// Starts the record of a genome file, which must hold a generation of n individuals and nblock blocks.
void begin_genome(BinIn& in, const std::filesystem::path& path, std::int64_t n, std::int64_t nblock) {
  const std::size_t want = static_cast<std::size_t>(n * nblock * 2) * sizeof(std::int64_t);
  const std::size_t have = in.begin();
  if (have != want) {
    fail(path.string() + " holds " + std::to_string(have) + " bytes, but a generation of " + std::to_string(n) +
         " individuals and " + std::to_string(nblock) + " blocks takes " + std::to_string(want));
  }
}

}  // namespace

void read_genome_file(const std::filesystem::path& path, std::int64_t n, std::int64_t nblock,
                    Array3<std::int64_t>& genome) {
  shape_generation(genome, n, nblock);
  BinIn in(path);
  begin_genome(in, path, n, nblock);
  in.get(genome.data(), genome.size() * sizeof(std::int64_t));
  in.end();
}

// The file is read forward in pieces of whole block rows (one block of one haplotype for every
// individual) of about a mebibyte, and the wanted words of each block row are picked out of it.
void read_genome_rows(const std::filesystem::path& path, std::int64_t n, std::int64_t nblock,
                    std::span<const std::int64_t> rows, std::int64_t* store, std::size_t storerows) {
  BinIn in(path);
  begin_genome(in, path, n, nblock);
  const auto width = static_cast<std::size_t>(n);
  const std::size_t nrows = 2 * static_cast<std::size_t>(nblock);
  const std::size_t perpiece = std::max<std::size_t>(1, (std::size_t{1} << 20) / (width * sizeof(std::int64_t)));
  std::vector<std::int64_t> piece(std::min(perpiece, nrows) * width);
  for (std::size_t t = 0; t < nrows; t += perpiece) {
    const std::size_t k = std::min(perpiece, nrows - t);
    in.get(piece.data(), k * width * sizeof(std::int64_t));
    for (std::size_t u = 0; u < k; ++u) {
      const std::int64_t* from = piece.data() + u * width;
      std::int64_t* to = store + (t + u) * storerows;
      for (std::size_t r = 0; r < rows.size(); ++r) to[r] = from[rows[r]];
    }
  }
  in.end();
}

}  // namespace vx::genedrop
