// Every chip's phase rows of the generations a run writes, a bit per SNP, set aside as they are
// written for the whole-run chip files at the end of the run. Those files join the rows of every
// generation and chromosome; read back from the per-generation phase files they cost gigabytes of
// text taken back from the disk (a file leaves the page cache as it is written), where the same
// rows as bits are a sixteenth of the bytes. The bits go to a file of the process's own, unnamed
// from the start, so that it leaves nothing behind however the run ends. A generation's rows are
// used only while its phase file is still the file they were taken from; any other, and any the
// spool could not take (a file system without unnamed files, a full disk), are read from their
// files as before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "common/fdio.hpp"
#include "vexmoor/chips/recentphase.hpp"

namespace vx::chips {

class ChipSpool {
 public:
  ChipSpool() = default;
  ~ChipSpool();
  ChipSpool(const ChipSpool&) = delete;
  ChipSpool& operator=(const ChipSpool&) = delete;
  // Moved with the run that holds it, never while rows are being set aside.
  ChipSpool(ChipSpool&& other) noexcept;
  ChipSpool& operator=(ChipSpool&& other) noexcept;

  // Rows to fill: the memory of rows set aside before (memory taken afresh costs more on its
  // first touch than the rows' writing), or none.
  PhaseBits rows();
  // Gives back the memory of rows for rows().
  void recycle(PhaseBits rows);
  // Sets aside the rows written to chip `chip`'s phase file of generation `gen` on chromosome
  // `chrom`, rows.file the file's stamp when it was closed.
  void put(std::int64_t chip, std::int64_t chrom, std::int64_t gen, const PhaseBits& rows);
  // The shape of the rows set aside for that file (individuals, sites, words a row, the file's
  // stamp), its words left empty. None when there are none or `phasefile` is no longer the file
  // they were written to.
  std::optional<PhaseBits> find(std::int64_t chip, std::int64_t chrom, std::int64_t gen,
                                const std::filesystem::path& phasefile);
  // Rows first..first+count-1 (from 0) of those rows, each individual's two haplotypes, into the
  // 2 * count * stride words at `words`; false when they cannot be read.
  bool read(std::int64_t chip, std::int64_t chrom, std::int64_t gen, std::int64_t first, std::int64_t count,
            std::uint64_t* words);
  // Lets the rows go, and the file's space with them.
  void release();

 private:
  struct Entry {
    std::int64_t offset = 0, startindiv = 0, endindiv = -1;
    std::size_t nsites = 0, stride = 0, words = 0;
    fsx::FileStamp file;
  };
  void close_file();
  // Takes over other's file and rows; both locked.
  void take(ChipSpool& other);

  std::mutex mutex_;
  int fd_ = -1;
  bool broken_ = false;  // the file could not be made or written: nothing is set aside
  std::int64_t end_ = 0;
  WriteBehind behind_{0};
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, Entry> entries_;  // chip, chromosome, generation
  std::vector<PhaseBits> free_;
};

}  // namespace vx::chips
