// Raw reads and writes on a file descriptor, retried when a signal interrupts them; a failure is
// an error naming the file. The buffered readers and writers of common/ are built on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vx {

// Writes all n bytes.
void write_all(int fd, const void* data, std::size_t n, const std::filesystem::path& path);
// Reads up to n bytes; returns how many were read, 0 at the end of the file.
std::size_t read_some(int fd, void* data, std::size_t n, const std::filesystem::path& path);

// Closes a file written to `path`, directly (`temp` empty) or aside under `temp`, which then
// replaces `path`: a file is only ever seen under its name whole. A failure removes the temporary
// and is an error naming the file.
void close_written(int fd, const std::filesystem::path& path, const std::filesystem::path& temp);

// A file written at its end and sent on to the disk as it goes: each window of some megabytes is
// handed to the disk once written, and the window before it, written out by then (waited for if
// not), leaves the page cache. For files that nothing reads again while the program runs: their
// pages are used again for the next window instead of taking fresh memory, so a run writing more
// than the memory holds does not slow down as the cache fills. Neither step changes a byte.
class WriteBehind {
 public:
  // After bytes were written to fd (at its current offset); `last` at the end of the file, when
  // what remains is handed to the disk whatever its size.
  void written(int fd, bool last);

 private:
  std::int64_t sent_ = -1;   // the offset up to which writing has been started
  std::int64_t dropped_ = 0;  // and up to which the pages have left the cache
};

// Starts writing the file's pages out to the disk, without waiting: for a file about to have its
// last reader, so that its pages are written out by the time it is dropped.
void send_to_disk(const std::filesystem::path& path);
// For a finished file that nothing reads again in the run (its last reader is done): its pages that
// are written out leave the page cache, so that the memory serves the writes that follow; those
// not yet written out are sent to the disk and stay until the system needs the memory. Nothing
// waits for the disk. Advice only: the file is unchanged, and one that cannot be opened is left as
// it is.
void drop_from_cache(const std::filesystem::path& path);

}  // namespace vx
