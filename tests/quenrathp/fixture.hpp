// Small helpers of the QuenrathP tests: a temporary folder, and a parameter file assembled from its
// settings so that each case changes only what it is about.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace qptest {

// Owns a new folder under the system's temporary directory for as long as the object lives. A copy
// would hold the same path, and whichever went first would delete the folder under the other, so
// pass it by reference.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("qptest_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    // With an error code, remove_all reports a failed deletion there instead of throwing out of
    // the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  // Replaces any earlier content; a subfolder in the name must already exist, since the stream
  // creates none.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name) << text;
  }
  // A missing file reads as an empty string, just like an empty one.
  std::string read(const std::string& name) const {
    std::ifstream in(path / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Every setting is text that goes into the file unchanged, so a case can also give malformed or
// out-of-range values.
struct Params {
  std::string title = " Test";
  std::string analysis = " Blup";
  std::string files = "Data.txt";
  std::vector<std::string> columns = {" Animal ,!P,0,F", " Sire ,!P", " Dam ,!P", " Sex ,!I", " WWG ,!R"};
  std::string missing = "-99";
  std::string fixedeffects = "Sex";
  std::string fixedregression = "None";
  std::string yvariable = "WWG";
  std::string solver = "NoSnp";
  std::string numbersnp = "0";
  std::string tgv = "1.0";
  std::string snpvar = "1.0";
  std::string vara = "20.0";
  std::string vare = "40.0";
  std::string vargrp = "0.0";
  std::string posteriormeanonly = "No";
  std::string niterations = "100", nburnin = "10", output = "10", nblup = "0";
  std::string polygenicfixed = "No", residualfixed = "No", groupfixed = "No";

  std::string text() const {
    std::string s = title + "\n" + analysis + "\n" + files + "\n";
    for (const auto& c : columns) s += c + "\n";
    // Tests search for this exact spacing, such as " nIterations ,100", to replace a value.
    auto key = [&](const std::string& label, const std::string& value) { s += " " + label + " ," + value + "\n"; };
    key("MissingValue", missing);
    key("nIterations", niterations);
    key("nBurnIn", nburnin);
    key("OutputIterationNumber", output);
    key("nBlupIterations", nblup);
    key("FixedEffects", fixedeffects);
    key("FixedRegression", fixedregression);
    key("Yvariable", yvariable);
    key("SnpSolver", solver);
    key("NumberSnp", numbersnp);
    key("TotalGeneticVariance", tgv);
    key("StartValueSnpVariance", snpvar);
    key("StartValuePolygenicVariance", vara);
    key("StartValueResidualVariance", vare);
    key("StartValueGeneticGroupVariance", vargrp);
    key("PolygenicFixed", polygenicfixed);
    key("ResidualFixed", residualfixed);
    key("GeneticGroupVarianceFixed", groupfixed);
    key("PosteriorMeanOnly", posteriormeanonly);
    return s;
  }
};

// The weaning-gain records of eight calves: animals 1-3 are parents without records.
inline const char* kCalves =
    "1 0 0 -99 -99\n"
    "2 0 0 -99 -99\n"
    "3 0 0 -99 -99\n"
    "4 1 0 1 4.5\n"
    "5 3 2 2 2.9\n"
    "6 1 2 2 3.9\n"
    "7 4 5 1 3.5\n"
    "8 3 6 1 5.0\n";

}  // namespace qptest
