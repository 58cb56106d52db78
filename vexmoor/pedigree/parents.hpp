// Parents of a generation by random mating or by truncation selection, the mating vector that
// spreads offspring over chosen parents, and the checks that the parent numbers of a run can be met.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/farray.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/pedigree/parentplan.hpp"

namespace vx::pedigree {

// The mating vector: entry j (1..n) is the parent of the j-th new individual. The P parents, in
// the order in which they were chosen, each take n/P consecutive entries (integer division); the
// n - P*(n/P) entries left over at the end go to parents 1, 2, ... one each. With P > n only the
// first n parents occur, once each. There must be at least one parent. Draws nothing.
Array1<std::int64_t> mating_vector(std::span<const std::int64_t> parents, std::int64_t n);

// Chooses `npargender` distinct parents at random among the individuals of generation
// currentgen-1, spreads the individuals of currentgen over them with the mating vector and writes
// them into `ped`: as sires in mating-vector order (parentgender 1) or as dams through a random
// permutation (parentgender 2). Plants with selfed or random parents choose regardless of gender;
// otherwise only individuals of gender `parentgender` qualify. When generation currentgen-1 gives
// parents regardless of gender, every new individual also gets a dam drawn from the same parents
// other than its sire.
//
// Parent numbers that no draw can meet (none to choose, fewer eligible individuals than parents, a
// single parent to cross at random) stop the run with a message naming the generation and the
// parents' gender before anything is drawn.
void select_next_parents_random(const core::Settings& settings, core::Population& population, core::Ran1& rng, std::int64_t parentgender,
                             std::int64_t currentgen, std::int64_t npargender);

// Crossing at random: the plan's offspring (as many as `matingvec`, which holds global ids) take a
// mate from the mating vector through a random permutation; one whose mate would be its own sire
// draws one more permutation and takes the first parent in it that differs. The mate goes into
// `side` of the plan: 2 when dams are chosen, 1 when the sires just set are re-drawn. A mating
// vector with no parent other than some individual's sire stops the run with a message naming the
// plan's generation before anything is drawn.
void random_parent_pairing(ParentPlan& plan, core::Ran1& rng, const Array1<std::int64_t>& matingvec, std::int64_t side);

// Truncation selection of the parents of one gender for the selection generation of `plan`: takes
// the `npargender` candidates (the test set of `sel`, positions 1..ntestindiv) of gender
// `parentgender` with the largest `estimatedbv`, spreads the plan's offspring over them with the
// mating vector and sets them in the plan: as sires in mating-vector order (parentgender 1) or as
// dams through a random permutation (parentgender 2). Plants with selfed or random parents
// choose regardless of gender. A criterion must exceed -1.0e16 (in single precision) to be chosen,
// a NaN never is, and of equal values the lower position goes first; choosing draws nothing. With
// random parents the call re-draws the parent it has just written (sire or dam) so that it differs
// from the individual's sire. With gene editing on, the sires' call lists the chosen positions in
// `indivtobeedited`, 0 beyond the parents chosen.
//
// Fewer candidates that can be chosen than parents, a count below 1, or a single parent to cross at
// random stop the run with a message naming the generation, the parents and the counts before
// anything is drawn.
void select_next_parents_truncation(const core::Settings& settings, core::GlobalSelection& sel, core::Ran1& rng,
                              std::int64_t parentgender, std::int64_t npargender, ParentPlan& plan);

// Whether matings respect the genders: always for animals, for plants when the first word of
// PerformMatingsConsideringTheGenderYesNo is "yes".
bool matings_by_gender(const core::Settings& settings);

// Parents of selection generation `currentgen` from the mate-allocation program's mating list of
// cycle `selectioncycle` ("Selection/SelectionFolder<s>/TolvaneResults/MatingListFinal.txt" under
// `root`): line i holds the test-set positions (1..ntestindiv) of the sire and the dam of the i-th
// new individual; further values and lines are ignored. The whole list is checked before the plan
// is made: a missing file or fewer lines than the generation has individuals stops naming the file;
// a line without two whole numbers, a position outside 1..ntestindiv, or, when matings respect the
// genders, a sire that is not male or a dam that is not female, stops naming the file and line.
// Returns the plan of the generation's parents.
ParentPlan select_next_parents_optim_contrib(const core::Settings& settings, const core::Population& population,
                                         const core::GlobalSelection& sel,
                                         std::int64_t selectioncycle, std::int64_t currentgen,
                                         const std::filesystem::path& root = ".");

// Checks, before an internal pedigree is simulated, that every generation of the window that
// parents another can provide its parents: stops the run with the first failure's line and code.
void check_nb_of_selected_indiv(const core::Settings& settings, const core::Population& population);

}  // namespace vx::pedigree
