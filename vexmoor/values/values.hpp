// True genetic values of the individuals of a generation and the variance components of the run.
//
// Every routine works on the run's records and on files in the current directory. The
// per-generation routines take the first and last whole-run id of one generation, so the burn-in
// evaluation and the selection generations share them; within a generation they run in the order
// compile_qtn_genotypes, compute_tbv, compute_tdv (dominance on), compute_total_genic_variances,
// compute_tbvrecomb (recombination trait on), then, in generation 1 of the burn-in only,
// compute_vara_vard_vare and print_out_var_components around the residual factorisation, and last
// compute_tpv, the only step that draws random numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/held.hpp"
#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/state.hpp"

namespace vx::values {

// The phase: true values, phenotypes and variances of the burn-in generations of the window.
void compute_tbv_vara_vare_and_burnin_tpv(core::Run& run);

// The whole-run arrays of the evaluation (true values, phenotypes, effects and variances, sized by
// the totals in the run's record), released when the returned Held goes.
Held hold_evaluation(const core::Settings& g, const core::GenomeLayout& layout, core::Population& pop,
                   core::QtnModel& e);
// The QTN genotype tables of one generation (`nindivinsimulrun` rows), released when the returned
// Held goes.
Held hold_genotypes(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e);

// QTN genotypes of generation `currentgen` (ids startindiv..endindiv) from the per-chromosome
// generation files into the genotype tables, and the generation's lines of the whole-run QTN
// genotype tables. With gene editing on, the caller writes the generation's fixed-QTN lines next.
void compile_qtn_genotypes(const core::Settings& g, const core::GenomeLayout& layout, core::QtnModel& e,
                         std::int64_t currentgen, std::int64_t startindiv, std::int64_t endindiv);

// True breeding values, centred on the base-generation frequencies, added to `tbv` of the range.
void compute_tbv(const core::Settings& g, const core::GenomeLayout& layout, core::Population& pop, core::QtnModel& e,
                std::int64_t startindiv, std::int64_t endindiv);
// True dominance deviations, added to `tdv` of the range (dominance on only).
void compute_tdv(const core::Settings& g, const core::GenomeLayout& layout, core::Population& pop, core::QtnModel& e,
                std::int64_t startindiv, std::int64_t endindiv);

// Genic variances of generation `currentgen` from its allele-frequency files and the base effects,
// genetic variances of the true values of ids startindiv..endindiv, and the generation's rows of
// the per-generation variance table.
void compute_total_genic_variances(const core::Settings& g, const core::GenomeLayout& layout,
                                const core::Population& pop, core::QtnModel& e, std::int64_t currentgen,
                                std::int64_t startindiv, std::int64_t endindiv);

// Where the crossover-count file's line of individual `nextid` starts. The file's lines have no one
// width, so their place cannot be computed: each generation's reading leaves the mark where the
// next generation's lines begin, and only a mark for another individual (the first generation a
// phase or a continued run reads) has the lines before it counted, once.
struct CountFileMark {
  std::int64_t nextid = 0;
  std::uintmax_t offset = 0;
};

// Recombination-trait values, each individual's own map length and the generation's lines of the
// recombination table. The generation's crossover counts are read from the count file at `mark`,
// which is then moved past them.
void compute_tbvrecomb(const core::Settings& g, const core::GenomeLayout& layout, core::Population& pop,
                      core::QtnModel& e, std::int64_t currentgen, std::int64_t startindiv, std::int64_t endindiv,
                      CountFileMark& mark);

// Base-generation variance components and the residual variances that the heritabilities give.
void compute_vara_vard_vare(const core::Settings& g, core::Population& pop, std::int64_t startindiv,
                         std::int64_t endindiv);
// Report of the base-generation variance components: screen and the three report files.
void print_out_var_components(const core::Settings& g, const core::Population& pop);
// Residual variances read back from the report files (rounded to the 10 decimals written there).
void read_vare(const core::Settings& g, core::Population& pop);

// Residuals correlated across traits, phenotypes, and the generation's lines of the true-value
// and genetic-mean tables.
void compute_tpv(const core::Settings& g, core::Population& pop, core::Ran1& rng, std::int64_t currentgen,
                std::int64_t startindiv, std::int64_t endindiv);

// What a generation window that starts inside the selection phase continues from: the true
// values of ids `ids` (tbv, tdv and tpv of every model and trait) from the true-value table and,
// with the recombination trait on, their standardised values, map lengths and crossover counts
// from the recombination table, each table read once from its start. A table that is missing or
// holds fewer rows stops the run naming it and the line.
void read_true_values(const core::Settings& g, core::Population& pop, core::IdRange ids);
// Stops, naming `file` and its first row, when the rows of that true-value table do not hold the
// values of this run's traits and QTN models (a data set made with other settings); `advice` ends
// the message. A missing file or one without rows passes.
void check_true_value_width(const core::Settings& g, const std::filesystem::path& file, std::string_view advice);

// The values of ids `ids` as the tables hold them (tbv, tdv, tpv, and with the recombination
// trait the standardised values and map lengths): each rounded to the table's 10 decimals, so
// that what is ranked and summarised in memory is what a run continued from the tables sees.
void round_as_tables(const core::Settings& g, core::Population& pop, core::IdRange ids);

}  // namespace vx::values
