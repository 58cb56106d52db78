// What each of the four QTN models of the true values reads. Odd models take the unrestricted QTN
// and even ones the restricted QTN, each set with its own genotypes and allele frequencies;
// models 1 and 2 carry the normal effects, 3 and 4 the gamma effects, which exist only when the run
// has QTN with gamma effects. Every routine that goes over the models takes them from here, so the
// unrestricted and restricted halves cannot drift apart.
#pragma once

#include <cstdint>

#include "vexmoor/core/state.hpp"

namespace vx::values {

// Models 1..this have effects: 4 with gamma QTN, 2 without.
inline std::int64_t modelswitheffects(const core::Global& g) { return g.nqtngamma > 0 ? 4 : 2; }

// The genotype table of model 1..4's QTN set.
inline const Array2<std::int8_t>& modelgenotypes(const core::GlobalSimulQtnEffects& e, std::int64_t model) {
  return model % 2 == 1 ? e.allqtngenosunres : e.allqtngenosrestr;
}

// The allele frequencies of model 1..4's QTN set, as last read.
inline const Array1<double>& modelfrequencies(const core::GlobalSimulQtnEffects& e, std::int64_t model) {
  return model % 2 == 1 ? e.allqtnfrequnres : e.allqtnfreqrestr;
}

// The substitution effects (alpha) of model 1..4.
inline const Array2<double>& substitutioneffects(const core::GlobalSimulQtnEffects& e, std::int64_t model) {
  using E = core::GlobalSimulQtnEffects;
  static constexpr Array2<double> E::*kAlpha[] = {&E::alphanormalunres, &E::alphanormalrestr, &E::alphagammaunrestr,
                                                  &E::alphagammarestr};
  return e.*kAlpha[model - 1];
}

// The dominance effects of model 1..4.
inline const Array2<double>& dominanceeffects(const core::GlobalSimulQtnEffects& e, std::int64_t model) {
  using E = core::GlobalSimulQtnEffects;
  static constexpr Array2<double> E::*kDom[] = {&E::domeffnormalunres, &E::domeffnormalrestr, &E::domeffgammaunres,
                                                &E::domeffgammarestr};
  return e.*kDom[model - 1];
}

}  // namespace vx::values
