// The run of QuenrathP: the steps of an analysis in their fixed order, and the "Blup" analysis.
#pragma once

#include <span>
#include <string_view>

#include "common/stoptable.hpp"
#include "quenrathp/state.hpp"

namespace vx::quenrathp {

inline constexpr std::string_view kEbvFile = "ResultAverageEstimatedPolygenicBreedingValues.txt";
inline constexpr std::string_view kFixedFile = "ResultAverageFixedEffectSolutions.txt";

// Parameter file, data (and genotypes), arrays and equations: everything before the analysis.
void prepare(State& st);

// One solve of the mixed-model equations with the start variances, breeding values from the
// solutions, and the two result files.
void blup(State& st);

// The whole run in st.dir, ending with the closing lines: "Blup" solves once; the Gibbs analyses
// run the seed step, the sampler and one of the posterior summaries.
void run(State& st);

// The stops the program raises, with their causes (the code shared by the programs has its own).
std::span<const StopEntry> stop_table();

}  // namespace vx::quenrathp
