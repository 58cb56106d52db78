// Running the built QuenrathP on a folder as a batch job, and reading its result files back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "fixture.hpp"

namespace qptest {

struct RunOutcome {
  vx::ProcessResult res;
  std::string out, err;
};

inline RunOutcome run_qp(const TempDir& dir) {
  RunOutcome r;
  r.res = vx::run_process(std::filesystem::path(VX_BIN_DIR) / "QuenrathP", {}, dir.path,
                          vx::Redirect{"out.txt", "err.txt", false, false});
  r.out = dir.read("out.txt");
  r.err = dir.read("err.txt");
  return r;
}

inline void setup(const TempDir& dir, const Params& p, const std::string& data, const std::string& seed = "-3",
                  const std::string& geno = "") {
  dir.write("DataFormatParameters.txt", p.text());
  dir.write("Data.txt", data);
  if (!seed.empty()) dir.write("Seed.txt", " " + seed + "\n");
  if (!geno.empty()) dir.write("Geno.txt", geno);
}

// The numbers of every line of a text file, one vector per line.
inline std::vector<std::vector<double>> table(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<double> row;
    std::string w;
    while (ls >> w) {
      try {
        std::size_t used = 0;
        const double v = std::stod(w, &used);
        if (used == w.size()) row.push_back(v);
      } catch (...) {
      }
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace qptest
