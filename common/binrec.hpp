// Binary record files: each record is a 4-byte little-endian byte count, the data, and the same
// count again; a file of several records repeats the framing. Arrays are written whole in their
// storage order (first index fastest). Genome and founder files use this form, and later runs
// read them back, so every read checks the framing and names the file and record on a mismatch.
//
// A count is a signed 32-bit number, so a record of more than kSubrecordBytes bytes (a whole
// generation's genome can reach that) goes as several parts of at most kSubrecordBytes bytes,
// each framed the same way, one after the other. The signs tie the parts together: every part but
// the last begins with its count negated (more follows), every part but the first ends with it
// negated (more came before). A record of one part keeps the plain framing above.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "common/fdio.hpp"
#include "common/filehash.hpp"

namespace vx {

// The most data bytes one part of a record holds.
inline constexpr std::size_t kSubrecordBytes = 2147483639;

// The bytes a record of `payload` data bytes takes in its file, the counts of all its parts
// included: in a file of equal records, record k (from 0) starts k times this into the file.
constexpr std::uint64_t record_bytes_on_disk(std::uint64_t payload) {
  const std::uint64_t parts = payload == 0 ? 1 : (payload + kSubrecordBytes - 1) / kSubrecordBytes;
  return payload + 8 * parts;
}

class BinOut {
 public:
  enum class Mode {
    Replace,  // create or truncate
    Atomic,   // written beside the target (fsx::temporary_for) and renamed over it by close()
  };

  explicit BinOut(const std::filesystem::path& path, Mode mode = Mode::Replace);
  // Without close(), a file is flushed on a best-effort basis; an atomic file is discarded.
  ~BinOut();
  BinOut(const BinOut&) = delete;
  BinOut& operator=(const BinOut&) = delete;

  // A record of several arrays: begin(total bytes), put() each array, end(). The arrays may cross
  // the border between two parts of a long record anywhere.
  void begin(std::size_t nbytes);
  void put(const void* data, std::size_t nbytes);
  template <class T>
  void put(std::span<const T> a) {
    put(a.data(), a.size_bytes());
  }
  void end();
  // A record holding one array.
  template <class T>
  void record(std::span<const T> a) {
    begin(a.size_bytes());
    put(a);
    end();
  }
  // Flushes and closes, checking that every byte reached the file; an atomic file is renamed over
  // its target here. Errors name the file.
  void close();
  const std::filesystem::path& path() const { return path_; }

 private:
  void write_raw(const void* p, std::size_t n);
  void write_direct(const char* p, std::size_t n);
  void flush_buf(bool all);
  void write_count(std::int64_t count);
  std::filesystem::path path_;
  std::filesystem::path temp_;  // atomic mode: the file being written
  int fd_ = -1;
  std::vector<char> buf_;
  std::uint64_t written_ = 0;  // bytes handed to the file
  std::size_t expected_ = 0, got_ = 0;
  std::size_t part_ = 0, part_left_ = 0;  // the part being written (its size) and what it still takes
  bool first_part_ = true;
  bool in_record_ = false;
  std::int64_t nrecord_ = 0;
  WriteBehind behind_{0};
  FileHash hash_;  // of the bytes written, as they go
};

class BinIn {
 public:
  explicit BinIn(const std::filesystem::path& path);
  ~BinIn();
  BinIn(const BinIn&) = delete;
  BinIn& operator=(const BinIn&) = delete;

  // Starts the next record and returns its size in bytes, all its parts together; an error at the
  // end of the file, and where the counts of its parts do not fit together.
  std::size_t begin();
  // Reads the next bytes of the current record.
  void get(void* data, std::size_t nbytes);
  template <class T>
  void get(std::span<T> a) {
    get(a.data(), a.size_bytes());
  }
  // Ends the record: it must have been read exactly (pass skip_rest to pass over the remainder).
  void end(bool skip_rest = false);
  // A record holding exactly one array of the given size.
  template <class T>
  void record(std::span<T> a) {
    const auto n = begin();
    if (n != a.size_bytes()) size_mismatch(n, a.size_bytes());
    get(a);
    end();
  }
  // Moves to the start of record number k (0-based) of a file whose records all hold `nbytes`
  // (record_bytes_on_disk apart).
  void seek_record(std::int64_t k, std::size_t nbytes);
  void skip_record();
  bool at_end();
  const std::filesystem::path& path() const { return path_; }

 private:
  [[noreturn]] void size_mismatch(std::size_t have, std::size_t want) const;
  [[noreturn]] void ends_inside() const;
  [[noreturn]] void bad_counts(std::size_t part, std::int64_t lead, std::int64_t trail) const;
  void read_raw(void* p, std::size_t n);
  std::int32_t read_count();
  std::int32_t count_at(std::int64_t offset) const;
  void next_part();
  std::filesystem::path path_;
  int fd_ = -1;
  std::size_t expected_ = 0, got_ = 0;
  // The parts of the current record, their sizes from its counts, and where its last count lies.
  std::vector<std::size_t> parts_;
  std::size_t part_ = 0, part_left_ = 0;
  std::int64_t last_count_at_ = 0;
  bool in_record_ = false;
  std::int64_t nrecord_ = 0;
  std::int64_t at_ = 0;  // the file offset
  ReadBehind behind_;
};

}  // namespace vx
