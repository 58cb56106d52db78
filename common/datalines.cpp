#include "common/datalines.hpp"

#include <limits>
#include <stdexcept>
#include <string>

#include "common/stop.hpp"

namespace vx {

namespace {

constexpr ValueType I = ValueType::Integer;
constexpr ValueType R = ValueType::Real;
constexpr ValueType W = ValueType::Word;

constexpr DataShape kDataFiles[] = {
    {DataFile::Seed, "Seed.txt", "vexmoor, quenrath, QuenrathP", "the seed, a whole number", {I}, 1, {}},
    {DataFile::EditList, "UserSelectedQtnToBeEdited.txt", "vexmoor",
     "the flag of one QTN, 1 (it may be edited) or 0 (it may not)", {I}, 1, {}},
    {DataFile::BurninPedigree, "the pedigree Pedigreestatus names", "vexmoor",
     "an individual, its sire and its dam: three whole numbers", {I, I, I}, 3, {}},
    {DataFile::ExternalPedigree, "ExternalPedigree.txt", "vexmoor",
     "an individual, its sire and its dam: three whole numbers", {I, I, I}, 3, {}},
    {DataFile::TrainIndiv, "TrainIndiv.txt", "vexmoor", "the id of one training individual, a whole number", {I}, 1,
     {}},
    {DataFile::FixedSnp, "FixedSnp.txt", "vexmoor", "the flag of one locus, 1 (it is used) or 0 (it is not)", {I}, 1,
     {}},
    {DataFile::AlleleFreqTrain, "AlleleFreqTrain.txt", "vexmoor",
     "a locus number and the training frequency of its allele", {I, R}, 2, {}},
    {DataFile::SnpSolutions, "SnpSolutions.txt", "vexmoor", "a locus number and its SNP solution", {I, R}, 2, {}},
    {DataFile::TrainingPhenotypes, "SelectionPhenTrain.txt", "vexmoor", "an id and a phenotype", {I, R}, 2, {}},
    {DataFile::QtnClusters, "QtnSpecifications/Chromosome<c>.txt", "vexmoor",
     "the start and the end of a region (fractions of the chromosome) and its share of the QTN", {R, R, R}, 3, {}},
    {DataFile::RecombinationRegions, "RecombinationSpecifications/Chromosome<c>.txt", "vexmoor",
     "the start and the stop of a region (fractions of the chromosome) and its share of the crossovers", {R, R, R}, 3,
     {}},
    {DataFile::PredictionGenotypes, "GenotypeTraining, GenotypeTesting", "quenrath",
     "an id, then one genotype code per SNP", {W}, 1, "one genotype code (a number) per SNP, nSnp of them", R},
    {DataFile::PredictionPhenotypes, "PhenotypeTraining", "quenrath",
     "an id (as the training genotypes give it) and a phenotype", {W, R}, 2, {}},
    {DataFile::PredictionTrueValues, "TbvTesting", "quenrath", "an id and a true breeding value", {I, R}, 2, {}},
    {DataFile::PredictionMask, "FixedSnpFile", "quenrath", "the flag of one SNP, 1 (it is kept) or 0 (it is not)",
     {I}, 1, {}},
    {DataFile::ModelData, "the data file of DataFormatParameters.txt", "QuenrathP",
     "an animal, its sire and its dam, then one value per further column line", {I, I, I}, 3,
     "one value per column line after the three !P: a word (!A), a whole number (!I) or a number (!R)", W},
    {DataFile::ModelGenotypes, "the genotype file of DataFormatParameters.txt", "QuenrathP",
     "an animal, then its genotypes", {I}, 1,
     "with several breeds the breeds of origin of the two alleles, then a covariate per SNP (XmatFormat) or two "
     "allele codes 0 or 1 per SNP, NumberSnp of them",
     I},
};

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

}  // namespace

std::span<const DataShape> data_files() { return kDataFiles; }

const DataShape& data_shape(DataFile file) {
  const DataShape& s = kDataFiles[static_cast<std::size_t>(file)];
  if (s.file != file) throw std::logic_error("the table of data files is out of the order of its names");
  return s;
}

DataLine::DataLine(const LineReader& in, DataFile file) : in_(in) {
  const DataShape& shape = data_shape(file);
  if (!shape.more.empty()) throw std::logic_error("a line of " + std::string(shape.name) + " has no fixed shape");
  Fields f(in);
  const auto stop = [&](const std::string& what) {
    f.fail(what + "; each line of the file holds " + count_values(shape.count) + ": " + std::string(shape.holds));
  };
  if (const std::size_t held = f.remaining(); held != shape.count)
    stop("the line holds " + count_values(held) + " (" + quoted_value(in.line()) + ")");
  std::string_view v;
  for (std::size_t k = 0; k < shape.count; ++k) {
    const auto nth = [k] { return "value " + std::to_string(k + 1); };
    if (f.next(v) != Fields::Item::Value) stop(nth() + " is empty (" + quoted_value(in.line()) + ")");
    const ValueType type = shape.values[k];
    texts_[k] = v;
    const auto wrong = [&] {
      const auto slip = value_slip(v, ValueKind::Number);
      stop(nth() + ", " + (slip ? *slip : quoted_value(v) + ", is not " + value_name(type)));
    };
    if (type == ValueType::Integer) {
      const auto x = parse_i64(v);
      if (!x) wrong();
      else integers_[k] = *x;
    } else if (type == ValueType::Real) {
      const auto x = parse_f64(v);
      if (!x) wrong();
      else reals_[k] = *x;
    }
  }
}

std::int32_t DataLine::integer32(std::size_t k) const {
  const auto x = parse_i32(texts_[k - 1]);
  if (!x)
    in_.fail("value " + std::to_string(k) + ", " + quoted_value(texts_[k - 1]) + ", is outside the range " +
             std::to_string(std::numeric_limits<std::int32_t>::min()) + " to " +
             std::to_string(std::numeric_limits<std::int32_t>::max()));
  return *x;
}

float DataLine::single(std::size_t k) const {
  const auto x = parse_f32(texts_[k - 1]);
  if (!x)
    in_.fail("value " + std::to_string(k) + ", " + quoted_value(texts_[k - 1]) +
             ", is beyond the numbers of single precision");
  return *x;
}

}  // namespace vx
