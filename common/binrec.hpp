// Binary record files: each record is a 4-byte little-endian byte count, the data, and the same
// count again; a file of several records repeats the framing. Arrays are written whole in their
// storage order (first index fastest). Genome and founder files use this form, and later runs
// read them back, so every read checks the framing and names the file and record on a mismatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "common/fdio.hpp"

namespace vx {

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

  // A record of several arrays: begin(total bytes), put() each array, end().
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
  std::filesystem::path path_;
  std::filesystem::path temp_;  // atomic mode: the file being written
  int fd_ = -1;
  std::vector<char> buf_;
  std::uint64_t written_ = 0;  // bytes handed to the file
  std::size_t expected_ = 0, got_ = 0;
  bool in_record_ = false;
  std::int64_t nrecord_ = 0;
  WriteBehind behind_{0};
};

class BinIn {
 public:
  explicit BinIn(const std::filesystem::path& path);
  ~BinIn();
  BinIn(const BinIn&) = delete;
  BinIn& operator=(const BinIn&) = delete;

  // Starts the next record and returns its size in bytes; an error at the end of the file.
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
  // Moves to the start of record number k (0-based) of a file whose records all hold `nbytes`.
  void seek_record(std::int64_t k, std::size_t nbytes);
  void skip_record();
  bool at_end();
  const std::filesystem::path& path() const { return path_; }

 private:
  [[noreturn]] void size_mismatch(std::size_t have, std::size_t want) const;
  void read_raw(void* p, std::size_t n);
  std::filesystem::path path_;
  int fd_ = -1;
  std::size_t expected_ = 0, got_ = 0;
  bool in_record_ = false;
  std::int64_t nrecord_ = 0;
  std::int64_t at_ = 0;  // the file offset
  ReadBehind behind_;
};

}  // namespace vx
