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

}  // namespace
