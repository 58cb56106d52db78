// Random parents, the mating vector and the parent-number checks.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "common/stop.hpp"
#include "fixture.hpp"
#include "tests/support/expect_stop.hpp"
#include "vexmoor/pedigree/parents.hpp"

using namespace pedtest;
using vx::pedigree::check_nb_of_selected_indiv;
using vx::pedigree::mating_vector;
using vx::pedigree::select_next_parents_random;
using vx::pedigree::select_next_parents_truncation;

namespace {

std::vector<std::int64_t> values(const vx::Array1<std::int64_t>& a) { return {a.begin(), a.end()}; }

TEST(MatingVector, SpreadsOffspringOverParentsInBlocksThenTheRemainder) {
  struct Case {
    std::int64_t n;
    std::vector<std::int64_t> parents, want;
  };
  const Case cases[] = {
      {10, {11, 12, 13}, {11, 11, 11, 12, 12, 12, 13, 13, 13, 11}},
      {8, {11, 12, 13}, {11, 11, 12, 12, 13, 13, 11, 12}},
      {7, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
      {2, {9, 8, 7, 6, 5}, {9, 8}},
      {1, {4}, {4}},
      {0, {1, 2, 3}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(values(mating_vector(c.parents, c.n)), c.want) << c.n;
}

// Sets the genders of ids first..first+pattern.size()-1.
void setgenders(vx::core::Population& pop, std::int64_t first, const std::vector<std::int64_t>& pattern) {
  if (!pop.globalgender.allocated()) pop.globalgender.assign(1, pop.nindivp, 0);
  for (std::size_t k = 0; k < pattern.size(); ++k) pop.globalgender(first + static_cast<std::int64_t>(k)) = pattern[k];
}

void founders(vx::core::Population& pop) {
  pop.ped.assign(1, pop.nindivp);
  for (std::int64_t id = 1; id <= pop.nindivp; ++id) pop.ped(id).init(id, id, 0, 0, 1, "/run");
}

// The parents drawn are the ones a uniform draw over the parents' generation gives, taking the
// first candidates of the right gender that were not taken before; every rejected candidate uses
// up its draw, and dams are read through one permutation. Checked by replaying the stream.
TEST(SelectNextParentsRandom, DrawsCandidatesUniformlyAndRejectsWithTheirDraws) {
  struct Case {
    const char* name;
    bool plants;
    std::vector<std::int64_t> selfed;
    std::int64_t parentgender, npar;
  };
  const Case cases[] = {
      {"sires", false, {}, 1, 3},
      {"dams", false, {}, 2, 4},
      {"selfed parents of either gender", true, {0, 4}, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scheme s;
    s.sizes = {5, 12, 10};
    s.ngen = 3;
    s.plants = c.plants;
    s.selfed = c.selfed;
    auto run = makerecords(s);
    auto& pop = run.pop;
    setgenders(pop, 6, {1, 2, 2, 1, 2, 2, 2, 1, 2, 2, 1, 2});  // generation 2: ids 6..17
    founders(pop);
    vx::core::Ran1 replay = run.rng;
    select_next_parents_random(run.settings, pop, run.rng, c.parentgender, 3, c.npar);

    const bool ignoregender = c.plants;
    std::vector<std::int64_t> chosen;
    while (static_cast<std::int64_t>(chosen.size()) < c.npar) {
      const auto cand = static_cast<std::int64_t>(replay.ran1() * 12.0) + 1 + 5;
      if (!ignoregender && pop.globalgender(cand) != c.parentgender) continue;
      if (std::find(chosen.begin(), chosen.end(), cand) == chosen.end()) chosen.push_back(cand);
    }
    const auto mv = values(mating_vector(chosen, 10));
    std::vector<std::int64_t> want = mv;
    if (c.parentgender == 2) {
      std::vector<std::int64_t> order(10);
      replay.randomorder(order);
      for (std::size_t i = 0; i < 10; ++i) want[i] = mv[static_cast<std::size_t>(order[i] - 1)];
    }
    for (std::int64_t i = 1; i <= 10; ++i) {
      const auto& row = pop.ped(17 + i);
      EXPECT_EQ(c.parentgender == 1 ? row.newsire : row.newdam, want[static_cast<std::size_t>(i - 1)]) << i;
      EXPECT_EQ(c.parentgender == 1 ? row.newdam : row.newsire, 0);
    }
    EXPECT_EQ(run.rng.ran1(), replay.ran1()) << "the stream is out of step";
  }
}

// Plants crossed at random: every individual gets a dam other than its sire from the chosen
// parents. With two parents, the dam is always the other one.
TEST(SelectNextParentsRandom, RandomParentsNeverSelf) {
  Scheme s;
  s.sizes = {6, 30};
  s.ngen = 2;
  s.plants = true;
  s.rand = {2};
  auto run = makerecords(s);
  auto& pop = run.pop;
  setgenders(pop, 1, {1, 1, 1, 1, 1, 1});
  founders(pop);
  select_next_parents_random(run.settings, pop, run.rng, 1, 2, 2);
  std::set<std::int64_t> sires;
  for (std::int64_t id = 7; id <= 36; ++id) {
    const auto& r = pop.ped(id);
    sires.insert(r.newsire);
    EXPECT_TRUE(r.newsire >= 1 && r.newsire <= 6);
    EXPECT_TRUE(r.newdam >= 1 && r.newdam <= 6);
    EXPECT_NE(r.newdam, r.newsire) << id;
  }
  ASSERT_EQ(sires.size(), 2u);
  for (std::int64_t id = 7; id <= 36; ++id) {
    std::set<std::int64_t> both{pop.ped(id).newsire, pop.ped(id).newdam};
    EXPECT_EQ(both, sires);
  }
}

// Parent numbers that no draws can meet stop the run with the generation and the gender named,
// before the stream moves.
TEST(SelectNextParentsRandom, ImpossibleParentNumbersStopBeforeDrawing) {
  struct Case {
    const char* name;
    Scheme s;
    std::vector<std::int64_t> gen1;  // genders of generation 1
    std::int64_t parentgender, npar;
    std::vector<std::string> want;
  };
  auto scheme = [](bool plants, std::vector<std::int64_t> sizes, std::string gendermatters = "yes") {
    Scheme s;
    s.sizes = std::move(sizes);
    s.ngen = 2;
    s.plants = plants;
    s.gendermatters = std::move(gendermatters);
    return s;
  };
  Case cases[] = {
      {"no dams", scheme(false, {4, 6}), {1, 2, 1, 2}, 2, 0, {"generation 2", "dams", "generation 1 is 0"}},
      {"sires outnumber males", scheme(false, {6, 6}), {1, 2, 1, 2, 1, 1}, 1, 5,
       {"5 sires", "generation 1", "generation 2", "only 4 males"}},
      {"female parents outnumber females, gender not compared by the checks", scheme(true, {4, 6}, "no"),
       {1, 2, 1, 1}, 2, 2, {"2 female parents", "generation 1", "only 1 females"}},
      {"one parent crossed at random", scheme(true, {4, 6}), {1, 2, 1, 2}, 1, 1,
       {"generation 2", "regardless of gender", "own sire"}},
      {"one offspring crossed at random", scheme(true, {4, 1}), {1, 2, 1, 2}, 1, 3,
       {"generation 2", "regardless of gender", "own sire"}},
      {"more selfed parents than plants", scheme(true, {2, 4}), {1, 2}, 1, 3,
       {"3 parents to be selfed", "generation 1", "only 2 individuals"}},
  };
  cases[3].s.rand = {1};
  cases[4].s.rand = {3};
  cases[5].s.selfed = {3};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = makerecords(c.s);
    auto& pop = run.pop;
    setgenders(pop, 1, c.gen1);
    founders(pop);
    const vx::core::Ran1 before = run.rng;
    const auto e = vxtest::expect_stop([&] { select_next_parents_random(run.settings, pop, run.rng, c.parentgender, 2, c.npar); },
                                       {.text_contains = c.want});
    EXPECT_EQ(e.exit_status(), 1);
    EXPECT_EQ(run.rng.idum, before.idum);
  }
}

// Each failing check prints its line and what to give, and stops with its code; the first failing
// generation of the window decides, and the parents of the window's last generation are not looked
// at. The rule is the one the settings are checked by before the seed (tests/run).
TEST(CheckNbOfSelectedIndiv, StopCodesLinesAndNote) {
  struct Case {
    const char* name;
    bool plants;
    std::function<void(vx::core::Settings&)> set;
    std::int64_t code;  // 0: passes
    std::string line;
  };
  // Four generations of 10 (5 males, 5 females); every generation but the last gives 2 + 2 parents.
  auto base = [](bool plants) {
    Scheme s;
    s.sizes = {10, 10, 10, 10};
    s.ngen = 3;
    s.plants = plants;
    s.sires = {2, 2, 2};
    s.dams = {2, 2, 2};
    auto run = makerecords(s);
    run.pop.nmalinthisgen.assign(1, 4, 5);
    run.pop.nfeminthisgen.assign(1, 4, 5);
    return run;
  };
  auto plantsonly = [](vx::core::Settings& g, std::int64_t j, std::int64_t sire, std::int64_t dam, std::int64_t rnd,
                       std::int64_t selfed) {
    g.nsireinthisgen(j) = sire;
    g.ndaminthisgen(j) = dam;
    g.nrandparinthisgen(j) = rnd;
    g.nselfedparinthisgen(j) = selfed;
  };
  // The second line of each stop: the key, the count, the generation and what to give.
  const auto at_most = [](std::string_view key, std::int64_t n, std::string_view what, std::int64_t j, std::int64_t among,
                          std::string_view eligible) {
    const std::string half = eligible == "individuals" ? "" : " (half of it, the odd one female)";
    return " VexmoorSpec.txt: " + std::string(key) + " gives " + std::to_string(n) + " " + std::string(what) +
           " for generation " + std::to_string(j) + ", but generation " + std::to_string(j) + " of 10 individuals holds " +
           std::to_string(among) + " " + std::string(eligible) + half + ": give at most " + std::to_string(among) + "\n";
  };
  const Case cases[] = {
      {"animals pass", false, [](auto&) {}, 0, ""},
      {"selfed parents equal to the size pass", true, [&](auto& g) { plantsonly(g, 2, 0, 0, 0, 10); }, 0, ""},
      {"more selfed parents than plants", true, [&](auto& g) { plantsonly(g, 2, 0, 0, 0, 11); }, 110017,
       "ERROR: Not enough plants to be selfed for generation    2\n" +
           at_most("NumberOfSelfedParentsInEachGeneration", 11, "parents to be selfed", 2, 10, "individuals")},
      {"selfed and male parents", true, [&](auto& g) { plantsonly(g, 1, 1, 0, 0, 50); }, 110016,
       "  ERROR: There is a conflict in the number of parents for generation     1\n VexmoorSpec.txt: "
       "NumberOfMaleParentsInEachGeneration gives 1 male parents for generation 1, and "
       "NumberOfSelfedParentsInEachGeneration gives 50 selfed parents: give 0 for one of them\n"},
      {"no plant parents before the last burn-in generation", true, [&](auto& g) { plantsonly(g, 2, 0, 0, 0, 0); },
       110018,
       " ERROR: Number of parents cannot be null for generation     2\n VexmoorSpec.txt: "
       "NumberOfMaleParentsInEachGeneration gives 0 male parents for generation 2: it needs at least 1\n"},
      // A selection generation's parents are chosen by its counts too, unless optimal contributions
      // (or the user's pedigree) give them.
      {"no plant parents in the last burn-in generation", true, [&](auto& g) { plantsonly(g, 3, 0, 0, 0, 0); }, 110018,
       " ERROR: Number of parents cannot be null for generation     3\n VexmoorSpec.txt: "
       "NumberOfMaleParentsInEachGeneration gives 0 male parents for generation 3: it needs at least 1\n"},
      {"no plant parents where optimal contributions give them", true,
       [&](auto& g) {
         plantsonly(g, 3, 0, 0, 0, 0);
         g.optcontribselonoff = true;
       },
       0, "  NOTE: Numbers of parents in generation    3 have not been provided\n"},
      {"more male parents than males", true, [](auto& g) { g.nsireinthisgen(1) = 6; }, 110019,
       "ERROR: Not enough male plants for generation    1\n" +
           at_most("NumberOfMaleParentsInEachGeneration", 6, "male parents", 1, 5, "males")},
      {"more female parents than females, any case of yes", true,
       [](auto& g) {
         g.gendermatters.set("YES please");
         g.ndaminthisgen(3) = 6;
       },
       110020,
       "ERROR: Not enough female plants for generation    3\n" +
           at_most("NumberOfFemaleParentsInEachGeneration", 6, "female parents", 3, 5, "females")},
      // The gender word chooses no count: the counts that choose the parents are checked.
      {"gender not respected still checks the male parents that choose", true,
       [&](auto& g) {
         g.gendermatters.set("no");
         g.nsireinthisgen(1) = 9;
         plantsonly(g, 2, 0, 0, 11, 0);
       },
       110019,
       "ERROR: Not enough male plants for generation    1\n" +
           at_most("NumberOfMaleParentsInEachGeneration", 9, "male parents", 1, 5, "males")},
      {"gender respected still checks the crossing parents that choose", true,
       [&](auto& g) {
         g.gendermatters.set("yes");
         plantsonly(g, 2, 0, 0, 11, 0);
       },
       110021,
       "ERROR: Not enough plants to be crossed for generation    2\n" +
           at_most("NumberOfParentsRegardlessTheGenderInEachGen", 11, "parents regardless of gender", 2, 10, "individuals")},
      // A doubled haploid's dam is its sire: its generation, burn-in (3) or selection (4), takes no
      // female parents, and its female count is not looked at.
      {"doubled haploids take no female parents", true,
       [&](auto& g) {
         g.ngendh = 2;
         g.createdhinthisgen.assign(1, 4, 0);
         g.createdhinthisgen(3) = g.createdhinthisgen(4) = 1;
         g.ndaminthisgen(2) = 0;
         g.ndaminthisgen(3) = 9;
       },
       0, ""},
      {"the generation after doubled haploids takes female parents", true,
       [&](auto& g) {
         g.ngendh = 1;
         g.createdhinthisgen.assign(1, 4, 0);
         g.createdhinthisgen(3) = 1;
         g.ndaminthisgen(3) = 0;
       },
       110018,
       " ERROR: Number of parents cannot be null for generation     3\n VexmoorSpec.txt: "
       "NumberOfFemaleParentsInEachGeneration gives 0 female parents for generation 3: it needs at least 1\n"},
      {"animals without sires and dams", false, [&](auto& g) { plantsonly(g, 3, 0, 0, 0, 0); }, 110022,
       "ERROR: Number of sires and dams must be non-null for generation    3\n VexmoorSpec.txt: "
       "NumberOfSiresInEachGeneration gives 0 sires for generation 3: it needs at least 1\n"},
      {"more sires than males", false, [](auto& g) { g.nsireinthisgen(2) = 6; }, 110023,
       "ERROR: Not enough sires for generation    2\n" + at_most("NumberOfSiresInEachGeneration", 6, "sires", 2, 5, "males")},
      {"more dams than females", false, [](auto& g) { g.ndaminthisgen(1) = 6; }, 110024,
       "ERROR: Not enough dams for generation    1\n" + at_most("NumberOfDamsInEachGeneration", 6, "dams", 1, 5, "females")},
      // A generation chosen by its counts needs dams as well as sires.
      {"sires without dams", false, [](auto& g) { g.ndaminthisgen(2) = 0; }, 110022,
       "ERROR: Number of sires and dams must be non-null for generation    2\n VexmoorSpec.txt: "
       "NumberOfDamsInEachGeneration gives 0 dams for generation 2: it needs at least 1\n"},
      {"the first failing generation decides", false,
       [](auto& g) {
         g.ndaminthisgen(3) = 6;
         g.nsireinthisgen(2) = 6;
       },
       110023, "ERROR: Not enough sires for generation    2\n" + at_most("NumberOfSiresInEachGeneration", 6, "sires", 2, 5, "males")},
      {"a continued window starts one generation early", false,
       [](auto& g) {
         g.specstartgen = 3;
         g.nsireinthisgen(1) = 6;
         g.ndaminthisgen(2) = 6;
       },
       110024, "ERROR: Not enough dams for generation    2\n" + at_most("NumberOfDamsInEachGeneration", 6, "dams", 2, 5, "females")},
      {"a window's last generation is not looked at", false,
       [](auto& g) {
         g.specendgen = 3;
         g.ndaminthisgen(3) = 0;
         g.nsireinthisgen(3) = 0;
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = base(c.plants);
    c.set(run.settings);
    testing::internal::CaptureStdout();
    try {
      check_nb_of_selected_indiv(run.settings, run.pop);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(c.code, 0);
      EXPECT_EQ(out, c.line);
    } catch (const vx::Stop& e) {
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.text(), c.line);
    }
  }
}

// --- Truncation selection ------------------------------------------------------------------------

// The start value a criterion must beat: -1.0e16 rounded to single precision.
constexpr double kStart = -10000000272564224.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three generations: 3 founders, the candidates (test set, ids 4..3+n) and the generation being
// produced (generation 3), so that positions and ids differ by 3.
struct Truncation {
  // The records truncation takes: settings and individuals with the stream, and the selection
  // generation.
  Records run;
  vx::core::GlobalSelection sel;
  std::int64_t base = 3;
  std::int64_t pos(std::int64_t id) const { return id - base; }
  std::int64_t id(std::int64_t p) const { return p + base; }
  // The plan of the generation being produced (ids 4+n.. after the candidates).
  vx::pedigree::ParentPlan plan;
  struct Parents {
    std::int64_t newsire, newdam;
  };
  Parents row(std::int64_t i) const {
    const std::int64_t id = sel.endtestindiv + i;
    return {plan.sire(id), plan.dam(id)};
  }
  void select(std::int64_t parentgender, std::int64_t npar) {
    select_next_parents_truncation(run.settings, sel, run.rng, parentgender, npar, plan);
  }
};

// `genders` and `values` give the candidates; `n` individuals are produced. Plants when `rand` or
// `selfed` is given (the parents' counts of generation 2).
Truncation truncation(const std::vector<std::int64_t>& genders, const std::vector<double>& values, std::int64_t n,
                      std::int64_t rand = 0, std::int64_t selfed = 0) {
  const auto ncand = static_cast<std::int64_t>(genders.size());
  Scheme s;
  s.sizes = {3, ncand, n};
  s.ngen = 2;
  s.plants = rand > 0 || selfed > 0;
  s.rand = {0, rand};
  s.selfed = {0, selfed};
  Truncation t{makerecords(s), {}, 3, {}};
  founders(t.run.pop);
  auto& sel = t.sel;
  sel.ntestindiv = ncand;
  sel.starttestindiv = 4;
  sel.endtestindiv = 3 + ncand;
  sel.gender.assign(1, ncand);
  sel.estimatedbv.assign(1, ncand);
  for (std::int64_t p = 1; p <= ncand; ++p) {
    sel.gender(p) = genders[static_cast<std::size_t>(p - 1)];
    sel.estimatedbv(p) = values[static_cast<std::size_t>(p - 1)];
  }
  t.plan = vx::pedigree::ParentPlan(3, sel.endtestindiv + 1, n);
  return t;
}

// The parents chosen, by position, come out in decreasing order of the criterion with ties to the
// lower position; the criterion must beat the start value and a NaN never does. Sires need no
// draw, and follow the mating vector of the chosen positions.
TEST(SelectNextParentsTruncat, SiresAreTheBestCandidatesOfTheirGenderInMatingVectorOrder) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> genders;
    std::vector<double> values;
    std::int64_t n, npar;
    std::vector<std::int64_t> sires;  // positions, row by row
    std::int64_t selfed = 0;
  };
  const Case cases[] = {
      {"equal values go to the lower position", {1, 1, 1, 1}, {1.0, 3.0, 3.0, 2.0}, 4, 2, {2, 2, 3, 3}},
      {"-9.9e15 is chosen", {1, 1}, {kStart, -9.9e15}, 2, 1, {2, 2}},
      {"below -1.0e16 but above the start value is chosen", {1, 1}, {kStart, -1.00000001e16}, 2, 1, {2, 2}},
      {"NaN is passed over", {1, 1, 1}, {kNaN, 1.0, 2.0}, 2, 2, {3, 2}},
      {"only males become sires", {2, 1, 1, 2}, {5.0, 4.0, 3.0, 6.0}, 4, 2, {2, 2, 3, 3}},
      {"more parents than offspring", {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}, 2, 4, {5, 4}},
      {"ten offspring over three parents", {1, 1, 1, 1}, {0.5, 9.0, 7.0, 8.0}, 10, 3, {2, 2, 2, 4, 4, 4, 3, 3, 3, 2}},
      {"selfed plants are chosen whatever their gender", {2, 1, 2}, {3.0, 1.0, 2.0}, 3, 2, {1, 3, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Truncation t = truncation(c.genders, c.values, c.n, 0, c.selfed);
    const vx::core::Ran1 before = t.run.rng;
    t.select(1, c.npar);
    std::vector<std::int64_t> got;
    for (std::int64_t i = 1; i <= c.n; ++i) {
      got.push_back(t.pos(t.row(i).newsire));
      EXPECT_EQ(t.row(i).newdam, 0);
    }
    EXPECT_EQ(got, c.sires);
    EXPECT_EQ(t.run.rng.idum, before.idum) << "choosing sires draws nothing";
    // The choice goes into the plan alone: the pedigree rows take it when the plan is written.
    for (std::int64_t i = 1; i <= c.n; ++i) EXPECT_EQ(t.run.pop.ped(t.plan.firstid() + i - 1).newsire, 0);
  }
}

// Dams are read from the mating vector through one permutation; for one offspring the permutation
// draws nothing and the dam is the best female.
TEST(SelectNextParentsTruncat, DamsComeThroughOnePermutation) {
  for (const std::int64_t n : {7, 1}) {
    SCOPED_TRACE(n);
    Truncation t = truncation({2, 1, 2, 2, 2}, {4.0, 9.0, 1.0, 6.0, 5.0}, n);
    vx::core::Ran1 replay = t.run.rng;
    t.select(2, 3);
    const std::vector<std::int64_t> mv = values(mating_vector(std::vector<std::int64_t>{4, 5, 1}, n));
    std::vector<std::int64_t> order(static_cast<std::size_t>(n));
    replay.randomorder(order);
    for (std::int64_t i = 1; i <= n; ++i) {
      EXPECT_EQ(t.pos(t.row(i).newdam), mv[static_cast<std::size_t>(order[static_cast<std::size_t>(i - 1)] - 1)]);
      EXPECT_EQ(t.row(i).newsire, 0);
    }
    if (n == 1) {
      EXPECT_EQ(t.pos(t.row(1).newdam), 4);
    }
    EXPECT_EQ(t.run.rng.ran1(), replay.ran1()) << "the stream is out of step";
  }
}

// Plants crossed at random: both calls choose the same parents; the sires' call replaces each sire
// of the mating vector by a parent, drawn through a permutation, other than it, and the dams' call
// gives each individual a dam other than its sire. The draws follow that order: for the sires one
// permutation and one more for each row whose first draw is its own sire; for the dams the
// permutation of the dams, then the same as for the sires.
TEST(SelectNextParentsTruncat, RandomParentsRedrawTheSireThenTheDam) {
  const std::int64_t n = 12;
  Truncation t = truncation({1, 2, 1, 2, 1, 2}, {3.0, 6.0, 1.0, 5.0, 2.0, 4.0}, n, 3);
  vx::core::Ran1 replay = t.run.rng;
  // The three best regardless of gender: positions 2, 4, 6.
  const std::vector<std::int64_t> mv = values(mating_vector(std::vector<std::int64_t>{t.id(2), t.id(4), t.id(6)}, n));
  auto redraw = [&](const std::vector<std::int64_t>& sires) {
    std::vector<std::int64_t> out(static_cast<std::size_t>(n));
    std::vector<std::int64_t> order(static_cast<std::size_t>(n)), order2(static_cast<std::size_t>(n));
    replay.randomorder(order);
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::int64_t d = mv[static_cast<std::size_t>(order[i] - 1)];
      if (d == sires[i]) {
        replay.randomorder(order2);
        for (const auto l : order2)
          if (mv[static_cast<std::size_t>(l - 1)] != sires[i]) {
            d = mv[static_cast<std::size_t>(l - 1)];
            break;
          }
      }
      out[i] = d;
    }
    return out;
  };

  t.select(1, 3);
  const std::vector<std::int64_t> sires = redraw(mv);
  for (std::int64_t i = 1; i <= n; ++i) {
    EXPECT_EQ(t.row(i).newsire, sires[static_cast<std::size_t>(i - 1)]) << i;
    EXPECT_NE(t.row(i).newsire, mv[static_cast<std::size_t>(i - 1)]) << "row " << i << " kept its first sire";
    EXPECT_EQ(t.row(i).newdam, 0);
  }
  EXPECT_EQ(t.run.rng.ran1(), replay.ran1());
  t.run.rng = replay;

  t.select(2, 3);
  std::vector<std::int64_t> order(static_cast<std::size_t>(n));
  replay.randomorder(order);  // the dams of the mating vector, replaced at once below
  const std::vector<std::int64_t> dams = redraw(sires);
  const std::set<std::int64_t> chosen{t.id(2), t.id(4), t.id(6)};
  for (std::int64_t i = 1; i <= n; ++i) {
    EXPECT_EQ(t.row(i).newdam, dams[static_cast<std::size_t>(i - 1)]) << i;
    EXPECT_NE(t.row(i).newdam, t.row(i).newsire) << i;
    EXPECT_TRUE(chosen.contains(t.row(i).newdam) && chosen.contains(t.row(i).newsire)) << i;
  }
  EXPECT_EQ(t.run.rng.ran1(), replay.ran1());
}

// With gene editing on, the sires' call lists the chosen sires' positions, best first, and 0 where
// the list is longer than the sires chosen; the dams' call leaves it alone.
TEST(SelectNextParentsTruncat, EditListHoldsTheSiresBestFirst) {
  for (const std::int64_t size : {5, 6}) {
    SCOPED_TRACE(size);
    Truncation t = truncation({1, 1, 2, 1, 1, 1, 2, 1}, {0.1, 0.7, 9.0, 0.3, 0.9, 0.2, 8.0, 0.5}, 10);
    t.run.settings.geneditonoff = true;
    auto& list = t.sel.indivtobeedited;
    list.assign(1, size, -1);
    t.select(1, 5);
    std::vector<std::int64_t> want{5, 2, 8, 4, 6};
    if (size == 6) want.push_back(0);
    EXPECT_EQ(values(list), want);
    t.select(2, 2);
    EXPECT_EQ(values(list), want);
  }
}

// Choices that cannot be met stop the run, naming the generation, the parents and the counts,
// before anything is drawn: where a pick would repeat an earlier one of any gender, or cross an
// individual with its own sire.
TEST(SelectNextParentsTruncat, ShortagesStopBeforeDrawing) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> genders;
    std::vector<double> values;
    std::int64_t parentgender, npar, rand;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"more sires than males", {1, 2, 1, 2}, {1, 2, 3, 4}, 1, 3, 0, {"3 sires", "generation 2", "generation 3", "only 2 males"}},
      {"no female at all", {1, 1, 1}, {1, 2, 3}, 2, 1, 0, {"1 dams", "generation 3", "only 0 females"}},
      {"no sires to choose", {1, 2}, {1, 2}, 1, 0, 0, {"generation 3 needs sires", "is 0"}},
      {"criteria at the start value or NaN do not count", {2, 2, 2}, {kStart, 1.0, kNaN}, 2, 2, 0,
       {"2 dams", "only 1 females with a selection criterion"}},
      {"one parent crossed at random, dams' call", {1, 2, 1}, {1, 2, 3}, 2, 1, 1,
       {"generation 3", "at random", "own sire"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Truncation t = truncation(c.genders, c.values, 4, c.rand);
    const vx::core::Ran1 before = t.run.rng;
    vxtest::expect_stop(
        [&] { t.select(c.parentgender, c.npar); },
        {.kind = vx::StopKind::Error, .text_contains = c.want});
    EXPECT_EQ(t.run.rng.idum, before.idum);
    for (std::int64_t i = 1; i <= 4; ++i) EXPECT_EQ(t.row(i).newsire + t.row(i).newdam, 0);
  }
}

}  // namespace
