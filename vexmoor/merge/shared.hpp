// Pieces that both merges use: paths of a source run, the check that runs continued from one base,
// line fields, the copy of the base run, and the mean and variance rows of merged generations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/stop.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/settings.hpp"
#include "vexmoor/merge/copied.hpp"
#include "vexmoor/merge/merge.hpp"

namespace vx::merge::detail {

std::string num(std::int64_t v);

std::filesystem::path under(const std::string& dir, const std::filesystem::path& rel);
bool same_place(const std::filesystem::path& a, const std::filesystem::path& b);

// The sites of a chip or QTN information file of a chromosome, field 2 of every line.
std::vector<std::int64_t> site_list(const std::filesystem::path& file);
std::int64_t first_integer(const std::filesystem::path& file, std::string_view what);
// The information files of the sets whose generation files a merge copies.
std::vector<std::string> set_information_files(std::int64_t nchip, bool recombination);

// What a follow-up run reads of the base's site sets, per chromosome: the number of loci of each
// chip and QTN set, from the chromosome's information files.
struct SiteCounts {
  std::vector<std::int64_t> chip;  // chip[h - 1]
  std::int64_t unrestricted = 0;
  std::int64_t restricted = 0;
  std::int64_t recombination = 0;  // recombination-trait QTN, with that trait on
};

// A run folder to merge and the merge-list line that names it.
struct ListedRun {
  std::string dir;
  std::int64_t line = 0;
};

// The base's chromosomes, block counts and site sets, and the check that every run continued from
// the base: the same number of chromosome folders, included sites and site lists, else an error
// naming the run, its list line and the file that differs.
struct BaseSites {
  std::vector<SiteCounts> sites;     // sites[c - 1]
  std::vector<std::int64_t> nblock;  // nblock[c - 1]
  std::vector<std::int64_t> included;  // included sites, included[c - 1]
};
BaseSites check_continued(const std::string& base, const std::vector<ListedRun>& runs, std::int64_t nchrom,
                         std::int64_t nchip, bool recombination);

// The runs hold the data set the merge specification describes: no chip beyond its number, no
// recombination trait or full sequence it leaves out (their tables would be copied from the base
// with the base's individuals) and rows of true values of its width (the means are read from
// them); else an error naming the setting and the run.
void check_shape(const core::Settings& settings, const std::vector<ListedRun>& runs, std::int64_t nchip, bool recombination,
                bool sequence);

// The files of one chromosome and generation that hold a record per individual and that a merge
// copies: the phase and genotype files of every chip and QTN set, the genome file and, with
// full-sequence output, the sequence records. The tracking file holds every generation.
std::vector<std::filesystem::path> generation_files(std::int64_t c, std::int64_t gen, std::int64_t nchip,
                                                   bool recombination, bool sequence);

// A source file the merge reads is a plain file; one compressed at the end of its run is named so.
void need(const std::filesystem::path& file);

// The runs a merge takes. Each is checked whole as it is taken, before any of its files is read:
// no run or merge was killed in its folder (the ledger or the staging folder it leaves is not
// there), the list of its files is there, and its folders hold what the list names and nothing
// else, each file of its size and hash (a file cut short or changed, a folder, link or FIFO in a
// file's place, a file no run wrote). Else an error naming the run, its list line, the file and
// what differs. The check notes each file's hash (known_files), which copy_checked compares the
// copy with. Once the merge has read what it reads, every run taken is confirmed unchanged since
// (else an error naming the file and the run, source_changed), reading nothing again: the runs
// are remembered as they are taken so that none escapes the second look.
class TakenRuns {
 public:
  void check_whole(const ListedRun& run);
  void check_unchanged() const;

 private:
  std::vector<ListedRun> runs_;
};

// The data set of a source run is complete: the pedigree
// holds every individual that its generation sizes count, and every generation they count has
// each file `generation_files` names, not empty, on every chromosome, and every chromosome its
// tracking file. Else an error naming the run, its list line and what is missing. A run stopped
// or killed before its end is found so, whatever file the merge would have read first.
void check_complete(const ListedRun& run, const GenerationSizes& sizes, std::int64_t nchrom, std::int64_t nchip,
                   bool recombination, bool sequence);

// The chromosome maps of the base (the merged map of the sequence tables' sites is built from
// them) hold the sites its "SegSitesIncluded.txt" counts, else an error naming the base and the map.
void check_site_maps(const ListedRun& base, const std::vector<std::int64_t>& included);

// Every file of the data set built in `stage` that describes individuals or sites holds them:
// the whole-run tables and the generation-size table a row after their header, every file of each
// of the `generations` merged generations and every tracking file something, the information
// files of the sets and the chromosome maps a row per site, and with the sequence tables their map
// a row per included site of the genome. A merged file without them stops the merge before the
// working folder changes, naming the file.
void check_filled(const std::filesystem::path& stage, std::int64_t generations, const BaseSites& base, std::int64_t nchip,
                 bool recombination, bool sequence);

// What a row of a source file holds, so that a row short of its fields (a file cut short, a copy
// that ended early) stops the merge as the row passes through, before the working folder changes.
struct RowShape {
  std::size_t codes = 0;    // a row of codes: the id in 20 columns, then a blank and a code per site
  std::int64_t fields = 0;  // else, when not 0: the blank-separated fields of each row
  std::size_t width = 0;    // with `fields`, when not 0: the columns of a row as the simulator writes it
  bool crossovers = false;  // a tracking row: id, first position and count, then that many sites
  std::string of;           // what the row holds, for the message
  std::string source;       // the run the file is of, with its merge-list line
};
// The shape of the rows of the phase or genotype file of a set of chromosome `c`.
RowShape set_row_shape(const BaseSites& base, std::int64_t c, chips::SiteSet set, std::int64_t chip);
// The shape of the rows of a whole-run table; `values`: the values of a row of true values (three per
// QTN model and trait).
RowShape table_row_shape(const IndividualTable& t, const BaseSites& base, std::int64_t values);
// The shape of the rows of a chromosome's crossover tracking file.
RowShape tracking_row_shape();
// Stops naming the file, the line and the source when `line` is not of `shape`.
void check_row(const RowShape& shape, std::string_view line, const std::filesystem::path& file, std::int64_t lineno);
// "the run <dir> (merge list line <n>)"
std::string source_run(const std::string& dir, std::int64_t line);
// What a fault found in a file of `source` (a run, as source_run names it) means, after the fault:
// ": the file of <source> was cut short or changed after its run wrote it; ..."
std::string source_changed(const std::string& source);
// What a row of the wrong length holds: "the row holds <got> fields where <want> belong (<of>)".
std::string row_count_fault(std::int64_t got, std::int64_t want, std::string_view of);
// Runs `read`, a read of a source file of `source` (a run, as source_run names it) whose errors
// name the file but not the run: an error it stops with names the run as well.
void reading_source(const std::string& source, const std::function<void()>& read);

// The k-th blank-separated word of a line (k from 1), or empty.
std::string_view word(std::string_view line, int k);
// The remainder of a line after its first `columns` columns (a line that short leaves nothing).
std::string_view after(std::string_view line, std::size_t columns);
// Per locus of a set: the alleles coded 1 and the heterozygotes of the genotype lines counted.
struct LocusCounts {
  explicit LocusCounts(std::size_t nloci) : allele1(nloci, 0), heterozygotes(nloci, 0) {}
  std::vector<std::int64_t> allele1, heterozygotes;
};
// Adds the codes of a genotype line (a blank and a digit per locus from column 21) to `count`.
void count_codes(const std::filesystem::path& file, std::int64_t line, std::string_view codes, LocusCounts& count);
// Replaces the `width` columns from column `from` (1-based) of a fixed-width line.
std::string replaced(std::string_view line, std::size_t from, std::size_t width, std::string_view field,
                     const std::filesystem::path& file, std::int64_t lineno);
std::string f20(double v);
// The frequency as a run reads it back from a generation's frequency file (10 decimals).
double asread(double p);

// A copy of the folder `rel` (SimulatedData/, Chromosomes/ or Selection/) of the run `dir` (named
// `source` in messages, as source_run names it) into `stage`, of the files that `merge` copies
// (copied.hpp). Each file is read whole as it is copied, with the check its entry gives it; a file of
// no entry is not copied unread but stops the merge, naming it.
void copy_base(const std::string& dir, const std::string& source, const std::filesystem::path& stage,
              const std::filesystem::path& rel, Merge merge);

// The QTN allele frequencies of one merged generation over all chromosomes, in the order of the
// effect tables, as a run reads them back from its frequency files.
struct GenerationFrequencies {
  std::int64_t generation = 0;
  std::vector<double> unrestricted, restricted;
};

// The mean and variance tables of the data set in `stage`: the first `keep` generations' rows (and
// the header) stay as they are, then for each generation of `gens` its rows, computed as a run
// computes them for its own generation: the mean true breeding value of each model and trait over
// the generation's individuals in the data set's true-value table; the genic variances from the
// frequencies and the base's effects, the genetic variances from the true values. Rows of later
// generations are dropped.
void write_means_and_variances(const core::Settings& settings, const std::filesystem::path& stage, std::int64_t keep,
                            const std::vector<GenerationFrequencies>& gens);

// A gene-drive presence report of a source run: its header line and, by individual id, that
// individual's records as the run wrote them (in file order). A run without the report has none.
struct DriveReport {
  std::string header;
  std::map<std::int64_t, std::vector<std::string>> records;
};
std::optional<DriveReport> read_drive_report(const std::filesystem::path& file);
// The presence report of a merged data set: each record under the new id of its individual
// (columns 1-10), once, ordered by new id as a run orders its individuals; an individual's records
// keep the order they come in, that of the report they come from (a run writes them in its own
// order of the QTN).
void write_drive_report(const std::filesystem::path& file, const std::string& header,
                      const std::vector<std::pair<std::int64_t, std::string>>& records);

// The "FixedQtn.txt" of the data set in `stage` for its generations 1..sizes.size(), computed from
// its QTN genotype table of the set that QTN model `qtnmodel` selects on, as a run computes them.
void write_fixed_qtn(const std::filesystem::path& stage, std::int64_t qtnmodel, const std::vector<SiteCounts>& sites,
                   const std::vector<std::int64_t>& sizes);

}  // namespace vx::merge::detail
