// Continuing a whole-run file: where its kept records end, and the file cut there with new text
// after it. Offsets are worked out by hand from the bytes of each file; written files are read back
// byte for byte.
#include "common/continuefile.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "tests/support/killedend.hpp"
#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

// The text of the error a body stops with, or "(no stop)".
template <class F>
std::string stop_text(F body) {
  try {
    body();
  } catch (const vx::Stop& s) {
    return s.text();
  }
  return "(no stop)";
}

TEST(OffsetAfterRecords, HeaderLinesAndRowsCountedAsLines) {
  vxtest::TempDir dir("continue_offsets");
  struct Case {
    const char* name;
    std::string content;
    std::int64_t header;
    std::int64_t rows;
    std::uintmax_t want;
  };
  const std::string table = "head\nrow1\nrow22\nrow333\n";  // lines end at 5, 10, 16, 23
  const std::vector<Case> cases = {
      {"nothing kept", table, 0, 0, 0},
      {"the header only", table, 1, 0, 5},
      {"header and some rows", table, 1, 2, 16},
      {"every line", table, 1, 3, 23},
      {"no header", table, 0, 3, 16},
      {"rows of varying widths, blank lines included", "h\n\nab\n  \nabcdef\n", 1, 3, 9},
      {"CRLF lines: the carriage return is kept with its line", "h\r\nab\r\ncd\r\n", 1, 1, 7},
      {"CRLF, every line", "h\r\nab\r\ncd\r\n", 1, 2, 11},
      {"a last line without its end of line", "h\nab\ncd", 1, 2, 7},
  };
  for (const auto& c : cases) {
    dir.write("t.txt", c.content);
    EXPECT_EQ(vx::offset_after_records(dir.path() / "t.txt", c.header, c.rows, "the rows"), c.want) << c.name;
  }
}

TEST(OffsetAfterRecords, AShortFileNamesItselfWhatItHoldsAndWhatIsNeeded) {
  vxtest::TempDir dir("continue_short");
  dir.write("t.txt", "head\nrow1\nrow2\n");
  const fs::path file = dir.path() / "t.txt";
  struct Case {
    std::int64_t header;
    std::int64_t rows;
    std::string said;
  };
  const std::vector<Case> cases = {
      {1, 3, file.string() + " holds 2 rows after its header, but it must hold the rows of generations 1..2 (3 rows)"},
      {0, 4, file.string() + " holds 3 rows, but it must hold the rows of generations 1..2 (4 rows)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stop_text([&] { vx::offset_after_records(file, c.header, c.rows, "the rows of generations 1..2"); }),
              "ERROR: " + c.said + "\n");

  dir.write("empty.txt", "");
  EXPECT_EQ(stop_text([&] { vx::offset_after_records(dir.path() / "empty.txt", 1, 0, "the rows"); }),
            "ERROR: " + (dir.path() / "empty.txt").string() + " ends before its header line\n");
  const std::string missing = stop_text([&] { vx::offset_after_records(dir.path() / "none.txt", 0, 1, "the rows"); });
  EXPECT_NE(missing.find((dir.path() / "none.txt").string()), std::string::npos) << missing;
  EXPECT_FALSE(fs::exists(dir.path() / "none.txt"));
  // The file is left as it was.
  EXPECT_EQ(vxtest::bytes(file), "head\nrow1\nrow2\n");
}

// The file after continue_file has kept `keep` and received "new 1\nnew 2\n".
std::string continued(const fs::path& file, std::optional<std::uintmax_t> keep, vx::TextOut::Mode fresh) {
  vx::TextOut out = vx::continue_file(file, keep, fresh);
  out.a("new 1").nl().a("new 2").nl();
  out.close();
  return vxtest::bytes(file);
}

TEST(ContinueFile, KeepsItsFirstBytesAndAppendsAfterThem) {
  vxtest::TempDir dir("continue_append");
  const fs::path file = dir.path() / "t.txt";
  struct Case {
    const char* name;
    std::string before;
    std::int64_t header;
    std::int64_t rows;
    std::string after;
  };
  const std::string table = "head\nrow1\nrow22\nrow333\n";
  const std::vector<Case> cases = {
      {"the header only", table, 1, 0, "head\nnew 1\nnew 2\n"},
      {"some rows; the rest is gone", table, 1, 2, "head\nrow1\nrow22\nnew 1\nnew 2\n"},
      {"every row", table, 1, 3, table + "new 1\nnew 2\n"},
      {"CRLF lines stay as they are", "h\r\nab\r\ncd\r\n", 1, 1, "h\r\nab\r\nnew 1\nnew 2\n"},
  };
  for (const auto& c : cases) {
    dir.write("t.txt", c.before);
    const auto keep = vx::offset_after_records(file, c.header, c.rows, "the rows");
    EXPECT_EQ(continued(file, keep, vx::TextOut::Mode::Replace), c.after) << c.name;
    // Read back line by line, as a later run does: the kept lines, then the new ones.
    vx::LineReader in(file);
    for (std::int64_t k = 1; k <= c.header + c.rows; ++k) ASSERT_TRUE(in.next()) << c.name;
    ASSERT_TRUE(in.next()) << c.name;
    EXPECT_EQ(in.line(), "new 1") << c.name;
    ASSERT_TRUE(in.next()) << c.name;
    EXPECT_EQ(in.line(), "new 2") << c.name;
    EXPECT_FALSE(in.next()) << c.name;
  }

  // Keeping zero bytes of an existing file empties it before the new text.
  dir.write("t.txt", table);
  EXPECT_EQ(continued(file, std::uintmax_t{0}, vx::TextOut::Mode::Replace), "new 1\nnew 2\n");
}

// A failure while the window's records are written (the file is not closed) leaves the file as it
// was kept: no record of the window, and a kept last line as it was.
TEST(ContinueFile, AFailureBeforeCloseCutsTheFileBackToItsKeptRecords) {
  vxtest::TempDir dir("continue_cut");
  const fs::path file = dir.path() / "t.txt";
  struct Case {
    const char* name;
    std::string before;
    std::int64_t rows;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"rows kept", "head\nrow1\nrow22\n", 1, "head\nrow1\n"},
      {"the header only", "head\nrow1\n", 0, "head\n"},
  };
  for (const auto& c : cases) {
    dir.write("t.txt", c.before);
    const auto keep = vx::offset_after_records(file, 1, c.rows, "the rows");
    EXPECT_EQ(stop_text([&] {
                vx::TextOut out = vx::continue_file(file, keep);
                out.a("new 1").nl().a("new 2");
                vx::fail("a step failed");
              }),
              "ERROR: a step failed\n");
    EXPECT_EQ(vxtest::bytes(file), c.after) << c.name;
  }
}

TEST(ContinueFile, NothingKeptStartsTheFileAnewInTheFreshMode) {
  vxtest::TempDir dir("continue_fresh");
  for (const auto mode : {vx::TextOut::Mode::Replace, vx::TextOut::Mode::Atomic}) {
    const fs::path file = dir.path() / "t.txt";
    fs::remove(file);
    EXPECT_EQ(continued(file, std::nullopt, mode), "new 1\nnew 2\n");
    dir.write("t.txt", "old head\nold row\n");
    EXPECT_EQ(continued(file, std::nullopt, mode), "new 1\nnew 2\n");
  }
  // Only the written file is left: an atomic file's temporary is renamed over it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"t.txt"});
}

// A kept part that ends without its end of line ends inside a record cut short: continuing it
// would join the cut record to the first new one. The stop names the file and the cut line, and
// the file is left as it was.
TEST(ContinueFile, AKeptPartEndingInsideARecordStopsNamingFileAndLine) {
  vxtest::TempDir dir("continue_cutrecord");
  const fs::path file = dir.path() / "t.txt";
  struct Case {
    const char* name;
    std::string before;
    std::int64_t rows;
    int line;
  };
  const std::vector<Case> cases = {
      {"the last row cut", "head\nrow1\nro", 2, 3},
      {"the header cut", "hea", 0, 1},
  };
  for (const auto& c : cases) {
    dir.write("t.txt", c.before);
    const auto keep = vx::offset_after_records(file, 1, c.rows, "the rows");
    EXPECT_EQ(stop_text([&] { vx::continue_file(file, keep); }),
              "ERROR: " + file.string() + ", line " + std::to_string(c.line) +
                  ": the last line kept from the earlier generations is cut short (it has no end of line); the file "
                  "was not written whole, so this run cannot continue it\n")
        << c.name;
    EXPECT_EQ(vxtest::bytes(file), c.before) << c.name;
  }
}

// A table to be continued that is no regular file (a FIFO, a folder) is named for what it is, with
// what to do, before anything waits on it or changes.
TEST(ContinueFile, ATableThatIsNoFileIsNamedForWhatItIs) {
  const vxtest::TempDir dir("continue_fifo");
  const fs::path fifo = dir.path() / "table.txt", folder = dir.path() / "folder.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(folder);
  for (const auto& [file, kind] : {std::pair{fifo, std::string("it is a FIFO (a named pipe), not a regular file")},
                                   std::pair{folder, std::string("it is a folder")}})
    for (const std::uintmax_t keep : {0u, 5u}) {
      EXPECT_EQ(stop_text([&] { vx::continue_file(file, keep); }),
                "ERROR: cannot read " + file.string() + ": " + kind +
                    "; a run that continues another appends to the table the earlier run wrote there: put that table "
                    "back in its place, or start the run at generation 1\n");
    }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(folder));
}

// The ledger of continued files, as a run uses it: notes taken as files are continued; a run that
// ends well keeps what it wrote; one that fails, or is killed and followed by another, puts every
// continued file back to the bytes it kept, even a file continued and closed long before.
class Ledger : public ::testing::Test {
 protected:
  vxtest::TempDir dir{"ledger"};
  fs::path ledger = dir.path() / "ledger.vx-partial";
  fs::path a = dir.path() / "a.txt";
  fs::path b = dir.path() / "b b.txt";  // a blank in the name

  // Continues a.txt after 1 line and b b.txt after 2, twice each (as a run that continues a file
  // generation by generation does), all closed.
  void continue_both() {
    for (int round = 0; round < 2; ++round) {
      for (const auto& [file, rows] : {std::pair{a, 1}, std::pair{b, 2}}) {
        vx::TextOut out = vx::continue_file(file, vx::offset_after_records(file, 0, rows + round * 2, "the rows"));
        out.a("new").nl().a("new").nl();
        out.close();
      }
    }
  }
  void SetUp() override {
    dir.write("a.txt", "a1\na2\na3\n");
    dir.write("b b.txt", "b1\nb2\n");
  }
  // The files of the folder, by name.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  const std::vector<std::string> as_before{"a.txt", "b b.txt"};
  // What a kill at this point leaves beside the files (the ledger and what it put aside), kept in
  // "killed" while the run goes on...
  void kill_here() {
    fs::create_directory(dir.path() / "killed");
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (vx::fsx::is_temporary(e.path())) fs::copy_file(e.path(), dir.path() / "killed" / e.path().filename());
  }
  // ...and put back after it.
  void restore_kill() {
    for (const auto& e : fs::directory_iterator(dir.path() / "killed"))
      fs::rename(e.path(), dir.path() / e.path().filename());
    fs::remove(dir.path() / "killed");
  }
};

TEST_F(Ledger, ARunThatEndsWellKeepsWhatItWroteAndLeavesNoLedger) {
  {
    vx::RunLedger run(ledger);
    continue_both();
    run.settle();
  }
  EXPECT_EQ(vxtest::bytes(a), "a1\nnew\nnew\nnew\nnew\n");
  EXPECT_EQ(vxtest::bytes(b), "b1\nb2\nnew\nnew\nnew\nnew\n");
  EXPECT_FALSE(fs::exists(ledger));
}

TEST_F(Ledger, ARunThatFailsPutsEveryContinuedFileBackAsItWas) {
  EXPECT_EQ(stop_text([&] {
              vx::RunLedger run(ledger);
              continue_both();
              vx::fail("a later step failed");
            }),
            "ERROR: a later step failed\n");
  // a.txt held rows past those kept: they are back after them.
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
  EXPECT_EQ(vxtest::bytes(b), "b1\nb2\n");
  EXPECT_EQ(names(), as_before);
}

TEST_F(Ledger, TheNextRunCarriesOutWhatAKilledRunLeft) {
  {
    vx::RunLedger run(ledger);
    continue_both();
    kill_here();
    // ...with a note that the kill cut while it was written: its file was not changed yet.
    std::ofstream(dir.path() / "killed" / ledger.filename(), std::ios::app)
        << "K 0 " << (dir.path() / "other.txt").string();
    run.settle();
  }
  dir.write("other.txt", "kept\n");
  EXPECT_EQ(vxtest::bytes(a), "a1\nnew\nnew\nnew\nnew\n");
  restore_kill();
  { vx::RunLedger next(ledger); EXPECT_FALSE(fs::exists(ledger)); next.settle(); }
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
  EXPECT_EQ(vxtest::bytes(b), "b1\nb2\n");
  EXPECT_EQ(vxtest::bytes(dir.path() / "other.txt"), "kept\n");
  fs::remove(dir.path() / "other.txt");
  EXPECT_EQ(names(), as_before);
  // A file the ledger names that is gone, or already shorter, is left as it is.
  dir.write("ledger.vx-partial", "K 100 " + (dir.path() / "gone.txt").string() + "\nK 1000 " + a.string() + "\n");
  vx::RunLedger::carry_out(ledger);
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
  EXPECT_EQ(names(), as_before);
}

TEST_F(Ledger, ALedgerThatIsNotOneStopsNamingItsLineAndChangesNothing) {
  for (const std::string& bad : {std::string("junk\n"), "K -3 " + a.string() + "\n", std::string("K 12 \n"),
                                 "100 " + a.string() + "\n", "K 1 " + a.string() + "\nX y\n"}) {
    dir.write("ledger.vx-partial", bad);
    const int line = bad.starts_with("K 1 ") ? 2 : 1;
    EXPECT_EQ(stop_text([&] { vx::RunLedger::carry_out(ledger); }),
              "ERROR: " + ledger.string() + ", line " + std::to_string(line) +
                  ": not a note of a continued run (remove the file if no run is working in this folder)\n")
        << bad;
    EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n") << bad;
    EXPECT_TRUE(fs::exists(ledger));
  }
}

// Files a continued run writes anew: a run that fails (or is killed, and another follows) takes
// away what it created and puts back what it replaced, in every writing mode; one that ends well
// keeps them and leaves nothing aside.
TEST_F(Ledger, FilesWrittenAnewAreTakenAwayOrPutBackUnlessTheRunEndsWell) {
  using Mode = vx::TextOut::Mode;
  const fs::path created = dir.path() / "new.txt";
  auto write_all = [&] {
    for (const auto& [file, mode] : {std::pair{a, Mode::Replace}, std::pair{b, Mode::Atomic}, std::pair{created, Mode::New}}) {
      vx::TextOut out(file, mode);
      out.a("written").nl();
      out.close();
    }
    // A file written twice is put back as it was before the first.
    vx::TextOut again(a, Mode::Replace);
    again.a("again").nl();
    again.close();
  };
  EXPECT_EQ(stop_text([&] {
              vx::RunLedger run(ledger);
              write_all();
              vx::fail("a later step failed");
            }),
            "ERROR: a later step failed\n");
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
  EXPECT_EQ(vxtest::bytes(b), "b1\nb2\n");
  EXPECT_EQ(names(), as_before);

  {
    vx::RunLedger run(ledger);
    write_all();
    kill_here();
    run.settle();
  }
  EXPECT_EQ(vxtest::bytes(a), "again\n");
  EXPECT_EQ(vxtest::bytes(b), "written\n");
  EXPECT_EQ(vxtest::bytes(created), "written\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b b.txt", "killed", "new.txt"}));
  // ...and the next run started there undoes it.
  restore_kill();
  vx::RunLedger::carry_out(ledger);
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
  EXPECT_EQ(vxtest::bytes(b), "b1\nb2\n");
  EXPECT_EQ(names(), as_before);
}

// Folders a continued run makes anew: one it creates goes with everything in it, and one that was
// there (made anew under its name) comes back whole, unless the run ends well; then nothing is
// left aside.
TEST_F(Ledger, FoldersMadeAnewAreTakenAwayOrPutBackUnlessTheRunEndsWell) {
  const fs::path kept = dir.path() / "kept", made = dir.path() / "made";
  fs::create_directory(kept);
  dir.write("kept/x.txt", "earlier\n");
  auto make_both = [&] {
    for (const fs::path& folder : {kept, made}) {
      vx::RunLedger::note_folder(folder);
      fs::remove_all(folder);
      fs::create_directory(folder);
      vx::TextOut out(folder / "y.txt");
      out.a("new").nl();
      out.close();
    }
  };
  EXPECT_EQ(stop_text([&] {
              vx::RunLedger run(ledger);
              make_both();
              vx::fail("a later step failed");
            }),
            "ERROR: a later step failed\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b b.txt", "kept"}));
  EXPECT_EQ(vxtest::bytes(kept / "x.txt"), "earlier\n");
  EXPECT_FALSE(fs::exists(kept / "y.txt"));

  {
    vx::RunLedger run(ledger);
    make_both();
    run.settle();
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b b.txt", "kept", "made"}));
  EXPECT_FALSE(fs::exists(kept / "x.txt"));
  EXPECT_EQ(vxtest::bytes(kept / "y.txt"), "new\n");
  EXPECT_EQ(vxtest::bytes(made / "y.txt"), "new\n");
}

// What a continued run removes at its end (an original replaced by its compressed copy, a folder
// the settings do not keep) stays until the run has ended well: a run that fails, or is killed
// before its end, leaves it for the earlier run's files to come back whole. What the run made
// itself (or made a folder for), and anything outside a run, is removed at once.
TEST_F(Ledger, WhatARunRemovesGoesOnlyOnceItHasEndedWell) {
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  dir.write("folder/x.txt", "x\n");
  EXPECT_EQ(stop_text([&] {
              vx::RunLedger run(ledger);
              EXPECT_TRUE(vx::RunLedger::remove_when_settled(a));
              EXPECT_TRUE(vx::RunLedger::remove_when_settled(folder));
              EXPECT_TRUE(fs::exists(a));
              vx::fail("a later step failed");
            }),
            "ERROR: a later step failed\n");
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
  EXPECT_EQ(vxtest::bytes(folder / "x.txt"), "x\n");
  {
    vx::RunLedger run(ledger);
    continue_both();
    EXPECT_TRUE(vx::RunLedger::remove_when_settled(a));
    EXPECT_TRUE(vx::RunLedger::remove_when_settled(folder));
    // A kill here finds them, and the next run cuts the continued file back to what it kept.
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(folder / "x.txt"));
    run.settle();
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"b b.txt"}));
  {
    vx::RunLedger run(ledger);
    const fs::path made = dir.path() / "made";
    vx::RunLedger::note_folder(made);
    fs::create_directory(made);
    EXPECT_FALSE(vx::RunLedger::remove_when_settled(made));
    EXPECT_FALSE(vx::RunLedger::remove_when_settled(made / "inner.txt"));
    fs::remove_all(made);
    run.settle();
  }
  EXPECT_FALSE(vx::RunLedger::remove_when_settled(b));
}

// A ledger acts inside its own folder only. A note naming a path elsewhere (absolute, up a folder,
// or through a symbolic link leading out: what a ledger copied from someone else's folder or made by
// hand may hold) stops the run naming the ledger, the line and the note; nothing is undone, not
// even the notes inside the folder, and the ledger stays.
TEST_F(Ledger, ANoteOutsideItsFolderStopsAndUndoesNothing) {
  const vxtest::TempDir elsewhere("ledger_elsewhere");
  const fs::path out_file = elsewhere.path() / "file.txt", out_dir = elsewhere.path() / "dir";
  fs::create_directory(dir.path() / "real");
  fs::create_symlink(elsewhere.path(), dir.path() / "linked");
  fs::create_symlink(out_file, dir.path() / "filelink");
  const std::string up = (dir.path() / ".." / elsewhere.path().filename() / "file.txt").string();
  struct Case {
    std::string note, said;
  };
  const std::vector<Case> cases = {
      {"K 0 " + out_file.string(), "it is not inside " + dir.path().string()},
      {"C " + out_dir.string(), "it is not inside"},
      {"R " + out_dir.string(), "it is not inside"},
      {"K 0 " + up, "a path that goes up a folder (..)"},
      {"C " + (dir.path() / "real" / ".." / "a.txt").string(), "a path that goes up a folder (..)"},
      {"K 0 " + (dir.path() / "linked" / "file.txt").string(),
       "through the symbolic link " + (dir.path() / "linked").string() + " (to " + elsewhere.path().string() + ")"},
      {"C " + (dir.path() / "linked" / "dir").string(), "through the symbolic link"},
      {"K 0 " + (dir.path() / "filelink").string(), "through the symbolic link " + (dir.path() / "filelink").string()},
      {"C " + dir.path().string(), "it is not inside"},
      {"C " + dir.path().string() + "/.", "it is not inside"},
  };
  for (const auto& c : cases) {
    vxtest::write_text(out_file, "precious\n");
    fs::create_directories(out_dir);
    vxtest::write_text(out_dir / "x.txt", "precious too\n");
    // A note inside the folder comes first: it is not carried out either.
    const std::string text = "K 3 " + a.string() + "\n" + c.note + "\n";
    dir.write("ledger.vx-partial", text);
    const std::string said = stop_text([&] { vx::RunLedger::carry_out(ledger); });
    EXPECT_TRUE(said.starts_with("ERROR: " + ledger.string() + ", line 2: the note \"" + c.note + "\" names "))
        << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.said << "\n" << said;
    EXPECT_NE(said.find("nothing was undone"), std::string::npos) << said;
    EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n") << c.note;
    EXPECT_EQ(vxtest::bytes(out_file), "precious\n") << c.note;
    EXPECT_EQ(vxtest::bytes(out_dir / "x.txt"), "precious too\n") << c.note;
    EXPECT_EQ(vxtest::bytes(ledger), text) << c.note;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "linked")) << c.note;
  }
}

// A note that holds a control character (a NUL ends a path where the system reads it, so that the
// text checked and the path acted on differ), or names a path longer than the system takes, is
// refused like one outside the folder, on every kind of note: the stop names the ledger and the
// line, quotes at most 200 characters of it with the control characters shown, and nothing is
// undone; the folder and the ledger stay.
TEST_F(Ledger, ANoteWithAControlCharacterOrAnOverLongPathStopsAndUndoesNothing) {
  const std::string folder = dir.path().string();
  struct Case {
    const char* name;
    std::string path;  // as the note names it
    std::string said;
  };
  const std::vector<Case> cases = {
      {"a NUL", folder + "/" + std::string(1, '\0') + "x", "holds the control character \\0"},
      {"a NUL at the end", folder + std::string(1, '\0'), "holds the control character \\0"},
      {"a start of heading", folder + "/\x01", "holds the control character \\x01"},
      {"a tab", folder + "/a\tb", "holds the control character \\t"},
      {"a carriage return", folder + "/a.txt\r", "holds the control character \\r"},
      {"an escape", folder + "/\x1b[2J", "holds the control character \\x1b"},
      {"a unit separator", folder + "/\x1f", "holds the control character \\x1f"},
      {"a delete", folder + "/\x7f", "holds the control character \\x7f"},
      {"a part longer than a name may be", folder + "/" + std::string(NAME_MAX + 1, 'n'),
       "names a path with a part of " + std::to_string(NAME_MAX + 1) + " characters (at most " +
           std::to_string(NAME_MAX) + "), longer than the system allows"},
      {"a path longer than the system takes", folder + std::string(PATH_MAX / 2, '/') + std::string(PATH_MAX / 2, '/') + "a",
       "names a path of " + std::to_string(folder.size() + PATH_MAX + 1) + " characters"},
      {"a path longer than the system takes from the root", [] {
         // Short enough as written, too long once the working folder is put before it.
         std::string p = ".";
         while (p.size() + 200 < PATH_MAX - 2) p += "/" + std::string(199, 'p');
         return p + "/" + std::string(PATH_MAX - 2 - p.size() - 1, 'q');
       }(),
       "characters from the root"},
      {"a megabyte line with a NUL at its end", folder + "/" + std::string(1 << 20, 'm') + std::string(1, '\0'),
       "holds the control character \\0"},
  };
  fs::create_directory(dir.path() / "made");
  for (const auto& c : cases)
    for (const std::string kind : {"C ", "R ", "K 0 "}) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind);
      const std::string note = kind + c.path;
      // Notes inside the folder come first: they are not carried out either.
      const std::string text = "K 3 " + a.string() + "\nC " + (dir.path() / "made").string() + "\n" + note + "\n";
      dir.write("ledger.vx-partial", text);
      const std::string said = stop_text([&] { vx::RunLedger::carry_out(ledger); });
      EXPECT_TRUE(said.starts_with("ERROR: " + ledger.string() + ", line 3: the note \"" + vx::shown_value(note) + "\" "))
          << said.substr(0, 1000);
      EXPECT_NE(said.find(c.said), std::string::npos) << c.said << "\n" << said.substr(0, 1000);
      EXPECT_NE(said.find("nothing was undone"), std::string::npos) << said.substr(0, 1000);
      // The note quoted, cut to 200 characters, and the rest of the message: a line of some hundreds.
      EXPECT_LT(said.size(), 800u) << said.substr(0, 1000);
      EXPECT_EQ(said.find('\0'), std::string::npos);
      EXPECT_EQ(said.find('\x01'), std::string::npos);
      EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
      EXPECT_TRUE(fs::is_directory(dir.path() / "made"));
      EXPECT_TRUE(fs::is_directory(dir.path()));
      EXPECT_EQ(vxtest::bytes(ledger), text);
    }
}

// Put back, a killed run's changes are named in a NOTE: the tables cut back and the files put back,
// and what the killed run made.
TEST_F(Ledger, CarryingOutAKilledRunsLedgerNamesWhatItPutBack) {
  const fs::path made = dir.path() / "made";
  {
    vx::RunLedger run(ledger);
    continue_both();
    vx::RunLedger::note_folder(made);
    fs::create_directory(made);
    kill_here();
    run.settle();
  }
  restore_kill();
  testing::internal::CaptureStdout();
  vx::RunLedger::carry_out(ledger);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, " NOTE: a run in this folder was interrupted; as " + ledger.string() +
                      " asks, its earlier files are put back as they were: " + a.string() + ", " + b.string() +
                      "; and what the interrupted run made is removed: " + made.string() + "\n");
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
  EXPECT_EQ(names(), as_before);
  // A ledger that had nothing to undo says nothing.
  dir.write("ledger.vx-partial", "K 100 " + a.string() + "\n");
  testing::internal::CaptureStdout();
  vx::RunLedger::carry_out(ledger);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A table that another folder shares through a hard link (a `cp -al` snapshot) is continued as a
// copy of its own: the other folder's file keeps every byte, through a run that ends well, one that
// fails, and the carrying out of a killed run's ledger in a snapshot taken while it worked.
TEST_F(Ledger, ATableSharedThroughAHardLinkIsCopiedBeforeItIsCut) {
  const vxtest::TempDir base("ledger_base");
  const fs::path shared = base.path() / "a.txt";
  const auto link_a = [&] {
    fs::remove(shared);
    fs::create_hard_link(a, shared);
    fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  };
  link_a();
  {
    vx::RunLedger run(ledger);
    continue_both();
    run.settle();
  }
  EXPECT_EQ(vxtest::bytes(shared), "a1\na2\na3\n");
  EXPECT_EQ(vxtest::bytes(a), "a1\nnew\nnew\nnew\nnew\n");
  EXPECT_EQ(fs::hard_link_count(a), 1u);
  EXPECT_EQ(fs::status(a).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  dir.write("a.txt", "a1\na2\na3\n");
  link_a();
  EXPECT_NE(stop_text([&] {
              vx::RunLedger run(ledger);
              continue_both();
              vx::fail("a later step failed");
            }),
            "(no stop)");
  EXPECT_EQ(vxtest::bytes(shared), "a1\na2\na3\n");
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");

  // Killed while it worked, then the folder linked into another before the next run.
  {
    vx::RunLedger run(ledger);
    continue_both();
    kill_here();
    run.settle();
  }
  restore_kill();
  const std::string snapshot = vxtest::bytes(a);
  fs::remove(shared);
  fs::create_hard_link(a, shared);
  vx::RunLedger::carry_out(ledger);
  EXPECT_EQ(vxtest::bytes(shared), snapshot);
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
}

// One file named two ways (from inside its folder, and from the root) is one file to the ledger:
// written anew under the first name and again under the second, it comes back as it was before the
// first, should the run fail.
TEST_F(Ledger, AFileNamedOnceRelativeAndOnceAbsoluteComesBackAsItWas) {
  const vxtest::WorkDir back_after_the_test("ledger_cwd");
  fs::current_path(dir.path());
  EXPECT_EQ(stop_text([&] {
              vx::RunLedger run(ledger);
              for (const fs::path& name : {fs::path("a.txt"), a}) {
                vx::TextOut out(name, vx::TextOut::Mode::Replace);
                out.a("written as ").a(name.string()).nl();
                out.close();
              }
              vx::fail("a later step failed");
            }),
            "ERROR: a later step failed\n");
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
  EXPECT_EQ(names(), as_before);
}

// A table that is a symbolic link is never cut through it.
TEST(ContinueFile, ASymbolicLinkIsRefusedAndWhatItLeadsToKeepsItsBytes) {
  const vxtest::TempDir dir("continue_link"), elsewhere("continue_link_target");
  vxtest::write_text(elsewhere.path() / "t.txt", "h\nr1\nr2\n");
  fs::create_symlink(elsewhere.path() / "t.txt", dir.path() / "t.txt");
  const std::string said = stop_text([&] { vx::continue_file(dir.path() / "t.txt", 2); });
  EXPECT_NE(said.find((dir.path() / "t.txt").string() + " in place: it is a symbolic link"), std::string::npos)
      << said;
  EXPECT_EQ(vxtest::bytes(elsewhere.path() / "t.txt"), "h\nr1\nr2\n");
}

// A file or folder a run only puts aside (a later generation's, which the run does not make again)
// comes back where it was should the run fail, and goes should it end well. A folder put aside that
// a kill left once the ledger was gone is removed by the next run's sweep, and only such a folder:
// other temporaries, and a link of that name, stay.
TEST_F(Ledger, WhatARunPutsAsideWithoutMakingAgainComesBackUnlessTheRunEndsWell) {
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  dir.write("folder/x.txt", "x\n");
  auto put_aside = [&] {
    vx::RunLedger::note_written(a);
    vx::RunLedger::note_folder(folder);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(folder));
  };
  EXPECT_EQ(stop_text([&] {
              vx::RunLedger run(ledger);
              put_aside();
              vx::fail("a later step failed");
            }),
            "ERROR: a later step failed\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b b.txt", "folder"}));
  EXPECT_EQ(vxtest::bytes(a), "a1\na2\na3\n");
  EXPECT_EQ(vxtest::bytes(folder / "x.txt"), "x\n");
  {
    vx::RunLedger run(ledger);
    put_aside();
    run.settle();
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"b b.txt"}));

  // What a kill between the removal of the ledger and that of the folder put aside leaves.
  const fs::path stale = dir.path() / "sub" / "old.vx-before.vx-partial";
  fs::create_directories(stale);
  dir.write("sub/old.vx-before.vx-partial/y.txt", "y\n");
  fs::create_directories(dir.path() / "sub" / "other.vx-partial");
  fs::create_directories(dir.path() / "outside");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "sub" / "link.vx-before.vx-partial");
  // The folder itself, put aside beside it (a folder the run removed as it ended well), goes too,
  // whether or not a folder of that name is there now.
  const fs::path beside = dir.path() / "sub.vx-before.vx-partial";
  vxtest::write_text(beside / "z.txt", "z\n");
  ASSERT_TRUE(fs::exists(beside / "z.txt"));
  vx::RunLedger::remove_stale_asides(dir.path() / "sub");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(beside));
  EXPECT_TRUE(fs::is_directory(dir.path() / "sub" / "other.vx-partial"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "sub" / "link.vx-before.vx-partial"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "outside"));
  vxtest::write_text(dir.path() / "gone.vx-before.vx-partial" / "z.txt", "z\n");
  ASSERT_TRUE(fs::exists(dir.path() / "gone.vx-before.vx-partial" / "z.txt"));
  vx::RunLedger::remove_stale_asides(dir.path() / "gone");
  EXPECT_FALSE(fs::exists(dir.path() / "gone.vx-before.vx-partial"));
}

// A run killed at any moment of its end (as it removes what it removes, what it put aside and its
// ledger) leaves, once the next run has carried out the ledger and swept the folder, either the
// earlier run's files or the whole run's: never the run's files beside what it meant to remove.
// The run continues both tables, writes one file anew and one of its own that it removes again,
// and removes a folder of the earlier run; it is killed, in a process of its own, at points spread
// over the time its end takes.
TEST_F(Ledger, AKillAtAnyMomentOfARunsEndLeavesTheEarlierRunOrTheWholeRun) {
  const fs::path folder = dir.path() / "folder", replaced = dir.path() / "c.txt", own = dir.path() / "own.txt";
  auto folder_state = [&] {
    std::map<std::string, std::string> out = vxtest::files_under(dir.path());
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.is_directory()) out[fs::relative(e.path(), dir.path()).string() + "/"] = "";
    return out;
  };
  fs::create_directory(folder);
  for (int i = 0; i < 400; ++i) dir.write("folder/x" + std::to_string(i) + ".txt", "x\n");
  dir.write("c.txt", "c\n");
  const auto before = folder_state();
  auto lay_out_before = [&] {
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    for (const auto& [name, text] : before)
      name.ends_with("/") ? void(fs::create_directories(dir.path() / name)) : dir.write(name, text);
  };
  // `at_end` is called once the run's work is done, right before it settles.
  auto run = [&](const std::function<void()>& at_end) {
    vx::RunLedger ledgered(ledger);
    continue_both();
    for (const auto& file : {replaced, own}) {
      vx::TextOut out(file, vx::TextOut::Mode::Replace);
      out.a("written").nl();
      out.close();
    }
    EXPECT_TRUE(vx::RunLedger::remove_when_settled(folder));
    // A file the run made itself goes at once, as a failed run would take it away too.
    EXPECT_FALSE(vx::RunLedger::remove_when_settled(own));
    fs::remove(own);
    at_end();
    ledgered.settle();
  };
  const auto put_right = [&] {
    vx::RunLedger::carry_out(ledger);
    vx::fsx::remove_stale_temporaries(dir.path(), true);
    vx::RunLedger::remove_stale_asides(folder);
  };
  vxtest::kill_across_the_end(lay_out_before, run, put_right, folder_state);
  // The whole run, as a run that is not killed leaves it.
  lay_out_before();
  run([] {});
  EXPECT_EQ(vxtest::bytes(replaced), "written\n");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(own));
}

}  // namespace
