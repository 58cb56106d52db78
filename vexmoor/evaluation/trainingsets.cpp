#include <algorithm>
#include <string>
#include <vector>

#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/trainingpool.hpp"
#include "vexmoor/evaluation/evaluation.hpp"

namespace vx::evaluation {

namespace {

std::string num(std::int64_t v) { return std::to_string(v); }

enum Strategy : std::int64_t {
  allphenotypes = 1,
  allhistoricalphenotypes = 2,
  previousgeneration = 3,
  allmales = 4,
  randomphenotypes = 5,
  specifiedindiv = 6,
};

// The training window: generations first..last and their ids.
void set_window(const core::Population& pop, core::GlobalSelection& sel, std::int64_t first, std::int64_t last) {
  const core::IdRange ids = core::generation_ids(pop, core::GenRange{first, last});
  sel.firsttmptraingen = first;
  sel.lasttmptraingen = last;
  sel.starttrainindiv = ids.first;
  sel.endtrainindiv = ids.last;
}

// The RandomPhenotypes pool, from which the training-data writer draws the training set.
void random_phenotypes_pool(const core::Settings& g, const core::Population& pop, core::GlobalSelection& sel, std::int64_t currentgen) {
  const std::int64_t last = g.lasttraingenrp;
  // A pool reaching past the run has no ids; it is too late for any generation, so the stop for a
  // pool that ends too late comes before the pool is looked at.
  if (last > g.ngen + g.ngensel)
    if (const auto f = core::late_pool_fault(g, currentgen)) core::stop_on(*f);
  set_window(pop, sel, g.firsttraingenrp, last);
  sel.ntrainindivmax = sel.endtrainindiv - sel.starttrainindiv + 1;
  if (sel.ntrainindivmax >= 1)
    sel.trainindicator.assign(1, sel.ntrainindivmax, 0);
  else
    sel.trainindicator.clear();
  if (const auto f = core::training_pool_fault(g, sel.ntrainindivmax, currentgen)) core::stop_on(*f);
  sel.ntrainindiv = g.ntrainindiv;
}

// The window of SpecifiedIndiv: from the generation of the smallest listed id to that of the
// largest.
void specified_window(const core::Settings& g, const core::Population& pop, core::GlobalSelection& sel) {
  const auto [lo, hi] = std::minmax_element(sel.trainindiv.begin(), sel.trainindiv.end());
  const std::int64_t lastgen = g.ngen + g.ngensel;
  sel.firsttmptraingen = 1;
  sel.starttrainindiv = 1;
  sel.lasttmptraingen = lastgen;
  sel.endtrainindiv = pop.cumindivnbtogen(lastgen);
  for (std::int64_t k = 1; k <= lastgen; ++k) {
    const core::IdRange ids = core::generation_ids(pop, k);
    if (ids.contains(*lo)) {
      sel.firsttmptraingen = k;
      sel.starttrainindiv = ids.first;
    }
    if (ids.contains(*hi)) {
      sel.lasttmptraingen = k;
      sel.endtrainindiv = ids.last;
      break;
    }
  }
  sel.ntrainindiv = sel.endtrainindiv - sel.starttrainindiv + 1;
}

}  // namespace

// The ids of "TrainIndiv.txt", in file order, one per line and nothing else on it: a line that
// holds a word, or a second value, stops naming the line (the list ends at the end of the file
// alone, so that no id after a slip is passed over). Only individuals born before the candidates'
// offspring have records to train on, and an id is looked up in the training window, so one
// outside 1..endtestindiv ends the run here rather than reading past the window later. A 0 names
// no individual and is dropped; blank lines are skipped alike wherever they are.
std::vector<std::int64_t> read_train_indiv(const std::filesystem::path& file, std::int64_t endtestindiv) {
  DataReader r(DataFile::TrainIndiv, file);
  GivenIds given(r);
  std::vector<std::int64_t> ids;
  while (r.next_record()) {
    const std::int64_t id = DataLine(r).integer(1);
    if (id == 0) continue;
    given.give(id);
    if (id < 1 || id > endtestindiv)
      r.fail("training individual " + num(id) + " is not among the individuals 1 to " + num(endtestindiv) +
             " that are born before the candidates' offspring");
    ids.push_back(id);
  }
  if (ids.empty())
    stop_plain({"ERROR: TrainIndiv.txt was either empty or ill-formated and nothing could be read.",
                file.string() + " holds no training id, one per line, which SelectionPhenotypingStrategy "
                                "SpecifiedIndiv in VexmoorSpec.txt asks for"});
  return ids;
}

void compute_descript_variables_for_selection(const core::Settings& g, const core::Population& pop,
                                              core::GlobalSelection& sel, std::int64_t selectioncycle,
                                              std::int64_t currentgen, const std::filesystem::path& root) {
  std::string line;
  fmt::put_a(line, "  Generation", 12);
  fmt::put_i(line, currentgen - 1, 4);
  fmt::put_a(line, " / Selection cycle", 18);
  fmt::put_i(line, selectioncycle, 4);
  say_exact(line);

  const core::IdRange test = core::generation_ids(pop, currentgen - 1);
  switch (g.selphenstrat) {
    case allphenotypes:
      set_window(pop, sel, 1, currentgen - 1);
      sel.ntrainindiv = sel.endtrainindiv;
      break;
    case allhistoricalphenotypes:
      set_window(pop, sel, 1, currentgen - 2);
      sel.ntrainindiv = sel.endtrainindiv;
      break;
    case previousgeneration:
      set_window(pop, sel, currentgen - 2, currentgen - 2);
      sel.ntrainindiv = pop.nindivinthisgen(currentgen - 2);
      break;
    case allmales: {
      // Under recombination selection the last generation's crossovers are not yet counted.
      const std::int64_t last = g.recombselonoff ? currentgen - 2 : currentgen - 1;
      set_window(pop, sel, 1, last);
      sel.ntrainindiv = 0;
      for (std::int64_t k = 1; k <= last; ++k) sel.ntrainindiv += pop.nmalinthisgen(k);
      break;
    }
    case randomphenotypes:
      random_phenotypes_pool(g, pop, sel, currentgen);
      break;
    case specifiedindiv: {
      const std::vector<std::int64_t> ids = read_train_indiv(root / kTrainIndivFile, test.last);
      sel.trainindiv.assign(1, static_cast<std::int64_t>(ids.size()));
      std::copy(ids.begin(), ids.end(), sel.trainindiv.begin());
      specified_window(g, pop, sel);
      break;
    }
    default:
      // External SNP solutions train on nobody here: an empty window, so that no step reads a
      // training record.
      sel.firsttmptraingen = 1;
      sel.lasttmptraingen = 0;
      sel.starttrainindiv = 1;
      sel.endtrainindiv = 0;
      sel.ntrainindiv = 0;
      break;
  }

  sel.starttestindiv = test.first;
  sel.endtestindiv = test.last;
  sel.ntestindiv = test.size();
  sel.gender.assign(1, sel.ntestindiv);
  for (std::int64_t k = 1; k <= sel.ntestindiv; ++k) sel.gender(k) = pop.globalgender(test.first + k - 1);
}

}  // namespace vx::evaluation
