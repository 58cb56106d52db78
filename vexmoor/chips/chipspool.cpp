/*
 * Keeps phase rows in bits in one unnamed temporary file, so that they can be fetched again by
 * chip, chromosome and generation. Rows are appended to the file, while an index in memory records
 * where each set starts, its shape and the stamp of its phase file. A reader first asks for the
 * shape, which is given only if that stamp still matches, and then reads ranges of individuals
 * into its own memory. One mutex guards the file, the index and the spare buffers. A failed open
 * or write turns the spool off, and lookups then report nothing held.
 */
#include "vexmoor/chips/chipspool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vx::chips {

namespace {

constexpr std::size_t kKeptBuffers = 2;  // the writers at work at once: the drop and the files beside it

// A short write continues from where it stopped and an interrupted one is retried; a return of 0
// counts as failure, which also keeps the loop from spinning.
bool write_whole(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// pread leaves the descriptor's file position alone, so reads between two puts do not disturb
// where the next append lands. Reaching the end of the file early is a failure.
bool read_whole(int fd, void* data, std::size_t n, std::int64_t offset) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t k = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
    offset += k;
  }
  return true;
}

}  // namespace

ChipSpool::~ChipSpool() { close_file(); }

ChipSpool::ChipSpool(ChipSpool&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  take(other);
}

ChipSpool& ChipSpool::operator=(ChipSpool&& other) noexcept {
  if (this != &other) {
    // Takes both mutexes without deadlock when two threads move in opposite directions; the self
    // test above keeps one mutex from being locked twice.
    std::scoped_lock lock(mutex_, other.mutex_);
    close_file();
    take(other);
  }
  return *this;
}

void ChipSpool::take(ChipSpool& other) {
  // Leaving -1 behind keeps the other object's destructor from closing the descriptor now owned
  // here. The callers hold the locks.
  fd_ = std::exchange(other.fd_, -1);
  broken_ = other.broken_;
  end_ = other.end_;
  behind_ = other.behind_;
  entries_ = std::move(other.entries_);
  free_ = std::move(other.free_);
}

void ChipSpool::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// A reused buffer still has the contents it was recycled with; with none spare, the caller gets a
// default-constructed one.
PhaseBits ChipSpool::rows() {
  std::lock_guard lock(mutex_);
  PhaseBits rows;
  if (!free_.empty()) {
    rows = std::move(free_.back());
    free_.pop_back();
  }
  return rows;
}

void ChipSpool::recycle(PhaseBits rows) {
  std::lock_guard lock(mutex_);
  if (free_.size() < kKeptBuffers) free_.push_back(std::move(rows));
}

void ChipSpool::put(std::int64_t chip, std::int64_t chrom, std::int64_t gen, const PhaseBits& rows) {
  std::lock_guard lock(mutex_);
  if (broken_) return;
  if (fd_ < 0) {
    // In the run's folder, on the disk its files go to; unnamed, so that it goes with the process.
    fd_ = ::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      broken_ = true;
      return;
    }
  }
  const std::size_t bytes = rows.words.size() * sizeof(std::uint64_t);
  if (!write_whole(fd_, rows.words.data(), bytes)) {
    // Whatever part was written is of no use: the later rows would not stand where recorded.
    broken_ = true;
    entries_.clear();
    close_file();
    return;
  }
  // A second put under the same key redirects the entry to the new rows; the old bytes stay in the
  // file unused.
  entries_.insert_or_assign(std::tuple{chip, chrom, gen},
                            Entry{end_, rows.startindiv, rows.endindiv, rows.nsites, rows.stride, rows.words.size(),
                                  rows.file});
  end_ += static_cast<std::int64_t>(bytes);
  behind_.written(fd_, false);
}

std::optional<PhaseBits> ChipSpool::find(std::int64_t chip, std::int64_t chrom, std::int64_t gen,
                                         const std::filesystem::path& phasefile) {
  std::lock_guard lock(mutex_);
  if (broken_ || fd_ < 0) return std::nullopt;
  const auto it = entries_.find(std::tuple{chip, chrom, gen});
  if (it == entries_.end() || it->second.file != fsx::FileStamp::of(phasefile)) return std::nullopt;
  const Entry& e = it->second;
  // Only the shape is filled in; the words stay in the file until read fetches them.
  PhaseBits shape;
  shape.startindiv = e.startindiv;
  shape.endindiv = e.endindiv;
  shape.nsites = e.nsites;
  shape.stride = e.stride;
  shape.file = e.file;
  return shape;
}

bool ChipSpool::read(std::int64_t chip, std::int64_t chrom, std::int64_t gen, std::int64_t first, std::int64_t count,
                     std::uint64_t* words) {
  std::lock_guard lock(mutex_);
  if (broken_ || fd_ < 0) return false;
  const auto it = entries_.find(std::tuple{chip, chrom, gen});
  if (it == entries_.end()) return false;
  const Entry& e = it->second;
  // Each individual takes two rows of stride words. With stride 5, first 3 and count 2, from is 30
  // and n is 20: 160 bytes, starting 240 bytes into the entry.
  const std::size_t from = 2 * static_cast<std::size_t>(first) * e.stride, n = 2 * static_cast<std::size_t>(count) * e.stride;
  if (first < 0 || count < 0 || from + n > e.words) return false;
  const std::int64_t offset = e.offset + static_cast<std::int64_t>(from * sizeof(std::uint64_t));
  const std::size_t bytes = n * sizeof(std::uint64_t);
  if (!read_whole(fd_, words, bytes, offset)) return false;
  // Read once: its pages serve no one after this.
  ::posix_fadvise(fd_, offset, static_cast<off_t>(bytes), POSIX_FADV_DONTNEED);
  return true;
}

void ChipSpool::release() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  free_.clear();
  close_file();
  // The next put opens a new, empty file, so offsets must start from 0 again. broken_ is not reset
  // here.
  end_ = 0;
  behind_ = WriteBehind{0};
}

}  // namespace vx::chips
