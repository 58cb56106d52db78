// A finished small run in a folder of its own, beside a file that no run may touch: the fixture of
// the tables of slips that must stop the built program before anything changes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/faults/runs.hpp"

namespace vxtest {

// A finished small run of the basic example (40 animals a generation: 20 males and 20 females),
// with a file beside its folder that no run may touch.
class FinishedRun {
 public:
  FinishedRun() : root_("early") {
    fs::create_directories(base());
    copy_example("basic", base());
    write_text(base() / "VexmoorSpec.txt", small_vexmoor_spec());
    const TempDir logs("earlylogs");
    const auto ran = run_program("vexmoor", base(), logs.path());
    EXPECT_EQ(ran.result.exit_code, 0) << describe(ran);
    fs::create_directories(root_.path() / "outside");
    write_text(root_.path() / "outside" / "keep.txt", "not the run's\n");
  }
  fs::path base() const { return root_.path() / "run"; }

  // A copy of the run's folder with `spec` and `files`, where the program must stop printing every
  // text of `said`, and leave every file, the seed files included, as it was.
  // `prepare`, when given, changes the copy further before the run.
  void expect_stop(const std::string& name, const std::string& spec, const std::vector<std::string>& said,
                   const std::vector<std::pair<std::string, std::string>>& files = {},
                   const std::function<void(const fs::path&)>& prepare = {}) const {
    SCOPED_TRACE(name);
    const fs::path dir = root_.path() / "case";
    fs::remove_all(dir);
    fs::copy(base(), dir, fs::copy_options::recursive);
    write_text(dir / "VexmoorSpec.txt", spec);
    for (const auto& [file, text] : files) write_text(dir / file, text);
    // What `prepare` changes stands for a run that left its folder so: the run's files are listed
    // anew, so that a window's check of the run against its list passes on to what the case is about.
    if (prepare) {
      prepare(dir);
      relist(dir);
    }
    const auto before = files_under(dir);
    const auto outside = files_under(root_.path() / "outside");
    const TempDir logs("earlycaselogs");
    const auto ran = run_program("vexmoor", dir, logs.path());
    EXPECT_NE(ran.result.exit_code, 0) << describe(ran);
    EXPECT_EQ(ran.result.signal, 0) << describe(ran);
    for (const auto& text : said) EXPECT_NE((ran.out + ran.err).find(text), std::string::npos) << text << "\n" << describe(ran);
    expect_same_files(files_under(dir), before);
    expect_same_files(files_under(root_.path() / "outside"), outside);
    EXPECT_TRUE(temporaries_under(dir).empty());
  }

 private:
  TempDir root_;
};

}  // namespace vxtest
