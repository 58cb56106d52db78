// The hash of a file's bytes against the rule the output guide gives (values of an implementation of
// that rule of its own), the hashes the writers note against a read of the file they wrote, and the
// list of a run's files against folders damaged each in its own way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/binrec.hpp"
#include "common/continuefile.hpp"
#include "common/filehash.hpp"
#include "common/filelist.hpp"
#include "common/fsutil.hpp"
#include "common/textout.hpp"
#include "tests/support/scratch.hpp"

namespace {

using namespace vxtest;

// Byte i is (i * 131 + 7) mod 256: 7, 138, 13 and so on. As 131 is odd, 256 bytes in a row are all
// different, so a hash that mixed up positions within a stripe would show. The wanted hashes below
// hold for this exact formula.
std::string sample(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return s;
}

// Hashes the whole text in a single add, which makes it the reference for the piecewise hashes and
// for the files read back below.
std::uint64_t hash_of(const std::string& s) {
  vx::FileHash h;
  h.add(s.data(), s.size());
  return h.value();
}

TEST(FileHash, FollowsTheRuleOfTheGuide) {
  // Lengths about the 32-byte stripes and the 8-byte words of what is left after them.
  const std::vector<std::pair<std::size_t, std::uint64_t>> want = {
      {0, 0xe6b42da6f0c31850}, {1, 0xe88b2af9ec6845e4},  {7, 0xc823d467fbd04314},  {8, 0xbc337aca9808f987},
      {31, 0xeb10dec4e57f2632}, {32, 0xc4531a70cbef5d2c}, {33, 0x837e781f9683e44a}, {63, 0x1acef86623952a7a},
      {64, 0xc1652053c7902f81}, {100, 0x3f9322881ed263bf}, {1000, 0xaba9baf6c1e5e016}};
  for (const auto& [n, h] : want) EXPECT_EQ(hash_of(sample(n)), h) << n << " bytes";
  EXPECT_EQ(vx::hash_text(hash_of("         1         2\n")), "1322f100cddf873e");
}

TEST(FileHash, IsTheSameWhateverPiecesTheBytesComeIn) {
  const std::string s = sample(1000);
  // 1000 bytes are 31 stripes of 32 and 8 bytes more. Pieces of 31 or 33 fall out of step with the
  // stripes, so the hash has to carry an unfinished stripe from one add to the next.
  for (const std::size_t piece : {1u, 3u, 8u, 31u, 32u, 33u, 500u}) {
    vx::FileHash h;
    // The last piece may be short: with pieces of 33, the one at 990 has only 10 bytes left.
    for (std::size_t at = 0; at < s.size(); at += piece) h.add(s.data() + at, std::min(piece, s.size() - at));
    EXPECT_EQ(h.value(), hash_of(s)) << piece;
    EXPECT_EQ(h.bytes(), s.size());
  }
}

TEST(FileHash, ChangesWithAnyOneByte) {
  const std::string s = sample(100);
  const std::uint64_t was = hash_of(s);
  // 100 bytes are three whole stripes and 4 bytes more, so the changes reach both the stripes and
  // a tail shorter than a word.
  for (std::size_t at = 0; at < s.size(); ++at)
    for (const int delta : {1, 0x20, 0x80}) {
      std::string t = s;
      // The sum wraps within a byte, and no delta is a multiple of 256, so the byte does change;
      // 0x80 flips its top bit alone.
      t[at] = static_cast<char>(t[at] + delta);
      EXPECT_NE(hash_of(t), was) << "byte " << at << " + " << delta;
    }
}

// What each writer noted of the file it wrote is what a read of the file gives.
TEST(KnownFiles, TheWritersNoteTheHashOfWhatTheyWrote) {
  TempDir d("known");
  // Compares what was noted for a path with the size and hash of the bytes read back from it. A
  // missing note is a non-fatal failure, so the note is looked into only if there is one.
  const auto noted = [](const fs::path& p) {
    const auto known = vx::known_files::of(p);
    EXPECT_TRUE(known) << p;
    const std::string text = bytes(p);
    if (known) {
      EXPECT_EQ(known->bytes(), text.size()) << p;
      EXPECT_EQ(known->value(), hash_of(text)) << p;
    }
  };
  for (const auto mode : {vx::TextOut::Mode::Replace, vx::TextOut::Mode::Atomic}) {
    const fs::path p = d.path() / (mode == vx::TextOut::Mode::Atomic ? "atomic.txt" : "text.txt");
    vx::TextOut out(p, mode);
    // Each line is 10 + 20 characters and a newline, 31 bytes, so this part comes to 1,240,000
    // bytes.
    for (int k = 0; k < 40000; ++k) out.i(k, 10).f(k / 7.0, 20, 10).nl();
    // A 3 MiB block handed over directly after formatted output: the hash must take in both in the
    // order they reach the file.
    out.direct(sample(3 << 20)).nl();
    out.close();
    noted(p);
  }
  {
    vx::BinOut out(d.path() / "records.bin");
    const std::vector<std::int64_t> v(300000, 7);
    // The note is compared with the whole file, so anything a record adds around its values has to
    // be in the hash as well.
    out.record(std::span<const std::int64_t>(v));
    out.record(std::span<const std::int64_t>(v.data(), 3));
    out.close();
    noted(d.path() / "records.bin");
  }
  ASSERT_TRUE(vx::fsx::copy_file_over(d.path() / "text.txt", d.path() / "copy.txt"));
  noted(d.path() / "copy.txt");
  // A table continued after all it held (the hash goes on from what was noted) and after a part of
  // it (read from the file), and one this process knew nothing of.
  const std::uintmax_t whole = fs::file_size(d.path() / "text.txt");
  write_text(d.path() / "other.txt", "1\n2\n3\n");
  // 310 bytes are the first ten lines of 31 bytes in atomic.txt, and 4 bytes leave "1\n2\n" of
  // other.txt. The size of text.txt was taken before this loop lengthens it.
  for (const auto& [name, keep] : {std::pair{"text.txt", whole}, std::pair{"atomic.txt", std::uintmax_t{310}},
                                   std::pair{"other.txt", std::uintmax_t{4}}}) {
    vx::TextOut out = vx::continue_file(d.path() / name, keep);
    out.i(42, 5).nl();
    out.close();
    noted(d.path() / name);
  }
  // A program started in the folder may have rewritten any of them.
  vx::known_files::forget_under(d.path());
  EXPECT_FALSE(vx::known_files::of(d.path() / "text.txt"));
}

// A run's folders as a run leaves them, its list written, and a copy of them damaged in each way.
class RunList : public Scratch {
 protected:
  RunList() : Scratch("filelist") {}
  // Writing and checking must be given the same folders. Seed.txt lies in the root, outside them,
  // and so is not listed.
  static constexpr std::string_view kFolders[] = {"SimulatedData", "Chromosomes", "Selection"};
  // Includes an empty file and an empty folder, which must be listed too. The list is written last
  // because it records the sizes and hashes of what is there at that moment.
  void make(const fs::path& root) {
    fs::create_directories(root / "SimulatedData/AllIndividualsSnpChips");
    fs::create_directories(root / "Chromosomes/Chromosome1");
    fs::create_directories(root / "Selection");
    write_text(root / "SimulatedData/Pedigree.txt", "Generation Id\n         1         2\n");
    write_text(root / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt", "1 0 1 2\n");
    write_text(root / "Chromosomes/Chromosome1/SegSites.txt", "120\n");
    write_text(root / "Chromosomes/Chromosome1/Empty.txt", "");
    write_text(root / "Seed.txt", "-3\n");
    vx::filelist::write_list(root, kFolders, "RunFiles.txt");
  }
  // Gives an empty text when nothing differs, otherwise what differs. With `exact`, entries that
  // the list does not name count as differences too.
  std::string check(const fs::path& root, bool exact) {
    return vx::filelist::check_run(root, kFolders, "RunFiles.txt", exact);
  }
};

TEST_F(RunList, ListsEveryFileAndFolderWithItsSizeAndHashInTheOrderOfThePaths) {
  make("run");
  // A folder has "-" for size and hash and a slash at its end, and comes before what it holds.
  // Pedigree.txt has 14 + 21 = 35 bytes. Neither Seed.txt nor the list itself appears.
  const std::vector<std::string> want = {
      "Bytes Hash Path",
      "- - Chromosomes/",
      "- - Chromosomes/Chromosome1/",
      "0 " + vx::hash_text(hash_of("")) + " Chromosomes/Chromosome1/Empty.txt",
      "4 " + vx::hash_text(hash_of("120\n")) + " Chromosomes/Chromosome1/SegSites.txt",
      "- - Selection/",
      "- - SimulatedData/",
      "- - SimulatedData/AllIndividualsSnpChips/",
      "8 " + vx::hash_text(hash_of("1 0 1 2\n")) + " SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt",
      "35 " + vx::hash_text(hash_of("Generation Id\n         1         2\n")) + " SimulatedData/Pedigree.txt"};
  EXPECT_EQ(lines("run/RunFiles.txt"), want);
  EXPECT_EQ(check("run", true), "");
  EXPECT_EQ(check("run", false), "");
}

TEST_F(RunList, AFolderThatDiffersFromItsListIsNamedByTheLineTheFileAndWhatDiffers) {
  make("whole");
  const std::string list = "run/RunFiles.txt";
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string said;
    bool exact_only = false;  // a window does not look for what the run did not write
  };
  const std::string ped = "run/SimulatedData/Pedigree.txt";
  const auto line_of = [&](const std::string& path) {
    const auto l = lines("whole/RunFiles.txt");
    for (std::size_t k = 0; k < l.size(); ++k)
      if (l[k].ends_with(" " + path)) return list + ", line " + std::to_string(k + 1) + ": ";
    return std::string("?");
  };
  const std::vector<Case> cases = {
      {"no list", [&] { fs::remove(list); }, "there is no run/RunFiles.txt, the list of its files"},
      {"a folder for the list", [&] { fs::remove(list); fs::create_directory(list); },
       "run/RunFiles.txt is a folder, not the list"},
      {"the header changed", [&] { write_text(list, "Size Hash Path\n"); }, list + ", line 1: the list does not begin"},
      {"a line cut", [&] {
         // Cuts inside the last path: the last blank and two characters after it remain, so the
         // line ends in "Si" with no newline.
         std::string t = bytes(list);
         fs::resize_file(list, t.rfind(' ') + 3);
       }, "is not a line of the list"},
      {"a path up a folder", [&] { write_text(list, bytes(list) + "3 0000000000000000 SimulatedData/../x\n"); },
       "is not a line of the list"},
      {"a path outside the folders", [&] { write_text(list, bytes(list) + "3 0000000000000000 Seed.txt\n"); },
       "is not a line of the list"},
      {"a line twice", [&] { write_text(list, bytes(list) + lines(list).back() + "\n"); }, "is listed twice"},
      {"a file cut", [&] { fs::resize_file(ped, 20); },
       line_of("SimulatedData/Pedigree.txt") + ped + " holds 20 bytes, where the run wrote 35"},
      {"a digit made a letter", [&] { write_text(ped, "Generation Id\n         1         x\n"); },
       line_of("SimulatedData/Pedigree.txt") + ped + " holds other bytes than the run wrote"},
      {"a file gone", [&] { fs::remove(ped); }, ped + " does not exist: the run wrote a file there"},
      {"a folder for a file", [&] { fs::remove(ped); fs::create_directory(ped); }, ped + " is a folder, where the run wrote a file"},
      {"a link to an identical copy", [&] {
         // The bytes reached through the link are the same, so only the kind of entry can give it
         // away. The target is made absolute because a relative one would be looked up from the
         // link's own folder.
         fs::copy_file(ped, "copy.txt");
         fs::remove(ped);
         fs::create_symlink(fs::absolute("copy.txt"), ped);
       }, ped + " is a symbolic link (to "},
      {"a FIFO for a file", [&] { fs::remove(ped); ::mkfifo(ped.c_str(), 0644); }, ped + " is a FIFO (a named pipe), where"},
      {"a link for a folder", [&] {
         // The folder's files stay whole and can still be reached through the link, so comparing
         // sizes and hashes alone would find nothing.
         fs::rename("run/Chromosomes/Chromosome1", "chrom");
         fs::create_directory_symlink(fs::absolute("chrom"), "run/Chromosomes/Chromosome1");
       }, "run/Chromosomes/Chromosome1 is a symbolic link (to "},
      {"a file no run wrote", [&] { write_text("run/Selection/Notes.txt", "mine\n"); },
       "run/Selection/Notes.txt is a file that its run did not write (run/RunFiles.txt does not list it)", true},
      {"a folder no run made", [&] { fs::create_directory("run/Selection/More"); },
       "run/Selection/More is a folder that its run did not make", true},
      {"a link no run made", [&] { fs::create_symlink("../Seed.txt", "run/Selection/seed"); },
       "run/Selection/seed is a symbolic link (to ../Seed.txt) that its run did not write", true},
      {"what a killed write left", [&] { write_text("run/Selection/x.txt.vx-partial", "1"); },
       "run/Selection/x.txt.vx-partial is what a run killed while it wrote a file left behind", true},
  };
  // Each case starts from a fresh copy of "whole", and what an earlier case put beside the run is
  // removed, so that no damage carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("run");
    fs::remove_all("chrom");
    fs::remove_all("copy.txt");
    fs::copy("whole", "run", fs::copy_options::recursive);
    // The copy must pass before it is damaged; otherwise a message found below might not come from
    // the damage.
    EXPECT_EQ(check("run", true), "");
    c.damage();
    const std::string exact = check("run", true);
    EXPECT_NE(exact.find(c.said), std::string::npos) << exact;
    // Without `exact`, the check must be silent for precisely the cases marked exact_only and must
    // still report all the others.
    EXPECT_EQ(check("run", false).empty(), c.exact_only) << check("run", false);
  }
}

}  // namespace
