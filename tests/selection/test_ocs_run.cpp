// Optimal-contribution selection on true values run end to end by the program as built, the
// example made small, and checked cycle by cycle from the cycle folders' files alone: the
// relationship matrices recomputed here from the genotype files, the contributions within the
// target, the mating list's counts close to them, the pedigree's parents the mating list's
// positions, and the average coancestry's values the quadratic forms of the recomputed matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "tests/run/spec_fixture.hpp"
#include "tests/support/scratch.hpp"
#include "tests/tools/ocsfixture.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::bytes;
using vxtest::Edit;
using vxtest::lines;
using vxtest::TempDir;
using vxtest::words;

constexpr std::int64_t kBurnin = 2, kSelection = 3, kSize = 300;
constexpr double kDeltaC = 0.01;

std::string small_ocs(std::vector<Edit> more = {}, const char* example = "selection-ocs") {
  std::vector<Edit> edits = {
      {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn," + std::to_string(kBurnin)},
      {"NumberGenerationsSelection", "NumberGenerationsSelection," + std::to_string(kSelection)},
      {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant," + std::to_string(kSize)},
      {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant,10"},
      {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant,100"},
      {"StartStopGeneration", "StartStopGeneration,1," + std::to_string(kBurnin + kSelection)},
      {"NumberOfChromosomes", "NumberOfChromosomes,2"},
      {"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,Specified,1.0"},
      {"numberofhaplotypes", "numberofhaplotypes,600"},
      {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,100"},
      {"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,Off"},
  };
  edits.insert(edits.end(), more.begin(), more.end());
  return vxtest::edited(bytes(fs::path(VX_SOURCE_DIR) / "examples" / example / "VexmoorSpec.txt"), edits);
}

int run_vexmoor(const TempDir& dir, const fs::path& program = fs::path(VX_BIN_DIR) / "vexmoor") {
  const auto r = vx::run_process(program, {}, dir.path(), vx::Redirect{"stdout.txt", "stderr.txt", false});
  return r.exit_code;
}

ocstest::Codes read_codes(const fs::path& file, std::int64_t& firstid) {
  ocstest::Codes c;
  for (const auto& line : lines(file)) {
    const auto w = words(line);
    if (c.n == 0) {
      firstid = std::stoll(w[0]);
      c.m = static_cast<std::int64_t>(w.size()) - 1;
    }
    for (std::size_t k = 1; k < w.size(); ++k) c.v.push_back(std::stoi(w[k]));
    ++c.n;
  }
  return c;
}

double form(const std::vector<double>& g, const std::vector<double>& x) {
  const std::size_t n = x.size();
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) s += x[i] * g[i * n + j] * x[j];
  return s;
}

struct Pedigree {
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> parents;  // by id
  std::map<std::int64_t, std::int64_t> generation;
  explicit Pedigree(const fs::path& dir) {
    const auto table = lines(dir / "SimulatedData/PedigreeTbvTdvTpv.txt");
    for (std::size_t k = 1; k < table.size(); ++k) {
      const auto w = words(table[k]);
      const std::int64_t id = std::stoll(w[1]);
      generation[id] = std::stoll(w[0]);
      parents[id] = {std::stoll(w[2]), std::stoll(w[3])};
    }
  }
};

void check_cycles(const fs::path& dir) {
  const Pedigree ped(dir);
  const auto coancestry = lines(dir / "SimulatedData/AverageCoancestry.txt");
  ASSERT_EQ(coancestry.size(), static_cast<std::size_t>(kSelection + 2));
  EXPECT_EQ(coancestry[0], "Generation      SelectionCycle     BeforeSelection      AfterSelection");
  std::int64_t first1 = 0;
  const ocstest::Codes cycle1 = read_codes(dir / "Selection/SelectionFolder1/TmpQtnGenotypeTest.txt", first1);
  const std::vector<double> base = ocstest::frequencies(cycle1);
  for (std::int64_t s = 1; s <= kSelection; ++s) {
    SCOPED_TRACE("cycle " + std::to_string(s));
    const fs::path folder = dir / ("Selection/SelectionFolder" + std::to_string(s));
    std::int64_t first = 0;
    const ocstest::Codes codes = read_codes(folder / "TmpQtnGenotypeTest.txt", first);
    const std::int64_t n = codes.n, last = first + n - 1;
    const std::vector<double> own = ocstest::vanraden_by_hand(codes, ocstest::frequencies(codes));

    // Contributions within the target, the frontier spanning it.
    const auto frontier = lines(folder / "TolvaneResults/Frontier.txt");
    ASSERT_EQ(frontier.size(), 3u);
    const double least = std::stod(words(frontier[1])[2]), chosen = std::stod(words(frontier[2])[2]);
    EXPECT_EQ(words(frontier[2])[4], "Target");
    EXPECT_NEAR(chosen - least, kDeltaC, 1e-8);
    std::vector<double> c;
    for (std::size_t k = 1; k < lines(folder / "TolvaneResults/Contributions.txt").size(); ++k)
      c.push_back(std::stod(words(lines(folder / "TolvaneResults/Contributions.txt")[k])[4]));
    ASSERT_EQ(static_cast<std::int64_t>(c.size()), n);
    EXPECT_LE(form(own, c) / 2, least + kDeltaC + 1e-9);

    // The mating list's counts give nearly the same coancestry; the pedigree's parents are its
    // positions turned into ids.
    const auto matings = lines(folder / "TolvaneResults/MatingListFinal.txt");
    ASSERT_EQ(static_cast<std::int64_t>(matings.size()), kSize);
    std::vector<double> counts(static_cast<std::size_t>(n), 0.0);
    for (std::int64_t i = 0; i < kSize; ++i) {
      const auto w = words(matings[static_cast<std::size_t>(i)]);
      const std::int64_t sire = std::stoll(w[0]), dam = std::stoll(w[1]);
      counts[static_cast<std::size_t>(sire - 1)] += 1.0 / (2.0 * kSize);
      counts[static_cast<std::size_t>(dam - 1)] += 1.0 / (2.0 * kSize);
      const auto& p = ped.parents.at(last + 1 + i);
      EXPECT_EQ(p.first, first + sire - 1);
      EXPECT_EQ(p.second, first + dam - 1);
    }
    // Rounding to whole slots moves it by O(1/N). The example's QTN outnumber the candidates, so
    // the best contributions are one sparse vector; with fewer QTN than candidates, equally good
    // dense vectors give most candidates about one slot, and rounding those moved it by up to
    // 0.12 ΔC.
    EXPECT_NEAR(form(own, counts) / 2, chosen, 0.1 * kDeltaC);

    // Average coancestry against cycle 1's frequencies: equal contributions, and the offspring
    // counts of the pedigree.
    const std::vector<double> onbase = ocstest::vanraden_by_hand(codes, base);
    std::vector<double> equal(static_cast<std::size_t>(n), 1.0 / static_cast<double>(n));
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    double total = 0.0;
    for (const auto& [id, p] : ped.parents)
      if (ped.generation.at(id) == kBurnin + s)
        for (const std::int64_t parent : {p.first, p.second})
          if (parent >= first && parent <= last) {
            x[static_cast<std::size_t>(parent - first)] += 1.0;
            total += 1.0;
          }
    for (double& v : x) v /= total;
    const auto row = words(coancestry[static_cast<std::size_t>(s)]);
    EXPECT_EQ(std::stoll(row[0]), kBurnin + s - 1);
    EXPECT_EQ(row[1], s == 1 ? "-" : std::to_string(s - 1));
    EXPECT_NEAR(std::stod(row[2]), form(onbase, equal), 1e-10);
    EXPECT_NEAR(std::stod(row[3]), form(onbase, x), 1e-10);
  }
  // The last generation against the same base.
  std::int64_t firstlast = 0;
  const ocstest::Codes lastgen =
      read_codes(dir / ("Selection/SelectionFolder" + std::to_string(kSelection) + "/TmpQtnGenotypeLastGeneration.txt"),
                 firstlast);
  const auto row = words(coancestry.back());
  EXPECT_EQ(row, (std::vector<std::string>{std::to_string(kBurnin + kSelection), std::to_string(kSelection), row[2], "-"}));
  EXPECT_NEAR(std::stod(row[2]),
              form(ocstest::vanraden_by_hand(lastgen, base),
                   std::vector<double>(static_cast<std::size_t>(lastgen.n), 1.0 / static_cast<double>(lastgen.n))),
              1e-10);
}

// The realised drift on the matrix's loci, pooled over the cycles: D = Σ_j (p'_j - p_j)² / Σ_j
// p_j(1-p_j) between the candidates (p) and their offspring (p') equals x'Gx/2 of the realised
// contributions x (G on the candidates' own frequencies) plus the Mendelian sampling term
// Σ_i x_i H_i / (8N Σ p(1-p)), H_i the loci where candidate i is heterozygous, within sampling
// error: per locus the Mendelian deviation e_j has variance v_j = Σ_i n_i het_ij / (4 (2N)²) over
// the n_i gametes of parent i, so D Σp(1-p) has variance Σ_j (2 v_j² + 4 a_j² v_j), a_j the
// deviation the contributions alone give.
void check_realised_rate(const fs::path& dir) {
  double observed = 0.0, expected = 0.0, variance = 0.0;
  for (std::int64_t s = 1; s <= kSelection; ++s) {
    const fs::path folder = dir / ("Selection/SelectionFolder" + std::to_string(s));
    std::int64_t first = 0, firstoff = 0;
    const ocstest::Codes parents = read_codes(folder / "TmpQtnGenotypeTest.txt", first);
    const ocstest::Codes offspring =
        s < kSelection ? read_codes(dir / ("Selection/SelectionFolder" + std::to_string(s + 1)) / "TmpQtnGenotypeTest.txt", firstoff)
                       : read_codes(folder / "TmpQtnGenotypeLastGeneration.txt", firstoff);
    ASSERT_EQ(parents.m, offspring.m);
    const std::vector<double> p = ocstest::frequencies(parents), q = ocstest::frequencies(offspring);
    std::vector<double> gametes(static_cast<std::size_t>(parents.n), 0.0);
    for (const auto& line : lines(folder / "TolvaneResults/MatingListFinal.txt")) {
      const auto w = words(line);
      gametes[static_cast<std::size_t>(std::stoll(w[0]) - 1)] += 1.0;
      gametes[static_cast<std::size_t>(std::stoll(w[1]) - 1)] += 1.0;
    }
    const double twon = 2.0 * static_cast<double>(offspring.n);
    double d = 0.0, cycleobs = 0.0, cycleexp = 0.0, cyclevar = 0.0;
    for (std::int64_t j = 0; j < parents.m; ++j) {
      const double pj = p[static_cast<std::size_t>(j)];
      d += pj * (1.0 - pj);
      double a = 0.0, v = 0.0;
      for (std::int64_t i = 0; i < parents.n; ++i) {
        const double n_i = gametes[static_cast<std::size_t>(i)];
        a += n_i / twon * (parents.at(i, j) / 2.0 - pj);
        if (parents.at(i, j) == 1) v += n_i / (4.0 * twon * twon);
      }
      const double e = q[static_cast<std::size_t>(j)] - pj;
      cycleobs += e * e;
      cycleexp += a * a + v;
      cyclevar += 2.0 * v * v + 4.0 * a * a * v;
    }
    observed += cycleobs / d;
    expected += cycleexp / d;
    variance += cyclevar / (d * d);
    // The expectation is the target's increase plus the Mendelian term, give or take the rounding
    // of the contributions to slots.
    EXPECT_GT(cycleexp / d, kDeltaC) << "cycle " << s;
  }
  const double se = std::sqrt(variance);
  EXPECT_NEAR(observed, expected, 4.0 * se) << "pooled over " << kSelection << " cycles: observed " << observed
                                            << ", expected " << expected << ", standard error " << se;
}

// Every file under the folders that must come out the same from the same seed.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const char* sub : {"SimulatedData", "Selection"})
    for (const auto& e : fs::recursive_directory_iterator(dir / sub))
      if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = bytes(e.path());
  // The pedigree names the folder each individual was made in.
  out.erase("SimulatedData/Pedigree.txt");
  return out;
}

TEST(OptimalContributionRuns, EveryCycleChecksFromItsFilesAndTheSeedGivesTheSameBytes) {
  TempDir a("ocsa"), b("ocsb");
  for (const TempDir* d : {&a, &b}) {
    d->write("VexmoorSpec.txt", small_ocs());
    d->write("Seed.txt", "-3\n");
    ASSERT_EQ(run_vexmoor(*d), 0) << bytes(d->path() / "stdout.txt") << bytes(d->path() / "stderr.txt");
  }
  check_cycles(a.path());
  check_realised_rate(a.path());
  const auto ca = contents(a.path()), cb = contents(b.path());
  ASSERT_EQ(ca.size(), cb.size());
  for (const auto& [name, text] : ca) EXPECT_TRUE(cb.at(name) == text) << name;
}

// A window starting at cycle 3 of the same run: cycle 1's kept frequencies serve it, and the rows
// of cycles 1 and 2 stay as the first window wrote them.
TEST(OptimalContributionRuns, ContinuedWindowKeepsTheFirstRowsAndTheBase) {
  TempDir dir("ocsseam");
  dir.write("Seed.txt", "-8\n");
  const std::int64_t seam = kBurnin + 2, end = kBurnin + kSelection;
  std::string kept;
  for (const auto& [from, to] : {std::pair{std::int64_t{1}, seam}, std::pair{seam + 1, end}}) {
    dir.write("VexmoorSpec.txt",
              small_ocs({{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                         {"StartStopGeneration", "StartStopGeneration," + std::to_string(from) + "," + std::to_string(to)}}));
    ASSERT_EQ(run_vexmoor(dir), 0) << bytes(dir.path() / "stdout.txt") << bytes(dir.path() / "stderr.txt");
    if (to == seam) kept = bytes(dir.path() / "SimulatedData/AverageCoancestry.txt");
  }
  EXPECT_EQ(bytes(dir.path() / "SimulatedData/AverageCoancestry.txt").substr(0, kept.size()), kept);
  check_cycles(dir.path());
}

// On breeding values estimated by the genomic prediction program in each cycle, with the chip's
// genotypes for the matrices: each cycle's contributions reach the target, the pedigree's parents
// are the mating list's positions turned into ids, every cycle adds its coancestry row, and the
// same seed gives the same bytes.
TEST(OptimalContributionRuns, OnGenomicBreedingValuesEveryCycleReachesItsTarget) {
  const std::vector<Edit> ocs = {
      {"OptimalContributionSelectionOnOff", "OptimalContributionSelectionOnOff,On"},
      {"ComputeAverageCoancestryYesNo", "ComputeAverageCoancestryYesNo,Yes"},
      {"PercentageDifferenceInbreeding", "PercentageDifferenceInbreeding,0.01"}};
  TempDir a("ocsgblupa"), b("ocsgblupb");
  for (const TempDir* d : {&a, &b}) {
    d->write("VexmoorSpec.txt", small_ocs(ocs, "selection-gblup"));
    d->write("Seed.txt", "-5\n");
    ASSERT_EQ(run_vexmoor(*d), 0) << bytes(d->path() / "stdout.txt") << bytes(d->path() / "stderr.txt");
  }
  const Pedigree ped(a.path());
  for (std::int64_t s = 1; s <= kSelection; ++s) {
    SCOPED_TRACE("cycle " + std::to_string(s));
    const fs::path folder = a.path() / ("Selection/SelectionFolder" + std::to_string(s));
    // The candidates are the generation before the one bred, each with its estimate.
    const std::int64_t first = kSize * (kBurnin + s - 2) + 1, last = first + kSize - 1;
    const auto ebv = lines(folder / "Ebv.txt");
    ASSERT_EQ(ebv.size(), static_cast<std::size_t>(kSize));
    EXPECT_EQ(std::stoll(words(ebv.front())[0]), first);
    EXPECT_EQ(std::stoll(words(ebv.back())[0]), last);
    const auto frontier = lines(folder / "TolvaneResults/Frontier.txt");
    ASSERT_EQ(frontier.size(), 3u);
    EXPECT_EQ(words(frontier[2])[4], "Target");
    EXPECT_NEAR(std::stod(words(frontier[2])[2]) - std::stod(words(frontier[1])[2]), kDeltaC, 1e-8);
    const auto matings = lines(folder / "TolvaneResults/MatingListFinal.txt");
    ASSERT_EQ(static_cast<std::int64_t>(matings.size()), kSize);
    for (std::int64_t i = 0; i < kSize; ++i) {
      const auto w = words(matings[static_cast<std::size_t>(i)]);
      const auto& p = ped.parents.at(last + 1 + i);
      EXPECT_EQ(p.first, first + std::stoll(w[0]) - 1);
      EXPECT_EQ(p.second, first + std::stoll(w[1]) - 1);
    }
  }
  EXPECT_EQ(lines(a.path() / "SimulatedData/AverageCoancestry.txt").size(), static_cast<std::size_t>(kSelection + 2));
  const auto ca = contents(a.path()), cb = contents(b.path());
  ASSERT_EQ(ca.size(), cb.size());
  for (const auto& [name, text] : ca) EXPECT_TRUE(cb.at(name) == text) << name;
}

// A stand-in that is neither in the working folder nor beside the simulator stops the first cycle
// before it breeds: the step's failure line, then a stop naming the program and the cycle folder it
// was wanted in; generation g is not made, and the run, which did not end well, leaves the folder
// as it found it (the settings and the seed alone, besides the screen's logs).
TEST(OptimalContributionRuns, AMissingProgramStopsNamingProgramAndFolder) {
  struct Case {
    const char* missing;
    std::vector<const char*> beside;  // copied beside the simulator's copy
    const char* failure;
  };
  const Case cases[] = {
      {"Ostrel", {"macs", "Pellick", "Tolvane"}, "failure : Vexmoor : RunOstrel"},
      {"Tolvane", {"macs", "Pellick", "Ostrel"}, "failure : Vexmoor : RunTolvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    TempDir bin("ocsbin"), dir("ocsmissing");
    for (const char* p : c.beside) fs::copy_file(fs::path(VX_BIN_DIR) / p, bin.path() / p);
    fs::copy_file(fs::path(VX_BIN_DIR) / "vexmoor", bin.path() / "vexmoor");
    dir.write("VexmoorSpec.txt", small_ocs());
    dir.write("Seed.txt", "-3\n");
    EXPECT_NE(run_vexmoor(dir, bin.path() / "vexmoor"), 0);
    const std::string out = bytes(dir.path() / "stdout.txt"), err = bytes(dir.path() / "stderr.txt");
    const fs::path folder = dir.path() / "Selection/SelectionFolder1";
    EXPECT_NE(out.find(c.failure), std::string::npos) << out;
    const std::string said = out + err;
    for (const std::string& s : {std::string("the program ") + c.missing + " in ", std::string("Selection/SelectionFolder1:"),
                                 std::string("not found")})
      EXPECT_NE(said.find(s), std::string::npos) << s << "\n" << said;
    EXPECT_NE(out.find("Generation   " + std::to_string(kBurnin) + " / Selection cycle   1"), std::string::npos) << out;
    EXPECT_EQ(out.find("Haplotypes dropped in selection generation"), std::string::npos) << out;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Seed.txt", "VexmoorSpec.txt", "stderr.txt", "stdout.txt"}));
    EXPECT_EQ(bytes(dir.path() / "Seed.txt"), "-3\n");
    EXPECT_FALSE(fs::exists(folder));
  }
}

// The other examples' target of 1.0 cannot be reached: the mate allocation ends at the most
// meritorious choice, short of it, and the run stops with 110001 before the generation is bred,
// saying how far the frontier reaches; the folder is left as the run found it.
TEST(OptimalContributionRuns, UnreachableTargetStops110001) {
  TempDir dir("ocsfar");
  dir.write("VexmoorSpec.txt", small_ocs({{"PercentageDifferenceInbreeding", "PercentageDifferenceInbreeding,1.0"}}));
  dir.write("Seed.txt", "-3\n");
  EXPECT_EQ(run_vexmoor(dir), 177);
  EXPECT_NE(bytes(dir.path() / "stdout.txt").find("  ERROR: The specified PercentageDifferenceInbreeding\n  has not been reached"),
            std::string::npos);
  EXPECT_NE(bytes(dir.path() / "stderr.txt").find("STOP 110001"), std::string::npos);
  EXPECT_NE(bytes(dir.path() / "stdout.txt").find("the frontier of selection cycle 1 reaches an increase of "),
            std::string::npos);
  EXPECT_NE(bytes(dir.path() / "stdout.txt").find("where the most meritorious choice stays within the bound"),
            std::string::npos);
  EXPECT_EQ(bytes(dir.path() / "Seed.txt"), "-3\n");
  EXPECT_FALSE(fs::exists(dir.path() / "Selection"));
}

}  // namespace
