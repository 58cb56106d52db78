// Running the built program on a settings file with a slip, in a folder that holds a seed and an
// earlier run's output: the run must stop, naming what to change, and leave every file as it was.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "spec_fixture.hpp"

namespace vxtest {

inline std::string example_spec(const std::string& example) {
  return bytes(fs::path(VX_SOURCE_DIR) / "examples" / example / "VexmoorSpec.txt");
}

// The settings of the optimal-contribution example, the fixture of the slip tables.
inline const std::string& ocs_spec() {
  static const std::string spec = example_spec("selection-ocs");
  return spec;
}

struct Stopped {
  int status = 0;
  std::string out, err;
};

// Runs the program on `spec` in a folder that holds a seed, the seed of an earlier run and an
// output of an earlier run, and checks that the run stops and that no file changes.
inline Stopped run_slip(const std::string& spec) {
  TempDir dir("slip");
  dir.write("VexmoorSpec.txt", spec);
  dir.write("Seed.txt", "-12345\n");
  dir.write("SeedOld.txt", "-999\n");
  fs::create_directories(dir.path() / "SimulatedData");
  dir.write("SimulatedData/Pedigree.txt", "from an earlier run\n");
  const auto before = files_under(dir.path());
  const TempDir logs("sliplogs");
  const auto r = vx::run_process(fs::path(VX_BIN_DIR) / "vexmoor", {}, dir.path(),
                                 vx::Redirect{logs.path() / "stdout.txt", logs.path() / "stderr.txt", false});
  Stopped s{r.exit_code, bytes(logs.path() / "stdout.txt"), bytes(logs.path() / "stderr.txt")};
  EXPECT_NE(s.status, 0) << s.out << s.err;
  EXPECT_EQ(files_under(dir.path()), before) << s.out;
  EXPECT_FALSE(fs::exists(dir.path() / "Chromosomes"));
  return s;
}

// A slip and what the stop must print ("{x}": the number of the line that reads x or gives key x).
struct Slip {
  std::string name;
  std::vector<Edit> edits;
  std::string printed;
  std::string spec = ocs_spec();
};

inline void expect_slip(const Slip& c) {
  SCOPED_TRACE(c.name);
  const std::string spec = edited(c.spec, c.edits);
  const auto s = run_slip(spec);
  const std::string want = with_lines(spec, c.printed);
  EXPECT_NE((s.out + s.err).find(want), std::string::npos) << want << "\n" << s.out << s.err;
}

}  // namespace vxtest
