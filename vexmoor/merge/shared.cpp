/*
 * Checks the source runs of a merge and the staged result, and rebuilds tables whose contents
 * change when generations are joined. check_continued compares each run's chromosomes and site
 * lists with its base, and the counts it gathers later set the row lengths that check_row expects
 * and the row counts that check_filled expects. TakenRuns keeps state between its two methods:
 * check_whole stores each run that passes, and check_unchanged walks that list, so it has to come
 * after. write_means_and_variances reads tables from the stage, so the true values and effect
 * tables must be there first. Faults end in fail, with a message naming the run or file.
 */
#include "vexmoor/merge/shared.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "common/farray.hpp"
#include "common/filehash.hpp"
#include "common/filelist.hpp"
#include "common/fsutil.hpp"
#include "common/ledger.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/numerics.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/store.hpp"
#include "vexmoor/merge/copied.hpp"
#include "vexmoor/merge/staging.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/output/rows.hpp"
#include "vexmoor/values/values.hpp"

namespace vx::merge::detail {

namespace fs = std::filesystem;

std::string num(std::int64_t v) { return std::to_string(v); }

// `rel` has to be relative: the path operator drops `dir` altogether when its right side is
// absolute.
fs::path under(const std::string& dir, const fs::path& rel) { return fs::path(dir) / rel; }

// Compares what the paths resolve to on disk, not their text, so a link and its target are the
// same place. An error, such as a path that does not exist, counts as not the same.
bool same_place(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// The sites of a chip or QTN information file of a chromosome, field 2 of every line.
std::vector<std::int64_t> site_list(const fs::path& file) {
  std::vector<std::int64_t> sites;
  LineReader in(file);
  while (in.next()) {
    if (in.blank()) continue;
    Fields f(in);
    // Read only to step to field 2; the value is dropped.
    f.i64("number on the chromosome");
    sites.push_back(f.i64("site"));
  }
  return sites;
}

// Takes field 1 of the first record and ignores the rest of the file. `what` labels both the
// record and the field.
std::int64_t first_integer(const fs::path& file, std::string_view what) {
  LineReader in(file);
  in.next_record(what);
  Fields f(in);
  return f.i64(what);
}


// The information files of the sets whose generation files the merge copies.
std::vector<std::string> set_information_files(std::int64_t nchip, bool recombination) {
  // The order is a contract: chips 1..nchip, unrestricted, restricted, then recombination.
  // check_continued and check_filled pair their counts with these names by position. With two
  // chips, index 0 and 1 are the chips, 2 is unrestricted, 3 restricted and 4 recombination.
  std::vector<std::string> names;
  for (std::int64_t h = 1; h <= nchip; ++h) names.push_back(chips::set_files(chips::SiteSet::Chip, h, 1).information);
  names.push_back(chips::set_files(chips::SiteSet::Unrestricted, 0, 1).information);
  names.push_back(chips::set_files(chips::SiteSet::Restricted, 0, 1).information);
  if (recombination) names.push_back(chips::set_files(chips::SiteSet::Recombination, 0, 1).information);
  return names;
}

// Builds paths relative to a data set's root, so that check_complete can ask for them in a run's
// folder and check_filled in the stage. With two chips, recombination and sequence there are 13:
// two for each of five sets, the genome file and two sequence files.
std::vector<fs::path> generation_files(std::int64_t c, std::int64_t gen, std::int64_t nchip, bool recombination,
                                      bool sequence) {
  std::vector<fs::path> files;
  const auto set = [&](chips::SiteSet which, std::int64_t chip) {
    const auto names = chips::set_files(which, chip, gen);
    files.push_back(core::files::chromosome_file(c, names.phase));
    files.push_back(core::files::chromosome_file(c, names.genotype));
  };
  for (std::int64_t h = 1; h <= nchip; ++h) set(chips::SiteSet::Chip, h);
  set(chips::SiteSet::Unrestricted, 0);
  set(chips::SiteSet::Restricted, 0);
  if (recombination) set(chips::SiteSet::Recombination, 0);
  files.push_back(core::files::genome_file(c, gen));
  if (sequence) {
    files.push_back(core::files::sequence_genotype_file(c, gen));
    files.push_back(core::files::sequence_phase_file(c, gen));
  }
  return files;
}

// Returns quietly for a regular file. Only when that is missing does it look for a .gz beside it,
// to tell a compressed file from one that is not there; both cases end in fail.
void need(const fs::path& file) {
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) return;
  fs::path zipped = file;
  zipped += ".gz";
  if (fs::exists(zipped, ec))
    fail(file.string() + " was compressed at the end of its run; run it with ZipSequenceOutputFilesYesNo,No to merge it");
  fail(file.string() + " does not exist; the merge reads it");
}

namespace {

// The rows (lines that hold something) of a text file after its `header` lines, counted up to
// `most`: a file known to be long is not read past what the check needs.
std::int64_t count_rows(const fs::path& file, std::int64_t header, std::int64_t most) {
  LineReader in(file);
  // Header lines are counted as they come, blank or not. A file that ends inside its header has no
  // rows.
  for (std::int64_t h = 0; h < header; ++h)
    if (!in.next()) return 0;
  std::int64_t n = 0;
  // The limit is tested before the next line is fetched, so a `most` of 0 reads no row, and a file
  // with more rows than the limit is left there.
  while (n < most && in.next())
    if (!in.blank()) ++n;
  return n;
}

// Whether a text file holds anything after its `header` lines, without reading a row: the rows of
// the sequence tables are long.
bool holds_rows(const fs::path& file, std::int64_t header) {
  std::error_code ec;
  // The size is taken first and compared with how far the reader has come after the header.
  // Anything beyond that point counts, even a blank line, which count_rows would skip.
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return false;
  LineReader in(file);
  for (std::int64_t h = 0; h < header; ++h)
    if (!in.next()) return false;
  return in.offset() < size;
}

// A size that cannot be read, as for a missing file, counts as empty, so callers need no separate
// test for existence.
bool empty_file(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec || size == 0;
}

}  // namespace

namespace {
[[noreturn]] void not_complete(const ListedRun& run, const std::string& what) {
  fail(source_run(run.dir, run.line) + " is not complete: " + what + "; merge runs that ended well");
}
}  // namespace

// Refuses a run that was interrupted or whose files differ from what the run recorded, and
// remembers the ones that pass.
void TakenRuns::check_whole(const ListedRun& run) {
  // A run or merge killed while it worked leaves these; the next run started in the folder puts
  // back what they name, so that until then the folder holds a data set in the middle of a change.
  for (const std::string_view name : {kRunLedgerName, Staging::kName}) {
    const fs::path left = under(run.dir, fs::path(name));
    if (fsx::exists(left))
      not_complete(run, "it holds " + left.string() +
                            ", which a run or merge killed before its end leaves; start vexmoor in that folder to put "
                            "back what it changed, and run the run to its end");
  }
  // An empty string means that no fault was found; otherwise the text goes into the message as it
  // is.
  const std::string fault = filelist::check_run(run.dir, core::files::run_folders, core::files::runfiles, true);
  if (!fault.empty())
    fail(source_run(run.dir, run.line) + " is not as it ended well: " + fault +
         "; a merge takes a run's files only as the run wrote them: merge runs as they ended well (the working "
         "folder is left as it was)");
  // Reached only when both checks passed, so check_unchanged never walks a refused run.
  runs_.push_back(run);
}

// Looks again at the run folders of each stored run and stops at the first regular file that
// known_files no longer answers for. It belongs after the merge has read its sources, since it
// covers changes made up to this moment.
void TakenRuns::check_unchanged() const {
  for (const ListedRun& run : runs_) {
    // The check of the run's files noted each as it found it (its inode, size and time of last
    // change, which any write moves), so this reads nothing again. A file written to since may have
    // been read half before and half after the change; one removed since was read whole or not at all.
    for (const std::string_view folder : core::files::run_folders) {
      // With an error code, a folder that cannot be opened gives the end iterator instead of
      // throwing, so a run without one of these folders is passed over.
      std::error_code ec;
      for (fs::recursive_directory_iterator it(under(run.dir, fs::path(folder)), ec), end; !ec && it != end;
           it.increment(ec)) {
        std::error_code kind;
        // Symlinks are tested first because is_regular_file follows a link and would answer for
        // its target.
        if (it->is_symlink(kind) || !it->is_regular_file(kind)) continue;
        if (!known_files::of(it->path())) fail(it->path().string() + source_changed(source_run(run.dir, run.line)));
      }
    }
  }
}

// Measures a run against its own generation sizes: first the pedigree's row count, then,
// chromosome by chromosome, that the files the merge needs exist and are not empty. The contents
// of those files are not read here.
void check_complete(const ListedRun& run, const GenerationSizes& sizes, std::int64_t nchrom, std::int64_t nchip,
                   bool recombination, bool sequence) {
  const auto incomplete = [&](const std::string& what) { not_complete(run, what); };
  const auto gens = static_cast<std::int64_t>(sizes.size.size());
  const std::string counted = "its SimulatedData/NbOfIndivInEachGen.txt counts " + num(sizes.total()) +
                              " individuals in generations 1.." + num(gens);
  const fs::path pedigree = under(run.dir, core::files::datafile("Pedigree.txt"));
  if (!fs::is_regular_file(pedigree)) incomplete(pedigree.string() + " does not exist");
  // The limit is one above the expected count, which is enough to tell a surplus from a match. For
  // 500 individuals the count stops at 501 and the rest of a longer pedigree is not read.
  const std::int64_t rows = count_rows(pedigree, 1, sizes.total() + 1);
  if (rows != sizes.total())
    incomplete(counted + ", but " + pedigree.string() + " holds " + (rows > sizes.total() ? "more than " : "") +
               num(rows) + " individuals");
  for (std::int64_t c = 1; c <= nchrom; ++c) {
    // Each file is paired with its generation for the message. The tracking file covers the whole
    // chromosome and gets 0, which leaves the generation out of the text.
    std::vector<std::pair<fs::path, std::int64_t>> files = {{core::files::tracking_file(c), 0}};
    // A generation of size 0 adds no files, so a run is not called incomplete for lacking them.
    for (std::int64_t gen = 1; gen <= gens; ++gen)
      if (sizes.size[static_cast<std::size_t>(gen - 1)] > 0)
        for (const fs::path& f : generation_files(c, gen, nchip, recombination, sequence)) files.emplace_back(f, gen);
    for (const auto& [rel, gen] : files) {
      const fs::path file = under(run.dir, rel);
      const std::string of = gen > 0 ? "the file of generation " + num(gen) + " " : "";
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) {
        fs::path zipped = file;
        zipped += ".gz";
        // The plain file is already known to be missing, so need goes on to its .gz branch and
        // fails with that message rather than the one below.
        if (fs::exists(zipped, ec)) need(file);  // compressed at the end of its run: said so
        incomplete(counted + ", but " + of + file.string() + " does not exist");
      }
      if (empty_file(file)) incomplete(counted + ", but " + of + file.string() + " is empty");
    }
  }
}

// Tests the base run's map of included sites before the merged map is made from it. `included`
// holds one count per chromosome, with chromosome 1 at index 0.
void check_site_maps(const ListedRun& base, const std::vector<std::int64_t>& included) {
  for (std::int64_t c = 1; c <= static_cast<std::int64_t>(included.size()); ++c) {
    const std::int64_t n = included[static_cast<std::size_t>(c - 1)];
    const fs::path map = under(base.dir, core::files::chromosome_file(c, core::files::physicalmapincluded));
    // Without included sites there is nothing to map, and a missing file is then no fault.
    if (n <= 0) continue;
    std::error_code ec;
    // -1 stands for a missing file, which keeps it apart from one with 0 rows in the message.
    // Counting stops at n, so a map with more rows than that passes.
    const std::int64_t rows = fs::is_regular_file(map, ec) ? count_rows(map, 0, n) : -1;
    if (rows < n)
      fail("the base run " + base.dir + " (merge list line " + num(base.line) + ") is not complete: " + map.string() +
           (rows < 0 ? " does not exist" : " holds " + num(rows) + " sites") + ", but its SegSitesIncluded.txt counts " +
           num(n) + "; the merged map of the sequence tables' sites is made from it");
  }
}

// Verifies the staged data set against the counts gathered from the base: individual tables have
// rows, site files have at least as many rows as their set has sites, and the files of each
// generation and chromosome are not empty. The first shortfall ends the merge.
void check_filled(const fs::path& stage, std::int64_t generations, const BaseSites& base, std::int64_t nchip,
                 bool recombination, bool sequence) {
  const auto unfilled = [&](const fs::path& rel, const std::string& what) {
    fail("the merged " + rel.string() + " " + what +
         ": a source run's data set lacks what it describes; the working folder is left as it was");
  };
  for (const IndividualTable& t : individual_tables(nchip, recombination, sequence))
    if (!holds_rows(stage / t.file, t.header)) unfilled(t.file, "holds no individual");
  const fs::path sizes = core::files::datafile("NbOfIndivInEachGen.txt");
  if (!holds_rows(stage / sizes, 1)) unfilled(sizes, "holds no generation");
  // Site counts of the whole genome, by set, for the sets' whole-genome information files.
  const auto names = set_information_files(nchip, recombination);
  // One running sum per information file, in the order of set_information_files. After the loop
  // over chromosomes it gives the rows expected in the whole-genome files.
  std::vector<std::int64_t> total(names.size(), 0);
  std::int64_t allincluded = 0;
  for (std::int64_t c = 1; c <= static_cast<std::int64_t>(base.sites.size()); ++c) {
    const SiteCounts& sites = base.sites[static_cast<std::size_t>(c - 1)];
    // Copies the chip counts and appends the QTN sets in the same order as `names`, so that
    // counts[k] belongs to names[k]. A set added to one list must be added to the other at the
    // same place.
    std::vector<std::int64_t> counts(sites.chip);
    counts.push_back(sites.unrestricted);
    counts.push_back(sites.restricted);
    if (recombination) counts.push_back(sites.recombination);
    for (std::size_t k = 0; k < names.size(); ++k) {
      total[k] += counts[k];
      const fs::path rel = core::files::chromosome_file(c, names[k]);
      // Counting is capped at the expected number, so this finds missing rows but not surplus
      // ones.
      const std::int64_t rows = count_rows(stage / rel, 0, counts[k]);
      if (rows < counts[k]) unfilled(rel, "holds " + num(rows) + " sites of " + num(counts[k]));
    }
    const std::int64_t included = base.included[static_cast<std::size_t>(c - 1)];
    allincluded += included;
    const fs::path map = core::files::chromosome_file(c, core::files::physicalmapincluded);
    // The first test keeps a chromosome without included sites from having its map opened.
    if (included > 0 && count_rows(stage / map, 0, included) < included)
      unfilled(map, "holds fewer than the " + num(included) + " included sites");
    for (std::int64_t gen = 1; gen <= generations; ++gen)
      for (const fs::path& rel : generation_files(c, gen, nchip, recombination, sequence))
        if (empty_file(stage / rel)) unfilled(rel, "is empty");
    if (empty_file(stage / core::files::tracking_file(c))) unfilled(core::files::tracking_file(c), "is empty");
  }
  // The whole-genome information files: a header line, then a row per site of the set.
  std::vector<std::string> wholegenome;
  for (std::int64_t h = 1; h <= nchip; ++h) wholegenome.push_back("Chip" + num(h) + "SnpInformation.txt");
  wholegenome.emplace_back("UnrestrictedQtnInformation.txt");
  wholegenome.emplace_back("RestrictedQtnInformation.txt");
  // The loop follows `wholegenome`, not `total`: the recombination set has no whole-genome file in
  // this list. With two chips and recombination, `total` has five sums and only the first four are
  // compared. This works because recombination comes last in both orders.
  for (std::size_t k = 0; k < wholegenome.size(); ++k) {
    const fs::path rel = core::files::datafile(wholegenome[k]);
    const std::int64_t rows = count_rows(stage / rel, 1, total[k]);
    if (rows < total[k]) unfilled(rel, "holds " + num(rows) + " sites of " + num(total[k]));
  }
  if (sequence) {
    const fs::path map = core::files::datafile(std::string(output::kSequenceMap));
    if (count_rows(stage / map, 0, allincluded) < allincluded)
      unfilled(map, "holds fewer than the " + num(allincluded) + " included sites of the sequence tables");
  }
}

namespace {

// `chip` counts from 1 and matters only for the Chip set, where it must lie within the chips
// counted for that chromosome. The other sets ignore it, and callers pass 0.
std::int64_t sites_of(const SiteCounts& c, chips::SiteSet set, std::int64_t chip) {
  switch (set) {
    case chips::SiteSet::Chip: return c.chip[static_cast<std::size_t>(chip - 1)];
    case chips::SiteSet::Unrestricted: return c.unrestricted;
    case chips::SiteSet::Restricted: return c.restricted;
    case chips::SiteSet::Recombination: return c.recombination;
  }
  // Every enumerator handled above returns; this line only gives the function a value for anything
  // else.
  return 0;
}

std::string set_name(chips::SiteSet set, std::int64_t chip) {
  switch (set) {
    case chips::SiteSet::Chip: return "chip " + num(chip);
    case chips::SiteSet::Unrestricted: return "the unrestricted QTN";
    case chips::SiteSet::Restricted: return "the restricted QTN";
    case chips::SiteSet::Recombination: return "the recombination-trait QTN";
  }
  return {};
}

// Describes a row by its number of codes and leaves the exact line length to check_row, which
// derives it from that number.
RowShape codes_of(std::int64_t sites, const std::string& which) {
  RowShape shape;
  shape.codes = static_cast<std::size_t>(sites);
  shape.of = "an id and a code for each of the " + num(sites) + " sites of " + which;
  return shape;
}

std::int64_t count_fields(std::string_view line) {
  return static_cast<std::int64_t>(Fields(line, {}, 0, Separators::Blanks).remaining());
}

}  // namespace

RowShape set_row_shape(const BaseSites& base, std::int64_t c, chips::SiteSet set, std::int64_t chip) {
  return codes_of(sites_of(base.sites[static_cast<std::size_t>(c - 1)], set, chip),
                  set_name(set, chip) + " on chromosome " + num(c));
}

// Chooses what check_row should expect of a table's rows, from the table's form and, for rows of
// codes, from the start of its file name. `values` is used only for tables of true values other
// than the recombination one.
RowShape table_row_shape(const IndividualTable& t, const BaseSites& base, std::int64_t values) {
  using Form = IndividualTable::Form;
  RowShape shape;
  const std::string name = t.file.filename().string();
  switch (t.form) {
    case Form::Gender:
      shape.fields = 3;
      // A line of exactly this length is accepted without counting its fields; a line of another
      // length must still hold three.
      shape.width = 60;
      shape.of = "generation, id and gender";
      return shape;
    case Form::Counts:
      shape.fields = 3;
      shape.of = "id and the crossovers of the two gametes";
      return shape;
    case Form::Values:
      // Generation, id, sire and dam, then the values: a row of true values holds three per QTN
      // model and trait; a row of the recombination trait its value, map length and three counts.
      shape.fields = 4 + (name == "PedigreeTbvRecombination.txt" ? 5 : values);
      // The four leading fields take 40 columns together and each value 20. Two models and two
      // traits with three values each give 12 values, so 16 fields and 280 columns; the
      // recombination table has 5 values, so 9 fields and 140 columns.
      shape.width = 40 + 20 * static_cast<std::size_t>(shape.fields - 4);
      shape.of = "generation, id, sire, dam and " + num(shape.fields - 4) + " values";
      return shape;
    case Form::Pedigree:
      // A pedigree row keeps the shape RowShape starts with; nothing about it is set here.
      return shape;
    case Form::IdRow:
      break;
  }
  // The whole-genome tables of codes: their sites are those of every chromosome.
  const auto total = [&](chips::SiteSet set, std::int64_t chip) {
    // Sums the set over the chromosomes, because a row of these tables carries the codes of the
    // whole genome on one line.
    std::int64_t n = 0;
    for (const SiteCounts& c : base.sites) n += sites_of(c, set, chip);
    return codes_of(n, set_name(set, chip) + " on every chromosome");
  };
  if (name.starts_with("Unrestricted")) return total(chips::SiteSet::Unrestricted, 0);
  if (name.starts_with("Restricted")) return total(chips::SiteSet::Restricted, 0);
  if (name.starts_with("Recombination")) return total(chips::SiteSet::Recombination, 0);
  if (name.starts_with("FullSequence")) {
    std::int64_t n = 0;
    for (const std::int64_t k : base.included) n += k;
    return codes_of(n, "the full sequence");
  }
  if (name.starts_with("Chip")) {
    // Takes the digits that follow "Chip". In a name that starts with "Chip12S" the first other
    // character is at index 6, so the two characters from index 4 give 12.
    const auto chip = parse_i64(std::string_view(name).substr(4, name.find_first_not_of("0123456789", 4) - 4));
    if (chip && *chip >= 1) return total(chips::SiteSet::Chip, *chip);
  }
  // A name that matches none of the prefixes gets the default shape rather than an error.
  return shape;
}

RowShape tracking_row_shape() {
  RowShape shape;
  // Makes check_row take the expected number of fields from the row itself, as tracking rows
  // differ in length.
  shape.crossovers = true;
  shape.of = "id, first position, the number of crossovers and the site of each";
  return shape;
}

std::string source_run(const std::string& dir, std::int64_t line) {
  return "the run " + dir + " (merge list line " + num(line) + ")";
}

// Starts with a colon because callers append it directly to a file path or to the description of a
// fault.
std::string source_changed(const std::string& source) {
  return ": the file of " + source +
         " was cut short or changed after its run wrote it; merge runs whose files are whole (the working folder is "
         "left as it was)";
}

std::string row_count_fault(std::int64_t got, std::int64_t want, std::string_view of) {
  return "the row holds " + num(got) + (got == 1 ? " field" : " fields") + " where " + num(want) + " belong (" +
         std::string(of) + ")";
}

// Runs `read` and, if it stops with an error, fails again with the same text plus the source run,
// since a parse error alone does not say which run the file came from.
void reading_source(const std::string& source, const std::function<void()>& read) {
  try {
    read();
  } catch (const Stop& s) {
    // Stops of another kind pass through unchanged; they do not speak of a damaged file.
    if (s.kind() != StopKind::Error) throw;
    fail(error_text(s) + " (a file of " + source + ", which was cut short or changed after its run wrote it; merge runs "
                         "whose files are whole: the working folder is left as it was)");
  }
}

// Tries the exact length as written first, which spares splitting long lines, and counts fields
// only when that does not match. A matching length is accepted without looking at the contents. A
// tracking row's length depends on its own count in columns 25 to 34: with 2 crossovers the line
// must have 34 + 40 = 74 characters.
void check_row(const RowShape& shape, std::string_view line, const fs::path& file, std::int64_t lineno) {
  std::int64_t want = 0;
  if (shape.codes > 0) {
    // An id of 20 columns and two per code: a set of 3 sites gives lines of 26 characters.
    if (line.size() == 20 + 2 * shape.codes) return;
    want = 1 + static_cast<std::int64_t>(shape.codes);
  } else if (shape.crossovers) {
    // As written: the id in 20 columns, the first position in 4, the count in 10, 20 per site.
    if (line.size() >= 34)
      if (const auto count = parse_i64(trim(line.substr(24, 10))); count && *count >= 0 &&
                                                                     line.size() == 34 + 20 * static_cast<std::size_t>(*count))
        return;
    // The length did not match, so the count is taken as the third word wherever it stands. A row
    // with a count of 2 must hold 5 fields; without a usable count only the 3 leading fields are
    // expected.
    const auto count = parse_i64(word(line, 3));
    want = count && *count >= 0 ? 3 + *count : 3;
  } else {
    if (shape.width > 0 && line.size() == shape.width) return;
    want = shape.fields;
  }
  // 0 means that the shape sets no expectation, so any row passes.
  if (want == 0) return;
  const std::int64_t got = count_fields(line);
  if (got == want) return;
  fail_at(file.string(), lineno, row_count_fault(got, want, shape.of) + source_changed(shape.source));
}

// The text of the k-th blank-separated word of a line (k from 1), or empty.
std::string_view word(std::string_view line, int k) {
  Fields f(line, {}, 0, Separators::Blanks);
  std::string_view w;
  // The work is done in the condition, which leaves the body empty. For k = 3 it reads words 1 and
  // 2, goes on as n is still below 3, reads word 3 and stops; a line with fewer words ends it
  // earlier.
  for (int n = 1; f.next(w) != Fields::Item::End && n < k; ++n) {
  }
  return w;
}

// The remainder of a line after its first `columns` columns (a line that short leaves nothing).
std::string_view after(std::string_view line, std::size_t columns) {
  return line.size() > columns ? line.substr(columns) : std::string_view();
}

// Adds the codes of a genotype line (a blank and a digit per locus from column 21) to `count`.
void count_codes(const fs::path& file, std::int64_t line, std::string_view codes, LocusCounts& count) {
  // The number of loci comes from the arrays passed in, so the caller must size `allele1` and
  // `heterozygotes` alike before the first line. Sums build up over calls.
  const std::size_t nloci = count.allele1.size();
  // Must match exactly: the loop below indexes by position and would otherwise read past the text
  // or assign codes to the wrong locus.
  if (codes.size() != 2 * nloci)
    fail_at(file.string(), line,
            "holds " + num(static_cast<std::int64_t>(codes.size() / 2)) + " genotype codes; the set has " +
                num(static_cast<std::int64_t>(nloci)));
  for (std::size_t q = 0; q < nloci; ++q) {
    // Locus q has its blank at 2q and its digit at 2q + 1. In " 0 2 1" the third locus is the
    // character at index 5.
    const char c = codes[2 * q + 1];
    if (c < '0' || c > '2')
      fail_at(file.string(), line, "locus " + num(static_cast<std::int64_t>(q) + 1) + " holds the code '" +
                                       std::string(1, c) + "', not 0, 1 or 2");
    // The code is the number of copies of the allele: 2 adds two copies and no heterozygote, 1
    // adds one of each, 0 adds nothing.
    count.allele1[q] += c - '0';
    count.heterozygotes[q] += c == '1';
  }
}

// Replaces the `width` columns from column `from` (1-based) of a fixed-width line.
std::string replaced(std::string_view line, std::size_t from, std::size_t width, std::string_view field,
                     const fs::path& file, std::int64_t lineno) {
  // `from` counts from 1, so column 21 with width 10 needs at least 30 characters.
  if (line.size() < from - 1 + width) fail_at(file.string(), lineno, "the line is too short for its columns");
  std::string out(line);
  // The field goes in as it is, so it must be exactly `width` characters long or the columns after
  // it shift.
  out.replace(from - 1, width, field);
  return out;
}

// Right for a column of 20 with 10 decimals. asread sends a value through it and parses the text
// back, so that 0.123456789012 becomes 0.1234567890.
std::string f20(double v) {
  std::string s;
  fmt::put_f(s, v, 20, 10);
  return s;
}

// The frequency as a run reads it back from a generation's frequency file (10 decimals).
double asread(double p) { return *parse_f64(trim(f20(p))); }


// Makes sure that the runs share one base and returns the base's site counts, block counts and
// included sites per chromosome. The base's lists are read once per chromosome and held while each
// run is compared with them.
BaseSites check_continued(const std::string& base, const std::vector<ListedRun>& runs, std::int64_t nchrom,
                         std::int64_t nchip, bool recombination) {
  const std::int64_t basechroms = core::files::count_chromosome_folders(base);
  // Tested first, because the loop below opens files in each of `nchrom` folders of the base.
  if (basechroms != nchrom)
    fail("NumberOfChromosomes is " + num(nchrom) + ", but the base run " + base + " has " + num(basechroms) +
         " chromosome folders");
  const auto setnames = set_information_files(nchip, recombination);
  BaseSites out;
  out.sites.resize(static_cast<std::size_t>(nchrom));
  out.nblock.resize(static_cast<std::size_t>(nchrom));
  out.included.resize(static_cast<std::size_t>(nchrom));
  for (std::int64_t c = 1; c <= nchrom; ++c) {
    const auto chromdir = [&](const std::string& dir) { return under(dir, core::files::chromosome_folder(c)); };
    const std::int64_t included =
        first_integer(chromdir(base) / core::files::segsitesincluded, "the number of included sites");
    out.nblock[static_cast<std::size_t>(c - 1)] = founders::block_count(included);
    out.included[static_cast<std::size_t>(c - 1)] = included;
    std::vector<std::vector<std::int64_t>> basesets;
    for (const auto& name : setnames) basesets.push_back(site_list(chromdir(base) / name));
    SiteCounts& counts = out.sites[static_cast<std::size_t>(c - 1)];
    for (std::int64_t h = 1; h <= nchip; ++h)
      counts.chip.push_back(static_cast<std::int64_t>(basesets[static_cast<std::size_t>(h - 1)].size()));
    // The chips take indexes 0 to nchip - 1, so the first QTN set is at nchip. With 3 chips,
    // unrestricted is at 3, restricted at 4 and recombination at 5.
    const auto qtnsets = static_cast<std::size_t>(nchip);
    counts.unrestricted = static_cast<std::int64_t>(basesets[qtnsets].size());
    counts.restricted = static_cast<std::int64_t>(basesets[qtnsets + 1].size());
    if (recombination) counts.recombination = static_cast<std::int64_t>(basesets[qtnsets + 2].size());
    for (const ListedRun& s : runs) {
      const auto other = [&](const std::string& what) {
        fail(source_run(s.dir, s.line) + " did not continue from the base run " +
             base + ": " + what);
      };
      // The number of folders belongs to the run as a whole, so it is compared once, on the first
      // chromosome and before any file of the run is opened.
      if (c == 1) {
        const std::int64_t n = core::files::count_chromosome_folders(s.dir);
        if (n != basechroms) other("it has " + num(n) + " chromosome folders, the base " + num(basechroms));
      }
      const fs::path incl = chromdir(s.dir) / core::files::segsitesincluded;
      if (first_integer(incl, "the number of included sites") != included)
        other(incl.string() + " gives another number of included sites than the base's");
      // The sites must be equal in value and order, not just in number: genotype columns are
      // matched to sites by position.
      for (std::size_t k = 0; k < setnames.size(); ++k) {
        const fs::path file = chromdir(s.dir) / setnames[k];
        const auto sites = site_list(file);
        if (sites != basesets[k]) {
          std::size_t at = 0;
          while (at < sites.size() && at < basesets[k].size() && sites[at] == basesets[k][at]) ++at;
          other(file.string() + " differs from the base's at its line " + num(static_cast<std::int64_t>(at) + 1));
        }
      }
    }
  }
  return out;
}

// Looks for traces of features that a run has and the settings deny, since the merge would
// otherwise leave that data out without a word. The reverse, a setting for files that a run lacks,
// is not tested by these lookups.
void check_shape(const core::Settings& g, const std::vector<ListedRun>& runs, std::int64_t nchip, bool recombination,
                bool sequence) {
  const auto exists = [](const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec);
  };
  // Accepts the .gz form as well: a run may have compressed its sequence files, and that still
  // shows the feature was on.
  const auto existsplainorzipped = [&](const fs::path& file) {
    fs::path zipped = file;
    zipped += ".gz";
    return exists(file) || exists(zipped);
  };
  for (const ListedRun& r : runs) {
    const auto wrong = [&](const std::string& setting, const std::string& what) {
      fail(setting + ", but " + source_run(r.dir, r.line) + " " + what +
           "; give the settings of the runs that are merged");
    };
    const fs::path chrom1 = under(r.dir, core::files::chromosome_folder(1));
    // Asks for the chip just above the configured number: with NumberOfSnpChips 2, finding chip 3
    // proves the setting too low. Only chromosome 1 is looked at, here and for the recombination
    // trait.
    const fs::path extrachip = chrom1 / chips::set_files(chips::SiteSet::Chip, nchip + 1, 1).information;
    if (exists(extrachip))
      wrong("NumberOfSnpChips is " + num(nchip), "has chip " + num(nchip + 1) + " (" + extrachip.string() + ")");
    const fs::path recomb = chrom1 / chips::set_files(chips::SiteSet::Recombination, 0, 1).information;
    if (!recombination && exists(recomb))
      wrong("RecombinationOnOff is Off", "has the recombination trait (" + recomb.string() + ")");
    const fs::path seq = under(r.dir, core::files::datafile(output::kSequenceGenotype));
    if (!sequence && existsplainorzipped(seq))
      wrong("WriteFullSequenceOutOnOff is Off", "wrote the full sequence (" + seq.string() + ")");
    const fs::path fixed = under(r.dir, core::files::datafile(core::files::fixedqtn));
    if (!g.geneditonoff && exists(fixed)) wrong("GeneEditingOnOff is Off", "edited genomes (" + fixed.string() + ")");
    const std::string advice = "give the settings of the runs that are merged";
    values::check_true_value_width(g, core::files::true_values_file(r.dir), advice);
    effects::check_dominance_drawn(g, r.dir, source_run(r.dir, r.line), advice);
  }
}

// Copies a folder of a run into the stage at the same relative place, taking only the files that
// the table of copied files marks as copied for this kind of merge.
void copy_base(const std::string& dir, const std::string& source, const fs::path& stage, const fs::path& rel,
              Merge merge) {
  const fs::path root = under(dir, rel);
  // The lambda receives itself as `self` because it cannot call itself by name. `relative` grows
  // with each level and serves both the target path and the lookup of the file's entry.
  const auto copydir = [&](const auto& self, const fs::path& from, const fs::path& relative) -> void {
    const fs::path to = stage / relative;
    // Made before any file is looked at, so folders appear in the stage even if nothing in them is
    // copied.
    if (!fsx::make_dir(to)) fail("cannot make " + to.string());
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path name = it->path().filename();
      std::error_code kind;
      // The check of the run's files found folders and files only, each where the run left it.
      if (it->is_directory(kind)) {
        self(self, it->path(), relative / name);
        continue;
      }
      const CopiedFile* entry = copied_file(relative / name);
      if (entry == nullptr)
        fail(it->path().string() + ": no run writes a file of this name there, and a merge copies only the files that "
             "runs write, each read whole as it is copied; move it out of the folder of " + source +
             ", then merge again (the working folder is left as it was)");
      // A known file that this merge does not copy is passed over, unlike an unknown one, which
      // ends the merge above.
      if (entry->taken_by(merge) != Taken::Copied) continue;
      copy_checked(*entry, it->path(), to / name, source);
    }
    // Tested after the loop because an error in opening or advancing also ends it; without this a
    // folder read in part would pass for a complete one.
    if (ec) fail("cannot read the folder " + from.string() + ": " + ec.message());
  };
  copydir(copydir, root, rel);
}


// Rewrites the means and variances tables: the header and rows of the first `keep` generations
// stay as they are, and rows for `gens` are computed from the staged true values, allele
// frequencies and effect tables.
void write_means_and_variances(const core::Settings& g, const fs::path& stage, std::int64_t keep,
                            const std::vector<GenerationFrequencies>& gens) {
  const std::int64_t nm = g.nqtnmodels, nt = g.ntraits;
  const fs::path tvpath = stage / core::files::datafile("PedigreeTbvTdvTpv.txt");
  // values[gen][(v * nt + t - 1) * nm + m - 1][i]: true breeding value (v 0), dominance deviation
  // (v 1) of model m and trait t for individual i of the generation, in the table's column order.
  const auto ncols = static_cast<std::size_t>(2 * nt * nm);
  std::map<std::int64_t, std::vector<std::vector<double>>> values;
  // Only the generations to be computed get an entry, and the reader below uses that to skip rows
  // of the others.
  for (const auto& f : gens) values[f.generation].assign(ncols, {});
  {
    LineReader in(tvpath);
    in.next();
    while (in.next()) {
      if (in.blank()) continue;
      Fields f(in);
      const auto it = values.find(f.i64("generation"));
      if (it == values.end()) continue;
      for (int k = 0; k < 3; ++k) f.i64("id or parent");
      // Reads just the breeding values and dominance deviations; what follows them on the row is
      // not needed. Each kept row adds one value to each column, so the columns of a generation
      // stay equally long.
      for (std::size_t col = 0; col < ncols; ++col) it->second[col].push_back(f.f64("true value"));
    }
  }
  // The kept lines of a table: its header and the rows of the first `keep` generations.
  const auto kept = [&](const fs::path& path, std::int64_t rowspergen) {
    std::vector<std::string> lines;
    LineReader in(path);
    // One header plus the kept rows: 3 generations of 4 rows make 13 lines. Lines are counted as
    // they come, so this relies on the table having a fixed number of rows per generation and no
    // blank lines.
    while (static_cast<std::int64_t>(lines.size()) < 1 + keep * rowspergen) {
      if (!in.next())
        fail(path.string() + ": the file ends before the rows of generation " +
             num(static_cast<std::int64_t>(lines.size() - 1) / std::max<std::int64_t>(rowspergen, 1) + 1) +
             ", which the merged data set keeps");
      lines.emplace_back(in.line());
    }
    return lines;
  };

  const fs::path meanspath = stage / core::files::datafile("GeneticMeansPerGeneration.txt");
  std::vector<std::string> meanlines;
  // The old lines are brought into memory before the same path is opened for writing. With `keep`
  // 0 the table is not read at all and a header is written instead.
  if (keep > 0) meanlines = kept(meanspath, nm * nt);
  TextOut means(meanspath, TextOut::Mode::Atomic);
  if (keep > 0) {
    for (const auto& l : meanlines) means.a(l).nl();
  } else {
    means.a("          Generation            QTNmodel              Trait              meanTBV").nl();
  }
  for (const auto& gen : gens) {
    const auto& v = values[gen.generation];
    for (std::int64_t m = 1; m <= nm; ++m)
      for (std::int64_t t = 1; t <= nt; ++t) {
        const auto& col = v[static_cast<std::size_t>((t - 1) * nm + m - 1)];
        double sum = 0.0;
        for (const double x : col) sum += x;
        // A generation without individuals gets a mean of 0 instead of a division by zero.
        means.i(gen.generation, 20).i(m, 20).i(t, 20).f(col.empty() ? 0.0 : sum / static_cast<double>(col.size()), 20, 10).nl();
      }
  }
  means.close();

  const fs::path varpath = stage / core::files::datafile("TotalGenicAndGeneticVariancesPerGeneration.txt");
  // Unlike the means table this one is read even when `keep` is 0, which yields the header alone,
  // so the file must already be in the stage.
  const std::vector<std::string> varlines = kept(varpath, nm);
  const std::int64_t ngroups = g.nqtngamma > 0 ? 2 : 1;
  // Negative until the first generation gives the number of QTN, which is needed to read the
  // effect tables. They are then read once and used for the later generations, which must have the
  // same number.
  std::int64_t nq = -1;
  std::vector<Array2<double>> aunres, arestr, dunres, drestr;
  TextOut var(varpath, TextOut::Mode::Atomic);
  for (const auto& l : varlines) var.a(l).nl();
  for (const auto& gen : gens) {
    const auto& punres = gen.unrestricted;
    const auto& prestr = gen.restricted;
    if (punres.size() != prestr.size())
      fail("the merged generation " + num(gen.generation) + " holds " + num(static_cast<std::int64_t>(punres.size())) +
           " unrestricted and " + num(static_cast<std::int64_t>(prestr.size())) +
           " restricted QTN; the effect tables hold one row per QTN of both");
    if (nq < 0) {
      nq = static_cast<std::int64_t>(punres.size());
      const auto alpha = [&](const fs::path& rel) { return effects::read_effect_table(stage / rel, nq, nt, ngroups); };
      // With dominance on, the genic variance uses substitution effects in place of additive ones.
      // The dominance tables stay empty when it is off, so their use below is guarded by the same
      // setting.
      aunres = alpha(g.dominonoff ? effects::kUnrestrictedSubstitution : effects::kUnrestrictedAdditive);
      arestr = alpha(g.dominonoff ? effects::kRestrictedSubstitution : effects::kRestrictedAdditive);
      if (g.dominonoff) {
        dunres = alpha(effects::kUnrestrictedDominance);
        drestr = alpha(effects::kRestrictedDominance);
      }
    } else if (static_cast<std::int64_t>(punres.size()) != nq) {
      fail("the merged generation " + num(gen.generation) + " holds another number of QTN than the generations before");
    }
    const auto& v = values[gen.generation];
    const auto column = [&](std::int64_t which, std::int64_t m, std::int64_t t) -> const std::vector<double>& {
      return v[static_cast<std::size_t>((which * nt + t - 1) * nm + m - 1)];
    };
    const auto n = static_cast<std::int64_t>(column(0, 1, 1).size());
    for (std::int64_t m = 1; m <= nm; ++m) {
      std::vector<double> agenic(static_cast<std::size_t>(nt), 0.0), dgenic(agenic), agenetic(agenic), dgenetic(agenic);
      // Effect tables cover models 1 and 2, and also 3 and 4 when gamma QTN exist. A model beyond
      // that keeps a genic variance of 0, while its genetic variance is still taken from the
      // individuals.
      const bool effectsofmodel = m <= (g.nqtngamma > 0 ? 4 : 2);
      for (std::int64_t t = 1; t <= nt; ++t) {
        const auto ti = static_cast<std::size_t>(t - 1);
        if (effectsofmodel) {
          // Odd models use the unrestricted QTN and even ones the restricted. The group is (m - 1)
          // / 2, so models 1 and 2 read the first table and 3 and 4 the second.
          const auto& p = m % 2 == 1 ? punres : prestr;
          const auto group = static_cast<std::size_t>((m - 1) / 2);
          const Array2<double>& a = (m % 2 == 1 ? aunres : arestr)[group];
          for (std::int64_t k = 1; k <= nq; ++k) {
            const double pk = p[static_cast<std::size_t>(k - 1)];
            const double h = (2.0 * pk) * (1.0 - pk);
            // Adds 2p(1 - p)a² for each QTN. With p = 0.25 and a = 2, h is 0.375 and the term is
            // 1.5.
            agenic[ti] += h * (a(k, t) * a(k, t));
            if (g.dominonoff) {
              const double x = h * (m % 2 == 1 ? dunres : drestr)[group](k, t);
              // Here h is squared along with the effect: with h = 0.375 and a dominance effect of
              // 2, x is 0.75 and the term 0.5625.
              dgenic[ti] += x * x;
            }
          }
        }
        // With fewer than two individuals there is no variance to estimate, and the zeros set
        // above are written.
        if (n >= 2) {
          agenetic[ti] = core::moment(std::span<const double>(column(0, m, t)), n).var;
          if (g.dominonoff) dgenetic[ti] = core::moment(std::span<const double>(column(1, m, t)), n).var;
        }
      }
      var.i(gen.generation, 10).i(m, 10);
      // Writes one kind of variance for every trait before the next kind, so a row with 2 traits
      // has 8 values after generation and model.
      for (const auto* x : {&agenic, &dgenic, &agenetic, &dgenetic})
        for (const double y : *x) var.f(y, 20, 10);
      var.nl();
    }
  }
  var.close();
}

// Returns nothing when the file does not exist, which callers can tell from a report that has a
// header but no records.
std::optional<DriveReport> read_drive_report(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  need(file);
  DriveReport report;
  LineReader in(file);
  if (!in.next()) fail(file.string() + ": the file is empty, its header line is missing");
  report.header = std::string(in.line());
  while (in.next()) {
    if (in.blank()) continue;
    const auto id = parse_i64(word(in.line(), 1));
    if (!id || *id < 1) in.fail("the record names no individual (first field)");
    // The whole line is kept, old id included, under the individual it names; write_drive_report
    // later cuts that id off.
    report.records[*id].emplace_back(in.line());
  }
  return report;
}

void write_drive_report(const fs::path& file, const std::string& header,
                      const std::vector<std::pair<std::int64_t, std::string>>& records) {
  // `rest` is a view into the strings of `records`, which therefore must outlive the sorting and
  // writing below.
  struct Record {
    std::int64_t newid;
    std::string_view rest;
  };
  std::vector<Record> out;
  std::set<std::pair<std::int64_t, std::string_view>> seen;
  for (const auto& [newid, line] : records) {
    // The first 10 columns hold the id from the source run. Dropping them leaves the part that can
    // be compared between runs, whose ids may differ.
    const std::string_view rest = after(line, 10);
    // Every run that continued a base holds the marks of the base's individuals as it read them.
    if (seen.emplace(newid, rest).second) out.push_back({newid, rest});
  }
  // Sorted by new id only; being stable, it keeps the records of one individual in the order they
  // were passed in.
  std::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.newid < b.newid; });
  TextOut text(file);
  text.a(header).nl();
  std::string id;
  for (const Record& r : out) {
    id.clear();
    // The new id fills the same 10 columns that were cut off, so the rest of the line stays in its
    // place.
    fmt::put_i(id, r.newid, 10);
    text.a(id).a(r.rest).nl();
  }
  text.close();
}

// Writes the fixed QTN rows one generation at a time, from the staged source file for the model.
// `sizes` holds the number of individuals per generation, with generation 1 first.
void write_fixed_qtn(const fs::path& stage, std::int64_t qtnmodel, const std::vector<SiteCounts>& sites,
                   const std::vector<std::int64_t>& sizes) {
  // The same split as in the variances: of models 1 to 4, the odd ones use the unrestricted QTN.
  const bool unrestricted = qtnmodel == 1 || qtnmodel == 3;
  std::int64_t nqtn = 0;
  for (const SiteCounts& c : sites) nqtn += unrestricted ? c.unrestricted : c.restricted;
  // An empty range that ends at 0, so that the first step starts at id 1.
  core::IdRange ids{1, 0};
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    // Ids run on without gaps from one generation to the next: sizes of 100 and 50 give 1 to 100
    // and then 101 to 150. A size of 0 gives a range whose last id is below its first, and the
    // numbering goes on unchanged after it.
    ids = {ids.last + 1, ids.last + sizes[k]};
    output::write_fixed_qtn_rows(output::fixed_qtn_source(qtnmodel, stage), core::files::datafile(core::files::fixedqtn, stage),
                              nqtn, ids, static_cast<std::int64_t>(k) + 1);
  }
}

}  // namespace vx::merge::detail
