// The selection chip's haplotypes of the last generations written, a bit per SNP, kept from the
// phase files as they were written. A selection cycle forms its training and test rows from the
// generations just dropped: reading back some hundreds of megabytes of text it wrote moments
// before (by then sent to the disk and gone from the page cache) cost as much as the prediction
// program run on them. A generation is used only while its phase file is still the one its bits
// were taken from; any other is read from its file.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "common/bigalloc.hpp"
#include "common/fsutil.hpp"

namespace vx::chips {

// One chromosome's phase rows of one generation: individual startindiv + r (r from 0) has
// haplotype h (0 for the sire's, 1 for the dam's) at words (2r + h) * stride, a row of the bits
// of vexmoor/core/coderows.hpp.
struct PhaseBits {
  std::int64_t startindiv = 0, endindiv = -1;
  std::size_t nsites = 0, stride = 0;
  std::vector<std::uint64_t, MappedAllocator<std::uint64_t>> words;
  fsx::FileStamp file;  // the phase file the rows were written to, as it was then

  void shape(std::int64_t first, std::int64_t last, std::size_t n);
  // Whether these are the rows of individuals first..last over n sites.
  bool holds(std::int64_t first, std::int64_t last, std::size_t n) const {
    return startindiv == first && endindiv == last && nsites == n;
  }
  std::uint64_t* row(std::int64_t r, int h) { return words.data() + at(r, h); }
  const std::uint64_t* row(std::int64_t r, int h) const { return words.data() + at(r, h); }
  std::size_t at(std::int64_t r, int h) const {
    return (2 * static_cast<std::size_t>(r) + (h == 0 ? 0U : 1U)) * stride;
  }
};

// The last two generations kept of each chromosome: those a cycle's training window of the
// previous generation and its candidates need. Generations are kept from the thread that writes
// their files, beside the next drop; they are looked up once their files are complete.
class RecentPhase {
 public:
  RecentPhase() = default;
  // Moved with the run that holds it, never while a writer keeps rows in it.
  RecentPhase(RecentPhase&& other) noexcept;
  RecentPhase& operator=(RecentPhase&& other) noexcept;

  // The rows to fill for generation `gen` of chromosome `chrom`: those of a generation before
  // gen - 1, which no cycle reads once generation gen is dropped, taken out so that their memory
  // serves again (memory taken afresh costs more on its first touch than the rows' whole writing),
  // or none.
  PhaseBits reuse(std::int64_t chrom, std::int64_t gen);
  // Keeps generation `gen` of chromosome `chrom`, in place of any it held; of older generations
  // only the one before it stays.
  void keep(std::int64_t chrom, std::int64_t gen, PhaseBits rows);
  // The rows of generation `gen` of chromosome `chrom`, or nothing. They stay as they are until
  // the chromosome's next generation is written.
  const PhaseBits* find(std::int64_t chrom, std::int64_t gen) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::map<std::int64_t, PhaseBits>> kept_;  // by chromosome, then generation
};

}  // namespace vx::chips
