// Raw reads and writes on a file descriptor, retried when a signal interrupts them; a failure is
// an error naming the file. The buffered readers and writers of common/ are built on these.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx {

// Opens an input for reading. Only a regular file is taken: opening a FIFO for reading waits for
// a program to write into it, and every read of it or of a device waits or never ends, so a run
// would hang where it should have stopped. Anything else (a folder, a FIFO, a device, a socket)
// is refused by what it is before it is opened; one that takes the name's place in between is
// refused on the descriptor, which is opened so that it cannot wait. `where` names the file in
// messages (the path when empty). The throwing form stops naming the file; the other returns -1
// with the reason in `why`, for a caller that reports failures its own way.
int open_input(const std::filesystem::path& path, std::string_view where = {});
int open_input(const std::filesystem::path& path, std::string& why, std::string_view where = {});

// Closes a descriptor as it goes out of scope; none when `fd` is negative (set so by a caller
// that closes it itself).
struct FdCloser {
  explicit FdCloser(int descriptor) : fd(descriptor) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser();
  int fd;
};

// What a file of kind `mode` (its st_mode) is, in words a user knows: "a file" (a regular one),
// "a folder", "a symbolic link", "a FIFO (a named pipe)", "a character device", "a block device",
// "a socket"; empty for any other kind.
std::string_view file_kind(mode_t mode);

// Writes all n bytes.
void write_all(int fd, const void* data, std::size_t n, const std::filesystem::path& path);
// The same for a caller that reports a failure its own way: 0 when all n bytes were written, else
// the system's error number.
int write_fully(int fd, const void* data, std::size_t n);

// Reads up to n bytes; returns how many were read, 0 at the end of the file.
std::size_t read_some(int fd, void* data, std::size_t n, const std::filesystem::path& path);

// What a standard stream of this process is, for a message: `stream` ("standard output"), with the
// file it goes to where it is one ("standard output (/runs/r1/output.txt)"), so that a failed write
// names the file that the user redirected it to.
std::string stream_name(int fd, std::string_view stream);

// A failed write that could not be reported where it happened: a writer destroyed without its
// checked close (a destructor cannot stop the program). The first one is kept, from any thread,
// and run_main reports it as the run's failure, ahead of whatever symptom followed it.
void note_unreported_failure(std::string message);
// The failure kept (the whole text the stop would have printed), or empty; taken only once.
std::string take_unreported_failure();

// What a writer's destructor does with a file its owner did not close. With no failure under way
// the file is closed as close() would (`close`), the same bytes as ever, and should that fail the
// failure is kept for the program's end (note_unreported_failure): a file that could not be written
// is never passed over in silence. While a failure unwinds, the file is let go without a word (what
// the writer holds goes out as far as `flush` takes it, and `fd` is closed): that failure is the one
// the run reports.
template <class Close, class Flush>
void close_unless_failing(Close close, Flush flush, int fd) noexcept {
  if (std::uncaught_exceptions() > 0) {
    try {
      flush();
    } catch (...) {
      // A failure is under way: it is the one the run reports.
    }
    if (fd >= 0) ::close(fd);
    return;
  }
  try {
    close();
  } catch (const std::exception& e) {
    try {
      note_unreported_failure(e.what());
    } catch (...) {
      // No memory left even for the message: the run ends on that shortage soon enough.
    }
  }
}

// How a writer takes the name it writes to.
enum class OutputOpen {
  Replace,  // a new file under the name, or the regular file there emptied
  Append,   // the file there continued at its end, or a new one
  New,      // the name must not be taken yet
};
// Opens `path` for writing; returns the descriptor or -1 with errno set. A name is never written
// through to a file elsewhere: a symbolic link at the name (or a second name of a regular file,
// a hard link) is removed and a new file takes its place, so that whatever the link leads to
// stays as it was; a file to be continued refuses a symbolic link (ELOOP). A device named on
// purpose (such as /dev/null) is written as it stands.
int open_output(const std::filesystem::path& path, OutputOpen how);
// For a name about to be written anew: a symbolic link there, or a second name of a regular file,
// is removed (the name alone; what it led to is not touched). False, with errno set, when it is
// such a link and cannot be removed.
bool unlink_if_linked(const std::filesystem::path& path);
// The error of an open_output that failed with `err`, naming the file.
[[noreturn]] void fail_output_open(const std::filesystem::path& path, int err);

// Closes a file written to `path`, directly (`temp` empty) or aside under `temp`, which then
// replaces `path`: a file is only ever seen under its name whole. A failure removes the temporary
// and is an error naming the file.
void close_written(int fd, const std::filesystem::path& path, const std::filesystem::path& temp);

// Large files pass through the page cache rather than settle in it. Memory that the cache takes
// afresh costs far more than the copy into it on a virtual machine whose host hands back the
// guest's idle memory (about 1.5 s of processor time a gigabyte, against 0.1-0.3 s for pages the
// cache used moments before), and a run writes many times the memory it has: a file that stays
// cached until a later step reads it grows the cache into fresh memory. So every file is sent on
// to the disk as it is written, and leaves the cache window by window; a later reader takes it
// from the disk and lets it go again as it reads. The same few megabytes of cache then serve the
// whole run, and the cost stays linear as the output outgrows memory. Files under a window are
// left to the system. Nothing here changes a byte.
inline constexpr std::int64_t kCacheWindow = std::int64_t{8} << 20;

// The system's page size: writers hand whole pages to a file until its end, since a page written
// in two parts costs more than one written whole.
std::int64_t page_bytes();

// Of the `held` bytes of a writer's buffer, the first of them at file offset `at`, how many go
// out now: those up to the last page boundary they reach (0 when they reach none).
std::size_t up_to_page(std::uint64_t at, std::size_t held);

// How such a writer hands over a piece of `n` bytes in whole pages: the first `head` bytes complete
// the buffer to a page boundary (the buffer then goes out), the next `whole` bytes go out from
// where they lie, and the rest waits in the buffer. A piece too short to reach the boundary joins
// the buffer whole (`head` is then `n`).
struct PageSplit {
  std::size_t head = 0, whole = 0;
};
PageSplit split_at_pages(std::uint64_t at, std::size_t held, std::size_t n);

// A file written at its end: each window is handed to the disk once written, and the window before
// it, written out by then (waited for if not), leaves the page cache.
class WriteBehind {
 public:
  // `start`: where this writer's bytes begin (0 for a new file); by default the end of what was
  // written before the first call, so that a continued file's earlier bytes are left alone.
  explicit WriteBehind(std::int64_t start = -1) : sent_(start), dropped_(start < 0 ? 0 : start) {}
  // After bytes were written to fd (at its current offset); `last` at the end of the file, when
  // what remains of a file of a window or more is handed to the disk whatever its size.
  void written(int fd, bool last);
  // For a file read again soon: its windows are handed to the disk and waited for as any file's,
  // so that what is not yet written stays bounded, but they stay in the cache.
  void keep() { keep_ = true; }

 private:
  std::int64_t sent_;     // the offset up to which writing has been started
  std::int64_t dropped_;  // and up to which they are written out and, unless kept, left the cache
  bool sending_ = false;  // a window has been handed to the disk
  bool keep_ = false;     // nothing leaves the cache
};

// A file read from front to back: each window read leaves the page cache (the pages written out;
// dirty ones stay until they are).
class ReadBehind {
 public:
  // The reader has read everything from where it last moved to up to `offset`.
  void read_to(int fd, std::int64_t offset);
  // The reader moved to `offset` without reading what lies before it.
  void moved_to(std::int64_t offset) { from_ = offset; }

 private:
  std::int64_t from_ = 0;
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
