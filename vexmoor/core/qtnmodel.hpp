// The QTN of a run and their effects under the four QTN models. Two sets of QTN are placed on the
// genome: the unrestricted QTN, whose frequencies are free, and the frequency-restricted QTN. Each
// set carries two models: normal effects (models 1 and 2) and gamma effects (models 3 and 4, only
// when the run has gamma QTN). So odd models read the unrestricted set, even ones the restricted
// set, and every routine that goes over the models finds a model's QTN and effects here.
//
// QTN q = 1..ntotqtn number the QTN of each set over the whole genome, chromosome by chromosome;
// recombination-trait QTN run 1..ntotqtnrecomb.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/farray.hpp"

namespace vx::core {

enum class QtnSet : std::size_t { Unrestricted = 0, Restricted = 1 };
inline constexpr QtnSet kUnres = QtnSet::Unrestricted;
inline constexpr QtnSet kRestr = QtnSet::Restricted;
inline constexpr std::array<QtnSet, 2> kQtnSets = {kUnres, kRestr};

// The set whose QTN model 1..4 reads, whether its effects are the gamma ones, and the model of a
// set's normal or gamma effects.
constexpr QtnSet set_of_model(std::int64_t model) { return model % 2 == 1 ? kUnres : kRestr; }
constexpr bool is_gamma_model(std::int64_t model) { return model >= 3; }
constexpr std::int64_t model_of(QtnSet set, bool gamma) {
  return 1 + static_cast<std::int64_t>(set) + (gamma ? 2 : 0);
}

// One value per QTN set.
template <class T>
struct PerSet {
  std::array<T, 2> v{};
  T& operator[](QtnSet s) { return v[static_cast<std::size_t>(s)]; }
  const T& operator[](QtnSet s) const { return v[static_cast<std::size_t>(s)]; }
  auto begin() { return v.begin(); }
  auto end() { return v.end(); }
};

// One value per QTN model 1..4.
template <class T>
struct PerModel {
  std::array<T, 4> v{};
  T& operator[](std::int64_t model) { return v[static_cast<std::size_t>(model - 1)]; }
  const T& operator[](std::int64_t model) const { return v[static_cast<std::size_t>(model - 1)]; }
  auto begin() { return v.begin(); }
  auto end() { return v.end(); }
};

// The QTN of one set, q = 1..ntotqtn.
struct QtnSites {
  Array1<std::int64_t> id;        // index among the chromosome's included sites
  Array1<double> pos;             // physical position, 0..1
  Array1<double> maf;             // minor-allele frequency in the founders
  Array1<double> freq;            // frequency of the allele coded 1, as last read
  Array1<std::int64_t> mutind;    // 1 for a de-novo mutation site
  Array1<std::int64_t> mutindiv;  // founder carrying the mutation, 0 none
  Array2<std::int8_t> genos;      // [1..nindivinsimulrun, 1..ntotqtn] genotype codes 0..2
};

struct QtnModel {
  PerSet<QtnSites> sites;
  Array1<std::int64_t> qtngamma;  // [1..ntotqtn] 1 for the QTN of the gamma subset
  Array1<std::int64_t> allqtnidrecomb;   // [1..ntotqtnrecomb]
  Array1<double> allqtnmafrecomb;        // [1..ntotqtnrecomb]
  Array1<double> allqtnfreqrecomb;       // [1..ntotqtnrecomb]
  Array1<double> allqtnposrecomb;        // [1..ntotqtnrecomb]

  // [1..ntotqtn, 1..ntraits] per model: additive effect, dominance degree, dominance effect and
  // average allele-substitution effect.
  PerModel<Array2<double>> addeff, domdeg, domeff, alpha;
  Array1<double> addeffrecomb;  // [1..ntotqtnrecomb]

  std::int64_t nindivinsimulrun = 0;      // rows of the genotype tables
  Array2<std::int8_t> allqtngenosrecomb;  // [1..nindivinsimulrun, 1..ntotqtnrecomb]
  Array3<double> varagenicloc;            // [1..ntotqtn, 1..nqtnmodels, 1..ntraits]
  Array3<double> vardgenicloc;            // as varagenicloc
  Array1<double> varageniclocrecomb;      // [1..ntotqtnrecomb]
  Array2<double> varagenic, vardgenic;    // [1..nqtnmodels, 1..ntraits]
  Array2<double> varagenetic, vardgenetic;  // [1..nqtnmodels, 1..ntraits]
  Array1<double> recombeta;                 // [1..nindivp]

  // The QTN that model 1..4 reads.
  QtnSites& sites_of(std::int64_t model) { return sites[set_of_model(model)]; }
  const QtnSites& sites_of(std::int64_t model) const { return sites[set_of_model(model)]; }
};

}  // namespace vx::core
