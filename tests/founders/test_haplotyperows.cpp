// The rows of the converter's haplotype file as the extraction reads them: the converter's own
// layout and every other layout of separators give the same alleles, and exactly the malformed
// rows stop the run, naming the file and the line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/blocks.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/founders/extract.hpp"

namespace fs = std::filesystem;

namespace {

class HaplotypeRows : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = fs::temp_directory_path() /
            ("vx_rows_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(::getpid()) + ".txt");
  }
  void TearDown() override { fs::remove(file_); }

  // Reads rows 1 and 2 of `content`, each of `n` alleles. Returns the alleles of row 2 ("0110"), or
  // the stop's text prefixed with "stop: ".
  std::string second_row(const std::string& content, std::int64_t n) {
    vx::fsx::write_file_atomic(file_, content);
    vx::LineReader in(file_);
    std::string scratch;
    try {
      vx::founders::read_haplotype_row(in, 1, n, scratch);
      const std::string_view row = vx::founders::read_haplotype_row(in, 2, n, scratch);
      std::string alleles;
      for (std::int64_t k = 0; k < n; ++k) alleles += row[static_cast<std::size_t>(2 * k)];
      return alleles;
    } catch (const vx::Stop& s) {
      return "stop: " + s.text();
    }
  }

  fs::path file_;
};

TEST_F(HaplotypeRows, EveryLayoutGivesTheAllelesAndExactlyTheMalformedRowsStop) {
  struct Case {
    const char* row;     // line 2 of the file (line 1 is a good row)
    std::int64_t n;      // alleles per row
    const char* expect;  // the alleles, or part of the message after "file, line L: "
  };
  const Case cases[] = {
      // Accepted: the converter's layout and any run of blanks, tabs and commas between values.
      {"0 1 1 0", 4, "0110"},
      {"0 1 1 0 1 0 0 1 1", 9, "011010011"},
      {"0,1,1,0", 4, "0110"},
      {"0\t1\t1\t0", 4, "0110"},
      {"  0 1  1 0  ", 4, "0110"},
      {"0 1 1 0 ", 4, "0110"},
      {"0 , 1,,1 ,\t0", 4, "0110"},
      {"1 1 1 1\r", 4, "1111"},
      {"\n  \t\n1 0 0 0", 4, "1000"},
      // Refused: a value other than a single 0 or 1, wherever it stands in the line.
      {"0 1 2 0", 4, "line 2: an allele other than 0 or 1: \"2\""},
      {"0110", 4, "line 2: an allele other than 0 or 1: \"0110\""},
      {"0 1 10 0", 4, "line 2: an allele other than 0 or 1: \"10\""},
      {"0 1 1 O", 4, "line 2: an allele other than 0 or 1: \"O\""},
      {"0!1 1 0", 4, "line 2: an allele other than 0 or 1: \"0!1\""},
      // A '/' ends nothing: it is a slip, as in every value that is no file name.
      {"0 1 1 /", 4, "line 2: a lone '/' follows the value"},
      {"0 1 1/0", 4, "line 2: '1/0' holds a '/'"},
      {"0 1 0 1 2 1 0 1 1", 9, "line 2: an allele other than 0 or 1: \"2\""},
      {"0 1 0 1 0 1 0 1 3", 9, "line 2: an allele other than 0 or 1: \"3\""},
      {"0 1 0 1 0 1 0 1 0.", 9, "line 2: an allele other than 0 or 1: \"0.\""},
      {"0 1 1 0 x", 4, "line 2: an allele other than 0 or 1: \"x\""},
      {"  \n0 1 2 0", 4, "line 3: an allele other than 0 or 1: \"2\""},
      // Refused: too few or too many values.
      {"0 1 1", 4, "line 2: 3 alleles for 4 segregating sites"},
      {"0 1 1 0 1", 4, "line 2: more than the 4 alleles of the segregating sites"},
      {"0 1 1 0 1 0 0 1 1 0", 9, "line 2: more than the 9 alleles of the segregating sites"},
      {"", 4, "the file ends before founder haplotype 2"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string("row \"") + tc.row + "\"");
    std::string first;
    for (std::int64_t k = 0; k < tc.n; ++k) first += k == 0 ? "1" : " 0";
    const std::string got = second_row(first + "\n" + tc.row + (tc.row[0] != '\0' ? "\n" : ""), tc.n);
    const std::string expect = tc.expect;
    if (expect.find(':') == std::string::npos && expect.find(' ') == std::string::npos) {
      EXPECT_EQ(got, expect);
    } else {
      EXPECT_NE(got.find("stop: "), std::string::npos) << got;
      EXPECT_NE(got.find(file_.string()), std::string::npos) << got;
      EXPECT_NE(got.find(expect), std::string::npos) << got;
    }
  }
}

// Random lines of alleles, separators and stray characters against a plain reading of the rule:
// split at blanks, tabs and commas; every piece a single 0 or 1; exactly n pieces.
TEST_F(HaplotypeRows, RandomLinesAreAcceptedExactlyWhenEveryValueIsOneAlleleAndTheCountIsRight) {
  std::mt19937 gen(7);
  const std::string alphabet = "0101010101  ,\t2x";
  int accepted = 0, refused = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::int64_t n = 1 + static_cast<std::int64_t>(gen() % 12);
    std::string line;
    const auto length = gen() % 30;
    if (trial % 3 == 0) {
      // Mostly the converter's layout, now and then with one character changed.
      for (std::int64_t k = 0; k < n; ++k) line += std::string(k ? " " : "") + (gen() % 2 ? '1' : '0');
      if (gen() % 2) line[gen() % line.size()] = alphabet[gen() % alphabet.size()];
    } else {
      for (std::size_t i = 0; i < length; ++i) line += alphabet[gen() % alphabet.size()];
    }

    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : line + ' ') {
      if (c == ' ' || c == '\t' || c == ',') {
        if (!piece.empty()) pieces.push_back(piece);
        piece.clear();
      } else {
        piece += c;
      }
    }
    bool good = static_cast<std::int64_t>(pieces.size()) == n;
    std::string alleles;
    for (const auto& p : pieces) {
      good = good && (p == "0" || p == "1");
      alleles += p;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) continue;  // a blank line is skipped

    SCOPED_TRACE("n " + std::to_string(n) + ", line \"" + line + "\"");
    std::string first;
    for (std::int64_t k = 0; k < n; ++k) first += k == 0 ? "0" : " 1";
    const std::string got = second_row(first + "\n" + line + "\n", n);
    if (good) {
      EXPECT_EQ(got, alleles);
      ++accepted;
    } else {
      EXPECT_NE(got.find(", line 2: "), std::string::npos) << got;
      ++refused;
    }
  }
  EXPECT_GT(accepted, 40);
  EXPECT_GT(refused, 40);
}

// Rows in the converter's layout packed into blocks both ways (512-bit vectors where the processor
// has them, and without), each block's word set against the row's own characters: bit 59 - k of
// block b is the allele of its k-th site's source. Blocks of consecutive sites (taken from the row
// as it stands) and blocks of gathered sites and mutation slots; rows with a fault at any place
// stop both ways with the same message.
TEST_F(HaplotypeRows, BlocksOfEveryKindPackTheSameBothWays) {
  constexpr std::int64_t kSites = 400, kRows = 5, kBlocks = 6;
  const std::size_t size = 2 * kSites - 1;
  std::mt19937 gen(11);
  std::string text;
  std::vector<std::string> rows;
  for (std::int64_t h = 0; h < kRows; ++h) {
    std::string row(size, ' ');
    for (std::int64_t k = 0; k < kSites; ++k) row[static_cast<std::size_t>(2 * k)] = gen() % 3 == 0 ? '1' : '0';
    rows.push_back(row);
    text += row + "\n";
  }
  // Blocks 0 and 3 consecutive from sites 0 and 317 (the last block a row can hold), 1 from site 61
  // (a block that starts on an odd site), 2 gathered, 4 gathered with mutation slots, 5 consecutive
  // but for one site.
  std::vector<std::int64_t> source;
  const auto consecutive = [&](std::int64_t from) {
    for (std::int64_t k = 0; k < vx::core::nlociperblock; ++k) source.push_back(2 * (from + k));
  };
  consecutive(0);
  consecutive(61);
  for (std::int64_t k = 0; k < vx::core::nlociperblock; ++k) source.push_back(2 * (3 * k + 1));
  consecutive(kSites - vx::core::nlociperblock);
  for (std::int64_t k = 0; k < vx::core::nlociperblock; ++k)
    source.push_back(k % 7 == 3 ? vx::founders::no_site : 2 * static_cast<std::int64_t>(gen() % kSites));
  consecutive(200);
  source[5 * vx::core::nlociperblock + 30] = 2 * 7;
  ASSERT_EQ(static_cast<std::int64_t>(source.size()), kBlocks * vx::core::nlociperblock);

  const auto pack = [&](const std::string& content, vx::core::BitWay way, std::string& alleles) {
    vx::fsx::write_file_atomic(file_, content);
    vx::LineReader in(file_);
    vx::core::FounderHaplotypes words(1, kRows, 1, kBlocks);
    alleles.clear();
    try {
      vx::founders::pack_haplotype_rows(in, kRows, kSites, source, words,
                                        [&](std::string_view a) { alleles += std::string(a) + "|"; }, way);
    } catch (const vx::Stop& s) {
      alleles = "stop: " + s.text();
    }
    return words;
  };
  for (const vx::core::BitWay way : {vx::core::BitWay::Best, vx::core::BitWay::Table}) {
    SCOPED_TRACE(way == vx::core::BitWay::Best ? "best" : "table");
    std::string alleles;
    const vx::core::FounderHaplotypes words = pack(text, way, alleles);
    std::string want;
    for (std::int64_t h = 1; h <= kRows; ++h) {
      for (std::int64_t b = 1; b <= kBlocks; ++b) {
        std::uint64_t w = 0;
        for (std::int64_t k = 0; k < vx::core::nlociperblock; ++k) {
          const std::int64_t from = source[static_cast<std::size_t>((b - 1) * vx::core::nlociperblock + k)];
          const char c = from == vx::founders::no_site ? '0' : rows[static_cast<std::size_t>(h - 1)][static_cast<std::size_t>(from)];
          w |= static_cast<std::uint64_t>(c == '1') << (vx::core::nlociperblock - 1 - k);
          want += std::string(" ") + c;
        }
        EXPECT_EQ(static_cast<std::uint64_t>(words(h, b)), w) << "row " << h << ", block " << b;
      }
      want += "|";
    }
    EXPECT_EQ(alleles, want);
  }

  // A fault at places all over row 3: both ways stop with the same message, naming line 3.
  for (std::size_t place = 0; place < size; place += 9) {
    std::string bad = text;
    bad[2 * (2 * kSites) + place] = place % 2 == 0 ? '2' : 'x';
    std::string best, table;
    pack(bad, vx::core::BitWay::Best, best);
    pack(bad, vx::core::BitWay::Table, table);
    SCOPED_TRACE("place " + std::to_string(place));
    EXPECT_NE(best.find("line 3: "), std::string::npos) << best;
    EXPECT_EQ(best, table);
  }
}

}  // namespace
