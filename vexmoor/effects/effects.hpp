// QTN effects: the draw of every QTN's effects at the base of a run series, the QTN information and
// effect tables under "SimulatedData/", the genetic and residual covariance factors of the traits,
// and the readers through which every later generation and every continued run takes the effects.
//
// QTN q = 1..ntotqtn numbers the QTN of both sets (unrestricted: models 1 and 3; frequency
// restricted: models 2 and 4) chromosome by chromosome; recombination-trait QTN run 1..ntotqtnrecomb.
// Every draw comes from the run's one stream in a fixed order (gamma subset, unrestricted additive
// effects, restricted additive effects, dominance degrees of both sets, recombination-trait
// effects), so a seed reproduces every effect.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/farray.hpp"
#include "common/held.hpp"
#include "vexmoor/core/files.hpp"
#include "vexmoor/core/state.hpp"

namespace vx::effects {

// --- Tables under "SimulatedData/" -----------------------------------------------------------------
inline const std::filesystem::path kUnrestrictedInformation = core::files::datafile("UnrestrictedQtnInformation.txt");
inline const std::filesystem::path kRestrictedInformation = core::files::datafile("RestrictedQtnInformation.txt");
inline const std::filesystem::path kRecombinationInformation =
    core::files::datafile("RecombinationQtnInformationEffects.txt");
inline const std::filesystem::path kUnrestrictedAdditive = core::files::datafile("UnrestrictedQtnAdditEffects.txt");
inline const std::filesystem::path kRestrictedAdditive = core::files::datafile("RestrictedQtnAdditEffects.txt");
inline const std::filesystem::path kUnrestrictedSubstitution =
    core::files::datafile("UnrestrictedQtnAverAlleleSubstEffects.txt");
inline const std::filesystem::path kRestrictedSubstitution =
    core::files::datafile("RestrictedQtnAverAlleleSubstEffects.txt");
inline const std::filesystem::path kUnrestrictedDominance = core::files::datafile("UnrestrictedQtnDominEffects.txt");
inline const std::filesystem::path kRestrictedDominance = core::files::datafile("RestrictedQtnDominEffects.txt");
inline const std::filesystem::path kClassification =
    core::files::datafile("ProportionOfVariationExplainedByNumberOfQtn.txt");
inline const std::filesystem::path kClassificationRecombination =
    core::files::datafile("ProportionOfVariationExplainedByNumberOfQtnRecombination.txt");
// The residual factor file of QTN model p.
std::filesystem::path residual_factor_file(std::int64_t p);

// The phase: every QTN effect of every model and trait drawn, and their tables written, at the base
// of a run series.
void simulate_qtn_effects(core::Run& run);

// --- The draw, step by step (simulate_qtn_effects calls them in order) ---------------------------

// Settings that no draw could honour stop the run before anything is read or drawn: a trait
// genetic variance or heritability that is not a finite number in range, a negative dominance
// variance, and a gamma shape that the gamma deviate refuses (not positive, exactly 1, or below the
// smallest representable relative step) for the additive or the recombination-trait effects.
// Stops when the QTN effects of the data set under `root` (named `whose` in the message) were
// drawn with dominance and this run's settings have it off, or the other way round; `advice` ends
// the message.
void check_dominance_drawn(const core::Settings& g, const std::filesystem::path& root, std::string_view whose,
                         std::string_view advice);
// The checks are those of core::draw_setting_fault, which the settings reader makes before the
// seed as well: with them, correlations without a factor and the ranges that keep every effect and
// variance the draw leads to within the columns of its table.
void check_effect_settings(const core::Settings& g, const core::GenomeLayout& layout);

// The QTN tables, effects and genic variances of the draw (ntotqtn QTN, ntraits traits; the
// dominance and recombination arrays only when their switch is on): acquire_effects acquires them;
// hold_effects also releases them when the returned Held goes.
void acquire_effects(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e);
Held hold_effects(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e);

// Reads the QTN of every chromosome and their generation-1 frequencies from the chromosome folders,
// then draws the gamma subset (ntotqtn - 1 uniforms, whatever ntotqtngamma is).
void read_qtn_information(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e,
                        core::Ran1& rng);

// "additive": stops with 11000 when the genetic covariance covaspec that the settings derive has
// no lower factor cholcovaspec (not positive definite), naming first a trait genetic variance whose
// products leave the range of reals. Any other word: for every QTN model the residual covariance
// cove from core and vare, its factor cholcove, and the model's residual factor file; stops with
// 11000 when one is not positive definite.
void work_out_cov_variances(const core::Settings& g, core::Population& pop, std::string_view variancetype);

// Normal and signed-gamma additive effects of one QTN set (its two models), correlated across
// traits by cholcovaspec.
void simul_additive_effects(const core::Settings& g, const core::GenomeLayout& layout, core::Ran1& rng,
                          core::QtnModel& e, core::QtnSet set);
// Effects of the recombination-trait QTN (normal, or gamma with a random sign).
void simul_effects_for_recombination(const core::Settings& g, std::int64_t ntotqtnrecomb, core::Ran1& rng,
                                  Array1<double>& addeffrecomb);
// Dominance degrees ~ N(domdegmean, domdegvar) and dominance effects degree * |a| of one set.
void simul_dominance_effects(const core::Settings& g, std::int64_t ntotqtn, core::Ran1& rng, core::QtnModel& e,
                           core::QtnSet set);
// Average allele-substitution effects a + d (1 - 2p) of one set, p its base frequencies.
void compute_average_allele_subst_effects(const core::Settings& g, std::int64_t ntotqtn, core::QtnModel& e,
                                      core::QtnSet set);

// Table writers.
void compile_qtn_information(const core::Settings& g, const core::GenomeLayout& layout, const core::QtnModel& e);
void compile_qtn_recombination(const core::Settings& g, const core::GenomeLayout& layout, const core::QtnModel& e);
void compile_qtn_additive_effects(const core::Settings& g, const core::GenomeLayout& layout, const core::QtnModel& e);
void compile_qtn_dominance_effects(const core::Settings& g, const core::GenomeLayout& layout, const core::QtnModel& e);
void compile_qtn_aver_allele_subst_eff(const core::Settings& g, const core::GenomeLayout& layout,
                                  const core::QtnModel& e);

// How many of the largest QTN explain more than 1, 5, 10, 25 and 50% of the genic variance of each
// model and trait: file, screen report, and the recombination-trait file when that trait is on.
void classify_qtns(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e);

// --- Readers of the tables, for the value phases and continued runs -------------------------------
// Every reader skips the header line, takes row k as QTN k and reads its leading blank-separated
// items; a missing file, a short file or an unreadable item stops with an error naming file and line.

// One QTN information table (unrestricted or restricted set), all eight columns.
struct QtnInformationTable {
  Array1<std::int64_t> chrom;     // [1..n] chromosome
  Array1<std::int64_t> site;      // [1..n] index among the chromosome's included sites
  Array1<double> maf;             // [1..n] minor-allele frequency in the founders
  Array1<double> freq;            // [1..n] generation-1 frequency of the allele coded 1
  Array1<double> pos;             // [1..n] physical position, 0..1
  Array1<std::int64_t> mutind;    // [1..n] 1 for a de-novo mutation site
  Array1<std::int64_t> mutindiv;  // [1..n] founder carrying the mutation, 0 none
};
QtnInformationTable read_qtn_information_table(const std::filesystem::path& path, std::int64_t n);
// Only the generation-1 frequencies (item 5) of an information table.
Array1<double> read_qtn_frequencies(const std::filesystem::path& path, std::int64_t n);

// The recombination-trait table: frequency (item 5) and effect (item 7) of each of n QTN.
struct RecombinationQtnTable {
  Array1<double> freq;    // [1..n]
  Array1<double> addeff;  // [1..n]
};
RecombinationQtnTable read_recombination_table(const std::filesystem::path& path, std::int64_t n);

// The first `ngroups` column groups of an effect table with `ntraits` values per group: element k
// is group k + 1 as an [1..n, 1..ntraits] array (additive and substitution tables: normal, then
// gamma; dominance tables: normal effects, gamma effects when the run has gamma QTN, then degrees).
std::vector<Array2<double>> read_effect_table(const std::filesystem::path& path, std::int64_t n,
                                            std::int64_t ntraits, std::int64_t ngroups);

// The tables of one QTN set.
const std::filesystem::path& informationtable(core::QtnSet set);
const std::filesystem::path& additivetable(core::QtnSet set);
const std::filesystem::path& substitutiontable(core::QtnSet set);
const std::filesystem::path& dominancetable(core::QtnSet set);

// Fill the records the true values read, sized from ntotqtn and ntraits:
// the base frequencies of both sets from the information tables;
void read_base_frequencies(std::int64_t ntotqtn, core::QtnModel& e);
// alpha of every model from the substitution tables with dominance on, else from the additive
// tables (the gamma models are filled only when the run has gamma QTN, else left zero);
void read_substitution_effects(const core::Settings& g, std::int64_t ntotqtn, core::QtnModel& e);
// domeff of every model from the dominance tables (dominance on only);
void read_dominance_effects(const core::Settings& g, std::int64_t ntotqtn, core::QtnModel& e);
// allqtnfreqrecomb and addeffrecomb from the recombination-trait table.
void read_recombination_effects(std::int64_t ntotqtnrecomb, core::QtnModel& e);
// cholcove(p, i, 1..i) from the residual factor file of every model p = 1..nqtnmodels (allocated
// [1..4, 1..ntraits, 1..ntraits] when not held).
void read_residual_factors(const core::Settings& g, core::Population& pop);

}  // namespace vx::effects
