// The data files the three programs read, with what each line of each holds: one table, from
// which every reader takes the shape of its lines, and which the tests walk to try every reader
// with a line of one value more, one value fewer and a value of the wrong type, and with an id
// given twice.
//
// A line of a data file holds exactly its values, each of its type: a value after them would be
// passed over without a word, one missing would shift every later value of the file, and a number
// that is no number would be read as something else or not at all. Blank lines are no records.
//
// Every data file is opened through `DataReader`, which takes its entry: the settings files have
// tables of their keys instead, and the files a program of the system wrote are read back by the
// readers of their own layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/textin.hpp"

namespace vx {

// What one value of a data line is.
enum class ValueType { Integer, Real, Word };

// Every data file a program reads, one entry per reader.
enum class DataFile : std::uint8_t {
  Seed,                  // "Seed.txt" of the three programs
  EditList,              // "UserSelectedQtnToBeEdited.txt"
  BurninPedigree,        // the file Pedigreestatus names
  ExternalPedigree,      // "ExternalPedigree.txt" of a selection folder
  TrainIndiv,            // "TrainIndiv.txt"
  FixedSnp,              // "FixedSnp.txt" of training results
  AlleleFreqTrain,       // "AlleleFreqTrain.txt" of training results
  SnpSolutions,          // "SnpSolutions.txt" (and "SnpSolutionsRecomb.txt") of training results
  TrainingPhenotypes,    // "SelectionPhenTrain.txt" (and its recombination twin) of training results
  QtnClusters,           // "QtnSpecifications/Chromosome<c>.txt"
  RecombinationRegions,  // "RecombinationSpecifications/Chromosome<c>.txt"
  PopulationHistory,     // the file PopulationHistoryMaCS names
  MergeList,             // the list of chosen individuals MergeFiles names (MergeTypes Ids)
  MergeFolders,          // the list of run folders MergeFiles names (MergeTypes Directories)
  PredictionGenotypes,   // quenrath's GenotypeTraining and GenotypeTesting
  PredictionPhenotypes,  // quenrath's PhenotypeTraining
  PredictionTrueValues,  // quenrath's TbvTesting
  PredictionMask,        // quenrath's FixedSnpFile
  ModelData,             // QuenrathP's data file
  ModelGenotypes,        // QuenrathP's genotype file
};

// How the values of a line are written.
enum class LineForm : std::uint8_t {
  Values,       // values separated by blanks or commas, each of its type (`DataLine`)
  Words,        // the words of the coalescent simulator's command line, its own parser's
  Folder,       // the whole line, its trailing blanks dropped, names a folder
  IdAndFolder,  // an id in columns 1-30, a folder from column 31 on
};

struct DataShape {
  DataFile file;
  std::string_view name;     // the file, as the guide names it
  std::string_view readers;  // the programs that read it
  std::string_view holds;    // what each line holds, in words, as the stops say it
  // The values every line starts with, in order; `more`, when given, says what follows them, as
  // many as the settings give (the genotype codes of a line, the columns of a data file), and
  // `then` what the first of them is.
  std::array<ValueType, 3> values;
  std::size_t count;
  std::string_view more;
  ValueType then = ValueType::Word;
  // For a file that lists individuals: the first value of a line is an individual's id, given on
  // one line of the file only, and why (as the stop on an id given twice says it).
  std::string_view once = {};
  // The most lines with something on them the file holds (0: as many as it lists): a line after
  // them would be passed over without a word.
  std::int64_t most = 0;
  LineForm form = LineForm::Values;
};

// The table, in the order of `DataFile`.
std::span<const DataShape> data_files();
const DataShape& data_shape(DataFile file);

// The reader of a data file: a line reader of the file that its entry describes, which also counts
// its records (the lines that are not blank) and stops on a record past the most the entry allows.
class DataReader : public LineReader {
 public:
  DataReader(DataFile file, const std::filesystem::path& path);

  const DataShape& shape() const { return shape_; }
  // Moves to the next record, passing over blank lines; false at the end of the file. A record
  // past the most the file holds stops, naming the file, its line and what the file holds.
  bool next_record();
  // The records moved to so far by next_record().
  std::int64_t records() const { return records_; }
  // Ends the run on a fault of the file as a whole (it holds too few records, or none): names the
  // file, says what it holds (its records of what a line holds, or that it is empty or blank) and
  // then `needs`, what it should hold.
  [[noreturn]] void fail_whole(std::string_view needs) const;

 private:
  const DataShape& shape_;
  std::int64_t records_ = 0;
};

// The bytes of a data file as they stand, for a copy of it kept beside what was read from it.
std::string data_file_bytes(DataFile file, const std::filesystem::path& path);

// The seed of a program's "Seed.txt": the file's one record, a whole number (within 32 bits for
// `narrow`, the analysis programs' generators). A file without it, a second record (a seed that
// would be passed over) or a record of something else stops, naming the file.
std::int64_t read_seed(const std::filesystem::path& path, bool narrow = false);

// The values that follow the leading values of a line whose shape has `more`: `count` values of
// one type, as the settings give them.
struct MoreValues {
  std::size_t count;
  ValueType type;
};

// The current line of a data file, split by `Fields` and checked whole at once against its entry:
// a line that holds more or fewer values than its shape (the leading values, then the runs of
// `more` the settings give), or a value that is not of its type, stops naming the file, the line,
// what the line holds and what it should hold (with `given_by`, the setting that gives the count of
// the values after the first). It is read while the line is the reader's current one. One DataLine
// may read line after line (`read`), keeping its storage.
class DataLine {
 public:
  DataLine() = default;
  explicit DataLine(const DataReader& in, std::span<const MoreValues> more = {}, std::string_view given_by = {}) {
    read(in, more, given_by);
  }
  void read(const DataReader& in, std::span<const MoreValues> more = {}, std::string_view given_by = {});

  // How many values the line holds.
  std::size_t size() const { return values_.size(); }
  // Value k (from 1) as its type reads it (integer() of a whole number, real() of a number); a real
  // also in single precision, read from its text as such (not rounded from the double).
  std::int64_t integer(std::size_t k) const { return values_[k - 1].number.integer; }
  double real(std::size_t k) const { return values_[k - 1].number.real; }
  std::string_view text(std::size_t k) const { return values_[k - 1].text; }
  float single(std::size_t k) const;
  // An integer value that a program keeps in 32 bits: one outside them stops.
  std::int32_t integer32(std::size_t k) const;

 private:
  // A value, small so that a line of many (a genotype line) passes through the caches: its text
  // (none for an empty value between separators) and its number, of the kind its type reads.
  struct Value {
    std::string_view text;
    union {
      std::int64_t integer;
      double real;
    } number{0};
  };
  const DataReader* in_ = nullptr;
  std::vector<Value> values_;
};

// The ids a data file lists (its entry's `once`), each with the line that gives it: an id on a
// second line stops, naming the file, both lines and why the file gives an id once. Ids written as
// whole numbers are the same id however they are written ("7" and "007").
class GivenIds {
 public:
  explicit GivenIds(const DataReader& in);
  // Notes that the reader's current line gives `id`; stops when an earlier line gave it.
  void give(std::int64_t id);
  void give(std::string_view id);
  bool contains(std::int64_t id) const { return whole_.contains(id); }

 private:
  // Stops on an id, shown as `shown`, that line `first` gave before.
  [[noreturn]] void given_twice(std::int64_t first, std::string_view shown) const;
  const DataReader& in_;
  std::unordered_map<std::int64_t, std::int64_t> whole_;  // the line of each id written as a whole number
  std::unordered_map<std::string, std::int64_t> other_;   // and of each other id, as written
};

// A region of a chromosome that a line of a data file gives: from `start` to `stop`, as fractions
// of the chromosome, a region holding what lies at or after its start and before its stop.
struct FileRegion {
  double start = 0.0;
  double stop = 0.0;
  std::int64_t line = 0;
};
// Regions of one file that overlap: the later one's line and the words that say which two overlap
// and `why` they may not (regions may share an end: one stops where the next starts).
struct RegionOverlap {
  std::int64_t line;
  std::string text;
};
std::optional<RegionOverlap> overlapping_regions(std::span<const FileRegion> regions, std::string_view why);

}  // namespace vx
