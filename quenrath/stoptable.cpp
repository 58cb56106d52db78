/*
 * Lists the reasons for which a quenrath run can stop, and ties them to the statements that raise
 * them. A row gives a kind of cause, a description in plain words and one or more pairs of source
 * file and text fragment. The rows follow the course of a run: the settings, then the data files
 * and memory, then the solver's result and the random generators. The code here raises no stop
 * itself; it is constant data, handed out through one function.
 */
#include "quenrath/quenrath.hpp"

namespace vx::quenrath {

namespace {

using namespace stop_causes;

// Fragments are pieces of source text, so rewording a message in spec.cpp means changing its
// fragment here too. They leave out values joined in at run time: "rounds: at least 1 is needed"
// starts after the number. Some data.cpp fragments quote call arguments instead of a message. The
// closing "=" in the shrinkage fragment matters, since the Ridge message about VarE also holds
// "the shrinkage VarE / (VarA / nSnp)". The kProgram row covers what read_param should already
// have refused: BayesA with 7 training individuals would give the shape 7 / 2 - 2 = 1, not above
// 1, while 8 gives 2.
const StopEntry kStops[] = {
    // QuenrathSpec.txt: sixteen records in their order, each value within what the run can take.
    {0, kInput, "QuenrathSpec.txt short of its sixteen records", {}, {{"quenrath/spec.cpp", "the file ends before record"}}},
    {0, kInput, "QuenrathSpec.txt holding more than its sixteen records",
     {},
     {{"quenrath/spec.cpp", "the file holds more than its 16 records"}}},
    {0, kInput, "a count or a variance of QuenrathSpec.txt out of its range",
     {},
     {{"quenrath/spec.cpp", "' is outside the range"},
      {"quenrath/spec.cpp", "' is beyond the largest magnitude taken,"},
      {"quenrath/spec.cpp", "SNP: at least 1 is needed"},
      {"quenrath/spec.cpp", "training individuals: at least 2 are needed"},
      {"quenrath/spec.cpp", "; the number of testing individuals must not be negative"},
      {"quenrath/spec.cpp", "rounds: at least 1 is needed"},
      {"quenrath/spec.cpp", "; the number of burn-in rounds must not be negative"},
      {"quenrath/spec.cpp", "; the additive genetic variance must not be negative"},
      {"quenrath/spec.cpp", "; the residual variance must not be negative"},
      {"quenrath/spec.cpp", "is a genotype (0, 1 or 2): the missing code must be another"}}},
    {0, kInput, "settings of QuenrathSpec.txt that its solver cannot run with",
     {},
     {{"quenrath/spec.cpp", "; the residual variance must be positive for Ridge: it sets the"},
      {"quenrath/spec.cpp", "the shrinkage VarE / (VarA / nSnp) ="},
      {"quenrath/spec.cpp", "; the additive genetic variance must be positive for BayesA (at"},
      {"quenrath/spec.cpp", "training individuals: BayesA needs at least 8 (the"},
      {"quenrath/spec.cpp", ": BayesA averages the rounds after the burn-in, so at least one"}}},
    // The data files.
    {0, kInput, "a SNP mask of other entries than nSnp flags 0 or 1, or keeping no SNP",
     {},
     {{"quenrath/spec.cpp", "the SNP mask holds more entries than nSnp ="},
      {"quenrath/spec.cpp", "is neither 0 nor 1"},
      {"quenrath/spec.cpp", "it must hold one entry for each of the nSnp ="},
      {"quenrath/spec.cpp", "SNP; at least one entry must be 1"}}},
    {0, kInput, "training genotypes without a record", {}, {{"quenrath/spec.cpp", "it must hold the genotypes of the nAnisTraining training"}}},
    {0, kInput, "a data file of another count of records than QuenrathSpec.txt gives",
     {},
     {{"quenrath/data.cpp", "in_.path().string(), f->line, f->text"},
      {"quenrath/data.cpp", "in.path().string(), in.line_no() + 1, short_text(records)"},
      {"quenrath/data.cpp", "more_text()"}}},
    {0, kInput, "a phenotype or a true breeding value beyond the largest magnitude taken",
     {},
     {{"quenrath/data.cpp", "is beyond the largest magnitude taken,"}}},
    {0, kInput, "value files that do not list the individuals of their genotype files in order",
     {},
     {{"quenrath/data.cpp", ", but line"}}},
    {0, kInput, "a genotype that is neither 0, 1, 2 nor the missing code",
     {},
     {{"quenrath/data.cpp", ", neither a genotype (0, 1 or 2) nor the missing code"}}},
    {0, kInput, "a testing id that is no whole number",
     {},
     {{"quenrath/data.cpp", ", is not a whole number: a testing individual's id is one, as"}}},
    {0, kInput, "training phenotypes without a variance single precision holds",
     {},
     {{"quenrath/data.cpp", ": the training phenotypes have no variance (all equal"},
      {"quenrath/data.cpp", ": their variance is below the smallest number it holds); give"}}},
    {0, kSystem, "data too large for the memory there is", {}, {{"quenrath/data.cpp", "out of memory for the data: nAnisTraining ="}}},
    {0, kSimulation, "a solution that is not a finite number",
     "the solution is what the solver computes from the settings' variances and the data, known only once it has "
     "run",
     {{"quenrath/results.cpp", "); no result file is written. It comes from VarA ="}}},
    {0, kProgram, "a gamma shape or a sample the settings' checks keep from the generators",
     {},
     {{"quenrath/random.cpp", "SHAPE PARAMETER VALUE MUST BE POSITIVE"},
      {"quenrath/random.cpp", "IMPERMISSIBLE SHAPE PARAMETER VALUE"},
      {"quenrath/random.cpp", "SHAPE PARAMETER VALUE TOO SMALL"},
      {"quenrath/random.cpp", "n must be at least 2 in moment"}}},
};

}  // namespace

// The span is a view of kStops, not a copy; the array lives as long as the program, so callers may
// keep the view. Its length comes from the array type, so an added row needs no count changed
// here.
std::span<const StopEntry> stop_table() { return kStops; }

}  // namespace vx::quenrath
