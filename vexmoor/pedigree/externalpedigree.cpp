/*
 * Decides whether a run imports a generation's parents or stops ahead of that generation, and
 * turns the user's pedigree file into a ParentPlan. Reading and planning are separate steps:
 * read_external_pedigree checks the whole file against the population's id ranges and returns its
 * contents, and import_external_pedigree then copies those parents into a plan. Neither step
 * writes to the population, which both take as const.
 */
#include "vexmoor/pedigree/externalpedigree.hpp"

#include <string>

#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

namespace vx::pedigree {

namespace fs = std::filesystem;

fs::path external_pedigree_file(std::int64_t selectioncycle) {
  return core::files::selection_folder(selectioncycle) / "ExternalPedigree.txt";
}

// Differs from stops_before_generation only in the importstage test, so the two can't both hold
// for one generation. The test gen > g.ngen keeps generations up to ngen out of either.
bool imports_generation(const core::Settings& g, std::int64_t gen) {
  return g.selflexibilityonoff && g.importstage != 1 && g.importextpedforthisgen == gen && gen > g.ngen;
}

bool stops_before_generation(const core::Settings& g, std::int64_t gen) {
  return g.selflexibilityonoff && g.importstage == 1 && g.importextpedforthisgen == gen && gen > g.ngen;
}

ExternalPedigree read_external_pedigree(const core::Settings& st, const core::Population& g, std::int64_t gen,
                                     bool warn) {
  ExternalPedigree e;
  e.gen = gen;
  // Selection cycles count from the end of the first ngen generations: with ngen 10, generation 12
  // reads the folder of cycle 2.
  e.file = external_pedigree_file(gen - st.ngen);
  const std::string name = e.file.string();
  if (!fs::exists(e.file))
    fail(name + ": the pedigree of generation " + std::to_string(gen) + " to import is missing");
  e.text = data_file_bytes(DataFile::ExternalPedigree, e.file);
  // Ids run on across generations, so this count is also the highest id a parent may have. With
  // before 200 and n 50, the records must name 201 to 250 in order, and parents lie in 1 to 200.
  const std::int64_t before = g.cumindivnbtogen(gen - 1);
  const std::int64_t n = g.nindivinthisgen(gen);

  // The genders of the earlier generations, when the run has them.
  std::vector<std::int64_t> gender;
  if (warn && !st.plantbreedonoff && fs::exists(kGenderFile)) {
    LineReader in(kGenderFile);
    in.next();  // header
    // The extra slot lets an id index the vector directly. It also leaves the vector non-empty
    // once the file is opened, which is what switches the gender checks on below. An id the file
    // doesn't list keeps 0, which matches neither gender and so draws a warning.
    gender.assign(static_cast<std::size_t>(before) + 1, 0);
    for (std::int64_t i = 1; i <= before && in.next(); ++i) {
      Fields f(in);
      f.i64("generation");
      const std::int64_t id = f.i64("individual");
      const std::int64_t s = f.i64("gender");
      if (id >= 1 && id <= before) gender[static_cast<std::size_t>(id)] = s;
    }
  }

  DataReader in(DataFile::ExternalPedigree, e.file);
  GivenIds given(in);
  for (std::int64_t i = 1; i <= n; ++i) {
    // Blank lines are passed over, as a free-format read does.
    if (!in.next_record())
      in.fail_whole("it must hold one for each of the " + std::to_string(n) + " individuals of generation " +
                    std::to_string(gen));
    const DataLine values(in);
    const std::int64_t id = values.integer(1);
    const std::int64_t sire = values.integer(2);
    const std::int64_t dam = values.integer(3);
    // An id given twice is said as such, rather than as an id out of its place.
    given.give(id);
    if (id != before + i)
      fail_at(name, in.line_no(), "names individual " + std::to_string(id) + " where individual " +
                                      std::to_string(before + i) + " of generation " + std::to_string(gen) + " belongs");
    // An unknown parent written as 0 is refused here too. This range check must stay ahead of the
    // gender lookups, which use both ids as indexes.
    for (const auto& [what, p] : {std::pair{"sire", sire}, std::pair{"dam", dam}}) {
      if (p < 1 || p > before)
        fail_at(name, in.line_no(), std::string("the ") + what + " " + std::to_string(p) +
                                        " is not an individual of an earlier generation (1 to " +
                                        std::to_string(before) + ")");
    }
    if (!gender.empty()) {
      const std::string where = name + ", line " + std::to_string(in.line_no()) + ": ";
      // One animal can't pass both gender checks, so this case gets a single warning of its own.
      if (sire == dam) say("WARNING: " + where + "the sire " + std::to_string(sire) + " is also the dam");
      else {
        if (gender[static_cast<std::size_t>(sire)] != 1) say("WARNING: " + where + "the sire " + std::to_string(sire) + " is not male");
        if (gender[static_cast<std::size_t>(dam)] != 2) say("WARNING: " + where + "the dam " + std::to_string(dam) + " is not female");
      }
    }
    e.parents.push_back({sire, dam});
  }
  if (in.next_record())
    in.fail("generation " + std::to_string(gen) + " has " + std::to_string(n) + " individuals; this line is one too many");
  return e;
}

ParentPlan import_external_pedigree(const core::Population& g, const ExternalPedigree& e) {
  const core::IdRange ids = core::generation_ids(g, e.gen);
  ParentPlan plan(e.gen, ids.first, ids.size());
  for (std::int64_t id = ids.first; id <= ids.last; ++id) {
    // Entry 0 belongs to the first id of the generation. The population must therefore give e.gen
    // the same size as when the file was read, or this index could pass the end.
    const auto& parents = e.parents[static_cast<std::size_t>(id - ids.first)];
    plan.set_parents(id, parents[0], parents[1]);
  }
  say(" External pedigree successfully imported");
  return plan;
}

void say_import_instructions() {
  say_exact("  You must now create an external pedigree file for the current selection generation");
  say_exact("  Name this file ExternalPedigree.txt and store it in the current selection folder");
}

}  // namespace vx::pedigree
