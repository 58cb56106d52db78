#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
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

fs::path temp_dir() {
  static const vxtest::TempDir d{"textout"};
  return d.path();
}

struct FCase {
  double v;
  int w, d;
  const char* want;
};

TEST(FixedWidth, RealFieldsFollowTheEditDescriptorRules) {
  const FCase cases[] = {
      {1.5, 20, 10, "        1.5000000000"},
      {-0.25, 8, 3, "  -0.250"},
      {-1e-12, 14, 10, " -0.0000000000"},  // a negative value rounding to zero keeps its sign
      {0.0, 6, 2, "  0.00"},
      {0.5, 5, 4, ".5000"},  // no room for the leading zero: it is dropped
      {-0.5, 6, 4, "-.5000"},
      {0.125, 8, 2, "    0.12"},  // rounded from the exact binary value (0.125 is exact: to even)
      {0.1, 22, 20, "0.10000000000000000555"},
      {1e17, 23, 1, "100000000000000000.0"},
  };
  for (const auto& c : cases) {
    std::string s;
    EXPECT_TRUE(fmt::put_f(s, c.v, c.w, c.d)) << c.v;
    EXPECT_EQ(s, std::string(c.want).insert(0, static_cast<std::size_t>(c.w) - std::string(c.want).size(), ' '))
        << c.v;
  }
}

// The fast fixed-point path against the standard library's correctly rounded conversion, digit
// for digit: exact halfway cases of every parity, values just either side of them, random values
// over the whole range of magnitudes (subnormals, zeros and the general path's domain included).
TEST(FixedWidth, FastFixedPathGivesTheStandardConversionsBytes) {
  std::int64_t compared = 0;
  auto same = [&](double v, int d) {
    std::array<char, 400> a, b;
    const auto ra = fmt::fixed_chars(a.data(), a.data() + a.size(), v, d);
    const auto rb = std::to_chars(b.data(), b.data() + b.size(), v, std::chars_format::fixed, d);
    ASSERT_TRUE(ra.ec == std::errc() && rb.ec == std::errc()) << v;
    ASSERT_EQ(std::string(a.data(), ra.ptr), std::string(b.data(), rb.ptr)) << std::hexfloat << v << " d=" << d;
    ++compared;
  };
  const int places[] = {0, 1, 2, 3, 6, 10, 15, 17, 18, 19, 20};
  // Halfway: k / 2^j has an exact 5 as its (d+1)-th decimal when j = d + 1 and k is odd.
  for (int d : places)
    for (int j = 1; j <= 62; ++j)
      for (std::int64_t k = 1; k <= 400; ++k)
        for (double v : {std::ldexp(static_cast<double>(k), -j), std::ldexp(static_cast<double>(k) + 0.5, -j)}) {
          same(v, d);
          same(-v, d);
          same(std::nextafter(v, 0.0), d);
          same(std::nextafter(v, 1e300), d);
        }
  for (double v : {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 0.5, 1.5, 2.5, 0.05, 0.15, 0.25, 0.35,
                   4503599627370495.5, 4503599627370496.0, 9007199254740993.0, 1.8446744073709552e9,
                   1.8446744073709552e8, 1e19, 1.8e19, 1e300})
    for (int d : places) {
      same(v, d);
      same(-v, d);
    }
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 200000; ++i) {
    // Random bit patterns (every exponent) and random table-like values (frequencies, gains).
    const std::uint64_t u = bits(rng);
    double v = 0.0;
    std::memcpy(&v, &u, sizeof v);
    if (std::isfinite(v) && std::fabs(v) < 1e25) same(v, places[i % 11]);
    const double t = std::ldexp(static_cast<double>(u >> 11), -53) * std::pow(10.0, static_cast<double>(i % 13) - 6.0);
    same(i % 2 == 0 ? t : -t, 10);
    same(t, places[(i / 7) % 11]);
  }
  EXPECT_GT(compared, 1000000);
}

TEST(FixedWidth, TooWideValueGivesAsterisksAndReportsIt) {
  std::string s;
  EXPECT_FALSE(fmt::put_f(s, 123456.0, 5, 1));
  EXPECT_EQ(s, "*****");
  s.clear();
  EXPECT_FALSE(fmt::put_i(s, -1000, 4));
  EXPECT_EQ(s, "****");
}

TEST(FixedWidth, IntegerAndTextFields) {
  std::string s;
  fmt::put_i(s, 42, 6);
  fmt::put_i(s, -7, 0);
  fmt::put_a(s, "abc", 5);
  fmt::put_a(s, "abcdef", 3);
  EXPECT_EQ(s, "    42-7  abcabc");
}

TEST(FixedWidth, TextPaddedToAtLeastItsWidthIsNeverCut) {
  struct Case {
    const char* text;
    std::size_t w;
    const char* want;
  };
  for (const Case c : {Case{"ab", 5, "ab   "}, Case{"abcde", 5, "abcde"}, Case{"abcdefg", 5, "abcdefg"}, Case{"", 2, "  "},
                       Case{"ab", 0, "ab"}}) {
    std::string s = "|";
    fmt::put_a_atleast(s, c.text, c.w);
    EXPECT_EQ(s, "|" + std::string(c.want)) << c.text << " in " << c.w;
  }
}

struct ECase {
  double v;
  int w, d;
  const char* want;
};

TEST(FixedWidth, ExponentFieldHasZeroPointMantissa) {
  const ECase cases[] = {
      {1e-5, 10, 2, "  0.10E-04"},
      {123.456, 12, 4, "  0.1235E+03"},
      {-0.5, 10, 3, "-0.500E+00"},
      {0.0, 10, 2, "  0.00E+00"},
      {1.5e-120, 10, 2, "  0.15-119"},
  };
  for (const auto& c : cases) {
    std::string s;
    EXPECT_TRUE(fmt::put_e(s, c.v, c.w, c.d)) << c.v;
    EXPECT_EQ(s, c.want) << c.v;
  }
}

TEST(ListDirected, RealsReadBackExactly) {
  for (double v : {0.1, 1.0 / 3.0, -2.5e-300, 123456789.125, 0.0}) {
    std::string s;
    fmt::put_ld_r(s, v);
    EXPECT_EQ(s.size(), 25u);
    auto back = parse_f64(trim(s));
    ASSERT_TRUE(back.has_value()) << s;
    EXPECT_EQ(*back, v);
  }
  std::string s;
  fmt::put_ld_i(s, 5);
  EXPECT_EQ(s, "           5");
}

TEST(TextOutFile, WritesLinesAndNamesFileAndColumnOnOverflow) {
  const auto p = temp_dir() / "t.txt";
  {
    TextOut out(p);
    out.i(1, 20).f(0.5, 20, 10).nl();
    out.ld().a("text").ldi(3).nl();
    out.close();
  }
  EXPECT_EQ(read_file(p), "                   1        0.5000000000\n text           3\n");
  TextOut out(p);
  out.i(1, 4);
  const Stop s = vxtest::expect_stop([&] { out.i(123456, 3); }, {.text_contains = {"t.txt, line 1, column 5"}});
  EXPECT_EQ(s.exit_status(), 1);
}

// The field shapes of the tables: the widest value each holds, at the start of a line and after a
// number, is written whole and reads back, through the readers' splitting of a line into items, as
// the value rounded to the field's decimals (worked out by the C library's own conversion). A value
// one step wider stops, naming the file, the line, the value, its field and the settings it comes
// from, before a file written anew replaces the one there, and a continued file is cut back to
// what it kept. A field that a number fills right after another number would read as one item with
// it: that is as wide as a value that does not fit.
TEST(TextOutFile, TheWidestValueOfEachFieldReadsBackAndOneWiderStops) {
  struct Shape {
    int w, d;  // d < 0: an integer field
  };
  // The decimal text of v with d decimals, by the C library.
  const auto decimal = [](double v, int d) {
    std::array<char, 512> b{};
    std::snprintf(b.data(), b.size(), "%.*f", d, v);
    return std::string(b.data());
  };
  // The largest (or, negative, the smallest) double whose text takes at most `cols` characters.
  const auto widest = [&](int cols, int d, double sign) {
    const int digits = cols - (d > 0 ? d + 1 : 0) - (sign < 0 ? 1 : 0);
    double v = sign * (std::pow(10.0, digits) - 0.5 * std::pow(10.0, -d));
    while (decimal(v, d).size() > static_cast<std::size_t>(cols)) v = std::nextafter(v, 0.0);
    while (decimal(std::nextafter(v, sign * HUGE_VAL), d).size() <= static_cast<std::size_t>(cols))
      v = std::nextafter(v, sign * HUGE_VAL);
    return v;
  };
  // (A 20-column integer field holds every 64-bit integer.)
  for (const Shape s : {Shape{20, 10}, Shape{12, 4}, Shape{20, 5}, Shape{20, 8}, Shape{12, 8}, Shape{10, -1},
                        Shape{4, -1}}) {
    SCOPED_TRACE("width " + std::to_string(s.w) + ", decimals " + std::to_string(s.d));
    const bool integer = s.d < 0;
    const int d = integer ? 0 : s.d;
    // At the start of a line the value may fill its field; after a number one column stays blank.
    const double first[] = {widest(s.w, d, 1.0), widest(s.w, d, -1.0)};
    const double after[] = {widest(s.w - 1, d, 1.0), widest(s.w - 1, d, -1.0)};
    const auto put = [&](TextOut& out, double v) -> TextOut& {
      return integer ? out.i(static_cast<std::int64_t>(v), s.w) : out.f(v, s.w, s.d);
    };
    const auto p = temp_dir() / "widest.txt";
    {
      TextOut out(p, TextOut::Mode::Atomic);
      for (const double v : first) put(put(out, v), after[0]).i(7, 3).nl();
      for (const double v : after) put(out.i(7, 3), v).nl();
      out.close();
    }
    LineReader in(p);
    const auto read = [&](Fields& f) { return integer ? static_cast<double>(f.i64("value")) : f.f64("value"); };
    const auto rounded = [&](double v) { return std::strtod(decimal(v, d).c_str(), nullptr); };
    for (const double v : first) {
      ASSERT_TRUE(in.next());
      EXPECT_EQ(in.line().size(), static_cast<std::size_t>(2 * s.w + 3)) << in.line();
      Fields f(in);
      EXPECT_EQ(read(f), rounded(v)) << in.line();
      EXPECT_EQ(read(f), rounded(after[0])) << in.line();
      EXPECT_EQ(f.i64("seven"), 7);
    }
    for (const double v : after) {
      ASSERT_TRUE(in.next());
      Fields f(in);
      EXPECT_EQ(f.i64("seven"), 7);
      EXPECT_EQ(read(f), rounded(v)) << in.line();
    }

    // One step wider: at the start of a line, past the field; after a number, filling it.
    const auto wider = [&](double v) {
      return integer ? v + (v > 0 ? 1.0 : -1.0) : std::nextafter(v, v > 0 ? HUGE_VAL : -HUGE_VAL);
    };
    struct Wider {
      double v;
      bool after_number;
      const char* said;
    };
    const Wider cases[] = {{wider(first[0]), false, "does not fit its field of "},
                           {wider(first[1]), false, "does not fit its field of "},
                           {wider(after[0]), true, "and would run into the number before it"},
                           {wider(after[1]), true, "and would run into the number before it"}};
    for (const Wider& c : cases) {
      const std::string text = integer ? std::to_string(static_cast<std::int64_t>(c.v)) : fmt::shortest(c.v);
      SCOPED_TRACE(text);
      for (const bool continued : {false, true}) {
        fsx::write_file_atomic(p, "kept 1\nkept 2\n");
        {
          TextOut out = continued ? TextOut(p, TextOut::Mode::Append) : TextOut(p, TextOut::Mode::Atomic);
          if (continued) out.cut_back_unless_closed(7);
          out.values_from("TraitGeneticVariance in VexmoorSpec.txt");
          out.a("row").nl();
          if (c.after_number) out.i(7, 3);
          vxtest::expect_stop([&] { put(out, c.v); },
                              // A continued file's lines count on from the lines it holds.
                              {.text_contains = {"widest.txt, line " + std::to_string(continued ? 4 : 2) + ", column " +
                                                     std::to_string(c.after_number ? 4 : 1),
                                                 "the value " + text + " ", c.said,
                                                 "field of " + std::to_string(s.w) + " columns",
                                                 "the value comes from TraitGeneticVariance in VexmoorSpec.txt",
                                                 "widest.txt is left as it was"}});
        }
        EXPECT_EQ(read_file(p), continued ? "kept 1\n" : "kept 1\nkept 2\n");
        EXPECT_FALSE(fs::exists(fsx::temporary_for(p)));
      }
    }
  }
}

// Whole lines handed over as they stand land in order between the fields written around them,
// small pieces through the buffer and large ones straight to the file, and an overflow after them
// names the line it is on.
TEST(TextOutFile, WholeLinesGoInOrderAndKeepTheLineCount) {
  const auto p = temp_dir() / "lines.txt";
  std::string big;
  for (int k = 0; k < 20000; ++k) big += "row " + std::to_string(k) + "\n";
  ASSERT_GT(big.size(), std::size_t{64} << 10);
  {
    TextOut out(p);
    out.i(1, 3).nl();
    out.lines("a\nb\n", 2);
    out.i(2, 3).nl();
    out.lines(big, 20000);
    out.lines("", 0);
    out.a("end").nl();
    out.close();
  }
  EXPECT_TRUE(read_file(p) == "  1\na\nb\n  2\n" + big + "end\n");
  TextOut out(p);
  out.lines("x\ny\n", 2);
  out.lines(big, 20000);
  out.i(7, 2);
  vxtest::expect_stop([&] { out.i(123456, 3); }, {.text_contains = {"lines.txt, line 20003, column 3"}});
}

// A file sent on to the disk as it is written (in windows of 8 MiB, each dropped from the cache once
// written out) holds exactly the bytes written, also when it continues an earlier file and when it
// is written atomically; the rows are checked against the generator that made them.
TEST(TextOutFile, WriteBehindKeepsEveryByte) {
  for (const TextOut::Mode mode : {TextOut::Mode::Replace, TextOut::Mode::Append, TextOut::Mode::Atomic}) {
    const auto p = temp_dir() / "behind.txt";
    const std::string earlier = "an earlier line\n";
    {
      std::ofstream(p, std::ios::binary) << earlier;
    }
    std::string expected = mode == TextOut::Mode::Append ? earlier : "";
    {
      TextOut out(p, mode);
      std::uint64_t x = 12345;
      std::string row;
      // Some 20 MiB of rows of varying length: several windows and a part window at the end.
      for (int k = 0; k < 270000; ++k) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        row.assign(1 + (x >> 57), static_cast<char>('a' + (x >> 40) % 26));
        out.i(k, 12).a(row).nl();
        char id[16];
        std::snprintf(id, sizeof id, "%12d", k);
        expected += id + row + "\n";
      }
      out.close();
    }
    const std::string got = read_file(p);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "mode " << static_cast<int>(mode);
    fs::remove(p);
  }
}

// A file kept in the cache for a reader to come is still written whole, and all of its pages are
// there once it is closed, where a file written behind keeps at most its last two windows; the
// kept file leaves the cache when dropped once written out.
TEST(TextOutFile, AFileKeptInTheCacheStaysThereWhole) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const bool keep : {false, true}) {
    const auto p = temp_dir() / "kept.txt";
    std::string expected;
    {
      TextOut out(p);
      if (keep) out.keep_in_cache();
      const std::string text(100, 'k');
      // Some 40 MiB: five windows.
      for (int k = 0; k < 370000; ++k) {
        out.i(k, 12).a(text).nl();
        char id[16];
        std::snprintf(id, sizeof id, "%12d", k);
        expected += id + text + "\n";
      }
      out.close();
    }
    // Read back last: reading brings the pages in.
    if (vxtest::cachecanshrink(p)) {
      const std::size_t whole = (fs::file_size(p) + 4095) / 4096 * 4096;
      if (keep) {
        EXPECT_EQ(vxtest::cachedbytes(p), whole);
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fdatasync(fd), 0);
        ::close(fd);
        drop_from_cache(p);
        EXPECT_EQ(vxtest::cachedbytes(p), 0u);
      } else {
        EXPECT_LE(vxtest::cachedbytes(p), 2 * static_cast<std::size_t>(kCacheWindow) + kMiB);
      }
    }
    EXPECT_TRUE(read_file(p) == expected) << (keep ? "kept" : "written behind");
    fs::remove(p);
  }
}

// Large pieces handed over as they stand go out in whole pages, the bytes around them through the
// buffer: whatever the sizes and wherever the file starts (a continued file of an odd length), the
// file holds the pieces and lines in order, and the column count follows whole lines.
TEST(TextOutFile, LargePiecesAndLinesKeepTheirOrderWhereverThePagesFall) {
  for (const TextOut::Mode mode : {TextOut::Mode::Replace, TextOut::Mode::Append}) {
    const auto p = temp_dir() / "pieces.txt";
    const std::string earlier(5000 + 3, 'e');  // not a whole number of pages
    {
      std::ofstream(p, std::ios::binary) << earlier;
    }
    std::string expected = mode == TextOut::Mode::Append ? earlier : "";
    {
      TextOut out(p, mode);
      std::uint64_t x = 99;
      for (int k = 0; k < 60; ++k) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::size_t n = (x >> 33) % (3u << 20);  // up to 3 MiB, any length
        std::string piece(n, static_cast<char>('a' + k % 26));
        if (n > 0) piece.back() = '\n';
        switch (k % 3) {
          case 0: out.direct(piece); break;
          case 1: out.lines(piece, 1); break;
          default: out.a(piece); break;
        }
        expected += piece;
        out.i(k, 5);
        expected += std::string(5 - std::to_string(k).size(), ' ') + std::to_string(k);
        if (k % 3 == 1 && n > 0) {
          EXPECT_EQ(out.column(), expected.size() - expected.rfind('\n'));
        }
        out.nl();
        expected += '\n';
      }
      out.close();
    }
    EXPECT_TRUE(read_file(p) == expected) << "mode " << static_cast<int>(mode);
    fs::remove(p);
  }
}

TEST(TextOutFile, AtomicFileAppearsOnlyWhenClosed) {
  const auto p = temp_dir() / "atomic.txt";
  fsx::write_file_atomic(p, "old\n");
  {
    TextOut out(p, TextOut::Mode::Atomic);
    out.a("new").nl();
    // Abandoned without close (as on an error): the old content stays.
  }
  EXPECT_EQ(read_file(p), "old\n");
  EXPECT_FALSE(fs::exists(fsx::temporary_for(p)));
  TextOut out(p, TextOut::Mode::Atomic);
  out.a("new").nl();
  out.close();
  EXPECT_EQ(read_file(p), "new\n");
}

// The temporary is named from the target alone: what a killed run left under that name is
// replaced by the next rewrite and gone once it is closed or abandoned.
TEST(TextOutFile, AtomicFileReplacesTheTemporaryAKilledRunLeft) {
  const auto p = temp_dir() / "stale.txt";
  const auto t = fsx::temporary_for(p);
  EXPECT_EQ(t.filename().string(), "stale.txt.vx-partial");
  for (const bool close : {true, false}) {
    fsx::write_file_atomic(p, "old\n");
    {
      std::ofstream(t, std::ios::binary) << "half a line from a killed run, and more of it than the new file";
    }
    {
      TextOut out(p, TextOut::Mode::Atomic);
      out.a("new").nl();
      if (close) out.close();
    }
    EXPECT_EQ(read_file(p), close ? "new\n" : "old\n");
    EXPECT_FALSE(fs::exists(t));
  }
}

// A continued file that is abandoned (a failure stopped the writing) is cut back to the bytes it
// kept; one that is closed keeps all that was written.
TEST(TextOutFile, AContinuedFileNotClosedIsCutBack) {
  const auto p = temp_dir() / "continued.txt";
  for (const bool close : {true, false}) {
    fsx::write_file_atomic(p, "head\nrow 1\nrow 2\n");
    {
      TextOut out(p, TextOut::Mode::Append);
      out.cut_back_unless_closed(11);
      out.a("row 3").nl();
      if (close) out.close();
    }
    EXPECT_EQ(read_file(p), close ? "head\nrow 1\nrow 2\nrow 3\n" : "head\nrow 1\n");
  }
}

// A write that fails (here on a full device) is an error naming the file, whichever way it is
// written.
TEST(WriteFailures, EveryWriterNamesTheFile) {
  const fs::path full = "/dev/full";
  const std::string big(2 << 20, 'x');  // more than the writers buffer
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"text, closed", [&] {
         TextOut out(full);
         out.a("x").nl();
         out.close();
       }},
      {"text, flushed on the way", [&] {
         TextOut out(full, TextOut::Mode::Append);
         out.a(big).nl();
       }},
      {"binary records", [&] {
         BinOut out(full);
         out.record(std::span<const char>(big.data(), 10));
         out.close();
       }},
      {"binary records, a large array", [&] {
         BinOut out(full);
         out.record(std::span<const char>(big.data(), big.size()));
       }},
      {"raw", [&] {
         const int fd = ::open(full.c_str(), O_WRONLY | O_CLOEXEC);
         struct Closer {
           int fd;
           ~Closer() { ::close(fd); }
         } closer{fd};
         write_all(fd, "x", 1, full);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vxtest::expect_stop(c.write, {.kind = StopKind::Error,
                                  .text_contains = {"cannot write /dev/full: No space left on device"}});
  }
}

// A writer its owner forgot to close still has every write and its close checked: a failure fails
// the program, named first, ahead of the symptom it may cause later (a cut file read back), and
// even where the program would have ended well. While another failure unwinds, that failure alone
// is said.
TEST(WriteFailures, AWriterLeftUnclosedFailsTheProgramNamingItsFileFirst) {
  const std::string full = "ERROR: cannot write /dev/full: No space left on device\n";
  struct Case {
    const char* what;
    std::function<void()> body;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"text, then an end that would be well", [] { TextOut("/dev/full").a("x").nl(); }, 1, full},
      {"text continued, then a later symptom",
       [] {
         { TextOut("/dev/full", TextOut::Mode::Append).a("x").nl(); }
         fail("a later symptom");
       },
       1, full + "ERROR: a later symptom\n"},
      {"binary records, then a stop with a code",
       [] {
         {
           BinOut out("/dev/full");
           out.record(std::span<const char>("abc", 3));
         }
         stop_code(7, {"stopped"});
       },
       7, full + "STOP 7\n"},
      {"a failure under way", [] {
         TextOut out("/dev/full");
         out.a("x").nl();
         fail("the cause");
       },
       1, "ERROR: the cause\n"},
      {"a file that could be written", [] { TextOut(temp_dir() / "unclosed.txt").a("x").nl(); }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_main(c.body), c.status);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
  EXPECT_EQ(read_file(temp_dir() / "unclosed.txt"), "x\n");
}

TEST(TextOutFile, NewModeRefusesToOverwrite) {
  const auto p = temp_dir() / "exists.txt";
  fsx::write_file_atomic(p, "keep\n");
  EXPECT_THROW(TextOut(p, TextOut::Mode::New), Stop);
  EXPECT_EQ(read_file(p), "keep\n");
}

// A rewrite that cannot be renamed over its target stops naming the target and the reason the
// rename failed, never that of the clean-up after it. The targets are folders, which no file can
// replace, whoever runs the test.
TEST(TextOutFile, AnAtomicRewriteThatCannotReplaceItsTargetSaysWhy) {
  for (const bool with_content : {false, true}) {
    const auto p = temp_dir() / (with_content ? "full-folder.txt" : "empty-folder.txt");
    fs::remove_all(p);
    fs::create_directory(p);
    if (with_content) std::ofstream(p / "inside") << "x\n";
    std::string text;
    try {
      TextOut out(p, TextOut::Mode::Atomic);
      out.a("new").nl();
      out.close();
      ADD_FAILURE() << p << ": the rewrite did not stop";
    } catch (const Stop& s) {
      text = s.text();
    }
    EXPECT_NE(text.find("cannot replace " + p.string() + ": " + std::strerror(EISDIR)), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(fsx::temporary_for(p))) << text;
    fs::remove_all(p);
  }
}

}  // namespace

namespace {

// What a writer under test does to the name `p`: every writer of the programs' files.
struct LinkWriter {
  const char* what;
  std::function<void(const fs::path& p)> write;
  const char* wrote;  // the bytes the name then holds
};

const LinkWriter kLinkWriters[] = {
    {"text, replaced", [](const fs::path& p) {
       TextOut out(p);
       out.a("new").nl();
       out.close();
     }, "new\n"},
    {"text, atomic", [](const fs::path& p) {
       TextOut out(p, TextOut::Mode::Atomic);
       out.a("new").nl();
       out.close();
     }, "new\n"},
    {"text, emptied", [](const fs::path& p) { TextOut(p).close(); }, ""},
    {"whole file, atomic", [](const fs::path& p) { fsx::write_file_atomic(p, "new\n"); }, "new\n"},
    {"binary records", [](const fs::path& p) {
       BinOut out(p);
       out.record(std::span<const char>("new\n", 4));
       out.close();
     }, nullptr},
    {"binary records, atomic", [](const fs::path& p) {
       BinOut out(p, BinOut::Mode::Atomic);
       out.record(std::span<const char>("new\n", 4));
       out.close();
     }, nullptr},
    {"copy", [](const fs::path& p) {
       const fs::path from = p.parent_path() / "copied-from.txt";
       std::ofstream(from, std::ios::binary) << "new\n";
       std::string why;
       ASSERT_TRUE(fsx::copy_file_over(from, p, why)) << why;
     }, "new\n"},
};

}  // namespace

// A file planted at the name a writer writes, as a symbolic link (also a dangling one, and one at
// the temporary of an atomic write) or as a second name of a file elsewhere, is never written
// through: the name becomes a file of its own and the file the link led to keeps its bytes.
TEST(OutputNames, ALinkAtTheNameIsReplacedNeverWrittenThrough) {
  enum class Plant { Symlink, Dangling, SymlinkAtTemporary, HardLink };
  for (const auto& w : kLinkWriters)
    for (const Plant plant : {Plant::Symlink, Plant::Dangling, Plant::SymlinkAtTemporary, Plant::HardLink}) {
      SCOPED_TRACE(std::string(w.what) + ", plant " + std::to_string(static_cast<int>(plant)));
      const vxtest::TempDir dir("links"), outside("links_outside");
      const fs::path target = outside.path() / "precious.txt", name = dir.path() / "result.txt";
      const std::string precious = "precious bytes\n";
      if (plant != Plant::Dangling) std::ofstream(target, std::ios::binary) << precious;
      switch (plant) {
        case Plant::Symlink:
        case Plant::Dangling: fs::create_symlink(target, name); break;
        case Plant::SymlinkAtTemporary: fs::create_symlink(target, fsx::temporary_for(name)); break;
        case Plant::HardLink: {
          // A hard link needs the target on the same file system.
          const fs::path same = dir.path() / "elsewhere.txt";
          fs::rename(target, same);
          fs::create_hard_link(same, name);
          fs::create_symlink(same, target);  // read back below through the same path
          break;
        }
      }
      w.write(name);
      EXPECT_FALSE(fs::is_symlink(name));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
      if (w.wrote != nullptr) {
        EXPECT_EQ(vxtest::bytes(name), w.wrote);
      }
      if (plant == Plant::Dangling) {
        EXPECT_FALSE(fs::exists(target)) << "a file was made where a dangling link led";
      } else {
        EXPECT_EQ(vxtest::bytes(target), precious);
      }
      if (plant != Plant::SymlinkAtTemporary) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(fsx::temporary_for(name))));
      }
    }
}

// A file continued at its end cannot be continued through a symbolic link: the writer stops naming
// it, and the file the link leads to keeps its bytes.
TEST(OutputNames, AFileToContinueRefusesASymbolicLink) {
  const vxtest::TempDir dir("links_append"), outside("links_append_outside");
  const fs::path target = outside.path() / "precious.txt", name = dir.path() / "table.txt";
  std::ofstream(target, std::ios::binary) << "precious bytes\n";
  fs::create_symlink(target, name);
  vxtest::expect_stop([&] { TextOut out(name, TextOut::Mode::Append); },
                      {.kind = StopKind::Error, .text_contains = {name.string(), "symbolic link"}});
  EXPECT_EQ(vxtest::bytes(target), "precious bytes\n");
}
