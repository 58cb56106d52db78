// The sampler against independent truth: the draws one round makes, replayed with a copy of the
// generator; and with every variance fixed, the posterior of fixed effects and breeding values
// against the dense mixed-model equations (solutions and prediction-error variances from a dense
// inverse; with random groups the SDs against the dense inverse of the equations' coefficient
// matrix) and against the "Blup" analysis at the same variances.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "gibbsrun.hpp"
#include "quenrathp/gibbs.hpp"
#include "quenrathp/program.hpp"
#include "quenrathp/solver.hpp"
#include "simdata.hpp"

namespace qp = vx::quenrathp;
using qptest::Params;
using qptest::TempDir;

namespace {

using Matrix = std::vector<std::vector<double>>;

// Gauss-Jordan inverse with partial pivoting of a small positive-definite matrix.
Matrix inverse(Matrix a) {
  const std::size_t n = a.size();
  Matrix inv(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    }
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (std::size_t j = 0; j < n; ++j) {
      a[c][j] /= d;
      inv[c][j] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0.0) continue;
      const double f = a[r][c];
      for (std::size_t j = 0; j < n; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  return inv;
}

struct Record {
  int id, sire, dam, sex;
  double y;
  bool recorded;
};

std::vector<Record> records(const std::string& data) {
  std::vector<Record> v;
  for (const auto& row : [&] {
         TempDir d;
         d.write("x.txt", data);
         return qptest::table(d.path / "x.txt");
       }()) {
    v.push_back({static_cast<int>(row[0]), static_cast<int>(row[1]), static_cast<int>(row[2]),
                 static_cast<int>(row[3]), row[4], row[4] != -99.0});
  }
  return v;
}

Params fixed_variances() {
  Params p;
  p.analysis = " VarComp";
  p.niterations = "1500";
  p.nburnin = "0";
  p.output = "1";
  p.polygenicfixed = "Yes";
  p.residualfixed = "Yes";
  p.groupfixed = "Yes";
  return p;
}

}  // namespace

TEST(GibbsTruth, OneRoundDrawsANormalPerEntryAndRecordThenTwoGammas) {
  TempDir dir;
  qptest::Sim s;
  s.nbase = 10;
  s.noff = 20;
  s.missing_every = 4;
  Params p;
  p.analysis = " VarComp";
  p.niterations = "1";
  p.nburnin = "0";
  p.output = "1";
  qptest::setup(dir, p, qptest::simulate(s).data);
  qp::State st;
  st.dir = dir.path;
  testing::internal::CaptureStdout();
  qp::prepare(st);
  qp::initiate_seed(st.gen, st.gg.idum, st.dir);
  qp::Generator copy = st.gen;
  std::int32_t idum = st.gg.idum;
  qp::gibbs_controller(st);
  testing::internal::GetCapturedStdout();
  const qp::Shapes sh = qp::variance_draw_shapes(st.gg);
  std::int32_t entries = 0, recs = 0;
  for (std::int32_t i = st.gg.ngroups + 1; i <= st.gg.nanis; ++i) {
    copy.gasdev(idum);
    ++entries;
    if (st.ad.kcg(i) != 0) {
      copy.gasdev(idum);
      ++recs;
    }
  }
  EXPECT_EQ(recs, st.gg.naniswithphengen);
  EXPECT_GT(entries, recs);
  qp::random_gamma(copy, idum, sh.polygenic, 2.0, true);
  qp::random_gamma(copy, idum, sh.residual, 2.0, true);
  EXPECT_EQ(idum, st.gg.idum);
  EXPECT_EQ(copy.ran1(idum), st.gen.ran1(st.gg.idum));
}

TEST(GibbsTruth, FixedVariancesSampleTheDensePosterior) {
  // Without groups: the joint posterior of fixed effects and breeding values given the variances
  // is normal with the mixed-model solutions as means and the diagonal of the inverse coefficient
  // matrix times the residual variance as variances.
  qptest::Sim s;
  s.nbase = 12;
  s.noff = 24;
  s.missing_every = 5;
  const std::string data = qptest::simulate(s).data;
  const auto recs = records(data);
  const double vara = 20.0, vare = 40.0, lambda = vare / vara;
  const std::size_t n = recs.size(), m = 2 + n;
  // A by the tabular method (parents precede offspring), then the coefficient matrix.
  Matrix a(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    const int si = recs[i].sire, di = recs[i].dam;
    for (std::size_t j = 0; j < i; ++j) {
      double v = 0.0;
      if (si > 0) v += 0.5 * a[j][static_cast<std::size_t>(si - 1)];
      if (di > 0) v += 0.5 * a[j][static_cast<std::size_t>(di - 1)];
      a[i][j] = a[j][i] = v;
    }
    a[i][i] = 1.0 + (si > 0 && di > 0 ? 0.5 * a[static_cast<std::size_t>(si - 1)][static_cast<std::size_t>(di - 1)] : 0.0);
  }
  const Matrix ainv = inverse(a);
  Matrix c(m, std::vector<double>(m, 0.0));
  std::vector<double> rhs(m, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) c[2 + i][2 + j] = lambda * ainv[i][j];
    if (!recs[i].recorded) continue;
    const std::size_t f = static_cast<std::size_t>(recs[i].sex - 1);
    c[f][f] += 1.0;
    c[f][2 + i] += 1.0;
    c[2 + i][f] += 1.0;
    c[2 + i][2 + i] += 1.0;
    rhs[f] += recs[i].y;
    rhs[2 + i] += recs[i].y;
  }
  const Matrix cinv = inverse(c);
  std::vector<double> sol(m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) sol[i] += cinv[i][j] * rhs[j];
  }
  TempDir dir;
  qptest::setup(dir, fixed_variances(), data);
  const auto r = qptest::run_qp(dir);
  ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
  const double runs = 1500.0;
  auto check = [&](double mean, double sd, std::size_t k, const std::string& what) {
    const double pev = cinv[k][k] * vare;
    EXPECT_NEAR(mean, sol[k], 4.0 * std::sqrt(pev / runs) + 1e-4) << what;
    EXPECT_NEAR(sd, std::sqrt(pev), 4.0 * std::sqrt(pev / (2.0 * runs)) + 1e-4) << what;
  };
  const auto fx = qptest::table(dir.path / "ResultAverageFixedEffectSolutions.txt");
  ASSERT_EQ(fx.size(), 2u);
  for (std::size_t f = 0; f < 2; ++f) check(fx[f][1], fx[f][2], f, "sex " + std::to_string(f + 1));
  const auto ebv = qptest::table(dir.path / "ResultAverageEstimatedPolygenicBreedingValues.txt");
  ASSERT_EQ(ebv.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(ebv[i][0], recs[i].id);
    check(ebv[i][1], ebv[i][2], 2 + i, "animal " + std::to_string(recs[i].id));
  }
  // "Yes" stores the start value plus 1e-10 (in single precision) in every record.
  for (const auto& row : qptest::table(dir.path / "SolutionsEstimatedVariances.txt")) {
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], 40.0 + qp::kFixedOffset);
    EXPECT_EQ(row[1], 20.0 + qp::kFixedOffset);
  }
}

TEST(GibbsTruth, FixedVariancesMeanTheBlupSolutionsWithGroups) {
  struct Case {
    const char* what;
    int groups;
    const char* kind;
    const char* fixed;  // the variance settings, read in any letter case
  };
  for (const Case c : {Case{"fixed groups", 3, "F", "Yes"}, Case{"6 random groups", 6, "R", "Yes"},
                       Case{"6 random groups, yes", 6, "R", "yes"}, Case{"fixed groups, YES", 3, "F", "YES"}}) {
    SCOPED_TRACE(c.what);
    qptest::Sim s;
    s.ngroups = c.groups;
    s.nbase = 10;
    s.noff = 16;
    const std::string data = qptest::simulate(s).data;
    Params p = fixed_variances();
    p.niterations = "500";
    p.columns[0] = " Animal ,!P," + std::to_string(c.groups) + "," + c.kind;
    p.vargrp = "15.0";
    p.polygenicfixed = p.residualfixed = p.groupfixed = c.fixed;
    TempDir gibbs, blup;
    qptest::setup(gibbs, p, data);
    const auto r = qptest::run_qp(gibbs);
    ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
    p.analysis = " Blup";
    qptest::setup(blup, p, data);
    ASSERT_TRUE(qptest::run_qp(blup).res.ok());
    for (const char* f : {"ResultAverageFixedEffectSolutions.txt", "ResultAverageEstimatedPolygenicBreedingValues.txt"}) {
      const auto g = qptest::table(gibbs.path / f);
      const auto b = qptest::table(blup.path / f);
      ASSERT_EQ(g.size(), b.size()) << f;
      for (std::size_t i = 0; i < g.size(); ++i) {
        const std::size_t k = g[i].size() - 2;  // mean, then the posterior standard deviation
        EXPECT_NEAR(g[i][k], b[i][k], 4.0 * g[i][k + 1] / std::sqrt(500.0) + 2e-4) << f << " line " << i + 1;
      }
    }
    const auto v = qptest::table(gibbs.path / "SolutionsEstimatedVariances.txt");
    // "Yes" in any letter case stores the start value plus 1e-10 (in single precision).
    const double off = qp::kFixedOffset;
    EXPECT_EQ(v[0][0], 40.0 + off);
    EXPECT_EQ(v[0][1], 20.0 + off);
    if (c.kind[0] == 'R') {
      EXPECT_EQ(v[0][2], 15.0 + off);
    }
  }
}

TEST(GibbsTruth, FixedVariancesSampleTheEquationsWithRandomGroups) {
  // With random groups and every variance fixed, each round's draw of groups, breeding values and
  // fixed effects is normal with covariance C^-1 vare, C the coefficient matrix of the equations
  // (formed densely here column by column from products with unit vectors); the breeding values
  // are T u, T passing each entry half its parents' values, so their posterior SDs are the roots
  // of the diagonal of T C^-1 T' vare.
  qptest::Sim s;
  s.ngroups = 6;
  s.nbase = 10;
  s.noff = 16;
  const std::string data = qptest::simulate(s).data;
  Params p = fixed_variances();
  p.columns[0] = " Animal ,!P,6,R";
  p.vargrp = "15.0";
  TempDir gibbs, eq;
  qptest::setup(gibbs, p, data);
  const auto r = qptest::run_qp(gibbs);
  ASSERT_TRUE(r.res.ok()) << r.res.describe() << r.err;
  const double runs = 1500.0, vara = 20.0, vare = 40.0, vargrp = 15.0;

  qptest::setup(eq, p, data);
  qp::State st;
  st.dir = eq.path;
  testing::internal::CaptureStdout();
  qp::prepare(st);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(st.gg.ngroups, 6);
  ASSERT_EQ(st.gg.randomgeneticgroups, 1);
  st.gg.lambdapoly = vare / vara;
  st.gg.lambdagrp = vare / vargrp;
  const auto na = static_cast<std::size_t>(st.gg.nanis), nf = static_cast<std::size_t>(st.gg.nfx);
  const std::size_t m = na + nf;  // animal unknowns 1..nanis, then the fixed effects 1..nfx
  Matrix c(m, std::vector<double>(m, 0.0));
  vx::Array1<double> qa(0, st.gg.nanis, 0.0), qb(0, st.gg.nfx, 0.0);
  qp::ProductWork work;
  for (std::size_t j = 0; j < m; ++j) {
    vx::Array1<double> u(0, st.gg.nanis, 0.0), b(0, st.gg.nfx, 0.0);
    if (j < na) {
      u(static_cast<std::int64_t>(j) + 1) = 1.0;
    } else {
      b(static_cast<std::int64_t>(j - na) + 1) = 1.0;
    }
    qp::mixed_model_multiply(st, qa, qb, u, b, work);
    for (std::size_t i = 0; i < na; ++i) c[i][j] = qa(static_cast<std::int64_t>(i) + 1);
    for (std::size_t i = 0; i < nf; ++i) c[na + i][j] = qb(static_cast<std::int64_t>(i) + 1);
  }
  const Matrix cinv = inverse(c);
  Matrix t(na, std::vector<double>(na, 0.0));
  for (std::size_t i = 0; i < na; ++i) {
    const auto e = static_cast<std::int32_t>(i) + 1;
    t[i][i] = 1.0;
    const std::int32_t sire = st.ad.sire(e), dam = st.ad.dam(e);
    if (sire > st.gg.ngroups) {
      for (std::size_t k = 0; k < i; ++k) {
        t[i][k] += 0.5 * (t[static_cast<std::size_t>(sire - 1)][k] + (dam > 0 ? t[static_cast<std::size_t>(dam - 1)][k] : 0.0));
      }
    }
  }
  auto pev = [&](std::size_t i) {
    double v = 0.0;
    for (std::size_t j = 0; j < na; ++j) {
      if (t[i][j] == 0.0) continue;
      for (std::size_t k = 0; k < na; ++k) v += t[i][j] * cinv[j][k] * t[i][k];
    }
    return v * vare;
  };
  auto check = [&](double sd, double v, const std::string& what) {
    EXPECT_NEAR(sd, std::sqrt(v), 4.0 * std::sqrt(v / (2.0 * runs)) + 1e-4) << what;
  };
  const auto ebv = qptest::table(gibbs.path / "ResultAverageEstimatedPolygenicBreedingValues.txt");
  std::size_t matched = 0;
  for (const auto& row : ebv) {
    ASSERT_EQ(row.size(), 3u);
    for (std::int32_t e = 1; e <= st.gg.nanis; ++e) {
      if (st.ga.indexped(e, 2) != static_cast<std::int32_t>(row[0])) continue;
      check(row[2], pev(static_cast<std::size_t>(e - 1)), "entry " + std::to_string(e) + ", id " + std::to_string(row[0]));
      ++matched;
    }
  }
  EXPECT_EQ(matched, ebv.size());
  EXPECT_GE(matched, 26u);
  const auto fx = qptest::table(gibbs.path / "ResultAverageFixedEffectSolutions.txt");
  ASSERT_EQ(fx.size(), nf);
  for (std::size_t f = 0; f < nf; ++f) check(fx[f][2], cinv[na + f][na + f] * vare, "fixed effect " + std::to_string(f + 1));
}
