// The merge list, the generation sizes of a source run and the generation-size rows of a gender
// table.
#include <algorithm>
#include <string>

#include "common/datalines.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "vexmoor/merge/merge.hpp"

namespace vx::merge {

namespace fs = std::filesystem;

namespace {
// The id sits anywhere in the first 30 columns, the folder follows from column 31.
constexpr std::size_t kIdColumns = 30;
}  // namespace

// Loads the whole list before any line is interpreted. Each record keeps the reader's line number,
// so later checks can still name the line at fault.
std::vector<ListLine> read_list_lines(DataFile kind, const fs::path& file) {
  // With an error code, is_regular_file returns false instead of throwing, so a path that cannot
  // be examined ends in the same message as a missing one.
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    fail("MergeFiles: the merge list " + file.string() + " does not exist or is not a file");
  std::vector<ListLine> lines;
  DataReader in(kind, file);
  while (in.next_record()) lines.push_back({in.line_no(), std::string(in.line())});
  return lines;
}

// Blanks inside the name are kept. The position in the message counts from the start of `text`,
// not from the line's column 1: a tab at index 4 is reported as character 5.
std::string listed_folder(const fs::path& file, std::int64_t line, std::string_view text) {
  const std::string_view dir = rtrim(text);
  if (const std::size_t control = first_control(dir); control != std::string_view::npos)
    fail_at(file.string(), line, "the folder \"" + shown_value(dir) + "\" holds the control character " +
                                     shown_value(dir.substr(control, 1)) + " (at its character " +
                                     std::to_string(control + 1) + "), which no folder name holds");
  return std::string(dir);
}

// The first line is all folder, with no id field; each later line is an id and a folder. Ids are
// only parsed here: whether one lies inside its run is settled by GenerationSizes::locate, once
// the run's sizes are known.
MergeList read_merge_list(const fs::path& file) {
  MergeList list;
  list.file = file;
  const std::vector<ListLine> lines = read_list_lines(DataFile::MergeList, file);
  if (lines.empty()) fail(file.string() + ": the list names no folder; its first line must name the folder of the base run");
  list.baseline = lines.front().line;
  list.base = listed_folder(file, list.baseline, trim(lines.front().text));
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::string_view line = lines[k].text;
    const std::string_view id_field = trim(line.substr(0, std::min(line.size(), kIdColumns)));
    const auto id = parse_i64(id_field);
    if (!id)
      fail_at(file.string(), lines[k].line,
              "columns 1-30 must hold the id of an individual in its run (and columns 31 on the run's folder); \"" +
                  std::string(id_field) + "\" is not an integer");
    // substr throws when its start lies past the end, so a line of 30 columns or fewer gets an
    // empty folder and reaches the message below.
    const std::string_view dir = line.size() > kIdColumns ? trim(line.substr(kIdColumns)) : std::string_view();
    if (dir.empty()) fail_at(file.string(), lines[k].line, "no run folder from column 31 on");
    // List order and repeated lines are kept, because check_input numbers the merged individuals
    // 1..N in this order.
    list.records.push_back({lines[k].line, *id, listed_folder(file, lines[k].line, dir)});
  }
  if (list.records.empty())
    fail_at(file.string(), list.baseline, "no chosen individual follows this line, the base run's");
  return list;
}

// Counts changes of folder, not distinct folders: A, A, B, A gives 3. Names are compared as
// written, so two spellings of one folder start separate groups.
std::int64_t count_groups(const std::vector<ListRecord>& records) {
  std::int64_t n = 0;
  for (std::size_t k = 0; k < records.size(); ++k)
    if (k == 0 || records[k].dir != records[k - 1].dir) ++n;
  return n;
}

// Turns a run-wide id into a generation and a position within it. With sizes 3, 0, 2, `last` is 3,
// 3, 5: id 4 gives generation 3, position 1, and id 3 gives generation 1, position 3.
GenerationSizes::Place GenerationSizes::locate(std::int64_t id) const {
  // The first generation whose last id reaches `id`: an empty generation is passed over.
  const auto it = std::lower_bound(last.begin(), last.end(), id);
  // The search alone would place an id of 0 or less in the first generation. The empty Place has
  // generation 0, which check_input reports as outside the run.
  if (id < 1 || it == last.end()) return {};
  const auto g = static_cast<std::int64_t>(it - last.begin()) + 1;
  const std::int64_t before = g == 1 ? 0 : last[static_cast<std::size_t>(g - 2)];
  return {g, id - before};
}

// Rows must run 1, 2, 3 without gap or repeat, since a generation's index in `size` and `last` is
// its number less one. Fields after the second are not read.
GenerationSizes calc_indivs_in_gen(const fs::path& table) {
  GenerationSizes s;
  LineReader in(table);
  if (!in.next()) fail(table.string() + ": the file is empty; it must hold a header line and a row per generation");
  while (in.next()) {
    if (in.blank()) continue;
    Fields f(in);
    const std::int64_t gen = f.i64("generation");
    const std::int64_t n = f.i64("number of individuals");
    if (gen != static_cast<std::int64_t>(s.size.size()) + 1)
      in.fail("the row of generation " + std::to_string(s.size.size() + 1) + " was expected; it names generation " +
              std::to_string(gen));
    if (n < 0) in.fail("a generation cannot hold " + std::to_string(n) + " individuals");
    s.size.push_back(n);
    // `last` must never decrease, as locate searches it by bisection; an empty generation repeats
    // the previous value.
    s.last.push_back(s.total() + n);
  }
  if (s.size.empty()) fail(table.string() + ": no row of generation 1 follows the header line");
  return s;
}

// Needs `gen` of at least 1, as the row index is gen - 1. Missing rows up to `gen` are added with
// zero counts, and every gender code other than 1 counts as female.
void count_gender(std::vector<SizeRow>& rows, std::int64_t gen, std::int64_t gender) {
  while (static_cast<std::int64_t>(rows.size()) < gen) rows.push_back({static_cast<std::int64_t>(rows.size()) + 1, 0, 0, 0});
  SizeRow& r = rows[static_cast<std::size_t>(gen - 1)];
  ++r.nindiv;
  if (gender == 1) {
    ++r.nmal;
  } else {
    ++r.nfem;
  }
}

// Pairs are (generation, gender). Generations nobody belongs to still get a zero row: (1, 1) and
// (3, 2) give three rows. Pairs below generation 1 are dropped, and no pairs give no rows.
std::vector<SizeRow> count_by_generation(const std::vector<std::pair<std::int64_t, std::int64_t>>& gens_genders) {
  std::int64_t last = 0;
  for (const auto& [gen, gender] : gens_genders) last = std::max(last, gen);
  std::vector<SizeRow> rows;
  for (std::int64_t g = 1; g <= last; ++g) rows.push_back({g, 0, 0, 0});
  for (const auto& [gen, gender] : gens_genders)
    if (gen >= 1) count_gender(rows, gen, gender);
  return rows;
}

// The two numbers in each entry are the header lines and the lines per individual. check_input and
// merge_whole_run_tables both walk this list, so an entry added here is both required of the
// source runs and merged.
std::vector<IndividualTable> individual_tables(std::int64_t nchip, bool recombination, bool sequence) {
  using Form = IndividualTable::Form;
  const auto data = [](const std::string& name) { return fs::path("SimulatedData") / name; };
  std::vector<IndividualTable> t = {
      {data("Pedigree.txt"), 1, 1, Form::Pedigree},
      {data("Gender.txt"), 1, 1, Form::Gender},
      {data("RecombinationCount.txt"), 0, 1, Form::Counts},
      {data("UnrestrictedQtnIndivGenotypes.txt"), 0, 1, Form::IdRow},
      {data("RestrictedQtnIndivGenotypes.txt"), 0, 1, Form::IdRow},
      {data("PedigreeTbvTdvTpv.txt"), 1, 1, Form::Values},
  };
  for (std::int64_t h = 1; h <= nchip; ++h) {
    t.push_back({data("AllIndividualsSnpChips/Chip" + std::to_string(h) + "Genotype.txt"), 0, 1, Form::IdRow});
    t.push_back({data("AllIndividualsSnpChips/Chip" + std::to_string(h) + "Phase.txt"), 0, 2, Form::IdRow});
  }
  if (sequence) {
    // A count line before the rows.
    t.push_back({data("FullSequenceGenotype.txt"), 1, 1, Form::IdRow});
    t.push_back({data("FullSequencePhase.txt"), 1, 2, Form::IdRow});
  }
  if (recombination) {
    t.push_back({data("RecombinationQtnIndivGenotypes.txt"), 0, 1, Form::IdRow});
    t.push_back({data("PedigreeTbvRecombination.txt"), 1, 1, Form::Values});
  }
  return t;
}

// Each individual carries two alleles, hence 2n: 7 copies among 5 individuals give p = 0.7 and a
// minor-allele frequency of 0.3.
AlleleFreq allele_frequency(std::int64_t count1, std::int64_t nindiv) {
  if (nindiv <= 0) return {};
  // The divisor 2n is formed in single precision, as the simulator's own frequency files are.
  const auto nf = static_cast<float>(nindiv);
  const double p = static_cast<double>(count1) / static_cast<double>(nf + nf);
  return {p, p > 0.5 ? 1.0 - p : p};
}

}  // namespace vx::merge
