// The data files of one trait of a selection cycle, and the crossover data that the gene drop of
// the selection generation reads for the parents.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/continuefile.hpp"
#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/coderows.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/valuesettings.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace vx::evaluation {

namespace {

namespace fs = std::filesystem;

std::string num(std::int64_t v) { return std::to_string(v); }

// The code of an individual without a phenotype; a phenotype of exactly this value counts as none.
constexpr double missing = -99.0;

// Strategies that keep some of the window's phenotypes only.
constexpr std::int64_t allmales = 4;
constexpr std::int64_t randomphenotypes = 5;
constexpr std::int64_t specifiedindiv = 6;

// Reads the rows of ids from..to of a whole-run table whose row of id 1 follows `header` lines,
// handing each row's values to `take`. The kept rows before them are skipped by their fixed width,
// so each cycle reads only the ids it has not read yet.
template <class Take>
void read_table_rows(const fs::path& table, std::int64_t header, std::int64_t from, std::int64_t to, Take take) {
  const std::int64_t before = header + from - 1;
  const std::uintmax_t start =
      core::offset_after_rows(table, 0, before, core::kMeasuredWidth, -1, "the rows of the individuals before " + num(from));
  LineReader in(table, start, before);
  for (std::int64_t id = from; id <= to; ++id) {
    if (!in.next())
      fail_at(table.string(), header + id,
              "the table ends before the row of individual " + num(id) + "; it must hold every individual up to " +
                  num(to) + ", the last candidate of the cycle");
    Fields f(in);
    take(f, id);
  }
}

// The true values, and the recombination or crossover-count rows, of the ids the cycle needs and
// has not read yet. Nothing is written before they are all read, so a missing or short table
// leaves no file behind.
void read_tables(const core::Settings& g, core::Population& pop, core::GlobalSelection& sel, const fs::path& root) {
  const std::int64_t from = sel.nindivfromtables + 1;
  const std::int64_t to = sel.endtestindiv;
  if (from > to) return;
  const std::int64_t nm = g.nqtnmodels;
  const std::int64_t nt = g.ntraits;

  read_table_rows(core::files::true_values_file(root), 1, from, to, [&](Fields& f, std::int64_t id) {
    for (int k = 0; k < 4; ++k) f.i64("generation, id, sire and dam");
    for (Array3<double>* v : {&pop.tbv, &pop.tdv, &pop.tpv})
      for (std::int64_t t = 1; t <= nt; ++t)
        for (std::int64_t m = 1; m <= nm; ++m) (*v)(id, m, t) = f.f64("true value");
  });
  if (g.recombselonoff) {
    read_table_rows(core::files::recomb_table_file(root), 1, from, to, [&](Fields& f, std::int64_t id) {
      for (int k = 0; k < 4; ++k) f.i64("generation, id, sire and dam");
      pop.tbvrecombz(id) = f.f64("standardised recombination value");
      pop.recombperindperchr(id) = f.f64("map length per chromosome");
      pop.recombcount(id, 1) = f.i64("crossovers from the sire");
      pop.recombcount(id, 2) = f.i64("crossovers from the dam");
    });
  } else {
    read_table_rows(core::files::recomb_count_file(root), 0, from, to, [&](Fields& f, std::int64_t id) {
      f.i64("id");
      pop.recombcount(id, 1) = f.i64("crossovers from the sire");
      pop.recombcount(id, 2) = f.i64("crossovers from the dam");
    });
  }
  sel.nindivfromtables = to;
}

// Individuals after the candidates are not born yet: no crossovers, and with the recombination
// trait no map length. Without the trait every meiosis uses the chromosome's length.
void reset_crossover_data(const core::Settings& g, core::Population& pop, const core::GlobalSelection& sel) {
  for (std::int64_t i = sel.endtestindiv + 1; i <= pop.recombcount.hi1(); ++i) {
    pop.recombcount(i, 1) = 0;
    pop.recombcount(i, 2) = 0;
  }
  if (g.recombselonoff) {
    for (std::int64_t i = sel.endtestindiv + 1; i <= pop.recombperindperchr.hi(); ++i) pop.recombperindperchr(i) = 0.0;
  } else {
    for (std::int64_t i = pop.recombperindperchr.lo(); i <= pop.recombperindperchr.hi(); ++i)
      pop.recombperindperchr(i) = g.morgans;
  }
}

// The selection folder of the cycle, empty: files an earlier run left there would otherwise be
// taken for this cycle's.
void make_folder(const fs::path& folder) {
  const auto failure = [&](const std::string& what) {
    say("failure : Vexmoor : DetermineTrainAndTestDatasetsForSelection");
    fail("cannot " + what + " the selection folder " + folder.string());
  };
  // A continued run that fails puts back what it changed here: the folders it made go, and an
  // earlier run's folder of the cycle is put aside whole before it is made anew, and comes back.
  // A run that continues in a fresh working folder may lack the folder of all cycles too.
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && !fsx::exists(parent)) {
    RunLedger::note_folder(parent);
    if (!fsx::make_dir(parent)) failure("make");
  }
  if (!RunLedger::clear(folder)) failure("remove");
  if (!fsx::make_dir(folder)) failure("make");
}

// The recombination-trait phenotype: the crossovers of both gametes an individual received, on
// the log scale (in single precision, as the prediction program takes it), with a small offset so
// that an individual without crossovers has one.
double recomb_phenotype(const core::Population& pop, std::int64_t id) {
  const auto c = static_cast<float>(pop.recombcount(id, 1) + pop.recombcount(id, 2));
  return static_cast<double>(std::log(c + 0.0001F));
}

void row(TextOut& out, std::int64_t id, double v) { out.i(id, 20).f(v, 20, 10).nl(); }

// The training phenotypes of the window, kept or set to `missing` by the phenotyping strategy.
void training_phenotypes(const core::Settings& g, const core::Population& pop, core::GlobalSelection& sel, core::Ran1& rng, std::int64_t t) {
  const std::int64_t n = sel.endtrainindiv < sel.starttrainindiv ? 0 : sel.endtrainindiv - sel.starttrainindiv + 1;
  const bool recomb = g.recombselonoff;
  sel.phenvaltrain.assign(1, n, missing);
  if (recomb) sel.phenvalrecombtrain.assign(1, n, missing);
  const auto id_at = [&](std::int64_t p) { return sel.starttrainindiv + p - 1; };
  // Only individuals up to the last candidate have genotype rows to pair with a phenotype.
  const auto phenotype = [&](std::int64_t p) {
    const std::int64_t id = id_at(p);
    if (id > sel.endtestindiv) return;
    sel.phenvaltrain(p) = pop.tpv(id, g.qtnmodel, t);
    if (recomb) sel.phenvalrecombtrain(p) = recomb_phenotype(pop, id);
  };
  const auto drop = [&](std::int64_t p) {
    sel.phenvaltrain(p) = missing;
    if (recomb) sel.phenvalrecombtrain(p) = missing;
  };

  if (g.selphenstrat == specifiedindiv) {
    for (std::int64_t k = sel.trainindiv.lo(); k <= sel.trainindiv.hi(); ++k) {
      const std::int64_t p = sel.trainindiv(k) - sel.starttrainindiv + 1;
      if (p >= 1 && p <= n) phenotype(p);
    }
    return;
  }
  for (std::int64_t p = 1; p <= n; ++p) phenotype(p);
  if (g.selphenstrat == allmales) {
    for (std::int64_t p = 1; p <= n; ++p)
      if (pop.globalgender(id_at(p)) == 2) drop(p);
  } else if (g.selphenstrat == randomphenotypes) {
    // Each trait draws its own training set from the pool.
    std::vector<std::int64_t> order(static_cast<std::size_t>(sel.ntrainindivmax));
    rng.randomorder(order);
    for (std::int64_t p = sel.trainindicator.lo(); p <= sel.trainindicator.hi(); ++p) sel.trainindicator(p) = 0;
    for (std::int64_t j = 1; j <= g.ntrainindiv; ++j) sel.trainindicator(order[static_cast<std::size_t>(j - 1)]) = 1;
    for (std::int64_t p = 1; p <= n; ++p)
      if (sel.trainindicator(p) == 0) drop(p);
  }
}

// The pedigree of the window from the first pedigree generation to the candidates, renumbered from
// 1, each row with the trait's training phenotype or `missing`. Parents older than the window, and
// those of its first generation, are unknown.
void pedigree_blup_file(const core::Settings& g, const core::Population& pop, const core::GlobalSelection& sel, TextOut& out) {
  const PedigreeWindow w = pedigree_window(g, pop, sel);
  const std::int64_t firstgenlast = pop.cumindivnbtogen(w.firstgen);
  const auto local = [&](std::int64_t id) {
    const std::int64_t x = id - w.firstid + 1;
    return x > 0 ? x : std::int64_t{0};
  };
  for (std::int64_t id = w.firstid; id <= sel.endtestindiv; ++id) {
    const std::int64_t p = id - sel.starttrainindiv + 1;
    const double phen = p >= sel.phenvaltrain.lo() && p <= sel.phenvaltrain.hi() ? sel.phenvaltrain(p) : missing;
    const auto& r = pop.ped(id);
    const bool base = id <= firstgenlast;
    out.i(local(r.newid), 10).i(base ? 0 : local(r.newsire), 10).i(base ? 0 : local(r.newdam), 10).i(1, 10);
    out.f(phen, 20, 10).nl();
  }
}

}  // namespace

std::string trait_filename(std::string_view stem, std::int64_t ntraits, std::int64_t selectedtrait) {
  std::string name(stem);
  if (ntraits > 1) name += "Trait" + num(selectedtrait);
  return name + ".txt";
}

void determine_train_and_test_datasets_for_selection(const core::Settings& g, core::Population& pop, core::GlobalSelection& sel, core::Ran1& rng,
                                               std::int64_t selectioncycle, std::int64_t selectedtrait,
                                               const fs::path& root) {
  const std::int64_t t = selectedtrait;
  const bool training = g.selectionvalues == core::SelectionValues::EstimatedValues;
  const bool phenotypes = g.selectionmethod == core::SelectionMethod::Phenotypes;
  const bool recomb = g.recombselonoff;

  read_tables(g, pop, sel, root);
  reset_crossover_data(g, pop, sel);

  const fs::path folder = core::files::selection_folder(selectioncycle, root);
  if (t == 1) make_folder(folder);

  // Each file appears whole once closed: a value too wide for its field leaves none half-written.
  constexpr auto atomic = TextOut::Mode::Atomic;
  TextOut tbvtest(folder / trait_filename("SelectionTbvTest", g.ntraits, t), atomic);
  tbvtest.values_from(core::kBreedingValueSettings);
  std::optional<TextOut> recombtest, phentrain, pedigree, recombtrain, phentest;
  if (recomb) recombtest.emplace(folder / "SelectionTbvRecombZTesting.txt", atomic);
  if (training) {
    phentrain.emplace(folder / trait_filename("SelectionPhenTrain", g.ntraits, t), atomic);
    phentrain->values_from(core::kPhenotypeSettings);
    // The pedigree of the window has rows only for pedigree BLUP; the file is there in every case,
    // so the cycle's folder always holds the same set of files.
    pedigree.emplace(folder / ("PedigreeBlupTrain" + num(t) + ".txt"), atomic);
    pedigree->values_from(core::kPhenotypeSettings);
    if (recomb) recombtrain.emplace(folder / "SelectionPhenRecombTrain.txt", atomic);
  }
  if (phenotypes) {
    phentest.emplace(folder / trait_filename("SelectionPhenTest", g.ntraits, t), atomic);
    phentest->values_from(core::kPhenotypeSettings);
  }

  for (std::int64_t id = sel.starttestindiv; id <= sel.endtestindiv; ++id) {
    const std::int64_t newid = pop.ped(id).newid;
    row(tbvtest, newid, pop.tbv(id, g.qtnmodel, t));
    if (recombtest) row(*recombtest, newid, pop.tbvrecombz(id));
  }
  if (phentest)
    for (std::int64_t id = sel.starttestindiv; id <= sel.endtestindiv; ++id)
      row(*phentest, pop.ped(id).newid, pop.tpv(id, g.qtnmodel, t));

  sel.ntrainphenotyped = 0;
  if (training) {
    training_phenotypes(g, pop, sel, rng, t);
    for (std::int64_t p = sel.phenvaltrain.lo(); p <= sel.phenvaltrain.hi(); ++p) {
      const std::int64_t newid = pop.ped(sel.starttrainindiv + p - 1).newid;
      if (sel.phenvaltrain(p) != missing) {
        row(*phentrain, newid, sel.phenvaltrain(p));
        ++sel.ntrainphenotyped;
      }
      if (recombtrain && sel.phenvalrecombtrain(p) != missing) row(*recombtrain, newid, sel.phenvalrecombtrain(p));
    }
  }

  if (training && g.selectionmethod == core::SelectionMethod::PedigreeBlup) pedigree_blup_file(g, pop, sel, *pedigree);

  tbvtest.close();
  if (recombtest) recombtest->close();
  if (training) {
    phentrain->close();
    pedigree->close();
    if (recombtrain) recombtrain->close();
  }
  if (phentest) phentest->close();
}

}  // namespace vx::evaluation
