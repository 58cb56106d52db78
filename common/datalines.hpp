// The data files the three programs read, with what each line of each holds: one table, from
// which every reader takes the shape of its lines, and which the tests walk to try every reader
// with a line of one value more, one value fewer and a value of the wrong type.
//
// A line of a data file holds exactly its values, each of its type: a value after them would be
// passed over without a word, one missing would shift every later value of the file, and a number
// that is no number would be read as something else or not at all. Blank lines are no records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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
  PredictionGenotypes,   // quenrath's GenotypeTraining and GenotypeTesting
  PredictionPhenotypes,  // quenrath's PhenotypeTraining
  PredictionTrueValues,  // quenrath's TbvTesting
  PredictionMask,        // quenrath's FixedSnpFile
  ModelData,             // QuenrathP's data file
  ModelGenotypes,        // QuenrathP's genotype file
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
  std::span<const ValueType> leading() const { return std::span<const ValueType>(values.data(), count); }
};

// The table, in the order of `DataFile`.
std::span<const DataShape> data_files();
const DataShape& data_shape(DataFile file);

// The current line of a data file whose lines hold a fixed number of values, split by `Fields` and
// checked whole at once: a line that holds more or fewer values than its shape, or a value that is
// not of its type, stops naming the file, the line, what the line holds and what it should hold.
// It is read while the line is the reader's current one.
class DataLine {
 public:
  DataLine(const LineReader& in, DataFile file);

  // Value k (from 1) as its type reads it; a real also in single precision, read from its text as
  // such (not rounded from the double).
  std::int64_t integer(std::size_t k) const { return integers_[k - 1]; }
  double real(std::size_t k) const { return reals_[k - 1]; }
  float single(std::size_t k) const;
  // An integer value that a program keeps in 32 bits: one outside them stops.
  std::int32_t integer32(std::size_t k) const;

 private:
  const LineReader& in_;
  std::array<std::string_view, 3> texts_{};
  std::array<std::int64_t, 3> integers_{};
  std::array<double, 3> reals_{};
};

}  // namespace vx
