// The pedigree of the generation window: genders for every generation, parents by random mating
// for the burn-in generations, founders or the user's burn-in pedigree for the rest, and the three
// pedigree files. Nothing stays in memory: later phases reload the files.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/continuefile.hpp"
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
    if (size != ids.size()) {
      std::string line = "ERROR: The number of individuals in generation";
      fmt::put_i(line, gen, 4);
      stop_code_exact(110014, {line, " must be reset to its initial value"});
    }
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

// The user's burn-in pedigree: one individual per non-blank line, "id sire dam" in the user's
// numbering, parents before their offspring. Row j becomes global id offset+j from the first
// generation of the window on; a parent is found by the id it had in the file (or, in a continued
// run, in the earlier generations' pedigree), the last row with that id winning, and is unknown
// (0) when no earlier row has it. Individuals after the file's rows are founders.
void import_burnin_pedigree(const core::Settings& st, core::Population& g) {
  const std::int64_t offset = core::generation_ids(g, core::GenRange{1, st.specstartgen - 1}).size();

  // Id 0 stands for an unknown parent and never names an individual.
  std::unordered_map<std::int64_t, std::int64_t> byoldid;
  for (std::int64_t i = 1; i <= offset; ++i)
    if (g.ped(i).oldglobalid != 0) byoldid[g.ped(i).oldglobalid] = g.ped(i).newid;
  auto lookup = [&](std::int64_t id) -> std::int64_t {
    if (id == 0) return 0;
    const auto it = byoldid.find(id);
    return it == byoldid.end() ? 0 : it->second;
  };

  LineReader in{pedigree_file_name(st)};
  const std::string here = core::working_folder();
  std::int64_t j = 0;
  while (in.next()) {
    if (in.blank()) continue;
    ++j;
    if (offset + j > g.nindivp)
      in.fail("the pedigree holds more individuals than the " + num(g.nindivp - offset) + " of generations " +
              num(st.specstartgen) + " to " + num(st.ngen + st.ngensel));
    Fields f(in);
    const std::int64_t id = f.i64("id");
    const std::int64_t sire = f.i64("sire");
    const std::int64_t dam = f.i64("dam");
    const std::int64_t newidsire = lookup(sire);
    const std::int64_t newiddam = lookup(dam);
    g.ped(offset + j).init(id, offset + j, newidsire, newiddam, 1, here);
    if (id != 0) byoldid[id] = offset + j;
  }
  std::string line = "  Pedigree imported for generation";
  fmt::put_i(line, st.specstartgen, 4);
  say_exact(line);
  for (std::int64_t i = offset + j + 1; i <= g.nindivp; ++i) g.ped(i).init(i, i, 0, 0, 1, here);
}

// Parents of the burn-in generations of the window from generation 2 on, drawn from the previous
// generation: animals by sires and dams; plants by selfing, by crossing parents regardless of
// gender, or by male and female parents, where a doubled-haploid generation has its sire as dam.
void random_mating(const core::Settings& st, core::Population& g, core::Ran1& rng) {
  // Generation 1 has no generation to draw parents from.
  const core::GenRange burnin = core::burnin_window(st);
  for (std::int64_t gen = std::max<std::int64_t>(2, burnin.first); gen <= burnin.last; ++gen) {
    const std::int64_t p = gen - 1;
    const core::IdRange ids = core::generation_ids(g, gen);
    auto selfsires = [&] {
      for (std::int64_t id = ids.first; id <= ids.last; ++id) g.ped(id).newdam = g.ped(id).newsire;
    };
    if (!st.plantbreedonoff) {
      select_next_parents_random(st, g, rng, 1, gen, st.nsireinthisgen(p));
      select_next_parents_random(st, g, rng, 2, gen, st.ndaminthisgen(p));
    } else if (st.nselfedparinthisgen(p) > 0) {
      select_next_parents_random(st, g, rng, 1, gen, st.nselfedparinthisgen(p));
      selfsires();
    } else if (st.nrandparinthisgen(p) > 0) {
      select_next_parents_random(st, g, rng, 1, gen, st.nrandparinthisgen(p));
    } else {
      select_next_parents_random(st, g, rng, 1, gen, st.nsireinthisgen(p));
      if (st.ngendh > 0 && st.createdhinthisgen(gen) == 1)
        selfsires();
      else
        select_next_parents_random(st, g, rng, 2, gen, st.ndaminthisgen(p));
    }
  }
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

void pedigree_reader_maker(core::Run& run) {
  core::Global& g = run.global;
  const Held heldpedigree = hold_pedigree(g, g);

  const core::GenRange window = core::generation_window(g);
  std::optional<Kept> kept;
  if (window.first > 1) kept = reread_earlier_generations(g, g);

  assign_genders(g, g, run.rng);

  if (core::word_is(g.pedigreestatus, "internal")) {
    if (window.last > 1) check_nb_of_selected_indiv(g, g);
    const std::string here = core::working_folder();
    for (std::int64_t i = 1; i <= g.nindivp; ++i) g.ped(i).init(i, i, 0, 0, 1, here);
  } else {
    import_burnin_pedigree(g, g);
  }

  random_mating(g, g, run.rng);

  write_pedigree_rows(g, g, kept ? std::optional(kept->pedigree) : std::nullopt);
  write_genders_and_sizes(g, g, kept);
  say("");
}

}  // namespace vx::pedigree
