// Whole runs through the selection generations, checked against what the tables they leave imply:
// the parents are the best candidates by the criterion recomputed from the true-value table and the
// genders, offspring inherit half of each parent's breeding value, phenotypic selection responds as
// the regression of breeding value on phenotype predicts, and gametes cross over as often as their
// parent's map length says.
//
// Most runs use a program whose cycle files only make each cycle's folder, so that what is checked
// is the phase's own work; one run of the program as built checks the cycle files against the
// tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "tests/run/spec_fixture.hpp"
#include "tests/support/scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::bytes;
using vxtest::Edit;
using vxtest::edited;
using vxtest::lines;
using vxtest::TempDir;
using vxtest::words;

struct RunResult {
  int status = -1;
  std::string out, err;
};

RunResult run_program(const TempDir& dir, const char* program = "vexmoor_cyclefolders") {
  const auto r = vx::run_process(fs::path(VX_BIN_DIR) / program, {}, dir.path(),
                                 vx::Redirect{"stdout.txt", "stderr.txt", false});
  return {r.exit_code, bytes(dir.path() / "stdout.txt"), bytes(dir.path() / "stderr.txt")};
}

constexpr std::int64_t kBurnin = 2;
constexpr std::int64_t kSelection = 4;
constexpr std::int64_t kSize = 200;
constexpr std::int64_t kSires = 10;
constexpr std::int64_t kDams = 50;
constexpr std::int64_t kChromosomes = 2;
constexpr std::int64_t kModels = 4;

// An example's VexmoorSpec.txt made small: 2 burn-in and 4 selection generations of 200 animals, 10
// sires and 50 dams, 2 chromosomes of 1 Morgan.
std::string small_spec(const std::string& example, std::vector<Edit> more = {}) {
  std::vector<Edit> edits = {
      {"NumberGenerationsBurnIn", "NumberGenerationsBurnIn," + std::to_string(kBurnin)},
      {"NumberGenerationsSelection", "NumberGenerationsSelection," + std::to_string(kSelection)},
      {"NumberOfIndividualsInEachGeneration", "NumberOfIndividualsInEachGeneration,Constant," + std::to_string(kSize)},
      {"NumberOfSiresInEachGeneration", "NumberOfSiresInEachGeneration,Constant," + std::to_string(kSires)},
      {"NumberOfDamsInEachGeneration", "NumberOfDamsInEachGeneration,Constant," + std::to_string(kDams)},
      {"StartStopGeneration", "StartStopGeneration,1," + std::to_string(kBurnin + kSelection)},
      {"NumberOfChromosomes", "NumberOfChromosomes," + std::to_string(kChromosomes)},
      {"ChromosomeLengthMorgansVexmoor", "ChromosomeLengthMorgansVexmoor,Specified,1.0"},
      {"numberofhaplotypes", "numberofhaplotypes,400"},
      {"nSnpPerChipPerChromosme", "nSnpPerChipPerChromosme,100"},
      {"WriteFullSequenceOutOnOff", "WriteFullSequenceOutOnOff,Off"},
  };
  edits.insert(edits.end(), more.begin(), more.end());
  return edited(bytes(fs::path(VX_SOURCE_DIR) / "examples" / example / "VexmoorSpec.txt"), edits);
}

// A finished run in a folder of its own.
struct Finished {
  explicit Finished(const std::string& spec, const std::string& seed = "-1") : dir("sel") {
    dir.write("VexmoorSpec.txt", spec);
    dir.write("Seed.txt", seed + "\n");
    result = run_program(dir);
  }
  TempDir dir;
  RunResult result;
};

// The run's individuals as its tables give them, by id (element 0 unused).
struct Individuals {
  std::vector<std::int64_t> gen, sire, dam, gender;
  std::vector<std::vector<double>> tbv, tpv;  // [id][trait], QTN model 1
  std::vector<std::int64_t> crosssire, crossdam;
  std::int64_t ntraits = 0;

  Individuals(const fs::path& dir, std::int64_t nt) : ntraits(nt) {
    const auto table = lines(dir / "SimulatedData/PedigreeTbvTdvTpv.txt");
    const auto genders = lines(dir / "SimulatedData/Gender.txt");
    const auto counts = lines(dir / "SimulatedData/RecombinationCount.txt");
    const std::size_t n = table.size() - 1;
    EXPECT_EQ(genders.size(), n + 1);
    EXPECT_EQ(counts.size(), n);
    gen = sire = dam = gender = crosssire = crossdam = std::vector<std::int64_t>(n + 1, 0);
    tbv = tpv = std::vector<std::vector<double>>(n + 1, std::vector<double>(static_cast<std::size_t>(nt)));
    for (std::size_t id = 1; id <= n; ++id) {
      const auto w = words(table[id]);
      EXPECT_EQ(std::stoll(w[1]), static_cast<std::int64_t>(id));
      gen[id] = std::stoll(w[0]);
      sire[id] = std::stoll(w[2]);
      dam[id] = std::stoll(w[3]);
      for (std::int64_t t = 0; t < nt; ++t) {
        tbv[id][static_cast<std::size_t>(t)] = std::stod(w[static_cast<std::size_t>(4 + t * kModels)]);
        tpv[id][static_cast<std::size_t>(t)] = std::stod(w[static_cast<std::size_t>(4 + (2 * nt + t) * kModels)]);
      }
      gender[id] = std::stoll(words(genders[id])[2]);
      const auto c = words(counts[id - 1]);
      crosssire[id] = std::stoll(c[1]);
      crossdam[id] = std::stoll(c[2]);
    }
  }
  std::vector<std::int64_t> ofgeneration(std::int64_t g) const {
    std::vector<std::int64_t> ids;
    for (std::size_t id = 1; id < gen.size(); ++id)
      if (gen[id] == g) ids.push_back(static_cast<std::int64_t>(id));
    return ids;
  }
};

double mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size()); }
double sd(const std::vector<double>& v) {
  const double m = mean(v);
  double s = 0.0;
  for (const double x : v) s += (x - m) * (x - m);
  return std::sqrt(s / static_cast<double>(v.size() - 1));
}

// The criterion of each candidate: one trait's value itself, several traits' values each over its
// standard deviation among the candidates, weighted.
std::vector<double> criterion(const Individuals& ind, const std::vector<std::int64_t>& candidates, bool phenotypes,
                              const std::vector<double>& weights) {
  std::vector<double> c(candidates.size(), 0.0);
  for (std::size_t t = 0; t < weights.size(); ++t) {
    std::vector<double> v;
    for (const std::int64_t id : candidates)
      v.push_back(phenotypes ? ind.tpv[static_cast<std::size_t>(id)][t] : ind.tbv[static_cast<std::size_t>(id)][t]);
    const double scale = weights.size() == 1 ? 1.0 : weights[t] / sd(v);
    for (std::size_t k = 0; k < v.size(); ++k) c[k] += scale * v[k];
  }
  return c;
}

// The parents of generation g and their numbers of offspring are those of truncation on the
// criterion: the best `n` candidates of the gender, in ranking order, each with size/n offspring
// and the first size%n one more.
void expect_truncation(const Individuals& ind, std::int64_t g, bool phenotypes, const std::vector<double>& weights) {
  SCOPED_TRACE("generation " + std::to_string(g));
  const auto candidates = ind.ofgeneration(g - 1);
  const auto c = criterion(ind, candidates, phenotypes, weights);
  const auto offspring = ind.ofgeneration(g);
  ASSERT_EQ(static_cast<std::int64_t>(offspring.size()), kSize);
  for (const std::int64_t gender : {1, 2}) {
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < candidates.size(); ++k)
      if (ind.gender[static_cast<std::size_t>(candidates[k])] == gender) order.push_back(k);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return c[a] > c[b]; });
    const std::int64_t n = gender == 1 ? kSires : kDams;
    std::map<std::int64_t, std::int64_t> expected, got;
    for (std::int64_t r = 0; r < n; ++r)
      expected[candidates[order[static_cast<std::size_t>(r)]]] = kSize / n + (r < kSize % n ? 1 : 0);
    for (const std::int64_t id : offspring) ++got[gender == 1 ? ind.sire[static_cast<std::size_t>(id)] : ind.dam[static_cast<std::size_t>(id)]];
    EXPECT_EQ(got, expected) << (gender == 1 ? "sires" : "dams");
  }
}

TEST(SelectionRuns, ParentsAreTheBestCandidatesByTheCriterionOfTheTables) {
  struct Case {
    const char* name;
    std::string example;
    bool phenotypes;
    std::vector<double> weights;
    const char* seed;
  };
  const Case cases[] = {
      {"index of two traits' true breeding values", "selection-tbv", false, {0.5, 0.5}, "-1"},
      {"index of two traits, another seed", "selection-tbv", false, {0.5, 0.5}, "-4217"},
      {"one trait's phenotypes", "selection-pheno", true, {1.0}, "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished run(small_spec(c.example), c.seed);
    ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    const Individuals ind(run.dir.path(), static_cast<std::int64_t>(c.weights.size()));
    for (std::int64_t g = kBurnin + 1; g <= kBurnin + kSelection; ++g) expect_truncation(ind, g, c.phenotypes, c.weights);
    // Two traits make an index, written per cycle: each candidate's criterion as recomputed.
    for (std::int64_t s = 1; s <= kSelection; ++s) {
      const fs::path index =
          run.dir.path() / ("Selection/SelectionFolder" + std::to_string(s) + "/SelectionIndex.txt");
      ASSERT_EQ(fs::exists(index), c.weights.size() > 1);
      if (c.weights.size() == 1) continue;
      const auto candidates = ind.ofgeneration(kBurnin + s - 1);
      const auto want = criterion(ind, candidates, c.phenotypes, c.weights);
      const auto rows = lines(index);
      ASSERT_EQ(rows.size(), candidates.size());
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto w = words(rows[k]);
        EXPECT_EQ(std::stoll(w[0]), candidates[k]);
        EXPECT_NEAR(std::stod(w[1]), want[k], 1e-9) << "cycle " << s << " candidate " << candidates[k];
      }
    }
  }
}

// The same seed gives the same bytes in every file of the run's three folders; the pedigree differs
// only in the run directory each row names.
TEST(SelectionRuns, SameSeedSameBytes) {
  const Finished a(small_spec("selection-tbv"), "-11");
  const Finished b(small_spec("selection-tbv"), "-11");
  ASSERT_EQ(a.result.status, 0) << a.result.out << a.result.err;
  ASSERT_EQ(b.result.status, 0) << b.result.out << b.result.err;
  // A pedigree row ends with the run directory (column 102 on).
  auto content = [](const fs::path& p) {
    if (p.filename() != "Pedigree.txt") return bytes(p);
    std::string cut;
    for (const auto& l : lines(p)) cut += l.substr(0, 100) + "\n";
    return cut;
  };
  std::size_t compared = 0;
  for (const char* folder : {"SimulatedData", "Selection", "Chromosomes"}) {
    for (const auto& e : fs::recursive_directory_iterator(a.dir.path() / folder)) {
      if (!e.is_regular_file()) continue;
      const fs::path rel = fs::relative(e.path(), a.dir.path());
      EXPECT_EQ(content(e.path()), content(b.dir.path() / rel)) << rel;
      ++compared;
    }
  }
  EXPECT_GT(compared, 20u);
}

// Offspring breeding values regressed on the sire's and the dam's that the pedigree names: slopes
// 0.5 and 0.5, and offspring minus the parents' mean averaging 0, within four standard errors,
// pooled over the selection generations of two seeds.
TEST(SelectionRuns, OffspringInheritHalfOfEachParentsBreedingValue) {
  std::vector<double> y, x1, x2;
  for (const char* seed : {"-1", "-99"}) {
    const Finished run(small_spec("selection-pheno"), seed);
    ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    const Individuals ind(run.dir.path(), 1);
    for (std::int64_t g = kBurnin + 1; g <= kBurnin + kSelection; ++g)
      for (const std::int64_t id : ind.ofgeneration(g)) {
        const auto i = static_cast<std::size_t>(id);
        y.push_back(ind.tbv[i][0]);
        x1.push_back(ind.tbv[static_cast<std::size_t>(ind.sire[i])][0]);
        x2.push_back(ind.tbv[static_cast<std::size_t>(ind.dam[i])][0]);
      }
  }
  // Least squares of y on 1, x1, x2 through the centred normal equations.
  const double my = mean(y), m1 = mean(x1), m2 = mean(x2);
  double s11 = 0, s22 = 0, s12 = 0, s1y = 0, s2y = 0;
  for (std::size_t k = 0; k < y.size(); ++k) {
    const double a = x1[k] - m1, b = x2[k] - m2, d = y[k] - my;
    s11 += a * a, s22 += b * b, s12 += a * b, s1y += a * d, s2y += b * d;
  }
  const double det = s11 * s22 - s12 * s12;
  const double b1 = (s22 * s1y - s12 * s2y) / det;
  const double b2 = (s11 * s2y - s12 * s1y) / det;
  double rss = 0;
  std::vector<double> mendelian;
  for (std::size_t k = 0; k < y.size(); ++k) {
    const double e = (y[k] - my) - b1 * (x1[k] - m1) - b2 * (x2[k] - m2);
    rss += e * e;
    mendelian.push_back(y[k] - 0.5 * (x1[k] + x2[k]));
  }
  const double s2 = rss / static_cast<double>(y.size() - 3);
  const double se1 = std::sqrt(s2 * s22 / det), se2 = std::sqrt(s2 * s11 / det);
  EXPECT_NEAR(b1, 0.5, 4 * se1) << "sire slope, standard error " << se1;
  EXPECT_NEAR(b2, 0.5, 4 * se2) << "dam slope, standard error " << se2;
  EXPECT_NEAR(mean(mendelian), 0.0, 4 * sd(mendelian) / std::sqrt(static_cast<double>(mendelian.size())));
}

// Truncation on phenotype: the response of each generation (its mean breeding value less the
// candidates') equals b*S, b the regression of breeding value on phenotype among the candidates and
// S the offspring-weighted selection differential of the parents' phenotypes, within sampling
// error pooled over generations and seeds. Selection on breeding values gains more per generation,
// and random mating (the burn-in) less.
TEST(SelectionRuns, ResponseFollowsTheSelectionDifferentialAndTheMethod) {
  std::vector<double> residual;
  double gainpheno = 0, gaintbv = 0, gainrandom = 0;
  const std::vector<const char*> seeds = {"-1", "-31", "-777"};
  for (const char* seed : seeds) {
    for (const std::string example : {"selection-pheno", "selection-tbv"}) {
      const bool pheno = example == "selection-pheno";
      // The same single trait for both methods.
      const Finished run(small_spec("selection-pheno", pheno ? std::vector<Edit>{}
                                                             : std::vector<Edit>{{"SelectionMethod", "SelectionMethod,Tbv"}}),
                         seed);
      ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
      const Individuals ind(run.dir.path(), 1);
      auto meantbv = [&](std::int64_t g) {
        std::vector<double> v;
        for (const std::int64_t id : ind.ofgeneration(g)) v.push_back(ind.tbv[static_cast<std::size_t>(id)][0]);
        return mean(v);
      };
      const double gain = (meantbv(kBurnin + kSelection) - meantbv(kBurnin)) / kSelection;
      (pheno ? gainpheno : gaintbv) += gain / static_cast<double>(seeds.size());
      if (pheno) gainrandom += (meantbv(kBurnin) - meantbv(1)) / (kBurnin - 1) / static_cast<double>(seeds.size());
      if (!pheno) continue;
      for (std::int64_t g = kBurnin + 1; g <= kBurnin + kSelection; ++g) {
        std::vector<double> a, p;
        for (const std::int64_t id : ind.ofgeneration(g - 1)) {
          a.push_back(ind.tbv[static_cast<std::size_t>(id)][0]);
          p.push_back(ind.tpv[static_cast<std::size_t>(id)][0]);
        }
        const double ma = mean(a), mp = mean(p);
        double cov = 0, var = 0;
        for (std::size_t k = 0; k < a.size(); ++k) cov += (a[k] - ma) * (p[k] - mp), var += (p[k] - mp) * (p[k] - mp);
        std::vector<double> parents;
        for (const std::int64_t id : ind.ofgeneration(g)) {
          const auto i = static_cast<std::size_t>(id);
          parents.push_back(0.5 * (ind.tpv[static_cast<std::size_t>(ind.sire[i])][0] +
                                   ind.tpv[static_cast<std::size_t>(ind.dam[i])][0]));
        }
        residual.push_back((meantbv(g) - ma) - cov / var * (mean(parents) - mp));
      }
    }
  }
  const double se = sd(residual) / std::sqrt(static_cast<double>(residual.size()));
  EXPECT_NEAR(mean(residual), 0.0, 4 * se) << "response less b*S";
  EXPECT_GT(gaintbv, gainpheno);
  EXPECT_GT(gainpheno, gainrandom);
  EXPECT_GT(gainpheno, 0.0);
}

// Every gamete of a selection generation crosses over as often as its parent's map length says:
// nchrom x 1 Morgan without the recombination trait; with it (selected on through the index of true
// values), nchrom x the parent's own length from the recombination table, so that the counts follow
// the parents' lengths with slope 1. Counts are Poisson-like (at most one crossover per block, which
// on these chromosomes hardly matters): checked within four standard errors.
TEST(SelectionRuns, GametesCrossOverByTheirParentsMapLength) {
  const std::vector<Edit> recombination = {
      {"SelectionMethod", "SelectionMethod,Tbv"},
      {"RecombinationOnOff", "RecombinationOnOff,On"},
      {"HeritabilityOfRecombination", "HeritabilityOfRecombination,0.3"},
      {"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination,20"},
      {"InitialRecombinationIndexWeight", "InitialRecombinationIndexWeight,0.5"},
      {"NumberGenerationsSelectionOnRecombination", "NumberGenerationsSelectionOnRecombination,2"},
      {"LaterGenRecombinationIndexWeight", "LaterGenRecombinationIndexWeight,0.3"}};
  for (const bool ownlength : {false, true}) {
    SCOPED_TRACE(ownlength ? "recombination trait" : "common map length");
    const Finished run(small_spec("selection-pheno", ownlength ? recombination : std::vector<Edit>{}));
    ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    const Individuals ind(run.dir.path(), 1);
    std::vector<double> length(ind.gen.size(), 1.0);
    if (ownlength) {
      const auto table = lines(run.dir.path() / "SimulatedData/PedigreeTbvRecombination.txt");
      ASSERT_EQ(table.size(), ind.gen.size());
      for (std::size_t id = 1; id < table.size(); ++id) {
        const auto w = words(table[id]);
        length[id] = std::stod(w[5]);
        // The crossovers each row carries are those of its id's line of the count file, which is
        // read generation by generation from where the generation before left off.
        EXPECT_EQ(std::stoll(w[6]), ind.crosssire[id]) << "id " << id;
        EXPECT_EQ(std::stoll(w[7]), ind.crossdam[id]) << "id " << id;
      }
    }
    std::vector<double> x, y;
    for (std::int64_t g = kBurnin + 1; g <= kBurnin + kSelection; ++g)
      for (const std::int64_t id : ind.ofgeneration(g)) {
        const auto i = static_cast<std::size_t>(id);
        x.push_back(kChromosomes * length[static_cast<std::size_t>(ind.sire[i])]);
        y.push_back(static_cast<double>(ind.crosssire[i]));
        x.push_back(kChromosomes * length[static_cast<std::size_t>(ind.dam[i])]);
        y.push_back(static_cast<double>(ind.crossdam[i]));
      }
    const double sx = std::accumulate(x.begin(), x.end(), 0.0), sy = std::accumulate(y.begin(), y.end(), 0.0);
    EXPECT_NEAR(sy, sx, 4 * std::sqrt(sx));
    if (!ownlength) continue;
    const double mx = mean(x), my = mean(y);
    double sxx = 0, sxy = 0;
    for (std::size_t k = 0; k < x.size(); ++k) sxx += (x[k] - mx) * (x[k] - mx), sxy += (x[k] - mx) * (y[k] - my);
    EXPECT_NEAR(sxy / sxx, 1.0, 4 * std::sqrt(my / sxx)) << "slope of the crossovers on the parent's length";
  }
}

// The run's whole-run files cover every generation, and the accuracy lines of every cycle, the
// window's last generation included as cycle s+1, hold the candidates' mean and variance of their
// breeding values and the correlation of the criterion with them, recomputed from the table.
TEST(SelectionRuns, WholeRunFilesAndAccuracyLinesCoverEveryGeneration) {
  const Finished run(small_spec("selection-pheno"));
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  const fs::path d = run.dir.path();
  const std::int64_t last = kBurnin + kSelection;
  const std::size_t n = static_cast<std::size_t>(last * kSize);
  EXPECT_EQ(lines(d / "SimulatedData/Pedigree.txt").size(), n + 1);
  EXPECT_EQ(lines(d / "SimulatedData/UnrestrictedQtnIndivGenotypes.txt").size(), n);
  EXPECT_EQ(lines(d / "SimulatedData/GeneticMeansPerGeneration.txt").size(), static_cast<std::size_t>(1 + last * kModels));
  EXPECT_EQ(lines(d / "SimulatedData/GlobalRecombLocationMax.txt").size(), static_cast<std::size_t>(kChromosomes));
  for (std::int64_t c = 1; c <= kChromosomes; ++c) {
    const fs::path folder = d / ("Chromosomes/Chromosome" + std::to_string(c));
    EXPECT_EQ(lines(folder / "RecombinationTracking.txt").size(), 2 * n);
    EXPECT_EQ(fs::file_size(folder / ("GenomeGeneration" + std::to_string(last) + ".txt")),
              fs::file_size(folder / "GenomeGeneration1.txt"));
  }
  EXPECT_TRUE(fs::exists(d / "SimulatedData/AllIndividualsSnpChips"));

  const Individuals ind(d, 1);
  for (std::int64_t s = 1; s <= kSelection + 1; ++s) {
    SCOPED_TRACE("cycle " + std::to_string(s));
    const auto acc = lines(d / ("Selection/AccuracyOfBreedingValueSelectionCycle" + std::to_string(s) + ".txt"));
    ASSERT_EQ(acc.size(), 2u);
    EXPECT_EQ(words(acc[0]), (std::vector<std::string>{"PhenoAcc", "TBVmean", "TBVvar"}));
    std::vector<double> a, p;
    for (const std::int64_t id : ind.ofgeneration(kBurnin + s - 1)) {
      a.push_back(ind.tbv[static_cast<std::size_t>(id)][0]);
      p.push_back(ind.tpv[static_cast<std::size_t>(id)][0]);
    }
    const double ma = mean(a), mp = mean(p);
    double saa = 0, spp = 0, sap = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
      saa += (a[k] - ma) * (a[k] - ma), spp += (p[k] - mp) * (p[k] - mp), sap += (a[k] - ma) * (p[k] - mp);
    const auto w = words(acc[1]);
    EXPECT_NEAR(std::stod(w[0]), sap / std::sqrt(saa * spp), 1e-5);
    EXPECT_NEAR(std::stod(w[1]), ma, 1e-5);
    EXPECT_NEAR(std::stod(w[2]), saa / static_cast<double>(a.size() - 1), 1e-5);
  }
}

// A window that ends inside the burn-in and one that ends inside the selection phase, each
// continued to the end: the whole-run files are complete and every generation's parents are still
// the best of the one before by the tables.
TEST(SelectionRuns, ContinuedWindowsKeepEveryCheckAcrossTheSeam) {
  const std::int64_t last = kBurnin + kSelection;
  for (const std::int64_t seam : {kBurnin, kBurnin + 2}) {
    SCOPED_TRACE("first window ends at generation " + std::to_string(seam));
    TempDir dir("seam");
    dir.write("Seed.txt", "-5\n");
    for (const auto& [first, stop] : {std::pair{std::int64_t{1}, seam}, std::pair{seam + 1, last}}) {
      dir.write("VexmoorSpec.txt",
                small_spec("selection-tbv", {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                             {"StartStopGeneration", "StartStopGeneration," + std::to_string(first) +
                                                                         "," + std::to_string(stop)}}));
      const auto r = run_program(dir);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    const Individuals ind(dir.path(), 2);
    ASSERT_EQ(ind.gen.size(), static_cast<std::size_t>(last * kSize + 1));
    for (std::int64_t g = kBurnin + 1; g <= last; ++g) expect_truncation(ind, g, false, {0.5, 0.5});
    EXPECT_EQ(lines(dir.path() / "SimulatedData/Pedigree.txt").size(), static_cast<std::size_t>(last * kSize + 1));
    for (std::int64_t c = 1; c <= kChromosomes; ++c)
      EXPECT_EQ(lines(dir.path() / ("Chromosomes/Chromosome" + std::to_string(c) + "/RecombinationTracking.txt")).size(),
                static_cast<std::size_t>(2 * last * kSize));
  }
}

// Bad input of a continued window stops naming it, with a non-zero status, and leaves the earlier
// generations' files as they were.
TEST(SelectionRuns, BadInputOfAContinuedWindowStopsAndLeavesTheFolderAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::string said;
    bool atsetup;  // found before the first cycle begins
  };
  const std::vector<Case> cases = {
      {"maxima file missing", [](const fs::path& d) { fs::remove(d / "SimulatedData/GlobalRecombLocationMax.txt"); },
       "GlobalRecombLocationMax.txt", true},
      {"maxima file short",
       [](const fs::path& d) { vxtest::write_text(d / "SimulatedData/GlobalRecombLocationMax.txt", " 1 5000\n"); },
       "GlobalRecombLocationMax.txt", true},
      {"genome file of the candidates missing",
       [](const fs::path& d) { fs::remove(d / ("Chromosomes/Chromosome2/GenomeGeneration" + std::to_string(kBurnin) + ".txt")); },
       "GenomeGeneration" + std::to_string(kBurnin) + ".txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("bad");
    dir.write("Seed.txt", "-3\n");
    auto window = [&](std::int64_t first, std::int64_t stop) {
      dir.write("VexmoorSpec.txt",
                small_spec("selection-pheno", {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                               {"StartStopGeneration", "StartStopGeneration," + std::to_string(first) +
                                                                           "," + std::to_string(stop)}}));
      return run_program(dir);
    };
    ASSERT_EQ(window(1, kBurnin).status, 0);
    c.spoil(dir.path());
    const std::string table = bytes(dir.path() / "SimulatedData/PedigreeTbvTdvTpv.txt");
    const std::string pedigree = bytes(dir.path() / "SimulatedData/Pedigree.txt");
    const auto r = window(kBurnin + 1, kBurnin + kSelection);
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    EXPECT_EQ(bytes(dir.path() / "SimulatedData/PedigreeTbvTdvTpv.txt"), table);
    EXPECT_EQ(bytes(dir.path() / "SimulatedData/Pedigree.txt"), pedigree);
    if (c.atsetup) {
      EXPECT_FALSE(fs::exists(dir.path() / "Selection/SelectionFolder1"));
    }
  }
}

// The program as built writes each cycle's files, and what they hold is what the whole-run tables
// say of the cycle's candidates (generation g-1 of cycle s): their true breeding values, trait by
// trait, and their genotypes on the selection chip, row for row those of the whole-run chip table.
TEST(SelectionRuns, EachCycleHoldsItsCandidatesValuesAndChipGenotypesAsTheTablesGiveThem) {
  TempDir dir("cycles");
  dir.write("VexmoorSpec.txt", small_spec("selection-tbv"));
  dir.write("Seed.txt", "-1\n");
  const auto r = run_program(dir, "vexmoor");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Individuals ind(dir.path(), 2);
  const auto chip = lines(dir.path() / "SimulatedData/AllIndividualsSnpChips/Chip1Genotype.txt");
  for (std::int64_t s = 1; s <= kSelection; ++s) {
    SCOPED_TRACE("cycle " + std::to_string(s));
    const fs::path folder = dir.path() / ("Selection/SelectionFolder" + std::to_string(s));
    const auto candidates = ind.ofgeneration(kBurnin + s - 1);
    for (std::int64_t t = 1; t <= 2; ++t) {
      const auto rows = lines(folder / ("SelectionTbvTestTrait" + std::to_string(t) + ".txt"));
      ASSERT_EQ(rows.size(), candidates.size());
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto w = words(rows[k]);
        const auto id = static_cast<std::size_t>(candidates[k]);
        EXPECT_EQ(std::stoll(w[0]), candidates[k]);
        EXPECT_NEAR(std::stod(w[1]), ind.tbv[id][static_cast<std::size_t>(t - 1)], 1e-9) << "id " << id;
      }
    }
    const auto genotypes = lines(folder / "TmpChip1GenotypeTest.txt");
    ASSERT_EQ(genotypes.size(), candidates.size());
    for (std::size_t k = 0; k < genotypes.size(); ++k) {
      const auto id = static_cast<std::size_t>(candidates[k]);
      EXPECT_EQ(genotypes[k].size(), 20 + 2 * 2 * 100u);
      EXPECT_EQ(words(genotypes[k]), words(chip[id - 1])) << "id " << id;
    }
  }
}

}  // namespace
