#include "common/binrec.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/stop.hpp"

namespace vx {

namespace {
constexpr std::size_t kMaxRecord = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

BinOut::BinOut(const std::filesystem::path& path, Mode mode) : path_(path) {
  ContinuationLedger::note_written(path);
  if (mode == Mode::Atomic) temp_ = fsx::temporary_for(path);
  const auto& target = temp_.empty() ? path : temp_;
  fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) fail("cannot open " + path.string() + " for writing: " + std::strerror(errno));
  buf_.reserve(1 << 20);
}

BinOut::~BinOut() {
  if (fd_ >= 0 && !temp_.empty()) {
    ::close(fd_);
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    return;
  }
  if (fd_ >= 0) {
    try {
      flush_buf(true);
    } catch (...) {
      // close() is the checked path; a destructor can only give up.
    }
    ::close(fd_);
  }
}

// The buffer up to the last page boundary of the file it reaches, or all of it; what stays moves to
// the front.
void BinOut::flush_buf(bool all) {
  const std::size_t n = all ? buf_.size() : up_to_page(written_, buf_.size());
  if (n == 0) return;
  write_direct(buf_.data(), n);
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
}

void BinOut::write_direct(const char* p, std::size_t n) {
  // A whole generation's array goes in pieces, so that its start is on its way to the disk while
  // the rest is copied into the cache.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  for (std::size_t at = 0; at < n; at += kPiece) {
    const std::size_t k = std::min(kPiece, n - at);
    write_all(fd_, p + at, k, path_);
    written_ += k;
    behind_.written(fd_, false);
  }
}

void BinOut::write_raw(const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  // A large array goes to the file straight from the caller's memory, its whole pages at least: a
  // copy would double the memory that a whole-generation genome takes.
  if (n >= (1u << 20)) {
    const PageSplit split = split_at_pages(written_, buf_.size(), n);
    buf_.insert(buf_.end(), c, c + split.head);
    flush_buf(false);
    write_direct(c + split.head, split.whole);
    buf_.insert(buf_.end(), c + split.head + split.whole, c + n);
    return;
  }
  if (buf_.size() + n > (1u << 20)) flush_buf(false);
  buf_.insert(buf_.end(), c, c + n);
}

void BinOut::begin(std::size_t nbytes) {
  if (nbytes > kMaxRecord)
    fail(path_.string() + ": a record of " + std::to_string(nbytes) + " bytes is larger than a record can hold");
  const auto m = static_cast<std::uint32_t>(nbytes);
  write_raw(&m, 4);
  expected_ = nbytes;
  got_ = 0;
  in_record_ = true;
}

void BinOut::put(const void* data, std::size_t nbytes) {
  got_ += nbytes;
  write_raw(data, nbytes);
}

void BinOut::end() {
  if (!in_record_ || got_ != expected_)
    fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " written with " + std::to_string(got_) +
         " bytes instead of " + std::to_string(expected_));
  const auto m = static_cast<std::uint32_t>(expected_);
  write_raw(&m, 4);
  in_record_ = false;
  ++nrecord_;
}

void BinOut::close() {
  if (fd_ < 0) return;
  flush_buf(true);
  behind_.written(fd_, true);
  const int fd = fd_;
  fd_ = -1;
  close_written(fd, path_, temp_);
}

BinIn::BinIn(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail("cannot open " + path.string() + ": " + std::strerror(errno));
}

BinIn::~BinIn() {
  if (fd_ >= 0) ::close(fd_);
}

void BinIn::read_raw(void* p, std::size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    // A window at a time, so that a large record leaves the cache as it is read.
    const std::size_t k = read_some(fd_, c, std::min(n, static_cast<std::size_t>(kCacheWindow)), path_);
    if (k == 0)
      fail(path_.string() + ": the file ends inside record " + std::to_string(nrecord_ + 1) +
           " (it is shorter than its records say)");
    c += k;
    n -= k;
    at_ += static_cast<std::int64_t>(k);
    behind_.read_to(fd_, at_);
  }
}

std::size_t BinIn::begin() {
  std::uint32_t m = 0;
  read_raw(&m, 4);
  expected_ = m;
  got_ = 0;
  in_record_ = true;
  return expected_;
}

void BinIn::get(void* data, std::size_t nbytes) {
  if (!in_record_ || got_ + nbytes > expected_)
    fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " holds " + std::to_string(expected_) +
         " bytes, fewer than are read from it");
  read_raw(data, nbytes);
  got_ += nbytes;
}

void BinIn::end(bool skip_rest) {
  if (got_ != expected_) {
    if (!skip_rest)
      fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " holds " + std::to_string(expected_) +
           " bytes, but " + std::to_string(got_) + " were read");
    const off_t to = ::lseek(fd_, static_cast<off_t>(expected_ - got_), SEEK_CUR);
    if (to < 0) fail("cannot read " + path_.string() + ": " + std::strerror(errno));
    at_ = to;
    behind_.moved_to(at_);
  }
  std::uint32_t m = 0;
  read_raw(&m, 4);
  if (m != expected_) fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " is damaged (its markers differ)");
  in_record_ = false;
  ++nrecord_;
}

void BinIn::size_mismatch(std::size_t have, std::size_t want) const {
  fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " holds " + std::to_string(have) +
       " bytes where " + std::to_string(want) + " were expected");
}

void BinIn::seek_record(std::int64_t k, std::size_t nbytes) {
  const off_t off = static_cast<off_t>(k) * static_cast<off_t>(nbytes + 8);
  if (::lseek(fd_, off, SEEK_SET) < 0) fail("cannot read " + path_.string() + ": " + std::strerror(errno));
  at_ = off;
  behind_.moved_to(at_);
  nrecord_ = k;
  in_record_ = false;
}

void BinIn::skip_record() {
  begin();
  end(true);
}

bool BinIn::at_end() {
  const off_t here = ::lseek(fd_, 0, SEEK_CUR);
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  ::lseek(fd_, here, SEEK_SET);
  return here >= size;
}

}  // namespace vx
