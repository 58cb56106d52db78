// Running one of the built programs in a test's folder, its standard output and error kept.
#pragma once

#include <filesystem>
#include <string>

#include "common/process.hpp"
#include "tests/support/scratch.hpp"

namespace vxtest {

struct RunResult {
  int status = -1;
  std::string out, err;
};

// Runs the built program `program` (from the build's bin folder) in `dir`, with its output in
// "stdout.txt" and "stderr.txt" there.
inline RunResult run_built(const fs::path& dir, const std::string& program) {
  const auto r = vx::run_process(fs::path(VX_BIN_DIR) / program, {}, dir, vx::Redirect{"stdout.txt", "stderr.txt", false});
  return {r.exit_code, bytes(dir / "stdout.txt"), bytes(dir / "stderr.txt")};
}

}  // namespace vxtest
