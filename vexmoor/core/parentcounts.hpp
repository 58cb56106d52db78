// The parent counts of a generation against the generation its parents are chosen from: one rule,
// read both before anything is drawn (from the settings, each generation half male) and when the
// parents are chosen (from the genders drawn).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexmoor/core/settings.hpp"

namespace vx::core {

// Whether the individuals of generation `gen` are doubled haploids: each one's dam is its sire, so
// no female parent is chosen for it.
bool doubled_haploids(const Settings& settings, std::int64_t gen);

// What a generation's parent counts cannot give: the code, the program's first line (printed as
// it stands), the key that gives the count (as the file writes it) and what is wrong with it and
// what to give ("NumberOfSiresInEachGeneration gives 25 sires for generation 2, but ...").
struct ParentCountFault {
  std::int64_t code = 0;
  std::string first;
  std::string_view key;
  std::string text;
};

// The parents of generation `gen` are chosen among generation gen-1, of `individuals` of which
// `males` are male and `females` female. The counts that choose them are checked: the selfed count
// where it is above 0 (and then no other count may be), else the count regardless of gender where
// it is above 0, else the male and the female counts (no female count in a doubled-haploid
// generation, whose dams are its sires). A count above the individuals it is chosen among stops,
// and so does a count of 0 where the count chooses the parents (a selection generation whose
// parents come from optimal contributions or the user's pedigree takes none), and crossing at
// random among fewer than 2. Returns the first fault, or nothing.
std::optional<ParentCountFault> parent_count_fault(const Settings& settings, std::int64_t gen, std::int64_t individuals,
                                                   std::int64_t males, std::int64_t females);

// The parents that the first truncation call of selection generation g takes from generation
// `parentgen` = g-1: the selfed parents of selfing plants, the parents of plants crossed regardless
// of gender, otherwise the sires (male parents); and the key that gives their count.
std::int64_t parents_picked(const Settings& settings, std::int64_t parentgen);
std::string_view parents_picked_key(const Settings& settings, std::int64_t parentgen);

// More individuals to edit than some selection generation of the window picks as parents (an
// imported generation is not edited): the code (110010 for selfed plants, 110011 otherwise), the
// program's first line, and what is wrong and what to give, the places of the two keys put in by
// `where` ("VexmoorSpec.txt, line 40").
struct EditCountFault {
  std::int64_t code = 0;
  std::string first;
  std::string_view parentkey;  // the key of the parents picked, as the file writes it
  std::string_view what;       // "sires", "male parents", ...
  std::int64_t edited = 0, picked = 0, gen = 0;
  std::string text(const std::string& editwhere, const std::string& parentwhere) const;
};
std::optional<EditCountFault> edit_count_fault(const Settings& settings);

}  // namespace vx::core
