// The settings that each kind of value a run writes scales with, as the error of a value too wide
// for its table's field names them (TextOut::values_from): the user changes one of these to bring
// the values back into their fields.
#pragma once

#include <string_view>

namespace vx::core {

// Additive effects: a share of the genetic variance each (de-novo mutation QTN share the
// mutational proportion), times a gamma deviate in the gamma models.
inline constexpr std::string_view kAdditiveSettings =
    "TraitGeneticVariance, shapeandscaleofgammadistformodel3and4 and mutationalvarianceproportion in "
    "VexmoorSpec.txt";
// Dominance degrees alone.
inline constexpr std::string_view kDominanceDegreeSettings = "DominanceDegreeMeanAndVariance in VexmoorSpec.txt";
// Dominance effects (an additive effect's size times a degree), substitution effects, dominance
// deviations and the variances made of them.
inline constexpr std::string_view kDominanceSettings =
    "DominanceDegreeMeanAndVariance, TraitGeneticVariance, shapeandscaleofgammadistformodel3and4 and "
    "mutationalvarianceproportion in VexmoorSpec.txt";
// True breeding values and their means and variances.
inline constexpr std::string_view kBreedingValueSettings = kDominanceSettings;
// Phenotypes, residuals and residual variances: the genetic values and the heritability.
inline constexpr std::string_view kPhenotypeSettings =
    "TraitGeneticVariance, TraitHeritability, DominanceDegreeMeanAndVariance, "
    "shapeandscaleofgammadistformodel3and4 and mutationalvarianceproportion in VexmoorSpec.txt";
// The recombination trait's effects and values.
inline constexpr std::string_view kRecombinationSettings =
    "ShapeAndScaleOfGammaDist and HeritabilityOfRecombination in VexmoorSpec.txt";

}  // namespace vx::core
