// Solutions of the mixed-model equations against a direct dense solve of the standard animal-model
// equations [X'X X'Z; Z'X Z'Z + lambda A^-1], with A built by the tabular method and inverted
// densely; inbreeding against the diagonal of the same A.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include "common/stop.hpp"
#include "fixture.hpp"
#include "quenrathp/mme.hpp"
#include "quenrathp/program.hpp"
#include "quenrathp/solver.hpp"

namespace qp = vx::quenrathp;
using qptest::Params;
using qptest::TempDir;

namespace {

using Matrix = std::vector<std::vector<double>>;

// Ids, groups and positions in the equations are counted in ints, as the equations number them.
std::size_t ix(int i) { return static_cast<std::size_t>(i); }

// Numerator relationships by the tabular method; parents (1-based, 0 unknown) precede offspring.
Matrix tabular(const std::vector<int>& sire, const std::vector<int>& dam) {
  const std::size_t n = sire.size();
  Matrix a(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    const int s = sire[i], d = dam[i];
    for (std::size_t j = 0; j < i; ++j) {
      double v = 0.0;
      if (s > 0) v += 0.5 * a[j][static_cast<std::size_t>(s - 1)];
      if (d > 0) v += 0.5 * a[j][static_cast<std::size_t>(d - 1)];
      a[i][j] = a[j][i] = v;
    }
    a[i][i] = 1.0 + ((s > 0 && d > 0) ? 0.5 * a[static_cast<std::size_t>(s - 1)][static_cast<std::size_t>(d - 1)] : 0.0);
  }
  return a;
}

// Solves m x = rhs for each column of rhs by Gauss-Jordan elimination with partial pivoting.
Matrix solve(Matrix m, Matrix rhs) {
  const std::size_t n = m.size(), k = rhs[0].size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    }
    std::swap(m[c], m[p]);
    std::swap(rhs[c], rhs[p]);
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      if (f == 0.0) continue;
      for (std::size_t j = c; j < n; ++j) m[r][j] -= f * m[c][j];
      for (std::size_t j = 0; j < k; ++j) rhs[r][j] -= f * rhs[c][j];
    }
  }
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t j = 0; j < k; ++j) rhs[r][j] /= m[r][r];
  }
  return rhs;
}

Matrix inverse(const Matrix& m) {
  Matrix id(m.size(), std::vector<double>(m.size(), 0.0));
  for (std::size_t i = 0; i < m.size(); ++i) id[i][i] = 1.0;
  return solve(m, id);
}

struct Animal {
  int sire = 0, dam = 0;
  bool phen = false;
  int sex = 1;
  std::string herd;
  double x = 0.0, y = 0.0;
};

// Direct solve of the animal model y = sex + herd + b*x + a + e (herd 1 absorbed into the sex
// levels for full rank). Returns the breeding values and the fitted fixed part of every record.
struct Oracle {
  std::vector<double> ebv, fitted;
};

Oracle direct_solve(const std::vector<Animal>& an, double lambda, bool covariate) {
  const std::size_t n = an.size();
  std::vector<int> s(n), d(n);
  std::vector<std::string> herds;
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = an[i].sire;
    d[i] = an[i].dam;
    if (an[i].phen && std::find(herds.begin(), herds.end(), an[i].herd) == herds.end()) herds.push_back(an[i].herd);
  }
  const Matrix ainv = inverse(tabular(s, d));
  const std::size_t nf = 2 + (herds.size() - 1) + (covariate ? 1 : 0);
  auto xrow = [&](const Animal& a) {
    std::vector<double> r(nf, 0.0);
    r[static_cast<std::size_t>(a.sex - 1)] = 1.0;
    const auto h = static_cast<std::size_t>(std::find(herds.begin(), herds.end(), a.herd) - herds.begin());
    if (h > 0) r[2 + h - 1] = 1.0;
    if (covariate) r[nf - 1] = a.x;
    return r;
  };
  const std::size_t dim = nf + n;
  Matrix c(dim, std::vector<double>(dim, 0.0));
  Matrix rhs(dim, std::vector<double>(1, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    if (!an[i].phen) continue;
    std::vector<double> w = xrow(an[i]);
    w.resize(dim, 0.0);
    w[nf + i] = 1.0;
    for (std::size_t p = 0; p < dim; ++p) {
      if (w[p] == 0.0) continue;
      rhs[p][0] += w[p] * an[i].y;
      for (std::size_t q = 0; q < dim; ++q) c[p][q] += w[p] * w[q];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) c[nf + i][nf + j] += lambda * ainv[i][j];
  }
  const Matrix sol = solve(c, rhs);
  Oracle o;
  for (std::size_t i = 0; i < n; ++i) o.ebv.push_back(sol[nf + i][0]);
  for (std::size_t i = 0; i < n; ++i) {
    double f = 0.0;
    const auto r = xrow(an[i]);
    for (std::size_t p = 0; p < nf; ++p) f += r[p] * sol[p][0];
    o.fitted.push_back(f);
  }
  return o;
}

std::string datafile(const std::vector<Animal>& an) {
  std::ostringstream s;
  s.precision(17);
  for (std::size_t i = 0; i < an.size(); ++i) {
    const auto& a = an[i];
    s << i + 1 << " " << a.sire << " " << a.dam << " " << (a.phen ? a.herd : "-99") << " "
      << (a.phen ? a.sex : -99) << " " << (a.phen ? a.x : -99.0) << " " << (a.phen ? a.y : -99.0) << "\n";
  }
  return s.str();
}

// A random pedigree over a few overlapping generations, with unknown parents, repeated parents,
// matings of relatives and the odd selfing, so that many animals are inbred.
std::vector<Animal> random_pedigree(unsigned seed, int n) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<Animal> an(static_cast<std::size_t>(n));
  const char* herds[] = {"North", "South", "East"};
  for (int i = 1; i <= n; ++i) {
    Animal& a = an[static_cast<std::size_t>(i - 1)];
    if (i > 8) {
      const int lo = std::max(1, i - 30);
      std::uniform_int_distribution<int> pick(lo, i - 1);
      a.sire = u(gen) < 0.1 ? 0 : pick(gen);
      a.dam = u(gen) < 0.1 ? 0 : (u(gen) < 0.05 ? a.sire : pick(gen));
    }
    a.phen = i > 3 && u(gen) < 0.8;
    a.sex = u(gen) < 0.5 ? 1 : 2;
    a.herd = herds[static_cast<int>(u(gen) * 3) % 3];
    a.x = 10.0 + 2.0 * z(gen);
    a.y = 5.0 + 0.3 * a.x + (a.sex == 2 ? 1.0 : 0.0) + z(gen);
  }
  return an;
}

// The parameters of the model the random pedigrees' data file fits: sex, herd and the covariate X
// fixed, Y the trait.
Params pedigree_params() {
  Params p;
  p.columns = {" Animal,!P,0,F", " Sire,!P", " Dam,!P", " Herd,!A", " Sex,!I", " X,!R", " Y,!R"};
  p.fixedeffects = "Sex,Herd";
  p.fixedregression = "X";
  p.yvariable = "Y";
  return p;
}

}  // namespace

TEST(Blup, TextbookCalvesMatchDirectSolveAndPublishedValues) {
  TempDir dir;
  dir.write("DataFormatParameters.txt", Params{}.text());
  dir.write("Data.txt", qptest::kCalves);
  qp::State st;
  st.dir = dir.path;
  testing::internal::CaptureStdout();
  qp::prepare(st);
  qp::blup(st);
  testing::internal::GetCapturedStdout();

  std::vector<Animal> an(8);
  const int sire[] = {0, 0, 0, 1, 3, 1, 4, 3}, dam[] = {0, 0, 0, 0, 2, 2, 5, 6}, sex[] = {0, 0, 0, 1, 2, 2, 1, 1};
  const double y[] = {0, 0, 0, 4.5, 2.9, 3.9, 3.5, 5.0};
  for (int i = 0; i < 8; ++i) {
    an[static_cast<std::size_t>(i)] = {sire[i], dam[i], i >= 3, std::max(sex[i], 1), "H", 0.0, y[i]};
  }
  // Sex alone as fixed effect: the oracle's single herd adds no column.
  const Oracle o = direct_solve(an, 2.0, false);

  std::istringstream ebv(dir.read("ResultAverageEstimatedPolygenicBreedingValues.txt"));
  for (int i = 1; i <= 8; ++i) {
    int id = 0;
    double v = 0.0;
    ASSERT_TRUE(ebv >> id >> v);
    EXPECT_EQ(id, i);
    EXPECT_NEAR(v, o.ebv[static_cast<std::size_t>(i - 1)], 0.6e-4) << "animal " << i;
  }
  const double published[] = {0.0984, -0.0188, -0.0411, -0.0087, -0.1857, 0.1769, -0.2495, 0.1826};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(o.ebv[static_cast<std::size_t>(i)], published[i], 0.6e-4);

  // Fixed effects: the fitted fixed part of a male (animal 4) and a female (animal 5).
  const std::string fx = dir.read("ResultAverageFixedEffectSolutions.txt");
  EXPECT_EQ(fx, std::string(47, ' ') + "Sex    1    4.3585\n" + std::string(47, ' ') + "Sex    2    3.4044\n");
  EXPECT_NEAR(4.3585, o.fitted[3], 0.6e-4);
  EXPECT_NEAR(3.4044, o.fitted[4], 0.6e-4);
}

TEST(Blup, RandomInbredPedigreesMatchDirectSolve) {
  for (unsigned seed : {11u, 12u, 13u}) {
    const std::vector<Animal> an = random_pedigree(seed, 120);
    TempDir dir;
    Params p = pedigree_params();
    p.vara = "0.4";
    p.vare = "0.6";
    dir.write("DataFormatParameters.txt", p.text());
    dir.write("Data.txt", datafile(an));
    qp::State st;
    st.dir = dir.path;
    testing::internal::CaptureStdout();
    qp::prepare(st);
    qp::blup(st);
    testing::internal::GetCapturedStdout();

    const Oracle o = direct_solve(an, 1.5, true);
    std::vector<int> s, d;
    for (const auto& a : an) {
      s.push_back(a.sire);
      d.push_back(a.dam);
    }
    const Matrix amat = tabular(s, d);
    int inbred = 0;
    for (std::int32_t r = 1; r <= st.gg.nanis; ++r) {
      const int id = st.ga.indexped(r, 2);
      if (id == 0) continue;
      const auto i = static_cast<std::size_t>(id - 1);
      EXPECT_NEAR(st.ga.blupebv(r), o.ebv[i], 1e-6) << "seed " << seed << " animal " << id;
      EXPECT_NEAR(st.ad.fia(r), amat[i][i] - 1.0, 1e-12) << "seed " << seed << " animal " << id;
      if (amat[i][i] > 1.0) ++inbred;
      if (!an[i].phen) continue;
      double f = st.ga.fixedeffectsolutions(st.ad.kcg(r));
      for (std::int32_t k = 1; k <= st.gg.ndfx; ++k) f += st.ga.fixedeffectsolutions(st.ga.dfxk(k, r)) * st.ga.dfxv(k, r);
      EXPECT_NEAR(f, o.fitted[i], 1e-6) << "seed " << seed << " animal " << id;
    }
    EXPECT_GT(inbred, 10) << "the pedigree should hold inbred animals";
  }
}

// The product's packed pedigree and a solve's kept vectors belong to the equations they were last
// used with: work kept from one set of equations must not leak into the next. Each product and
// solve with reused work equals, bit for bit, the one made with fresh work.
TEST(Solver, WorkReusedAcrossEquationsGivesEachItsOwnResult) {
  struct Eq {
    TempDir dir;
    qp::State st;
  };
  std::vector<std::unique_ptr<Eq>> eqs;
  for (const auto& [seed, n] : {std::pair{21u, 90}, std::pair{22u, 140}}) {
    auto e = std::make_unique<Eq>();
    Params p = pedigree_params();
    e->dir.write("DataFormatParameters.txt", p.text());
    e->dir.write("Data.txt", datafile(random_pedigree(seed, n)));
    e->st.dir = e->dir.path;
    testing::internal::CaptureStdout();
    qp::prepare(e->st);
    testing::internal::GetCapturedStdout();
    e->st.gg.lambdapoly = 1.5;
    eqs.push_back(std::move(e));
  }
  // A third set of the second's size: its equations with every third record left out.
  eqs.push_back(std::make_unique<Eq>());
  eqs[2]->st = eqs[1]->st;
  for (std::int32_t i = 1; i <= eqs[2]->st.gg.nanis; i += 3) eqs[2]->st.ad.kcg(i) = 0;
  ASSERT_EQ(eqs[1]->st.gg.nanis, eqs[2]->st.gg.nanis);
  qp::ProductWork kept;
  qp::SolveWork keptsolve;
  std::mt19937 gen(5);
  std::normal_distribution<double> z(0.0, 1.0);
  // Equations of another size, then two of the same size, then back to the first.
  for (std::size_t which : {0u, 1u, 2u, 0u, 2u}) {
    qp::State& st = eqs[which]->st;
    vx::Array1<double> u(0, st.gg.nanis, 0.0), b(0, st.gg.nfx, 0.0);
    for (auto& v : u) v = z(gen);
    for (auto& v : b) v = z(gen);
    vx::Array1<double> qa(0, st.gg.nanis, 0.0), qb(0, st.gg.nfx, 0.0), fa(0, st.gg.nanis, 0.0), fb(0, st.gg.nfx, 0.0);
    vx::Array1<double> u2 = u, b2 = b;
    qp::ProductWork fresh;
    qp::mixed_model_multiply(st, qa, qb, u, b, kept);
    qp::mixed_model_multiply(st, fa, fb, u2, b2, fresh);
    for (std::int32_t i = 0; i <= st.gg.nanis; ++i) ASSERT_EQ(qa(i), fa(i)) << "equations " << which << " entry " << i;
    for (std::int32_t i = 0; i <= st.gg.nfx; ++i) ASSERT_EQ(qb(i), fb(i)) << "equations " << which << " fixed " << i;

    vx::Array1<double> xa, xb, ya, yb;
    const qp::SolveReport r1 = qp::solve_mme(st, xb, xa, 0, &keptsolve);
    const qp::SolveReport r2 = qp::solve_mme(st, yb, ya);
    ASSERT_TRUE(r1.converged);
    EXPECT_EQ(r1.iterations, r2.iterations);
    for (std::int32_t i = 0; i <= st.gg.nanis; ++i) ASSERT_EQ(xa(i), ya(i)) << "equations " << which << " entry " << i;
    for (std::int32_t i = 0; i <= st.gg.nfx; ++i) ASSERT_EQ(xb(i), yb(i)) << "equations " << which << " fixed " << i;
  }
}

// Equations from a random pedigree of `n` animals whose records follow `recorded` (animal id to
// whether it has a record), prepared in `dir`.
qp::State scattered_equations(const TempDir& dir, unsigned seed, int n, const std::function<bool(int)>& recorded) {
  std::vector<Animal> an = random_pedigree(seed, n);
  for (int i = 1; i <= n; ++i) an[static_cast<std::size_t>(i - 1)].phen = recorded(i);
  dir.write("DataFormatParameters.txt", pedigree_params().text());
  dir.write("Data.txt", datafile(an));
  qp::State st;
  st.dir = dir.path;
  testing::internal::CaptureStdout();
  qp::prepare(st);
  testing::internal::GetCapturedStdout();
  st.gg.lambdapoly = 1.5;
  return st;
}

// The product goes without a branch on each entry's record only where records are scattered among
// the entries; runs of recorded and unrecorded animals, and a regular alternation, keep the branch.
TEST(Solver, TheBranchFreeForwardPassIsChosenForScatteredRecordsOnly) {
  std::mt19937 gen(3);
  std::vector<char> coin(601);
  for (auto& c : coin) c = static_cast<char>(gen() % 2);
  const struct {
    const char* what;
    std::function<bool(int)> recorded;
    bool masked;
  } cases[] = {
      {"every second animal", [](int i) { return i % 2 == 0; }, false},
      {"runs of 50 animals", [](int i) { return (i / 50) % 2 == 1; }, false},
      {"every animal", [](int) { return true; }, false},
      {"at random, half of them", [&](int i) { return coin[static_cast<std::size_t>(i)] != 0; }, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    qp::State st = scattered_equations(dir, 51, 600, c.recorded);
    vx::Array1<double> u(0, st.gg.nanis, 1.0), b(0, st.gg.nfx, 1.0), qa(0, st.gg.nanis, 0.0), qb(0, st.gg.nfx, 0.0);
    qp::ProductWork work;
    qp::mixed_model_multiply(st, qa, qb, u, b, work);
    EXPECT_EQ(work.masked, c.masked) << c.what;
  }
}

// Both forms of the product's forward pass give the same bits, in a product and in a whole solve:
// records scattered among the entries, and entries whose record was taken away while their sparse
// levels stay set.
TEST(Solver, BothFormsOfTheForwardPassGiveTheSameBits) {
  std::mt19937 gen(9);
  std::vector<char> coin(401);
  for (auto& c : coin) c = static_cast<char>(gen() % 2);
  TempDir dir;
  qp::State st = scattered_equations(dir, 61, 400, [&](int i) { return coin[static_cast<std::size_t>(i)] != 0; });
  for (std::int32_t i = 1; i <= st.gg.nanis; i += 3) st.ad.kcg(i) = 0;
  std::normal_distribution<double> z(0.0, 1.0);
  vx::Array1<double> u(0, st.gg.nanis, 0.0), b(0, st.gg.nfx, 0.0);
  for (auto& v : u) v = z(gen);
  for (auto& v : b) v = z(gen);
  // A first product packs the pedigree, choosing the form; each form is then set by hand.
  qp::ProductWork work;
  std::vector<vx::Array1<double>> qa(2, vx::Array1<double>(0, st.gg.nanis, 0.0));
  std::vector<vx::Array1<double>> qb(2, vx::Array1<double>(0, st.gg.nfx, 0.0));
  vx::Array1<double> uu = u, bb = b;
  qp::mixed_model_multiply(st, qa[0], qb[0], uu, bb, work);
  for (std::size_t form = 0; form < 2; ++form) {
    work.masked = form == 0;
    uu = u;
    bb = b;
    qp::mixed_model_multiply(st, qa[form], qb[form], uu, bb, work);
  }
  for (std::int32_t i = 0; i <= st.gg.nanis; ++i) ASSERT_EQ(qa[0](i), qa[1](i)) << "entry " << i;
  for (std::int32_t i = 0; i <= st.gg.nfx; ++i) ASSERT_EQ(qb[0](i), qb[1](i)) << "fixed " << i;

  qp::SolveWork keep;
  vx::Array1<double> xa, xb, ya, yb;
  const qp::SolveReport r1 = qp::solve_mme(st, xb, xa, 0, &keep);
  ASSERT_TRUE(keep.product.masked) << "the equations should have their records scattered";
  keep.product.masked = false;
  const qp::SolveReport r2 = qp::solve_mme(st, yb, ya, 0, &keep);
  ASSERT_TRUE(r1.converged);
  EXPECT_EQ(r1.iterations, r2.iterations);
  for (std::int32_t i = 0; i <= st.gg.nanis; ++i) ASSERT_EQ(xa(i), ya(i)) << "entry " << i;
  for (std::int32_t i = 0; i <= st.gg.nfx; ++i) ASSERT_EQ(xb(i), yb(i)) << "fixed " << i;
}

// A solve long enough to pass the periodic replacement of its residual by the true one (which runs
// a product of its own through the solve's work) still ends on a solution of the equations: the
// product of the coefficient matrix with it gives back the right-hand side.
TEST(Solver, LongSolveThroughResidualChecksSolvesTheEquations) {
  TempDir dir;
  Params p = pedigree_params();
  dir.write("DataFormatParameters.txt", p.text());
  dir.write("Data.txt", datafile(random_pedigree(31, 4500)));
  qp::State st;
  st.dir = dir.path;
  testing::internal::CaptureStdout();
  qp::prepare(st);
  testing::internal::GetCapturedStdout();
  // A very small variance ratio makes the equations ill-conditioned, hence the long solve.
  st.gg.lambdapoly = 3e-4;
  vx::Array1<double> xa, xb;
  const qp::SolveReport rep = qp::solve_mme(st, xb, xa);
  ASSERT_TRUE(rep.converged);
  ASSERT_GT(rep.iterations, 1000) << "the solve should pass a residual check";
  vx::Array1<double> ca(0, st.gg.nanis, 0.0), cb(0, st.gg.nfx, 0.0);
  qp::ProductWork work;
  qp::mixed_model_multiply(st, ca, cb, xa, xb, work);
  double ss = 0.0;
  for (std::int32_t i = 1; i <= st.gg.nanis; ++i) ss += (st.ga.arhs(i) - ca(i)) * (st.ga.arhs(i) - ca(i));
  for (std::int32_t i = 1; i <= st.gg.nfx; ++i) ss += (st.ga.brhs(i) - cb(i)) * (st.ga.brhs(i) - cb(i));
  EXPECT_LT(ss, 1e-8);
}

TEST(Blup, ZeroPolygenicVarianceGivesZeroValuesAndFixedEffectsAlone) {
  TempDir dir;
  Params p;
  p.vara = "0.0";
  dir.write("DataFormatParameters.txt", p.text());
  dir.write("Data.txt", qptest::kCalves);
  qp::State st;
  st.dir = dir.path;
  testing::internal::CaptureStdout();
  qp::prepare(st);
  qp::blup(st);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WARNING"), std::string::npos);
  for (std::int32_t i = 0; i <= st.gg.nanis; ++i) EXPECT_EQ(st.ga.blupebv(i), 0.0);
  // Without animal effects each sex level is the mean of its records.
  EXPECT_NEAR(st.ga.fixedeffectsolutions(1), (4.5 + 3.5 + 5.0) / 3.0, 1e-9);
  EXPECT_NEAR(st.ga.fixedeffectsolutions(2), (2.9 + 3.9) / 2.0, 1e-9);
}

TEST(Inbreeding, SmallPedigreesAgainstHandValues) {
  struct Case {
    std::vector<std::int32_t> sire, dam;
    std::vector<double> f;
  };
  const Case cases[] = {
      // Full sibs 3 and 4 mated: F = 1/4; a son of that mating back to 3: F = 3/8.
      {{0, 0, 1, 1, 3, 5}, {0, 0, 2, 2, 4, 3}, {0, 0, 0, 0, 0.25, 0.375}},
      // Repeated selfing: F = 1/2, 3/4, 7/8.
      {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 0.5, 0.75, 0.875}},
      // Half sibs mated: F = 1/8.
      {{0, 0, 0, 1, 1, 4}, {0, 0, 0, 2, 3, 5}, {0, 0, 0, 0, 0, 0.125}},
  };
  for (const auto& c : cases) {
    const auto n = static_cast<std::int32_t>(c.sire.size());
    std::vector<std::int32_t> s{0}, d{0};
    s.insert(s.end(), c.sire.begin(), c.sire.end());
    d.insert(d.end(), c.dam.begin(), c.dam.end());
    std::vector<double> f(static_cast<std::size_t>(n) + 1);
    qp::inbreeding_coefficients(s, d, f, n);
    for (std::int32_t i = 1; i <= n; ++i) EXPECT_DOUBLE_EQ(f[static_cast<std::size_t>(i)], c.f[static_cast<std::size_t>(i - 1)]) << i;
  }
}

TEST(Setup, RecodedPedigreeRightHandSidesAndSamplingFactors) {
  // Animal 1 has a record and unknown parents (two phantom parents), animal 2 no record, animal 3
  // is their offspring.
  TempDir dir;
  Params p;
  p.columns = {" Animal,!P,0,F", " Sire,!P", " Dam,!P", " Id,!I", " Phen,!R"};
  p.fixedeffects = "Mean";
  p.yvariable = "Phen";
  dir.write("DataFormatParameters.txt", p.text());
  dir.write("Data.txt", "1 0 0 1 10.5\n2 0 0 1 -99\n3 1 2 1 12.0\n");
  qp::State st;
  st.dir = dir.path;
  testing::internal::CaptureStdout();
  qp::prepare(st);
  const std::string out = testing::internal::GetCapturedStdout();

  std::istringstream pd(dir.read("ParsedData.txt"));
  const double expect[5][6] = {{0, 1, 0, 0, -99, -99},
                               {0, 2, 0, 0, -99, -99},
                               {1, 3, 2, 1, 1, 10.5},
                               {2, 4, 0, 0, -99, -99},
                               {3, 5, 3, 4, 1, 12.0}};
  for (const auto& row : expect) {
    for (double v : row) {
      double got = 0.0;
      ASSERT_TRUE(pd >> got);
      EXPECT_EQ(got, v);
    }
  }
  EXPECT_EQ(st.gg.nanis, 5);
  EXPECT_EQ(st.gg.nfx, 1);
  EXPECT_EQ(st.gg.ncgs, 1);
  EXPECT_EQ(st.gg.naniswithphengen, 2);
  const double arhs[] = {0, 8.25, 8.25, 16.5, 6.0, 12.0};
  const double dms4[] = {0, 1, 1, 2, 1, 2};
  for (int i = 0; i <= 5; ++i) {
    EXPECT_DOUBLE_EQ(st.ga.arhs(i), arhs[i]) << i;
    EXPECT_DOUBLE_EQ(st.ga.dms4(i), dms4[i]) << i;
  }
  EXPECT_DOUBLE_EQ(st.ga.brhs(1), 22.5);
  EXPECT_DOUBLE_EQ(st.gg.gampa1, 1.5);
  EXPECT_DOUBLE_EQ(st.gg.gampe1, 0.0);
  EXPECT_NE(out.find("      Number of Phenotypes    ---       2"), std::string::npos);
  EXPECT_NE(out.find("      Mean of Phenotypes      ---      11.2500"), std::string::npos);
  EXPECT_NE(out.find("      Variance of Phenotypes  ---       1.1250"), std::string::npos);
}

// Random genetic groups: unknown parents belong to the group of the animal's birth cohort, except
// for every seventh animal, whose unknown sire and dam are of different groups. The direct model is
// y = sex + Z Q g + Z a* + e with Q the group contributions, g random with ratio lambda_g, a* with
// relationship matrix A; breeding values are Q g + a*. Two groups, and 150 (a birth cohort of about
// two animals each).
void random_groups_match_direct_solve(const int ng, const int n) {
  SCOPED_TRACE(std::to_string(ng) + " groups");
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<int> sire(ix(n + 1), 0), dam(ix(n + 1), 0), sex(ix(n + 1), 1), group(ix(n + 1), 0);
  std::vector<double> y(ix(n + 1), 0.0);
  std::vector<char> phen(ix(n + 1), 0);
  std::ostringstream data;
  data.precision(17);
  for (int g = 1; g <= ng; ++g) data << g << " 0 0 -99 -99\n";
  for (int i = ng + 1; i <= n; ++i) {
    group[ix(i)] = 1 + (i - ng - 1) * ng / (n - ng);
    std::uniform_int_distribution<int> pick(std::max(ng + 1, i - 25), std::max(ng + 1, i - 1));
    sire[ix(i)] = (i < ng + 6 || u(gen) < 0.15) ? group[ix(i)] : pick(gen);
    dam[ix(i)] = (i < ng + 6 || u(gen) < 0.15) ? group[ix(i)] : pick(gen);
    phen[ix(i)] = u(gen) < 0.8;
    sex[ix(i)] = u(gen) < 0.5 ? 1 : 2;
    if (i % 7 == 0) {
      // Unknown parents of two groups, on an animal without a record that has offspring.
      sire[ix(i)] = group[ix(i)];
      dam[ix(i)] = group[ix(i)] % ng + 1;
      phen[ix(i)] = 0;
    }
    y[ix(i)] = 1.0 + sex[ix(i)] + (group[ix(i)] == 2 ? 0.5 : 0.0) + z(gen);
    data << i << ' ' << sire[ix(i)] << ' ' << dam[ix(i)] << ' ' << (phen[ix(i)] ? sex[ix(i)] : -99) << ' '
         << (phen[ix(i)] ? y[ix(i)] : -99.0) << '\n';
  }
  TempDir dir;
  Params p;
  p.columns = {" Animal,!P," + std::to_string(ng) + ",R", " Sire,!P", " Dam,!P", " Sex,!I", " Y,!R"};
  p.yvariable = "Y";
  p.vara = "0.4";
  p.vare = "0.6";
  p.vargrp = "0.3";
  dir.write("DataFormatParameters.txt", p.text());
  dir.write("Data.txt", data.str());
  qp::State st;
  st.dir = dir.path;
  testing::internal::CaptureStdout();
  qp::prepare(st);
  qp::blup(st);
  testing::internal::GetCapturedStdout();

  // Direct solve over the animals ng+1..n (index i - ng - 1).
  const int m = n - ng;
  std::vector<int> s(ix(m)), d(ix(m));
  Matrix q(ix(m), std::vector<double>(ix(ng), 0.0));
  for (int i = ng + 1; i <= n; ++i) {
    const int k = i - ng - 1;
    s[ix(k)] = sire[ix(i)] > ng ? sire[ix(i)] - ng : 0;
    d[ix(k)] = dam[ix(i)] > ng ? dam[ix(i)] - ng : 0;
    for (int par : {sire[ix(i)], dam[ix(i)]}) {
      if (par > ng) {
        for (int h = 0; h < ng; ++h) q[ix(k)][ix(h)] += 0.5 * q[ix(par - ng - 1)][ix(h)];
      } else {
        q[ix(k)][ix(par - 1)] += 0.5;
      }
    }
  }
  const Matrix ainv = inverse(tabular(s, d));
  const int dim = 2 + ng + m;
  Matrix c(ix(dim), std::vector<double>(ix(dim), 0.0)), rhs(ix(dim), std::vector<double>(1, 0.0));
  for (int i = ng + 1; i <= n; ++i) {
    if (!phen[ix(i)]) continue;
    const int k = i - ng - 1;
    std::vector<double> w(ix(dim), 0.0);
    w[ix(sex[ix(i)] - 1)] = 1.0;
    for (int h = 0; h < ng; ++h) w[ix(2 + h)] = q[ix(k)][ix(h)];
    w[ix(2 + ng + k)] = 1.0;
    for (int a = 0; a < dim; ++a) {
      rhs[ix(a)][0] += w[ix(a)] * y[ix(i)];
      for (int b = 0; b < dim; ++b) c[ix(a)][ix(b)] += w[ix(a)] * w[ix(b)];
    }
  }
  for (int h = 0; h < ng; ++h) c[ix(2 + h)][ix(2 + h)] += 0.6 / 0.3;
  for (int a = 0; a < m; ++a) {
    for (int b = 0; b < m; ++b) c[ix(2 + ng + a)][ix(2 + ng + b)] += 1.5 * ainv[ix(a)][ix(b)];
  }
  const Matrix sol = solve(c, rhs);
  // The solver stops at a squared residual of 1e-10, so the solutions agree to about 1e-5.
  for (int h = 1; h <= ng; ++h) EXPECT_NEAR(st.ga.blupebv(h), sol[ix(2 + h - 1)][0], 1e-5) << "group " << h;
  for (std::int32_t r = ng + 1; r <= st.gg.nanis; ++r) {
    const int id = st.ga.indexped(r, 2);
    if (id == 0) continue;
    const int k = id - ng - 1;
    double ebv = sol[ix(2 + ng + k)][0];
    for (int h = 0; h < ng; ++h) ebv += q[ix(k)][ix(h)] * sol[ix(2 + h)][0];
    EXPECT_NEAR(st.ga.blupebv(r), ebv, 1e-5) << "animal " << id;
  }
  EXPECT_NEAR(st.ga.fixedeffectsolutions(1), sol[0][0], 1e-5);
  EXPECT_NEAR(st.ga.fixedeffectsolutions(2), sol[1][0], 1e-5);
}

TEST(Blup, RandomGeneticGroupsMatchDirectSolve) {
  random_groups_match_direct_solve(2, 90);
  random_groups_match_direct_solve(150, 420);
}
