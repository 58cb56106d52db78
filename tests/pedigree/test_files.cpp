// The three pedigree files: exact layouts, the reader against them, and continuing a file after the
// generations an earlier run wrote.
#include <cstdio>

#include "common/stop.hpp"
#include "fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

using namespace pedtest;
using vx::pedigree::read_pedigree_gender;

namespace {

// Tests three text files from both directions. The first test lets a fresh run write them,
// rebuilds each expected line character by character, then reads the files back into records and
// compares these with the parsed rows. The other two write the files by hand and call only the
// reader, once for input it must tolerate and once for input it must refuse. Paths are relative,
// so everything depends on the working directory the fixture sets up.
std::string i20(std::int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%20lld", static_cast<long long>(v));
  return buf;
}

// The path must have at most 512 characters, because the subtraction is unsigned and would wrap to
// a huge count.
std::string padded(const std::string& path) { return path + std::string(512 - path.size(), ' '); }

using PedigreeFiles = InTempDir;

// Sizes 3, 2 and 0: a fresh run writes a header and five rows per individual file and one size row
// per generation, the empty generation included.
TEST_F(PedigreeFiles, FreshRunLayoutsAndRoundTrip) {
  Scheme s;
  s.sizes = {3, 2, 0};
  s.ngen = 2;
  // The parent counts use up exactly what is available: generation 1 has one male and two females,
  // generation 2 one of each.
  s.sires = {1, 1};
  s.dams = {2, 1};
  auto run = makerun(s);
  vx::pedigree::pedigree_reader_maker(run);

  const auto ped = lines("SimulatedData/Pedigree.txt");
  // A fatal assertion, since the indexing of ped below needs the header and all five rows to
  // exist.
  ASSERT_EQ(ped.size(), 6u);
  std::string header;
  for (const char* w : {"Generation", "OldGlobalID", "NewId", "NewSire", "NewDam", "Path"}) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%20s", w);
    header += buf;
  }
  EXPECT_EQ(ped[0], header);
  // Six names of width 20 give 120; the header's last column is not padded to the path's width as
  // the rows are.
  EXPECT_EQ(ped[0].size(), 120u);
  const auto rows = pedigreerows();
  const std::int64_t wantgen[] = {1, 1, 1, 2, 2};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    const auto id = static_cast<std::int64_t>(k) + 1;
    EXPECT_EQ(ped[k + 1], i20(r.gen) + i20(r.old) + i20(r.id) + i20(r.sire) + i20(r.dam) + " " +
                              padded(dir_.string()));
    // Five numbers of width 20, one blank and the 512-character path: 100 + 1 + 512 = 613.
    EXPECT_EQ(ped[k + 1].size(), 613u);
    EXPECT_EQ(r.gen, wantgen[k]);
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.old, id);
  }

  const auto gen = lines("SimulatedData/Gender.txt");
  ASSERT_EQ(gen.size(), 6u);
  EXPECT_EQ(gen[0], "          Generation               Indiv               Gender");
  const auto sex = genders();
  for (std::int64_t id = 1; id <= 5; ++id) {
    EXPECT_EQ(gen[static_cast<std::size_t>(id)], i20(wantgen[id - 1]) + i20(id) + i20(sex[static_cast<std::size_t>(id)]));
    EXPECT_TRUE(sex[static_cast<std::size_t>(id)] == 1 || sex[static_cast<std::size_t>(id)] == 2);
  }

  const auto sizes = lines("SimulatedData/NbOfIndivInEachGen.txt");
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes[0], " Gen     nIndivInThisGen       nMalInThisGen       nFemInThisGen");
  // Counts from the gender file's values, so the size rows are checked against that file; sex is
  // indexed by id.
  const auto males = [&](std::int64_t from, std::int64_t to) {
    std::int64_t m = 0;
    for (auto id = from; id <= to; ++id) m += sex[static_cast<std::size_t>(id)] == 1;
    return m;
  };
  EXPECT_EQ(sizes[1], "   1" + i20(3) + i20(males(1, 3)) + i20(3 - males(1, 3)));
  EXPECT_EQ(sizes[2], "   2" + i20(2) + i20(males(4, 5)) + i20(2 - males(4, 5)));
  EXPECT_EQ(sizes[3], "   3" + i20(0) + i20(0) + i20(0));
  // With an odd size the extra individual is female: 3 gives 1 male and 2 females.
  EXPECT_EQ(males(1, 3), 1);
  EXPECT_EQ(males(4, 5), 1);

  // The reader gives back what the files hold, into records that start from the specification.
  auto back = makerecords(s);
  read_pedigree_gender(back.settings, back.pop);
  const auto& g = back.pop;
  for (std::int64_t id = 1; id <= 5; ++id) {
    const Row& r = rows[static_cast<std::size_t>(id - 1)];
    const auto& p = g.ped(id);
    EXPECT_EQ(p.generation, r.gen);
    EXPECT_EQ(p.oldglobalid, r.old);
    EXPECT_EQ(p.get_id_sire_dam(), (std::array<std::int64_t, 3>{r.id, r.sire, r.dam}));
    EXPECT_EQ(p.path, dir_.string());
    EXPECT_EQ(g.globalgender(id), sex[static_cast<std::size_t>(id)]);
  }
  EXPECT_EQ(g.nmalinthisgen(1), 1);
  EXPECT_EQ(g.nfeminthisgen(1), 2);
  EXPECT_EQ(g.nmalinthisgen(3), 0);
  // The empty generation adds nothing: 3 + 2 + 0 = 5.
  EXPECT_EQ(g.cumindivnbtogen(3), 5);
}

// Rows are taken by position: a short pedigree row is blank-filled, the id and generation columns
// of the gender and size rows play no part, and generations after the window keep the sizes of
// the specification.
TEST_F(PedigreeFiles, ReaderGoesByPositionAndFillsShortRows) {
  // At 606 characters this exceeds the 512 the writer pads to, so a reader that cut the path at
  // that width would fail here.
  const std::string longpath = "/runs/" + std::string(600, 'p');
  // The first row ends after the sire, so its dam must read as 0 and its path as empty.
  write_text("SimulatedData/Pedigree.txt", "header\n" + i20(1) + i20(41) + i20(1) + i20(0) + "\n" + i20(2) +
                                              i20(42) + i20(2) + i20(1) + i20(1) + " " + longpath + "\n");
  // Commas, uneven blanks and carriage returns must all be accepted; only the third value counts,
  // giving genders 2 and 1.
  write_text("SimulatedData/Gender.txt", "header\r\n1, 99, 2\r\n  7 7 1\r\n");
  // Both rows claim generation 9 but are taken as generations 1 and 2.
  write_text("SimulatedData/NbOfIndivInEachGen.txt", "header\n 9 1 0 1\n 9 1 1 0\n");
  Scheme s;
  s.sizes = {1, 1, 7};
  s.ngen = 2;
  auto run = makerecords(s);
  auto& g = run.pop;
  // Ends the window at generation 2, as the size file has no row for generation 3.
  run.settings.specendgen = 2;
  read_pedigree_gender(run.settings, g);

  EXPECT_EQ(g.ped(1).oldglobalid, 41);
  EXPECT_EQ(g.ped(1).get_id_sire_dam(), (std::array<std::int64_t, 3>{1, 0, 0}));
  EXPECT_EQ(g.ped(1).path, "");
  EXPECT_EQ(g.ped(2).get_id_sire_dam(), (std::array<std::int64_t, 3>{2, 1, 1}));
  EXPECT_EQ(g.ped(2).path, longpath);
  EXPECT_EQ(g.globalgender(1), 2);
  EXPECT_EQ(g.globalgender(2), 1);
  EXPECT_EQ(g.nfeminthisgen(1), 1);
  EXPECT_EQ(g.nmalinthisgen(2), 1);
  EXPECT_EQ(g.cumindivnbtogen(2), 2);
  // Two individuals from the file plus the specification's 7 for generation 3 make 9.
  EXPECT_EQ(g.cumindivnbtogen(3), 9);
}

// A damaged or missing file stops the reader with a message naming the file and line; a missing
// file is not created.
TEST_F(PedigreeFiles, ReaderErrorsNameFileAndLine) {
  struct Case {
    const char* name;
    // An empty gender text means the file is not written at all.
    std::string pedigree, gender, sizes;
    std::vector<std::string> want;
  };
  // These rows stop after NewId, which is valid because missing fields are filled.
  const std::string goodped = "h\n" + i20(1) + i20(1) + i20(1) + "\n" + i20(1) + i20(2) + i20(2) + "\n";
  const std::string goodgender = "h\n1 1 1\n1 2 2\n";
  const std::string goodsizes = "h\n1 2 1 1\n";
  const Case cases[] = {
      {"letters in NewId", "h\n" + i20(1) + i20(1) + "                  x1\n", goodgender, goodsizes,
       {"Pedigree.txt", "line 2", "NewId", "x1"}},
      {"pedigree too short", "h\n" + i20(1) + i20(1) + i20(1) + "\n", goodgender, goodsizes,
       {"Pedigree.txt", "line 3", "individual 2"}},
      {"gender row without gender", goodped, "h\n1 1 1\n1 2\n", goodsizes, {"Gender.txt", "line 3", "gender"}},
      {"size row missing", goodped, goodgender, "h\n", {"NbOfIndivInEachGen.txt", "line 2", "generation 1"}},
      {"gender file missing", goodped, "", goodsizes, {"Gender.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's files; otherwise an old Gender.txt would hide the missing-file
    // case.
    fs::remove_all(vx::core::files::simulateddata);
    fs::create_directories(vx::core::files::simulateddata);
    write_text("SimulatedData/Pedigree.txt", c.pedigree);
    if (!c.gender.empty()) write_text("SimulatedData/Gender.txt", c.gender);
    write_text("SimulatedData/NbOfIndivInEachGen.txt", c.sizes);
    Scheme s;
    // Two individuals are expected, so a pedigree with one row runs out at individual 2.
    s.sizes = {2};
    s.ngen = 1;
    auto run = makerecords(s);
    vxtest::expect_stop([&] { read_pedigree_gender(run.settings, run.pop); }, {.text_contains = c.want});
    if (c.gender.empty()) {
      EXPECT_FALSE(fs::exists("SimulatedData/Gender.txt"));
    }
  }
}

}  // namespace
