// Rows of allele codes taken as text: the codes of a row checked and handed on as they stand, or
// rewritten in the common layout, and the phase and genotype rows formed from such texts. Checked
// against rows written here by hand from the codes, over row lengths that use the word-at-a-time
// paths, their tails and both.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/core/coderows.hpp"

namespace {

// A row as every writer lays it out: the id right-aligned in 20 columns, then " c" per code.
std::string layout(std::int64_t id, const std::vector<int>& codes) {
  std::string row = std::to_string(id);
  row.insert(0, 20 - row.size(), ' ');
  for (const int c : codes) row += " " + std::to_string(c);
  return row;
}

std::vector<int> randomcodes(std::mt19937& gen, std::size_t n, int maxcode) {
  std::uniform_int_distribution<int> code(0, maxcode);
  std::vector<int> out(n);
  for (int& c : out) c = code(gen);
  return out;
}

TEST(CodeRowText, RowsFormedFromTextAreTheRowsOfTheirCodes) {
  std::mt19937 gen(7);
  // Parts of one row (chromosomes): of 1 to 37 codes, so that words of four codes, their tails
  // and parts starting inside a word of the joined row all occur.
  const std::vector<std::vector<std::size_t>> rows = {{1}, {3, 2}, {4}, {5, 8, 37}, {31, 1}, {32}, {33, 64}, {500, 499, 1}};
  for (const auto& parts : rows) {
    std::vector<int> a, b;
    std::vector<std::string> lines1, lines2;
    for (const std::size_t n : parts) {
      const auto x = randomcodes(gen, n, 1), y = randomcodes(gen, n, 1);
      a.insert(a.end(), x.begin(), x.end());
      b.insert(b.end(), y.begin(), y.end());
      lines1.push_back(layout(12, x));
      lines2.push_back(layout(12, y));
    }
    // As the writers form them: each part's codes put in their place in the row after the id,
    // the genotype row added from the two haplotype rows.
    const std::string id = layout(31, {});
    std::string h1 = id + std::string(2 * a.size(), '?'), h2 = h1, geno = h1, scratch;
    std::size_t at = 20;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      vx::core::put_code_row_text(lines1[p], parts[p], 1, scratch, "phase.txt", 1, h1.data() + at);
      vx::core::put_code_row_text(lines2[p], parts[p], 1, scratch, "phase.txt", 2, h2.data() + at);
      at += 2 * parts[p];
    }
    std::vector<int> sum(a.size());
    for (std::size_t k = 0; k < a.size(); ++k) sum[k] = a[k] + b[k];
    for (const vx::core::BitWay way : {vx::core::BitWay::Best, vx::core::BitWay::Table}) {
      SCOPED_TRACE(way == vx::core::BitWay::Table ? "eight bytes at a time" : "best");
      std::fill(geno.begin() + 20, geno.end(), '?');
      vx::core::add_code_text(h1.data() + 20, h2.data() + 20, 2 * a.size(), geno.data() + 20, way);
      EXPECT_EQ(geno, layout(31, sum));
    }
    EXPECT_EQ(h1, layout(31, a));
    EXPECT_EQ(h2, layout(31, b));
  }
}

// Rows in any other spacing are taken as the free-form reader takes them, and come back in the
// common layout; rows that are not rows of codes 0..maxcode of their length stop the run naming
// the file and line, wherever the fault lies.
TEST(CodeRowText, OtherSpacingIsRewrittenAndFaultsStopNamingFileAndLine) {
  std::string scratch;
  EXPECT_EQ(vx::core::code_row_text("7\t1  0 1,1 0", 5, 1, scratch, "phase.txt", 3), " 1 0 1 1 0");
  EXPECT_EQ(vx::core::code_row_text(layout(7, {2, 0, 1}), 3, 2, scratch, "phase.txt", 3), " 2 0 1");

  std::mt19937 gen(11);
  const auto codes = randomcodes(gen, 37, 1);
  struct Case {
    const char* name;
    std::string line;
    std::string said;
  };
  std::vector<Case> cases;
  for (const std::size_t at : {0UL, 5UL, 36UL}) {
    auto two = codes;
    two[at] = 2;
    cases.push_back({"a code above the largest", layout(9, two), "code " + std::to_string(at + 1) + " is 2"});
    std::string letter = layout(9, codes);
    letter[21 + 2 * at] = 'x';
    cases.push_back({"a letter for a code", letter, "code " + std::to_string(at + 1)});
  }
  cases.push_back({"a code short", layout(9, std::vector<int>(codes.begin(), codes.end() - 1)), "code 37"});
  auto more = codes;
  more.push_back(0);
  cases.push_back({"a code too many", layout(9, more), "more than 37 codes"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.said);
    vxtest::expect_stop([&] { vx::core::code_row_text(c.line, 37, 1, scratch, "phase.txt", 4); },
                        {.kind = vx::StopKind::Error, .text_contains = {"phase.txt", "line 4", c.said}});
  }
}

// A row in the common layout is copied as it stands; one wrong byte anywhere in its fields (a
// digit above the largest code or below 0, a letter, a byte with its top bit set, anything but a
// blank between fields) makes it refused, at every place of rows whose lengths use the sixteen-
// field, four-field and single-field steps and all their joins.
TEST(CodeRowText, OneWrongByteAnywhereInACopiedRowIsRefused) {
  std::mt19937 gen(5);
  for (const int maxcode : {1, 2}) {
    for (const std::size_t n : {1UL, 3UL, 4UL, 5UL, 15UL, 16UL, 17UL, 20UL, 31UL, 32UL, 35UL, 36UL, 37UL, 64UL, 70UL}) {
      const auto codes = randomcodes(gen, n, maxcode);
      const std::string line = layout(3, codes);
      std::string out(2 * n, '?');
      ASSERT_TRUE(vx::core::copy_code_row(line, n, maxcode, out.data())) << n << " codes";
      EXPECT_EQ(out, line.substr(20));
      const std::string digitfaults = {static_cast<char>('0' + maxcode + 1), '/', 'x', static_cast<char>(0x80 | '0'),
                                       static_cast<char>(0x80 | ('0' + maxcode))};
      const std::string blankfaults = {'a', '\t', '0', static_cast<char>(0x80 | ' '), '\0'};
      for (std::size_t q = 0; q < n; ++q) {
        for (const char f : digitfaults) {
          std::string bad = line;
          bad[21 + 2 * q] = f;
          EXPECT_FALSE(vx::core::copy_code_row(bad, n, maxcode, out.data()))
              << n << " codes, digit " << q << " as byte " << static_cast<int>(static_cast<unsigned char>(f));
        }
        for (const char f : blankfaults) {
          std::string bad = line;
          bad[20 + 2 * q] = f;
          EXPECT_FALSE(vx::core::copy_code_row(bad, n, maxcode, out.data()))
              << n << " codes, blank " << q << " as byte " << static_cast<int>(static_cast<unsigned char>(f));
        }
      }
    }
  }
}

// Haplotype rows held a bit per locus, both ways of forming them: the fields formed from the bits
// are the fields written here from the alleles, exactly 2n bytes of them (the bytes after are left
// alone), a genotype row's fields are the sums of two rows' alleles, and packing allele fields
// gives the bits back with nothing set past the last locus and no word past the row written. The
// lengths cover rows shorter than a byte, whole and partial bytes, vectors and words.
TEST(AlleleBits, FieldsAndBitsAreTheSameRow) {
  std::mt19937 gen(11);
  for (const vx::core::BitWay way : {vx::core::BitWay::Best, vx::core::BitWay::Table})
    for (const std::size_t n : {0UL, 1UL, 7UL, 8UL, 9UL, 31UL, 32UL, 33UL, 63UL, 64UL, 65UL, 130UL, 5001UL}) {
      SCOPED_TRACE(std::to_string(n) + (way == vx::core::BitWay::Table ? " loci by table" : " loci"));
      const std::vector<int> a = randomcodes(gen, n, 1), b = randomcodes(gen, n, 1);
      const std::size_t nw = vx::core::allele_words(n);
      std::vector<std::uint64_t> abits(nw + 1, 0), bbits(nw + 1, 0);
      std::vector<int> sum(n);
      for (std::size_t k = 0; k < n; ++k) {
        abits[k / 64] |= static_cast<std::uint64_t>(a[k]) << (k % 64);
        bbits[k / 64] |= static_cast<std::uint64_t>(b[k]) << (k % 64);
        sum[k] = a[k] + b[k];
      }
      std::string fields(2 * n + 16, '#');
      vx::core::put_allele_fields(abits.data(), n, fields.data(), way);
      EXPECT_EQ(fields.substr(0, 2 * n), layout(1, a).substr(20));
      EXPECT_EQ(fields.substr(2 * n), std::string(16, '#'));

      std::string genotype(2 * n + 16, '#');
      vx::core::put_genotype_fields(abits.data(), bbits.data(), n, genotype.data(), way);
      EXPECT_EQ(genotype.substr(0, 2 * n), layout(1, sum).substr(20));
      EXPECT_EQ(genotype.substr(2 * n), std::string(16, '#'));

      std::vector<std::uint64_t> back(nw + 1, ~std::uint64_t{0});
      vx::core::pack_allele_fields(fields.data(), n, back.data(), way);
      for (std::size_t w = 0; w < nw; ++w) EXPECT_EQ(back[w], abits[w]) << "word " << w;
      EXPECT_EQ(back.back(), ~std::uint64_t{0}) << "a word past the row was written";
    }
}

}  // namespace
