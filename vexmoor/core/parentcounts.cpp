/*
 * Compares the numbers of parents asked for with the individuals they can come from, and words the
 * first conflict found. The counts are indexed by the parents' generation, so both fault checks
 * read them at gen - 1, while the parents_picked pair takes that index directly. For plants, a
 * selfed count goes before a count regardless of gender, and that before the male and female
 * counts. The edit check walks the selection window and takes both the count and its key from the
 * pair, so that the number and the name in its message agree.
 */
#include "vexmoor/core/parentcounts.hpp"

#include "common/textout.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/words.hpp"

namespace vx::core {

namespace {

std::string num(std::int64_t v) { return std::to_string(v); }

// The key is handed on to the returned fault as a view, so it must refer to a literal or other
// text that outlives this object.
struct Count {
  std::string_view key;   // as the file writes it
  std::string_view what;  // "sires", "female parents", ...
  std::int64_t count;
  std::int64_t among;         // the individuals of the parents' generation it may take
  std::string_view eligible;  // "males", "females" or "individuals"
};

}  // namespace

bool doubled_haploids(const Settings& st, std::int64_t gen) {
  // The bounds are tested before the element is read, so a generation outside the array counts as
  // not doubled haploid.
  return st.ngendh > 0 && st.createdhinthisgen.allocated() && gen >= st.createdhinthisgen.lo() &&
         gen <= st.createdhinthisgen.hi() && st.createdhinthisgen(gen) == 1;
}

std::optional<ParentCountFault> parent_count_fault(const Settings& g, std::int64_t gen, std::int64_t n,
                                                   std::int64_t males, std::int64_t females) {
  const std::int64_t j = gen - 1;
  // Optimal contributions, or the user's pedigree, give the parents of a selection generation.
  const bool imported = g.selflexibilityonoff && g.importextpedforthisgen == gen;
  // False only in a selection generation, and it lifts only the demand for a minimum count: the
  // upper limits below apply either way. A burn-in generation always goes by its numbers, whatever
  // the contribution and import settings say.
  const bool bynumbers = !(gen > g.ngen && (g.optcontribselonoff || imported));
  // The program's words with the generation in 5 columns, then the key, its count and why.
  const auto fault = [&](std::int64_t code, std::string_view words, const Count& c, const std::string& why) {
    std::string first(words);
    fmt::put_i(first, j, 5);
    return ParentCountFault{code, first, c.key,
                            std::string(c.key) + " gives " + num(c.count) + " " + std::string(c.what) +
                                " for generation " + num(j) + why};
  };
  // Ends the message for a count that is too high. With 60 sires wanted from 50 males among 100
  // individuals, it closes with "give at most 50".
  const auto holds = [&](const Count& c) {
    return ", but generation " + num(j) + " of " + num(n) + " individuals holds " + num(c.among) + " " +
           std::string(c.eligible) + (c.eligible == "individuals" ? "" : " (half of it, the odd one female)") +
           ": give at most " + num(c.among);
  };
  const std::string needone = ": it needs at least 1";
  if (g.plantbreedonoff) {
    // All four counts are read before a case is chosen, so each of these arrays must cover index j
    // even where its count ends up unused.
    const Count selfed{"NumberOfSelfedParentsInEachGeneration", "parents to be selfed", g.nselfedparinthisgen(j), n,
                       "individuals"};
    const Count crossed{"NumberOfParentsRegardlessTheGenderInEachGen", "parents regardless of gender",
                        g.nrandparinthisgen(j), n, "individuals"};
    const Count sires{"NumberOfMaleParentsInEachGeneration", "male parents", g.nsireinthisgen(j), males, "males"};
    const Count dams{"NumberOfFemaleParentsInEachGeneration", "female parents", g.ndaminthisgen(j), females, "females"};
    // Once selfing applies, this branch always returns, so the checks further down never see a
    // generation with selfed parents. If several other counts are also above 0, the male one is
    // reported first, then the female one, then the one regardless of gender.
    if (selfed.count > 0) {
      // An imported pedigree takes the selfed count over the others, as random mating does.
      for (const Count* other : {&sires, &dams, &crossed})
        if (other->count > 0 && word_is(g.pedigreestatus, "internal"))
          return fault(110016, "  ERROR: There is a conflict in the number of parents for generation ", *other,
                       ", and " + std::string(selfed.key) + " gives " + num(selfed.count) +
                           " selfed parents: give 0 for one of them");
      if (selfed.count > n)
        return fault(110017, "ERROR: Not enough plants to be selfed for generation", selfed, holds(selfed));
      return std::nullopt;
    }
    // Unlike selfing, this count sets the male and female counts aside without calling it a
    // conflict: 30 crossed parents beside 10 male parents pass when n is at least 30.
    if (crossed.count > 0) {
      if (crossed.count > n)
        return fault(110021, "ERROR: Not enough plants to be crossed for generation", crossed, holds(crossed));
      // Crossing at random pairs each parent with another one.
      if (crossed.count < 2 && bynumbers)
        return fault(110021, "ERROR: Not enough plants to be crossed for generation", crossed,
                     ", but crossing at random needs at least 2, so that no dam is its own sire");
      return std::nullopt;
    }
    // A doubled haploid's dam is its sire: no female parent is chosen for it, in the burn-in or
    // after it.
    const bool dh = doubled_haploids(g, gen);
    // Missing parents are reported before surplus ones, so 0 male parents is the fault returned
    // even when the female count is also too high.
    if (bynumbers && sires.count < 1)
      return fault(110018, " ERROR: Number of parents cannot be null for generation ", sires, needone);
    if (bynumbers && !dh && dams.count < 1)
      return fault(110018, " ERROR: Number of parents cannot be null for generation ", dams, needone);
    if (sires.count > males)
      return fault(110019, "ERROR: Not enough male plants for generation", sires, holds(sires));
    if (!dh && dams.count > females)
      return fault(110020, "ERROR: Not enough female plants for generation", dams, holds(dams));
    return std::nullopt;
  }
  const Count sires{"NumberOfSiresInEachGeneration", "sires", g.nsireinthisgen(j), males, "males"};
  const Count dams{"NumberOfDamsInEachGeneration", "dams", g.ndaminthisgen(j), females, "females"};
  // When the numbers do not choose the parents, a single 0 is accepted but two are not: 0 sires
  // with 20 dams pass here, while 0 and 0 return a fault that names the sires.
  for (const Count* c : {&sires, &dams})
    if ((bynumbers || (sires.count == 0 && dams.count == 0)) && c->count < 1)
      return fault(110022, "ERROR: Number of sires and dams must be non-null for generation", *c, needone);
  if (sires.count > males) return fault(110023, "ERROR: Not enough sires for generation", sires, holds(sires));
  if (dams.count > females) return fault(110024, "ERROR: Not enough dams for generation", dams, holds(dams));
  return std::nullopt;
}

// The order of these tests has to match the precedence in parent_count_fault; otherwise the edit
// check would compare against parents that are not the ones used.
std::int64_t parents_picked(const Settings& g, std::int64_t parentgen) {
  if (g.plantbreedonoff && g.nselfedparinthisgen(parentgen) > 0) return g.nselfedparinthisgen(parentgen);
  if (g.plantbreedonoff && g.nrandparinthisgen(parentgen) > 0) return g.nrandparinthisgen(parentgen);
  return g.nsireinthisgen(parentgen);
}

// Repeats the tests of parents_picked in the same order. Change both together, or a message will
// give one key's number under another key's name.
std::string_view parents_picked_key(const Settings& g, std::int64_t parentgen) {
  if (g.plantbreedonoff && g.nselfedparinthisgen(parentgen) > 0) return "NumberOfSelfedParentsInEachGeneration";
  if (g.plantbreedonoff && g.nrandparinthisgen(parentgen) > 0) return "NumberOfParentsRegardlessTheGenderInEachGen";
  return g.plantbreedonoff ? "NumberOfMaleParentsInEachGeneration" : "NumberOfSiresInEachGeneration";
}

std::string EditCountFault::text(const std::string& editwhere, const std::string& parentwhere) const {
  // The picked count doubles as the advice, because it is the highest number of edited individuals
  // that edit_count_fault lets through.
  return editwhere + ": NumberOfEditedIndividuals gives " + num(edited) +
         " individuals to edit in each selection generation, but generation " + num(gen) + " picks " + num(picked) +
         " " + std::string(what) + " from generation " + num(gen - 1) + " (" + parentwhere + ": " +
         std::string(parentkey) + "), and only they are edited: give NumberOfEditedIndividuals," + num(picked) +
         " or less, or pick more " + std::string(what);
}

std::optional<EditCountFault> edit_count_fault(const Settings& g) {
  if (!g.geneditonoff) return std::nullopt;
  // With ngen = 10 and a run window of 8..15, the loop covers generations 11..15 and reads the
  // parent counts of 10..14.
  const GenRange window = selection_window(g);
  for (std::int64_t gen = window.first; gen <= window.last && !window.empty(); ++gen) {
    if (gen == g.importextpedforthisgen) continue;  // an imported pedigree is not edited
    const std::int64_t p = gen - 1;
    const std::int64_t picked = parents_picked(g, p);
    // Equal counts pass: with 20 parents picked, 20 edited individuals are accepted and 21 are a
    // fault.
    if (g.nindedited <= picked) continue;
    EditCountFault f;
    f.edited = g.nindedited;
    f.picked = picked;
    f.gen = gen;
    f.parentkey = parents_picked_key(g, p);
    // Selfed parents have a code of their own. Parents regardless of gender share 110011 and its
    // first line with the sires, and only the wording in what tells them apart.
    if (g.plantbreedonoff && g.nselfedparinthisgen(p) > 0) {
      f.code = 110010;
      f.first = "ERROR: Number of plants to be edited is greater than the number of selfed parents";
      f.what = "selfed parents";
    } else {
      f.code = 110011;
      f.first = "ERROR: Number of sires/male parents to be edited is greater than the number of sires/male parents";
      f.what = g.plantbreedonoff ? (g.nrandparinthisgen(p) > 0 ? "parents regardless of gender" : "male parents")
                                 : "sires";
    }
    return f;
  }
  return std::nullopt;
}

}  // namespace vx::core
