// The pedigree of one selection generation supplied by the user.
//
// With selection flexibility on, selection generation g can take its parents from the file
// "Selection/SelectionFolder<s>/ExternalPedigree.txt" (s = g - ngen) instead of from truncation, in
// two runs: stage 1 evaluates the candidates of g (generation g-1) and stops before g; the user then
// writes the file; stage 2, a run whose window contains g, reads it and produces g from it.
//
// The file holds one line per individual of g, in id order: the individual's global id, its sire's
// and its dam's. Parents may come from any earlier generation. The file is checked whole before the
// run changes anything.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vexmoor/core/state.hpp"
#include "vexmoor/pedigree/parentplan.hpp"

namespace vx::pedigree {

// "Selection/SelectionFolder<s>/ExternalPedigree.txt".
std::filesystem::path external_pedigree_file(std::int64_t selectioncycle);

// Whether this run imports the pedigree of selection generation `gen` (stage 2), or stops before it
// (stage 1).
bool imports_generation(const core::Settings& settings, std::int64_t gen);
bool stops_before_generation(const core::Settings& settings, std::int64_t gen);

struct ExternalPedigree {
  std::int64_t gen = 0;
  std::filesystem::path file;
  std::string text;                                  // the file as the user wrote it
  std::vector<std::array<std::int64_t, 2>> parents;  // sire and dam of the individuals of gen, in id order
};

// Reads and checks the file of generation `gen`: exactly nindivinthisgen(gen) records, line i naming
// individual cumindivnbtogen(gen-1)+i, sire and dam integers of earlier generations (1 up to
// cumindivnbtogen(gen-1)). Anything else stops naming the file and line. For animals, with the
// earlier generations' genders at hand ("SimulatedData/Gender.txt"), a sire that is not male, a dam
// that is not female or a sire that is also the dam gives a WARNING naming the line.
// `warn` false leaves the genders out: a check made before the run has drawn the genders of its
// window would warn from an earlier run's, and the read that follows warns again.
ExternalPedigree read_external_pedigree(const core::Settings& settings, const core::Population& population,
                                     std::int64_t gen, bool warn = true);

// The plan of generation e.gen's parents: the imported ones.
ParentPlan import_external_pedigree(const core::Population& population, const ExternalPedigree& e);

// The two lines that tell the user, at the end of stage 1, what to do.
void say_import_instructions();

}  // namespace vx::pedigree
