/*
 * Describes the line layout of the data files in one table and reads and checks their lines
 * against it. A DataReader walks the records of a file, passing over blank lines and enforcing the
 * limit on their number; a DataLine then splits the current line and checks the count and the type
 * of its values. Both take what they expect, and the wording of their errors, from the file's
 * DataShape entry. GivenIds finds ids given twice, using the reader's current line number, so it
 * has to be fed while the reader stands on the line concerned. overlapping_regions works on
 * regions already read and needs no reader.
 */
#include "common/datalines.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "common/stop.hpp"
#include "common/textout.hpp"

namespace vx {

namespace {

constexpr ValueType I = ValueType::Integer;
constexpr ValueType R = ValueType::Real;
constexpr ValueType W = ValueType::Word;

// Why a pedigree gives an individual one line.
constexpr std::string_view kParentOnce =
    "a parent named {id} could be either; give each individual one line and an id of its own";

// The entries must stand in the order of the DataFile enumerators, because data_shape uses the
// enumerator as the index. The texts go into error messages, so they are worded to fit inside a
// sentence. An entry with no text on repeated ids cannot be used with GivenIds, and one without a
// limit on its lines may hold any number of them.
const DataShape kDataFiles[] = {
    {DataFile::Seed, "Seed.txt", "vexmoor, quenrath, QuenrathP", "the seed, a whole number", {I}, 1, {}, W, {}, 1},
    {DataFile::EditList, "UserSelectedQtnToBeEdited.txt", "vexmoor",
     "the flag of one QTN, 1 (it may be edited) or 0 (it may not)", {I}, 1, {}},
    {DataFile::BurninPedigree, "the pedigree Pedigreestatus names", "vexmoor",
     "an individual, its sire and its dam: three whole numbers", {I, I, I}, 3, {}, W, kParentOnce},
    {DataFile::ExternalPedigree, "ExternalPedigree.txt", "vexmoor",
     "an individual, its sire and its dam: three whole numbers", {I, I, I}, 3, {}, W, kParentOnce},
    {DataFile::TrainIndiv, "TrainIndiv.txt", "vexmoor", "the id of one training individual, a whole number", {I}, 1,
     {}, W, "an individual is in the training set once; give each training individual one line"},
    {DataFile::FixedSnp, "FixedSnp.txt", "vexmoor", "the flag of one locus, 1 (it is used) or 0 (it is not)", {I}, 1,
     {}},
    {DataFile::AlleleFreqTrain, "AlleleFreqTrain.txt", "vexmoor",
     "a locus number and the training frequency of its allele", {I, R}, 2, {}},
    {DataFile::SnpSolutions, "SnpSolutions.txt", "vexmoor", "a locus number and its SNP solution", {I, R}, 2, {}},
    {DataFile::TrainingPhenotypes, "SelectionPhenTrain.txt", "vexmoor", "an id and a phenotype", {I, R}, 2, {}, W,
     "a training individual has one phenotype; give each one line"},
    {DataFile::QtnClusters, "QtnSpecifications/Chromosome<c>.txt", "vexmoor",
     "the start and the end of a region (fractions of the chromosome) and its share of the QTN", {R, R, R}, 3, {}},
    {DataFile::RecombinationRegions, "RecombinationSpecifications/Chromosome<c>.txt", "vexmoor",
     "the start and the stop of a region (fractions of the chromosome) and its share of the crossovers", {R, R, R}, 3,
     {}},
    {DataFile::PopulationHistory, "the population history PopulationHistoryMaCS names", "vexmoor",
     "the coalescent simulator's history options, such as -eN 0.05 2.0 -eN 0.5 5.0, all on the first line",
     {W}, 1, {}, W, {}, 1, LineForm::Words},
    {DataFile::MergeList, "the merge list MergeFiles names (MergeTypes Ids)", "vexmoor",
     "the base run's folder (line 1), then a chosen individual's id in columns 1-30 and its run's folder from "
     "column 31 on",
     {W, W}, 2, {}, W, {}, 0, LineForm::IdAndFolder},
    {DataFile::MergeFolders, "the merge list MergeFiles names (MergeTypes Directories)", "vexmoor",
     "the folder of a run, the base run's first", {W}, 1, {}, W, {}, 0, LineForm::Folder},
    {DataFile::PredictionGenotypes, "GenotypeTraining, GenotypeTesting", "quenrath",
     "an id, then one genotype code per SNP", {W}, 1, "one genotype code (a number) per SNP, nSnp of them", R,
     "an individual has one genotype line"},
    {DataFile::PredictionPhenotypes, "PhenotypeTraining", "quenrath",
     "an id (as the training genotypes give it) and a phenotype", {W, R}, 2, {}, W,
     "a training individual has one phenotype"},
    {DataFile::PredictionTrueValues, "TbvTesting", "quenrath", "an id and a true breeding value", {I, R}, 2, {}, W,
     "a testing individual has one true breeding value"},
    {DataFile::PredictionMask, "FixedSnpFile", "quenrath", "the flag of one SNP, 1 (it is kept) or 0 (it is not)",
     {I}, 1, {}},
    {DataFile::ModelData, "the data file of DataFormatParameters.txt", "QuenrathP",
     "an animal, its sire and its dam, then one value per further column line", {I, I, I}, 3,
     "one value per column line after the three !P: a word (!A), a whole number (!I) or a number (!R)", W,
     "an animal has one record, whose place in the file is its number"},
    {DataFile::ModelGenotypes, "the genotype file of DataFormatParameters.txt", "QuenrathP",
     "an animal, then its genotypes", {I}, 1,
     "with several breeds the breeds of origin of the two alleles, then a covariate per SNP (XmatFormat) or two "
     "allele codes 0 or 1 per SNP, NumberSnp of them",
     I, "an animal has one genotype line"},
};

// Worded to follow "is not" in the message of DataLine::read.
std::string value_name(ValueType t) {
  switch (t) {
    case ValueType::Integer:
      return "a whole number";
    case ValueType::Real:
      return "a number";
    case ValueType::Word:
      return "a word";
  }
  return {};
}

std::string count_records(std::int64_t n) { return n == 1 ? "1 line" : std::to_string(n) + " lines"; }

}  // namespace

std::span<const DataShape> data_files() { return kDataFiles; }

// The comparison catches an entry added or moved out of order, which would otherwise have a file
// checked against the layout of another. A new enumerator needs its entry at the same position.
const DataShape& data_shape(DataFile file) {
  const DataShape& s = kDataFiles[static_cast<std::size_t>(file)];
  if (s.file != file) throw std::logic_error("the table of data files is out of the order of its names");
  return s;
}

DataReader::DataReader(DataFile file, const std::filesystem::path& path)
    : LineReader(path), shape_(data_shape(file)) {}

// Moves to the next line that is not blank and returns false at the end of the file. A limit of 0
// means none. With a limit of 1, as for the seed, blank lines after the first record do no harm,
// but a second line with content is an error rather than being silently ignored.
bool DataReader::next_record() {
  while (next()) {
    if (blank()) continue;
    if (shape_.most > 0 && records_ == shape_.most)
      fail("the file holds " + (shape_.most == 1 ? std::string("one line") : count_records(shape_.most) + " at most") +
           " (" + std::string(shape_.holds) + "), and this line, " + quoted_value(line()) +
           ", would be passed over: remove it");
    ++records_;
    return true;
  }
  return false;
}

// Meant for after the reading has reached the end: the message depends on what was met by then,
// either a number of records, no line at all, or only blank lines.
void DataReader::fail_whole(std::string_view needs) const {
  const std::string what = records_ > 0 ? count_records(records_) + " of " + std::string(shape_.holds)
                           : line_no() == 0 ? std::string("nothing: the file is empty")
                                            : "nothing but " + std::string(line_no() == 1 ? "a blank line" : "blank lines");
  vx::fail(path().string() + " holds " + what + "; " + std::string(needs));
}

std::string data_file_bytes(DataFile file, const std::filesystem::path& path) {
  // Called only for its check of the table's order; the bytes are returned without being split
  // into records.
  data_shape(file);
  return read_file(path);
}

// With `narrow` the seed must also fit 32 bits: 3000000000 is accepted without it and refused with
// it.
std::int64_t read_seed(const std::filesystem::path& path, bool narrow) {
  DataReader in(DataFile::Seed, path);
  if (!in.next_record()) in.fail_whole("it must hold the seed, a whole number (a negative one), on one line");
  const DataLine line(in);
  const std::int64_t seed = narrow ? line.integer32(1) : line.integer(1);
  // A second record stops here, before the seed is used.
  in.next_record();
  return seed;
}

// Splits and checks the reader's current line in two steps, first the count of values, then the
// type of each. `more` gives runs of further values, each run with a count and a type, for files
// whose line length depends on the run's parameters. The reader is kept by pointer for later
// errors, so it must outlive this object.
void DataLine::read(const DataReader& in, std::span<const MoreValues> more, std::string_view given_by) {
  in_ = &in;
  const DataShape& shape = in.shape();
  if (shape.form != LineForm::Values) throw std::logic_error(std::string(shape.name) + " is not a file of values");
  // The caller must pass runs exactly when the table says that the file has further values; a
  // disagreement is a programming error, not a fault of the user's file.
  if (shape.more.empty() != more.empty())
    throw std::logic_error("the values after the first of " + std::string(shape.name) + " are not as its entry says");
  // A genotype line with 1 fixed value and a run of 100 covariates makes 101.
  std::size_t count = shape.count;
  for (const MoreValues& m : more) count += m.count;
  Fields f(in);
  const auto holds = [&] {
    if (more.empty()) return count_values(count) + ": " + std::string(shape.holds);
    return count_values(count) + ": " + std::string(shape.holds) + " (" + std::string(shape.more) + "; " +
           std::to_string(count - shape.count) + " here" +
           (given_by.empty() ? std::string() : ", from " + std::string(given_by)) + ")";
  };
  const auto stop = [&](const std::string& what) { f.fail(what + "; each line of the file holds " + holds()); };
  // The values, split once: how many the line holds (up to its last value that is not null) is
  // said before what any of them holds.
  values_.clear();
  std::size_t held = 0;
  std::string_view v;
  for (Fields::Item item = f.next(v); item != Fields::Item::End; item = f.next(v)) {
    // A null item is stored as a view without data, so the values after it keep their positions
    // and the loop below can tell which one is missing.
    values_.push_back({item == Fields::Item::Value ? v : std::string_view()});
    // Only the last real value sets the count: for 5, null, 7, null it is 3, so nulls at the end
    // of a line are not counted, while the one in the middle is reported as empty value 2.
    if (item == Fields::Item::Value) held = values_.size();
  }
  if (held != count) stop("the line holds " + count_values(held) + " (" + quoted_value(in.line()) + ")");
  // Drops the trailing nulls. It never adds elements, as `held` equals `count` and cannot exceed
  // the size.
  values_.resize(count);
  // `run` and `left_in_run` say which run the next further value belongs to. Runs with a count of
  // 0 are stepped over: with 3 fixed values, then runs of 0 whole numbers and 2 real numbers,
  // value 4 moves on to the second run and is checked as a real number. The loop over k ends with
  // the last run, so `run` stays within `more`.
  std::size_t run = 0, left_in_run = more.empty() ? 0 : more[0].count;
  for (std::size_t k = 0; k < count; ++k) {
    ValueType type = ValueType::Word;
    if (k < shape.count) {
      type = shape.values[k];
    } else {
      while (left_in_run == 0) left_in_run = more[++run].count;
      type = more[run].type;
      --left_in_run;
    }
    const auto nth = [k] { return "value " + std::to_string(k + 1); };
    Value& value = values_[k];
    if (value.text.data() == nullptr) stop(nth() + " is empty (" + quoted_value(in.line()) + ")");
    v = value.text;
    // A slip that value_slip recognises is named in its own words; otherwise the message says
    // which type was expected or, for a real number, what real_fault finds.
    const auto wrong = [&](bool single_fault) {
      const auto slip = value_slip(v, ValueKind::Number);
      stop(nth() + ", " +
           (slip ? *slip
                 : quoted_value(v) + ", " +
                       (type == ValueType::Real && single_fault ? real_fault(v) : "is not " + value_name(type))));
    };
    // A word needs no conversion, so just its text is kept.
    if (type == ValueType::Integer) {
      const auto x = parse_i64(v);
      if (!x) wrong(false);
      value.number.integer = *x;
    } else if (type == ValueType::Real) {
      const auto x = parse_f64(v);
      if (!x) wrong(true);
      value.number.real = *x;
    }
  }
}

// k counts from 1 and must be a value that read() has checked as a whole number, which is why the
// message speaks of the range alone. Parsing the text again turns 3000000000 into an error instead
// of a wrapped number.
std::int32_t DataLine::integer32(std::size_t k) const {
  const std::string_view text = values_[k - 1].text;
  const auto x = parse_i32(text);
  if (!x)
    in_->fail("value " + std::to_string(k) + ", " + quoted_value(text) + ", is outside the range " +
              std::to_string(std::numeric_limits<std::int32_t>::min()) + " to " +
              std::to_string(std::numeric_limits<std::int32_t>::max()));
  return *x;
}

// Goes from the text straight to single precision, so the value is not rounded first to a double
// and then again. k counts from 1.
float DataLine::single(std::size_t k) const {
  const std::string_view text = values_[k - 1].text;
  const auto x = parse_f32(text);
  if (!x) in_->fail("value " + std::to_string(k) + ", " + quoted_value(text) + ", " + real_fault(text, true));
  return *x;
}

// Only files whose entry says why an id may stand once can be checked, since that text ends the
// error message.
GivenIds::GivenIds(const DataReader& in) : in_(in) {
  if (in.shape().once.empty()) throw std::logic_error(std::string(in.shape().name) + " lists no ids");
}

void GivenIds::give(std::int64_t id) {
  // emplace leaves an existing entry alone, so the line kept for an id is that of its first
  // appearance.
  if (const auto [at, first] = whole_.emplace(id, in_.line_no()); !first) given_twice(at->second, std::to_string(id));
}

void GivenIds::give(std::string_view id) {
  // A whole number is the same id however many zeros or which sign lead it.
  if (const auto whole = parse_i64(id)) {
    if (const auto [at, first] = whole_.emplace(*whole, in_.line_no()); !first) given_twice(at->second, shown_value(id));
  } else if (const auto [at, first] = other_.emplace(std::string(id), in_.line_no()); !first) {
    given_twice(at->second, shown_value(id));
  }
}

void GivenIds::given_twice(std::int64_t first, std::string_view shown) const {
  std::string why(in_.shape().once);
  // Puts the id in place of the mark of four characters, for files where an id also names a
  // parent; other texts have no mark and stay as they are.
  if (const auto mark = why.find("{id}"); mark != std::string::npos) why.replace(mark, 4, shown);
  in_.fail("individual " + std::string(shown) + " is given a second time (line " + std::to_string(first) +
           " gives it first): " + why);
}

// Returns the first overlap met in the order of the starts, or nothing when there is none. Regions
// that merely touch do not overlap: 0 .. 0.5 and 0.5 .. 0.8 pass, while adding 0.4 .. 0.6 gives an
// overlap with the first, because 0.4 lies before 0.5.
std::optional<RegionOverlap> overlapping_regions(std::span<const FileRegion> regions, std::string_view why) {
  // In the order of their starts, a region overlaps one before it exactly when it starts before
  // the furthest stop of those before it.
  std::vector<std::size_t> order(regions.size());
  // Sorting indices leaves the regions themselves in the caller's order; equal starts keep that
  // order among themselves.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return regions[a].start < regions[b].start; });
  std::optional<std::size_t> furthest;
  for (const std::size_t i : order) {
    const FileRegion& r = regions[i];
    if (!(r.stop > r.start)) continue;  // a region without width holds nothing to share
    if (furthest && r.start < regions[*furthest].stop) {
      // The fault is reported at whichever region stands later in the file, naming the earlier
      // line as the other one, whatever the order of their starts.
      const bool later = r.line > regions[*furthest].line;
      const FileRegion& a = later ? r : regions[*furthest];
      const FileRegion& b = later ? regions[*furthest] : r;
      return RegionOverlap{a.line, "the region " + fmt::shortest(a.start) + " .. " + fmt::shortest(a.stop) +
                                       " overlaps the region " + fmt::shortest(b.start) + " .. " +
                                       fmt::shortest(b.stop) + " of line " + std::to_string(b.line) + ": " +
                                       std::string(why)};
    }
    if (!furthest || r.stop > regions[*furthest].stop) furthest = i;
  }
  return std::nullopt;
}

}  // namespace vx
