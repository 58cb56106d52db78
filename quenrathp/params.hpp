// Reading "DataFormatParameters.txt": title, analysis kind, file names, one line per data column,
// then nineteen keyed lines in a fixed order whose labels are never checked (the meaning of a line
// comes from its position).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quenrathp/state.hpp"

namespace vx::quenrathp {

inline constexpr std::string_view kParameterFile = "DataFormatParameters.txt";

// Reads the parameter file of st.dir into the settings and the model description, with the
// operator messages of bad values, then prints the banner and the echo of the run. Values that
// make the analysis meaningless end the run with a message naming the file and line: a real
// beyond kMaxMagnitude, a residual variance that is not positive, a negative polygenic or group
// variance, a variance ratio out of double range, more breeds than the TotalGeneticVariance line
// gives values for, and for the sampling analyses no iteration, a burn-in outside 0..nIterations-1,
// no output interval, no stored iteration, a negative nBlupIterations and a sampled polygenic or
// group variance whose start value is not positive; with SNP effects also NumberSnp below 1, a Pi
// outside [0, 1] (or of 1: no SNP would have an effect), BayesLasso2, SNP variances that are not
// positive, and an nBlupIterations above nIterations (the chosen solver would never run). A keyed
// line holding more values than its key takes, and a model term named twice, stop it too. The
// file names of line 3 may hold folders and be absolute. No message waits for the operator.
void read_parameters(State& st);

// Every file the parameters name (the data file, the genotype file of an analysis with SNP
// effects): those missing are named together, with, when `seed`, a missing seed file of a sampling
// analysis (which is otherwise checked after the data have been read).
void require_inputs(const State& st, bool seed);

// A setting of the file as a user's guide lists it: the keyed lines by their labels, in the order
// of the file, after the choices of the lines before them (named by line and item); and the words
// each takes when it is a choice (empty otherwise).
struct Setting {
  std::string_view name;
  std::span<const std::string_view> words;
};
std::vector<Setting> settings();

// The solver of a SnpSolver name; Unknown for a name that is none of them.
SnpSolver solver_code(std::string_view name);
// The SnpSolver name of a solver; empty for Unknown.
std::string_view solver_name(SnpSolver solver);

// Turns the SnpSolver name into its solver (an analysis without SNPs always runs without SNP
// effects); an unknown name is reported to the operator.
void set_solver_code(State& st);

}  // namespace vx::quenrathp
