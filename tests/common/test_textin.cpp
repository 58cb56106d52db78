#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/binrec.hpp"
#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"

namespace fs = std::filesystem;
using namespace vx;

namespace {

std::vector<std::string> items(std::string_view line) {
  Fields f(line, "x", 1);
  std::vector<std::string> out;
  std::string v;
  for (;;) {
    const auto it = f.next(v);
    if (it == Fields::Item::End) break;
    out.push_back(it == Fields::Item::Null ? "<null>" : v);
  }
  return out;
}

TEST(Fields, FreeFormSeparatorsNullsSlashAndQuotes) {
  struct Case {
    const char* line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"a , b,c", {"a", "b", "c"}},
      {"a,,b", {"a", "<null>", "b"}},
      {",a", {"<null>", "a"}},
      {"a,,,b", {"a", "<null>", "<null>", "b"}},
      {"'x y',\"it''s\"", {"x y", "it''s"}},
      {"'it''s'", {"it's"}},
      {"   ", {}},
      {"", {}},
      {"Key,", {"Key"}},
      {"'a/b' c", {"a/b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(items(c.line), c.want) << c.line;
}

// A '/' once ended the line and dropped what followed it; it belongs to file names only now, and
// elsewhere stops naming the key and the value as written. Null values at the end of a line are no
// values: the line holds what comes before them.
TEST(Fields, ASlashStopsNamingTheKeyAndNullsAtTheEndAreNoValues) {
  struct Case {
    const char* line;
    std::string stop;
  };
  const Case cases[] = {
      {"VarA 0.4/0.6", "ERROR: x, line 3: VarA: '0.4/0.6' holds a '/', which belongs to file names only"},
      {"VarA 0.4 / 0.6", "ERROR: x, line 3: VarA: a lone '/' follows the value"},
      {"VarA 0.4/", "ERROR: x, line 3: VarA: '0.4/' holds a '/'"},
      {"VarA /", "ERROR: x, line 3: VarA: a lone '/' follows the value"},
  };
  for (const auto& c : cases) {
    Fields f(c.line, "x", 3);
    f.for_key("VarA");
    const std::string text = vxtest::expect_stop([&] {
                               std::string v;
                               while (f.next(v) != Fields::Item::End) {
                               }
                             }).text();
    EXPECT_EQ(text.rfind(c.stop, 0), 0u) << c.line << ": " << text;
  }
  // A value of 250 characters is quoted with its first 200 only.
  const std::string longer(250, '7');
  const std::string long_line = "VarA " + longer + "/";
  Fields f(long_line, "x", 3);
  const std::string text = vxtest::expect_stop([&] { f.remaining(); }).text();
  EXPECT_NE(text.find("'" + std::string(200, '7') + "... (251 bytes in all)'"), std::string::npos) << text;
  for (const char* line : {"Key,v, , ,", "Key,v,,", "Key v,\t,"}) {
    Fields g(line, "x", 1);
    g.text("label");
    EXPECT_EQ(g.remaining(), 1u) << line;
    g.text("value");
    EXPECT_TRUE(g.at_end()) << line;
    g.end_of_key("Key");
  }
  Fields inner("Key,a,,b,,", "x", 1);
  inner.text("label");
  EXPECT_EQ(inner.remaining(), 3u);
}

// The one splitter in its three forms, and what it counts: the values up to the last that is not
// empty. The simulator's settings separate values by commas alone (every comma starts one, blanks
// around a value dropped and those inside kept, quotes taken as they stand); a command line's words
// by blanks alone (a comma is part of a word); the free form by both, with quotes.
TEST(Fields, TheThreeFormsOfSeparatorsAndTheirCounts) {
  struct Case {
    vx::Separators separators;
    const char* line;
    std::vector<std::string> items;
    std::size_t held;
  };
  using S = vx::Separators;
  const Case cases[] = {
      {S::Commas, "Key , a b ,,c", {"Key", "a b", "<null>", "c"}, 4},
      {S::Commas, "Key,", {"Key", "<null>"}, 1},
      {S::Commas, "Key", {"Key"}, 1},
      {S::Commas, "Key,1,, ,\t", {"Key", "1", "<null>", "<null>", "<null>"}, 2},
      {S::Commas, "", {"<null>"}, 0},
      {S::Commas, "Key,'a,b'", {"Key", "'a", "b'"}, 3},
      {S::Commas, "Key,2*150", {"Key", "2*150"}, 2},
      {S::Blanks, "-eN 0.05,2.0\t x", {"-eN", "0.05,2.0", "x"}, 3},
      {S::Blanks, "  ", {}, 0},
      {S::BlanksOrCommas, "FixedEffects ,Herd Sex", {"FixedEffects", "Herd", "Sex"}, 3},
      {S::BlanksOrCommas, "1 0,", {"1", "0"}, 2},
      {S::BlanksOrCommas, "1,,", {"1", "<null>"}, 1},
      {S::BlanksOrCommas, ",", {"<null>"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Fields f(c.line, "x", 1, c.separators);
    EXPECT_EQ(f.remaining(), c.held);
    std::vector<std::string> got;
    for (std::string_view v;;) {
      const auto it = f.next(v);
      if (it == Fields::Item::End) break;
      got.push_back(it == Fields::Item::Null ? "<null>" : std::string(v));
    }
    EXPECT_EQ(got, c.items);
    EXPECT_TRUE(f.at_end());
  }
  // A value handed out as a view: into the line, or, for a doubled quote, into the splitter's own
  // text; counting moves nothing.
  const std::string line = "'it''s' plain 'x'";
  Fields f(line, "x", 1);
  std::string_view v;
  EXPECT_EQ(f.remaining(), 3u);
  ASSERT_EQ(f.next(v), Fields::Item::Value);
  EXPECT_EQ(v, "it's");
  ASSERT_EQ(f.next(v), Fields::Item::Value);
  EXPECT_EQ(v, "plain");
  EXPECT_TRUE(v.data() >= line.data() && v.data() < line.data() + line.size());
  EXPECT_EQ(f.rest(), " 'x'");
  EXPECT_EQ(f.remaining(), 1u);
  EXPECT_EQ(split_blanks(" a\tb,c  d "), (std::vector<std::string_view>{"a", "b,c", "d"}));
}

// The repeat form r*v of free form is no value of any number the splitter's readers read: it
// stops naming the value and the form, in every program alike.
TEST(Fields, TheRepeatFormIsNoNumber) {
  EXPECT_EQ(repeat_form("2*150")->count, 2);
  EXPECT_EQ(repeat_form("2*150")->value, "150");
  EXPECT_EQ(repeat_form("3*")->value, "");
  EXPECT_EQ(repeat_form("0*5")->count, 0);
  EXPECT_EQ(repeat_form("99999999999999999999*5")->count, 0);
  for (const char* none : {"150", "*5", "a*5", "-2*5", "2.0*5", ""}) EXPECT_FALSE(repeat_form(none)) << none;
  const std::string why = " is written in the repeat form r*v (r copies of the value v), which this value does not "
                          "take: it is neither v nor r times v; write the number itself";
  EXPECT_EQ(*value_slip("2*150", ValueKind::Number), "'2*150'" + why);
  EXPECT_FALSE(value_slip("2*150", ValueKind::Word));
  for (const auto& read : std::vector<std::function<void(Fields&)>>{[](Fields& f) { f.i64("nSnp"); },
                                                                    [](Fields& f) { f.i32("nSnp"); },
                                                                    [](Fields& f) { f.f64("nSnp"); },
                                                                    [](Fields& f) { f.f32("nSnp"); }}) {
    Fields f("2*150", "QuenrathSpec.txt", 6);
    EXPECT_EQ(vxtest::expect_stop([&] { read(f); }).text(),
              "ERROR: QuenrathSpec.txt, line 6: nSnp: '2*150'" + why + "\n");
  }
}

TEST(ValueSlip, NumbersAndWordsTakeNoSlashNorInnerBlankPathsTakeBoth) {
  using vx::ValueKind;
  EXPECT_FALSE(vx::value_slip("0.25", ValueKind::Number));
  EXPECT_FALSE(vx::value_slip("Internal", ValueKind::Word));
  EXPECT_TRUE(vx::value_slip("2 1", ValueKind::Number));
  EXPECT_TRUE(vx::value_slip("0.3/0.2", ValueKind::Number));
  EXPECT_TRUE(vx::value_slip("Top Bottom", ValueKind::Word));
  EXPECT_FALSE(vx::value_slip("my data/ped.txt", ValueKind::Path));
  EXPECT_EQ(*vx::value_slip("2 1", ValueKind::Number),
            "'2 1' holds a blank between two characters; a number is written without blanks (values are separated "
            "by commas)");
  EXPECT_EQ(vx::quoted_value(std::string("a\0b", 3)), "'a\\0b'");
}

TEST(Fields, NumbersAndTheirErrorsNameFileLineAndValue) {
  Fields f("12 -3.5d2 x", "data.txt", 7);
  EXPECT_EQ(f.i64("id"), 12);
  EXPECT_EQ(f.f64("value"), -350.0);
  EXPECT_EQ(vxtest::expect_stop([&] { f.f64("weight"); }).text(),
            "ERROR: data.txt, line 7: weight: 'x' is not a number\n");
  Fields g("", "data.txt", 8);
  EXPECT_THROW(g.i64("id"), Stop);
}

TEST(Fields, AFileNameKeepsItsSlashes) {
  struct Case {
    const char* line;
    std::string path;  // the second value, read as a file name
    std::string next;  // what follows it, read as a plain value ("<end>" for nothing)
  };
  const Case cases[] = {
      {"Key,data/Geno.txt", "data/Geno.txt", "<end>"},
      {"Key,/abs/data/Geno.txt", "/abs/data/Geno.txt", "<end>"},
      {"Key,'in it/G.txt'", "in it/G.txt", "<end>"},
      {"Key,data/G.txt,Format", "data/G.txt", "Format"},
      {"Key,G.txt 3", "G.txt", "3"},
  };
  for (const auto& c : cases) {
    Fields f(c.line, "x", 1);
    f.text("label");
    EXPECT_EQ(f.path("name"), c.path) << c.line;
    std::string v;
    EXPECT_EQ(f.next(v) == Fields::Item::End ? "<end>" : v, c.next) << c.line;
    EXPECT_EQ(f.at_end(), true) << c.line;
  }
}

TEST(Fields, AKeyedLineWithValuesLeftStopsNamingBothCounts) {
  Fields one("nIterations,300,000", "p.txt", 10);
  one.text("label");
  one.i32("count");
  EXPECT_EQ(vxtest::expect_stop([&] { one.end_of_key("nIterations"); }).text(),
            "ERROR: p.txt, line 10: nIterations takes 1 value; the line holds 2 values\n");
  Fields two("SnpSolver,BayesCPi,0.5,0.5,", "p.txt", 17);
  two.text("label");
  two.text("solver");
  two.f64("Pi");
  EXPECT_EQ(vxtest::expect_stop([&] { two.end_of_key("SnpSolver"); }).text(),
            "ERROR: p.txt, line 17: SnpSolver takes 2 values; the line holds 3 values\n");
  Fields done("nBurnIn,10,, ,", "p.txt", 11);
  done.text("label");
  done.i32("count");
  done.end_of_key("nBurnIn");
}

TEST(ParseNumbers, AcceptedAndRefusedSpellings) {
  EXPECT_EQ(parse_i64("+5"), 5);
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(parse_i64("9223372036854775808"));
  EXPECT_FALSE(parse_i64("5.0"));
  EXPECT_FALSE(parse_i64("+-3"));
  EXPECT_FALSE(parse_i64("+"));
  EXPECT_FALSE(parse_i64("5x"));
  EXPECT_FALSE(parse_i64(""));
  EXPECT_EQ(parse_f64("1."), 1.0);
  EXPECT_EQ(parse_f64(".5"), 0.5);
  EXPECT_EQ(parse_f64("1E+05"), 1e5);
  EXPECT_EQ(parse_f64("2D-1"), 0.2);
  EXPECT_EQ(parse_f64("+3"), 3.0);
  EXPECT_EQ(parse_f64("+2.5d+2"), 250.0);
  EXPECT_EQ(parse_f64("-1.5D3"), -1500.0);
  EXPECT_EQ(parse_f32("+0.1d0"), 0.1f);
  EXPECT_EQ(parse_f32("0.1"), 0.1f);
  for (const char* bad : {"nan", "inf", "Infinity", "0x10", "1e", ".", "-", "1.2.3", "1e5x", "+-1", "1d", "++1"})
    EXPECT_FALSE(parse_f64(bad)) << bad;
}

// is_real tells the plain decimals without converting them: it must say what parse_f64 says, on
// both sides of its 30 characters and of a double's range.
TEST(ParseNumbers, IsRealSaysWhatTheRealReaderSays) {
  const std::string long_plain(29, '7'), too_long_plain(31, '7');
  const std::vector<std::string> cases = {
      "0", "-0", "+1", "1.", ".5", "-.5", "+.5", "12.34", "1e5", "2D-1", "1e400", "-1e400", "1e-400", ".", "-", "+",
      "", "1.2.3", "1..", "--1", "+-1", "1 ", " 1", "1x", "nan", "Inf", "0x10", long_plain, too_long_plain,
      "0." + long_plain, "1" + std::string(400, '0'), "1" + std::string(400, '0') + ".5"};
  for (const std::string& t : cases)
    EXPECT_EQ(is_real(t), parse_f64(t).has_value()) << "'" << t << "'";
}

// A number written as one whose magnitude its precision cannot hold is called out of range, too
// large or too small, with the range; anything else that is no number is called that.
TEST(ParseNumbers, ANumberBeyondItsPrecisionIsCalledOutOfRange) {
  const struct {
    std::string text;
    bool single;
    std::string said;  // "" : read
  } cases[] = {
      {"1e-400", false, "is a number outside the range of double precision, whose magnitudes other than 0 run from "
                        "5e-324 to 1.7976931348623157e+308: it is too small to be held"},
      {"1e-99999999999999999999", false, "it is too small to be held"},
      {"-1e400", false, "it is too large to be held"},
      {"1" + std::string(400, '0'), false, "it is too large to be held"},
      {"0." + std::string(400, '0') + "1", false, "it is too small to be held"},
      {"2D-999", false, "it is too small to be held"},
      {"1e-300", false, ""},
      {"1e-50", true, "is a number outside the range of single precision, whose magnitudes other than 0 run from "
                      "1e-45 to 3.4028235e+38: it is too small to be held"},
      {"1e39", true, "it is too large to be held"},
      {"1e38", true, ""},
      {"abc", false, "is not a number"},
      {"1e", false, "is not a number"},
      {"nan", true, "is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const bool read = c.single ? parse_f32(c.text).has_value() : parse_f64(c.text).has_value();
    EXPECT_EQ(read, c.said.empty());
    if (c.said.empty()) continue;
    EXPECT_NE(real_fault(c.text, c.single).find(c.said), std::string::npos) << real_fault(c.text, c.single);
    EXPECT_EQ(real_out_of_range(c.text, c.single), c.said != "is not a number");
  }
  // The readers of settings and data say it so.
  vx::Fields f("x 1e-400", "f.txt", 3);
  f.text("x");
  try {
    f.f64("the value");
    ADD_FAILURE() << "1e-400 was read";
  } catch (const vx::Stop& s) {
    EXPECT_NE(s.text().find("f.txt, line 3: the value: '1e-400' is a number outside the range of double precision"),
              std::string::npos)
        << s.text();
  }
}

TEST(LineReader, StripsCarriageReturnsAndReadsLongAndUnterminatedLines) {
  const vxtest::TempDir tmp{"textin"};
  const auto& dir = tmp.path();
  const auto p = dir / "in.txt";
  std::string longline(3'000'000, 'x');
  fsx::write_file_atomic(p, "a b\r\n\r\n" + longline + "\nlast");
  LineReader r(p);
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.line(), "a b");
  ASSERT_TRUE(r.next());
  EXPECT_TRUE(r.blank());
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.line().size(), longline.size());
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.line(), "last");
  EXPECT_EQ(r.line_no(), 4);
  EXPECT_FALSE(r.next());
}

// A reader held by an object of static duration is closed at exit after the thread's pool of read
// buffers is gone (as when a run stops in the middle of a pass whose readers it keeps): it ends
// cleanly, giving nothing back to the pool.
TEST(LineReader, AReaderClosedAfterTheBufferPoolAtExitEndsCleanly) {
  const vxtest::TempDir tmp{"textin"};
  const auto p = tmp.path() / "large.txt";
  std::string text;
  for (int i = 0; i < 30000; ++i) text += std::string(99, 'x') + "\n";
  fsx::write_file_atomic(p, text);
  EXPECT_EXIT(
      {
        // One reader closed first puts its buffer in the pool, so that the pool holds one.
        { LineReader first(p); first.next(); }
        static std::optional<LineReader> kept;
        kept.emplace(p);
        kept->next();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(LineReader, OffsetEndsAfterTheCurrentLineAcrossBufferRefills) {
  const vxtest::TempDir tmp{"textin_off"};
  const auto& dir = tmp.path();
  const auto p = dir / "in.txt";
  const std::string longline(3'000'000, 'y');
  const std::string text = "ab\r\n\n" + longline + "\nlast";
  fsx::write_file_atomic(p, text);
  LineReader r(p);
  EXPECT_EQ(r.offset(), 0u);
  const std::uintmax_t want[] = {4, 5, 5 + longline.size() + 1, text.size()};
  for (const auto w : want) {
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.offset(), w) << r.line_no();
  }
  EXPECT_FALSE(r.next());
  EXPECT_EQ(r.offset(), text.size());
}

// Rows of a known width are seen without moving the reader; those taken leave it where next()
// would have, and anything else (another width, a carriage return, a last line without its line
// feed, bytes of the width holding a line feed that the caller refuses) is read by next() as if
// nobody had looked. Lines, line numbers and offsets against the text split by hand, across
// buffer refills.
TEST(LineReader, PeekedRowsOfAKnownWidthReadAsNextWould) {
  const vxtest::TempDir tmp{"textin_peek"};
  const auto p = tmp.path() / "in.txt";
  const std::size_t width = 70000;  // rows cross the reader's refills
  struct Row {
    std::string text;    // as in the file, end of line included
    std::string line;    // what next() gives
    bool peeked;         // seen by peek_line(width)
    bool taken = peeked;  // and taken
  };
  const std::string w(width, 'w'), v(width - 1, 'v');
  const std::vector<Row> rows = {
      {w + "\n", w, true},           {v + "\n", v, false},          {w + "\n", w, true},
      {v + "\r\n", v, false},        {"\n", "", false},              {w + "\n", w, true},
      {w + "\n", w, true},           {w.substr(0, 9) + "\n", w.substr(0, 9), true, false},
      {"x" + w.substr(11) + "\n", "x" + w.substr(11), false},       {w, w, false},
  };
  std::string text;
  for (const Row& r : rows) text += r.text;
  fsx::write_file_atomic(p, text);
  LineReader r(p);
  std::uintmax_t offset = 0;
  std::int64_t line_no = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(line_no + 1);
    const auto seen = r.peek_line(width);
    ASSERT_EQ(seen.has_value(), row.peeked);
    EXPECT_EQ(r.offset(), offset) << "peeking does not move";
    if (seen) {
      EXPECT_TRUE(*seen == std::string_view(text).substr(offset, width));
    }
    if (row.taken) {
      r.take_peeked(width);
    } else {
      ASSERT_TRUE(r.next());
    }
    EXPECT_TRUE(r.line() == row.line);
    offset += row.text.size();
    EXPECT_EQ(r.offset(), offset);
    EXPECT_EQ(r.line_no(), ++line_no);
  }
  EXPECT_FALSE(r.peek_line(0).has_value());
  EXPECT_FALSE(r.next());
}

TEST(LineReader, NextRecordPassesOverBlankLinesAndNamesWhatIsMissing) {
  const vxtest::TempDir tmp{"textin_rec"};
  const auto& dir = tmp.path();
  const auto p = dir / "records.txt";
  fsx::write_file_atomic(p, "1\n\n  \t\n2\n\n");
  LineReader r(p);
  r.next_record("the first row");
  EXPECT_EQ(r.line(), "1");
  r.next_record("the second row");
  EXPECT_EQ(r.line(), "2");
  EXPECT_EQ(r.line_no(), 4);
  EXPECT_EQ(vxtest::expect_stop([&] { r.next_record("the third row"); }).text(),
            "ERROR: " + p.string() + ": the file ends before the third row\n");
}

// Lines taken a block at a time: the blocks end at ends of line, laid end to end they give the
// file's bytes after a byte-order mark, a last line without its end of line comes alone, and a
// line longer than the buffer comes whole; changed bytes are written back from where they lie.
TEST(LineReader, TakesWholeLinesInBlocksThatAddUpToTheFile) {
  const std::string mark = "\xEF\xBB\xBF";
  std::string many;
  for (int k = 0; k < 200000; ++k) many += std::to_string(k) + (k % 3 == 0 ? " x\r\n" : "\n");
  struct Case {
    std::string name, text, want;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one unterminated line", "abc", "abc"},
      {"mark only", mark, ""},
      {"mark then lines", mark + "a\nb\n", "a\nb\n"},
      {"more than one buffer", many, many},
      {"a line longer than the buffer", "a\n" + std::string(3'000'000, 'y') + "\nz", "a\n" + std::string(3'000'000, 'y') + "\nz"},
  };
  const vxtest::TempDir dir("textin_take");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = dir.path() / "in.txt";
    fsx::write_file_atomic(p, c.text);
    LineReader r(p);
    std::string got;
    int blocks = 0;
    for (;;) {
      const std::span<char> b = r.take_lines();
      if (b.empty()) break;
      ++blocks;
      got.append(b.data(), b.size());
      // Every block but an unterminated last line ends at an end of line.
      if (got.size() < c.want.size() || c.want.ends_with('\n')) {
        EXPECT_EQ(b.back(), '\n');
      }
      ASSERT_LT(blocks, 1000);
    }
    EXPECT_TRUE(got == c.want) << got.size() << " bytes of " << c.want.size();
    EXPECT_TRUE(r.take_lines().empty());
  }
  // A line read by next() before the blocks is not in them.
  fsx::write_file_atomic(dir.path() / "h.txt", "header\n1\n2\n");
  LineReader r(dir.path() / "h.txt");
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.line(), "header");
  const auto b = r.take_lines();
  EXPECT_EQ(std::string(b.data(), b.size()), "1\n2\n");
}

// Editors write a byte-order mark at the start of a UTF-8 file; it is no part of the first line,
// but its bytes still count in the offsets where a continued file is cut.
TEST(LineReader, SkipsAByteOrderMarkAtTheStartOnly) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    std::uintmax_t first_offset;  // after the first line
  };
  const Case cases[] = {
      {mark + "12 3\n4\n", {"12 3", "4"}, 8},
      {mark + "x\r\n", {"x"}, 6},
      {mark + "\n", {""}, 4},
      {mark, {}, 0},
      {mark + "a" + mark + "\n" + mark + "b", {"a" + mark, mark + "b"}, 8},  // only the first one
      {"\xEF\xBB", {"\xEF\xBB"}, 2},                                         // not a whole mark
      {"", {}, 0},
  };
  const vxtest::TempDir dir("textin_bom");
  for (const auto& c : cases) {
    const auto p = dir.path() / "in.txt";
    fsx::write_file_atomic(p, c.text);
    LineReader r(p);
    std::vector<std::string> got;
    while (r.next()) {
      if (got.empty()) {
        EXPECT_EQ(r.offset(), c.first_offset) << c.lines.size();
      }
      got.emplace_back(r.line());
    }
    EXPECT_EQ(got, c.lines);
  }
  // The first value of a file with a mark reads as the number it is.
  fsx::write_file_atomic(dir.path() / "n.txt", mark + "-7\n");
  LineReader r(dir.path() / "n.txt");
  ASSERT_TRUE(r.next());
  EXPECT_EQ(Fields(r).i64("seed"), -7);
  // A reader started after the first line looks for no mark.
  fsx::write_file_atomic(dir.path() / "later.txt", "a\n" + mark + "b\n");
  LineReader later(dir.path() / "later.txt", 2, 1);
  ASSERT_TRUE(later.next());
  EXPECT_EQ(later.line(), mark + "b");
  EXPECT_EQ(later.line_no(), 2);
}

// A binary file named as an input has no end of line: the reader stops at its ceiling with the
// file and the line, instead of growing its buffer until memory runs out. The files are sparse:
// their long lines are holes, read as zero bytes, and take no room on the disk.
TEST(LineReader, ALineLongerThanTheCeilingIsAnErrorNamingFileAndLine) {
  const vxtest::TempDir dir("textin_long");
  // `text` at each offset given, zero bytes between, and `size` bytes in all.
  auto sparse = [&](const std::string& name, std::vector<std::pair<std::size_t, std::string>> text, std::size_t size) {
    const fs::path path = dir.path() / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    for (const auto& [at, t] : text)
      EXPECT_EQ(::pwrite(fd, t.data(), t.size(), static_cast<off_t>(at)), static_cast<ssize_t>(t.size()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return path;
  };
  const fs::path zeros = sparse("zeros", {}, LineReader::max_line_bytes + 1);
  vxtest::expect_stop(
      [&] {
        LineReader r(zeros);
        r.next();
      },
      {.kind = StopKind::Error, .text_contains = {zeros.string() + ", line 1: a line longer than 67108864 bytes"}});

  // A short line, a line as long as the ceiling, then one byte more than the ceiling without an
  // end of line: read line by line, and by blocks of whole lines as a copier reads.
  const std::size_t start = 4 + LineReader::max_line_bytes + 1;
  const fs::path lines = sparse("lines", {{0, "one\n"}, {start - 1, "\n"}}, start + LineReader::max_line_bytes + 1);
  for (const bool blocks : {false, true}) {
    SCOPED_TRACE(blocks ? "blocks" : "lines");
    LineReader r(lines);
    if (blocks) {
      // Blocks do not count their lines: the long line is named by the byte it starts at.
      std::size_t got = 0;
      for (std::span<char> b; got < start && !(b = r.take_lines()).empty();) got += b.size();
      EXPECT_EQ(got, start);
      vxtest::expect_stop([&] { r.take_lines(); },
                          {.text_contains = {lines.string() + ", the line from byte " + std::to_string(start) +
                                             " on: a line longer than"}});
    } else {
      EXPECT_TRUE(r.next());
      EXPECT_EQ(r.line(), "one");
      EXPECT_TRUE(r.next());
      EXPECT_EQ(r.line().size(), LineReader::max_line_bytes);
      vxtest::expect_stop([&] { r.next(); }, {.text_contains = {lines.string() + ", line 3: a line longer than"}});
    }
  }
}

// Only a regular file is an input. Opening a FIFO for reading waits for a writer, and a device
// never ends: every reader refuses them, and anything else that is not a regular file, by what it
// is, before it opens them. Nothing writes to the FIFO here, so a reader that opened it would hang.
TEST(Inputs, EveryReaderRefusesWhatIsNotARegularFile) {
  const vxtest::TempDir dir("textin_kinds");
  const fs::path fifo = dir.path() / "fifo", folder = dir.path() / "folder", sock = dir.path() / "socket";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(sock.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink(fifo, dir.path() / "link");  // a link is followed to what it names

  struct Kind {
    fs::path path;
    std::string what;
  };
  const Kind kinds[] = {
      {fifo, "it is a FIFO (a named pipe), not a regular file"},
      {dir.path() / "link", "it is a FIFO (a named pipe), not a regular file"},
      {"/dev/zero", "it is a character device, not a regular file"},
      {folder, "it is a folder"},
      {sock, "it is a socket, not a regular file"},
  };
  struct Reader {
    std::string name;
    std::function<void(const fs::path&)> read;
  };
  const Reader readers[] = {
      {"lines", [](const fs::path& p) { LineReader r(p); }},
      {"lines from an offset", [](const fs::path& p) { LineReader r(p, 10, 1); }},
      {"whole", [](const fs::path& p) { read_file(p); }},
      {"records", [](const fs::path& p) { BinIn in(p); }},
      {"check", [](const fs::path& p) { check_readable(p, "a setting"); }},
  };
  for (const auto& k : kinds)
    for (const auto& r : readers) {
      SCOPED_TRACE(k.path.string() + " by " + r.name);
      vxtest::expect_stop([&] { r.read(k.path); },
                          {.kind = StopKind::Error, .text_contains = {"cannot read " + k.path.string(), k.what}});
    }
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.path.string() + " copied");
    std::string why;
    EXPECT_FALSE(fsx::copy_file_over(k.path, dir.path() / "copy", why));
    EXPECT_EQ(why, "cannot read " + k.path.string() + ": " + k.what);
    EXPECT_FALSE(fs::exists(dir.path() / "copy"));
  }
  // The advice to the page cache leaves them alone.
  send_to_disk(fifo);
  drop_from_cache(fifo);
  // A regular file reached through a link is read.
  fsx::write_file_atomic(dir.path() / "plain.txt", "1\n");
  fs::create_symlink(dir.path() / "plain.txt", dir.path() / "to_plain");
  EXPECT_EQ(read_file(dir.path() / "to_plain"), "1\n");
  ::close(s);
}

TEST(LineReader, MissingFileIsAnErrorAndCreatesNothing) {
  const auto p = fs::temp_directory_path() / "vx_surely_missing_file.txt";
  vxtest::expect_stop([&] { LineReader r(p); }, {.text_contains = {p.string()}});
  EXPECT_FALSE(fs::exists(p));
}

}  // namespace
