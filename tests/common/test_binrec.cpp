#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/binrec.hpp"
#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/pagecache.hpp"
#include "tests/support/scratch.hpp"

namespace fs = std::filesystem;
using namespace vx;

namespace {

fs::path temp_file(const char* name) {
  static const vxtest::TempDir d{"binrec"};
  return d.path() / name;
}

// An atomic file is written beside its target and takes its place when closed: abandoned (as on
// an error) it leaves the old file and no temporary.
TEST(BinaryRecords, AtomicFileAppearsOnlyWhenClosed) {
  const auto p = temp_file("atomic.bin");
  const std::vector<std::int32_t> old{1, 2}, now{3, 4, 5};
  {
    BinOut out(p);
    out.record(std::span<const std::int32_t>(old));
    out.close();
  }
  for (const bool close : {false, true}) {
    {
      BinOut out(p, BinOut::Mode::Atomic);
      out.record(std::span<const std::int32_t>(now));
      EXPECT_TRUE(fs::exists(fsx::temporary_for(p)));
      if (close) out.close();
    }
    std::vector<std::int32_t> got(close ? now.size() : old.size());
    BinIn in(p);
    in.record(std::span<std::int32_t>(got));
    EXPECT_EQ(got, close ? now : old);
    EXPECT_FALSE(fs::exists(fsx::temporary_for(p)));
  }
}

TEST(BinaryRecords, FramingIsByteCountDataByteCount) {
  const auto p = temp_file("one.bin");
  const std::vector<std::int64_t> a{1, -2, 576460752303423489};
  {
    BinOut out(p);
    out.record(std::span<const std::int64_t>(a));
    out.close();
  }
  const std::string bytes = read_file(p);
  ASSERT_EQ(bytes.size(), 4 + 24 + 4u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 24);
  EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24);
  std::int64_t second = 0;
  std::memcpy(&second, bytes.data() + 4 + 8, 8);
  EXPECT_EQ(second, -2);
}

TEST(BinaryRecords, SeveralArraysPerRecordRoundTripAndSeek) {
  const auto p = temp_file("many.bin");
  {
    BinOut out(p);
    for (std::int64_t r = 0; r < 5; ++r) {
      const std::array<std::int64_t, 2> ids{r, r * 10};
      const std::array<double, 1> v{0.5 * static_cast<double>(r)};
      out.begin(sizeof ids + sizeof v);
      out.put(std::span<const std::int64_t>(ids));
      out.put(std::span<const double>(v));
      out.end();
    }
    out.close();
  }
  BinIn in(p);
  in.seek_record(3, 24);
  std::array<std::int64_t, 2> ids{};
  std::array<double, 1> v{};
  EXPECT_EQ(in.begin(), 24u);
  in.get(std::span<std::int64_t>(ids));
  in.get(std::span<double>(v));
  in.end();
  EXPECT_EQ(ids[1], 30);
  EXPECT_EQ(v[0], 1.5);
  in.skip_record();
  EXPECT_TRUE(in.at_end());
}

TEST(BinaryRecords, LargeArraysKeepTheirPlaceBetweenSmallOnes) {
  // Arrays of a megabyte and more go to the file without passing through the buffer; the small
  // pieces around them must still land before and after them.
  const auto p = temp_file("large.bin");
  std::vector<std::int64_t> big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::int64_t>(i * 7 + 1);
  const std::array<std::int64_t, 1> head{-5}, tail{9};
  {
    BinOut out(p);
    out.begin(sizeof head + big.size() * 8 + sizeof tail);
    out.put(std::span<const std::int64_t>(head));
    out.put(std::span<const std::int64_t>(big));
    out.put(std::span<const std::int64_t>(tail));
    out.end();
    out.record(std::span<const std::int64_t>(tail));
    out.close();
  }
  EXPECT_EQ(fs::file_size(p), 4 + (2 + big.size()) * 8 + 4 + 4 + 8 + 4);
  BinIn in(p);
  std::vector<std::int64_t> back(big.size() + 2);
  in.record(std::span<std::int64_t>(back));
  EXPECT_EQ(back.front(), -5);
  EXPECT_EQ(back.back(), 9);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), back.begin() + 1));
  std::array<std::int64_t, 1> last{};
  in.record(std::span<std::int64_t>(last));
  EXPECT_EQ(last[0], 9);
  EXPECT_TRUE(in.at_end());
}

TEST(BinaryRecords, WrongSizeAndTruncatedFilesAreErrorsNamingTheFile) {
  const auto p = temp_file("short.bin");
  const std::vector<std::int64_t> a(10, 7);
  {
    BinOut out(p);
    out.record(std::span<const std::int64_t>(a));
    out.close();
  }
  std::vector<std::int64_t> b(9);
  BinIn in(p);
  vxtest::expect_stop([&] { in.record(std::span<std::int64_t>(b)); }, {.text_contains = {"short.bin"}});
  fs::resize_file(p, 50);
  BinIn cut(p);
  std::vector<std::int64_t> c(10);
  EXPECT_THROW(cut.record(std::span<std::int64_t>(c)), Stop);
}

// Words no two records share, made from a record's number and a word's place in it.
std::int64_t word(std::size_t record, std::size_t at) {
  std::uint64_t x = (record + 1) * 0x9E3779B97F4A7C15ULL ^ (at * 0xBF58476D1CE4E5B9ULL);
  x ^= x >> 31;
  return static_cast<std::int64_t>(x);
}

// A file sent on to the disk as it is written, its pages dropped from the cache window by window,
// holds every byte of its records: records below and above the buffer's megabyte and the
// writer's pieces of 4 MiB, a piece and a word, a whole generation of some 13 MiB among small ones;
// direct and atomic files. The records are read back and every word checked against its maker,
// and at most the last two windows of such a file stay in the cache.
TEST(BinaryRecords, WriteBehindKeepsEveryByte) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::vector<std::vector<std::size_t>> layouts{
      {0, 3},                                             // an empty record and a small one
      {kMiB / 8 - 1, kMiB / 8, kMiB / 8 + 1},             // about the buffer's size
      {4 * kMiB / 8, 4 * kMiB / 8 + 1},                   // a whole piece, a piece and a word
      {5, 13 * kMiB / 8 + 3, 2, 20 * kMiB / 8},           // generations among small records
  };
  for (const BinOut::Mode mode : {BinOut::Mode::Replace, BinOut::Mode::Atomic}) {
    for (const auto& layout : layouts) {
      const auto p = temp_file("behind.bin");
      std::size_t bytes = 0;
      {
        BinOut out(p, mode);
        for (std::size_t r = 0; r < layout.size(); ++r) {
          std::vector<std::int64_t> a(layout[r]);
          for (std::size_t k = 0; k < a.size(); ++k) a[k] = word(r, k);
          out.record(std::span<const std::int64_t>(a));
          bytes += 8 + a.size() * 8;
        }
        out.close();
      }
      ASSERT_EQ(fs::file_size(p), bytes);
      if (bytes > 24 * kMiB && vxtest::cachecanshrink(p)) {
        EXPECT_LE(vxtest::cachedbytes(p), 16 * kMiB);
      }
      BinIn in(p);
      for (std::size_t r = 0; r < layout.size(); ++r) {
        std::vector<std::int64_t> a(layout[r]);
        in.record(std::span<std::int64_t>(a));
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < a.size(); ++k) wrong += a[k] != word(r, k);
        EXPECT_EQ(wrong, 0u) << "record " << r << " of " << layout.size() << ", mode " << static_cast<int>(mode);
      }
      EXPECT_TRUE(in.at_end());
      fs::remove(p);
    }
  }
}

// Reads a whole file into nothing, so that its pages are in the cache before a reader under test.
void bring_into_cache(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<char> buf(std::size_t{1} << 20);
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
}

// A file of a window or more leaves the page cache as it is read from front to back, whichever
// reader reads it, and the reader gets every byte: records of a generation's size among small
// ones, one skipped whole; the same file's bytes as lines. A file under a window stays where the
// system put it.
TEST(ReadBehind, ReadersGetEveryByteAndLetTheirPagesGo) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const auto p = temp_file("readbehind.bin");
  const std::vector<std::size_t> layout{3, 40 * kMiB / 8, 5, 9 * kMiB / 8 + 1, 2};
  {
    BinOut out(p);
    for (std::size_t r = 0; r < layout.size(); ++r) {
      std::vector<std::int64_t> a(layout[r]);
      for (std::size_t k = 0; k < a.size(); ++k) a[k] = word(r, k);
      out.record(std::span<const std::int64_t>(a));
    }
    out.close();
  }
  const bool shrinks = vxtest::cachecanshrink(p);
  // At most the window being read and the one before it stay.
  const std::size_t most = 2 * static_cast<std::size_t>(kCacheWindow) + kMiB;
  for (const bool skip : {false, true}) {
    bring_into_cache(p);
    BinIn in(p);
    for (std::size_t r = 0; r < layout.size(); ++r) {
      if (skip && r == 1) {
        in.skip_record();
        continue;
      }
      std::vector<std::int64_t> a(layout[r]);
      in.record(std::span<std::int64_t>(a));
      std::size_t wrong = 0;
      for (std::size_t k = 0; k < a.size(); ++k) wrong += a[k] != word(r, k);
      EXPECT_EQ(wrong, 0u) << "record " << r << (skip ? ", the second skipped" : "");
    }
    EXPECT_TRUE(in.at_end());
    if (shrinks && !skip) {
      EXPECT_LE(vxtest::cachedbytes(p), most);
    }
  }
  // The same bytes as lines of a text file: every line comes whole and in order.
  const auto t = temp_file("readbehind.txt");
  std::string expected;
  {
    TextOut out(t);
    for (int k = 0; k < 600000; ++k) {
      out.i(k, 12).a(" some text to fill the line").nl();
      expected += std::string(12 - std::to_string(k).size(), ' ') + std::to_string(k) + " some text to fill the line\n";
    }
    out.close();
  }
  bring_into_cache(t);
  {
    LineReader in(t);
    std::string got;
    while (in.next()) got.append(in.line()).push_back('\n');
    EXPECT_TRUE(got == expected);
  }
  if (shrinks) {
    EXPECT_LE(vxtest::cachedbytes(t), most);
  }
  // A small file is left in the cache by its writer and its reader alike.
  const auto s = temp_file("small.txt");
  {
    TextOut out(s);
    for (int k = 0; k < 20000; ++k) out.i(k, 12).nl();
    out.close();
  }
  bring_into_cache(s);
  {
    LineReader in(s);
    while (in.next()) {
    }
  }
  if (shrinks) {
    EXPECT_EQ(vxtest::cachedbytes(s), (fs::file_size(s) + 4095) / 4096 * 4096);
  }
  fs::remove(p);
  fs::remove(t);
  fs::remove(s);
}

// A file whose last reader is done leaves the page cache once its pages are written out (here
// waited for, as time does in a run), and is read back whole afterwards, also after more was
// appended to it; a file dropped while still dirty (written a moment ago) keeps every byte too.
// A file that is not there is left alone.
TEST(FileCache, ADroppedFileReadsBackWhole) {
  for (const bool written_out : {true, false}) {
    const auto p = temp_file("dropped.txt");
    std::string expected;
    for (int part = 0; part < 2; ++part) {
      {
        TextOut out(p, part == 0 ? TextOut::Mode::Replace : TextOut::Mode::Append);
        for (int k = 0; k < 200000; ++k) {
          out.i(part, 3).i(k, 12).nl();
          char line[24];
          std::snprintf(line, sizeof line, "%3d%12d\n", part, k);
          expected += line;
        }
        out.close();
      }
      const bool shrinks = written_out && vxtest::cachecanshrink(p);
      if (shrinks) {
        ASSERT_GT(vxtest::cachedbytes(p), 0u) << "part " << part;  // just written: in the cache
      }
      send_to_disk(p);
      if (written_out) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fdatasync(fd), 0);
        ::close(fd);
      }
      drop_from_cache(p);
      if (shrinks) {
        EXPECT_EQ(vxtest::cachedbytes(p), 0u) << "part " << part;
      }
      EXPECT_TRUE(read_file(p) == expected) << "part " << part << (written_out ? ", written out" : ", dirty");
    }
    fs::remove(p);
  }
  const auto none = temp_file("never-written.txt");
  send_to_disk(none);
  drop_from_cache(none);
  EXPECT_FALSE(fs::exists(none));
}

}  // namespace

// Long records: their parts and counts.

constexpr std::uint64_t kPart = 2147483639;  // the most data bytes one part holds

TEST(LongRecords, BytesOnDiskCountEveryPartsFraming) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases{
      {0, 8},
      {24, 32},
      {2147483639, 2147483647},                         // the largest record of one part
      {2147483640, 2147483656},                         // a full part and one byte
      {2147483680, 2147483696},                         // 2^31 + 32 bytes: a full part and 41 bytes
      {2 * 2147483639ULL, 2 * 2147483639ULL + 16},      // two full parts
      {2 * 2147483639ULL + 1, 2 * 2147483639ULL + 25},  // and a third of one byte
  };
  for (const auto& [payload, disk] : cases) EXPECT_EQ(record_bytes_on_disk(payload), disk) << payload;
}

// A hand-made record file: counts as 4-byte little-endian words, data as given.
struct Raw {
  std::string bytes;
  Raw& count(std::int32_t c) {
    bytes.append(reinterpret_cast<const char*>(&c), 4);
    return *this;
  }
  Raw& data(std::string_view d) {
    bytes.append(d);
    return *this;
  }
  Raw& plain(std::string_view d) {
    return count(static_cast<std::int32_t>(d.size())).data(d).count(static_cast<std::int32_t>(d.size()));
  }
};

std::string read_record(BinIn& in) {
  std::string s(in.begin(), '\0');
  in.get(s.data(), s.size());
  in.end();
  return s;
}

// A reader takes parts of any size up to the limit, so the reading of parts is seen on small
// records: reads that cross the borders of parts, a record skipped whole and one left midway.
TEST(LongRecords, RecordsInPartsReadAsOne) {
  const auto p = temp_file("parts.bin");
  Raw raw;
  raw.plain("ab");
  raw.count(-5).data("hello").count(5).count(-3).data("abc").count(-3).count(4).data("wxyz").count(-4);
  raw.count(-2).data("12").count(2).count(1).data("3").count(-1);
  raw.plain("");
  { std::ofstream(p, std::ios::binary) << raw.bytes; }
  {
    BinIn in(p);
    EXPECT_EQ(read_record(in), "ab");
    ASSERT_EQ(in.begin(), 12u);
    std::string a(4, ' '), b(6, ' '), c(2, ' ');
    in.get(a.data(), 4);
    in.get(b.data(), 6);
    in.get(c.data(), 2);
    in.end();
    EXPECT_EQ(a + b + c, "helloabcwxyz");
    in.skip_record();
    EXPECT_EQ(read_record(in), "");
    EXPECT_TRUE(in.at_end());
  }
  {
    BinIn in(p);
    in.skip_record();
    ASSERT_EQ(in.begin(), 12u);
    std::string a(6, ' ');
    in.get(a.data(), 6);  // into the second part
    in.end(true);
    EXPECT_EQ(a, "helloa");
    EXPECT_EQ(read_record(in), "123");
    EXPECT_EQ(read_record(in), "");
  }
}

// Counts that break the rule of the signs, or differ in size, are refused naming the file, the
// record and its part, whichever part they frame.
TEST(LongRecords, CountsAgainstTheRuleAreRefused) {
  struct Case {
    const char* what;
    Raw raw;
    const char* part;
  };
  std::vector<Case> cases{
      {"a plain record's counts differ", Raw().count(4).data("abcd").count(5), "part 1 "},
      {"a last part without a first", Raw().count(4).data("abcd").count(-4), "part 1 "},
      {"a first part's end negated", Raw().count(-4).data("abcd").count(-4).count(2).data("ef").count(-2), "part 1 "},
      {"a first part's ends differ in size", Raw().count(-4).data("abcd").count(3).count(2).data("ef").count(-2),
       "part 1 "},
      {"a middle part's end not negated",
       Raw().count(-4).data("abcd").count(4).count(-2).data("ef").count(2).count(1).data("g").count(-1), "part 2 "},
      {"a last part's end not negated", Raw().count(-4).data("abcd").count(4).count(2).data("ef").count(2), "part 2 "},
      {"a last part's ends differ in size", Raw().count(-4).data("abcd").count(4).count(2).data("ef").count(-3),
       "part 2 "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = temp_file("badcounts.bin");
    { std::ofstream(p, std::ios::binary) << Raw().plain("ok").bytes + c.raw.bytes; }
    BinIn in(p);
    EXPECT_EQ(read_record(in), "ok");
    vxtest::expect_stop([&] { read_record(in); }, {.text_contains = {"badcounts.bin", "record 2 ", c.part}});
  }
}

// The data of a long test record of n bytes: nonzero in stretches at its start, around the end of
// its first full part and at its end, zero elsewhere, so that a copy of it takes a few pages of disk.
void fill_long(std::uint64_t n, std::uint64_t from, char* out, std::size_t len) {
  std::memset(out, 0, len);
  const std::uint64_t stretches[][2]{{0, 64}, {kPart - 64, kPart + 64}, {n - 64, n}};
  for (const auto& [a, b] : stretches)
    for (std::uint64_t i = std::max(a, from); i < std::min({b, n, from + len}); ++i)
      out[i - from] = static_cast<char>(i % 251 + 1);
}

// Copies what a writer sends through the pipe `fifo` into the file `copy`, leaving holes for
// pieces of zeros; returns the bytes copied. The pipe is drained whatever happens, so that the
// writer never waits on it for good.
std::uint64_t copy_sparse(const fs::path& fifo, const fs::path& copy) {
  const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) ADD_FAILURE() << "cannot open " << copy;
  const int in = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    ADD_FAILURE() << "cannot open " << fifo;
    if (out >= 0) ::close(out);
    return 0;
  }
  ::fcntl(in, F_SETPIPE_SZ, 1 << 20);  // fewer passes through the kernel where allowed
  std::vector<char> buf(std::size_t{1} << 20), zeros(buf.size());
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t k = ::read(in, buf.data(), buf.size());
    if (k <= 0) break;
    const auto n = static_cast<std::size_t>(k);
    total += n;
    if (out < 0) continue;
    if (std::memcmp(buf.data(), zeros.data(), n) == 0)
      ::lseek(out, k, SEEK_CUR);
    else
      write_all(out, buf.data(), n, copy);
  }
  ::close(in);
  if (out >= 0) {
    if (::ftruncate(out, static_cast<off_t>(total)) != 0) ADD_FAILURE() << "cannot set the size of " << copy;
    ::close(out);
  }
  return total;
}

// A folder for sparse files, removed with all it holds: on a memory file system where there is
// one, whose holes read back without taking pages (from a disk's, the kernel makes a page for each),
// else with the other temporary files.
class SparseDir {
 public:
  SparseDir() {
    std::error_code ec;
    const fs::path shm = "/dev/shm";
    const fs::path base =
        fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
    path_ = base / ("vx_longrecords_" + std::to_string(::getpid()));
    fs::remove_all(path_, ec);
    fs::create_directories(path_);
  }
  ~SparseDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  SparseDir(const SparseDir&) = delete;
  SparseDir& operator=(const SparseDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::int32_t count_in(const fs::path& file, std::uint64_t at) {
  std::int32_t c = 0;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::pread(fd, &c, 4, static_cast<off_t>(at)), 4) << "at " << at;
  ::close(fd);
  return c;
}

// Records at and above the size of one part, written the way a genome is (pieces of whatever
// size, one crossing the border of the parts, or ending on it), go in the parts and with the
// counts the rule gives, counted here by hand; read back, they give every byte. The writer writes
// into a pipe whose reader keeps a sparse copy: no gigabytes on the disk.
TEST(LongRecords, LongRecordsSplitIntoPartsAndReadBack) {
  struct Case {
    std::uint64_t n;
    bool end_on_border;  // a piece ends where the first part does
    std::uint64_t size;  // of the file
    std::vector<std::pair<std::uint64_t, std::int32_t>> counts;  // offset, count
  };
  const std::vector<Case> cases{
      {2147483639, false, 2147483647, {{0, 2147483639}, {2147483643, 2147483639}}},
      {2147483640, true, 2147483656, {{0, -2147483639}, {2147483643, 2147483639}, {2147483647, 1}, {2147483652, -1}}},
      {2147483680, false, 2147483696,  // 2^31 + 32
       {{0, -2147483639}, {2147483643, 2147483639}, {2147483647, 41}, {2147483692, -41}}},
  };
  const std::size_t piece_bytes = (8 << 20) + 8;  // the writer's pieces
  const SparseDir dir;
  const fs::path fifo = dir.path() / "pipe", copy = dir.path() / "copy.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::uint64_t copied = 0;
    {
      std::jthread reader([&] { copied = copy_sparse(fifo, copy); });
      BinOut out(fifo);
      out.begin(c.n);
      std::vector<char> piece(piece_bytes);
      for (std::uint64_t from = 0; from < c.n;) {
        std::uint64_t k = std::min<std::uint64_t>(piece_bytes, c.n - from);
        if (c.end_on_border && from < kPart) k = std::min(k, kPart - from);
        fill_long(c.n, from, piece.data(), k);
        out.put(piece.data(), k);
        from += k;
      }
      out.end();
      out.close();
    }
    ASSERT_EQ(copied, c.size);
    ASSERT_EQ(fs::file_size(copy), c.size);
    for (const auto& [at, count] : c.counts) EXPECT_EQ(count_in(copy, at), count) << "at " << at;

    BinIn in(copy);
    ASSERT_EQ(in.begin(), c.n);
    const std::size_t chunk = (8 << 20) - 1;  // reads that cross the border of the parts
    std::vector<char> got(chunk), want(chunk);
    std::uint64_t wrong_chunks = 0;
    for (std::uint64_t from = 0; from < c.n; from += chunk) {
      const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, c.n - from));
      in.get(got.data(), k);
      fill_long(c.n, from, want.data(), k);
      wrong_chunks += std::memcmp(got.data(), want.data(), k) != 0;
    }
    in.end();
    EXPECT_EQ(wrong_chunks, 0u);
    EXPECT_TRUE(in.at_end());
    fs::remove(copy);
  }
}

// Files of records in parts, made by hand as sparse files: a reader sent to the k-th record of a
// file of equal records lands on it, reads it and those after it.
TEST(LongRecords, SeekLandsOnARecordAfterRecordsInParts) {
  const std::uint64_t n = 2147483640, each = 2147483656;  // a full part and one byte
  const SparseDir dir;
  const fs::path p = dir.path() / "seek.bin";
  {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const auto put = [&](std::uint64_t at, const auto& v) {
      ASSERT_EQ(::pwrite(fd, &v, sizeof v, static_cast<off_t>(at)), static_cast<ssize_t>(sizeof v));
    };
    for (std::uint64_t r = 0; r < 3; ++r) {
      const std::uint64_t s = r * each;
      put(s, std::int32_t{-2147483639});
      put(s + 4, static_cast<std::int64_t>(r + 1));  // the record's first word
      put(s + 4 + kPart, std::int32_t{2147483639});
      put(s + 8 + kPart, std::int32_t{1});
      put(s + 13 + kPart, std::int32_t{-1});
    }
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(3 * each)), 0);
    ::close(fd);
  }
  for (const std::int64_t k : {1, 2, 0}) {
    BinIn in(p);
    in.seek_record(k, n);
    for (std::int64_t r = k; r < 3; ++r) {
      ASSERT_EQ(in.begin(), n) << "record " << r + 1 << " after a seek to " << k + 1;
      std::int64_t first = 0;
      in.get(&first, 8);
      EXPECT_EQ(first, r + 1);
      in.end(true);
    }
    EXPECT_TRUE(in.at_end());
  }
  fs::remove(p);
}
