// Shared pieces of the pedigree tests: a run built by hand with the settings a small specification
// gives, a scratch folder that the test works in, and readers of the written files that do not go
// through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch.hpp"
#include "tests/support/smallrun.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"

namespace pedtest {

namespace fs = std::filesystem;

struct Scheme {
  std::vector<std::int64_t> sizes;  // individuals of generations 1..ngen+ngensel
  std::int64_t ngen = 0;
  // Parents taken from generation j (element j-1) for generation j+1.
  std::vector<std::int64_t> sires, dams, rand, selfed;
  bool plants = false;
  std::string gendermatters = "yes";
  std::vector<std::int64_t> dhgens;  // doubled-haploid generations
  std::string pedigreestatus = "Internal";
  std::int64_t seed = -4711;
};

inline void fill(vx::Array1<std::int64_t>& a, const std::vector<std::int64_t>& v, std::int64_t n) {
  a.assign(1, n, 0);
  for (std::size_t k = 0; k < v.size() && static_cast<std::int64_t>(k) < n; ++k)
    a(static_cast<std::int64_t>(k) + 1) = v[k];
}

// The settings a specification with the scheme gives, and the generation sizes that follow from
// them, as the pedigree phase finds them before it builds the pedigree.
inline void fillscheme(const Scheme& s, vx::core::Settings& g, vx::core::Population& pop) {
  const auto nall = static_cast<std::int64_t>(s.sizes.size());
  vx::core::GenomeLayout nocounts;  // the scheme asks for no per-chromosome counts
  vxtest::SmallRun(s.sizes).burnin(s.ngen).fill(g, pop, nocounts);
  g.plantbreedonoff = s.plants;
  g.animbreedonoff = !s.plants;
  g.gendermatters.set(s.gendermatters);
  const std::int64_t np = nall == 1 ? 1 : nall - 1;
  fill(g.nsireinthisgen, s.sires, np);
  fill(g.ndaminthisgen, s.dams, np);
  fill(g.nrandparinthisgen, s.rand, np);
  fill(g.nselfedparinthisgen, s.selfed, np);
  g.ngendh = static_cast<std::int64_t>(s.dhgens.size());
  if (g.ngendh > 0) {
    g.createdhinthisgen.assign(1, nall, 0);
    for (auto d : s.dhgens) g.createdhinthisgen(d) = 1;
  }
  g.pedigreestatus.set(s.pedigreestatus);
  if (s.pedigreestatus != "Internal") g.pedigreefile.set(s.pedigreestatus);
}

// What the routines below the pedigree phase take: the settings, the individuals and the run's
// random stream.
struct Records {
  vx::core::Settings settings;
  vx::core::Population pop;
  vx::core::Ran1 rng;
};

inline Records makerecords(const Scheme& s) {
  Records run;
  fillscheme(s, run.settings, run.pop);
  run.rng.idum = s.seed;
  return run;
}

// A whole run with the same settings, for the tests that drive the pedigree phase itself.
inline vx::core::Run makerun(const Scheme& s) {
  vx::core::Run run;
  fillscheme(s, run.global, run.global);
  run.rng.idum = s.seed;
  return run;
}

// Works in a fresh folder holding "SimulatedData/", and returns to the previous folder afterwards.
class InTempDir : public vxtest::Scratch {
 protected:
  InTempDir() : Scratch("ped", {vx::core::files::simulateddata}) {}
};

using vxtest::bytes;
using vxtest::lines;
using vxtest::write_text;

// One pedigree row as the files hold it, read with the standard library.
struct Row {
  std::int64_t gen, old, id, sire, dam;
  std::string path;
};

inline std::int64_t field(const std::string& line, std::size_t from, std::size_t width) {
  return std::stoll(line.substr(from, width));
}

inline std::vector<Row> pedigreerows(const fs::path& p = "SimulatedData/Pedigree.txt") {
  std::vector<Row> rows;
  const auto ls = lines(p);
  for (std::size_t k = 1; k < ls.size(); ++k) {
    const std::string& l = ls[k];
    std::string path = l.substr(101);
    path.erase(path.find_last_not_of(' ') + 1);
    rows.push_back({field(l, 0, 20), field(l, 20, 20), field(l, 40, 20), field(l, 60, 20), field(l, 80, 20), path});
  }
  return rows;
}

// Genders by global id (element 0 unused), from the gender file.
inline std::vector<std::int64_t> genders(const fs::path& p = "SimulatedData/Gender.txt") {
  std::vector<std::int64_t> out{0};
  const auto ls = lines(p);
  for (std::size_t k = 1; k < ls.size(); ++k) out.push_back(field(ls[k], 40, 20));
  return out;
}

}  // namespace pedtest
