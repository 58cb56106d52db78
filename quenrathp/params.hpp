// Reading "DataFormatParameters.txt": title, analysis kind, file names, one line per data column,
// then nineteen keyed lines in a fixed order whose labels are never checked (the meaning of a line
// comes from its position).
#pragma once

#include <cstdint>
#include <string_view>

#include "quenrathp/state.hpp"

namespace vx::quenrathp {

inline constexpr std::string_view kParameterFile = "DataFormatParameters.txt";

// Reads the parameter file of st.dir into the settings and the model description, with the
// operator messages of bad values, then prints the banner and the echo of the run.
void readparameters(State& st);

// Solver code of a SnpSolver name; kUnknown for a name that is none of them.
std::int32_t solvercode(std::string_view name);

// Turns the SnpSolver name into the solver code (an analysis without SNPs always runs without SNP
// effects); an unknown name is reported to the operator.
void setsolvercode(State& st);

}  // namespace vx::quenrathp
