/*
 * Three separate checks over the settings that a SpecReader holds, each of which returns silently
 * or ends in a coded stop. Each one first leaves the cases its rule does not reach, a merge among
 * them. The generation sizes are tested here directly, while the training pool and the draw
 * settings are judged by functions of core, whose fault is then joined to the place of the key to
 * change. The checks pass nothing to one another.
 */
#include "vexmoor/run/inputstops.hpp"

#include <algorithm>
#include <string>

#include "common/stop.hpp"
#include "vexmoor/core/drawsettings.hpp"
#include "vexmoor/core/trainingpool.hpp"
#include "vexmoor/run/readinparameters.hpp"

namespace vx::run::detail {

void check_generation_sizes(SpecReader& r) {
  const auto& g = r.g;
  // A merge simulates no generation.
  if (merge_requested(g) || g.ngen < 1) return;
  // Selection generations count too: with ngen 3 and ngensel 2 this tests generations 1 to 5, and
  // the first one too small is reported.
  for (std::int64_t k = 1; k <= g.ngen + g.ngensel; ++k)
    if (g.nindivinthisgen(k) < 2)
      stop_code(110003, {"ERROR: the genetic variances of generation " + num(k) + " need at least two individuals; it has " +
                             num(g.nindivinthisgen(k)),
                         key_where(r, "numberofindividualsineachgeneration") +
                             ": NumberOfIndividualsInEachGeneration gives generation " + num(k) + " " +
                             num(g.nindivinthisgen(k)) + " individual: give it 2 or more"});
}

void check_training_pool(SpecReader& r) {
  const auto& g = r.g;
  if (merge_requested(g) || g.ngensel < 1 || g.selphenstrat != 5) return;
  // The first generation that a selection cycle of the window makes.
  const std::int64_t first = std::max(g.ngen + 1, g.specstartgen);
  // With ngen 5, a window of 1 to 4 gives first = 6 and ends before any selection cycle, so no
  // training takes place; a window of 8 to 10 gives first = 8.
  if (first > g.specendgen) return;
  // Both ends of the range count, and a range whose first generation exceeds its last leaves the
  // pool at 0.
  std::int64_t pool = 0;
  for (std::int64_t k = g.firsttraingenrp; k <= g.lasttraingenrp; ++k) pool += g.nindivinthisgen(k);
  const auto f = core::training_pool_fault(g, pool, first);
  if (!f) return;
  const std::string poolkey = "FirstAndLastTrainingGenForRandomPhenotypesStrat (" +
                              key_where(r, "firstandlasttraininggenforrandomphenotypesstrat") + ")";
  const std::string gens = "generations " + num(g.firsttraingenrp) + " to " + num(g.lasttraingenrp);
  if (f->code == 110004)
    core::stop_on(*f, key_where(r, "trainingsetsizeforrandomphenotypesstrat") +
                          ": TrainingSetSizeForRandomPhenotypesStrat asks for a training set of " + num(g.ntrainindiv) +
                          " individuals, but the pool of " + gens + " that " + poolkey + " gives holds " + num(pool) +
                          ": give at most " + num(pool) + ", or a larger pool");
  // If the first cycle makes generation 6, the limit is 4 for code 110005 and 5 otherwise.
  const std::int64_t latest = f->code == 110005 ? first - 2 : first - 1;
  core::stop_on(*f, poolkey + " gives a pool of " + gens + ", but the first selection cycle of the run makes generation " +
                        num(first) + " and trains on generation " + num(latest) + " at the latest" +
                        (f->code == 110005 ? " (selecting for recombination)" : "") +
                        ": give a last generation of at most " + num(latest));
}

void check_draw_settings(SpecReader& r) {
  const auto& g = r.g;
  // A merge draws nothing, and a continued run takes the effects its data set holds.
  if (merge_requested(g) || g.specstartgen != 1) return;
  const auto f = core::field_range_fault(g, g.ntotqtnrecomb);
  if (!f) return;
  // Keys are looked up in lower case, as in the checks above.
  const std::string key = lowered_key(f->key);
  if (f->text.empty()) stop_code(f->code, {f->first, key_gives(r, key)});
  stop_code(f->code, {f->first, f->text, key_gives(r, key)});
}

}  // namespace vx::run::detail
