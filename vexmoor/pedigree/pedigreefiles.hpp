// The three text files that carry a simulation's pedigree from stage to stage and from run to run:
//
//   "SimulatedData/Pedigree.txt"            one row per individual: generation, id in the data it
//                                           came from, global id, sire, dam, run directory
//   "SimulatedData/Gender.txt"              one row per individual: generation, global id, gender
//   "SimulatedData/NbOfIndivInEachGen.txt"  one row per generation: size, males, females
//
// Each begins with a header line; the i-th row after the header of the pedigree and gender files
// describes global id i, so readers go by the position of a row, never by an id column. Integers
// are right-justified in fixed fields. The run directory fills 512 columns, blank-padded; a longer
// directory is written whole rather than cut.
//
// A run of the generation window specstartgen..specendgen keeps the lines that an earlier run wrote
// for the generations before the window byte for byte, writes the rows of the window after them,
// and drops whatever the file held beyond its last row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "common/continuefile.hpp"
#include "common/held.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/pedigree/parentplan.hpp"

namespace vx::pedigree {

// The phase: the burn-in pedigree (random mating or an external file), genders and generation
// sizes, written to the three files above; nothing stays in memory.
void pedigree_reader_maker(core::Run& run);

// The file an external pedigree is read from: the Pedigreestatus setting without trailing blanks.
std::filesystem::path pedigree_file_name(const core::Settings& settings);

// Reads the user's burn-in pedigree file as the pedigree phase does and stops on what would stop it
// there (a line that is not three whole numbers, more individuals than the window's generations
// hold, a parent that is no individual of an earlier line, an id given twice, or no individual at
// all), each naming
// the file: for a run to check before anything changes.
void check_burnin_pedigree(const core::Settings& settings, const core::Population& population);

// The stop of a continued run whose settings give generation `gen` (one before the window) another
// size than the run in the folder made it of (110014), followed by `why` when given.
[[noreturn]] void stop_changed_size(std::int64_t gen, std::string_view why = {});

// Reads the sizes the run in the folder gave the generations before the window, as the pedigree
// phase will, and stops as it would on a size that the settings change: for a continued run to
// check before anything changes.
void check_earlier_sizes(const core::Settings& settings, const core::Population& population);

// Named from "." ("./SimulatedData/..."), as their messages have always shown them.
inline const std::filesystem::path kPedigreeFile = core::files::datafile("Pedigree.txt", ".");
inline const std::filesystem::path kGenderFile = core::files::datafile("Gender.txt", ".");
inline const std::filesystem::path kSizeFile = core::files::datafile("NbOfIndivInEachGen.txt", ".");

// Writes the rows of the offspring of `plan` after the first `keep` bytes of the pedigree file (its
// header and the rows of every earlier generation), dropping whatever followed, and returns where
// they end: the `keep` of the next generation. The rows in `ped` take the plan's parents and
// generation first. A run that adds one generation at a time writes each row once.
std::uintmax_t write_pedigree_generation(core::Population& population, const ParentPlan& plan, std::uintmax_t keep);

// The pedigree and genders in `population`: `ped` and `globalgender` (ids 1..nindivp) and
// `nmalinthisgen`, `nfeminthisgen` (generations 1..ngen+ngensel), acquired empty, and released when
// the returned Held goes.
Held hold_pedigree(const core::Settings& settings, core::Population& population);

// Loads `ped`, `globalgender`, `nindivinthisgen`, `nmalinthisgen` and `nfeminthisgen` of
// generations 1..specendgen from the three files, and rebuilds `cumindivnbtogen` over the whole run
// (generations after the window keep the sizes of the specification). Rows and genders after the
// window stay empty. Genders are read for an imported burn-in pedigree as for an internal one. The
// arrays are those of hold_pedigree; when none is held they are acquired here and left to the caller.
void read_pedigree_gender(const core::Settings& settings, core::Population& population);

// --- Pieces of the layouts, for every writer and reader of the three files ----------------------

void write_pedigree_header(TextOut& out);
void write_pedigree_row(TextOut& out, const core::pedigreeline& row);
void write_gender_header(TextOut& out);
void write_gender_row(TextOut& out, std::int64_t generation, std::int64_t id, std::int64_t gender);
void write_size_header(TextOut& out);
void write_size_row(TextOut& out, std::int64_t generation, std::int64_t nindiv, std::int64_t nmal,
                  std::int64_t nfem);

// Reads the current line of `in` as a pedigree row into the numbers and the path of `row` (its
// initialised flag is left as it is). A short row reads as if blank-filled: a blank number is 0,
// a missing path empty. A field that is not an integer is an error naming the file and line.
void read_pedigree_row(const LineReader& in, core::pedigreeline& row);
// Whether a pedigree row holds every field: its five integers, each in its 20 columns, a blank and
// a path. A row cut short before or inside its integers does not.
bool whole_pedigree_row(std::string_view line);

// Moves `in` to its next line; the end of the file there is an error naming the file, the line
// and `what` was expected.
void need_line(LineReader& in, std::string_view what);

// Writes the rows of the window after the first `keep` bytes of the pedigree file (the header and
// the earlier generations' rows), or from the start with a header when `keep` is empty.
void write_pedigree_rows(const core::Settings& settings, core::Population& population,
                       std::optional<std::uintmax_t> keep);

}  // namespace vx::pedigree
