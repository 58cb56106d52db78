// The pedigree of the generation window: genders for every generation, parents by random mating
// for the burn-in generations, founders or the user's burn-in pedigree for the rest, and the three
// pedigree files. Nothing stays in memory: later phases reload the files.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/continuefile.hpp"
#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/words.hpp"
#include "vexmoor/pedigree/parents.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

namespace vx::pedigree {

std::filesystem::path pedigree_file_name(const core::Settings& g) {
  std::string_view name = g.pedigreefile.view();
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::filesystem::path(name);
}

namespace {

std::string num(std::int64_t v) { return std::to_string(v); }

// The rows `ids` take their sires as dams.
void dams_from_sires(core::Population& g, core::IdRange ids) {
  for (std::int64_t id = ids.first; id <= ids.last; ++id) g.ped(id).newdam = g.ped(id).newsire;
}

// Where each of the three files ends its lines of the generations before the window: the offsets
// of the readers that reload those lines, which stand just after them, so the files are not read
// a second time to find the place where they are continued.
struct Kept {
  std::uintmax_t pedigree = 0;
  std::uintmax_t gender = 0;
  std::uintmax_t sizes = 0;
};

// A continued run reloads the generations before its window: their rows (for the lookup of an
// imported pedigree), genders (for the first parents drawn) and male and female counts (for the
// parent-number checks). Their sizes must be those of the specification, since every global id
// after them depends on it.
Kept reread_earlier_generations(const core::Settings& st, core::Population& g) {
  LineReader ped(kPedigreeFile);
  LineReader gender(kGenderFile);
  LineReader sizes(kSizeFile);
  need_line(ped, "the header line");
  need_line(gender, "the header line");
  need_line(sizes, "the header line");
  for (std::int64_t gen = 1; gen <= st.specstartgen - 1; ++gen) {
    need_line(sizes, "the row of generation " + num(gen));
    Fields f(sizes);
    f.i64("generation");
    const std::int64_t size = f.i64("number of individuals");
    g.nmalinthisgen(gen) = f.i64("number of males");
    g.nfeminthisgen(gen) = f.i64("number of females");
    const core::IdRange ids = core::generation_ids(g, gen);
    if (size != ids.size()) stop_changed_size(gen);
    for (std::int64_t id = ids.first; id <= ids.last; ++id) {
      need_line(ped, "the row of individual " + num(id));
      read_pedigree_row(ped, g.ped(id));
      need_line(gender, "the row of individual " + num(id));
      Fields gf(gender);
      gf.i64("generation");
      gf.i64("individual");
      g.globalgender(id) = gf.i64("gender");
    }
  }
  return {ped.offset(), gender.offset(), sizes.offset()};
}

// Half of every generation of the window, chosen at random, is male; with an odd size the extra
// individual is female. All genders are drawn before any parent.
void assign_genders(const core::Settings& st, core::Population& g, core::Ran1& rng) {
  const core::GenRange window = core::generation_window(st);
  for (std::int64_t gen = window.first; gen <= window.last; ++gen) {
    const core::IdRange ids = core::generation_ids(g, gen);
    const std::int64_t jump = ids.first - 1;
    const std::int64_t n = ids.size();
    std::vector<std::int64_t> shufflegender(static_cast<std::size_t>(n));
    rng.randomorder(shufflegender);
    for (std::int64_t i = 1; i <= n; ++i)
      g.globalgender(jump + shufflegender[static_cast<std::size_t>(i - 1)]) = i % 2 == 0 ? 1 : 2;
    std::int64_t nmal = 0;
    for (std::int64_t id = ids.first; id <= ids.last; ++id) nmal += g.globalgender(id) == 1;
    g.nmalinthisgen(gen) = nmal;
    g.nfeminthisgen(gen) = n - nmal;
  }
}

// One individual of the user's burn-in pedigree as its line gives it, in the user's numbering.
struct BurninRow {
  std::int64_t id = 0;
  std::int64_t sire = 0;
  std::int64_t dam = 0;
};

// The generations of the user's burn-in pedigree start with the window; the rows before them are
// the earlier generations'.
std::int64_t burnin_offset(const core::Settings& st, const core::Population& g) {
  return core::generation_ids(g, core::GenRange{1, st.specstartgen - 1}).size();
}

// The user's burn-in pedigree: one individual per non-blank line, "id sire dam" in the user's
// numbering and nothing else (a fourth value may be a column the user meant to be read). Its rows
// take the ids of the window from its first generation on, so it may hold no more of them than the
// window has; and a file without a row would leave the whole run to founders and random mating
// under a name the user meant to use. A parent (other than 0, unknown) is an individual of an
// earlier line, or one that `earlier` knows (of the generations before the window): any other
// would be written as unknown without a word.
// Each id other than 0 is given once: a parent named by an id given twice could be either.
std::vector<BurninRow> read_burnin_pedigree(const core::Settings& st, const core::Population& g,
                                            const std::function<bool(std::int64_t)>& earlier) {
  const std::int64_t room = g.nindivp - burnin_offset(st, g);
  DataReader in(DataFile::BurninPedigree, pedigree_file_name(st));
  std::vector<BurninRow> rows;
  GivenIds given(in);
  const auto known = [&](std::int64_t parent, std::string_view role, std::int64_t id) {
    if (parent == 0 || given.contains(parent) || earlier(parent)) return;
    in.fail("the " + std::string(role) + " " + num(parent) + " of individual " + num(id) +
            " is no individual of the lines before it (Pedigreestatus in VexmoorSpec.txt names this pedigree): "
            "give each parent a line of its own before its offspring's, or 0 for an unknown parent");
  };
  while (in.next_record()) {
    if (static_cast<std::int64_t>(rows.size()) == room)
      in.fail("the pedigree holds more individuals than the " + num(room) + " of generations " +
              num(st.specstartgen) + " to " + num(st.ngen + st.ngensel));
    const DataLine values(in);
    BurninRow row;
    row.id = values.integer(1);
    row.sire = values.integer(2);
    row.dam = values.integer(3);
    known(row.sire, "sire", row.id);
    known(row.dam, "dam", row.id);
    // Id 0 names nobody: a parent 0 is unknown.
    if (row.id != 0) given.give(row.id);
    rows.push_back(row);
  }
  if (rows.empty())
    fail(in.path().string() + ", named by Pedigreestatus in VexmoorSpec.txt, holds no individual: the burn-in " +
         "pedigree needs one line \"id sire dam\" per individual (or Pedigreestatus,Internal for random mating alone)");
  return rows;
}

// Row j of the user's burn-in pedigree becomes global id offset+j from the first generation of the
// window on; a parent is found by the id it had in the file (or, in a continued run, in the
// earlier generations' pedigree, where the file's own row with that id wins), and is unknown (0)
// when no earlier row has it. Individuals after the file's rows are founders. Returns the number of rows.
std::int64_t import_burnin_pedigree(const core::Settings& st, core::Population& g) {
  const std::int64_t offset = burnin_offset(st, g);

  // Id 0 stands for an unknown parent and never names an individual.
  std::unordered_map<std::int64_t, std::int64_t> byoldid;
  for (std::int64_t i = 1; i <= offset; ++i)
    if (g.ped(i).oldglobalid != 0) byoldid[g.ped(i).oldglobalid] = g.ped(i).newid;
  const std::vector<BurninRow> rows =
      read_burnin_pedigree(st, g, [&](std::int64_t id) { return byoldid.contains(id); });
  auto lookup = [&](std::int64_t id) -> std::int64_t {
    if (id == 0) return 0;
    const auto it = byoldid.find(id);
    return it == byoldid.end() ? 0 : it->second;
  };

  const std::string here = core::working_folder();
  std::int64_t j = 0;
  for (const BurninRow& row : rows) {
    ++j;
    const std::int64_t newidsire = lookup(row.sire);
    const std::int64_t newiddam = lookup(row.dam);
    g.ped(offset + j).init(row.id, offset + j, newidsire, newiddam, 1, here);
    if (row.id != 0) byoldid[row.id] = offset + j;
  }
  std::string line = "  Pedigree imported for generation";
  fmt::put_i(line, st.specstartgen, 4);
  say_exact(line);
  for (std::int64_t i = offset + j + 1; i <= g.nindivp; ++i) g.ped(i).init(i, i, 0, 0, 1, here);
  return j;
}

// Random mating gives new parents to the burn-in generations from 2 on, imported rows included:
// the user learns how many of the file's parent pairs it replaced, and in which generations.
void say_replaced_parents(const core::Settings& st, const core::Population& g, std::int64_t nrows) {
  const core::GenRange burnin = core::burnin_window(st);
  const std::int64_t offset = burnin_offset(st, g);
  const core::IdRange file{offset + 1, offset + nrows};
  std::int64_t replaced = 0;
  core::GenRange gens{0, -1};
  for (std::int64_t gen = std::max<std::int64_t>(2, burnin.first); gen <= burnin.last; ++gen) {
    const core::IdRange ids = core::generation_ids(g, gen);
    const std::int64_t n = std::min(ids.last, file.last) - std::max(ids.first, file.first) + 1;
    if (n <= 0) continue;
    replaced += n;
    if (gens.empty()) gens.first = gen;
    gens.last = gen;
  }
  if (replaced == 0) return;
  say("NOTE: burn-in generations from 2 on take their parents by random mating, which replaced the " + num(replaced) +
      (replaced == 1 ? " parent pair" : " parent pairs") + " that " + pedigree_file_name(st).string() + " gives " +
      (gens.size() == 1 ? "generation " + num(gens.first)
                        : "generations " + num(gens.first) + " to " + num(gens.last)));
}

// Parents of the burn-in generations of the window from generation 2 on, drawn from the previous
// generation: animals by sires and dams; plants by selfing, by crossing parents regardless of
// gender, or by male and female parents, where a doubled-haploid generation draws its sires alone
// (the dams of every doubled haploid are set from its sire afterwards).
void random_mating(const core::Settings& st, core::Population& g, core::Ran1& rng) {
  // Generation 1 has no generation to draw parents from.
  const core::GenRange burnin = core::burnin_window(st);
  for (std::int64_t gen = std::max<std::int64_t>(2, burnin.first); gen <= burnin.last; ++gen) {
    const std::int64_t p = gen - 1;
    if (!st.plantbreedonoff) {
      select_next_parents_random(st, g, rng, 1, gen, st.nsireinthisgen(p));
      select_next_parents_random(st, g, rng, 2, gen, st.ndaminthisgen(p));
    } else if (st.nselfedparinthisgen(p) > 0) {
      select_next_parents_random(st, g, rng, 1, gen, st.nselfedparinthisgen(p));
      dams_from_sires(g, core::generation_ids(g, gen));
    } else if (st.nrandparinthisgen(p) > 0) {
      select_next_parents_random(st, g, rng, 1, gen, st.nrandparinthisgen(p));
    } else {
      select_next_parents_random(st, g, rng, 1, gen, st.nsireinthisgen(p));
      if (!doubled_haploid_generation(st, gen)) select_next_parents_random(st, g, rng, 2, gen, st.ndaminthisgen(p));
    }
  }
}

// A doubled haploid's two haplotypes are copies of one gamete of its sire, so its sire is its dam
// too, whatever kind of parents its generation takes and wherever they come from (random mating,
// or the user's file for the generations that keep it).
void doubled_haploid_dams(const core::Settings& st, core::Population& g) {
  const core::GenRange window = core::generation_window(st);
  for (std::int64_t gen = window.first; gen <= window.last; ++gen)
    if (doubled_haploid_generation(st, gen)) dams_from_sires(g, core::generation_ids(g, gen));
}

// The gender and generation-size rows of the window, after the lines kept from an earlier run.
void write_genders_and_sizes(const core::Settings& st, const core::Population& g, const std::optional<Kept>& kept) {
  TextOut gender = continue_file(kGenderFile, kept ? std::optional(kept->gender) : std::nullopt, TextOut::Mode::Atomic);
  TextOut sizes = continue_file(kSizeFile, kept ? std::optional(kept->sizes) : std::nullopt, TextOut::Mode::Atomic);
  if (!kept) {
    write_gender_header(gender);
    write_size_header(sizes);
  }
  const core::GenRange window = core::generation_window(st);
  for (std::int64_t gen = window.first; gen <= window.last; ++gen) {
    const core::IdRange ids = core::generation_ids(g, gen);
    for (std::int64_t id = ids.first; id <= ids.last; ++id) write_gender_row(gender, gen, id, g.globalgender(id));
    write_size_row(sizes, gen, ids.size(), g.nmalinthisgen(gen), g.nfeminthisgen(gen));
  }
  gender.close();
  sizes.close();
}

}  // namespace

void check_burnin_pedigree(const core::Settings& settings, const core::Population& population) {
  // The generations before a continued window are read from its pedigree only once the seed has
  // changed: a parent that is none of the file's is looked for among them then.
  const bool continued = core::generation_window(settings).first > 1;
  read_burnin_pedigree(settings, population, [&](std::int64_t) { return continued; });
}

void pedigree_reader_maker(core::Run& run) {
  core::Global& g = run.global;
  const Held heldpedigree = hold_pedigree(g, g);

  const core::GenRange window = core::generation_window(g);
  std::optional<Kept> kept;
  if (window.first > 1) kept = reread_earlier_generations(g, g);

  assign_genders(g, g, run.rng);

  std::optional<std::int64_t> imported;
  if (core::word_is(g.pedigreestatus, "internal")) {
    if (window.last > 1) check_nb_of_selected_indiv(g, g);
    const std::string here = core::working_folder();
    for (std::int64_t i = 1; i <= g.nindivp; ++i) g.ped(i).init(i, i, 0, 0, 1, here);
  } else {
    imported = import_burnin_pedigree(g, g);
  }

  random_mating(g, g, run.rng);
  doubled_haploid_dams(g, g);
  if (imported) say_replaced_parents(g, g, *imported);

  write_pedigree_rows(g, g, kept ? std::optional(kept->pedigree) : std::nullopt);
  write_genders_and_sizes(g, g, kept);
  say("");
}

}  // namespace vx::pedigree
