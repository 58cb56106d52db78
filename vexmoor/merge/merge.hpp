// The merge of replicate runs: chosen individuals of runs that continued from one base run become
// the whole of generation 1 of a new data set in the working folder, from which a later run
// continues at generation 2.
//
// The merge list names the base run on its first line and then one chosen individual per line: its
// id in its run anywhere in columns 1-30, the run's folder from column 31. The k-th individual of
// the list becomes individual k of the merged generation 1.
//
// The whole input is checked before anything in the working folder changes; the data set is then
// built in a folder beside the run's own ("MergeStaging.vx-partial") and put in place of
// "SimulatedData/", "Chromosomes/" and "Selection/" by renames, so that a merge that fails on the
// way leaves the working folder as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/datalines.hpp"
#include "vexmoor/core/pedigree.hpp"
#include "vexmoor/core/settings.hpp"

namespace vx::merge {

// One chosen individual of the list: its line, its id in its run and the run's folder as written.
struct ListRecord {
  std::int64_t line = 0;
  std::int64_t id = 0;
  std::string dir;
};

struct MergeList {
  std::filesystem::path file;
  std::string base;
  std::int64_t baseline = 1;  // the list line that names the base
  std::vector<ListRecord> records;
};

// A line of a merge list that is not blank, and its number in the file.
struct ListLine {
  std::int64_t line = 0;
  std::string text;
};
// The lines of a merge list of either merge, through one reader: a blank line (nothing, or only
// blanks and tabs) holds nothing and is passed over in both lists, the counts each list must
// hold telling a line left out. A missing list stops naming MergeFiles and the file. `kind` is the
// list's entry among the data files (MergeList or MergeFolders), given first as to the reader.
std::vector<ListLine> read_list_lines(DataFile kind, const std::filesystem::path& file);
// The folder a list line names in `text` (a part of the line, whose trailing blanks are dropped):
// a control character in it (a NUL among them, which would end the name where the system reads
// it) stops naming the file and the line, and so does a line that names no folder.
std::string listed_folder(const std::filesystem::path& file, std::int64_t line, std::string_view text);

// Reads the list. Blank lines are passed over; a line whose id field is not an integer, or that
// names no folder, stops naming the file and line. A missing list, or one without a chosen
// individual after the base run's line, stops naming the file.
MergeList read_merge_list(const std::filesystem::path& file);

// Stretches of consecutive records naming one folder (folders A, B, A make three).
std::int64_t count_groups(const std::vector<ListRecord>& records);

// A run's generation sizes from its "SimulatedData/NbOfIndivInEachGen.txt": read-only, every data
// line must give its generation number and count.
struct GenerationSizes {
  std::vector<std::int64_t> size;  // size[g - 1]: individuals of generation g
  std::vector<std::int64_t> last;  // last[g - 1]: id of the last individual of generation g
  std::int64_t total() const { return last.empty() ? 0 : last.back(); }
  // Generation and position within it of id 1..total(); a generation of size 0 holds no id.
  struct Place {
    std::int64_t generation = 0;
    std::int64_t position = 0;
  };
  Place locate(std::int64_t id) const;
};
GenerationSizes calc_indivs_in_gen(const std::filesystem::path& table);

// The generation-size rows (generation, individuals, males, females) of a gender table's
// (generation, gender) pairs, counted by generation value: one row for every generation from 1 to
// the largest, with zeros for a generation that holds nobody. A gender other than 1 counts as
// female.
struct SizeRow {
  std::int64_t generation, nindiv, nmal, nfem;
  bool operator==(const SizeRow&) const = default;
};
std::vector<SizeRow> count_by_generation(const std::vector<std::pair<std::int64_t, std::int64_t>>& gens_genders);
// Counts one individual of generation `gen` (1 or more) and `gender` into `rows`, grown as needed.
void count_gender(std::vector<SizeRow>& rows, std::int64_t gen, std::int64_t gender);

// Allele counts of one locus over the merged individuals: the frequency of the allele coded 1 and
// its minor-allele frequency, divisor formed in single precision as every frequency file of a run
// is. A locus with no individual has frequency 0.
struct AlleleFreq {
  double p1 = 0.0;
  double maf = 0.0;
};
AlleleFreq allele_frequency(std::int64_t count1, std::int64_t nindiv);

// The whole-run tables with a row (or two) per individual, in id order, that a merge copies for
// the individuals it takes: one catalogue for every merge, so that none forgets a table.
struct IndividualTable {
  enum class Form {
    IdRow,     // the id in columns 1-20, then the individual's codes
    Values,    // generation, id, sire, dam in 10 columns each, then the values
    Gender,    // generation, id, gender
    Counts,    // id and the crossovers in the gametes from the sire and from the dam
    Pedigree,  // the pedigree, rewritten from the new numbering rather than copied
  };
  std::filesystem::path file;  // under the run's folder
  std::int64_t header = 0;     // header lines
  std::int64_t per = 1;        // lines per individual
  Form form = Form::IdRow;
};
// The tables of a data set with `nchip` chips, with or without the recombination trait and the
// full-sequence output.
std::vector<IndividualTable> individual_tables(std::int64_t nchip, bool recombination, bool sequence);

// The whole merge, run by the dispatch when MergeTypes is Ids: checks, builds aside and swaps;
// returns the number of merged individuals. `checked`, given, is called once the input has been
// checked and the data set built and checked aside, right before the working folder changes: a
// merge that stops on its input leaves the run's seed files as they were too.
std::int64_t merge_runs(const core::Settings& settings, const std::function<void()>& checked = {});

// --- The merge of run directories ------------------------------------------------------------------
//
// A base run and runs that each continued it in a copy of its folder become one data set: every
// individual gets a new id, generation by generation, the base's individuals first within a
// generation and then each run's in the order of the list; parents follow the new ids. The base's
// k generations come from the base; generations k + 1..G from the runs.

// One listed folder: where it is, the list line that names it, and its generation sizes.
struct DirectoryPedigree {
  std::string dir;        // as the list writes it
  std::int64_t line = 0;  // the list line that names it
  GenerationSizes sizes;
};

// A maximal stretch of one merged generation that comes from one folder: the folder's individuals
// first..first + count - 1, which hold the new ids newfirst..newfirst + count - 1.
struct Segment {
  std::size_t source = 0;
  std::int64_t first = 0;
  std::int64_t count = 0;
  std::int64_t newfirst = 0;
};

// The renumbering is arithmetic: the base's individuals keep their ids, and a run's own individuals
// of a generation take consecutive new ids, so a table of segments replaces a table of ids.
struct MergedPedigree {
  std::vector<std::vector<Segment>> segments;  // segments[g - 1]: generation g in merged order
  std::vector<std::int64_t> sizes;             // sizes[g - 1]: individuals of merged generation g
  std::int64_t basegenerations = 0;            // k, the generations that come from the base
  std::int64_t nbase = 0;                      // the base's individuals, which every run holds first
  std::vector<std::vector<Segment>> ofsource;  // ofsource[s]: folder s's segments, by first id

  // The new id of individual `id` of folder `source` (0, an unknown parent, stays 0).
  std::int64_t newid(std::size_t source, std::int64_t id) const;
  // A pedigree row of folder `source` under the new ids: its own and its parents'.
  core::pedigreeline translated(std::size_t source, core::pedigreeline row) const;
};

// Hands the rows of the pedigree of listed folder `source` to `take`, in file order.
using PedigreeRows =
    std::function<void(std::size_t source, const std::function<void(const core::pedigreeline&)>& take)>;

// The merged pedigree of `dirs` (the base first) over generations 1..`generations`, reading each
// folder's rows once through `rows` and keeping only the base's parents. Stops naming the folder
// (and its list line) on a pedigree that disagrees with its generation sizes, a parent that is not
// an individual of an earlier generation, a run whose first rows are not the base's or that adds
// no generation or more than `generations`, and a merged generation with nobody.
MergedPedigree merge_pedigrees(const std::vector<DirectoryPedigree>& dirs, std::int64_t generations,
                              const PedigreeRows& rows);

// The whole merge of run directories, run by the dispatch when MergeTypes is Directories: checks,
// builds aside and swaps; returns the merged generation sizes. `checked` as for merge_runs.
std::vector<std::int64_t> merge_directories(const core::Settings& settings, const std::function<void()>& checked = {});

}  // namespace vx::merge
