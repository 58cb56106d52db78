// The Gibbs analyses run as the built program (standard input not a terminal): the refusals made
// before any file changes, random genetic groups, progress lines and stored records, reproducibility
// from the seed file, and the summaries recomputed from the sample files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "gibbsrun.hpp"
#include "simdata.hpp"

namespace fs = std::filesystem;
using qptest::Params;
using qptest::TempDir;

namespace {

// Files that gain one row per stored iteration, so their row count can be checked against the run
// length; kept apart from the result files for that reason.
const std::vector<std::string> kSampleFiles = {"SolutionsFixedEffectSolutions.txt", "SolutionsEstimatedVariances.txt",
                                               "SolutionsEstimatedPolygenicBreedingValues.txt"};
// The SNP value file sits with the results because a run without SNP effects leaves it empty,
// which would break a row count.
const std::vector<std::string> kResultFiles = {"ResultAverageFixedEffectSolutions.txt",
                                               "ResultAverageEstimatedVariances.txt",
                                               "ResultAverageEstimatedPolygenicBreedingValues.txt",
                                               "SolutionsEstimatedSnpBreedingValues.txt"};

// Baseline that the tests adjust: 20 iterations less 5 of burn-in, stored at interval 1, give 15
// records.
Params var_comp() {
  Params p;
  p.analysis = " VarComp";
  p.niterations = "20";
  p.nburnin = "5";
  p.output = "1";
  return p;
}

// Returns only the data text of the simulation; ngroups must agree with the group count declared
// in the parameters, as in groups(5) with sim_data(5).
std::string sim_data(int ngroups = 0, int nbase = 40, int noff = 80) {
  qptest::Sim s;
  s.ngroups = ngroups;
  s.nbase = nbase;
  s.noff = noff;
  return qptest::simulate(s).data;
}

// Declares g random groups (the trailing R) in the animal column and gives their variance a
// positive start value, so that a refusal comes from the group count alone.
Params groups(int g) {
  Params p = var_comp();
  p.columns[0] = " Animal ,!P," + std::to_string(g) + ",R";
  p.vargrp = "10.0";
  return p;
}

}  // namespace

// Each case runs in its own folder over files planted beforehand; the run must exit with an error,
// print the expected fragments and leave those files byte for byte as they were.
TEST(GibbsRun, RefusalsChangeNoFile) {
  struct Case {
    const char* what;
    Params params;
    std::string data;
    std::string seed;  // "" : no seed file; "empty": an empty one
    std::vector<std::string> message;  // fragments of standard output and error
    // Being last and having a default, the genotype text can be left out of a case; the lasso case
    // supplies its own because its SNP count enters the shape.
    std::string geno = "41 0 1\n";
  };
  // Applies one change to a fresh baseline, so no setting leaks from one case into the next.
  auto with = [](auto change) {
    Params p = var_comp();
    change(p);
    return p;
  };
  const std::string sim = sim_data();
  // Four records: the residual shape (4 - 2) / 2 is exactly 1.
  const std::string four = "1 0 0 1 3.0\n2 0 0 2 4.0\n3 1 2 1 5.0\n4 1 2 2 6.5\n5 3 4 1 -99\n6 3 4 2 -99\n";
  // Each case should have one reason to be refused. Where a second draw would also be impossible,
  // that variance is fixed: the four-entry case has only two records, so its residual variance is
  // fixed to let the polygenic check speak.
  const std::vector<Case> cases = {
      {"output interval 0", with([](Params& p) { p.output = "0"; }), sim, "-3",
       {"line 12: OutputIterationNumber: 0; the output interval must be at least 1"}},
      {"burn-in negative", with([](Params& p) { p.nburnin = "-1"; }), sim, "-3", {"line 11: nBurnIn: -1; the burn-in must be"}},
      {"no stored iteration", with([](Params& p) {
         // Five iterations remain after the burn-in of 5, fewer than the interval of 20, so no
         // record would be written.
         p.niterations = "10";
         p.output = "20";
       }),
       sim, "-3", {"line 12: no iteration would be stored"}},
      {"BLUP iterations negative", with([](Params& p) { p.nblup = "-2"; }), sim, "-3",
       {"line 13: nBlupIterations: -2; the number of BLUP iterations cannot be negative"}},
      {"sampled polygenic variance 0", with([](Params& p) { p.vara = "0"; }), sim, "-3",
       {"line 21: the start value of the polygenic variance, 0, must be positive"}},
      {"sampled group variance 0", with([](Params& p) {
         // Replaces the whole parameter set, not just one field. Five groups are enough to sample
         // from, which leaves the zero start value as the cause.
         p = groups(5);
         p.vargrp = "0";
       }),
       sim_data(5), "-3", {"line 23: the start value of the genetic-group variance, 0, must be positive"}},
      {"residual variance 0", with([](Params& p) { p.vare = "0"; }), sim, "-3",
       {"line 22: StartValueResidualVariance: 0; the residual variance must be positive"}},
      {"two records", var_comp(), "1 0 0 1 3.0\n2 0 0 2 4.0\n3 1 2 1 -99\n4 1 2 2 -99\n5 3 4 1 -99\n", "-3",
       {"residual variance cannot be sampled from 2 records with a phenotype", "ResidualFixed"}},
      {"four records", var_comp(), four, "-3",
       {"residual variance cannot be sampled from 4 records", "exactly 1", "ResidualFixed"}},
      // Parents without records get no phantom parents: four entries in all.
      {"four entries", with([](Params& p) { p.residualfixed = "Yes"; }),
       "1 0 0 1 -99\n2 0 0 2 -99\n3 1 2 1 5.0\n4 1 2 2 6.5\n", "-3",
       {"polygenic variance cannot be sampled from 4 pedigree entries", "PolygenicFixed"}},
      {"two random groups", groups(2), sim_data(2), "-3",
       {"genetic-group variance cannot be sampled from 2 random genetic groups"}},
      {"four random groups", groups(4), sim_data(4), "-3",
       {"genetic-group variance cannot be sampled from 4 random genetic groups", "exactly 1"}},
      {"Pi above 1", with([](Params& p) {
         // A SNP analysis needs the genotype file in the file list; the number after the solver's
         // comma is the Pi under test.
         p.analysis = " VarCompSnp";
         p.files = "Data.txt,Geno.txt,OrderedAlleleFormatA";
         p.solver = "BayesCPi,1.5";
         p.numbersnp = "1";
       }),
       sim, "-3", {"Must include a Pi value for this Solver"}},
      {"BayesLasso2", with([](Params& p) {
         p.analysis = " VarCompSnp";
         p.files = "Data.txt,Geno.txt,OrderedAlleleFormatA";
         p.solver = "BayesLasso2";
         p.numbersnp = "1";
       }),
       sim, "-3", {"This Solver Is Not Functional at the moment", "line 17: the SNP solver BayesLasso2 is not available"}},
      // The lasso's residual draws take a degree of freedom more for each SNP effect: three records
      // and one SNP make a shape of exactly 1.
      {"lasso, three records and one SNP", with([](Params& p) {
         // The polygenic variance is fixed because four pedigree entries would be refused on their
         // own account. The residual shape is then (3 + 1 - 2) / 2 = 1.
         p.analysis = " VarCompSnp";
         p.files = "Data.txt,Geno.txt,OrderedAlleleFormatA";
         p.solver = "BayesLasso";
         p.numbersnp = "1";
         p.polygenicfixed = "Yes";
       }),
       "1 0 0 1 3.0\n2 0 0 2 4.0\n3 1 2 1 5.5\n4 1 2 2 -99\n", "-3",
       {"residual variance of BayesLasso cannot be sampled from 3 records with a phenotype and 1 SNP effect:",
        "exactly 1", "ResidualFixed"},
       "1 0 1\n2 1 1\n3 0 0\n"},
      {"no seed file", var_comp(), sim, "", {"Seed.txt: the seed file of a Gibbs analysis is missing"}},
      {"empty seed file", var_comp(), sim, "empty", {"Seed.txt holds nothing: the file is empty; it must hold the seed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Both seed markers pass an empty string here, which leaves no seed file; the "empty" case
    // then creates one without content.
    qptest::setup(dir, c.params, c.data, c.seed == "empty" || c.seed.empty() ? "" : c.seed, c.geno);
    if (c.seed == "empty") dir.write("Seed.txt", "");
    // An earlier run's files: none may change.
    std::map<std::string, std::string> before;
    // Every file gets a text containing its own name, so truncating, appending or swapping files
    // would all show up.
    for (const auto& f : kSampleFiles) before[f] = "earlier " + f + "\n";
    for (const auto& f : kResultFiles) before[f] = "earlier " + f + "\n";
    for (const auto& [f, text] : before) dir.write(f, text);
    const auto r = qptest::run_qp(dir);
    EXPECT_TRUE(r.res.started);
    // A crash would also leave the files alone, so an orderly exit without a signal is required
    // along with the nonzero code.
    EXPECT_EQ(r.res.signal, 0);
    EXPECT_NE(r.res.exit_code, 0);
    for (const auto& fragment : c.message) {
      EXPECT_NE((r.out + r.err).find(fragment), std::string::npos) << fragment << "\n" << r.err;
    }
    for (const auto& [f, text] : before) EXPECT_EQ(dir.read(f), text) << f;
    EXPECT_FALSE(fs::exists(dir.path / "ResultAlleleFrequency.txt"));
    if (c.seed == "-3") {
      // A completed run rewrites the seed; a refused one must leave it as setup wrote it, with the
      // leading blank.
      EXPECT_EQ(dir.read("Seed.txt"), " -3\n");
    }
    if (c.seed.empty()) {
      EXPECT_FALSE(fs::exists(dir.path / "Seed.txt"));
    }
  }
}

TEST(GibbsRun, RandomGeneticGroups) {
  const std::string warning = "Less than 5 Genetic groups too few to treat as Random";
  struct Case {
    int groups;
    bool completes;
    int warnings;
  };
  for (const Case c : {Case{3, true, 1}, Case{4, false, 0}, Case{5, true, 0}}) {
    SCOPED_TRACE(c.groups);
    TempDir dir;
    qptest::setup(dir, groups(c.groups), sim_data(c.groups));
    const auto r = qptest::run_qp(dir);
    EXPECT_EQ(r.res.ok(), c.completes) << r.res.describe() << r.err;
    int n = 0;
    // Counts every occurrence, since a single search could not tell one warning from a repeated
    // one.
    for (auto at = r.out.find(warning); at != std::string::npos; at = r.out.find(warning, at + 1)) ++n;
    EXPECT_EQ(n, c.warnings);
    if (c.completes) {
      // The group variance comes third in every record and in the results.
      for (const auto& row : qptest::table(dir.path / "SolutionsEstimatedVariances.txt")) EXPECT_EQ(row.size(), 3u);
      EXPECT_NE(dir.read("ResultAverageEstimatedVariances.txt").find("GenGroups Variance"), std::string::npos);
    }
  }
}

TEST(GibbsRun, ProgressLinesAndStoredRecords) {
  TempDir dir;
  Params p = var_comp();
  p.niterations = "10";
  p.nburnin = "3";
  p.output = "1";
  qptest::setup(dir, p, sim_data());
  const auto r = qptest::run_qp(dir);
  ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
  EXPECT_NE(r.out.find("\n     Iteration Number   Residual Variance    Polygenic Variance\n"), std::string::npos);
  int progress = 0;
  for (const auto& row : qptest::table(dir.path / "out.txt")) {
    // Counts a row only if it has three numbers and starts with the next expected iteration, so
    // other numeric output is passed over and a total of 10 proves 1 to 10 in order, burn-in
    // included.
    if (row.size() == 3 && row[0] == progress + 1) ++progress;
  }
  EXPECT_EQ(progress, 10);
  // Iterations 4 to 10 are stored: (10 - 3) / 1 = 7 rows.
  for (const auto& f : kSampleFiles) EXPECT_EQ(qptest::table(dir.path / f).size(), 7u) << f;
  // A run without SNP effects leaves the SNP value file empty.
  EXPECT_EQ(dir.read("SolutionsEstimatedSnpBreedingValues.txt"), "");
}

TEST(GibbsRun, SameSeedSameBytes) {
  const std::string data = sim_data(0, 15, 30);
  auto run = [&](const TempDir& dir, const std::string& seed, const Params& p) {
    qptest::setup(dir, p, data, seed);
    const auto r = qptest::run_qp(dir);
    EXPECT_TRUE(r.res.ok()) << r.res.describe() << r.err;
  };
  auto files = [](const TempDir& dir) {
    std::string all;
    for (const auto& f : kSampleFiles) all += dir.read(f);
    for (const auto& f : kResultFiles) all += dir.read(f);
    return all;
  };
  const Params p = var_comp();
  TempDir a, b, five, seven, m5, m7;
  run(a, "-3", p);
  run(b, "-3", p);
  EXPECT_EQ(files(a), files(b));
  EXPECT_EQ(a.read("Seed.txt"), b.read("Seed.txt"));
  // Positive seeds 5 and 7 must give identical output, while the negative seeds below must give
  // different output: only a negative seed's value selects the sequence.
  run(five, "5", p);
  run(seven, "7", p);
  EXPECT_EQ(files(five), files(seven));
  run(m5, "-5", p);
  run(m7, "-7", p);
  EXPECT_NE(files(m5), files(m7));
  // Whatever the sign at the start, the file left behind holds a single negative number, so the
  // next run depends on its value.
  for (const TempDir* d : {&a, &five, &m5, &m7}) {
    const auto seed = qptest::table(d->path / "Seed.txt");
    ASSERT_EQ(seed.size(), 1u);
    EXPECT_LT(seed[0][0], 0.0);
  }
  // A second run in the same folder starts from the rewritten seed.
  const std::string first = files(a);
  // Setup is not called again, as it would put the old seed back.
  const auto r = qptest::run_qp(a);
  ASSERT_TRUE(r.res.ok());
  EXPECT_NE(files(a), first);
}

TEST(GibbsRun, SummariesEqualThoseOfTheSampleFilesInBothModes) {
  const std::string data = qptest::simulate({.ngroups = 0, .nbase = 30, .noff = 60, .missing_every = 7}).data;
  TempDir full, mean;
  Params p = var_comp();
  p.niterations = "30";
  p.nburnin = "4";
  p.output = "2";
  qptest::setup(full, p, data);
  ASSERT_TRUE(qptest::run_qp(full).res.ok());
  // Data, seed and all other settings stay the same, so both runs draw the same chain and their
  // means can be compared exactly.
  p.posteriormeanonly = "Yes";
  qptest::setup(mean, p, data);
  ASSERT_TRUE(qptest::run_qp(mean).res.ok());
  // Recomputed from the samples: mean and standard deviation (divisor n - 1) per column.
  auto moments = [](const std::vector<std::vector<double>>& rows, std::size_t c) {
    double s = 0.0, ss = 0.0;
    for (const auto& r : rows) s += r[c];
    const double n = static_cast<double>(rows.size()), m = s / n;
    for (const auto& r : rows) ss += (r[c] - m) * (r[c] - m);
    return std::pair<double, double>{m, std::sqrt(ss / (n - 1.0))};
  };
  struct Pair {
    const char* samples;
    const char* results;
    std::size_t first;  // column of the mean in a result line
    bool idcolumn;      // the result lines skip the phantom entries
  };
  const auto polyrows = qptest::table(full.path / "SolutionsEstimatedPolygenicBreedingValues.txt");
  // (30 - 4) / 2 = 13 stored records.
  ASSERT_EQ(polyrows.size(), 13u);
  for (const Pair& pr : {Pair{"SolutionsFixedEffectSolutions.txt", "ResultAverageFixedEffectSolutions.txt", 1, false},
                         Pair{"SolutionsEstimatedVariances.txt", "ResultAverageEstimatedVariances.txt", 0, false}}) {
    const auto rows = qptest::table(full.path / pr.samples);
    const auto res = qptest::table(full.path / pr.results);
    const auto resm = qptest::table(mean.path / pr.results);
    ASSERT_EQ(res.size(), rows[0].size()) << pr.results;
    for (std::size_t c = 0; c < res.size(); ++c) {
      // The layouts are transposed: column c of the sample file is summarised on line c of the
      // result file.
      const auto [m, sd] = moments(rows, c);
      // The tolerance covers rounding to four decimals, at most 0.00005, plus a little slack.
      EXPECT_NEAR(res[c][pr.first], m, 5.1e-5) << pr.results << " " << c;
      EXPECT_NEAR(res[c][pr.first + 1], sd, 5.1e-5) << pr.results << " " << c;
      ASSERT_EQ(resm[c].size(), pr.first + 1) << "posterior-mean lines end after the mean";
      EXPECT_EQ(resm[c][pr.first], res[c][pr.first]) << pr.results << " " << c;
    }
  }
  // Breeding values: entries with a data-file id, in order; the phantom parents are not written.
  const auto ebv = qptest::table(full.path / "ResultAverageEstimatedPolygenicBreedingValues.txt");
  const auto ebvm = qptest::table(mean.path / "ResultAverageEstimatedPolygenicBreedingValues.txt");
  // ParsedData has one row per pedigree entry, matching the sample columns; an id of 0 marks a
  // phantom parent.
  const auto parsed = qptest::table(full.path / "ParsedData.txt");
  ASSERT_EQ(parsed.size(), polyrows[0].size());
  std::size_t line = 0;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    // Skips the entry without advancing line, so i follows the sample columns while line follows
    // the shorter result file.
    if (parsed[i][0] == 0.0) continue;
    ASSERT_LT(line, ebv.size());
    const auto [m, sd] = moments(polyrows, i);
    EXPECT_EQ(ebv[line][0], parsed[i][0]);
    EXPECT_NEAR(ebv[line][1], m, 5.1e-5);
    EXPECT_NEAR(ebv[line][2], sd, 5.1e-5);
    EXPECT_EQ(ebvm[line].size(), 2u);
    EXPECT_EQ(ebvm[line][1], ebv[line][1]);
    ++line;
  }
  // Catches surplus result lines, which the loop itself would never visit.
  EXPECT_EQ(line, ebv.size());
}
