// The merge of replicate runs: checks, the data set built aside, and the swap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/binrec.hpp"
#include "common/fdio.hpp"
#include "common/fsutil.hpp"
#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"
#include "vexmoor/chips/chips.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/numerics.hpp"
#include "vexmoor/effects/effects.hpp"
#include "vexmoor/founders/store.hpp"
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


// --- The runs and the chosen individuals ---------------------------------------------------------

struct Source {
  std::string dir;  // as the list writes it
  GenerationSizes sizes;
  std::int64_t firstline = 0;  // the list line that first names it
};

struct Pick {
  std::size_t source = 0;
  std::int64_t id = 0;          // in its run
  std::int64_t generation = 0;  // in its run
  std::int64_t position = 0;    // within its generation
  std::int64_t newid = 0;       // 1..N in list order
};

struct Plan {
  fs::path workdir;
  std::string base;
  std::int64_t baseline = 1;  // the list line that names it
  std::vector<Source> sources;
  std::vector<Pick> picks;
  std::int64_t nchrom = 0;
  std::int64_t nchip = 0;
  bool recombination = false;  // the recombination trait is on
  bool sequence = false;       // full-sequence output is on
  BaseSites basesites;  // the base's chromosomes, block counts and site sets
  TakenRuns taken;      // every run the merge reads, the base among them
};

// Every check of the input, before anything changes: the list, the folders, that every run
// continued from the base, the ids, and that every file the merge reads is there.
Plan check_input(const core::Settings& g) {
  if (g.numberofmergeruns <= 0)
    fail("NumberOfMergeRuns: " + num(g.numberofmergeruns) +
         ", so MergeFiles is never read; give the number of groups of the merge list (stretches of consecutive "
         "lines naming one run folder)");
  if (!g.mergefiles.is_set() || g.mergefiles.view().empty())
    fail("MergeFiles: no merge list is named; MergeTypes Ids needs one");
  Plan plan;
  plan.workdir = fs::current_path();
  plan.nchrom = g.nchrom;
  // A run without SNP chips still writes the files of a one-SNP chip 1.
  plan.nchip = g.nchip;
  plan.recombination = g.recombselonoff;
  plan.sequence = g.fullseqoutonoff;
  const MergeList list = read_merge_list(fs::path(std::string(g.mergefiles.view())));
  const std::string listname = list.file.string();
  plan.base = list.base;
  plan.baseline = list.baseline;

  const auto needfolder = [&](const std::string& dir, std::int64_t line, std::string_view role) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
      fail_at(listname, line, std::string(role) + " " + dir + " does not exist or is not a folder");
    if (same_place(dir, plan.workdir))
      fail_at(listname, line, std::string(role) + " " + dir + " is the working folder, which the merge replaces");
  };
  needfolder(list.base, list.baseline, "the base run's folder");
  for (const char* sub : {"SimulatedData", "Chromosomes"})
    if (!fs::is_directory(under(list.base, sub)))
      fail_at(listname, list.baseline, "the base run's folder " + list.base + " holds no " + sub + "/ folder");

  const std::int64_t ngroups = count_groups(list.records);
  if (ngroups != g.numberofmergeruns)
    fail("NumberOfMergeRuns is " + num(g.numberofmergeruns) + ", but the merge list " + listname + " forms " +
         num(ngroups) +
         " groups (stretches of consecutive lines naming one run folder); the two must be equal");

  // The runs, each once whatever the number of its groups.
  std::map<std::string, std::size_t> index;
  for (const ListRecord& r : list.records) {
    if (index.contains(r.dir)) continue;
    needfolder(r.dir, r.line, "the run folder");
    index[r.dir] = plan.sources.size();
    plan.sources.push_back({r.dir, {}, r.line});
  }

  // The files the merge reads are there, and plain.
  for (Source& s : plan.sources) {
    if (!fs::is_directory(under(s.dir, core::files::chromosomes)))
      fail(source_run(s.dir, s.firstline) +
           " has no Chromosomes/ folder: run it with KeepChromosomesFolderYesNo,Yes to merge it");
    plan.taken.check_whole({s.dir, s.firstline});
    for (std::int64_t h = 1; h <= plan.nchip; ++h)
      need(under(s.dir, core::files::datafile("AllIndividualsSnpChips/Chip" + num(h) + "Genotype.txt")));
    s.sizes = calc_indivs_in_gen(under(s.dir, core::files::datafile("NbOfIndivInEachGen.txt")));
    check_complete({s.dir, s.firstline}, s.sizes, plan.nchrom, plan.nchip, plan.recombination, plan.sequence);
  }
  // The base, whose data set the merged one starts from, also when no individual is chosen from it.
  if (std::none_of(plan.sources.begin(), plan.sources.end(), [&](const Source& s) { return same_place(s.dir, list.base); })) {
    plan.taken.check_whole({list.base, list.baseline});
    check_complete({list.base, list.baseline}, calc_indivs_in_gen(under(list.base, core::files::datafile("NbOfIndivInEachGen.txt"))),
                   plan.nchrom, plan.nchip, plan.recombination, plan.sequence);
  }

  // Every run continued from the base: the same chromosomes, included sites and site sets.
  std::vector<ListedRun> others;
  for (const Source& s : plan.sources)
    if (!same_place(s.dir, list.base)) others.push_back({s.dir, s.firstline});
  BaseSites base = check_continued(list.base, others, g.nchrom, plan.nchip, plan.recombination);
  std::vector<ListedRun> all = {{list.base, list.baseline}};
  all.insert(all.end(), others.begin(), others.end());
  check_shape(g, all, plan.nchip, plan.recombination, plan.sequence);
  // The merged map of the sequence tables' sites is made from the base's chromosome maps: a
  // base whose window ended early holds no map of its own to copy.
  if (plan.sequence) check_site_maps({list.base, list.baseline}, base.included);
  plan.basesites = std::move(base);

  // Every id within its run; the new ids follow the list.
  for (const ListRecord& r : list.records) {
    Pick p;
    p.source = index[r.dir];
    p.id = r.id;
    const GenerationSizes& sizes = plan.sources[p.source].sizes;
    const GenerationSizes::Place place = sizes.locate(r.id);
    if (place.generation == 0)
      fail_at(listname, r.line, "id " + num(r.id) + " lies outside the run " + r.dir + ", whose individuals are 1.." +
                                    num(sizes.total()));
    p.generation = place.generation;
    p.position = place.position;
    p.newid = static_cast<std::int64_t>(plan.picks.size()) + 1;
    plan.picks.push_back(p);
  }

  // Every whole-run table the merge reads is there, and plain (the check of a complete run found
  // the files of every generation).
  for (const Source& s : plan.sources)
    for (const IndividualTable& t : individual_tables(plan.nchip, plan.recombination, plan.sequence))
      if (t.form != IndividualTable::Form::Pedigree) need(under(s.dir, t.file));
  return plan;
}

// --- Copying the rows of the chosen individuals --------------------------------------------------

// How a file lists individuals: header lines, lines per individual, and the word that holds the id.
struct Layout {
  std::int64_t header = 0;
  std::int64_t per = 1;
  int idword = 1;
};

// One pass over a file to the last of the individuals at `rows` (1 = the first individual of the
// file), calling `take(row, reader)` on every line of each of them. Each individual's id must be
// `firstid` + row - 1: a file out of step with its run's generation sizes is named, not copied.
template <class Take>
void scan_rows(const fs::path& file, const Layout& layout, std::vector<std::int64_t> rows, std::int64_t firstid,
              const RowShape& shape, Take&& take) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  LineReader in(file);
  for (std::int64_t h = 0; h < layout.header; ++h)
    if (!in.next()) fail(file.string() + ": the file ends inside its header line");
  std::int64_t row = 0;
  for (const std::int64_t want : rows) {
    while (row < want) {
      ++row;
      for (std::int64_t k = 0; k < layout.per; ++k) {
        if (row == want && k == 0) take(row, in, true);
        if (!in.next())
          fail(file.string() + ": the file ends after " + num(row - 1) + " individuals; individual " +
               num(firstid + want - 1) + " was wanted");
        if (row != want) continue;
        // A row cut short may have lost its id too: what it lacks is said first.
        check_row(shape, in.line(), file, in.line_no());
        const auto id = parse_i64(word(in.line(), layout.idword));
        if (!id || *id != firstid + row - 1)
          in.fail("the line of individual " + num(firstid + row - 1) + " was expected here");
        take(row, in, false);
      }
    }
  }
}

// The lines of the individuals at `rows`, held in memory.
using TakenLines = std::unordered_map<std::int64_t, std::vector<std::string>>;
TakenLines take_lines(const fs::path& file, const Layout& layout, const std::vector<std::int64_t>& rows, std::int64_t firstid,
                      const RowShape& shape) {
  TakenLines taken;
  scan_rows(file, layout, rows, firstid, shape, [&](std::int64_t row, const LineReader& in, bool before) {
    if (!before) taken[row].emplace_back(in.line());
  });
  return taken;
}

// Where the lines of the individuals at `rows` lie in the file (their first byte and the byte
// after their last line), so that a long table is read again only at the rows wanted and never
// held whole.
struct RowAt {
  std::uintmax_t begin = 0;
  std::uintmax_t end = 0;
};
std::unordered_map<std::int64_t, RowAt> index_rows(const fs::path& file, const Layout& layout,
                                                   const std::vector<std::int64_t>& rows, std::int64_t firstid,
                                                   const RowShape& shape) {
  std::unordered_map<std::int64_t, RowAt> at;
  scan_rows(file, layout, rows, firstid, shape, [&](std::int64_t row, const LineReader& in, bool before) {
    if (before) {
      at[row].begin = in.offset();
    } else {
      at[row].end = in.offset();
    }
  });
  return at;
}

// A file read at the places an index gives.
class RowFile {
 public:
  explicit RowFile(const fs::path& path) : path_(path), fd_(open_input(path)) {
    // A small file (a QTN set's, a crossover tracking file) is read whole, at once: a read per
    // chosen row would cost more in calls than its bytes.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kWhole) {
      buf_.resize(static_cast<std::size_t>(st.st_size));
      read(0, buf_.size());
      whole_ = true;
    }
  }
  ~RowFile() { ::close(fd_); }
  RowFile(const RowFile&) = delete;
  RowFile& operator=(const RowFile&) = delete;
  // The offset just after the line that begins at `from` (`size` at the end of the file).
  std::uintmax_t line_end(std::uintmax_t from, std::uintmax_t size) {
    if (whole_) {
      if (size > buf_.size()) fail("cannot read " + path_.string() + ": the file became longer as it was read");
      const auto nl = std::string_view(buf_).substr(0, static_cast<std::size_t>(size)).find('\n', static_cast<std::size_t>(from));
      return nl == std::string_view::npos ? size : nl + 1;
    }
    constexpr std::size_t kPiece = 1 << 16;
    for (std::uintmax_t at = from; at < size; at += kPiece) {
      const auto n = static_cast<std::size_t>(std::min<std::uintmax_t>(kPiece, size - at));
      buf_.resize(n);
      read(at, n);
      const auto nl = std::string_view(buf_).find('\n');
      if (nl != std::string_view::npos) return at + nl + 1;
    }
    return size;
  }
  // The lines between two offsets, without their ends of line (and a carriage return before one).
  std::vector<std::string_view> lines(const RowAt& at) {
    std::string_view rest;
    if (whole_) {
      if (at.end > buf_.size()) fail("cannot read " + path_.string() + " at byte " + std::to_string(buf_.size()) + ": the file became shorter");
      rest = std::string_view(buf_).substr(static_cast<std::size_t>(at.begin), static_cast<std::size_t>(at.end - at.begin));
    } else {
      buf_.resize(static_cast<std::size_t>(at.end - at.begin));
      read(at.begin, buf_.size());
      rest = std::string_view(buf_);
    }
    std::vector<std::string_view> out;
    while (!rest.empty()) {
      const auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      out.push_back(line);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    return out;
  }

 private:
  // Fills the first n bytes of buf_ from the file at `from`.
  void read(std::uintmax_t from, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ::ssize_t k = ::pread(fd_, buf_.data() + got, n - got, static_cast<::off_t>(from + got));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0)
        fail("cannot read " + path_.string() + " at byte " + std::to_string(from + got) +
             (k < 0 ? ": " + std::string(std::strerror(errno)) : ": the file became shorter"));
      got += static_cast<std::size_t>(k);
    }
  }
  static constexpr ::off_t kWhole = ::off_t{1} << 20;
  fs::path path_;
  int fd_;
  std::string buf_;
  bool whole_ = false;  // buf_ holds the whole file
};

// A table whose row lines all have one width (the code tables: an id in 20 columns and two
// columns per locus), read only at the rows wanted: where a row lies follows from the width of the
// first row line, so that a chosen row costs its own bytes whatever its place in the file. Each
// line read is checked for that width and for the individual's id.
class FixedTable {
 public:
  // `shape`: what each row line holds.
  FixedTable(const fs::path& file, std::int64_t header, std::int64_t per, std::int64_t firstid, RowShape shape)
      : path_(file), header_(header), per_(per), firstid_(firstid), shape_(std::move(shape)),
        file_(std::make_unique<RowFile>(file)) {
    size_ = fs::file_size(file);
    // The ends of the header lines and of the first row line, found a piece of the file at a
    // time: the row line of a long chip is long.
    std::uintmax_t at = 0;
    for (std::int64_t k = 0; k <= header; ++k) {
      const std::uintmax_t start = at;
      at = file_->line_end(at, size_);
      if (at == start) fail(file.string() + (k < header ? ": the file ends inside its header" : ": the file holds no row"));
      if (k == header) {
        first_ = start;
        width_ = at - start;
      }
    }
  }

  // The lines of the individual at `row` (1 = the first individual of the file).
  const std::vector<std::string_view>& row(std::int64_t r) {
    const auto rowbytes = static_cast<std::uintmax_t>(per_) * width_;
    const std::uintmax_t begin = first_ + static_cast<std::uintmax_t>(r - 1) * rowbytes;
    const std::int64_t id = firstid_ + r - 1;
    if (begin + rowbytes > size_)
      fail(path_.string() + ": the file ends before the lines of individual " + num(id) + " (line " +
              num(header_ + (r - 1) * per_ + 1) + " on) end; it holds " +
                  num(static_cast<std::int64_t>((size_ - first_) / rowbytes)) + " individuals of " +
                  num(static_cast<std::int64_t>(width_)) + "-byte lines" + source_changed(shape_.source));
    lines_ = file_->lines({begin, begin + rowbytes});
    for (std::size_t k = 0; k < lines_.size(); ++k) {
      const std::string_view line = lines_[k];
      const auto got = parse_i64(trim(line.substr(0, std::min<std::size_t>(20, line.size()))));
      if (lines_.size() != static_cast<std::size_t>(per_) || !got || *got != id || line.size() + 1 > width_ ||
          line.size() + 2 < width_)
        fail_at(path_.string(), header_ + (r - 1) * per_ + static_cast<std::int64_t>(k) + 1,
                "the line of individual " + num(id) + ", of " + num(static_cast<std::int64_t>(width_)) +
                    " bytes like the first row line, was expected here");
      check_row(shape_, line, path_, header_ + (r - 1) * per_ + static_cast<std::int64_t>(k) + 1);
    }
    return lines_;
  }

 private:
  fs::path path_;
  std::int64_t header_, per_, firstid_;
  RowShape shape_;
  std::uintmax_t first_ = 0, width_ = 0, size_ = 0;
  std::unique_ptr<RowFile> file_;
  std::vector<std::string_view> lines_;
};

// The header lines of a file of the data set being built (the base's copy).
std::vector<std::string> header_lines(const fs::path& file, std::int64_t header) {
  std::vector<std::string> lines;
  if (header == 0) return lines;
  LineReader in(file);
  for (std::int64_t h = 0; h < header; ++h) {
    if (!in.next()) fail(file.string() + ": the file ends inside its header");
    lines.emplace_back(in.line());
  }
  return lines;
}

// The source key of a file read once per run and generation.
using SourceGen = std::pair<std::size_t, std::int64_t>;

// One chromosome's generation-1 phase and genotype files of one set, copied from the chosen
// individuals' files of their own generations; returns the counts of alleles coded 1 and of
// heterozygotes per locus.
LocusCounts merge_generation_files(const Plan& plan, const fs::path& stage, std::int64_t c, chips::SiteSet set,
                                 std::int64_t chip, std::int64_t nloci) {
  LocusCounts count(static_cast<std::size_t>(nloci));
  const auto merged = chips::set_files(set, chip, 1);
  for (const bool phase : {true, false}) {
    // Each source generation's file is read at the chosen rows only, where their fixed width puts
    // them, rather than from its start to the last of them.
    std::map<SourceGen, std::unique_ptr<FixedTable>> tables;
    for (const Pick& p : plan.picks) {
      auto& table = tables[{p.source, p.generation}];
      if (table) continue;
      const Source& s = plan.sources[p.source];
      const auto names = chips::set_files(set, chip, p.generation);
      const fs::path file = under(s.dir, core::files::chromosome_file(c, phase ? names.phase : names.genotype));
      const std::int64_t before = p.generation == 1 ? 0 : s.sizes.last[static_cast<std::size_t>(p.generation - 2)];
      RowShape shape = set_row_shape(plan.basesites, c, set, chip);
      shape.source = source_run(s.dir, s.firstline);
      table = std::make_unique<FixedTable>(file, 0, phase ? 2 : 1, before + 1, std::move(shape));
    }
    const fs::path outpath = stage / core::files::chromosome_file(c, phase ? merged.phase : merged.genotype);
    TextOut out(outpath);
    std::int64_t line = 0;
    for (const Pick& p : plan.picks) {
      for (const std::string_view l : tables[{p.source, p.generation}]->row(p.position)) {
        out.i(p.newid, 20).a(after(l, 20)).nl();
        ++line;
        if (!phase) count_codes(outpath, line, after(l, 20), count);
      }
    }
    out.close();
  }
  return count;
}

// The generation-1 genome of one chromosome: row n is the chosen individual's row of the genome
// file of its own generation in its run, each source generation read once.
void merge_genome(const Plan& plan, const fs::path& stage, std::int64_t c) {
  const std::int64_t nblock = plan.basesites.nblock[static_cast<std::size_t>(c - 1)];
  const auto n = static_cast<std::int64_t>(plan.picks.size());
  Array3<std::int64_t> merged;
  genedrop::shape_generation(merged, n, nblock);
  std::map<SourceGen, std::vector<const Pick*>> groups;
  for (const Pick& p : plan.picks) groups[{p.source, p.generation}].push_back(&p);
  Array3<std::int64_t> source;
  for (const auto& [key, picks] : groups) {
    const Source& s = plan.sources[key.first];
    reading_source(source_run(s.dir, s.firstline), [&] {
      genedrop::read_genome_file(under(s.dir, core::files::genome_file(c, key.second)),
                               s.sizes.size[static_cast<std::size_t>(key.second - 1)], nblock, source);
    });
    for (const Pick* p : picks)
      for (std::int64_t hap = 1; hap <= 2; ++hap)
        for (std::int64_t b = 1; b <= nblock; ++b) merged(p->newid, b, hap) = source(p->position, b, hap);
  }
  genedrop::write_genome_file(stage / core::files::genome_file(c, 1), merged);
}

// Lines of a whole-run file of every run, read once per run, for the chosen individuals' ids.
std::vector<TakenLines> take_whole_run(const Plan& plan, const fs::path& rel, const Layout& layout, const RowShape& shape) {
  std::vector<std::vector<std::int64_t>> ids(plan.sources.size());
  for (const Pick& p : plan.picks) ids[p.source].push_back(p.id);
  std::vector<TakenLines> taken(plan.sources.size());
  for (std::size_t s = 0; s < plan.sources.size(); ++s) {
    if (ids[s].empty()) continue;
    RowShape of = shape;
    of.source = source_run(plan.sources[s].dir, plan.sources[s].firstline);
    taken[s] = take_lines(under(plan.sources[s].dir, rel), layout, ids[s], 1, of);
  }
  return taken;
}

// A whole-run table whose lines carry the id in columns 1-20 and are all of one width: the new id
// and the rest of the line, in list order.
void merge_id_rows(const Plan& plan, const fs::path& stage, const fs::path& rel, std::int64_t per, std::int64_t header,
                   const RowShape& shape) {
  std::vector<std::unique_ptr<FixedTable>> tables(plan.sources.size());
  for (const Pick& p : plan.picks) {
    if (tables[p.source]) continue;
    const Source& s = plan.sources[p.source];
    RowShape of = shape;
    of.source = source_run(s.dir, s.firstline);
    tables[p.source] = std::make_unique<FixedTable>(under(s.dir, rel), header, per, 1, std::move(of));
  }
  // The base's header lines: the data set being built holds no copy of a table it rewrites.
  const auto headers = header_lines(under(plan.base, rel), header);
  TextOut out(stage / rel);
  for (const auto& h : headers) out.a(h).nl();
  for (const Pick& p : plan.picks)
    for (const std::string_view line : tables[p.source]->row(p.id)) out.i(p.newid, 20).a(after(line, 20)).nl();
  out.close();
}

// The generation-1 full-sequence files of one chromosome: each chosen individual's records (one
// genotype, two phase records: its id and one code per included site) from the files of its own
// generation, under its new id.
void merge_sequence(const Plan& plan, const fs::path& stage, std::int64_t c) {
  const auto nsites = static_cast<std::size_t>(plan.basesites.nblock[static_cast<std::size_t>(c - 1)] * 60);
  const std::size_t nbytes = (1 + nsites) * sizeof(std::int64_t);
  std::vector<std::int64_t> record(1 + nsites);
  for (const bool phase : {false, true}) {
    const std::int64_t per = phase ? 2 : 1;
    BinOut out(stage / (phase ? core::files::sequence_phase_file(c, 1) : core::files::sequence_genotype_file(c, 1)));
    for (const Pick& p : plan.picks) {
      const fs::path file = under(plan.sources[p.source].dir,
                                  phase ? core::files::sequence_phase_file(c, p.generation)
                                        : core::files::sequence_genotype_file(c, p.generation));
      BinIn in(file);
      const Source& s = plan.sources[p.source];
      reading_source(source_run(s.dir, s.firstline), [&] { in.seek_record(per * (p.position - 1), nbytes); });
      for (std::int64_t k = 0; k < per; ++k) {
        reading_source(source_run(s.dir, s.firstline), [&] { in.record(std::span<std::int64_t>(record)); });
        if (record[0] != p.id)
          fail(file.string() + ": record " + num(per * (p.position - 1) + k + 1) + " holds individual " +
               num(record[0]) + ", where individual " + num(p.id) + " was expected");
        record[0] = p.newid;
        out.record(std::span<const std::int64_t>(record));
      }
    }
    out.close();
  }
}

// The crossover tracking of one chromosome: the chosen individuals' two gametes, under new ids.
void merge_tracking(const Plan& plan, const fs::path& stage, std::int64_t c) {
  // Crossover lines grow with their crossovers, so each run's file is indexed in one pass.
  const fs::path rel = core::files::tracking_file(c);
  std::vector<std::vector<std::int64_t>> ids(plan.sources.size());
  for (const Pick& p : plan.picks) ids[p.source].push_back(p.id);
  std::vector<std::unordered_map<std::int64_t, RowAt>> at(plan.sources.size());
  std::vector<std::unique_ptr<RowFile>> files(plan.sources.size());
  for (std::size_t s = 0; s < plan.sources.size(); ++s) {
    if (ids[s].empty()) continue;
    RowShape shape = tracking_row_shape();
    shape.source = source_run(plan.sources[s].dir, plan.sources[s].firstline);
    at[s] = index_rows(under(plan.sources[s].dir, rel), {0, 2, 1}, ids[s], 1, shape);
    files[s] = std::make_unique<RowFile>(under(plan.sources[s].dir, rel));
  }
  TextOut out(stage / rel);
  for (const Pick& p : plan.picks)
    for (const std::string_view line : files[p.source]->lines(at[p.source].at(p.id))) out.i(p.newid, 20).a(after(line, 20)).nl();
  out.close();
}

// --- Information files recomputed from the merged genotypes -------------------------------------

struct SetFrequencies {
  std::vector<AlleleFreq> freq;  // per locus of the chromosome
  std::vector<double> het;       // per locus: the share of individuals coded 1
};

// The chromosome's information file with its minor-allele frequencies (columns 41-60) replaced,
// its summary and, for a QTN set, the generation-1 frequency file of the allele coded 1. The
// summary of a merged set holds the mean observed share of heterozygotes over the chromosome's
// loci, where a run's own summary holds the mean expected heterozygosity 1 - (p^2 + q^2).
void rewrite_chromosome_set(const fs::path& stage, std::int64_t c, chips::SiteSet set, std::int64_t chip,
                          const SetFrequencies& f) {
  const auto names = chips::set_files(set, chip, 1);
  const fs::path infopath = stage / core::files::chromosome_file(c, names.information);
  std::vector<std::string> lines;
  {
    LineReader in(infopath);
    while (in.next()) lines.emplace_back(in.line());
  }
  if (lines.size() != f.freq.size())
    fail(infopath.string() + ": " + num(static_cast<std::int64_t>(lines.size())) + " loci, but the merged genotypes hold " +
         num(static_cast<std::int64_t>(f.freq.size())));
  TextOut info(infopath, TextOut::Mode::Atomic);
  std::optional<TextOut> freq;
  if (!names.frequency.empty()) freq.emplace(stage / core::files::chromosome_file(c, names.frequency), TextOut::Mode::Atomic);
  double het = 0.0;
  for (std::size_t q = 0; q < lines.size(); ++q) {
    const auto lineno = static_cast<std::int64_t>(q) + 1;
    const double maf = f.freq[q].maf;
    info.a(replaced(lines[q], 41, 20, f20(maf), infopath, lineno)).nl();
    if (freq) freq->a(std::string_view(lines[q]).substr(0, 40)).f(f.freq[q].p1, 20, 10).nl();
    het += f.het[q];
  }
  info.close();
  if (freq) freq->close();
  const std::string summary = set == chips::SiteSet::Chip            ? "Chip" + num(chip) + "Summary.txt"
                              : set == chips::SiteSet::Unrestricted  ? "UnrestrictedQtnSummary.txt"
                              : set == chips::SiteSet::Restricted    ? "RestrictedQtnSummary.txt"
                                                                     : "RecombinationQtnSummary.txt";
  TextOut sum(stage / core::files::chromosome_file(c, summary), TextOut::Mode::Atomic);
  sum.f(lines.empty() ? 0.0 : het / static_cast<double>(lines.size()), 20, 10).nl();
  sum.close();
}

// The whole-genome information file of a set: its minor-allele frequency column replaced, locus
// by locus in chromosome order; the reference frequencies (NonZeroAlleleFreq) stay the base's.
void rewrite_whole_genome_set(const fs::path& stage, const fs::path& rel, std::size_t from,
                           const std::vector<SetFrequencies>& perchrom) {
  const fs::path path = stage / rel;
  std::vector<std::string> lines;
  {
    LineReader in(path);
    while (in.next()) lines.emplace_back(in.line());
  }
  TextOut out(path, TextOut::Mode::Atomic);
  if (!lines.empty()) out.a(lines[0]).nl();
  std::vector<std::size_t> next(perchrom.size(), 0);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const auto lineno = static_cast<std::int64_t>(k) + 1;
    if (trim(lines[k]).empty()) continue;
    const auto chrom = parse_i64(word(lines[k], 2));
    if (!chrom || *chrom < 1 || *chrom > static_cast<std::int64_t>(perchrom.size()))
      fail_at(path.string(), lineno, "the chromosome (field 2) lies outside 1.." + num(static_cast<std::int64_t>(perchrom.size())));
    const auto ci = static_cast<std::size_t>(*chrom - 1);
    if (next[ci] >= perchrom[ci].freq.size())
      fail_at(path.string(), lineno, "more loci of chromosome " + num(*chrom) + " than its information file holds");
    out.a(replaced(lines[k], from, 20, f20(perchrom[ci].freq[next[ci]++].maf), path, lineno)).nl();
  }
  out.close();
}

// --- Means and variances of the merged generation ------------------------------------------------

// --- The whole-run tables ------------------------------------------------------------------------

// A table of values that begins with a header line and four 10-column integers per row
// (generation, id, sire, dam): generation 1, the new id and no parents, then the values as their
// run wrote them.
void merge_value_rows(const Plan& plan, const fs::path& stage, const fs::path& rel, const RowShape& shape) {
  const auto taken = take_whole_run(plan, rel, {1, 1, 2}, shape);
  std::string header;
  {
    const fs::path base = under(plan.base, rel);
    LineReader in(base);
    if (!in.next()) fail(base.string() + ": the file holds no header line");
    header = std::string(in.line());
  }
  TextOut out(stage / rel);
  out.a(header).nl();
  for (const Pick& p : plan.picks)
    out.i(1, 10).i(p.newid, 10).i(0, 10).i(0, 10).a(after(taken[p.source].at(p.id)[0], 40)).nl();
  out.close();
}

void merge_whole_run_tables(const core::Settings& g, const Plan& plan, const fs::path& stage) {
  using Form = IndividualTable::Form;
  for (const IndividualTable& t : individual_tables(plan.nchip, plan.recombination, plan.sequence)) {
    const RowShape shape = table_row_shape(t, plan.basesites, 3 * g.nqtnmodels * g.ntraits);
    switch (t.form) {
      case Form::IdRow:
        merge_id_rows(plan, stage, t.file, t.per, t.header, shape);
        break;
      case Form::Values:
        merge_value_rows(plan, stage, t.file, shape);
        break;
      case Form::Pedigree: {
        // Every individual in generation 1 without parents, its id in its run kept, and this folder
        // as the run that holds it.
        TextOut out(stage / t.file);
        pedigree::write_pedigree_header(out);
        for (const Pick& p : plan.picks) {
          core::pedigreeline row;
          row.generation = 1;
          row.oldglobalid = p.id;
          row.newid = p.newid;
          row.path = plan.workdir.string();
          pedigree::write_pedigree_row(out, row);
        }
        out.close();
        break;
      }
      case Form::Gender: {
        // Genders, and the generation-size table counted from them.
        const auto taken = take_whole_run(plan, t.file, {t.header, t.per, 2}, shape);
        TextOut out(stage / t.file);
        pedigree::write_gender_header(out);
        std::vector<std::pair<std::int64_t, std::int64_t>> genders;
        for (const Pick& p : plan.picks) {
          const auto gender = parse_i64(word(taken[p.source].at(p.id)[0], 3));
          if (!gender)
            fail(under(plan.sources[p.source].dir, t.file).string() + ": the row of individual " + num(p.id) +
                 " holds no gender");
          pedigree::write_gender_row(out, 1, p.newid, *gender);
          genders.emplace_back(1, *gender);
        }
        out.close();
        TextOut sizes(stage / core::files::datafile("NbOfIndivInEachGen.txt"));
        pedigree::write_size_header(sizes);
        for (const SizeRow& r : count_by_generation(genders))
          pedigree::write_size_row(sizes, r.generation, r.nindiv, r.nmal, r.nfem);
        sizes.close();
        break;
      }
      case Form::Counts: {
        // Written as the gene drop writes them.
        const auto taken = take_whole_run(plan, t.file, {t.header, t.per, 1}, shape);
        TextOut out(stage / t.file);
        for (const Pick& p : plan.picks) {
          const std::string& l = taken[p.source].at(p.id)[0];
          const auto c1 = parse_i64(word(l, 2)), c2 = parse_i64(word(l, 3));
          if (!c1 || !c2)
            fail(under(plan.sources[p.source].dir, t.file).string() + ": the row of individual " + num(p.id) +
                 " holds no two crossover counts");
          out.ldi(p.newid).ldi(*c1).ldi(*c2).nl();
        }
        out.close();
        break;
      }
    }
  }
}

// The founder store's per-individual records: one carrier flag per merged individual (its
// source's), and the carrier of each de-novo mutation renamed to the first merged individual that
// is the carrier in its run, else 0, so that no later run gives the mutation to someone else.
void merge_founder_records(const Plan& plan, const fs::path& stage, std::int64_t c) {
  const fs::path dir = stage / core::files::chromosome_folder(c);
  std::map<std::int64_t, std::int64_t> firstnew;  // id in its run -> first new id
  for (const Pick& p : plan.picks) firstnew.emplace(p.id, p.newid);
  const auto rename = [&](std::int64_t carrier) {
    const auto it = firstnew.find(carrier);
    return carrier > 0 && it != firstnew.end() ? it->second : std::int64_t{0};
  };
  const fs::path indicator = dir / core::files::mutindivindicator;
  if (fs::exists(indicator)) {
    std::vector<std::int64_t> flag;
    {
      LineReader in(indicator);
      while (in.next()) {
        if (in.blank()) continue;
        Fields f(in);
        f.i64("individual id");
        flag.push_back(f.i64("carrier flag"));
      }
    }
    TextOut out(indicator, TextOut::Mode::Atomic);
    for (const Pick& p : plan.picks) {
      const auto k = static_cast<std::size_t>(p.id);
      out.i(p.newid, 10).i(k <= flag.size() ? flag[k - 1] : 0, 10).nl();
    }
    out.close();
  }
  const fs::path denovo = dir / core::files::mutdenovoinfo;
  if (fs::exists(denovo)) {
    std::vector<std::string> lines;
    {
      LineReader in(denovo);
      while (in.next()) lines.emplace_back(in.line());
    }
    TextOut out(denovo, TextOut::Mode::Atomic);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (trim(lines[k]).empty()) continue;
      Fields f(lines[k], denovo.string(), static_cast<std::int64_t>(k) + 1);
      const std::int64_t slot = f.i64("mutation slot"), carrier = f.i64("carrier");
      const std::int64_t hap = f.i64("haplotype of the carrier"), block = f.i64("block"), site = f.i64("included site");
      out.i(slot, 20).i(rename(carrier), 20).i(hap, 20).i(block, 20).i(site, 20).nl();
    }
    out.close();
  }
  const fs::path map = dir / core::files::physicalmapincluded;
  if (fs::exists(map)) {
    std::vector<std::string> lines;
    {
      LineReader in(map);
      while (in.next()) lines.emplace_back(in.line());
    }
    TextOut out(map, TextOut::Mode::Atomic);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const auto lineno = static_cast<std::int64_t>(k) + 1;
      // Site number, slot, position, mutation flag, carrier: I10 I10 F20.10 I10 I10.
      const auto carrier = parse_i64(trim(after(lines[k], 50)));
      if (!carrier) fail_at(map.string(), lineno, "no carrier in columns 51-60");
      std::string field;
      fmt::put_i(field, rename(*carrier), 10);
      out.a(replaced(lines[k], 51, 10, field, map, lineno)).nl();
    }
    out.close();
  }
}

// The gene-drive marks of the chosen individuals, under their new ids: the run that continues
// reads them back, so that the offspring of a marked individual are homed as in its own run.
void merge_drive_marks(const Plan& plan, const fs::path& stage) {
  std::vector<std::optional<DriveReport>> reports;
  std::string header;
  for (const Source& s : plan.sources) {
    reports.push_back(read_drive_report(under(s.dir, core::files::datafile(core::files::genedrivepresence))));
    if (reports.back() && header.empty()) header = reports.back()->header;
  }
  if (header.empty()) return;
  std::vector<std::pair<std::int64_t, std::string>> records;
  for (const Pick& p : plan.picks) {
    const auto& report = reports[p.source];
    if (!report) continue;
    const auto it = report->records.find(p.id);
    if (it == report->records.end()) continue;
    for (const std::string& line : it->second) records.emplace_back(p.newid, line);
  }
  write_drive_report(stage / core::files::datafile(core::files::genedrivepresence), header, records);
}

// The data set, built in `stage` (which holds SimulatedData/, Chromosomes/ and Selection/).
void build(const core::Settings& g, const Plan& plan, const fs::path& stage) {
  const std::string base = source_run(plan.base, plan.baseline);
  copy_base(plan.base, base, stage, core::files::simulateddata, Merge::Ids);
  copy_base(plan.base, base, stage, core::files::chromosomes, Merge::Ids);
  // The selection folders of the run that the list names first, through the same copy: each file
  // read whole.
  const Source& listedfirst = plan.sources[0];
  const fs::path selection = under(listedfirst.dir, core::files::selection);
  if (fs::is_directory(selection)) {
    copy_base(listedfirst.dir, source_run(listedfirst.dir, listedfirst.firstline), stage, core::files::selection,
              Merge::Ids);
  } else if (!fsx::make_dir(stage / core::files::selection)) {
    fail("cannot make " + (stage / core::files::selection).string());
  }

  std::vector<std::vector<SetFrequencies>> chipfreq(static_cast<std::size_t>(plan.nchip));
  std::vector<SetFrequencies> unresfreq, resfreq;
  const auto n = static_cast<std::int64_t>(plan.picks.size());
  const auto frequencies = [n](const LocusCounts& count) {
    SetFrequencies f;
    for (const std::int64_t k : count.allele1) f.freq.push_back(allele_frequency(k, n));
    // The share of heterozygotes is formed in single precision and widened.
    for (const std::int64_t k : count.heterozygotes)
      f.het.push_back(n > 0 ? static_cast<double>(static_cast<float>(k) / static_cast<float>(n)) : 0.0);
    return f;
  };
  for (std::int64_t c = 1; c <= plan.nchrom; ++c) {
    say("Merging chromosome " + num(c));
    const SiteCounts& sites = plan.basesites.sites[static_cast<std::size_t>(c - 1)];
    for (std::int64_t h = 1; h <= plan.nchip; ++h) {
      const auto count = merge_generation_files(plan, stage, c, chips::SiteSet::Chip, h, sites.chip[static_cast<std::size_t>(h - 1)]);
      chipfreq[static_cast<std::size_t>(h - 1)].push_back(frequencies(count));
      rewrite_chromosome_set(stage, c, chips::SiteSet::Chip, h, chipfreq[static_cast<std::size_t>(h - 1)].back());
    }
    unresfreq.push_back(frequencies(merge_generation_files(plan, stage, c, chips::SiteSet::Unrestricted, 0, sites.unrestricted)));
    rewrite_chromosome_set(stage, c, chips::SiteSet::Unrestricted, 0, unresfreq.back());
    resfreq.push_back(frequencies(merge_generation_files(plan, stage, c, chips::SiteSet::Restricted, 0, sites.restricted)));
    rewrite_chromosome_set(stage, c, chips::SiteSet::Restricted, 0, resfreq.back());
    if (plan.recombination)
      rewrite_chromosome_set(stage, c, chips::SiteSet::Recombination, 0,
                           frequencies(merge_generation_files(plan, stage, c, chips::SiteSet::Recombination, 0,
                                                            sites.recombination)));
    merge_genome(plan, stage, c);
    merge_tracking(plan, stage, c);
    if (plan.sequence) merge_sequence(plan, stage, c);
    merge_founder_records(plan, stage, c);
  }
  merge_whole_run_tables(g, plan, stage);
  // Whole-genome information: chip rows hold SnpFreq in columns 61-80; QTN rows, after three
  // 10-column integers, MinorAlelleFreq in columns 31-50.
  for (std::int64_t h = 1; h <= plan.nchip; ++h)
    rewrite_whole_genome_set(stage, core::files::datafile("Chip" + num(h) + "SnpInformation.txt"), 61,
                          chipfreq[static_cast<std::size_t>(h - 1)]);
  rewrite_whole_genome_set(stage, core::files::datafile("UnrestrictedQtnInformation.txt"), 31, unresfreq);
  rewrite_whole_genome_set(stage, core::files::datafile("RestrictedQtnInformation.txt"), 31, resfreq);
  GenerationFrequencies first;
  first.generation = 1;
  for (const auto& c : unresfreq)
    for (const auto& f : c.freq) first.unrestricted.push_back(asread(f.p1));
  for (const auto& c : resfreq)
    for (const auto& f : c.freq) first.restricted.push_back(asread(f.p1));
  write_means_and_variances(g, stage, 0, {first});
  // With editing on, a run continuing at generation 2 needs generation 1's rows of the fixed QTN.
  if (g.geneditonoff || fs::exists(under(plan.base, core::files::datafile(core::files::fixedqtn))))
    write_fixed_qtn(stage, g.qtnmodel, plan.basesites.sites, {static_cast<std::int64_t>(plan.picks.size())});
  merge_drive_marks(plan, stage);
  // The map of the sequence tables' sites, which a run writes only when its window reaches its
  // last generation: the merged tables hold the chosen individuals' rows whatever the window of the
  // base, and their sites are the base's, which every run shares.
  if (plan.sequence) output::write_sequence_map(stage, plan.basesites.included);
}

}  // namespace

std::int64_t merge_runs(const core::Settings& g, const std::function<void()>& checked) {
  const Plan plan = check_input(g);
  Staging staging(plan.workdir);
  build(g, plan, staging.new_tree());
  check_filled(staging.new_tree(), 1, plan.basesites, plan.nchip, plan.recombination, plan.sequence);
  plan.taken.check_unchanged();
  if (checked) checked();
  staging.swap();
  return static_cast<std::int64_t>(plan.picks.size());
}

}  // namespace vx::merge
