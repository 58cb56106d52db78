#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/binrec.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/expect_stop.hpp"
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

}  // namespace
