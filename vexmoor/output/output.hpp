// Whole-run data sets of the simulator, written at the end of a run under "SimulatedData/".
//
// The SNP-chip writer joins the per-chromosome, per-generation chip phase files of the window into
// one whole-genome phase file and one genotype file per chip ("AllIndividualsSnpChips/") and writes
// the chip's whole-genome SNP map. The full-sequence writer does the same with the binary sequence
// phase files at every included site and, when the window reaches the run's last generation, writes
// the physical map of the included sites. On request the sequence files of the window and the
// whole-run outputs are compressed in the gzip format. With gene editing on, every generation adds
// to "FixedQtn.txt" which QTN have become fixed.
//
// The whole-run files are shared by consecutive windows of one run: a window starting at generation
// 1 writes them anew; a later window keeps the rows of the generations before it, cuts off the rest
// and appends its own rows. Only the input files of one generation are open at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/inorder.hpp"

#include "vexmoor/core/generations.hpp"
#include "vexmoor/core/state.hpp"
#include "vexmoor/chips/stores.hpp"

namespace vx::output {


// Per chip: "SimulatedData/AllIndividualsSnpChips/Chip<h>Phase.txt" and "Chip<h>Genotype.txt" for
// the generations firsttmpgen..lasttmpgen (continuing the rows of generations 1..firsttmpgen-1),
// and "SimulatedData/Chip<h>SnpInformation.txt", rewritten whole.
void write_out_snp_chips(const core::Settings& g, core::GenomeLayout& layout, const core::Population& pop,
                         chips::ChipStores& stores, std::int64_t firsttmpgen, std::int64_t lasttmpgen);

// "SimulatedData/FullSequencePhase.txt" and "FullSequenceGenotype.txt" for the generations
// firsttmpgen..lasttmpgen, and "FullSequencePhysicalMapIncluded.txt", the map of the sites their
// rows hold, whole, whichever generation the window ends at.
void write_out_sequence(const core::Settings& g, core::GenomeLayout& layout, const core::Population& pop,
                        std::int64_t firsttmpgen, std::int64_t lasttmpgen);

// "SimulatedData/FullSequencePhysicalMapIncluded.txt" of the data set in `root` (empty: the working
// folder): for each chromosome c in turn, chromosome, site index and map position of the first
// included[c - 1] rows of its map of included sites.
void write_sequence_map(const std::filesystem::path& root, const std::vector<std::int64_t>& included);

// Compresses the per-chromosome sequence files of the window and, when lasttmpgen is the run's last
// generation, the whole-genome sequence outputs and every file of the chip output folder.
void zip_sequence_output_files(const core::Settings& g, core::GenomeLayout& layout, const core::Population& pop,
                               std::int64_t firsttmpgen, std::int64_t lasttmpgen);

// Adds generation currentgen's rows to "SimulatedData/FixedQtn.txt": per QTN of the selection
// model's set, 0 when it is fixed in the generation and 1 when it segregates.
void write_fixed_qtn(const core::Settings& settings, const core::GenomeLayout& layout, const core::Population& population,
                   std::int64_t currentgen);
// The QTN genotype table under `root` of the set that QTN model `qtnmodel` selects on, which the
// rows of "FixedQtn.txt" describe.
std::filesystem::path fixed_qtn_source(std::int64_t qtnmodel, const std::filesystem::path& root = ".");
// The rows of generation currentgen, whose individuals `ids` have rows in the `nqtn`-QTN genotype
// table `source`, added to `target` after the rows of generations 1..currentgen-1 (a later
// generation's rows are dropped). A data set that is built rather than run (a merge) writes its rows
// with this too.
void write_fixed_qtn_rows(const std::filesystem::path& source, const std::filesystem::path& target, std::int64_t nqtn,
                       core::IdRange ids, std::int64_t currentgen);

// Replaces the existing `file` by "<file>.gz" in the gzip format (an older compressed copy is
// overwritten). Returns an empty text when done; otherwise why it failed, with `file` left as it
// was and no compressed copy of it. The work is spread over `threads` threads (by default the CPUs
// the process may run on); the compressed bytes do not depend on how many.
std::string gzip_replace(const std::filesystem::path& file, int threads = usable_cpus());
// The same for each of `files` (not one to be compressed twice), side by side: the threads take
// the pieces of the next file while those of one finish. Returns, per file, an empty text or why it
// failed; a failure leaves that file as it was and touches no other.
std::vector<std::string> gzip_replace_all(const std::vector<std::filesystem::path>& files,
                                          int threads = usable_cpus());

}  // namespace vx::output
