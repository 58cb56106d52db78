// Temporaries of atomic rewrites: how they are named from their target, and how a later run finds
// and removes those that a killed run left, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fsutil.hpp"
#include "tests/support/expect_stop.hpp"
#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vx::fsx::is_temporary;
using vx::fsx::remove_stale_temporaries;
using vx::fsx::temporary_for;

TEST(Temporaries, NamedFromTheirTargetAndRecognisedByName) {
  EXPECT_EQ(temporary_for("SimulatedData/Pedigree.txt"), fs::path("SimulatedData/Pedigree.txt.vx-partial"));
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {"Pedigree.txt.vx-partial", true},  {"dir/x.vx-partial", true},   {".vx-partial", false},
      {"Pedigree.txt.partial", false},    {"x.vx-partial.txt", false},  {"x.vx-partialx", false},
      {"Pedigree.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_temporary(c.name), c.temporary) << c.name;
  EXPECT_TRUE(is_temporary(temporary_for("a/b.txt")));
}

TEST(Temporaries, RemovedFromAFolderOrATreeAndNothingElse) {
  const std::string t(vx::fsx::temporary_suffix);
  const std::vector<std::string> top{"a.txt" + t, "b.bin" + t};
  const std::vector<std::string> deep{"sub/c.txt" + t, "sub/deeper/d.txt" + t};
  const std::vector<std::string> kept{"a.txt", "notes.partial", "e" + t + ".txt", "sub/f.txt", "folder" + t + "/g.txt"};
  for (const bool recursive : {false, true}) {
    const vxtest::TempDir dir("stale");
    for (const auto& names : {top, deep, kept})
      for (const auto& n : names) vxtest::write_text(dir.path() / n, "x\n");
    EXPECT_EQ(remove_stale_temporaries(dir.path(), recursive), recursive ? 4u : 2u);
    for (const auto& n : top) EXPECT_FALSE(fs::exists(dir.path() / n)) << n;
    for (const auto& n : deep) EXPECT_EQ(fs::exists(dir.path() / n), !recursive) << n;
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir.path() / n)) << n;
  }
  EXPECT_EQ(remove_stale_temporaries("/nonexistent/vx/folder", true), 0u);
}

// A copy keeps the bytes and the permissions of the original; a failed one says which file could
// not be read or written and why.
TEST(CopyFileOver, KeepsBytesAndPermissionsOrSaysWhatFailed) {
  const vxtest::TempDir dir("copy");
  const auto from = dir.path() / "program";
  vxtest::write_text(from, std::string(3 << 20, 'p'));  // more than one buffer
  fs::permissions(from, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  vxtest::write_text(dir.path() / "copy", "an older, longer copy that must not show through at its end......");
  fs::permissions(dir.path() / "copy", fs::perms::owner_read | fs::perms::owner_write);
  std::string why = "before";
  EXPECT_TRUE(vx::fsx::copy_file_over(from, dir.path() / "copy", why));
  EXPECT_EQ(why, "");
  EXPECT_EQ(vxtest::bytes(dir.path() / "copy"), vxtest::bytes(from));
  EXPECT_EQ(fs::status(dir.path() / "copy").permissions(), fs::status(from).permissions());

  EXPECT_FALSE(vx::fsx::copy_file_over(dir.path() / "missing", dir.path() / "copy2", why));
  EXPECT_EQ(why, "cannot read " + (dir.path() / "missing").string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir.path() / "copy2"));
  EXPECT_FALSE(vx::fsx::copy_file_over(from, dir.path() / "no/such/folder/copy", why));
  EXPECT_EQ(why, "cannot write " + (dir.path() / "no/such/folder/copy").string() + ": No such file or directory");
}

// Every size of file either side of the copy buffer's sizes comes over whole, onto an older copy
// that is longer.
TEST(CopyFileOver, FilesOfEverySizeComeOverWhole) {
  const vxtest::TempDir dir("copysizes");
  const std::size_t mib = std::size_t{1} << 20;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                                 mib - 4096, mib - 4095, mib, mib + 1, 3 * mib + 17}) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7919 + i / 4096) % 26);
    vxtest::write_text(dir.path() / "from", text);
    vxtest::write_text(dir.path() / "to", std::string(size + 5000, '#'));
    std::string why;
    ASSERT_TRUE(vx::fsx::copy_file_over(dir.path() / "from", dir.path() / "to", why)) << why;
    EXPECT_TRUE(vxtest::bytes(dir.path() / "to") == text) << size << " bytes";
  }
}

// The sweep of a killed run's temporaries looks into no folder that a link leads to, the folder
// swept included: a temporary there is another folder's file. A link at a temporary's name goes as
// a file does, the name alone.
TEST(Temporaries, TheSweepFollowsNoLink) {
  const vxtest::TempDir dir("stale_links"), elsewhere("stale_elsewhere");
  const std::string t(vx::fsx::temporary_suffix);
  vxtest::write_text(elsewhere.path() / ("theirs.txt" + t), "theirs\n");
  fs::create_directory(dir.path() / "tree");
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "linked");
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "tree" / "sub");
  fs::create_symlink(elsewhere.path() / ("theirs.txt" + t), dir.path() / "tree" / ("x.txt" + t));
  EXPECT_EQ(remove_stale_temporaries(dir.path() / "linked", true), 0u);
  EXPECT_EQ(remove_stale_temporaries(dir.path() / "tree", true), 1u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "tree" / ("x.txt" + t))));
  EXPECT_EQ(vxtest::bytes(elsewhere.path() / ("theirs.txt" + t)), "theirs\n");
}

// A file about to be changed in place becomes a file of its own when other names share it (its
// bytes and permissions kept, the other names' file untouched); a symbolic link is refused and a
// missing file left alone.
TEST(OwnFile, AHardLinkIsBrokenAwayAndASymbolicLinkRefused) {
  const vxtest::TempDir dir("own"), elsewhere("own_elsewhere");
  const fs::path mine = dir.path() / "t.txt", theirs = elsewhere.path() / "t.txt";
  vxtest::write_text(theirs, "h\nr1\n");
  fs::permissions(theirs, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::create_hard_link(theirs, mine);
  vx::fsx::own_file(mine);
  EXPECT_EQ(fs::hard_link_count(mine), 1u);
  EXPECT_EQ(fs::hard_link_count(theirs), 1u);
  EXPECT_EQ(vxtest::bytes(mine), "h\nr1\n");
  EXPECT_EQ(fs::status(mine).permissions(), fs::status(theirs).permissions());
  vx::fsx::truncate_file(mine, 2);
  EXPECT_EQ(vxtest::bytes(mine), "h\n");
  EXPECT_EQ(vxtest::bytes(theirs), "h\nr1\n");

  fs::remove(mine);
  fs::create_symlink(theirs, mine);
  vxtest::expect_stop([&] { vx::fsx::own_file(mine); },
                      {.text_contains = {"cannot change " + mine.string() + " in place: it is a symbolic link (to " +
                                         theirs.string() + ")"}});
  vxtest::expect_stop([&] { vx::fsx::truncate_file(mine, 0); },
                      {.text_contains = {"cannot shorten " + mine.string() + ": it is a symbolic link"}});
  EXPECT_EQ(vxtest::bytes(theirs), "h\nr1\n");
  vx::fsx::own_file(dir.path() / "missing.txt");
  EXPECT_FALSE(fs::exists(dir.path() / "missing.txt"));
}

// The links that would lead a run's work out of its folders: the folder itself a link (to
// anything), or a link below it to a folder; links to files, and folders of its own, are not.
TEST(FindFolderLink, FindsALinkAtTheFolderOrToAFolderBelowIt) {
  const vxtest::TempDir dir("folderlinks"), elsewhere("folderlinks_elsewhere");
  vxtest::write_text(elsewhere.path() / "f.txt", "x\n");
  const fs::path run = dir.path() / "Run";
  fs::create_directories(run / "a" / "b");
  fs::create_symlink(elsewhere.path() / "f.txt", run / "a" / "file-link.txt");
  EXPECT_FALSE(vx::fsx::find_folder_link(run));
  EXPECT_FALSE(vx::fsx::find_folder_link(dir.path() / "missing"));
  fs::create_directory_symlink(elsewhere.path(), run / "a" / "b" / "c");
  const auto deep = vx::fsx::find_folder_link(run);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->link, run / "a" / "b" / "c");
  EXPECT_EQ(deep->target, elsewhere.path());
  const fs::path top = dir.path() / "Top";
  fs::create_directory_symlink(run, top);
  const auto at_top = vx::fsx::find_folder_link(top);
  ASSERT_TRUE(at_top);
  EXPECT_EQ(at_top->link, top);
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "Dangling");
  EXPECT_TRUE(vx::fsx::find_folder_link(dir.path() / "Dangling"));
}

}  // namespace
