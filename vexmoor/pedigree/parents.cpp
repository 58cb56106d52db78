#include "vexmoor/pedigree/parents.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/parentcounts.hpp"

namespace vx::pedigree {

namespace {

std::string num(std::int64_t v) { return std::to_string(v); }

// Whose parents are being chosen, in the words of the breeding scheme.
struct ParentKind {
  std::string parents;   // "sires", "female parents", "parents regardless of gender", ...
  std::string eligible;  // "males", "females" or "individuals"
};

ParentKind parent_kind(const core::Settings& g, std::int64_t parentgender, std::int64_t parentgen,
                      bool ignoregender) {
  if (ignoregender) {
    const bool selfed = g.nselfedparinthisgen(parentgen) > 0;
    return {selfed ? "parents to be selfed" : "parents regardless of gender", "individuals"};
  }
  const bool male = parentgender == 1;
  if (g.plantbreedonoff) return {male ? "male parents" : "female parents", male ? "males" : "females"};
  return {male ? "sires" : "dams", male ? "males" : "females"};
}

// The generation number right-justified in `w` columns, as the check lines show it.
std::string gen_field(std::int64_t j, int w) {
  std::string s;
  fmt::put_i(s, j, w);
  return s;
}

// Parent numbers that no choice can meet: none to choose, or fewer eligible individuals (`what`
// says what makes one eligible beyond its gender) than parents.
void check_parent_numbers(const ParentKind& kind, std::int64_t currentgen, std::int64_t parentgen, std::int64_t p,
                        std::int64_t eligible, std::string_view what) {
  if (p < 1)
    fail("generation " + num(currentgen) + " needs " + kind.parents + ", but the number of " + kind.parents +
         " to choose among generation " + num(parentgen) + " is " + num(p));
  if (eligible < p)
    fail(num(p) + " " + kind.parents + " are to be chosen among generation " + num(parentgen) +
         " for generation " + num(currentgen) + ", but it holds only " + num(eligible) + " " + kind.eligible +
         std::string(what));
}

// Crossing at random needs two distinct parents in the mating vector of a generation of at least
// one individual, or some individual's only possible mate is its own sire.
void check_random_crossing(const ParentKind& kind, std::int64_t currentgen, std::int64_t p, std::int64_t n) {
  if (n >= 1 && std::min(p, n) < 2)
    fail("generation " + num(currentgen) + " crosses " + kind.parents + " at random, but with " + num(p) +
         " parent(s) for " + num(n) + " individual(s) every dam would be its own sire");
}

// The parents of the plan's offspring, from the mating vector: sires in its order, dams through one
// random permutation of it.
void assign_parents(ParentPlan& plan, core::Ran1& rng, const Array1<std::int64_t>& matingvec,
                   std::int64_t parentgender) {
  const std::int64_t n = plan.size();
  const std::int64_t firstid = plan.firstid();
  if (parentgender == 2) {
    std::vector<std::int64_t> order(static_cast<std::size_t>(n));
    rng.randomorder(order);
    for (std::int64_t i = 1; i <= n; ++i)
      plan.set_parent(firstid + i - 1, 2, matingvec(order[static_cast<std::size_t>(i - 1)]));
  } else {
    for (std::int64_t i = 1; i <= n; ++i) plan.set_parent(firstid + i - 1, 1, matingvec(i));
  }
}

}  // namespace

Array1<std::int64_t> mating_vector(std::span<const std::int64_t> parents, std::int64_t n) {
  const auto p = static_cast<std::int64_t>(parents.size());
  Array1<std::int64_t> matingvec(1, n, 0);
  const std::int64_t ntmp = n / p;
  std::int64_t j = 0;
  for (std::int64_t k = 0; k < p; ++k)
    for (std::int64_t c = 1; c <= ntmp; ++c) matingvec(++j) = parents[static_cast<std::size_t>(k)];
  for (std::int64_t k = 0; j < n; ++k) matingvec(++j) = parents[static_cast<std::size_t>(k)];
  return matingvec;
}

void random_parent_pairing(ParentPlan& plan, core::Ran1& rng, const Array1<std::int64_t>& matingvec,
                         std::int64_t side) {
  const std::int64_t n = matingvec.size();
  const std::int64_t firstid = plan.firstid();
  const std::int64_t currentgen = plan.gen();
  if (n == 0) return;
  // With a single distinct parent in the vector, an individual sired by it has no other mate to
  // take, and searching the permutations for one would never end.
  const std::int64_t only = matingvec(1);
  if (std::all_of(matingvec.begin(), matingvec.end(), [&](std::int64_t id) { return id == only; })) {
    for (std::int64_t i = 1; i <= n; ++i)
      if (plan.sire(firstid + i - 1) == only)
        fail("generation " + num(currentgen) + " crosses parents chosen regardless of gender, but its only parent, " +
             "individual " + num(only) + ", is the sire of individual " + num(firstid + i - 1) +
             ", which cannot have a dam other than its sire");
  }

  std::vector<std::int64_t> order(static_cast<std::size_t>(n));
  std::vector<std::int64_t> order2(static_cast<std::size_t>(n));
  rng.randomorder(order);
  for (std::int64_t i = 1; i <= n; ++i) {
    const std::int64_t id = firstid + i - 1;
    const std::int64_t sire = plan.sire(id);
    std::int64_t mate = matingvec(order[static_cast<std::size_t>(i - 1)]);
    if (mate == sire) {
      rng.randomorder(order2);
      for (const std::int64_t l : order2) {
        if (matingvec(l) != sire) {
          mate = matingvec(l);
          break;
        }
      }
    }
    plan.set_parent(id, side, mate);
  }
}

void select_next_parents_random(const core::Settings& st, core::Population& g, core::Ran1& rng, std::int64_t parentgender,
                             std::int64_t currentgen, std::int64_t npargender) {
  const std::int64_t parentgen = currentgen - 1;
  const core::IdRange offspring = core::generation_ids(g, currentgen);
  const core::IdRange candidates = core::generation_ids(g, parentgen);
  const std::int64_t n = offspring.size();
  const std::int64_t nc = candidates.size();
  const std::int64_t base = candidates.first - 1;
  const bool randomparents = st.nrandparinthisgen(parentgen) > 0;
  const bool ignoregender = st.plantbreedonoff && (randomparents || st.nselfedparinthisgen(parentgen) > 0);
  const std::int64_t p = npargender;

  // Parent numbers that no sequence of draws can meet end the run here, before the first draw.
  const ParentKind kind = parent_kind(st, parentgender, parentgen, ignoregender);
  std::int64_t eligible = nc;
  if (!ignoregender)
    eligible = std::count_if(g.globalgender.data() + base, g.globalgender.data() + base + nc,
                             [&](std::int64_t s) { return s == parentgender; });
  check_parent_numbers(kind, currentgen, parentgen, p, eligible, "");
  if (randomparents && parentgender == 1) check_random_crossing(kind, currentgen, p, n);

  // Candidates are drawn uniformly over the parents' generation; one of the wrong gender, or one
  // already chosen, is thrown away with its draw.
  std::vector<char> chosen(static_cast<std::size_t>(nc), 0);
  std::vector<std::int64_t> selected;
  selected.reserve(static_cast<std::size_t>(p));
  while (static_cast<std::int64_t>(selected.size()) < p) {
    const std::int64_t candidate =
        static_cast<std::int64_t>(rng.ran1() * static_cast<double>(nc)) + 1 + base;
    if (!ignoregender && g.globalgender(candidate) != parentgender) continue;
    char& taken = chosen[static_cast<std::size_t>(candidate - base - 1)];
    if (taken) continue;
    taken = 1;
    selected.push_back(candidate);
  }

  // The rows of the generation as they stand (the dams' call finds the sires the sires' call set).
  ParentPlan plan = plan_from_pedigree(g, currentgen);
  const Array1<std::int64_t> matingvec = mating_vector(selected, n);
  assign_parents(plan, rng, matingvec, parentgender);
  if (randomparents) random_parent_pairing(plan, rng, matingvec, 2);
  record_plan(g, plan);
}

void select_next_parents_truncation(const core::Settings& g, core::GlobalSelection& sel, core::Ran1& rng,
                              std::int64_t parentgender, std::int64_t npargender, ParentPlan& plan) {
  const std::int64_t currentgen = plan.gen();
  const std::int64_t parentgen = currentgen - 1;
  const std::int64_t ntest = sel.ntestindiv;
  const std::int64_t n = plan.size();
  const std::int64_t base = sel.endtestindiv - ntest;  // id of test-set position p is base + p
  const bool randomparents = g.nrandparinthisgen(parentgen) > 0;
  const bool ignoregender =
      g.plantbreedonoff && (randomparents || g.nselfedparinthisgen(parentgen) > 0);
  const std::int64_t p = npargender;

  // The criterion must beat this value, -1.0e16 as a single-precision constant, to be chosen; a
  // missing criterion (NaN) never does.
  const double start = static_cast<double>(-1.0e16f);
  const auto qualifies = [&](std::int64_t pos) {
    return (ignoregender || sel.gender(pos) == parentgender) && sel.estimatedbv(pos) > start;
  };

  // Too few candidates to choose from would make a pick repeat an earlier one, of any gender; the
  // run ends instead, before anything is drawn.
  const ParentKind kind = parent_kind(g, parentgender, parentgen, ignoregender);
  std::int64_t eligible = 0;
  for (std::int64_t pos = 1; pos <= ntest; ++pos) eligible += qualifies(pos) ? 1 : 0;
  check_parent_numbers(kind, currentgen, parentgen, p, eligible, " with a selection criterion above -1e16");
  if (randomparents) check_random_crossing(kind, currentgen, p, n);

  // Each pick scans the candidates upwards for the largest criterion not yet taken; only a strictly
  // larger value replaces the best so far, so equal values go to the lower position.
  std::vector<char> selected(static_cast<std::size_t>(ntest), 0);
  std::vector<std::int64_t> chosen;
  chosen.reserve(static_cast<std::size_t>(p));
  for (std::int64_t k = 1; k <= p; ++k) {
    double biggestbv = start;
    std::int64_t selectedind = 0;
    for (std::int64_t pos = 1; pos <= ntest; ++pos) {
      if (!qualifies(pos) || selected[static_cast<std::size_t>(pos - 1)]) continue;
      if (sel.estimatedbv(pos) > biggestbv) {
        biggestbv = sel.estimatedbv(pos);
        selectedind = pos;
      }
    }
    selected[static_cast<std::size_t>(selectedind - 1)] = 1;
    chosen.push_back(selectedind);
  }

  // The sires whose genomes are to be edited are the best ones, in the order chosen.
  if (g.geneditonoff && parentgender == 1) {
    for (std::int64_t j = sel.indivtobeedited.lo(); j <= sel.indivtobeedited.hi(); ++j)
      sel.indivtobeedited(j) = j <= p ? chosen[static_cast<std::size_t>(j - 1)] : 0;
  }

  // The mating vector holds test-set positions; the plan takes the parents' ids.
  Array1<std::int64_t> matingvec = mating_vector(chosen, n);
  for (std::int64_t& entry : matingvec) entry += base;
  assign_parents(plan, rng, matingvec, parentgender);
  // Crossing at random re-draws the parent just written, the sire in the sires' call and the dam in
  // the dams' call, so that after both calls no individual has its sire as its dam.
  if (randomparents) random_parent_pairing(plan, rng, matingvec, parentgender);
}

bool matings_by_gender(const core::Settings& g) { return g.animbreedonoff || core::word_is(g.gendermatters, "yes"); }

ParentPlan select_next_parents_optim_contrib(const core::Settings& st, const core::Population& g,
                                         const core::GlobalSelection& sel,
                                         std::int64_t selectioncycle, std::int64_t currentgen,
                                         const std::filesystem::path& root) {
  const std::filesystem::path path =
      core::files::selection_folder(selectioncycle, root) / "TolvaneResults" / "MatingListFinal.txt";
  const std::int64_t n = g.nindivinthisgen(currentgen);
  const bool genders = matings_by_gender(st);
  std::vector<std::pair<std::int64_t, std::int64_t>> parents;
  parents.reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
  LineReader in(path);
  while (static_cast<std::int64_t>(parents.size()) < n && in.next()) {
    if (in.blank()) continue;
    Fields f(in);
    std::int64_t pos[2] = {f.i64("the sire's position"), f.i64("the dam's position")};
    for (int k = 0; k < 2; ++k) {
      const char* role = k == 0 ? "sire" : "dam";
      if (pos[k] < 1 || pos[k] > sel.ntestindiv)
        in.fail(std::string("the ") + role + "'s position " + num(pos[k]) + " is outside the candidates 1.." +
                num(sel.ntestindiv));
      pos[k] += sel.endtestindiv - sel.ntestindiv;
      if (genders && g.globalgender(pos[k]) != k + 1)
        in.fail(std::string("the ") + role + ", candidate " + num(pos[k]) + ", is " +
                (k == 0 ? "not male" : "not female"));
    }
    parents.emplace_back(pos[0], pos[1]);
  }
  if (static_cast<std::int64_t>(parents.size()) < n)
    fail(path.string() + " holds " + num(static_cast<std::int64_t>(parents.size())) + " matings; generation " +
         num(currentgen) + " has " + num(n) + " individuals");
  ParentPlan plan(currentgen, sel.endtestindiv + 1, n);
  for (std::int64_t i = 1; i <= n; ++i)
    plan.set_parents(sel.endtestindiv + i, parents[static_cast<std::size_t>(i - 1)].first,
                    parents[static_cast<std::size_t>(i - 1)].second);
  return plan;
}

void check_nb_of_selected_indiv(const core::Settings& st, const core::Population& g) {
  // The generations that parent one of the window: from the one before it (none before generation
  // 1) to the one before its last, with the genders drawn. The rule is the one the settings were
  // checked by before anything was drawn.
  const core::GenRange window = core::generation_window(st);
  for (std::int64_t gen = std::max<std::int64_t>(2, window.first); gen <= window.last; ++gen) {
    const std::int64_t j = gen - 1;
    if (const auto f = core::parent_count_fault(st, gen, core::generation_ids(g, j).size(), g.nmalinthisgen(j),
                                                g.nfeminthisgen(j)))
      stop_code_exact(f->code, {f->first, " VexmoorSpec.txt: " + f->text});
    // Counts left at 0 where optimal contributions or the user's pedigree give the parents.
    if (st.plantbreedonoff && st.nsireinthisgen(j) == 0 && st.ndaminthisgen(j) == 0 && st.nrandparinthisgen(j) == 0 &&
        st.nselfedparinthisgen(j) == 0) {
      std::string note;
      fmt::put_a(note, " NOTE: Numbers of parents in generation", 40);
      say_exact(note + gen_field(j, 5) + " have not been provided");
    }
  }
}

}  // namespace vx::pedigree
