// Selection on estimated breeding values, run as built: the genomic values of each cycle against a
// ridge solve in double precision that the test builds from the run's own chip genotypes, true
// values and variance report; the pedigree-BLUP values against a dense solve of the mixed-model
// equations built from the run's pedigree; the reuse of frozen and external training results; the
// seeds of the prediction runs; and the failures that stop a run.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/selection/estimated_fixture.hpp"
#include "tests/support/relist.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vxtest::estimated;
using vxtest::bytes;
using vxtest::Edit;
using vxtest::lines;
using vxtest::TempDir;
using vxtest::words;

// The candidates' genomic values by ridge regression on the training individuals, as the program
// defines it: loci segregating in the training set, each centred by twice its training frequency
// and divided by sqrt(2p(1-p) + 0.00001); phenotypes standardised; lambda = VarE / (VarA / loci);
// effects back on the phenotype scale.
std::vector<double> ridge(const std::vector<std::vector<double>>& train, const std::vector<double>& y,
                          const std::vector<std::vector<double>>& test, double vara, double vare) {
  const std::size_t n = train.size(), nloci = train[0].size();
  std::vector<std::size_t> used;
  std::vector<double> twop, d;
  for (std::size_t j = 0; j < nloci; ++j) {
    double sum = 0.0;
    for (const auto& row : train) sum += row[j];
    if (sum == 0.0 || sum == 2.0 * static_cast<double>(n)) continue;
    const double p = sum / (2.0 * static_cast<double>(n));
    used.push_back(j);
    twop.push_back(2.0 * p);
    d.push_back(std::sqrt(2.0 * p * (1.0 - p) + 0.00001));
  }
  const auto k = static_cast<Eigen::Index>(used.size());
  const auto scaled = [&](const std::vector<std::vector<double>>& rows) {
    Eigen::MatrixXd x(static_cast<Eigen::Index>(rows.size()), k);
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (Eigen::Index c = 0; c < k; ++c) {
        const auto u = static_cast<std::size_t>(c);
        x(static_cast<Eigen::Index>(i), c) = (rows[i][used[u]] - twop[u]) / d[u];
      }
    return x;
  };
  const Eigen::MatrixXd x = scaled(train);
  const double my = mean(y), sy = std::sqrt(variance(y));
  Eigen::VectorXd ys(static_cast<Eigen::Index>(n));
  for (std::size_t i = 0; i < n; ++i) ys(static_cast<Eigen::Index>(i)) = (y[i] - my) / sy;
  const double lambda = vare / (vara / static_cast<double>(k));
  Eigen::MatrixXd lhs = x.transpose() * x;
  lhs.diagonal().array() += lambda;
  const Eigen::VectorXd g = lhs.ldlt().solve(x.transpose() * ys);
  const Eigen::VectorXd ebv = scaled(test) * g * sy;
  return {ebv.data(), ebv.data() + ebv.size()};
}

// Cycle s of a run under AllHistoricalPhenotypes: trained on generations 1..g-2, the candidates are
// generation g-1 (g = burn-in + s).
struct Cycle {
  std::vector<std::int64_t> train, candidates;
};
Cycle cycle_sets(const Table& table, std::int64_t s) {
  const std::int64_t g = kBurnin + s;
  return {table.ofgenerations(1, g - 2), table.ofgenerations(g - 1, g - 1)};
}

std::vector<std::vector<double>> genotypes_of(const fs::path& dir, const Table& table,
                                              const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, std::map<std::int64_t, std::vector<double>>> bygen;
  std::vector<std::vector<double>> rows;
  for (const std::int64_t id : ids) {
    const std::int64_t g = table.gen[static_cast<std::size_t>(id)];
    if (!bygen.contains(g)) bygen[g] = chip_genotypes(dir, g);
    rows.push_back(bygen[g].at(id));
  }
  return rows;
}

// The direct solve of trait t (0-based) in cycle s.
std::vector<double> direct_gblup(const fs::path& dir, const Table& table, std::int64_t s, std::size_t t) {
  const Cycle c = cycle_sets(table, s);
  std::vector<double> y, tbv;
  for (const std::int64_t id : c.train) {
    y.push_back(table.tpv[static_cast<std::size_t>(id)][t]);
    tbv.push_back(table.tbv[static_cast<std::size_t>(id)][t]);
  }
  return ridge(genotypes_of(dir, table, c.train), y, genotypes_of(dir, table, c.candidates), variance(tbv),
               report_vare(dir, static_cast<std::int64_t>(t) + 1));
}

// Single-precision agreement: within 1e-3 of the values' spread.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
  EXPECT_LE(worst, tolerance) << "largest difference over " << got.size() << " candidates";
}

std::vector<double> tbv_of(const Table& table, const std::vector<std::int64_t>& ids, std::size_t t) {
  std::vector<double> v;
  for (const std::int64_t id : ids) v.push_back(table.tbv[static_cast<std::size_t>(id)][t]);
  return v;
}

TEST(GenomicSelection, EachCyclesValuesAreTheRidgeSolveOfItsTrainingSet) {
  struct Case {
    const char* name;
    std::int64_t ntraits;
    std::vector<Edit> edits;
  };
  const Case cases[] = {
      {"one trait", 1, {}},
      {"two traits", 2, {}},
      {"recombination trait", 1,
       {{"RecombinationOnOff", "RecombinationOnOff,On"},
        {"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination,10"},
        {"InitialRecombinationIndexWeight", "InitialRecombinationIndexWeight,0.2"},
        {"LaterGenRecombinationIndexWeight", "LaterGenRecombinationIndexWeight,0.2"},
        {"NumberGenerationsSelectionOnRecombination", "NumberGenerationsSelectionOnRecombination,3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string spec = small_spec("selection-gblup", c.edits);
    if (c.ntraits == 2) spec = two_traits(spec);
    const Finished run(spec, "-5");
    ASSERT_EQ(run.status.exit, 0) << run.status.out << run.status.err;
    const Table table(run.dir.path(), c.ntraits);
    for (std::int64_t s = 1; s <= kSelection; ++s) {
      SCOPED_TRACE("cycle " + std::to_string(s));
      const Cycle sets = cycle_sets(table, s);
      for (std::int64_t t = 1; t <= c.ntraits; ++t) {
        const auto ebv =
            values_of(run.cycle(s) / (c.ntraits > 1 ? "EbvTrait" + std::to_string(t) + ".txt" : std::string("Ebv.txt")));
        const auto want = direct_gblup(run.dir.path(), table, s, static_cast<std::size_t>(t - 1));
        expect_close(ebv, want, 1e-3 * std::sqrt(variance(want)));
        // The criterion ranked is the program's: the accuracy line is its correlation with the TBV.
        EXPECT_NEAR(accuracy_of(run.dir.path(), s, t, c.ntraits),
                    correlation(ebv, tbv_of(table, sets.candidates, static_cast<std::size_t>(t - 1))), 1e-5);
      }
      if (c.ntraits > 1) {
        EXPECT_FALSE(fs::exists(run.cycle(s) / "Ebv.txt"));
      }
      if (std::string(c.name) == "recombination trait") {
        EXPECT_EQ(lines(run.cycle(s) / "EbvRecomb.txt").size(), sets.candidates.size());
        EXPECT_EQ(lines(run.cycle(s) / "SnpSolutionsRecomb.txt").size(),
                  static_cast<std::size_t>(kChromosomes * kSnpPerChromosome));
        EXPECT_EQ(lines(run.cycle(s) / "TbvEbvCorrelRecomb.txt").size(), 1U);
      }
    }
  }
}

// The first word of each row of a file, as an id.
std::vector<std::int64_t> ids_of(const fs::path& file) {
  std::vector<std::int64_t> ids;
  for (const auto& l : lines(file)) ids.push_back(std::stoll(words(l)[0]));
  return ids;
}

// Two traits evaluated in one cycle: when both are trained on the same individuals the cycle's chip
// files serve both, otherwise the second writes its own. Either way the files the cycle leaves
// hold the last trait's training rows and the candidates' rows as the run's per-generation chip
// files give them, and each trait's fixed-SNP flags are those of its own training set.
TEST(GenomicSelection, TraitsShareTheCycleChipFilesOnlyWhenTrainedOnTheSameIndividuals) {
  struct Case {
    const char* name;
    bool same;
    std::vector<Edit> edits;
  };
  const Case cases[] = {
      {"every individual recorded", true, {}},
      {"random training sets of their own", false,
       {{"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,RandomPhenotypes"},
        {"FirstAndLastTrainingGenForRandomPhenotypesStrat", "FirstAndLastTrainingGenForRandomPhenotypesStrat,1,2"},
        {"TrainingSetSizeForRandomPhenotypesStrat", "TrainingSetSizeForRandomPhenotypesStrat,150"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished run(two_traits(small_spec("selection-gblup", c.edits)), "-9");
    ASSERT_EQ(run.status.exit, 0) << run.status.out << run.status.err;
    const Table table(run.dir.path(), 2);
    for (std::int64_t s = 1; s <= kSelection; ++s) {
      SCOPED_TRACE("cycle " + std::to_string(s));
      const fs::path folder = run.cycle(s);
      std::vector<std::vector<std::int64_t>> train;
      for (const int t : {1, 2}) train.push_back(ids_of(folder / ("SelectionPhenTrainTrait" + std::to_string(t) + ".txt")));
      ASSERT_FALSE(train[1].empty());
      if (c.same) {
        EXPECT_EQ(train[0], train[1]);
      } else {
        EXPECT_NE(train[0], train[1]);
      }
      EXPECT_EQ(ids_of(folder / "TmpChip1GenotypeTrain.txt"), train[1]);
      const auto expect_rows = [&](const fs::path& file, const std::vector<std::int64_t>& ids) {
        const auto want = genotypes_of(run.dir.path(), table, ids);
        const auto rows = lines(file);
        ASSERT_EQ(rows.size(), ids.size()) << file;
        for (std::size_t i = 0; i < rows.size(); ++i) {
          const auto w = words(rows[i]);
          ASSERT_EQ(std::stoll(w[0]), ids[i]) << file << " row " << i + 1;
          std::vector<double> got;
          for (std::size_t k = 1; k < w.size(); ++k) got.push_back(std::stod(w[k]));
          EXPECT_EQ(got, want[i]) << file << " row " << i + 1;
        }
      };
      expect_rows(folder / "TmpChip1GenotypeTrain.txt", train[1]);
      expect_rows(folder / "TmpChip1GenotypeTest.txt", table.ofgenerations(kBurnin + s - 1, kBurnin + s - 1));
      EXPECT_EQ(lines(folder / "TmpChip1PhaseTrain.txt").size(), 2 * train[1].size());
      for (const std::size_t t : {0U, 1U}) {
        SCOPED_TRACE("trait " + std::to_string(t + 1));
        const auto geno = genotypes_of(run.dir.path(), table, train[t]);
        const auto flags = lines(folder / ("FixedSnpTrait" + std::to_string(t + 1) + ".txt"));
        ASSERT_EQ(flags.size(), static_cast<std::size_t>(kChromosomes * kSnpPerChromosome));
        std::size_t segregating = 0;
        for (std::size_t j = 0; j < flags.size(); ++j) {
          double sum = 0.0;
          for (const auto& row : geno) sum += row[j];
          const bool segregates = sum > 0.0 && sum < 2.0 * static_cast<double>(geno.size());
          segregating += segregates ? 1 : 0;
          EXPECT_EQ(std::stoi(words(flags[j])[0]), segregates ? 1 : 0) << "locus " << j + 1;
        }
        EXPECT_GT(segregating, 0U);
      }
    }
  }
}

// The pedigree-BLUP values of the candidates by a dense solve of the mixed-model equations: the
// pedigree of the run from generation 1 to the candidates (the founders' parents unknown), the
// relationship matrix by the tabular method, a mean as the only fixed effect, the training
// phenotypes, sigma_a^2 the TBV variance of generation 1 and sigma_e^2 from the variance report.
std::vector<double> direct_pblup(const fs::path& dir, const Table& table, std::int64_t s) {
  const Cycle sets = cycle_sets(table, s);
  const std::int64_t last = sets.candidates.back();
  const auto n = static_cast<Eigen::Index>(last);
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
  for (std::int64_t i = 1; i <= last; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    const std::int64_t si = table.gen[ui] == 1 ? 0 : table.sire[ui], di = table.gen[ui] == 1 ? 0 : table.dam[ui];
    const Eigen::Index ii = i - 1;
    for (std::int64_t j = 1; j < i; ++j) {
      const Eigen::Index jj = j - 1;
      double v = 0.0;
      if (si > 0) v += 0.5 * a(jj, si - 1);
      if (di > 0) v += 0.5 * a(jj, di - 1);
      a(ii, jj) = a(jj, ii) = v;
    }
    a(ii, ii) = 1.0 + (si > 0 && di > 0 ? 0.5 * a(si - 1, di - 1) : 0.0);
  }
  std::vector<double> base;
  for (const std::int64_t id : table.ofgenerations(1, 1)) base.push_back(table.tbv[static_cast<std::size_t>(id)][0]);
  const double lambda = report_vare(dir, 1) / variance(base);
  // Unknowns: the mean, then every animal.
  Eigen::MatrixXd lhs = Eigen::MatrixXd::Zero(n + 1, n + 1);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(n + 1);
  for (const std::int64_t id : sets.train) {
    const double y = table.tpv[static_cast<std::size_t>(id)][0];
    lhs(0, 0) += 1.0;
    lhs(0, id) += 1.0;
    lhs(id, 0) += 1.0;
    lhs(id, id) += 1.0;
    rhs(0) += y;
    rhs(id) += y;
  }
  lhs.bottomRightCorner(n, n) += a.inverse() * lambda;
  const Eigen::VectorXd sol = lhs.ldlt().solve(rhs);
  std::vector<double> ebv;
  for (const std::int64_t id : sets.candidates) ebv.push_back(sol(id));
  return ebv;
}

TEST(PedigreeBlupSelection, EachCyclesValuesSolveTheMixedModelEquationsOfItsPedigree) {
  const Finished run(small_spec("selection-pblup"), "-5");
  ASSERT_EQ(run.status.exit, 0) << run.status.out << run.status.err;
  const Table table(run.dir.path(), 1);
  for (std::int64_t s = 1; s <= kSelection; ++s) {
    SCOPED_TRACE("cycle " + std::to_string(s));
    const Cycle sets = cycle_sets(table, s);
    // The echo of the values kept: candidate k, its id, its value.
    std::vector<double> ebv;
    const auto echo = lines(run.cycle(s) / "EBVsReadIn1.txt");
    ASSERT_EQ(echo.size(), sets.candidates.size());
    for (std::size_t k = 0; k < echo.size(); ++k) {
      const auto w = words(echo[k]);
      EXPECT_EQ(std::stoll(w[1]), sets.candidates[k]);
      ebv.push_back(std::stod(w[2]));
    }
    expect_close(ebv, direct_pblup(run.dir.path(), table, s), 6e-5);
    EXPECT_NEAR(accuracy_of(run.dir.path(), s, 1, 1), correlation(ebv, tbv_of(table, sets.candidates, 0)), 1e-5);
  }
}

// QuenrathP writes its breeding values as (I10, F10.4): a value of -1000 or less (or 10000 or
// more) fills its field and touches the id. Such a trait (genetic SD 2000, a trait in raw units)
// must be read column by column and give the same solve as any other.
TEST(PedigreeBlupSelection, ValuesThatFillTheirFieldAreReadByColumn) {
  const Finished run(small_spec("selection-pblup", {{"TraitGeneticVariance", "TraitGeneticVariance,4000000.0"}}), "-5");
  ASSERT_EQ(run.status.exit, 0) << run.status.out << run.status.err;
  const Table table(run.dir.path(), 1);
  bool filled = false;  // a value that filled its field was met
  for (std::int64_t s = 1; s <= kSelection; ++s) {
    SCOPED_TRACE("cycle " + std::to_string(s));
    for (const auto& l : lines(run.cycle(s) / "EbvTrait1.txt")) filled = filled || words(l).size() == 1;
    const Cycle sets = cycle_sets(table, s);
    std::vector<double> ebv;
    const auto echo = lines(run.cycle(s) / "EBVsReadIn1.txt");
    ASSERT_EQ(echo.size(), sets.candidates.size());
    for (const auto& e : echo) ebv.push_back(std::stod(words(e)[2]));
    // Four decimals written, values some thousands: agreement to 1e-3 absolute.
    expect_close(ebv, direct_pblup(run.dir.path(), table, s), 1e-3 * 2000.0);
  }
  EXPECT_TRUE(filled) << "no value filled its field: make the variance larger";
}

}  // namespace

namespace {

// A stand-in for a prediction program, written into the working folder where the run looks first:
// a shell script whose body may call the built program.
void standin(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

std::string real(const char* program) { return std::string("\"") + VX_BIN_DIR + "/" + program + "\""; }

// A failed prediction run or copy stops the run: a non-zero status, the step's failure line, a
// message naming the program or file and the cycle folder, and no next generation.
TEST(EstimatedValueFailures, StopTheRunNamingProgramAndFolder) {
  struct Case {
    const char* name;
    std::string example;
    std::vector<Edit> edits;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> said;  // in standard output and error together
    bool elsewhere = false;         // vexmoor run from a folder without the prediction programs
  };
  const std::string folder1 = "SelectionFolder1";
  const Case cases[] = {
      {"exit 3 after complete results", "selection-gblup", {},
       [](const fs::path& d) { standin(d, "quenrath", real("quenrath") + "\nexit 3"); },
       {"failure : Vexmoor : RunQuenrath C", "the program quenrath in", folder1,
        "exit status 3: "}},  // then the program's own last line
      {"exit 0 with a short Ebv.txt", "selection-gblup", {},
       [](const fs::path& d) {
         standin(d, "quenrath", real("quenrath") + "\nhead -n 7 Ebv.txt > e\nmv e Ebv.txt\necho 'Ebv.txt cut'");
       },
       {"failure : Vexmoor : RunQuenrath D", folder1,
        "Ebv.txt holds 7 lines of the 200 expected (it exited with status 0, saying 'Ebv.txt cut')"}},
      {"killed by a signal", "selection-gblup", {},
       [](const fs::path& d) { standin(d, "quenrath", "kill -KILL $$"); },
       {"failure : Vexmoor : RunQuenrath C", folder1, "signal 9"}},
      {"program missing", "selection-gblup", {}, nullptr,
       {"failure : Vexmoor : RunQuenrath A", "the program quenrath", "not found"}, true},
      {"QuenrathP with a short result file", "selection-pblup", {},
       [](const fs::path& d) {
         standin(d, "QuenrathP",
                 real("QuenrathP") +
                     "\nf=ResultAverageEstimatedPolygenicBreedingValues.txt\nhead -n 100 $f > e\nmv e $f");
       },
       {"failure : Vexmoor : RunQuenrathP D", "the program QuenrathP in", folder1, "100 lines of the"}},
      {"external solutions missing", "selection-gblup",
       {{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,Yes"}}, nullptr,
       {"./SnpSolutions.txt does not exist: UseExternalSnpSolutionsYesNo,Yes in VexmoorSpec.txt takes the training results"}},
      {"pedigree BLUP with fixed training data", "selection-pblup",
       {{"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
        {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration," + std::to_string(kBurnin + 1)}},
       nullptr, {"STOP 100034", "gives SelectionMethod", "gives FixTheTrainingDataAcrossGenerationsOnOff"}},
      {"pedigree BLUP with external solutions", "selection-pblup",
       {{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,Yes"}}, nullptr,
       {"STOP 100034", "gives SelectionMethod", "gives UseExternalSnpSolutionsYesNo"}},
      {"pedigree BLUP with the recombination trait", "selection-pblup",
       {{"RecombinationOnOff", "RecombinationOnOff,On"},
        {"NumberOfQtnPerChromForRecombination", "NumberOfQtnPerChromForRecombination,10"}},
       nullptr, {"STOP 100035", "gives SelectionMethod", "gives RecombinationOnOff"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Finished run(small_spec(c.example, c.edits), "-3", false);
    if (c.prepare) c.prepare(run.dir.path());
    fs::path program = fs::path(VX_BIN_DIR) / "vexmoor";
    TempDir bin("bin");
    if (c.elsewhere) {
      // The founder programs are found in the working folder, the prediction programs nowhere.
      for (const char* p : {"vexmoor", "macs", "Pellick"})
        fs::copy_file(fs::path(VX_BIN_DIR) / p, (std::string(p) == "vexmoor" ? bin.path() : run.dir.path()) / p);
      program = bin.path() / "vexmoor";
    }
    run.status = run_in(run.dir.path(), program);
    EXPECT_NE(run.status.exit, 0);
    const std::string said = run.status.out + run.status.err;
    for (const auto& s : c.said) EXPECT_NE(said.find(s), std::string::npos) << s << "\n" << said;
    EXPECT_FALSE(fs::exists(run.dir.path() / "Chromosomes/Chromosome1" /
                            ("GenomeGeneration" + std::to_string(kBurnin + 1) + ".txt")));
    // The burn-in this fresh run made stays whole: a true-value row for every individual of the
    // burn-in generations of its pedigree.
    const fs::path data = run.dir.path() / "SimulatedData";
    if (fs::exists(data / "Pedigree.txt")) {
      std::size_t burnin = 0;
      for (const auto& row : lines(data / "Pedigree.txt")) {
        const auto w = words(row);
        if (!w.empty() && w[0] != "Generation" && std::stoll(w[0]) <= kBurnin) ++burnin;
      }
      EXPECT_EQ(lines(data / "PedigreeTbvTdvTpv.txt").size(), 1 + burnin);
    }
  }
}

}  // namespace

namespace {

// The values a reusing cycle must give: the frozen folder's solutions applied to the candidates'
// chip genotypes, scaled in single precision with that folder's frequencies and flags.
// With several traits each trait's own files ("...Trait<t>.txt", `suffix`).
std::vector<double> applied(const fs::path& frozen, const std::vector<std::vector<double>>& candidates,
                            const std::string& suffix = "") {
  std::vector<int> flags;
  for (const auto& l : lines(frozen / ("FixedSnp" + suffix + ".txt"))) flags.push_back(std::stoi(words(l)[0]));
  const std::vector<double> freq = values_of(frozen / ("AlleleFreqTrain" + suffix + ".txt"));
  const std::vector<double> sol = values_of(frozen / ("SnpSolutions" + suffix + ".txt"));
  std::vector<double> ebv;
  for (const auto& row : candidates) {
    double sum = 0.0;
    std::size_t k = 0;
    for (std::size_t j = 0; j < row.size(); ++j) {
      if (flags[j] != 1) continue;
      const auto p = static_cast<float>(freq[k++]);
      const float z = (static_cast<float>(row[j]) - (p + p)) / std::sqrt(2.0F * (1.0F - p) * p + 0.00001F);
      sum += static_cast<double>(z) * sol[j];
    }
    ebv.push_back(sum);
  }
  return ebv;
}

// With fixed training data the frozen cycle F and those before it train; every later cycle runs no
// program and applies cycle F's results to its own candidates.
TEST(ReusedTraining, CyclesAfterTheFrozenOneApplyItsResults) {
  for (const std::int64_t frozen : {1, 2}) {
    SCOPED_TRACE("frozen cycle " + std::to_string(frozen));
    const Finished run(small_spec("selection-gblup",
                                  {{"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
                                   {"UseTrainingDataFromGeneration",
                                    "UseTrainingDataFromGeneration," + std::to_string(kBurnin + frozen)}}),
                       "-9");
    ASSERT_EQ(run.status.exit, 0) << run.status.out << run.status.err;
    const Table table(run.dir.path(), 1);
    for (std::int64_t s = 1; s <= kSelection; ++s) {
      SCOPED_TRACE("cycle " + std::to_string(s));
      EXPECT_EQ(fs::exists(run.cycle(s) / "outZarn"), s <= frozen);
      if (s <= frozen) continue;
      const Cycle sets = cycle_sets(table, s);
      const auto ebv = values_of(run.cycle(s) / "Ebv.txt");
      expect_close(ebv, applied(run.cycle(frozen), genotypes_of(run.dir.path(), table, sets.candidates)), 1e-9);
      EXPECT_NEAR(accuracy_of(run.dir.path(), s, 1, 1), correlation(ebv, tbv_of(table, sets.candidates, 0)), 1e-5);
    }
  }
}

// With two traits trained on random sets of their own, each trait keeps its own frequencies and
// flags in the frozen folder, and the later cycles scale each trait with its own.
TEST(ReusedTraining, EachTraitIsScaledWithItsOwnFrozenFiles) {
  const Finished run(two_traits(small_spec(
                         "selection-gblup",
                         {{"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
                          {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration," + std::to_string(kBurnin + 1)},
                          {"SelectionPhenotypingStrategy", "SelectionPhenotypingStrategy,RandomPhenotypes"},
                          {"FirstAndLastTrainingGenForRandomPhenotypesStrat", "FirstAndLastTrainingGenForRandomPhenotypesStrat,1,2"},
                          {"TrainingSetSizeForRandomPhenotypesStrat", "TrainingSetSizeForRandomPhenotypesStrat,150"}})),
                     "-17");
  ASSERT_EQ(run.status.exit, 0) << run.status.out << run.status.err;
  EXPECT_NE(bytes(run.cycle(1) / "AlleleFreqTrainTrait1.txt"), bytes(run.cycle(1) / "AlleleFreqTrainTrait2.txt"));
  const Table table(run.dir.path(), 2);
  for (std::int64_t s = 2; s <= kSelection; ++s) {
    SCOPED_TRACE("cycle " + std::to_string(s));
    const Cycle sets = cycle_sets(table, s);
    const auto geno = genotypes_of(run.dir.path(), table, sets.candidates);
    for (std::int64_t t = 1; t <= 2; ++t) {
      const auto want = applied(run.cycle(1), geno, "Trait" + std::to_string(t));
      EXPECT_NEAR(accuracy_of(run.dir.path(), s, t, 2), correlation(want, tbv_of(table, sets.candidates, static_cast<std::size_t>(t - 1))), 1e-5);
      // The computed values of the trait evaluated last are in the folder.
      if (t == 2) expect_close(values_of(run.cycle(s) / "Ebv.txt"), want, 1e-9);
    }
  }
}

// A run given the cycle-1 results of an identical run as its external solutions computes the
// values that run's program gave: the computed path is the program's own product.
TEST(ReusedTraining, ExternalSolutionsReproduceTheProgramsValues) {
  const Finished trained(small_spec("selection-gblup"), "-7");
  ASSERT_EQ(trained.status.exit, 0) << trained.status.out << trained.status.err;
  Finished external(small_spec("selection-gblup", {{"UseExternalSnpSolutionsYesNo", "UseExternalSnpSolutionsYesNo,Yes"}}),
                    "-7", false);
  for (const char* f : {"SnpSolutions.txt", "AlleleFreqTrain.txt", "FixedSnp.txt", "SelectionPhenTrain.txt"})
    fs::copy_file(trained.cycle(1) / f, external.dir.path() / f);
  external.status = run_in(external.dir.path());
  ASSERT_EQ(external.status.exit, 0) << external.status.out << external.status.err;
  EXPECT_FALSE(fs::exists(external.cycle(1) / "outZarn"));
  expect_close(values_of(external.cycle(1) / "Ebv.txt"), values_of(trained.cycle(1) / "Ebv.txt"), 1e-6);
}

// Every file of the folders, by name, with what the run wrote into it.
std::map<std::string, std::string> files_of(const fs::path& root, const std::vector<std::string>& folders) {
  std::map<std::string, std::string> out;
  for (const auto& f : folders)
    for (const auto& e : fs::recursive_directory_iterator(root / f))
      if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = bytes(e.path());
  return out;
}

// The prediction runs take nothing from the simulator's stream: the same seed gives the same bytes,
// and a genomic and a pedigree-BLUP run from one seed share their burn-in and first candidates.
TEST(EstimatedValueRuns, SameSeedSameBytesAndTheStreamUntouched) {
  // The genomic runs keep the seed each program was given.
  Finished a(small_spec("selection-gblup"), "-21", false);
  Finished b(small_spec("selection-gblup"), "-21", false);
  for (auto* r : {&a, &b}) {
    standin(r->dir.path(), "quenrath",
            "cp Seed.txt SeedGiven.txt\necho \"$OPENBLAS_NUM_THREADS\" > ThreadsGiven.txt\nexec " + real("quenrath"));
    r->status = run_in(r->dir.path());
  }
  const Finished p(small_spec("selection-pblup"), "-21");
  const Finished q(small_spec("selection-pblup"), "-21");
  for (const Finished* r : std::initializer_list<const Finished*>{&a, &b, &p, &q}) ASSERT_EQ(r->status.exit, 0) << r->status.out << r->status.err;
  // Each cycle's program starts a stream of its own.
  std::vector<std::int64_t> seeds;
  for (std::int64_t s = 1; s <= kSelection; ++s) {
    const auto seed = std::stoll(words(lines(a.cycle(s) / "SeedGiven.txt")[0])[0]);
    EXPECT_LT(seed, 0);
    EXPECT_EQ(std::count(seeds.begin(), seeds.end(), seed), 0);
    seeds.push_back(seed);
    // The program's linear-algebra library is told, as it loads, the thread count its
    // specification asks for, so that it starts no workers beyond it.
    const auto spec = lines(a.cycle(s) / "QuenrathSpec.txt");
    const auto asked = std::find_if(spec.begin(), spec.end(), [](const std::string& l) {
      return l.find("NumberOfProcessors") != std::string::npos;
    });
    ASSERT_NE(asked, spec.end());
    EXPECT_EQ(lines(a.cycle(s) / "ThreadsGiven.txt"), std::vector<std::string>{asked->substr(asked->find(',') + 1)});
  }
  auto fa = files_of(a.dir.path(), {"Selection", "SimulatedData"});
  auto fb = files_of(b.dir.path(), {"Selection", "SimulatedData"});
  // The pedigree names the folder each individual was made in.
  fa.erase("SimulatedData/Pedigree.txt");
  fb.erase("SimulatedData/Pedigree.txt");
  EXPECT_GT(fa.size(), 30U);
  EXPECT_TRUE(fa == fb);
  for (const auto& [name, content] : fa) EXPECT_EQ(content, fb[name]) << name;
  // The same under pedigree BLUP, but for one line: QuenrathP's screen output, which each cycle
  // keeps in its outZarn, ends with the processor time the program used, and no two runs share
  // that. Those logs are compared without it; every other file whole.
  auto fp = files_of(p.dir.path(), {"Selection", "SimulatedData"});
  auto fq = files_of(q.dir.path(), {"Selection", "SimulatedData"});
  fp.erase("SimulatedData/Pedigree.txt");
  fq.erase("SimulatedData/Pedigree.txt");
  std::size_t logs = 0;
  for (auto* files : {&fp, &fq})
    for (auto& [name, content] : *files) {
      if (fs::path(name).filename() != "outZarn") continue;
      ++logs;
      std::string kept;
      int timed = 0;
      for (std::size_t at = 0; at < content.size();) {
        const std::size_t end = std::min(content.find('\n', at), content.size());
        const std::string line = content.substr(at, end + 1 - at);
        if (line.find("Time Elapsed") != std::string::npos)
          ++timed;
        else
          kept += line;
        at = end + 1;
      }
      EXPECT_EQ(timed, 1) << name;
      content = kept;
    }
  EXPECT_EQ(logs, 2 * static_cast<std::size_t>(kSelection));
  EXPECT_GT(fp.size(), 30U);
  EXPECT_TRUE(fp == fq);
  for (const auto& [name, content] : fp) EXPECT_EQ(content, fq[name]) << name;
  for (const char* f : {"SelectionTbvTest.txt", "TmpChip1GenotypeTest.txt", "TmpChip1GenotypeTrain.txt"})
    EXPECT_EQ(bytes(a.cycle(1) / f), bytes(p.cycle(1) / f)) << f;
  for (std::int64_t g = 1; g <= kBurnin; ++g)
    EXPECT_EQ(bytes(a.dir.path() / "Chromosomes/Chromosome1" / ("GenomeGeneration" + std::to_string(g) + ".txt")),
              bytes(p.dir.path() / "Chromosomes/Chromosome1" / ("GenomeGeneration" + std::to_string(g) + ".txt")));
}

}  // namespace

namespace {

// A run continued after its first selection generation: every cycle passes the checks of a single
// run, and reuse of a frozen cycle takes the folder the first window left (whose loss stops it).
TEST(EstimatedValueRuns, ContinuedWindowsKeepEveryCheck) {
  struct Case {
    const char* name;
    bool frozen, removefolder;
  };
  const Case cases[] = {{"genomic", false, false}, {"fixed training at cycle 1", true, false},
                        {"frozen folder lost between the windows", true, true}};
  const std::int64_t last = kBurnin + kSelection;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Finished run(small_spec("selection-gblup"), "-13", false);
    for (const auto& [first, stop] : {std::pair{std::int64_t{1}, kBurnin + 1}, std::pair{kBurnin + 2, last}}) {
      std::vector<Edit> edits = {{"GenerationFlexibilityOnOff", "GenerationFlexibilityOnOff,On"},
                                 {"StartStopGeneration", "StartStopGeneration," + std::to_string(first) + "," +
                                                             std::to_string(stop)}};
      if (c.frozen) {
        edits.push_back({"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"});
        edits.push_back({"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration," + std::to_string(kBurnin + 1)});
      }
      run.dir.write("VexmoorSpec.txt", small_spec("selection-gblup", edits));
      // As the first window had left its folder so (the list of its files names no cycle folder 1).
      if (first > 1 && c.removefolder) {
        fs::remove_all(run.cycle(1));
        vxtest::relist(run.dir.path());
      }
      run.status = run_in(run.dir.path());
      if (first > 1 && c.removefolder) break;
      ASSERT_EQ(run.status.exit, 0) << run.status.out << run.status.err;
    }
    if (c.removefolder) {
      EXPECT_NE(run.status.exit, 0);
      const std::string said = run.status.out + run.status.err;
      for (const char* s : {"failure : Vexmoor : CopyTrainingData", "SelectionFolder1", "frozen selection cycle 1"})
        EXPECT_NE(said.find(s), std::string::npos) << s << "\n" << said;
      continue;
    }
    const Table table(run.dir.path(), 1);
    ASSERT_EQ(table.gen.size(), static_cast<std::size_t>(last * kSize + 1));
    for (std::int64_t s = 1; s <= kSelection; ++s) {
      SCOPED_TRACE("cycle " + std::to_string(s));
      const Cycle sets = cycle_sets(table, s);
      const auto ebv = values_of(run.cycle(s) / "Ebv.txt");
      if (c.frozen && s > 1) {
        expect_close(ebv, applied(run.cycle(1), genotypes_of(run.dir.path(), table, sets.candidates)), 1e-9);
      } else {
        const auto want = direct_gblup(run.dir.path(), table, s, 0);
        expect_close(ebv, want, 1e-3 * std::sqrt(variance(want)));
      }
    }
  }
}

// With frozen training data and several traits, every later cycle holds, besides the trait's own
// copies, the frozen folder's folder-wide frequencies and fixed-SNP flags, as in the frozen cycle.
TEST(ReusedTraining, LaterCyclesHoldTheFrozenFolderWideFrequenciesAndFlags) {
  const Finished run(two_traits(small_spec(
                         "selection-gblup",
                         {{"FixTheTrainingDataAcrossGenerationsOnOff", "FixTheTrainingDataAcrossGenerationsOnOff,On"},
                          {"UseTrainingDataFromGeneration", "UseTrainingDataFromGeneration," + std::to_string(kBurnin + 1)}})),
                     "-17");
  ASSERT_EQ(run.status.exit, 0) << run.status.out << run.status.err;
  for (std::int64_t s = 2; s <= kSelection; ++s) {
    SCOPED_TRACE("cycle " + std::to_string(s));
    for (const char* name : {"AlleleFreqTrain.txt", "FixedSnp.txt"}) {
      ASSERT_TRUE(fs::exists(run.cycle(s) / name)) << name;
      EXPECT_EQ(bytes(run.cycle(s) / name), bytes(run.cycle(1) / name)) << name;
    }
  }
}

}  // namespace
