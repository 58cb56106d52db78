// A fast hash of a file's bytes, taken as the writers of common/ write them, and what the process
// knows of the files it wrote or read whole.
//
// The hash is no defence against a hand that means to deceive; it tells a file that a copy cut short,
// a disk or a hand changed from the one a run wrote. Four lanes take the input 32 bytes at a time, a
// little-endian 64-bit word each; a lane takes a word w as v = rotl(v + w * K2, 31) * K1 (mod 2^64),
// so that a change of one word always changes its lane. The lanes, the bytes left over and the length
// are folded into one 64-bit value at the end (docs/outputs.md gives the whole rule). It runs at
// several gigabytes a second, a small part of the cost of forming and writing the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vx {

class FileHash {
 public:
  // Takes the next `n` bytes of the file.
  void add(const void* data, std::size_t n);
  // The hash of the bytes taken so far (more may follow).
  std::uint64_t value() const;
  // How many bytes were taken.
  std::uint64_t bytes() const { return total_; }

 private:
  void stripe(const unsigned char* p);
  std::array<std::uint64_t, 4> lane_ = {0x9E3779B97F4A7C15ULL, 0x3C6EF372FE94F82AULL, 0xDAA66D2C7DDF743FULL,
                                        0x78DDE6E5FD29F054ULL};
  std::array<unsigned char, 32> held_{};  // the bytes of a stripe not yet complete
  std::uint32_t nheld_ = 0;
  std::uint64_t total_ = 0;
};

// The hash as the list of a run's files writes it: 16 lower-case hexadecimal digits.
std::string hash_text(std::uint64_t hash);

// The hash of the first `bytes` bytes of a regular file (all of it by default), read once. An error
// names the file; a file shorter than `bytes` is one.
FileHash hash_file(const std::filesystem::path& file, std::uint64_t bytes = UINT64_MAX);

// What the process knows of the files it wrote (each writer of common/ tells it as it closes a file)
// or read whole (a check of a run's files): the hash of each as it was then. A file is taken to be
// as it was while it is the same file (device and inode: a rename keeps them) of the same size and
// time of last change; anything else, a file changed behind the writers' backs among them, is read
// again. Kept for the whole process, from any thread.
namespace known_files {

// The file open on `fd` (at `path`, for forget_under) holds the bytes `hash` took. What was noted
// of another file at the same path before is forgotten.
void note(int fd, const std::filesystem::path& path, const FileHash& hash);
// The hash of the regular file at `path` (a link is not followed), from what was noted while it is as
// it was then; nothing when nothing is known of it.
std::optional<FileHash> of(const std::filesystem::path& path);
// The hash of the whole regular file at `path`: what was noted while it is as it was then, else read
// from the file.
FileHash hash(const std::filesystem::path& path);
// The hash of the first `bytes` bytes of the regular file at `path`: what was noted when it then held
// those bytes, else read from the file.
FileHash of_first(const std::filesystem::path& path, std::uint64_t bytes);
// A program this process starts in `folder` may rewrite any file there: what was noted of the files
// under it is forgotten, before it starts and after it ends.
void forget_under(const std::filesystem::path& folder);

}  // namespace known_files

}  // namespace vx
