// Result files of a run: SNP solutions on the scale of the raw phenotypes, the EBV of the testing
// individuals, and the correlation of their true and estimated breeding values.
#pragma once

#include <span>

#include "quenrath/globalzarn.hpp"

namespace vx::quenrath {

// The files a run writes at its end, in the order they are written.
inline constexpr const char* kResultFiles[] = {"SnpSolutions.txt", "Ebv.txt", "TbvEbvCorrelation.txt"};

// Pearson correlation in single precision; 0 for no values or no variation (the result files say
// "not defined" then).
float pearson_r4(std::span<const float> x, std::span<const float> y);

// Rescales the effects by the phenotypic standard deviation and writes "SnpSolutions.txt",
// "Ebv.txt" and "TbvEbvCorrelation.txt".
void post_process_marker_effects(Globalzarn& z);

}  // namespace vx::quenrath
