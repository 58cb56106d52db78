/*
 * Lays out, writes and parses the rows of the pedigree, gender and size files, and holds the
 * arrays they are loaded into. The row writers and the row reader share the same column widths, so
 * a change to one side must be made to the other. Pedigree rows are appended through continue_file
 * behind a byte count that the caller supplies, in ascending id order, which the loader relies on
 * when it matches rows to ids. Loading ends by rebuilding the cumulative sizes from which later id
 * ranges follow.
 */
#include "vexmoor/pedigree/pedigreefiles.hpp"

#include <string>

#include "common/continuefile.hpp"
#include "common/stop.hpp"
#include "vexmoor/core/generations.hpp"

namespace vx::pedigree {

namespace fs = std::filesystem;

namespace {

constexpr int kIntWidth = 20;        // every integer field of the three files
// Zero-based: five integers of 20 columns fill 0 to 99 and the blank is 100, so this changes with
// kIntWidth.
constexpr std::size_t kPathCol = 101;  // the path starts in column 102, after one blank
constexpr std::size_t kPathWidth = 512;

std::string gen_text(std::int64_t g) { return "generation " + std::to_string(g); }

}  // namespace

void need_line(LineReader& in, std::string_view what) {
  if (!in.next())
    fail_at(in.path().string(), in.line_no() + 1, "the file ends here; expected " + std::string(what));
}

void write_pedigree_header(TextOut& out) {
  for (const char* word : {"Generation", "OldGlobalID", "NewId", "NewSire", "NewDam", "Path"})
    out.a(word, kIntWidth);
  out.nl();
}

void write_pedigree_row(TextOut& out, const core::pedigreeline& row) {
  out.i(row.generation, kIntWidth)
      .i(row.oldglobalid, kIntWidth)
      .i(row.newid, kIntWidth)
      .i(row.newsire, kIntWidth)
      .i(row.newdam, kIntWidth)
      .x(1)
      .a(row.path);
  // The test also guards the unsigned subtraction, which would wrap for a path longer than 512. A
  // path of 30 characters gets 482 blanks, making a row of 613 characters.
  if (row.path.size() < kPathWidth) out.x(static_cast<int>(kPathWidth - row.path.size()));
  out.nl();
}

void write_gender_header(TextOut& out) {
  out.a("          Generation               Indiv               Gender").nl();
}

void write_gender_row(TextOut& out, std::int64_t generation, std::int64_t id, std::int64_t gender) {
  out.i(generation, kIntWidth).i(id, kIntWidth).i(gender, kIntWidth).nl();
}

void write_size_header(TextOut& out) {
  out.a(" Gen     nIndivInThisGen       nMalInThisGen       nFemInThisGen").nl();
}

void write_size_row(TextOut& out, std::int64_t generation, std::int64_t nindiv, std::int64_t nmal,
                  std::int64_t nfem) {
  out.i(generation, 4).i(nindiv, kIntWidth).i(nmal, kIntWidth).i(nfem, kIntWidth).nl();
}

void read_pedigree_row(const LineReader& in, core::pedigreeline& row) {
  const std::string_view line = in.line();
  static constexpr const char* kNames[] = {"Generation", "OldGlobalID", "NewId", "NewSire", "NewDam"};
  std::int64_t values[5] = {};
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t start = k * kIntWidth;
    // Fields are cut by column, not split at blanks, so a blank field keeps its place and stays 0.
    // The break avoids a substr past the end: a line of 70 characters gives three full fields and
    // ten columns of the sire, and leaves the dam 0.
    if (start >= line.size()) break;
    const std::string_view field = trim(line.substr(start, kIntWidth));
    if (field.empty()) continue;
    const auto v = parse_i64(field);
    if (!v)
      in.fail("columns " + std::to_string(start + 1) + "-" + std::to_string(start + kIntWidth) + " (" +
              kNames[k] + ") do not hold an integer: \"" + shown_value(field) + "\"");
    values[k] = *v;
  }
  row.generation = values[0];
  row.oldglobalid = values[1];
  row.newid = values[2];
  row.newsire = values[3];
  row.newdam = values[4];
  std::string_view path = line.size() > kPathCol ? line.substr(kPathCol) : std::string_view();
  while (!path.empty() && path.back() == ' ') path.remove_suffix(1);
  row.path.assign(path);
}

bool whole_pedigree_row(std::string_view line) {
  // The full width is required because integers are right-justified: a dam 1234 in a row cut after
  // 98 characters would still parse, as 12. Testing the size first also keeps substr within the
  // line.
  for (std::size_t k = 0; k < 5; ++k)
    if (line.size() < (k + 1) * kIntWidth || trim(line.substr(k * kIntWidth, kIntWidth)).empty()) return false;
  return line.size() > kPathCol && !trim(line.substr(kPathCol)).empty();
}

void write_pedigree_rows(const core::Settings& st, core::Population& g, std::optional<std::uintmax_t> keep) {
  TextOut out = continue_file(kPedigreeFile, keep, TextOut::Mode::Atomic);
  // Kept bytes already begin with the header.
  if (!keep) write_pedigree_header(out);
  const core::GenRange window = core::generation_window(st);
  for (std::int64_t gen = window.first; gen <= window.last; ++gen) {
    const core::IdRange ids = core::generation_ids(g, gen);
    for (std::int64_t id = ids.first; id <= ids.last; ++id) {
      // The generation is stamped from the id ranges here, so callers need not set it, and this is
      // why the population is not const.
      g.ped(id).generation = gen;
      write_pedigree_row(out, g.ped(id));
    }
  }
  out.close();
}

std::uintmax_t write_pedigree_generation(core::Population& g, const ParentPlan& plan, std::uintmax_t keep) {
  // Must come first: the rows written below take their parents from ped, not from the plan.
  record_plan(g, plan);
  TextOut out = continue_file(kPedigreeFile, keep, TextOut::Mode::Atomic);
  for (std::int64_t id = plan.firstid(); id <= plan.lastid(); ++id) {
    g.ped(id).generation = plan.gen();
    write_pedigree_row(out, g.ped(id));
  }
  out.close();
  // Measured after close, so that the new rows count; the caller passes the result back as the
  // next keep.
  return std::filesystem::file_size(kPedigreeFile);
}

namespace {
// The four arrays are acquired and released together, since read_pedigree_gender tests ped alone
// to decide whether they exist. nindivp must be set before.
void acquire_pedigree(const core::Settings& st, core::Population& g) {
  const std::int64_t nall = st.ngen + st.ngensel;
  g.ped.assign(1, g.nindivp);
  g.globalgender.assign(1, g.nindivp, 0);
  g.nmalinthisgen.assign(1, nall, 0);
  g.nfeminthisgen.assign(1, nall, 0);
}
}  // namespace

Held hold_pedigree(const core::Settings& settings, core::Population& g) {
  acquire_pedigree(settings, g);
  // Captures the population by reference, so it must outlive the returned Held.
  return Held([&g] {
    g.ped.clear();
    g.globalgender.clear();
    g.nmalinthisgen.clear();
    g.nfeminthisgen.clear();
  });
}

void read_pedigree_gender(const core::Settings& st, core::Population& g) {
  // Counted from the sizes the population has on entry, before those of the size file replace them
  // below.
  const std::int64_t n = core::generation_ids(g, core::GenRange{1, st.specendgen}).size();
  if (!g.ped.allocated()) acquire_pedigree(st, g);

  LineReader ped(kPedigreeFile);
  LineReader gender(kGenderFile);
  LineReader sizes(kSizeFile);
  need_line(ped, "the header line");
  need_line(gender, "the header line");
  for (std::int64_t i = 1; i <= n; ++i) {
    need_line(ped, "the row of individual " + std::to_string(i));
    read_pedigree_row(ped, g.ped(i));
    need_line(gender, "the row of individual " + std::to_string(i));
    Fields f(gender);
    // Fields are taken left to right, so these two are read to reach the gender and then dropped;
    // i decides the individual.
    f.i64("generation");
    f.i64("individual");
    g.globalgender(i) = f.i64("gender");
  }

  need_line(sizes, "the header line");
  for (std::int64_t gen = 1; gen <= st.specendgen; ++gen) {
    need_line(sizes, "the row of " + gen_text(gen));
    Fields f(sizes);
    f.i64("generation");
    g.nindivinthisgen(gen) = f.i64("number of individuals");
    g.nmalinthisgen(gen) = f.i64("number of males");
    g.nfeminthisgen(gen) = f.i64("number of females");
  }
  // Must run upwards, as each sum builds on the one before, starting from entry 0, which is not
  // set here. With entry 0 at 0, sizes 100, 100 and 50 give 100, 200 and 250, so generation 3 has
  // ids 201 to 250.
  for (std::int64_t gen = 1; gen <= st.ngen + st.ngensel; ++gen)
    g.cumindivnbtogen(gen) = g.cumindivnbtogen(gen - 1) + g.nindivinthisgen(gen);
}

void stop_changed_size(std::int64_t gen, std::string_view why) {
  std::string line = "ERROR: The number of individuals in generation";
  fmt::put_i(line, gen, 4);
  // Without a reason the third line is left out, rather than printed as a lone blank.
  if (why.empty()) stop_code_exact(110014, {line, " must be reset to its initial value"});
  stop_code_exact(110014, {line, " must be reset to its initial value", " " + std::string(why)});
}

void check_earlier_sizes(const core::Settings& st, const core::Population& g) {
  LineReader sizes(kSizeFile);
  // Required even when no generation precedes the window, so this check suits a continued run
  // only.
  need_line(sizes, "the header line");
  for (std::int64_t gen = 1; gen < st.specstartgen; ++gen) {
    need_line(sizes, "the row of " + gen_text(gen));
    Fields f(sizes);
    f.i64("generation");
    const std::int64_t size = f.i64("number of individuals");
    if (size != g.nindivinthisgen(gen))
      stop_changed_size(gen, "NumberOfIndividualsInEachGeneration in VexmoorSpec.txt gives generation " +
                                 std::to_string(gen) + " " + std::to_string(g.nindivinthisgen(gen)) +
                                 " individuals, but the run in this folder made it of " + std::to_string(size) + " (" +
                                 kSizeFile.string() + ", line " + std::to_string(sizes.line_no()) +
                                 "): a window keeps the sizes of the generations it continues");
  }
}

}  // namespace vx::pedigree
