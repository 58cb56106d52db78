#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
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
