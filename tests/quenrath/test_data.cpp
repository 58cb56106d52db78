#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/textin.hpp"
#include "helpers.hpp"
#include "quenrath/data.hpp"
#include "quenrath/spec.hpp"

namespace qn = vx::quenrath;
using qn_test::SpecFile;

namespace {

// Four training and two testing individuals over four SNP, worked by hand:
//   SNP 1  training 0 1 2 9       observed 0,1,2: p = 1/2, the 9 becomes 1; testing 9 -> 1, 2
//   SNP 2  training 2 2 2 2       p = 1, column of zeros; testing 0 -> -2, 9 -> 2 -> 0
//   SNP 3  training -9 2.05 -0.05 2  observed 2.05,-0.05,2: p = 4/6; testing 1, -9 -> 4/3
//   SNP 4  training all missing   p = 0, missing become 0; testing 1, 9 -> 0
// Phenotypes 1, 2, 3, 4: mean 2.5, variance 5/3.
const float kTrain[4][4] = {{0, 2, -9, 9}, {1, 2, 2.05f, 9}, {2, 2, -0.05f, -9}, {9, 2, 2, 9}};
const float kTest[2][4] = {{9, 0, 1, 1}, {2, 9, -9, 9}};
const double kP[4] = {0.5, 1.0, 4.0 / 6.0, 0.0};
const double kCentredTrain[4][4] = {
    {-1, 0, 0, 0}, {0, 0, 2.05 - 4.0 / 3.0, 0}, {1, 0, -0.05 - 4.0 / 3.0, 0}, {0, 0, 2 - 4.0 / 3.0, 0}};
const double kCentredTest[2][4] = {{0, -2, 1 - 4.0 / 3.0, 1}, {1, 0, 0, 0}};

// The same example as files hold it: genotypes and the missing code 9 only. -9 becomes 9, and 2.05
// and -0.05 become 2 and 0, which leaves SNP 3's frequency at 4/6. Written as reals ("2.000000"), the
// lines go to the general reader.
const float kFileTrain[4][4] = {{0, 2, 9, 9}, {1, 2, 2, 9}, {2, 2, 0, 9}, {9, 2, 2, 9}};
const float kFileTest[2][4] = {{9, 0, 1, 1}, {2, 9, 9, 9}};
const double kFileCentredTrain[4][4] = {
    {-1, 0, 0, 0}, {0, 0, 2 - 4.0 / 3.0, 0}, {1, 0, 0 - 4.0 / 3.0, 0}, {0, 0, 2 - 4.0 / 3.0, 0}};

void load_hand_example(qn::Globalzarn& z, int option) {
  z.nanistr = 4;
  z.naniste = 2;
  z.nsnp = z.nsnpexternal = 4;
  z.scalingopt = option;
  z.genostr.assign(1, 4, 1, 4);
  z.genoste.assign(1, 2, 1, 4);
  z.phen.assign(1, 4);
  for (int i = 1; i <= 4; ++i) {
    z.phen(i) = static_cast<float>(i);
    for (int j = 1; j <= 4; ++j) z.genostr(i, j) = kTrain[i - 1][j - 1];
  }
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 4; ++j) z.genoste(i, j) = kTest[i - 1][j - 1];
}

TEST(QuenrathScaling, HandExampleUnderEveryScalingOption) {
  const double vary = 5.0 / 3.0;
  double w[4], mean_w = 0.0;
  for (int j = 0; j < 4; ++j) {
    w[j] = 2.0 * kP[j] * (1.0 - kP[j]) + 1e-5;
    mean_w += w[j] / 4.0;
  }
  struct Case {
    int option;
    std::function<double(int)> divisor;  // per SNP j (0-based)
  };
  const std::vector<Case> cases = {
      {0, [](int) { return 1.0; }},
      {1, [](int) { return 1.0; }},
      {2, [&](int j) { return std::sqrt(w[j]); }},
      {3, [&](int) { return std::sqrt(vary + 1e-5); }},
      {4, [&](int) { return std::sqrt(mean_w); }},
      {5, [&](int) { return std::sqrt(vary + 1e-5); }},
      {7, [](int) { return 1.0; }},
  };
  for (const Case& c : cases) {
    qn::Globalzarn z;
    load_hand_example(z, c.option);
    qn::standardise_phenotypes(z);
    qn::scale_genotypes(z);
    EXPECT_NEAR(z.vary, vary, 1e-6);
    EXPECT_NEAR(z.sum2pq, 4.0 * mean_w, 1e-6);
    for (int j = 1; j <= 4; ++j) {
      EXPECT_NEAR(z.allelefreq(j), kP[j - 1], 1e-6) << "SNP " << j;
      const double d = c.divisor(j - 1);
      // Relative tolerance: dividing by the square root of 1e-5 magnifies single-precision error.
      for (int i = 1; i <= 4; ++i) {
        const double want = kCentredTrain[i - 1][j - 1] / d;
        EXPECT_NEAR(z.genostr(i, j), want, 2e-6 * (1.0 + std::fabs(want)))
            << "option " << c.option << " training " << i << "," << j;
      }
      for (int i = 1; i <= 2; ++i) {
        const double want = kCentredTest[i - 1][j - 1] / d;
        EXPECT_NEAR(z.genoste(i, j), want, 2e-6 * (1.0 + std::fabs(want)))
            << "option " << c.option << " testing " << i << "," << j;
      }
    }
    const double sd = std::sqrt(vary);
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(z.phen(i), (i - 2.5) / sd, 1e-6);
  }
}

TEST(QuenrathScaling, BoundsOfTheObservedRangeAreNeitherCountedNorReplaced) {
  // -0.1 and 2.1 sit exactly on the bounds: they stay as they are and do not enter the frequency.
  qn::Globalzarn z;
  z.nanistr = 4;
  z.nsnp = 1;
  z.scalingopt = 0;
  z.genostr.assign(1, 4, 1, 1);
  const float v[4] = {-0.1f, 2.1f, 1.0f, 2.0f};
  for (int i = 1; i <= 4; ++i) z.genostr(i, 1) = v[i - 1];
  qn::scale_genotypes(z);
  EXPECT_FLOAT_EQ(z.allelefreq(1), 0.75f);
  EXPECT_FLOAT_EQ(z.genostr(1, 1), -0.1f - 1.5f);
  EXPECT_FLOAT_EQ(z.genostr(2, 1), 2.1f - 1.5f);
}

TEST(QuenrathData, FilesWithAMaskGiveTheKeptColumnsAndTheirFrequencies) {
  const auto dir = qn_test::fresh_dir("data");
  // Five file columns, the mask keeps 1, 3, 4 and 5 (the hand example's SNP 1..4), comma layout
  // in the testing file.
  std::string gtr, gte, ptr, tte;
  for (int i = 0; i < 4; ++i) {
    gtr += "id" + std::to_string(i) + " " + std::to_string(kFileTrain[i][0]) + " 9 ";
    for (int j = 1; j < 4; ++j) gtr += std::to_string(kFileTrain[i][j]) + " ";
    gtr += "\n";
    ptr += "id" + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
  }
  for (int i = 0; i < 2; ++i) {
    gte += std::to_string(50 + i) + "," + std::to_string(kFileTest[i][0]) + ",1";
    for (int j = 1; j < 4; ++j) gte += "," + std::to_string(kFileTest[i][j]);
    gte += "\r\n";
    tte += qn_test::value_line(50 + i, 0.5 * i);
  }
  qn_test::write_text(dir / "GenoTrain.txt", gtr);
  qn_test::write_text(dir / "GenoTest.txt", gte);
  qn_test::write_text(dir / "PhenTrain.txt", ptr);
  qn_test::write_text(dir / "TbvTest.txt", tte);
  qn_test::write_text(dir / "Mask.txt", " 1\n 0\n 1\n 1\n 1\n");
  SpecFile spec;
  spec.value("FixedSnpFile") = "Mask.txt";
  spec.value("nSnp") = "5";
  spec.value("ScalingOption") = "0";
  qn_test::write_text(dir / "QuenrathSpec.txt", spec.text());

  qn::Globalzarn z;
  z.dir = dir;
  qn::read_param(z);
  EXPECT_EQ(z.nsnp, 4);
  qn::read_data(z);
  EXPECT_EQ(z.snpposition(2), 3);
  EXPECT_EQ(z.genoteid(2), 51);
  EXPECT_FLOAT_EQ(z.tbv(2), 0.5f);
  for (int j = 1; j <= 4; ++j) {
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(z.genostr(i, j), kFileCentredTrain[i - 1][j - 1], 1e-6);
    for (int i = 1; i <= 2; ++i) EXPECT_NEAR(z.genoste(i, j), kCentredTest[i - 1][j - 1], 1e-6);
  }
  const auto lines = qn_test::read_lines(dir / "AlleleFreq.txt");
  ASSERT_EQ(lines.size(), 4u);
  // Numbered by their columns in the genotype files, as the solutions are: the mask leaves out 2.
  const int column[] = {1, 3, 4, 5};
  for (int k = 1; k <= 4; ++k) {
    vx::Fields f(lines[static_cast<std::size_t>(k - 1)], "AlleleFreq.txt", k);
    EXPECT_EQ(f.i32("k"), column[k - 1]);
    EXPECT_NEAR(f.f64("p"), kP[k - 1], 1e-6);
  }
}

// A run folder of the given files, with the mask leaving out SNP 5 and 36 when `masked`, read.
void read_folder(qn::Globalzarn& z, const std::filesystem::path& dir, const std::string& train,
                 const std::string& test, const std::string& phen, const std::string& tbv, int nsnp, int ntrain,
                 int ntest, bool masked, int option, bool defer = false) {
  std::string mask;
  for (int j = 1; j <= nsnp; ++j) mask += masked && (j == 5 || j == 36) ? " 0\n" : " 1\n";
  qn_test::write_text(dir / "GenoTrain.txt", train);
  qn_test::write_text(dir / "GenoTest.txt", test);
  qn_test::write_text(dir / "PhenTrain.txt", phen);
  qn_test::write_text(dir / "TbvTest.txt", tbv);
  qn_test::write_text(dir / "Mask.txt", mask);
  SpecFile spec;
  spec.value("FixedSnpFile") = "Mask.txt";
  spec.value("nSnp") = std::to_string(nsnp);
  spec.value("nAnisTraining") = std::to_string(ntrain);
  spec.value("nAnisTest") = std::to_string(ntest);
  spec.value("ScalingOption") = std::to_string(option);
  qn_test::write_text(dir / "QuenrathSpec.txt", spec.text());
  z.dir = dir;
  qn::read_param(z);
  z.defertesting = defer;
  qn::read_data(z);
}

TEST(QuenrathData, LinesInEveryLayoutGiveTheValuesTheyHold) {
  // 68 training and 67 testing individuals over 37 SNP, all kept or the mask leaving out SNP 5 and
  // 36: more rows than one block of lines read together and columns beyond whole tiles of 16. The
  // first 64 lines of each file are in the simulator's layout; after them, lines in other free
  // forms, some with values of more than one character, alternate with it.
  const int ntrain = 68, ntest = 67, nsnp = 37;
  std::mt19937_64 gen(5);
  const char* codes[] = {"0", "1", "2", "9"};
  const char* others[] = {"2.0", "0.00", "1.0e0", "9.0", "2", "09"};
  std::vector<std::vector<std::string>> text(ntrain + ntest, std::vector<std::string>(nsnp));
  for (auto& row : text)
    for (auto& v : row) v = codes[gen() % 4];
  std::string files[2];
  for (int i = 0; i < ntrain + ntest; ++i) {
    auto& row = text[static_cast<std::size_t>(i)];
    const int form = i < 64 || (i >= ntrain && i < ntrain + 64) ? 0 : i % 7;
    if (form == 3)
      for (int j = 0; j < nsnp; j += 5) row[static_cast<std::size_t>(j)] = others[gen() % 6];
    const std::string id = std::to_string(i + 1);
    std::string line;
    switch (form) {
      case 1:  // tabs and trailing blanks
        line = id;
        for (const auto& v : row) line += "\t" + v;
        line += "   ";
        break;
      case 2:  // commas, a carriage return
        line = id;
        for (const auto& v : row) line += ", " + v;
        line += "\r";
        break;
      case 5:  // a slash ends the record
        line = "  " + id;
        for (const auto& v : row) line += " " + v;
        line += " / written by hand";
        break;
      default: {  // the simulator's layout (form 3 with values of several characters in it)
        line = std::string(20 - id.size(), ' ') + id;
        for (const auto& v : row) line += (v.size() == 1 ? " " : "  ") + v;
      }
    }
    files[i < ntrain ? 0 : 1] += line + "\n";
  }
  for (const bool masked : {false, true}) {
  const auto dir = qn_test::fresh_dir("layouts");
  std::string phen, tbv;
  for (int i = 1; i <= ntrain; ++i) phen += qn_test::value_line(i, 0.1 * (i % 9));
  for (int i = ntrain + 1; i <= ntrain + ntest; ++i) tbv += qn_test::value_line(i, 0.0);
  qn::Globalzarn z;
  read_folder(z, dir, files[0], files[1], phen, tbv, nsnp, ntrain, ntest, masked, 1);
  ASSERT_EQ(z.nsnp, masked ? nsnp - 2 : nsnp);
  // Recomputed from the texts written: the frequency from the observed training values added in
  // order, missing values set to twice the frequency, every value centred on it.
  for (int k = 1, j = 0; k <= z.nsnp; ++k, ++j) {
    if (masked && (j == 4 || j == 35)) ++j;
    float sum = 0.0f;
    int count = 0;
    std::vector<float> x;
    for (const auto& row : text) x.push_back(*vx::parse_f32(row[static_cast<std::size_t>(j)]));
    for (int i = 0; i < ntrain; ++i)
      if (x[static_cast<std::size_t>(i)] > -0.1f && x[static_cast<std::size_t>(i)] < 2.1f) {
        sum += x[static_cast<std::size_t>(i)];
        ++count;
      }
    const float p = count > 0 ? 0.5f * sum / static_cast<float>(count) : 0.0f;
    ASSERT_EQ(z.allelefreq(k), p) << "SNP " << j + 1;
    for (int i = 0; i < ntrain + ntest; ++i) {
      const float v = x[static_cast<std::size_t>(i)];
      const float want = (v < -0.1f || v > 2.1f ? 2.0f * p : v) - 2.0f * p;
      const float got = i < ntrain ? z.training(i + 1, k) : z.testing(i + 1 - ntrain, k);
      ASSERT_EQ(got, want) << "individual " << i + 1 << ", SNP " << j + 1;
    }
  }
  for (int i = 1; i <= ntest; ++i) EXPECT_EQ(z.genoteid(i), ntrain + i);
  std::filesystem::remove_all(dir);
  }
}

}  // namespace

namespace {

// The arrays a read leaves, compared bit for bit.
void expect_same_data(const qn::Globalzarn& a, const qn::Globalzarn& b, const std::string& what) {
  const auto same = [](const float* x, const float* y, std::size_t n) {
    return n == 0 || std::memcmp(x, y, n * sizeof(float)) == 0;
  };
  // The matrices entry by entry: one read may hold them as codes, the other as numbers.
  ASSERT_EQ(a.nanistr, b.nanistr) << what;
  ASSERT_EQ(a.naniste, b.naniste) << what;
  ASSERT_EQ(a.nsnp, b.nsnp) << what;
  const auto same_matrix = [&](std::int64_t rows, auto entry, const char* which) {
    for (std::int64_t k = 1; k <= a.nsnp; ++k)
      for (std::int64_t i = 1; i <= rows; ++i) {
        const float x = entry(a, i, k), y = entry(b, i, k);
        if (!same(&x, &y, 1)) return ::testing::AssertionFailure() << which << " genotype " << i << ", SNP " << k;
      }
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(same_matrix(a.nanistr, [](const qn::Globalzarn& z, std::int64_t i, std::int64_t k) { return z.training(i, k); },
                          "training"))
      << what;
  ASSERT_TRUE(same_matrix(a.naniste, [](const qn::Globalzarn& z, std::int64_t i, std::int64_t k) { return z.testing(i, k); },
                          "testing"))
      << what;
  EXPECT_TRUE(same(a.allelefreq.data(), b.allelefreq.data(), static_cast<std::size_t>(a.allelefreq.size())))
      << what << ": frequencies";
  EXPECT_TRUE(same(a.phen.data(), b.phen.data(), static_cast<std::size_t>(a.phen.size()))) << what;
  EXPECT_EQ(a.sum2pq, b.sum2pq) << what;
  EXPECT_EQ(a.vary, b.vary) << what;
  for (std::int64_t i = 1; i <= a.naniste; ++i) EXPECT_EQ(a.genoteid(i), b.genoteid(i)) << what;
}

TEST(QuenrathData, EveryLayoutAndScalingOptionGivesTheSameMatricesAsTheGeneralReader) {
  // 283 training and 70 testing individuals over 150 SNP: more rows than a block of 64 lines and
  // than the 256 rows of a strip formed together, not whole tiles of 16 nor whole blocks of 64 rows,
  // columns beyond whole tiles of 16 and beyond two whole strips of 64 codes. SNP 3 is missing in every training line (frequency
  // 0), SNP 7 is 2 in every training line (frequency 1), other codes 0, 1, 2 and the missing code 9
  // at random. The same values are written in three ways: every line in the simulator's layout;
  // every line with tabs (read value by value); and the training lines in the simulator's layout
  // with the testing lines in turn in that layout, with tabs, and with commas.
  const int ntrain = 283, ntest = 70, nsnp = 150;
  std::mt19937_64 gen(23);
  std::vector<std::vector<int>> code(ntrain + ntest, std::vector<int>(nsnp));
  for (int i = 0; i < ntrain + ntest; ++i)
    for (int j = 0; j < nsnp; ++j) {
      int c = static_cast<int>(gen() % 4);
      if (c == 3) c = 9;
      if (i < ntrain && j == 2) c = 9;
      if (i < ntrain && j == 6) c = 2;
      code[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = c;
    }
  const auto line = [&](int i, int form) {
    const std::string id = std::to_string(1000 + i);
    std::string l = form == 0 ? std::string(20 - id.size(), ' ') + id : id;
    for (int c : code[static_cast<std::size_t>(i)]) l += (form == 0 ? " " : form == 1 ? "\t" : ", ") + std::to_string(c);
    return l + "\n";
  };
  std::string phen, tbv;
  for (int i = 0; i < ntrain; ++i) phen += qn_test::value_line(1000 + i, 0.37 * (i % 11) - 1.0);
  for (int i = ntrain; i < ntrain + ntest; ++i) tbv += qn_test::value_line(1000 + i, 0.1 * (i % 5));
  struct Layout {
    const char* name;
    std::function<int(int)> train, test;  // form of each line: 0 the simulator's, 1 tabs, 2 commas
  };
  const std::vector<Layout> layouts = {{"simulator's layout", [](int) { return 0; }, [](int) { return 0; }},
                                       {"tabs", [](int) { return 1; }, [](int) { return 1; }},
                                       {"mixed testing lines", [](int) { return 0; }, [](int i) { return i % 3; }}};
  for (const bool masked : {false, true})
    for (int option = 0; option <= 5; ++option) {
      std::vector<std::unique_ptr<qn::Globalzarn>> read;
      std::vector<std::string> names;
      for (const Layout& layout : layouts)
        for (const bool defer : {false, true}) {
          const auto dir = qn_test::fresh_dir("sameread");
          std::string tr, te;
          for (int i = 0; i < ntrain; ++i) tr += line(i, layout.train(i));
          for (int i = ntrain; i < ntrain + ntest; ++i) te += line(i, layout.test(i));
          auto z = std::make_unique<qn::Globalzarn>();
          read_folder(*z, dir, tr, te, phen, tbv, nsnp, ntrain, ntest, masked, option, defer);
          if (defer) {
            // As the program reads: testing lines all in the simulator's layout wait as codes, and
            // the testing matrix is formed once the training matrix has gone; any other testing
            // line has the matrix formed as it is read.
            const bool held = !z->testcodes.empty();
            EXPECT_EQ(held, &layout == &layouts.front()) << layout.name;
            EXPECT_EQ(z->genoste.allocated(), !held) << layout.name;
            // The training matrix goes with it; the test compares a copy.
            const qn::Globalzarn training = *z;
            qn::form_testing_matrix(*z);
            EXPECT_TRUE(z->testcodes.empty()) << layout.name;
            EXPECT_EQ(!z->codeste.empty(), held) << layout.name;
            EXPECT_FALSE(z->genoste.allocated() && held) << layout.name;
            z->genostr = training.genostr;
            z->codestr = training.codestr;
          }
          // Training lines all in the simulator's layout are held as codes, a byte each.
          EXPECT_EQ(!z->codestr.empty(), layout.name != std::string("tabs")) << layout.name;
          EXPECT_EQ(z->genostr.allocated(), z->codestr.empty()) << layout.name;
          read.push_back(std::move(z));
          names.push_back(std::string(layout.name) + (defer ? ", testing matrix formed after reading" : ""));
          std::filesystem::remove_all(dir);
        }
      const qn::Globalzarn& first = *read.front();
      const std::string what = "scaling option " + std::to_string(option) + (masked ? ", masked" : "");
      ASSERT_EQ(first.nsnp, masked ? nsnp - 2 : nsnp);
      for (std::size_t k = 1; k < read.size(); ++k) expect_same_data(first, *read[k], what + ", " + names[k]);
      // The frequencies recomputed from the codes: observed codes 0, 1, 2 of the training lines.
      for (int k = 1, j = 0; k <= first.nsnp; ++k, ++j) {
        if (masked && (j == 4 || j == 35)) ++j;
        int sum = 0, count = 0;
        for (int i = 0; i < ntrain; ++i) {
          const int c = code[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
          if (c <= 2) sum += c, ++count;
        }
        EXPECT_EQ(first.allelefreq(k), count > 0 ? 0.5f * static_cast<float>(sum) / static_cast<float>(count) : 0.0f)
            << what << ", SNP " << j + 1;
      }
      const int snp7 = masked ? 6 : 7;  // the kept number of SNP 7
      EXPECT_EQ(first.allelefreq(3), 0.0f);
      EXPECT_EQ(first.allelefreq(snp7), 1.0f);
      // Missing codes take twice the frequency, so they are 0 after centring; a SNP of frequency 1
      // holds 0 for every training individual.
      for (int i = 1; i <= ntrain; ++i) EXPECT_EQ(first.training(i, 3), 0.0f) << what;
      for (int i = 1; i <= ntrain; ++i) EXPECT_EQ(first.training(i, snp7), 0.0f) << what;
    }
}

}  // namespace
