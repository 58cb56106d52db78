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

BinOut::BinOut(const std::filesystem::path& path, Mode mode) : path_(path) {
  RunLedger::note_written(path);
  if (mode == Mode::Atomic) temp_ = fsx::temporary_for(path);
  const auto& target = temp_.empty() ? path : temp_;
  fd_ = open_output(target, OutputOpen::Replace);
  if (fd_ < 0) fail_output_open(path, errno);
  buf_.reserve(1 << 20);
}

BinOut::~BinOut() {
  if (fd_ >= 0 && !temp_.empty()) {
    ::close(fd_);
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    return;
  }
  if (fd_ >= 0)
    close_unless_failing([this] { close(); }, [this] { flush_buf(true); }, fd_);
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
    hash_.add(p + at, k);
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

void BinOut::write_count(std::int64_t count) {
  const auto m = static_cast<std::int32_t>(count);
  write_raw(&m, 4);
}

void BinOut::begin(std::size_t nbytes) {
  expected_ = nbytes;
  got_ = 0;
  part_ = part_left_ = std::min(nbytes, kSubrecordBytes);
  first_part_ = true;
  const auto count = static_cast<std::int64_t>(part_);
  write_count(part_ < nbytes ? -count : count);
  in_record_ = true;
}

// The data go into the current part up to its end; the counts closing it and opening the next go
// out only when more data come, so that the last part is closed by end().
void BinOut::put(const void* data, std::size_t nbytes) {
  if (!in_record_ || nbytes > expected_ - got_)
    fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " written with " +
         std::to_string(got_ + nbytes) + " bytes instead of " + std::to_string(expected_));
  const char* c = static_cast<const char*>(data);
  while (nbytes > 0) {
    if (part_left_ == 0) {
      const auto count = static_cast<std::int64_t>(part_);
      write_count(first_part_ ? count : -count);
      first_part_ = false;
      part_ = part_left_ = std::min(expected_ - got_, kSubrecordBytes);
      const auto next = static_cast<std::int64_t>(part_);
      write_count(part_ < expected_ - got_ ? -next : next);
    }
    const std::size_t k = std::min(nbytes, part_left_);
    write_raw(c, k);
    c += k;
    nbytes -= k;
    part_left_ -= k;
    got_ += k;
  }
}

void BinOut::end() {
  if (!in_record_ || got_ != expected_)
    fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " written with " + std::to_string(got_) +
         " bytes instead of " + std::to_string(expected_));
  const auto count = static_cast<std::int64_t>(part_);
  write_count(first_part_ ? count : -count);
  in_record_ = false;
  ++nrecord_;
}

void BinOut::close() {
  if (fd_ < 0) return;
  flush_buf(true);
  behind_.written(fd_, true);
  const int fd = fd_;
  fd_ = -1;
  known_files::note(fd, path_, hash_);
  close_written(fd, path_, temp_);
}

BinIn::BinIn(const std::filesystem::path& path) : path_(path) {
  fd_ = open_input(path);
}

BinIn::~BinIn() {
  if (fd_ >= 0) ::close(fd_);
}

void BinIn::read_raw(void* p, std::size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    // A window at a time, so that a large record leaves the cache as it is read.
    const std::size_t k = read_some(fd_, c, std::min(n, static_cast<std::size_t>(kCacheWindow)), path_);
    if (k == 0) ends_inside();
    c += k;
    n -= k;
    at_ += static_cast<std::int64_t>(k);
    behind_.read_to(fd_, at_);
  }
}

void BinIn::ends_inside() const {
  fail(path_.string() + ": the file ends inside record " + std::to_string(nrecord_ + 1) +
       " (it is shorter than its records say)");
}

void BinIn::bad_counts(std::size_t part, std::int64_t lead, std::int64_t trail) const {
  fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " is damaged (part " + std::to_string(part + 1) +
       " of it is framed by the counts " + std::to_string(lead) + " and " + std::to_string(trail) +
       ": both give the part's size, negated at the start of every part but the last and at the end of every part "
       "but the first)");
}

std::int32_t BinIn::read_count() {
  std::int32_t m = 0;
  read_raw(&m, 4);
  return m;
}

// A count further on in the file, read without moving the reader.
std::int32_t BinIn::count_at(std::int64_t offset) const {
  std::int32_t m = 0;
  char* c = reinterpret_cast<char*>(&m);
  std::size_t n = 4;
  while (n > 0) {
    const ssize_t k = ::pread(fd_, c + (4 - n), n, static_cast<off_t>(offset) + static_cast<off_t>(4 - n));
    if (k < 0) {
      if (errno == EINTR) continue;
      fail("cannot read " + path_.string() + ": " + std::strerror(errno));
    }
    if (k == 0) ends_inside();
    n -= static_cast<std::size_t>(k);
  }
  return m;
}

// The leading count of a part gives its size, negated where more parts follow; so the counts of a
// record's parts, read ahead from one to the next, give its size before its data are read. The
// trailing counts of a record in parts are checked here too, so that none of it is used before its
// framing is known whole; a record of one part has its trailing count checked by end(), as it comes.
std::size_t BinIn::begin() {
  parts_.clear();
  std::int64_t lead = read_count();
  std::int64_t at = at_;  // where the data of the part begin
  expected_ = 0;
  for (;;) {
    const std::size_t part = parts_.size();
    if (lead == std::numeric_limits<std::int32_t>::min())
      fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " is damaged (part " +
           std::to_string(part + 1) + " of it begins with the count " + std::to_string(lead) +
           ", larger than a part holds)");
    const std::int64_t size = lead < 0 ? -lead : lead;
    parts_.push_back(static_cast<std::size_t>(size));
    expected_ += static_cast<std::size_t>(size);
    if (lead >= 0) {
      last_count_at_ = at + size;
      break;
    }
    const std::int64_t trail = count_at(at + size);
    if (trail != (part == 0 ? size : -size)) bad_counts(part, lead, trail);
    lead = count_at(at + size + 4);
    at += size + 8;
  }
  if (parts_.size() > 1) {
    const std::int64_t trail = count_at(last_count_at_);
    if (trail != -lead) bad_counts(parts_.size() - 1, lead, trail);
  }
  part_ = 0;
  part_left_ = parts_[0];
  got_ = 0;
  in_record_ = true;
  return expected_;
}

// Passes over the counts between the current part and the next.
void BinIn::next_part() {
  const auto size = static_cast<std::int64_t>(parts_[part_]);
  const std::int64_t trail = read_count();
  const std::int64_t lead = read_count();
  ++part_;
  const auto next = static_cast<std::int64_t>(parts_[part_]);
  // Read ahead by begin(): different now only if the file changed since.
  if (trail != (part_ == 1 ? size : -size) || lead != (part_ + 1 < parts_.size() ? -next : next))
    fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " is damaged (it changed while it was read)");
  part_left_ = parts_[part_];
}

void BinIn::get(void* data, std::size_t nbytes) {
  if (!in_record_ || got_ + nbytes > expected_)
    fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " holds " + std::to_string(expected_) +
         " bytes, fewer than are read from it");
  char* c = static_cast<char*>(data);
  while (nbytes > 0) {
    if (part_left_ == 0) next_part();
    const std::size_t k = std::min(nbytes, part_left_);
    read_raw(c, k);
    c += k;
    nbytes -= k;
    part_left_ -= k;
    got_ += k;
  }
}

void BinIn::end(bool skip_rest) {
  if (!in_record_) fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " is ended but was not begun");
  if (got_ != expected_) {
    if (!skip_rest)
      fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " holds " + std::to_string(expected_) +
           " bytes, but " + std::to_string(got_) + " were read");
    if (::lseek(fd_, static_cast<off_t>(last_count_at_), SEEK_SET) < 0)
      fail("cannot read " + path_.string() + ": " + std::strerror(errno));
    at_ = last_count_at_;
    behind_.moved_to(at_);
  }
  const auto size = static_cast<std::int64_t>(parts_.back());
  const std::int64_t trail = read_count();
  if (parts_.size() == 1 && trail != size) bad_counts(0, size, trail);
  if (parts_.size() > 1 && trail != -size)
    fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " is damaged (it changed while it was read)");
  in_record_ = false;
  ++nrecord_;
}

void BinIn::size_mismatch(std::size_t have, std::size_t want) const {
  fail(path_.string() + ": record " + std::to_string(nrecord_ + 1) + " holds " + std::to_string(have) +
       " bytes where " + std::to_string(want) + " were expected");
}

void BinIn::seek_record(std::int64_t k, std::size_t nbytes) {
  const auto off = static_cast<off_t>(static_cast<std::uint64_t>(k) * record_bytes_on_disk(nbytes));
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
