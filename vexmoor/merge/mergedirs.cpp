// The merge of run directories: checks, the renumbered pedigree, the data set built aside with one
// forward pass over each source file, and the swap.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/binrec.hpp"
#include "common/datalines.hpp"
#include "common/farray.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/genedrop/genedrop.hpp"
#include "vexmoor/merge/merge.hpp"
#include "vexmoor/merge/shared.hpp"
#include "vexmoor/merge/staging.hpp"
#include "vexmoor/output/output.hpp"
#include "vexmoor/output/rows.hpp"
#include "vexmoor/pedigree/pedigreefiles.hpp"

namespace vx::merge {

namespace fs = std::filesystem;
using namespace detail;

namespace {

std::string named(const DirectoryPedigree& d) { return d.dir + " (merge list line " + num(d.line) + ")"; }
std::string named_run(const DirectoryPedigree& d) { return source_run(d.dir, d.line); }

// The id of the first individual of generation g of a run.
std::int64_t firstid(const GenerationSizes& s, std::int64_t g) {
  return g == 1 ? 1 : s.last[static_cast<std::size_t>(g - 2)] + 1;
}

}  // namespace

std::int64_t MergedPedigree::newid(std::size_t source, std::int64_t id) const {
  if (id <= nbase) return id;  // 0, or one of the base's, which keep their ids
  const std::vector<Segment>& of = ofsource[source];
  auto at = std::upper_bound(of.begin(), of.end(), id, [](std::int64_t x, const Segment& s) { return x < s.first; });
  if (at == of.begin() || id >= (at - 1)->first + (at - 1)->count)
    fail("individual " + num(id) + " of merged folder " + num(static_cast<std::int64_t>(source)) +
         " is in no merged generation");
  --at;
  return at->newfirst + (id - at->first);
}

core::pedigreeline MergedPedigree::translated(std::size_t source, core::pedigreeline row) const {
  row.newid = newid(source, row.newid);
  row.newsire = newid(source, row.newsire);
  row.newdam = newid(source, row.newdam);
  return row;
}

MergedPedigree merge_pedigrees(const std::vector<DirectoryPedigree>& dirs, std::int64_t generations,
                              const PedigreeRows& rows) {
  const DirectoryPedigree& base = dirs.front();
  MergedPedigree m;
  m.basegenerations = static_cast<std::int64_t>(base.sizes.size.size());
  const std::int64_t k = m.basegenerations, nbase = base.sizes.total();
  m.nbase = nbase;
  if (k > generations)
    fail("the base run " + named(base) + " holds " + num(k) + " generations, more than the " + num(generations) +
         " (NumberGenerationsBurnIn + NumberGenerationsSelection) of the merged data set");
  // Every pedigree agrees with its generation sizes, numbers its rows 1, 2, ... and takes parents
  // from earlier generations only. Each is read once: a row count that disagrees is reported before
  // the first bad row, as it would be with the file in hand. Of the rows only the base's parents are
  // kept, to find the first row of each run that does not repeat them.
  struct Parents {
    std::int64_t generation, sire, dam;
  };
  std::vector<Parents> baserows;
  std::vector<std::int64_t> differs(dirs.size(), 0);  // a run's first row 1..B that is not the base's
  for (std::size_t s = 0; s < dirs.size(); ++s) {
    const DirectoryPedigree& d = dirs[s];
    const std::string file = (fs::path(d.dir) / core::files::datafile("Pedigree.txt")).string();
    std::int64_t n = 0, badline = 0;
    std::string bad;
    rows(s, [&](const core::pedigreeline& r) {
      const std::int64_t id = ++n;
      if (id <= nbase) {
        if (s == 0) {
          baserows.push_back({r.generation, r.newsire, r.newdam});
        } else if (differs[s] == 0) {
          const Parents& b = baserows[static_cast<std::size_t>(id - 1)];
          if (r.generation != b.generation || r.newsire != b.sire || r.newdam != b.dam) differs[s] = id;
        }
      }
      if (badline != 0 || id > d.sizes.total()) return;
      const std::int64_t gen = d.sizes.locate(id).generation;
      const auto fault = [&](const std::string& what) {
        badline = id + 1;
        bad = what;
      };
      if (r.newid != id) {
        fault("the row of individual " + num(id) + " names individual " + num(r.newid));
      } else if (r.generation != gen) {
        fault("individual " + num(id) + " is of generation " + num(gen) + " by the run's generation sizes, but the row "
              "says " + num(r.generation));
      } else {
        for (const std::int64_t parent : {r.newsire, r.newdam})
          if (badline == 0 && (parent < 0 || parent >= firstid(d.sizes, gen)))
            fault("parent " + num(parent) + " of individual " + num(id) + " is not an individual of an earlier generation");
      }
    });
    if (n != d.sizes.total())
      fail(file + " holds " + num(n) + " individuals, but the run's NbOfIndivInEachGen.txt counts " + num(d.sizes.total()));
    if (badline != 0) fail_at(file, badline, bad);
  }
  // Every run holds the base's individuals first, the same generations, then generations of its own.
  for (std::size_t s = 1; s < dirs.size(); ++s) {
    const DirectoryPedigree& d = dirs[s];
    const auto notcontinued = [&](const std::string& what) {
      fail(named(d) + " did not continue from the base run " + base.dir + ": " + what);
    };
    const auto gens = static_cast<std::int64_t>(d.sizes.size.size());
    if (gens <= k) notcontinued("it holds " + num(gens) + " generations, the base " + num(k));
    for (std::int64_t g = 1; g <= k; ++g)
      if (d.sizes.size[static_cast<std::size_t>(g - 1)] != base.sizes.size[static_cast<std::size_t>(g - 1)])
        notcontinued("its generation " + num(g) + " holds " + num(d.sizes.size[static_cast<std::size_t>(g - 1)]) +
                     " individuals, the base's " + num(base.sizes.size[static_cast<std::size_t>(g - 1)]));
    if (differs[s] != 0) notcontinued("its pedigree row of individual " + num(differs[s]) + " differs from the base's");
    if (gens > generations)
      fail(named(d) + " holds " + num(gens) + " generations, more than the " + num(generations) +
           " (NumberGenerationsBurnIn + NumberGenerationsSelection) of the merged data set");
  }

  // New ids: the base's individuals keep theirs, since its generations come first; each run's own
  // individuals are numbered generation by generation, the runs in list order.
  m.segments.resize(static_cast<std::size_t>(generations));
  m.sizes.assign(static_cast<std::size_t>(generations), 0);
  m.ofsource.resize(dirs.size());
  std::int64_t next = 1;
  for (std::int64_t g = 1; g <= generations; ++g) {
    const auto add = [&](std::size_t s) {
      const DirectoryPedigree& d = dirs[s];
      if (g > static_cast<std::int64_t>(d.sizes.size.size())) return;
      const Segment seg{s, firstid(d.sizes, g), d.sizes.size[static_cast<std::size_t>(g - 1)], next};
      if (seg.count == 0) return;
      next += seg.count;
      m.segments[static_cast<std::size_t>(g - 1)].push_back(seg);
      m.ofsource[s].push_back(seg);
      m.sizes[static_cast<std::size_t>(g - 1)] += seg.count;
    };
    if (g <= k) {
      add(0);
    } else {
      for (std::size_t s = 1; s < dirs.size(); ++s) add(s);
    }
    if (m.sizes[static_cast<std::size_t>(g - 1)] == 0)
      fail("generation " + num(g) + " of the merged data set holds no individual: " +
           (g <= k ? "the base run " + base.dir + " has none there"
                   : "no run reaches it; NumberGenerationsBurnIn + NumberGenerationsSelection is " + num(generations)));
  }
  // The merged generations after the base's are every run's: a run that stopped early (its window
  // ended before the last generation, or it was stopped) would leave them with the other runs'
  // individuals only.
  for (std::size_t s = 1; s < dirs.size(); ++s) {
    const auto gens = static_cast<std::int64_t>(dirs[s].sizes.size.size());
    if (gens < generations)
      fail(named(dirs[s]) + " is not complete: it holds generations 1.." + num(gens) + ", but the merged data set has " +
           num(generations) + " (NumberGenerationsBurnIn + NumberGenerationsSelection), and " +
           (gens + 1 == generations ? "generation " + num(generations)
                                     : "generations " + num(gens + 1) + ".." + num(generations)) +
           " would hold the other runs' individuals only; run it on to generation " + num(generations) +
           " (StartStopGeneration " + num(gens + 1) + "," + num(generations) + ") before merging");
  }
  return m;
}

namespace {

// --- The checks ------------------------------------------------------------------------------------

struct Plan {
  fs::path workdir;
  std::int64_t generations = 0;
  std::int64_t nchrom = 0;
  std::int64_t nchip = 0;
  bool recombination = false;
  bool sequence = false;
  std::vector<DirectoryPedigree> dirs;  // the base first
  MergedPedigree merged;
  BaseSites base;
  TakenRuns taken;  // every run the merge reads
  const std::string& base_dir() const { return dirs.front().dir; }
};

// The list: NumberOfMergeRuns + 1 folders, the base's first, a line each (trailing blanks dropped,
// leading ones kept). A list of more runs than the setting stops: merging the first runs only would
// drop the others without a word.
std::vector<ListedRun> read_directory_list(const fs::path& file, std::int64_t nruns) {
  const std::vector<ListLine> lines = read_list_lines(DataFile::MergeFolders, file);
  const auto want = static_cast<std::size_t>(nruns + 1);
  if (lines.size() < want)
    fail(file.string() + ": the list names " + num(static_cast<std::int64_t>(lines.size())) +
         " folders; NumberOfMergeRuns " + num(nruns) + " asks for the base run's folder and " + num(nruns) +
         " run folders, one per line");
  if (lines.size() > want)
    fail("NumberOfMergeRuns is " + num(nruns) + ", but the merge list " + file.string() + " names " +
         num(static_cast<std::int64_t>(lines.size()) - 1) + " run folders after the base run's (line " +
         num(lines[want].line) + " is the first past the setting's " + num(nruns + 1) + "); the two must be equal");
  std::vector<ListedRun> dirs;
  for (const ListLine& l : lines) dirs.push_back({listed_folder(file, l.line, l.text), l.line});
  return dirs;
}

// A pedigree read forward only, a row at a time: blank lines are passed over.
class PedigreeReader {
 public:
  // `source`: the run it is of, with its merge-list line.
  PedigreeReader(const fs::path& file, std::string source) : in_(file), source_(std::move(source)) {
    if (!in_.next()) fail(file.string() + ": the file is empty; it must hold a header line and a row per individual");
  }
  // The next row, or null at the end of the file.
  const core::pedigreeline* next() {
    while (in_.next())
      if (!in_.blank()) {
        pedigree::read_pedigree_row(in_, row_);
        if (!pedigree::whole_pedigree_row(in_.line()))
          in_.fail("the row of " + num(static_cast<std::int64_t>(in_.line().size())) +
                   " columns lacks a field (generation, old id, id, sire and dam in 20 columns each, a blank and the "
                   "path)" + source_changed(source_));
        ++at_;
        return &row_;
      }
    return nullptr;
  }
  // The row of individual `id` (row `id` of the file), at or after the current one.
  const core::pedigreeline& row(std::int64_t id) {
    while (at_ < id)
      if (!next()) fail(in_.path().string() + ": the file ends before the row of individual " + num(id));
    if (at_ != id) fail(in_.path().string() + ": the row of individual " + num(id) + " was wanted out of order");
    return row_;
  }

 private:
  LineReader in_;
  std::string source_;
  core::pedigreeline row_;
  std::int64_t at_ = 0;
};

fs::path pedigreefile(const std::string& dir) { return under(dir, core::files::datafile("Pedigree.txt")); }

// Each individual's gender in a gender table, by position.
std::vector<std::int64_t> read_genders(const fs::path& file, std::int64_t upto) {
  std::vector<std::int64_t> genders;
  LineReader in(file);
  if (!in.next()) fail(file.string() + ": the file is empty");
  while (static_cast<std::int64_t>(genders.size()) < upto) {
    if (!in.next()) fail(file.string() + ": the file ends after " + num(static_cast<std::int64_t>(genders.size())) + " individuals");
    Fields f(in);
    f.i64("generation");
    f.i64("individual");
    genders.push_back(f.i64("gender"));
  }
  return genders;
}

// The phase and genotype files of a set of one chromosome and generation.
std::vector<fs::path> set_files_of(std::int64_t c, chips::SiteSet set, std::int64_t chip, std::int64_t gen) {
  const auto names = chips::set_files(set, chip, gen);
  return {core::files::chromosome_file(c, names.phase), core::files::chromosome_file(c, names.genotype)};
}

struct SetOf {
  chips::SiteSet set;
  std::int64_t chip;
};
std::vector<SetOf> sets(std::int64_t nchip, bool recombination) {
  std::vector<SetOf> out;
  for (std::int64_t h = 1; h <= nchip; ++h) out.push_back({chips::SiteSet::Chip, h});
  out.push_back({chips::SiteSet::Unrestricted, 0});
  out.push_back({chips::SiteSet::Restricted, 0});
  if (recombination) out.push_back({chips::SiteSet::Recombination, 0});
  return out;
}

Plan check_input(const core::Settings& g) {
  if (g.numberofmergeruns <= 0)
    fail("NumberOfMergeRuns: " + num(g.numberofmergeruns) +
         ", so there is nothing to merge (and MergeFiles is never read); give the number of runs that continued the "
         "base run");
  if (!g.mergefiles.is_set() || g.mergefiles.view().empty())
    fail("MergeFiles: no merge list is named; MergeTypes Directories needs one");
  Plan plan;
  plan.workdir = fs::current_path();
  plan.generations = g.ngen + g.ngensel;
  plan.nchrom = g.nchrom;
  plan.nchip = g.nchip;
  plan.recombination = g.recombselonoff;
  plan.sequence = g.fullseqoutonoff;
  const fs::path listfile(std::string(g.mergefiles.view()));
  const std::vector<ListedRun> listed = read_directory_list(listfile, g.numberofmergeruns);

  // The folders: there, not the working folder, each once, with their two folders.
  for (std::size_t k = 0; k < listed.size(); ++k) {
    const ListedRun& r = listed[k];
    const std::string role = k == 0 ? "the base run's folder " : "the run folder ";
    std::error_code ec;
    if (!fs::is_directory(r.dir, ec)) fail_at(listfile.string(), r.line, role + r.dir + " does not exist or is not a folder");
    if (same_place(r.dir, plan.workdir))
      fail_at(listfile.string(), r.line, role + r.dir + " is the working folder, which the merge replaces");
    for (std::size_t j = 0; j < k; ++j)
      if (same_place(r.dir, listed[j].dir))
        fail_at(listfile.string(), r.line, role + r.dir + " is the folder of line " + num(listed[j].line) + " again");
    for (const char* sub : {"SimulatedData", "Chromosomes"})
      if (!fs::is_directory(under(r.dir, sub), ec))
        fail_at(listfile.string(), r.line, role + r.dir + " holds no " + sub + "/ folder" +
                                               (std::string(sub) == "Chromosomes" ? "; run it with KeepChromosomesFolderYesNo,Yes to merge it" : ""));
  }

  // The pedigrees, read a row at a time, and from them the merged one.
  for (const ListedRun& r : listed) {
    DirectoryPedigree d;
    d.dir = r.dir;
    d.line = r.line;
    plan.taken.check_whole(r);
    d.sizes = calc_indivs_in_gen(under(r.dir, core::files::datafile("NbOfIndivInEachGen.txt")));
    check_complete(r, d.sizes, plan.nchrom, plan.nchip, plan.recombination, plan.sequence);
    plan.dirs.push_back(std::move(d));
  }
  plan.merged = merge_pedigrees(plan.dirs, plan.generations,
                               [&](std::size_t s, const std::function<void(const core::pedigreeline&)>& take) {
                                 PedigreeReader in(pedigreefile(plan.dirs[s].dir), named_run(plan.dirs[s]));
                                 while (const core::pedigreeline* row = in.next()) take(*row);
                               });
  // The base's individuals have the base's genders in every run.
  const std::int64_t nbase = plan.dirs.front().sizes.total();
  const auto basegenders = read_genders(under(plan.base_dir(), core::files::datafile("Gender.txt")), nbase);
  for (std::size_t s = 1; s < plan.dirs.size(); ++s) {
    const fs::path file = under(plan.dirs[s].dir, core::files::datafile("Gender.txt"));
    const auto genders = read_genders(file, nbase);
    for (std::int64_t id = 1; id <= nbase; ++id)
      if (genders[static_cast<std::size_t>(id - 1)] != basegenders[static_cast<std::size_t>(id - 1)])
        fail(named(plan.dirs[s]) + " did not continue from the base run " + plan.base_dir() + ": " + file.string() +
             " gives individual " + num(id) + " another gender than the base's");
  }

  // The chromosomes and site sets of every run are the base's.
  std::vector<ListedRun> runs(listed.begin() + 1, listed.end());
  plan.base = check_continued(plan.base_dir(), runs, g.nchrom, plan.nchip, plan.recombination);
  check_shape(g, listed, plan.nchip, plan.recombination, plan.sequence);
  if (plan.sequence) check_site_maps(listed.front(), plan.base.included);

  // Every file the merge reads is there, and plain.
  for (const DirectoryPedigree& d : plan.dirs)
    for (const IndividualTable& t : individual_tables(plan.nchip, plan.recombination, plan.sequence))
      if (t.form != IndividualTable::Form::Pedigree) need(under(d.dir, t.file));
  const fs::path recombmax = core::files::datafile("GlobalRecombLocationMax.txt");
  if (fs::exists(under(plan.base_dir(), recombmax)))
    for (const DirectoryPedigree& d : plan.dirs) need(under(d.dir, recombmax));
  return plan;
}

// --- Copying records -----------------------------------------------------------------------------

// How a file lists individuals: header lines, lines per individual, and how a line is rewritten.
struct Records {
  std::int64_t header = 0;
  std::int64_t per = 1;
  IndividualTable::Form form = IndividualTable::Form::IdRow;
  RowShape shape = {};  // of each row copied
};

// One source file read forward only: it passes over the individuals before a segment and reads
// the segment's on from there, so that each source line is read once, whatever the segments. The
// lines are taken from the reader's buffer a block at a time; rows that only need their id field
// renumbered are changed there and written out from it in runs, with no copy of ours between.
class Cursor {
 public:
  // `firstid`: the id of the file's first individual.
  Cursor(const fs::path& file, const Records& r, std::int64_t firstid) : in_(file), r_(r), at_(firstid) {
    // A row of codes holds two bytes per site of its set, and the sequence tables' set is the whole
    // genome: some 33 million sites outgrow the shared reader's ceiling. These are a run's own
    // files, found as regular files, so any line the file can hold is taken.
    std::error_code ec;
    if (r.form == IndividualTable::Form::IdRow)
      if (const std::uintmax_t size = fs::file_size(file, ec); !ec) in_.allow_lines_of(static_cast<std::size_t>(size));
    for (std::int64_t h = 0; h < r.header; ++h)
      if (!next_line(nullptr)) fail(file.string() + ": the file ends inside its header");
  }
  // Moves on to the first line of individual `id`.
  void skipto(std::int64_t id) {
    if (id < at_) fail(path().string() + ": individual " + num(id) + " was wanted after individual " + num(at_));
    for (; at_ < id; ++at_)
      for (std::int64_t k = 0; k < r_.per; ++k)
        if (!next_line(nullptr)) fail(path().string() + ": the file ends before the lines of individual " + num(id));
  }
  // The next line, of individual `id`, which it must name.
  std::string_view line(std::int64_t id) {
    if (!next_line(nullptr)) fail(path().string() + ": the file ends before the lines of individual " + num(id));
    if (id != at_) fail(path().string() + ": the lines of individual " + num(id) + " were wanted out of order");
    const std::string_view l = text();
    // A row cut short may have lost its id too: what it lacks is said first.
    check_row(r_.shape, l, path(), lineno_);
    const int idword = r_.form == IndividualTable::Form::Values || r_.form == IndividualTable::Form::Gender ? 2 : 1;
    const auto got = r_.form == IndividualTable::Form::IdRow ? id_field(l) : parse_i64(word(l, idword));
    if (!got || *got != id) wrong_line(id);
    if (++taken_ == r_.per) {
      taken_ = 0;
      ++at_;
    }
    return l;
  }
  // The lines of the `seg.count` individuals from `seg.first` on, each the id in its first 20
  // columns and then the codes, to `out` under their new ids; `count`, given, adds the codes of a
  // genotype file (`outpath`, `outline`: the merged file and its last line, for errors).
  void copy_rows(const Segment& seg, TextOut& out, LocusCounts* count, const fs::path& outpath,
                std::int64_t& outline) {
    skipto(seg.first);
    if (taken_ != 0) fail(path().string() + ": the lines of individual " + num(seg.first) + " were wanted out of order");
    emit_ = pos_;
    if (seg.count <= 0) return;
    // The ids in their 20 columns, counted up from one individual to the next.
    std::string oldtext, newtext;
    const std::int64_t last = seg.newfirst + seg.count - 1;
    if (!fmt::put_i(newtext, last, 20) || !fmt::put_i(oldtext, seg.first + seg.count - 1, 20))
      fail(outpath.string() + ": the id " + num(last) + " does not fit 20 columns");
    oldtext.clear();
    newtext.clear();
    fmt::put_i(oldtext, seg.first, 20);
    fmt::put_i(newtext, seg.newfirst, 20);
    const std::size_t codewidth = 20 + 2 * r_.shape.codes;
    for (std::int64_t k = 0; k < seg.count; ++k, ++at_, addone(oldtext), addone(newtext)) {
      const std::int64_t id = seg.first + k;
      for (std::int64_t l = 0; l < r_.per; ++l) {
        if (!next_line(&out)) fail(path().string() + ": the file ends before the lines of individual " + num(id));
        ++outline;
        const std::string_view t = text();
        // A row as the simulator writes it is renumbered where it lies; any other (an id written
        // otherwise, no end of line, a carriage return) is rewritten through the buffer.
        const bool aslaid = whole_ && t.size() == len_ && t.size() >= 20;
        // A row of codes of its full width holds its fields: the one comparison a row costs. A row
        // cut short may have lost its id too: what it lacks is said first.
        if (r_.shape.codes == 0 || t.size() != codewidth) check_row(r_.shape, t, path(), lineno_);
        if (!(aslaid && std::memcmp(line_, oldtext.data(), 20) == 0)) {
          const auto got = id_field(t);
          if (!got || *got != id) wrong_line(id);
        }
        if (aslaid) {
          std::memcpy(line_, newtext.data(), 20);
          ++emitlines_;
        } else {
          pending(out, line_);
          out.a(newtext).a(after(t, 20)).nl();
          emit_ = pos_;
        }
        if (count) count_codes(outpath, outline, after(t, 20), *count);
      }
    }
    pending(out, block_.data() + pos_);
  }
  // The file holds no further line.
  void atend() {
    if (next_line(nullptr) && !trim(text()).empty())
      fail_at(path().string(), lineno_,
              "a line after the individuals of the generation; the file holds more individuals than its run's "
              "generation sizes count");
  }
  const fs::path& path() const { return in_.path(); }
  std::int64_t line_no() const { return lineno_; }

 private:
  static std::optional<std::int64_t> id_field(std::string_view l) {
    return parse_i64(trim(l.substr(0, std::min<std::size_t>(20, l.size()))));
  }
  // Adds one to the positive integer right-aligned in the field, which has room for the result.
  static void addone(std::string& field) {
    for (std::size_t k = field.size(); k-- > 0;) {
      if (field[k] == ' ') {
        field[k] = '1';
        return;
      }
      if (field[k] != '9') {
        ++field[k];
        return;
      }
      field[k] = '0';
    }
  }
  [[noreturn]] void wrong_line(std::int64_t id) const {
    fail_at(path().string(), lineno_, "the line of individual " + num(id) + " was expected here");
  }
  // The current line without its end of line and a carriage return before it.
  std::string_view text() const {
    return {line_, len_ > 0 && line_[len_ - 1] == '\r' ? len_ - 1 : len_};
  }
  // Moves to the next line; false at the end of the file. When the block is used up, what is
  // waiting to be written from it goes to `out` first.
  bool next_line(TextOut* out) {
    if (pos_ == block_.size()) {
      if (out) pending(*out, block_.data() + pos_);
      block_ = in_.take_lines();
      pos_ = emit_ = 0;
      if (block_.empty()) return false;
    }
    line_ = block_.data() + pos_;
    const std::size_t left = block_.size() - pos_;
    const void* nl = std::memchr(line_, '\n', left);
    whole_ = nl != nullptr;
    len_ = whole_ ? static_cast<std::size_t>(static_cast<const char*>(nl) - line_) : left;
    pos_ += whole_ ? len_ + 1 : len_;
    ++lineno_;
    return true;
  }
  // Writes the renumbered lines waiting in the block before `upto`.
  void pending(TextOut& out, const char* upto) {
    const char* from = block_.data() + emit_;
    if (upto > from) out.lines(std::string_view(from, static_cast<std::size_t>(upto - from)), emitlines_);
    emit_ = static_cast<std::size_t>(upto - block_.data());
    emitlines_ = 0;
  }

  LineReader in_;
  Records r_;
  std::int64_t at_;  // the individual whose lines come next
  std::int64_t taken_ = 0;
  std::span<char> block_;  // lines taken from the reader at once
  std::size_t pos_ = 0;    // where the next line begins in the block
  char* line_ = nullptr;   // the current line and its length without the end of line
  std::size_t len_ = 0;
  bool whole_ = false;     // it ends with an end of line
  std::int64_t lineno_ = 0;
  std::size_t emit_ = 0;   // the renumbered lines in the block from here to the current line's end
  std::int64_t emitlines_ = 0;
};

// Copies the records of a segment from `in` to `out` under their new ids. `genders` counts the
// individuals of a gender table by generation and gender; `count`, given, adds the codes of a
// genotype file; `ped`, the segment's folder's pedigree, gives the parents of a table of values.
void copy_segment(Cursor& in, TextOut& out, const Records& r, const Segment& seg, const MergedPedigree& m,
                 std::int64_t gen, std::vector<SizeRow>* genders, LocusCounts* count,
                 PedigreeReader* ped, const fs::path& outpath, std::int64_t& outline) {
  using Form = IndividualTable::Form;
  if (r.form == Form::IdRow) {
    in.copy_rows(seg, out, count, outpath, outline);
    return;
  }
  in.skipto(seg.first);
  for (std::int64_t k = 0; k < seg.count; ++k) {
    const std::int64_t id = seg.first + k, newid = seg.newfirst + k;
    for (std::int64_t l = 0; l < r.per; ++l) {
      const std::string_view line = in.line(id);
      ++outline;
      switch (r.form) {
        case Form::Values: {
          const core::pedigreeline& row = ped->row(id);
          out.i(gen, 10).i(newid, 10).i(m.newid(seg.source, row.newsire), 10).i(m.newid(seg.source, row.newdam), 10)
              .a(after(line, 40)).nl();
          break;
        }
        case Form::Gender: {
          const auto gender = parse_i64(word(line, 3));
          if (!gender) fail_at(in.path().string(), in.line_no(), "the row holds no gender");
          pedigree::write_gender_row(out, gen, newid, *gender);
          count_gender(*genders, gen, *gender);
          break;
        }
        case Form::Counts: {
          const auto c1 = parse_i64(word(line, 2)), c2 = parse_i64(word(line, 3));
          if (!c1 || !c2) fail_at(in.path().string(), in.line_no(), "the row holds no two crossover counts");
          out.ldi(newid).ldi(*c1).ldi(*c2).nl();
          break;
        }
        case Form::IdRow:
        case Form::Pedigree:
          break;
      }
    }
  }
}

// The header lines of a file of the base.
std::vector<std::string> header_of(const fs::path& file, std::int64_t header) {
  std::vector<std::string> lines;
  if (header == 0) return lines;
  LineReader in(file);
  for (std::int64_t h = 0; h < header; ++h) {
    if (!in.next()) fail(file.string() + ": the file ends inside its header");
    lines.emplace_back(in.line());
  }
  return lines;
}

// The source files of a walk that are open, by path: a reader is made the first time its file is
// asked for and found again by its path after that; close_all() ends the walk over them.
class OpenFiles {
 public:
  Cursor& open(const fs::path& file, const Records& r) {
    auto& cursor = files_[file.string()];
    if (!cursor) cursor = std::make_unique<Cursor>(file, r, 1);
    return *cursor;
  }
  void close_all() { files_.clear(); }

 private:
  std::unordered_map<std::string, std::unique_ptr<Cursor>> files_;
};

// A file with records of every individual of a run (a whole-run table, a crossover tracking
// file): the merged file in new-id order. The walk comes back to each source generation after
// generation, so each source keeps its forward-only reader until the file is done: one
// descriptor per listed folder, whatever the number of generations.
void merge_whole_run(const Plan& plan, const fs::path& stage, const fs::path& rel, const Records& r,
                   std::vector<SizeRow>* genders) {
  const fs::path outpath = stage / rel;
  TextOut out(outpath);
  for (const auto& h : header_of(under(plan.base_dir(), rel), r.header)) out.a(h).nl();
  OpenFiles in;
  // A table of values takes its parents from the pedigree, read alongside it.
  std::vector<std::unique_ptr<PedigreeReader>> peds(plan.dirs.size());
  std::int64_t outline = r.header;
  for (std::int64_t gen = 1; gen <= plan.generations; ++gen)
    for (const Segment& seg : plan.merged.segments[static_cast<std::size_t>(gen - 1)]) {
      auto& ped = peds[seg.source];
      if (r.form == IndividualTable::Form::Values && !ped)
        ped = std::make_unique<PedigreeReader>(pedigreefile(plan.dirs[seg.source].dir), named_run(plan.dirs[seg.source]));
      Records of = r;
      of.shape.source = named_run(plan.dirs[seg.source]);
      copy_segment(in.open(under(plan.dirs[seg.source].dir, rel), of), out, of, seg, plan.merged, gen, genders, nullptr,
                  ped.get(), outpath, outline);
    }
  in.close_all();
  out.close();
}

// The merged pedigree: each folder's rows of its segments, under the new ids, generation by
// generation; each folder's pedigree is read forward once.
void write_merged_pedigree(const Plan& plan, const fs::path& stage) {
  TextOut out(stage / core::files::datafile("Pedigree.txt"));
  pedigree::write_pedigree_header(out);
  std::vector<std::unique_ptr<PedigreeReader>> peds(plan.dirs.size());
  for (const std::vector<Segment>& generation : plan.merged.segments)
    for (const Segment& seg : generation) {
      auto& ped = peds[seg.source];
      if (!ped) ped = std::make_unique<PedigreeReader>(pedigreefile(plan.dirs[seg.source].dir), named_run(plan.dirs[seg.source]));
      for (std::int64_t id = seg.first; id < seg.first + seg.count; ++id)
        pedigree::write_pedigree_row(out, plan.merged.translated(seg.source, ped->row(id)));
    }
  out.close();
}

// A per-generation file of a chromosome: each source's file of the generation, whole and in turn.
// Returns the counts of alleles coded 1 per locus of a genotype file when `nloci` is given.
LocusCounts merge_generation_file(const Plan& plan, const fs::path& stage, const fs::path& rel,
                                std::int64_t gen, std::int64_t per, std::optional<std::int64_t> nloci,
                                const RowShape& shape) {
  const fs::path outpath = stage / rel;
  LocusCounts count(static_cast<std::size_t>(nloci.value_or(0)));
  TextOut out(outpath);
  std::int64_t outline = 0;
  for (const Segment& seg : plan.merged.segments[static_cast<std::size_t>(gen - 1)]) {
    Records r{0, per, IndividualTable::Form::IdRow, shape};
    r.shape.source = named_run(plan.dirs[seg.source]);
    Cursor in(under(plan.dirs[seg.source].dir, rel), r, seg.first);
    copy_segment(in, out, r, seg, plan.merged, gen, nullptr, nloci ? &count : nullptr, nullptr, outpath, outline);
    in.atend();
  }
  out.close();
  return count;
}

// The genome file of a chromosome and generation: the sources' rows of the generation in merged
// order; each source record must hold exactly its generation.
void merge_genome(const Plan& plan, const fs::path& stage, std::int64_t c, std::int64_t gen, Array3<std::int64_t>& merged,
                 Array3<std::int64_t>& source) {
  const std::int64_t nblock = plan.base.nblock[static_cast<std::size_t>(c - 1)];
  const std::int64_t n = plan.merged.sizes[static_cast<std::size_t>(gen - 1)];
  genedrop::shape_generation(merged, n, nblock);
  std::int64_t row = 0;
  for (const Segment& seg : plan.merged.segments[static_cast<std::size_t>(gen - 1)]) {
    reading_source(named_run(plan.dirs[seg.source]), [&] {
      genedrop::read_genome_file(under(plan.dirs[seg.source].dir, core::files::genome_file(c, gen)), seg.count, nblock,
                                source);
    });
    for (std::int64_t hap = 1; hap <= 2; ++hap)
      for (std::int64_t b = 1; b <= nblock; ++b)
        std::copy_n(&source(1, b, hap), seg.count, &merged(row + 1, b, hap));
    row += seg.count;
  }
  genedrop::write_genome_file(stage / core::files::genome_file(c, gen), merged);
}

// The full-sequence records of a chromosome and generation (one genotype, two phase records per
// individual: its id and one code per included site), under the new ids.
void merge_sequence(const Plan& plan, const fs::path& stage, std::int64_t c, std::int64_t gen) {
  const auto nsites = static_cast<std::size_t>(plan.base.nblock[static_cast<std::size_t>(c - 1)] * 60);
  std::vector<std::int64_t> record(1 + nsites);
  for (const bool phase : {false, true}) {
    const std::int64_t per = phase ? 2 : 1;
    const fs::path rel = phase ? core::files::sequence_phase_file(c, gen) : core::files::sequence_genotype_file(c, gen);
    BinOut out(stage / rel);
    for (const Segment& seg : plan.merged.segments[static_cast<std::size_t>(gen - 1)]) {
      const fs::path file = under(plan.dirs[seg.source].dir, rel);
      BinIn in(file);
      for (std::int64_t k = 0; k < seg.count * per; ++k) {
        reading_source(named_run(plan.dirs[seg.source]), [&] { in.record(std::span<std::int64_t>(record)); });
        const std::int64_t id = seg.first + k / per;
        if (record[0] != id)
          fail(file.string() + ": record " + num(k + 1) + " holds individual " + num(record[0]) + ", where individual " +
               num(id) + " was expected");
        record[0] = seg.newfirst + k / per;
        out.record(std::span<const std::int64_t>(record));
      }
      if (!in.at_end()) fail(file.string() + ": records follow those of the generation's " + num(seg.count) + " individuals");
    }
    out.close();
  }
}

// The largest crossover site of each chromosome over the meioses of the merged data set: the
// largest of the listed folders', in the gene drop's layout (a line per chromosome: its number and
// the site). A base without the file has none to merge.
void merge_recomb_max(const Plan& plan, const fs::path& stage) {
  const fs::path rel = core::files::datafile("GlobalRecombLocationMax.txt");
  if (!fs::exists(under(plan.base_dir(), rel))) return;
  std::vector<std::int64_t> largest(static_cast<std::size_t>(plan.nchrom), 0);
  for (const DirectoryPedigree& d : plan.dirs) {
    LineReader in(under(d.dir, rel));
    for (std::int64_t c = 1; c <= plan.nchrom; ++c) {
      in.next_record("the line of chromosome " + num(c));
      Fields f(in);
      f.i64("chromosome");
      auto& l = largest[static_cast<std::size_t>(c - 1)];
      l = std::max(l, f.i64("largest crossover site"));
    }
  }
  TextOut out(stage / rel);
  for (std::int64_t c = 1; c <= plan.nchrom; ++c) out.ldi(c).ldi(largest[static_cast<std::size_t>(c - 1)]).nl();
  out.close();
}

// The gene-drive marks of every merged individual under its new id: each run's own individuals
// take theirs from the run; the base's individuals keep the base's and gain those that any run gave
// them as edited parents. The run that continues reads them back, so that the offspring of a
// marked individual are homed.
void merge_drive_marks(const Plan& plan, const fs::path& stage) {
  std::string header;
  std::vector<std::pair<std::int64_t, std::string>> records;
  for (std::size_t s = 0; s < plan.dirs.size(); ++s) {
    const DirectoryPedigree& d = plan.dirs[s];
    const fs::path file = under(d.dir, core::files::datafile(core::files::genedrivepresence));
    const auto report = read_drive_report(file);
    if (!report) continue;
    if (header.empty()) header = report->header;
    for (const auto& [id, lines] : report->records) {
      if (id > d.sizes.total())
        fail(file.string() + ": individual " + num(id) + " is not one of the run's " + num(d.sizes.total()));
      const std::int64_t newid = plan.merged.newid(s, id);
      for (const std::string& line : lines) records.emplace_back(newid, line);
    }
  }
  if (!header.empty()) write_drive_report(stage / core::files::datafile(core::files::genedrivepresence), header, records);
}

void build(const core::Settings& g, const Plan& plan, const fs::path& stage) {
  const std::string base = named_run(plan.dirs.front());
  copy_base(plan.base_dir(), base, stage, core::files::simulateddata, Merge::Directories);
  copy_base(plan.base_dir(), base, stage, core::files::chromosomes, Merge::Directories);
  if (!fsx::make_dir(stage / core::files::selection)) fail("cannot make " + (stage / core::files::selection).string());

  write_merged_pedigree(plan, stage);
  std::vector<SizeRow> genders;
  for (const IndividualTable& t : individual_tables(plan.nchip, plan.recombination, plan.sequence))
    if (t.form != IndividualTable::Form::Pedigree)
      merge_whole_run(plan, stage, t.file,
                    {t.header, t.per, t.form, table_row_shape(t, plan.base, 3 * g.nqtnmodels * g.ntraits)},
                    t.form == IndividualTable::Form::Gender ? &genders : nullptr);
  {
    TextOut sizes(stage / core::files::datafile("NbOfIndivInEachGen.txt"));
    pedigree::write_size_header(sizes);
    for (const SizeRow& r : genders) pedigree::write_size_row(sizes, r.generation, r.nindiv, r.nmal, r.nfem);
    sizes.close();
  }

  // Per chromosome: the tracking, then every generation's set files, genome and sequence records.
  // The frequencies of the merged generations after the base's are the merged genotypes'.
  const std::int64_t k = plan.merged.basegenerations;
  std::vector<GenerationFrequencies> freqs;
  for (std::int64_t gen = k + 1; gen <= plan.generations; ++gen) freqs.push_back({gen, {}, {}});
  Array3<std::int64_t> merged, source;
  for (std::int64_t c = 1; c <= plan.nchrom; ++c) {
    say("Merging chromosome " + num(c));
    merge_whole_run(plan, stage, core::files::tracking_file(c), {0, 2, IndividualTable::Form::IdRow, tracking_row_shape()},
                    nullptr);
    const SiteCounts& sites = plan.base.sites[static_cast<std::size_t>(c - 1)];
    for (std::int64_t gen = 1; gen <= plan.generations; ++gen) {
      const std::int64_t n = plan.merged.sizes[static_cast<std::size_t>(gen - 1)];
      for (const SetOf& s : sets(plan.nchip, plan.recombination)) {
        const auto files = set_files_of(c, s.set, s.chip, gen);
        const RowShape shape = set_row_shape(plan.base, c, s.set, s.chip);
        merge_generation_file(plan, stage, files[0], gen, 2, std::nullopt, shape);
        const auto names = chips::set_files(s.set, s.chip, gen);
        const bool frequencies = gen > k && !names.frequency.empty();
        const std::int64_t nloci = s.set == chips::SiteSet::Chip ? sites.chip[static_cast<std::size_t>(s.chip - 1)]
                                   : s.set == chips::SiteSet::Unrestricted ? sites.unrestricted
                                   : s.set == chips::SiteSet::Restricted   ? sites.restricted
                                                                           : sites.recombination;
        const auto count = merge_generation_file(plan, stage, files[1], gen, 1,
                                               frequencies ? std::optional<std::int64_t>(nloci) : std::nullopt, shape);
        if (!frequencies) continue;
        // The frequency file of the generation, as a run writes it: number and site of each QTN,
        // then the share of alleles coded 1.
        const auto info = site_list(stage / core::files::chromosome_file(c, names.information));
        TextOut freq(stage / core::files::chromosome_file(c, names.frequency));
        auto& gf = freqs[static_cast<std::size_t>(gen - k - 1)];
        for (std::size_t q = 0; q < count.allele1.size(); ++q) {
          const double p = allele_frequency(count.allele1[q], n).p1;
          freq.i(static_cast<std::int64_t>(q) + 1, 20).i(info[q], 20).f(p, 20, 10).nl();
          if (s.set == chips::SiteSet::Unrestricted) gf.unrestricted.push_back(asread(p));
          if (s.set == chips::SiteSet::Restricted) gf.restricted.push_back(asread(p));
        }
        freq.close();
      }
      merge_genome(plan, stage, c, gen, merged, source);
      if (plan.sequence) merge_sequence(plan, stage, c, gen);
    }
  }
  write_means_and_variances(g, stage, k, freqs);
  merge_recomb_max(plan, stage);
  // With editing on, a run continuing the data set needs the rows of every merged generation.
  if (g.geneditonoff || fs::exists(under(plan.base_dir(), core::files::datafile(core::files::fixedqtn))))
    write_fixed_qtn(stage, g.qtnmodel, plan.base.sites, plan.merged.sizes);
  merge_drive_marks(plan, stage);
  // The map of the sequence tables' sites, which a run writes only when its window reaches its last
  // generation: the merged tables hold every generation of the data set, and their sites are the
  // base's, which every run shares.
  if (plan.sequence) output::write_sequence_map(stage, plan.base.included);
}

}  // namespace

std::vector<std::int64_t> merge_directories(const core::Settings& g, const std::function<void()>& checked) {
  const Plan plan = check_input(g);
  Staging staging(plan.workdir);
  build(g, plan, staging.new_tree());
  check_filled(staging.new_tree(), plan.generations, plan.base, plan.nchip, plan.recombination, plan.sequence);
  plan.taken.check_unchanged();
  if (checked) checked();
  staging.swap();
  return plan.merged.sizes;
}

}  // namespace vx::merge
